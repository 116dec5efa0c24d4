// Renumbering clusters by a key.
#include "review/cluster_renumbering.h"

#include <algorithm>
#include <new>
#include <string>

#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_index.h"
#include "core/pair_lists.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "numerics/sorting.h"
#include "review/cluster_statistics.h"
#include "templates/template_measures.h"

namespace {

// Reorders a table whose entries are numbered from 1. Writing in place would overwrite entries
// that later slots still need, so all of them are copied out first. With perm {3, 1, 2}, slot 1
// gets old entry 3, slot 2 old entry 1 and slot 3 old entry 2.
template <class Table>
void permute_table(Table& t, const std::vector<int32_t>& perm) {
  using V = std::decay_t<decltype(t[1])>;
  std::vector<V> old(perm.size());
  for (size_t k = 0; k < perm.size(); ++k) old[k] = t[int32_t(k + 1)];
  for (size_t m = 0; m < perm.size(); ++m) t[int32_t(m + 1)] = old[size_t(perm[m] - 1)];
}

// New pair (i, j) takes the entry of old pair (perm(i), perm(j)).
template <class T>
void permute_pairs(PairArray<T>& a, const std::vector<int32_t>& perm, std::vector<T>& scratch) {
  // scratch must already hold n(n-1)/2 entries; nothing here resizes it.
  const int32_t n = int32_t(perm.size());
  size_t q = 0;
  // The pairs are visited as (1,2), (1,3) and so on to (n-1,n), and the write-back below stores
  // them under 1, 2, 3 and up. This loop order must therefore match the numbering of
  // cluster_pair_index. perm can turn a pair round: with {3, 1, 2}, new pair (1,2) reads old pair
  // (3,1).
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i + 1; j <= n; ++j) scratch[q++] = a[cluster_pair_index(perm[size_t(i - 1)], perm[size_t(j - 1)], n)];
  for (size_t k = 0; k < q; ++k) a[int64_t(k + 1)] = scratch[k];
}

// With the length equal to n_clusters, no value out of range and none seen twice, every cluster
// number occurs exactly once. The range test stands before the lookup in seen because it guards
// that index.
bool is_permutation_of_clusters(const std::vector<int32_t>& perm) {
  if (int32_t(perm.size()) != n_clusters) return false;
  std::vector<bool> seen(perm.size() + 1, false);
  for (int32_t v : perm) {
    if (v < 1 || v > n_clusters || seen[size_t(v)]) return false;
    seen[size_t(v)] = true;
  }
  return true;
}

}  // namespace

bool apply_cluster_permutation(const std::vector<int32_t>& perm) {
  const int32_t n = n_clusters;
  if (n < 1 || !is_permutation_of_clusters(perm)) return false;
  // Taken in 64 bits, since the product outgrows 32 bits for large n; 4 clusters give 6 pairs.
  const int64_t pairs = int64_t(n) * (n - 1) / 2;
  // Pair entries are numbered from 1, and an index equal to pair_capacity() counts as not stored,
  // hence the strict comparison.
  const bool have_pairs = n_bw_pairs > 0 && pairs > 0 && pairs < pair_capacity();
  try {
    std::vector<int32_t> new_number(size_t(n) + 1, 0);  // old number -> new
    // The inverse of perm: perm says which old cluster a slot takes, while an event needs to know
    // where its old cluster went. With {3, 1, 2}, old cluster 3 becomes 1, old 1 becomes 2 and old
    // 2 becomes 3.
    for (int32_t m = 1; m <= n; ++m) new_number[size_t(perm[size_t(m - 1)])] = m;
    // Every scratch list is had before anything changes.
    std::vector<float> real_scratch(have_pairs ? size_t(pairs) : 0);
    std::vector<int32_t> int_scratch(have_pairs ? size_t(pairs) : 0);
    std::vector<int32_t> lists;
    if (template_channels.allocated()) lists.resize(size_t(n) * TemplateChannelLists::list_length);

    for (int32_t e = 1; e <= n_events; ++e) {
      // Events whose label lies outside 1..n belong to no cluster here and keep that label.
      const int32_t c = event_cluster[e];
      if (c >= 1 && c <= n) event_cluster[e] = new_number[size_t(c)];
    }
    cluster_templates.permute_slots(n, perm.data());
    template_sd.permute_slots(n, perm.data());
    if (template_channels.allocated()) {
      const size_t len = TemplateChannelLists::list_length;
      // All lists are copied out before any is written back, for the same reason as in
      // permute_table. List k starts at (k - 1) * len in the flat scratch.
      for (int32_t k = 1; k <= n; ++k)
        std::copy_n(template_channels.list(k), len, lists.begin() + ptrdiff_t(size_t(k - 1) * len));
      for (int32_t m = 1; m <= n; ++m)
        std::copy_n(lists.begin() + ptrdiff_t(size_t(perm[size_t(m - 1)] - 1) * len), len, template_channels.list(m));
    }
    permute_table(n_template_channels, perm);
    permute_table(cluster_position, perm);
    permute_table(cluster_width, perm);
    permute_table(cluster_snr, perm);
    permute_table(cluster_split_sigma, perm);
    permute_table(unit_comments, perm);
    // What belongs to the unit rather than to the number goes with it too:
    // its ellipse, split marks and the window-discrimination marks drawn on
    // its waveforms. The two legacy values of the work file that nothing
    // computes (legacy_cluster_values_1, cluster_spare1) stay with the number.
    permute_table(cluster_ellipse, perm);
    permute_table(cluster_split_done, perm);
    permute_table(n_waveform_marks, perm);
    permute_table(waveform_marks, perm);
    permute_table(waveform_mark_limits, perm);
    permute_table(waveform_mark_time, perm);
    permute_table(waveform_mark_channel, perm);

    if (have_pairs) {
      permute_pairs(pair_correlation, perm, real_scratch);
      permute_pairs(pair_overlap, perm, real_scratch);
      permute_pairs(rms_template_shift, perm, real_scratch);
      permute_pairs(n_shift_template, perm, int_scratch);
      permute_pairs(pair_visit_count, perm, int_scratch);
      // Flags pass through the integer scratch list.
      for (PairArray<bool>* flags : {&pair_user_distinct, &pair_examined, &bw_templates_dont_overlap}) {
        // q restarts for each flag array, and the pairs run in the same order as in permute_pairs.
        size_t q = 0;
        for (int32_t i = 1; i < n; ++i)
          for (int32_t j = i + 1; j <= n; ++j)
            int_scratch[q++] = (*flags)[cluster_pair_index(perm[size_t(i - 1)], perm[size_t(j - 1)], n)] ? 1 : 0;
        for (size_t k = 0; k < q; ++k) (*flags)[int64_t(k + 1)] = int_scratch[k] != 0;
      }
      n_bw_pairs = int32_t(pairs);
      // The entries of n_shift_template are themselves treated as cluster numbers, so after moving
      // to their new pair their values must be translated too. With {3, 1, 2}, a stored 3 becomes
      // 1; values outside 1..n stay as they are.
      for (int64_t k = 1; k <= pairs; ++k) {
        const int32_t v = n_shift_template[k];
        if (v >= 1 && v <= n) n_shift_template[k] = new_number[size_t(v)];
      }
    } else if (n_bw_pairs > 0) {
      n_bw_pairs = int32_t(pairs);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool renumber_clusters_by_values(std::vector<float> values, bool increasing) {
  const int32_t n = n_clusters;
  // One value per cluster is required, because index_sort reads n of them.
  if (n < 1 || int32_t(values.size()) != n) return false;
  // A cluster whose key cannot be had (NaN) goes after the others either
  // way: index_sort puts NaN last and negation keeps it NaN.
  for (float& v : values)
    if (!increasing) v = -v;
  std::vector<int32_t> index(static_cast<size_t>(n));
  // The sort is ascending, so a decreasing order comes from the negation above. Values {5, 2, 9}
  // in decreasing order are sorted as {-5, -2, -9}, which gives index {3, 1, 2}: old cluster 3,
  // with the largest value, becomes cluster 1.
  index_sort(n, values.data(), index.data());
  return apply_cluster_permutation(index);
}

namespace {

// Calls value with each cluster number from 1 and stores the result at k - 1, the layout
// renumber_clusters_by_values expects. A negative n_clusters gives an empty list rather than a
// huge size.
template <class F>
std::vector<float> key_values(F value) {
  std::vector<float> v(size_t(std::max(n_clusters, 0)));
  for (int32_t k = 1; k <= n_clusters; ++k) v[size_t(k - 1)] = value(k);
  return v;
}

// The first channel of the cluster's list, or 0 when the list is empty, so such clusters sort
// first when increasing.
int32_t main_channel(int32_t k) { return n_template_channels[k] > 0 ? template_channels(k, 1) : 0; }

}  // namespace

// Any coordinate other than 2 selects x.
bool renumber_clusters_by_position(int32_t coordinate, bool increasing) {
  return renumber_clusters_by_values(
      key_values([&](int32_t k) { return coordinate == 2 ? cluster_position[k].y : cluster_position[k].x; }),
      increasing);
}

bool renumber_clusters_by_size(bool increasing) {
  std::vector<float> v(size_t(std::max(n_clusters, 0)), 0.0f);
  for (int32_t e = 1; e <= n_events; ++e) {
    const int32_t c = event_cluster[e];
    // Events outside 1..n_clusters are skipped, which also keeps the index within v.
    if (c >= 1 && c <= n_clusters) v[size_t(c - 1)] += 1.0f;
  }
  return renumber_clusters_by_values(std::move(v), increasing);
}

bool renumber_clusters_by_pp_amplitude(bool increasing) {
  return renumber_clusters_by_values(key_values([](int32_t k) { return template_peak_to_peak(k); }), increasing);
}

bool renumber_clusters_by_snr(bool increasing) {
  // The S/N values are computed afresh so that the key does not rest on old ones. Clusters that
  // cannot be measured hold -1, not NaN, and so come first when increasing.
  compute_cluster_snrs();
  return renumber_clusters_by_values(key_values([](int32_t k) { return cluster_snr[k]; }), increasing);
}

bool renumber_clusters_by_template_quality(bool increasing) {
  return renumber_clusters_by_values(key_values([](int32_t k) { return cluster_template_snr(k); }), increasing);
}

bool renumber_clusters_by_ambiguity(bool increasing) {
  const int32_t n = n_clusters;
  return renumber_clusters_by_values(key_values([n](int32_t k) {
                                       // The key is the largest overlap with any other cluster. A
                                       // cluster with no stored pair keeps this start value and
                                       // sorts below the others.
                                       float worst = -1.0e10f;
                                       for (int32_t j = 1; j <= n; ++j) {
                                         if (j == k) continue;
                                         const int64_t p = cluster_pair_index(k, j, n);
                                         if (p < pair_capacity()) worst = std::max(worst, pair_overlap[p]);
                                       }
                                       return worst;
                                     }),
                                     increasing);
}

bool renumber_clusters_by_channel(bool increasing) {
  return renumber_clusters_by_values(key_values([](int32_t k) { return float(main_channel(k)); }), increasing);
}

bool renumber_clusters_by_marked_events(bool increasing) {
  const int32_t n = n_clusters;
  std::vector<float> v(size_t(std::max(n, 0)), 0.0f);
  for (int32_t e = 1; e <= n_events; ++e) {
    const int32_t c = event_cluster[e];
    if (c >= 1 && c <= n && sub_cluster_assignments[e] >= 1) v[size_t(c - 1)] += 1.0f;
  }
  // Clusters without marked events get k / n instead of a shared 0, so they do not tie with each
  // other. With n = 4 and no marks the keys are 0.25, 0.5, 0.75 and 1: increasing keeps their old
  // order, decreasing reverses it.
  for (int32_t k = 1; k <= n; ++k)
    if (v[size_t(k - 1)] == 0.0f) v[size_t(k - 1)] = float(k) / float(n);
  return renumber_clusters_by_values(std::move(v), increasing);
}

bool renumber_clusters_by_time_to_peak(bool increasing) {
  return renumber_clusters_by_values(key_values([](int32_t k) { return template_peak_time(k); }), increasing);
}
