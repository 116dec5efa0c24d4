// The merge-or-split judge over the subclustering trials (see the header).
// Each trial is scored by the first matching row of the rule table below,
// on nc (the subclusters the engine counts for the trial), nt (how many of
// them persist over at least clustering_threshold trials) and the sorted
// persistences v(1) >= ... >= v(nc). Two sound departures from the table
// as first written: sizes are recounted from the labels after every merge
// (so a subcluster merged away never keeps a size, and the split list
// names only subclusters that have points), and the number of clusters a
// trial yields is capped at the number of subclusters its list names.
#include "autosort/merge_split_judge.h"

#include <algorithm>
#include <cmath>

#include "clustering/split_state.h"
#include "core/cluster_arrays.h"
#include "core/split_settings.h"
#include "numerics/edit_descriptors.h"
#include "platform/questions.h"
#include "platform/run_log.h"

namespace {

constexpr int32_t sorted_capacity = 50;

// Recounts sizes(1..100, k) from the labels of trial k: after a merge every
// size is the number of points that carry the label.
void recount_trial_sizes(SplitWorkingSet& w, int32_t k) {
  int32_t* sizes = w.sizes.column(k);
  std::fill(sizes, sizes + max_subcluster_label, 0);
  const int32_t* labels = w.label_column(k);
  for (int32_t i = 0; i < w.n; ++i)
    if (labels[i] >= 1 && labels[i] <= max_subcluster_label) ++sizes[labels[i] - 1];
}

// The state of the trial in hand.
struct TrialJudgement {
  SplitWorkingSet& w;
  int32_t k;
  float mw = 0.0f, mean = 0.0f;
  int32_t qualifying = 0;

  void measure() { mw = mean_subcluster_persistence(w.sizes, w.scores, k, mean, qualifying); }
  // Merges subcluster s into its nearest neighbour among labels 1..limit.
  void merge(int32_t s, int32_t limit) {
    int32_t nearest = 0;
    if (s >= 1) nearest_subcluster(w, s, nearest, k, limit);
    if (nearest != 0) recount_trial_sizes(w, k);
    measure();
  }
  int32_t size(int32_t j) const { return j >= 1 && j <= max_subcluster_label ? w.sizes(j, k) : 0; }
};

}  // namespace

void sort_persistence_descending(int32_t* numbers, float* values, int32_t n) {
  for (int32_t p = 0; p + 1 < n; ++p) {
    int32_t best = -1;
    float largest = values[p];
    for (int32_t q = p + 1; q < n; ++q)
      if (values[q] > largest) largest = values[q], best = q;
    if (best >= 0) {
      std::swap(values[p], values[best]);
      std::swap(numbers[p], numbers[best]);
    }
  }
}

float mean_subcluster_persistence(const SubclusterTable& sizes, const SubclusterTable& scores, int32_t k,
                                  float& mean, int32_t& qualifying) {
  float weighted = 0.0f, weights = 0.0f, sum = 0.0f;
  qualifying = 0;
  for (int32_t j = 1; j <= max_subcluster_label; ++j) {
    const int32_t s = sizes(j, k);
    if (s <= 0 || s < min_cluster_size) continue;
    const float p = float(scores(j, k));
    weighted += p / float(s);
    weights += 1.0f / float(s);
    sum += p;
    ++qualifying;
  }
  mean = qualifying > 0 ? sum / float(qualifying) : 0.0f;
  return qualifying > 0 ? weighted / weights : 0.0f;
}

void merge_and_split_pair(SplitWorkingSet& w, int32_t n_trials, std::array<int32_t, split_list_capacity>& split_list,
                          int32_t& n_split, int32_t& best_trial, bool& split_found) {
  // Reads nc_ge_tszlist, n_clusters_ge_threshold_list, min_cluster_size,
  // clustering_threshold; writes trial_split_score, w's labels and sizes.
  for (int32_t k = 1; k <= max_split_trials; ++k) trial_split_score[k] = 0.0f;
  split_list.fill(0);
  n_split = 0;
  best_trial = 0;
  split_found = false;
  n_trials = std::min(n_trials, max_split_trials);
  if (n_trials < 1 || w.n < 1) return;

  std::array<int32_t, max_split_trials + 1> yields{};  // n_k
  std::array<int32_t, sorted_capacity> idx{};
  std::array<float, sorted_capacity> v{};
  const float T = float(clustering_threshold);

  for (int32_t k = 1; k <= n_trials; ++k) {
    int32_t nc = nc_ge_tszlist[k], nt = n_clusters_ge_threshold_list[k];
    if (nc > sorted_capacity || nt > sorted_capacity) {
      platform::run_log_write("!!!!!!!!!!!*******************!!!!!!!!!!!!!!!!!!!!!");
      platform::run_log_write(list_directed(nc, nt, k, v[0], idx[0]));
      platform::message_box("Limiting nc or nt", "Autosort", platform::mb_ok | platform::mb_icon_warning);
      nc = std::min(nc, sorted_capacity);
      nt = std::min(nt, sorted_capacity);
    }
    nc = std::max(nc, 0);
    nt = std::max(nt, 0);
    float score = 20.0f * float(nt);
    const float base = score;
    for (int32_t j = 1; j <= nc; ++j) {
      idx[size_t(j - 1)] = j;
      v[size_t(j - 1)] = float(w.scores(j, k));
    }
    sort_persistence_descending(idx.data(), v.data(), nc);
    auto V = [&v](int32_t j) { return v[size_t(j - 1)]; };
    auto IDX = [&idx](int32_t j) { return idx[size_t(j - 1)]; };

    TrialJudgement t{w, k};
    t.measure();
    int32_t yield = 0;
    bool reject = false;
    // The size contrast of the two least persistent subclusters (rows 7, 8),
    // taken before any merge.
    auto contrast_term = [&]() {
      const float a = float(t.size(IDX(nc))), b = float(t.size(IDX(nc - 1)));
      const float x = a + b > 0.0f ? (a - b) / (a + b) : 0.0f;
      return 5.0f * std::sqrt(std::max(0.0f, 1.0f - std::fabs(x)));
    };

    if (nc == nt && nt <= 1) {  // 1
      reject = true;
    } else if (nc == nt) {  // 2
      yield = nt;
      score = base + t.mean + 5.0f - T;
    } else if (nc == 1) {  // 3
      yield = 0;
      score = 0.0f;
    } else if (nc == 2 && nt == 1 && V(2) <= 3.0f) {  // 4
      yield = 0;
      score = base;
    } else if (nc == 2 && nt == 1) {  // 5
      const float s1 = float(t.size(1)), s2 = float(t.size(2));
      const float ratio = s1 + s2 > 0.0f ? std::fabs(s2 - s1) / (s2 + s1) : 1.0f;
      reject = t.mw < 6.0f;
      yield = 2;
      score = base + (t.mean - 6.0f) + 5.0f * std::sqrt(std::max(0.0f, 1.0f - ratio));
    } else if (nc == 2 && nt == 0) {  // 6
      reject = t.mw < 6.0f || V(2) <= 3.0f;
      yield = 2;
      score = 0.1f * (t.mean - 6.0f);
    } else if (nc - nt == 1 && nc >= 3 && V(nc) > 3.0f) {  // 7
      const float c = contrast_term();
      reject = t.mw < 6.0f;
      yield = nc;
      score = base + (t.mean - 6.0f) + c;
    } else if (nc - nt == 1 && nc >= 3) {  // 8
      const float c = contrast_term();
      const float before = V(nc - 1);
      t.merge(IDX(nc), nc);
      reject = t.mw < 6.0f || before < 3.0f;
      yield = nc - 1;
      score = base + (t.mean - 6.0f) + c;
    } else if (nc == 3 && nt <= 1 && V(3) > 3.0f) {  // 9
      reject = t.mw < 6.0f || V(2) <= 3.0f;
      yield = 3;
      score = base + t.mean - 6.0f;
    } else if (nc == 3 && nt <= 1) {  // 10
      t.merge(IDX(3), 3);
      reject = t.mw <= 6.0f || V(2) <= 3.0f;
      yield = 2;
      score = base + t.mean - 6.0f;
    } else if (nc == 4 && nt == 2 && V(4) > 3.0f) {  // 11
      reject = t.mw < 6.0f;
      yield = 3;
      score = base + t.mean - 6.0f;
    } else if (nc == 4 && nt == 2) {  // 12
      t.merge(IDX(4), 4);
      if (t.mw > 6.0f && V(3) > 3.0f) {
        yield = 3;
      } else {
        t.merge(IDX(3), 4);
        if (t.mw > 6.0f && V(2) > 3.0f)
          yield = 2;
        else
          reject = true;
      }
      score = base + t.mean - 6.0f;
    } else if (nc == 4 && nt == 0 && V(4) <= 3.0f) {  // 13
      t.merge(IDX(4), 4);
      reject = !(t.mw > 6.0f && V(3) > 3.0f);
      yield = 3;
      score = t.mean - 6.0f;
    } else if (nc == 4 && nt == 0) {  // 14
      reject = !(t.mw >= 6.0f && V(3) > 3.0f);
      yield = 4;
      score = t.mean - 6.0f;
    } else if (nc == 5 && nt == 3) {  // 15
      if (float(w.scores(5, k)) < 0.5f * T) {
        reject = true;
      } else {
        t.merge(IDX(5), 5);
        t.merge(IDX(4), 5);
      }
      yield = 3;
      score = base;
    } else if (nc - nt == 2 && nc >= 6) {  // 16
      t.merge(IDX(nc), 5);
      t.merge(IDX(nc - 1), 5);
      yield = nt;
      score = base;
    } else if (nc - nt == 3 && nc >= 4) {  // 17
      t.merge(IDX(nc), nc);
      t.merge(IDX(nc - 1), nc);
      t.merge(IDX(nc - 2), nc);
      yield = nt;
      score = base;
    } else {  // 18
      yield = nt;
      score = 20.0f * float(nt) - float(nc) + float(k);
    }
    if (reject) {
      score = 0.0f;
      yield = 0;
    }
    // A trial none of whose subclusters reaches min_cluster_size has no
    // size spread: it cannot be chosen.
    if (score != 0.0f && t.qualifying == 0) {
      score = 0.0f;
      yield = 0;
    }
    if (score > 0.0f) {
      const float sd = subcluster_size_sd(w.sizes, k);
      const float small = count_small_subcluster_events(w.sizes, k);
      const float N = float(w.sizes(1, n_trials));
      score += 9.9f - (N > 0.0f ? (sd + small) / N : 0.0f);
    }
    trial_split_score[k] = score;
    yields[size_t(k)] = yield;
  }

  float best = -10000.0f;
  int32_t chosen = 0;
  for (int32_t k = 1; k <= n_trials; ++k)
    if (trial_split_score[k] != 0.0f && trial_split_score[k] > best) best = trial_split_score[k], chosen = k;
  if (chosen == 0) return;
  int32_t listed = 0;
  std::array<int32_t, split_list_capacity> list{};
  for (int32_t j = 1; j <= max_listed_subclusters; ++j)
    if (w.sizes(j, chosen) > 0) list[size_t(listed++)] = j;
  n_split = std::min(yields[size_t(chosen)], listed);
  if (n_split <= 1) {
    n_split = std::max(n_split, 0);
    return;
  }
  best_trial = chosen;
  split_found = true;
  split_list = list;
}
