// The channel integrity check (see channel_check.h): cutoff distance, time
// points, pair correlations, the fit of correlation against distance, the
// per-channel deviations with their z-scores and ranking, and the problem
// list.
#include "conditioning/channel_check.h"

#include <algorithm>
#include <cmath>

#include "core/channel_geometry.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "numerics/lm_fit.h"
#include "numerics/number_to_text.h"
#include "numerics/random_numbers.h"
#include "platform/platform.h"

// Looks for channels whose correlation with their neighbours departs from what their distance
// predicts. The steps hand their results on through channel_check_state and so have to run in
// order: the cutoff, then the pairs with their correlations, then the fit, then the evaluation,
// which computes the deviations and turns them into the problem list. Pair and result arrays are
// used from index 1. The swap validation reuses the stored correlations, exchanges two positions
// at a time and repeats only the fit and the deviations, so it measures how often a misplaced
// channel would be noticed.
ChannelCheckState channel_check_state;

namespace {

bool masked(int32_t c) { return channel_masked[c]; }

bool channel_listed(int32_t c) { return channel_check_state.check_include_masked || !masked(c); }

// A sample index is used only where neither of channels 1 and 2 holds the
// most negative sample and the two are not both 0 (no data recorded).
bool valid_time_point(int32_t t) {
  // With one channel, channel 1 is read twice, so a point is then dropped wherever that channel
  // alone is 0.
  const int16_t a = voltage_data(t, 1);
  const int16_t b = voltage_data(t, n_channels >= 2 ? 2 : 1);
  return a != -32768 && b != -32768 && !(a == 0 && b == 0);
}

// Returns up to max_check_time_points sample indices. Short recordings are scanned from the start;
// longer ones are drawn at random with replacement, so an index can occur twice. The list may come
// back short or empty, and callers have to cope with n = 0.
std::vector<int32_t> sample_time_points() {
  ChannelCheckState& s = channel_check_state;
  std::vector<int32_t> points;
  points.reserve(max_check_time_points);
  s.channel_check_seed = -1;
  // The shuffle generator restarts from its first state, so every check of
  // one recording draws the same points (a negative seed alone refills the
  // table but keeps the last value drawn, which another caller may have
  // moved); the generator's state is given back afterwards.
  const UniformShuffleState others = uniform_shuffle_state();
  set_uniform_shuffle_state(UniformShuffleState{});
  // A destructor does the restoring so that both return paths below, and an exception from
  // push_back, give the generator back to its other users.
  struct GiveBack {
    UniformShuffleState state;
    ~GiveBack() { set_uniform_shuffle_state(state); }
  } give_back{others};
  if (n_samples < 20000) {
    for (int32_t t = 1; t <= n_samples && int32_t(points.size()) < max_check_time_points; ++t)
      if (valid_time_point(t)) points.push_back(t);
    return points;
  }
  // Random time points; a recording whose first two channels hold no data
  // anywhere would never give enough, so the draws are bounded.
  int64_t draws = 0;
  while (int32_t(points.size()) < max_check_time_points && draws < max_time_point_draws) {
    ++draws;
    const double u = uniform_random(s.channel_check_seed);
    // Maps u to a 1-based index: with 30000 samples and u = 0.5, 29999 x 0.5 + 1 = 15000.5 gives t
    // = 15000. The clamp keeps t within the recording at the ends of the range.
    const int32_t t = std::clamp(int32_t(double(n_samples - 1) * u + 1.0), 1, n_samples);
    if (valid_time_point(t)) points.push_back(t);
  }
  // A shortfall is only logged; the correlations are then computed from the points there are.
  if (int32_t(points.size()) < max_check_time_points)
    platform::run_log_write("Channel check: only " + std::to_string(points.size()) + " valid time points in " +
                            std::to_string(draws) + " draws");
  return points;
}

// Brings the text to exactly problem_item_length characters: shorter texts are filled with blanks,
// longer ones are cut.
std::string padded(std::string text) {
  text.resize(size_t(problem_item_length), ' ');
  return text;
}

// Entries beyond max_problem_items are dropped, so whatever is added first has priority. The
// channel is stored after the push, when size() is the entry's 1-based position: problem_items[0]
// belongs to problem_channel[1]. Channel -1 marks an entry that concerns no single channel.
void add_problem(const std::string& text, int32_t channel) {
  ChannelCheckState& s = channel_check_state;
  if (int32_t(s.problem_items.size()) >= max_problem_items) return;
  s.problem_items.push_back(padded(text));
  s.problem_channel[s.problem_items.size()] = channel;
}

}  // namespace

// Shrinks the cutoff by a tenth at a time until fewer than max_channel_pairs pairs lie inside it;
// two reductions leave 0.81 of the start value. This has to run before the pairs are collected,
// because that loop stops at the limit and would otherwise favour low channel numbers.
void get_channel_check_cutoff() {
  ChannelCheckState& s = channel_check_state;
  s.channel_check_cutoff = channel_check_start_cutoff;
  // The product is formed in 64 bits since it can outgrow 32. If even the full set of pairs is
  // below the limit, no counting is needed.
  if (int64_t(n_channels) * (n_channels - 1) / 2 < max_channel_pairs) return;
  for (;;) {
    const float cutoff = s.channel_check_cutoff;
    int64_t count = 0;
#pragma omp parallel for schedule(dynamic, 16) reduction(+ : count) if (multi_threaded)
    // Row a holds n_channels - a pairs, so the rows get shorter; dynamic scheduling evens out the
    // work. The count is an integer, so the order of summation does not matter.
    for (int32_t a = 1; a < n_channels; ++a)
      for (int32_t b = a + 1; b <= n_channels; ++b)
        if (channel_distance(a, b) < cutoff) ++count;
    if (count < max_channel_pairs) break;
    s.channel_check_cutoff *= 0.9f;
  }
  if (s.channel_check_cutoff < channel_check_start_cutoff)
    platform::run_log_write("Channel check cutoff distance =" + real_text(s.channel_check_cutoff, 10));
}

// Pearson correlation of two channels over the given points, in two passes: means first, then sums
// of products of the centred values. No points give 0; a single point leaves both sums of squares
// at 0 and gives 1.
float channel_pair_correlation(const int32_t* time_points, int32_t n, int32_t a, int32_t b) {
  if (n <= 0) return 0.0f;
  double ma = 0, mb = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Running mean: values 4 and 10 give 4, then 4 + (10 - 4) / 2 = 7.
    ma += (voltage_data(time_points[i], a) - ma) / (i + 1);
    mb += (voltage_data(time_points[i], b) - mb) / (i + 1);
  }
  double saa = 0, sbb = 0, sab = 0;
  for (int32_t i = 0; i < n; ++i) {
    const double xa = voltage_data(time_points[i], a) - ma, xb = voltage_data(time_points[i], b) - mb;
    saa += xa * xa;
    sbb += xb * xb;
    sab += xa * xb;
  }
  if (saa == 0 || sbb == 0) return 1.0f;  // a flat channel correlates fully with every neighbour
  return float(sab / std::sqrt(saa * sbb));
}

// Collects the pairs inside the current cutoff and their correlations. Masked channels are
// included here and filtered later by channel_pair_usable, so changing check_include_masked calls
// for a new fit and evaluation but no new sampling.
void sample_channel_pair_correlations() {
  ChannelCheckState& s = channel_check_state;
  const std::vector<int32_t> points = sample_time_points();
  const int32_t n = int32_t(points.size());
  s.n_time_points = n;

  // The pairs closer than the cutoff, in the order of generation.
  s.channel_pair_a.assign(1, 0);
  s.channel_pair_b.assign(1, 0);
  // The lists carry an unused entry 0, so a size of max_channel_pairs still has room for one pair,
  // and the number of pairs never exceeds max_channel_pairs.
  for (int32_t a = 1; a < n_channels && int32_t(s.channel_pair_a.size()) <= max_channel_pairs; ++a)
    for (int32_t b = a + 1; b <= n_channels && int32_t(s.channel_pair_a.size()) <= max_channel_pairs; ++b)
      if (channel_distance(a, b) < s.channel_check_cutoff) {
        s.channel_pair_a.push_back(a);
        s.channel_pair_b.push_back(b);
      }
  s.n_channel_pairs = int32_t(s.channel_pair_a.size()) - 1;

  // Each channel's samples at the time points, less their mean, gathered
  // once; then one dot product per pair. Every pair is summed by one
  // thread in a fixed order, so the result does not depend on the threads.
  std::vector<int32_t> slot(size_t(n_channels) + 1, -1);
  std::vector<int32_t> used;
  for (int32_t k = 1; k <= s.n_channel_pairs; ++k)
    for (int32_t c : {s.channel_pair_a[size_t(k)], s.channel_pair_b[size_t(k)]})
      if (slot[size_t(c)] < 0) {
        // Slots are numbered by first appearance, so channels without a near neighbour take no
        // room in the table below.
        slot[size_t(c)] = int32_t(used.size());
        used.push_back(c);
      }
  // One row of n values per slot: with n = 1000, slot 2 starts at element 2000.
  std::vector<double> centred(used.size() * size_t(n));
  std::vector<double> sum_squares(used.size());
#pragma omp parallel for schedule(static) if (multi_threaded)
  // Each pass writes only its own row and its own sum of squares, so the threads need no locking.
  for (int64_t j = 0; j < int64_t(used.size()); ++j) {
    const int32_t c = used[size_t(j)];
    double* x = centred.data() + size_t(j) * size_t(n);
    double m = 0;
    for (int32_t i = 0; i < n; ++i) {
      x[i] = voltage_data(points[size_t(i)], c);
      m += (x[i] - m) / (i + 1);
    }
    double ss = 0;
    for (int32_t i = 0; i < n; ++i) {
      x[i] -= m;
      ss += x[i] * x[i];
    }
    sum_squares[size_t(j)] = ss;
  }
  s.channel_pair_r.assign(size_t(s.n_channel_pairs) + 1, 0.0f);
#pragma omp parallel for schedule(dynamic, 64) if (multi_threaded)
  for (int32_t k = 1; k <= s.n_channel_pairs; ++k) {
    // Without points the correlation stays 0. Going on would find both sums of squares 0 and store
    // 1, and the evaluation would report each usable pair as shorted.
    if (n == 0) continue;
    const size_t ja = size_t(slot[size_t(s.channel_pair_a[size_t(k)])]);
    const size_t jb = size_t(slot[size_t(s.channel_pair_b[size_t(k)])]);
    const double* xa = centred.data() + ja * size_t(n);
    const double* xb = centred.data() + jb * size_t(n);
    double sab = 0;
    for (int32_t i = 0; i < n; ++i) sab += xa[i] * xb[i];
    const double saa = sum_squares[ja], sbb = sum_squares[jb];
    s.channel_pair_r[size_t(k)] = (saa == 0 || sbb == 0) ? 1.0f : float(sab / std::sqrt(saa * sbb));
  }
}

// Decides at the time of use whether pair k (from 1) counts. The fit, the deviations and the
// shorted-pair test share it, so they work on the same selection.
bool channel_pair_usable(int32_t k) {
  const ChannelCheckState& s = channel_check_state;
  return s.check_include_masked ||
         (!masked(s.channel_pair_a[size_t(k)]) && !masked(s.channel_pair_b[size_t(k)]));
}

// Fits the three-parameter curve to the usable pairs, at most max_fit_points of them in list
// order. It overwrites the shared fit_data, including its model number.
void fit_correlation_vs_distance() {
  ChannelCheckState& s = channel_check_state;
  fit_data.fit_n_points = 0;
  for (int32_t k = 1; k <= s.n_channel_pairs && fit_data.fit_n_points < max_fit_points; ++k) {
    if (!channel_pair_usable(k)) continue;
    // The distance is measured afresh while the correlation is the stored one;
    // validate_channel_swaps depends on this to see the effect of exchanged positions.
    fit_data.fit_x[fit_data.fit_n_points] = channel_distance(s.channel_pair_a[size_t(k)], s.channel_pair_b[size_t(k)]);
    fit_data.fit_y[fit_data.fit_n_points] = s.channel_pair_r[size_t(k)];
    ++fit_data.fit_n_points;
  }
  fit_data.fit_model = 102;
  // Starting values. Put into correlation_model they give 1 at distance 0 and (1 + 0.9) / (1 + 9)
  // = 0.19 at distance 90.
  float a[max_fit_parameters] = {0.1f, 0.1f, 1.0f};
  const int32_t ia[max_fit_parameters] = {1, 1, 1};
  int32_t iterations = 0;
  bool failed = false;
  lm_fit(a, ia, 3, 500, iterations, failed);
  // Moves the parameters from index 0 to index 1, as correlation_model reads them. They are stored
  // after a failed fit too, and the deviations are then still taken from them; fit_failed carries
  // the warning.
  for (int32_t k = 1; k <= 20; ++k) s.channel_check_fit[size_t(k)] = a[k - 1];
  s.fit_failed = failed;
  if (failed)
    platform::run_log_write("Channel check: the fit of correlation against distance failed (" +
                            std::to_string(fit_data.fit_n_points) + " pairs)");
}

// Expected correlation at distance d. With positive a[2] and a[3] it starts at 1 for d = 0 and
// approaches a[1] far away.
float correlation_model(float d) {
  const auto& a = channel_check_state.channel_check_fit;
  const float p = std::pow(d, a[3]);
  return (1.0f + a[1] * a[2] * p) / (1.0f + a[2] * p);
}

// Fills rms_deviation and signed_deviation by list position 1..n_listed, not by channel number;
// deviation_channel[m] names the channel at position m. It needs the pairs and a fit made for the
// current positions. After the ranking, position 1 holds the largest rms value.
void compute_channel_deviations(bool log_empty_channels) {
  ChannelCheckState& s = channel_check_state;
  // E: each listed channel's deviations from the curve, over its usable
  // pairs in list order.
  s.deviation_channel.fill(0);
  s.rms_deviation.fill(0.0f);
  s.signed_deviation.fill(0.0f);
  std::vector<double> sum(size_t(n_channels) + 1, 0.0), sum_sq(size_t(n_channels) + 1, 0.0);
  std::vector<int32_t> count(size_t(n_channels) + 1, 0);
  for (int32_t k = 1; k <= s.n_channel_pairs; ++k) {
    if (!channel_pair_usable(k)) continue;
    const int32_t a = s.channel_pair_a[size_t(k)], b = s.channel_pair_b[size_t(k)];
    const float dev = s.channel_pair_r[size_t(k)] - correlation_model(channel_distance(a, b));
    // A pair's deviation is charged to both of its channels, since it does not show which one is
    // at fault. A bad channel stands out because its deviations recur over many pairs.
    for (int32_t c : {a, b}) {
      ++count[size_t(c)];
      sum[size_t(c)] += dev;
      sum_sq[size_t(c)] += double(dev) * dev;
    }
  }
  int32_t n = 0;
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (!channel_listed(c)) continue;
    ++n;
    // A listed channel without usable pairs keeps deviations of 0 and still enters the means and
    // spreads below.
    if (count[size_t(c)] == 0) {
      if (log_empty_channels) platform::run_log_write("npts=0 when nchan=" + std::to_string(c));
    } else {
      // Deviations of 0.3 and -0.1 give an rms of sqrt(0.10 / 2) = 0.224 and a signed mean of 0.1:
      // the rms shows size, the signed mean direction.
      s.rms_deviation[n] = float(std::sqrt(sum_sq[size_t(c)] / count[size_t(c)]));
      s.signed_deviation[n] = float(sum[size_t(c)] / count[size_t(c)]);
    }
    s.deviation_channel[n] = c;
  }
  s.n_listed = n;

  if (n == 0) return;
  // F: z-scores across the listed channels (population s.d.), when both
  // spreads are non-zero; then the ranking by rms deviation.
  double mr = 0, ms = 0;
  for (int32_t m = 1; m <= n; ++m) mr += s.rms_deviation[m], ms += s.signed_deviation[m];
  mr /= n;
  ms /= n;
  double vr = 0, vs = 0;
  for (int32_t m = 1; m <= n; ++m) {
    vr += (s.rms_deviation[m] - mr) * (s.rms_deviation[m] - mr);
    vs += (s.signed_deviation[m] - ms) * (s.signed_deviation[m] - ms);
  }
  // With the population s.d. a z-score cannot exceed sqrt(n - 1), so the 2.5 thresholds used on
  // these values can be passed only from 8 listed channels on (sqrt(7) = 2.65).
  const double sr = std::sqrt(vr / n), ss = std::sqrt(vs / n);
  // When either spread is 0 both arrays keep their raw deviations, and the ranking runs on those.
  if (sr != 0 && ss != 0)
    for (int32_t m = 1; m <= n; ++m) {
      s.rms_deviation[m] = float((s.rms_deviation[m] - mr) / sr);
      s.signed_deviation[m] = float((s.signed_deviation[m] - ms) / ss);
    }
  // Selection sort, largest first. best = 0 means that position i already holds the largest; the
  // three arrays are exchanged together so that a position keeps describing one channel.
  for (int32_t i = 1; i < n; ++i) {
    int32_t best = 0;
    float largest = s.rms_deviation[i];
    for (int32_t j = i + 1; j <= n; ++j)
      if (s.rms_deviation[j] > largest) largest = s.rms_deviation[j], best = j;
    if (best) {
      std::swap(s.deviation_channel[i], s.deviation_channel[best]);
      std::swap(s.rms_deviation[i], s.rms_deviation[best]);
      std::swap(s.signed_deviation[i], s.signed_deviation[best]);
    }
  }
}

// Rebuilds the problem list from the stored correlations and fit, which have to be up to date.
// Without a dialog the state is still filled.
void evaluate_channel_problems(platform::Dialog* dialog) {
  ChannelCheckState& s = channel_check_state;
  s.problem_channel.fill(-1);
  s.problem_items.clear();
  // A failed fit makes every deviation below doubtful: the list says so first.
  if (s.fit_failed) add_problem("Fit of correlation vs distance failed", -1);

  // G1: pairs that correlate almost fully.
  for (int32_t k = 1; k <= s.n_channel_pairs; ++k)
    if (channel_pair_usable(k) && s.channel_pair_r[size_t(k)] > 0.8f)
      add_problem("Channels" + int_text(s.channel_pair_a[size_t(k)], 3) + " & " +
                      int_text(s.channel_pair_b[size_t(k)], 3) + " may be shorted; r=" +
                      real_text(s.channel_pair_r[size_t(k)], 4),
                  s.channel_pair_a[size_t(k)]);

  compute_channel_deviations(true);
  const int32_t n = s.n_listed;

  if (n > 0) {
    // G2: channels with extreme z-scores, in ranking order.
    for (int32_t m = 1; m <= n; ++m) {
      // The signed test comes first, so a channel gets one entry at most: signed -3 with rms 4 is
      // reported for masking only. The rms test uses the absolute value and so also catches
      // unusually small deviations.
      const float r = s.rms_deviation[m], sd = s.signed_deviation[m];
      const int32_t c = s.deviation_channel[m];
      if (sd < -2.5f)
        add_problem("Ch" + int_text(c, 4) + " may need masking; abs dev=" + real_text(sd, 5), c);
      else if (std::fabs(r) > 2.5f)
        add_problem("Ch" + int_text(c, 4) + " may be mislocalised; deviation=" + real_text(r, 4), c);
    }
  }

  // G3: the dialog's list.
  if (!dialog) return;
  // A copy, so that the placeholder lines appear in the dialog only and an empty problem_items
  // still means that nothing was found.
  std::vector<std::string> items = s.problem_items;
  if (n == 0 && items.empty()) items.push_back(padded("No channel to evaluate: every channel is masked"));
  else if (items.empty()) items.push_back(padded("Everything seems OK"));
  dialog->set_items(id_problem_list, items);
  dialog->set_int(id_problem_list, 1);
}

// Classes are 0.25 wide and start at -5: z = 2.5 gives 7.5 / 0.25 = 30, so class 31, which covers
// 2.5 to 2.75. Values outside -5 to 10 give 0, and so does NaN, because the comparisons are
// written negated.
int32_t z_score_histogram_class(float z) {
  if (!(z >= -5.0f) || !(z < 10.0f)) return 0;
  return std::min(int32_t(std::floor((z + 5.0f) / 0.25f)) + 1, z_score_histogram_classes);
}

namespace {

// One histogram of rms z-scores: counts by class 1..60.
struct ZHistogram {
  std::vector<int64_t> count = std::vector<int64_t>(size_t(z_score_histogram_classes) + 1, 0);
  void add(float z) {
    const int32_t k = z_score_histogram_class(z);
    if (k == 0)
      platform::run_log_write("Value falls outside histogram");
    else
      ++count[size_t(k)];
  }
  void write(const std::string& title) const {
    platform::run_log_write(title);
    for (int32_t k = 1; k <= z_score_histogram_classes; ++k)
      if (count[size_t(k)] > 0)
        platform::run_log_write(real_text(-5.0f + 0.25f * float(k - 1), 6) + " to" +
                                real_text(-5.0f + 0.25f * float(k), 6) + int_text(int32_t(count[size_t(k)]), 8));
  }
};

// Makes index k valid; new entries start as zero counts or empty histograms, and a vector is never
// shortened.
template <typename T>
void grow_to(std::vector<T>& v, size_t k) {
  if (v.size() <= k) v.resize(k + 1);
}

}  // namespace

// Exchanges the positions of each pair of unmasked channels in turn and counts how often the two
// reach z = 2.5. The pairs and correlations of the last sampling are used as they stand, so that
// has to have run. Each exchange costs a full fit: 64 channels make 2016.
ChannelSwapResult validate_channel_swaps(bool with_histograms) {
  // The positions are exchanged for a while: a work-file write or an
  // autosave waits until they are all back.
  SortingStateLock lock;
  ChannelCheckState& s = channel_check_state;
  // Keeps the listed channels the same as those in live. The setting stays off after the return.
  s.check_include_masked = false;
  ChannelSwapResult res;
  std::vector<int32_t> live;
  for (int32_t c = 1; c <= n_channels; ++c)
    if (!masked(c)) live.push_back(c);

  ZHistogram as_they_are;
  std::vector<ZHistogram> exchanged_by_class;
  if (with_histograms) {
    fit_correlation_vs_distance();
    compute_channel_deviations(true);
    for (int32_t m = 1; m <= s.n_listed; ++m) as_they_are.add(s.rms_deviation[m]);
  }

  for (size_t p = 0; p < live.size(); ++p) {
    const int32_t i = live[p];
    platform::run_log_write("***Using threshold = 2.5 criterion; Now on channel" + int_text(i, 5));
    for (size_t q = p + 1; q < live.size(); ++q) {
      const int32_t j = live[q];
      // Distance classes of 100 counted from 1: a distance of 230 falls in class 3, printed below
      // by its middle, 3 x 100 - 50 = 250.
      const size_t k = size_t(channel_distance(i, j) / 100.0f) + 1;
      grow_to(res.found, k);
      grow_to(res.exchanged, k);
      std::swap(channel_xy[i], channel_xy[j]);
      fit_correlation_vs_distance();
      compute_channel_deviations(false);
      // Put back before the counting, which needs only the stored z-scores, so that the next
      // exchange starts from the real positions.
      std::swap(channel_xy[i], channel_xy[j]);
      // Both exchanged channels are misplaced, so an exchange counts as two chances of detection.
      res.exchanged[k] += 2;
      res.swaps += 2;
      for (int32_t m = 1; m <= s.n_listed; ++m) {
        const int32_t c = s.deviation_channel[m];
        const float z = s.rms_deviation[m];
        if (c == i || c == j) {
          if (z >= 2.5f) ++res.found[k];
          if (with_histograms) {
            grow_to(exchanged_by_class, k);
            exchanged_by_class[k].add(z);
          }
        } else if (z >= 2.5f) {
          // A channel that was not moved but passes the threshold. It can be counted again in each
          // exchange.
          ++res.false_positives;
        }
      }
    }
  }

  platform::run_log_write("The Results");
  platform::run_log_write("#correct  out of    d        %");
  int64_t all_found = 0;
  for (size_t k = 1; k < res.exchanged.size(); ++k) {
    // Skips distance classes without exchanges, which also avoids dividing by zero.
    if (res.exchanged[k] == 0) continue;
    all_found += res.found[k];
    platform::run_log_write(int_text(int32_t(res.found[k]), 8) + int_text(int32_t(res.exchanged[k]), 8) +
                            int_text(int32_t(k) * 100 - 50, 5) + " " +
                            real_text(float(100.0 * double(res.found[k]) / double(res.exchanged[k])), 8));
  }
  const double overall = res.swaps > 0 ? 100.0 * double(all_found) / double(res.swaps) : 0.0;
  platform::run_log_write(int_text(int32_t(all_found), 8) + int_text(int32_t(res.swaps), 8) + "  all " +
                          real_text(float(overall), 8));
  platform::run_log_write("Total false positives =" + int_text(int32_t(res.false_positives), 10));
  platform::run_log_write("Total swaps =" + int_text(int32_t(res.swaps), 10));
  // Relative to the exchanged channels, not to those left in place, so it can pass 100: 5 false
  // positives in a single exchange give 5 x 100 / 2 = 250.
  const double rate = res.swaps > 0 ? double(res.false_positives) * 100.0 / double(res.swaps) : 0.0;
  platform::run_log_write("FP rate =" + real_text(float(rate), 10));

  if (with_histograms) {
    as_they_are.write("Histogram of rms z-scores, channels as they are");
    for (size_t k = 1; k < exchanged_by_class.size(); ++k)
      if (k < res.exchanged.size() && res.exchanged[k] > 0)
        exchanged_by_class[k].write("Histogram of rms z-scores of exchanged channels, d =" +
                                    int_text(int32_t(k) * 100 - 50, 5));
  }
  // The fit and the deviations of the channels where they are.
  fit_correlation_vs_distance();
  compute_channel_deviations(false);
  return res;
}
