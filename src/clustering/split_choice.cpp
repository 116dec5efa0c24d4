// Choice of the split trial and subcluster of the autosort first pass.
#include "clustering/split_choice.h"

#include <algorithm>
#include <array>
#include <vector>

#include "clustering/split_state.h"
#include "core/cluster_arrays.h"
#include "core/split_settings.h"

namespace {

constexpr int32_t max_candidates_per_trial = 9;  // trials with 10 or more large subclusters offer none

// member[t] = subcluster of the chain in trial t, 0 where it has none.
using Chain = std::array<int32_t, max_split_trials + 1>;

}  // namespace

SplitChoice choose_split_trial(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t T) {
  SplitChoice choice;
  T = std::clamp(T, 0, max_split_trials);
  std::array<std::array<bool, max_subcluster_label + 1>, max_split_trials + 1> candidate{};
  for (int32_t t = 1; t <= T; ++t) {
    const int32_t m = nc_ge_tszlist[t];
    if (m < 1 || m > max_candidates_per_trial) continue;
    for (int32_t j = 1; j <= m; ++j) candidate[size_t(t)][size_t(j)] = scores(j, t) >= clustering_threshold;
  }
  // Chains in order of their first candidate (earlier trial, then lower
  // label), each followed along the links as far as its score reaches.
  std::vector<Chain> chains;
  for (int32_t t = 1; t <= T; ++t)
    for (int32_t j = 1; j <= std::min(nc_ge_tszlist[t], max_candidates_per_trial); ++j) {
      if (!candidate[size_t(t)][size_t(j)]) continue;
      Chain c{};
      c[size_t(t)] = j;
      candidate[size_t(t)][size_t(j)] = false;
      int32_t label = j, trial = t;
      for (int32_t step = 1; step < scores(j, t) && trial < max_split_trials; ++step) {
        const int32_t next = as_cluster_map(label, trial);
        if (next <= 0) break;
        ++trial;
        label = next;
        c[size_t(trial)] = label;
        if (label <= max_subcluster_label) candidate[size_t(trial)][size_t(label)] = false;
      }
      chains.push_back(c);
    }
  if (chains.empty()) return choice;
  size_t best = 0;
  int64_t best_mean = 0;
  for (size_t c = 0; c < chains.size(); ++c) {
    int64_t sum = 0, members = 0;
    for (int32_t t = 1; t <= max_split_trials; ++t)
      if (chains[c][size_t(t)] != 0) sum += sizes(chains[c][size_t(t)], t), ++members;
    const int64_t mean = members > 0 ? sum / members : 0;
    if (c == 0 || mean < best_mean) best = c, best_mean = mean;
  }
  int32_t chosen_trial = 0, largest = -1;
  for (int32_t t = 1; t <= T; ++t) {
    const int32_t j = chains[best][size_t(t)];
    if (j != 0 && sizes(j, t) >= largest) largest = sizes(j, t), chosen_trial = t;
  }
  if (chosen_trial >= 1 && nc_ge_tszlist[chosen_trial] != 1) {
    choice.found = true;
    choice.trial = chosen_trial;
    choice.subcluster = chains[best][size_t(chosen_trial)];
    choice.count = 1;
  }
  return choice;
}
