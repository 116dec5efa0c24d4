// Reclaiming lost events into one cluster: candidates by electrode
// position and a duplicate test, realignment to the cluster's template,
// projection on the cluster's own principal components, a first test
// against the contour of the chosen selectivity, then a final test of the
// accepted events against the Low contour of the recomputed cluster.
//
// The work is split where the shared arrays first change. The first test
// only reads them: the candidates' realigned places are computed, not
// made, and its verdict on a candidate depends on the cluster's own events
// alone. So the first tests of many clusters can run at once; applying
// them, cluster by cluster in increasing number, skips the candidates a
// lower cluster has claimed in the meantime (exactly the events the serial
// order would not have offered), and the final test runs serially. The
// result is that of taking the clusters one after another.
#include "review/reclaim_lost_events.h"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/review_settings.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "numerics/statistics.h"
#include "platform/run_log.h"
#include "review/density_contours.h"
#include "templates/eigen_vectors.h"
#include "templates/event_realignment.h"
#include "templates/pc_points.h"
#include "templates/pc_sampling.h"
#include "templates/principal_components.h"

namespace {

constexpr int32_t neighbour_places = 50;   // list places looked at on either side
constexpr int32_t max_median_values = 10000;

struct Candidate {
  int32_t event = 0;
  int32_t time = 0;    // before the call
  float offset = 0.0f;
  int32_t new_time = 0;  // realigned to the cluster's template
  float new_offset = 0.0f;
};

// The candidate test of event i for cluster k.
struct CandidateTest {
  int32_t k = 0;
  float rho = 0.0f;
  int32_t window = 0;
  ClusterXY centre{};
  std::vector<char> template_channel;  // by channel 0..max_channels

  bool passes(int32_t i) const {
    if (event_cluster[i] != 0) return false;
    const int32_t c = event_channel[i];
    if (c < 1 || c >= int32_t(template_channel.size()) || !template_channel[size_t(c)]) return false;
    const float dx = centre.x - float(channel_xy[c].x), dy = centre.y - float(channel_xy[c].y);
    if (!(std::sqrt(dx * dx + dy * dy) < rho)) return false;
    const int32_t first = std::max<int64_t>(1, int64_t(i) - neighbour_places);
    const int32_t last = std::min<int64_t>(n_events, int64_t(i) + neighbour_places);
    for (int32_t j = first; j <= last; ++j)
      if (event_cluster[j] == k && events_coincide(i, j, window)) return false;
    return true;
  }
};

bool reclaim_cluster_valid(int32_t k) {
  return k >= 1 && k <= n_clusters && k <= TemplateChannelLists::max_lists && template_channels.allocated();
}

CandidateTest candidate_test_of(int32_t k) {
  CandidateTest test;
  test.k = k;
  test.rho = reclaim_candidate_radius_um();
  test.window = reclaim_duplicate_window();
  test.centre = cluster_position[k];
  test.template_channel.assign(size_t(max_channels) + 1, 0);
  const int32_t n_list = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
  for (int32_t s = 1; s <= n_list; ++s) {
    const int32_t c = template_channels(k, s);
    if (c >= 1 && c <= max_channels) test.template_channel[size_t(c)] = 1;
  }
  return test;
}

bool parallel_rows(int64_t rows) { return multi_threaded && inner_threads_allowed && !omp_in_parallel() && rows >= 2000; }

// Candidates in increasing event order, with their realigned places.
std::vector<Candidate> find_candidates(int32_t k, const CandidateTest& test) {
  const int32_t n = int32_t(std::min<int64_t>(n_events, event_capacity()));
  const bool parallel = parallel_rows(n);
  const int threads = parallel ? std::max(1, omp_get_max_threads()) : 1;
  std::vector<std::vector<Candidate>> found(static_cast<size_t>(threads));
#pragma omp parallel num_threads(threads) if (parallel)
  {
    std::vector<Candidate>& mine = found[size_t(omp_get_thread_num())];
#pragma omp for schedule(dynamic, 16384)
    for (int32_t i = 1; i <= n; ++i)
      if (test.passes(i)) mine.push_back({i, event_time[i], event_time_offset[i], event_time[i], event_time_offset[i]});
  }
  std::vector<Candidate> all;
  for (auto& v : found) all.insert(all.end(), v.begin(), v.end());
  // The blocks came in any order; the list runs in event order.
  std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) { return a.event < b.event; });
  const bool parallel_match = parallel_rows(int64_t(all.size()) * 50);
#pragma omp parallel for schedule(dynamic, 256) if (parallel_match)
  for (int64_t c = 0; c < int64_t(all.size()); ++c) {
    Candidate& x = all[size_t(c)];
    int32_t t = 0;
    float f = 0.0f;
    if (matched_event_time(x.event, k, t, f)) {
      x.new_time = t;
      x.new_offset = f;
    }
  }
  return all;
}

// Median of every step-th value of v among the first n (step 1: all),
// limited to 10000 values, over the rows that include allows.
float median_of_rows(const std::vector<float>& v, int32_t n, int32_t step, const std::vector<uint8_t>* include) {
  std::vector<float> buffer;
  buffer.reserve(size_t(std::min(n, max_median_values)));
  for (int32_t r = 0; r < n && int32_t(buffer.size()) < max_median_values; r += step)
    if (include == nullptr || (*include)[size_t(r)] != 0) buffer.push_back(v[size_t(r)]);
  return median_of(buffer.data(), int32_t(buffer.size()));
}

// First two principal components of the cluster's events (rows 0..n_k-1)
// and the candidates at their realigned places (rows n_k..), the axes from
// the cluster's rows only; featureless: the rows without any feature of
// their own (none where every channel holds every event). False when the
// axes cannot be found.
bool project_on_cluster_axes(int32_t k, const std::vector<int32_t>& members, const std::vector<Candidate>& candidates,
                             std::vector<float>& pc1, std::vector<float>& pc2, std::vector<uint8_t>& featureless) {
  FeaturePoints points;
  select_pc_points(points, k);
  const int32_t n_pts = std::min(points.count(), max_pc_points);
  if (n_pts < 1) return false;
  const float scale = compute_pc_voltage_scale();
  const int32_t n_k = int32_t(members.size());
  const int64_t rows = int64_t(n_k) + int64_t(candidates.size());
  std::vector<float> features(size_t(rows) * size_t(n_pts));
  const bool parallel = parallel_rows(rows);
#pragma omp parallel for schedule(dynamic, 512) if (parallel)
  for (int64_t r = 0; r < rows; ++r) {
    int32_t e = 0, t = 0;
    float f = 0.0f;
    if (r < n_k) {
      e = members[size_t(r)];
      t = event_time[e];
      f = event_time_offset[e];
    } else {
      e = candidates[size_t(r - n_k)].event;
      t = candidates[size_t(r - n_k)].new_time;
      f = candidates[size_t(r - n_k)].new_offset;
    }
    sample_event_features(e, t, interpolation_step_of(f), points.offsets.data(), points.channels.data(), n_pts, scale,
                          &features[size_t(r)], size_t(rows));
  }
  // The cluster's rows make the axes: theirs are the means a candidate's
  // missing features take.
  featureless = rows_without_features(features.data(), n_pts, rows);
  fill_missing_features_by_means(features.data(), n_pts, rows, n_k);
  std::vector<float> cov(size_t(n_pts) * size_t(n_pts)), axes(size_t(n_pts) * size_t(n_pts));
  covariance_matrix(features.data(), n_pts, int32_t(rows), n_k, cov.data());
  int32_t status = 0;
  jacobi(cov.data(), axes.data(), n_pts, status);
  if (status != 0) return false;
  pc1.assign(size_t(rows), 0.0f);
  pc2.assign(size_t(rows), 0.0f);
#pragma omp parallel for schedule(dynamic, 512) if (parallel)
  for (int64_t r = 0; r < rows; ++r) {
    float x[max_pc_points];
    for (int32_t p = 0; p < n_pts; ++p) x[p] = features[size_t(p) * size_t(rows) + size_t(r)];
    pc1[size_t(r)] = vector_dot_product(&axes[0], x, n_pts);
    if (n_pts >= 2) pc2[size_t(r)] = vector_dot_product(&axes[size_t(n_pts)], x, n_pts);
  }
  return true;
}

// The first test of cluster k as things stand, reading the shared arrays
// only: the candidates and which of them lie inside the contour of the
// selectivity.
struct FirstTest {
  std::vector<Candidate> candidates;
  std::vector<uint8_t> accepted;
  bool no_axes = false;
};

FirstTest first_test(int32_t k) {
  FirstTest r;
  r.candidates = find_candidates(k, candidate_test_of(k));
  if (r.candidates.empty()) return r;
  r.accepted.assign(r.candidates.size(), 0);
  std::vector<int32_t> members;
  list_cluster_events(k, members);
  const int32_t n_k = int32_t(members.size());
  std::vector<float> pc1, pc2;
  std::vector<uint8_t> featureless;
  if (!project_on_cluster_axes(k, members, r.candidates, pc1, pc2, featureless)) {
    r.no_axes = true;
    return r;
  }
  const float med1 = median_of_rows(pc1, n_k, 1, nullptr), med2 = median_of_rows(pc2, n_k, 1, nullptr);
  DensityImage image;
  build_density_image(image, pc1.data(), pc2.data(), n_k, med1, med2);
  int32_t i0 = 0, j0 = 0;
  if (!find_image_peak(image, i0, j0)) return r;  // no contour: nothing accepted
  SectorRadii radii;
  get_sector_radii(image, density_half_size, i0, j0, contour_sectors, radii);
  const int32_t level = std::clamp(reclaim_selectivity, 1, contour_levels);
  for (size_t c = 0; c < r.candidates.size(); ++c) {
    const size_t row = size_t(n_k) + c;
    // A candidate none of whose own channels holds a feature point has no
    // place of its own among the cluster's events: not taken.
    if (!featureless.empty() && featureless[row]) continue;
    r.accepted[c] = contour_position(pc1[row], pc2[row], med1, med2, i0, j0, radii, level).inside() ? 1 : 0;
  }
  return r;
}

// Takes the accepted candidates out of the cluster again and back to where
// they were.
void give_back(const std::vector<int32_t>& taken, const std::vector<Candidate>& candidates) {
  size_t c = 0;
  for (int32_t e : taken) {
    while (candidates[c].event != e) ++c;
    event_cluster[e] = 0;
    sub_cluster_assignments[e] = 0;
    event_time[e] = candidates[c].time;
    event_time_offset[e] = candidates[c].offset;
  }
}

// Applies the first test of k to the state as it stands now (a candidate
// claimed since by a lower cluster is no longer one), then the final test.
int32_t apply_first_test(int32_t k, const FirstTest& r, std::vector<int32_t>* first_accepted) {
  if (r.candidates.empty()) return 0;  // nothing at all has changed
  set_pc_voltage_scale();
  if (r.no_axes)
    platform::run_log_write("Reclaim: no principal components for cluster " + std::to_string(k) +
                            "; no events reclaimed");
  // Candidates still unclustered lose any old label; the accepted ones join
  // k at their realigned places with label 1.
  std::vector<int32_t> taken;
  for (size_t c = 0; c < r.candidates.size(); ++c) {
    const Candidate& x = r.candidates[c];
    if (event_cluster[x.event] != 0) continue;  // claimed by a lower cluster
    sub_cluster_assignments[x.event] = 0;
    if (r.accepted[c] == 0) continue;
    event_cluster[x.event] = k;
    sub_cluster_assignments[x.event] = 1;
    event_time[x.event] = x.new_time;
    event_time_offset[x.event] = x.new_offset;
    taken.push_back(x.event);
  }
  note_event_list_changed();
  if (first_accepted != nullptr) *first_accepted = taken;
  if (taken.empty()) return 0;

  // Final test: the cluster with its new events, its components
  // recomputed; the image and centre from its unlabelled events only.
  std::vector<int32_t> members;
  list_cluster_events(k, members);
  const int32_t m = int32_t(members.size());
  const int32_t dims = pc_dimensions();
  std::vector<float> table(size_t(m) * size_t(dims));
  if (!cluster_principal_components(table.data(), m, k)) {
    give_back(taken, r.candidates);
    note_event_list_changed();
    return 0;
  }
  std::vector<float> c1(table.begin(), table.begin() + m), c2(table.begin() + m, table.begin() + 2 * int64_t(m));
  std::vector<uint8_t> unlabelled(static_cast<size_t>(m));
  for (int32_t row = 0; row < m; ++row) unlabelled[size_t(row)] = sub_cluster_assignments[members[size_t(row)]] == 0 ? 1 : 0;
  const int32_t step = m / max_median_values + 1;
  const float f1 = median_of_rows(c1, m, step, &unlabelled), f2 = median_of_rows(c2, m, step, &unlabelled);
  DensityImage image;
  build_density_image(image, c1.data(), c2.data(), unlabelled.data(), m, f1, f2);
  int32_t i0 = 0, j0 = 0;
  if (!find_image_peak(image, i0, j0)) {
    give_back(taken, r.candidates);
    note_event_list_changed();
    return 0;
  }
  SectorRadii radii;
  get_sector_radii(image, density_half_size, i0, j0, contour_sectors, radii);
  std::vector<int32_t> removed;
  size_t next = 0;  // taken and members both run in event order
  for (int32_t row = 0; row < m; ++row) {
    const int32_t e = members[size_t(row)];
    while (next < taken.size() && taken[next] < e) ++next;
    if (next == taken.size() || taken[next] != e) continue;
    if (sub_cluster_assignments[e] != 1) continue;
    if (contour_position(c1[size_t(row)], c2[size_t(row)], f1, f2, i0, j0, radii, 1).outside()) removed.push_back(e);
  }
  give_back(removed, r.candidates);
  note_event_list_changed();
  return int32_t(taken.size() - removed.size());
}

}  // namespace

float reclaim_candidate_radius_um() {
  return use_spatiotemporal_lockout ? float(lockout_distance_um) : proto_event_sigma_in_use_um();
}

int32_t reclaim_duplicate_window() {
  const float d = std::trunc(float(sampling_frequency) * duplicate_event_window / 1000.0f);
  if (!(d > 0.0f)) return 0;
  return d < 1.0e9f ? int32_t(d) : 1000000000;
}

bool is_reclaim_candidate(int32_t k, int32_t i) {
  if (!reclaim_cluster_valid(k) || i < 1 || i > n_events) return false;
  return candidate_test_of(k).passes(i);
}

void reclaim_cluster_lost_events(int32_t k, int32_t& n_restored, std::vector<int32_t>* first_accepted) {
  n_restored = 0;
  if (first_accepted != nullptr) first_accepted->clear();
  if (!reclaim_cluster_valid(k)) return;
  try {
    const FirstTest r = first_test(k);
    n_restored = apply_first_test(k, r, first_accepted);
  } catch (const std::bad_alloc&) {
    // Nothing is changed before the first test is complete; a shortage
    // while applying leaves what was applied consistent (events either in
    // k with label 1 at their new places, or unclustered as they were).
  }
}

int32_t reclaim_lost_events_into_all_clusters(const std::function<void(int32_t k, int32_t total)>& progress) {
  const int32_t nc = n_clusters;
  int32_t total = 0;
  const int threads = multi_threaded ? std::max(1, omp_get_max_threads()) : 1;
  const int32_t batch = std::max(1, 2 * threads);
  for (int32_t first = 1; first <= nc; first += batch) {
    const int32_t last = std::min(nc, first + batch - 1);
    std::vector<FirstTest> tests(size_t(last - first + 1));
    std::vector<uint8_t> failed(tests.size(), 0);
    // Several clusters' first tests at once, each in one thread.
    const bool saved_inner = inner_threads_allowed;
    if (threads > 1) inner_threads_allowed = false;
#pragma omp parallel for num_threads(threads) schedule(dynamic, 1) if (threads > 1)
    for (int32_t k = first; k <= last; ++k) {
      try {
        tests[size_t(k - first)] = first_test(k);
      } catch (const std::bad_alloc&) {
        failed[size_t(k - first)] = 1;
      }
    }
    inner_threads_allowed = saved_inner;
    for (int32_t k = first; k <= last; ++k) {
      int32_t n = 0;
      try {
        // A cluster whose first test ran short of memory is tried alone.
        n = failed[size_t(k - first)] != 0 ? (reclaim_cluster_lost_events(k, n), n)
                                            : apply_first_test(k, tests[size_t(k - first)], nullptr);
      } catch (const std::bad_alloc&) {
        n = 0;
      }
      tests[size_t(k - first)] = FirstTest{};
      total += n;
      if (progress) progress(k, total);
    }
  }
  return total;
}
