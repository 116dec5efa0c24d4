// Unit-against-unit analyses of the autocorrelation tool run from the
// Analyse button: correlation against distance or spike width, the
// self-versus-cross similarity test and the epoch similarity of all units.
#include "acf/unit_pair_analyses.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "acf/acf_graph_sets.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/histogram_match.h"
#include "acf/pair_workers.h"
#include "acf/unit_acf.h"
#include "acf/unit_spike_width.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "numerics/file_names.h"
#include "numerics/small_conversions.h"
#include "platform/file_writer.h"
#include "platform/run_log.h"
#include "templates/template_channels.h"

std::string acf_result_file_path(const std::string& name) {
  const std::size_t start = file_name_start(recording_file_path);
  // A start of 0 means that the path has no folder part. Otherwise the part before the file name
  // keeps its closing separator, so the name can be appended directly.
  if (start == 0) return name;
  return recording_file_path.substr(0, start) + name;
}

namespace {

// Histograms of units built on demand and kept for the run.
class UnitHistograms {
 public:
  // Range, block mode and settings are fixed here for the life of the object, which is why the
  // unit number alone is enough as the key of kept_. A change of settings needs a new object.
  UnitHistograms(int32_t first, int32_t last, int32_t mode) : first_(first), last_(last), mode_(mode) {
    params_ = acf_params_now();
    match_ = acf_match_params_now();
    match_.first_bin = 0;
    match_.last_bin = acf_last_bin_for(params_.log_bin_width);
  }
  const std::pair<AcfHistogram, AcfIntHistogram>& of(int32_t k) {
    auto it = kept_.find(k);
    if (it != kept_.end()) return it->second;
    auto& h = kept_[k];
    unit_acf(*acf_unit_events(k), params_, h.first, &h.second, first_, last_, mode_);
    return h;
  }
  // The reference ha must survive the call of(b), which may insert a new entry. std::map keeps
  // references to its elements valid on insertion; a vector or a rehashing table that moved its
  // elements would not.
  float similarity(int32_t a, int32_t b) {
    const auto& ha = of(a);
    const auto& hb = of(b);
    return compare_interval_histograms(ha.first, hb.first, ha.second, hb.second, match_);
  }
  // The bin range left in use, as a histogram call leaves it.
  void leave_bin_range() const {
    acf_first_bin = match_.first_bin;
    acf_last_bin = match_.last_bin;
  }

 private:
  int32_t first_, last_, mode_;
  AcfParams params_;
  AcfMatchParams match_;
  std::map<int32_t, std::pair<AcfHistogram, AcfIntHistogram>> kept_;
};

// Appends point (x, y) to set s while it has room; one run-log line for
// the first point that does not fit.
bool append_point(int32_t s, int32_t& n, float x, float y, bool& told) {
  // The caller owns n and told and keeps one of each per set. Slot 0 is unused: n is raised before
  // the point is stored, so after the last call n is the value for set_last_point, which this
  // function does not write.
  if (n >= graph_max_points) {
    if (!told) platform::run_log_write(list_directed("Set", s, "is full at", graph_max_points, "points; the rest are not plotted"));
    told = true;
    return false;
  }
  ++n;
  graph_state.graph_x[std::size_t(s)][std::size_t(n)] = x;
  graph_state.graph_y[std::size_t(s)][std::size_t(n)] = y;
  graph_state.graph_point_value[std::size_t(s)][std::size_t(n)] = 0.0f;
  return true;
}

void set_titles(const std::string& x, const std::string& y) { set_acf_graph_titles(x, y); }

void set_style(int32_t s, int32_t symbol, int32_t size, int32_t colour) {
  GraphState& g = graph_state;
  g.set_symbol_type[std::size_t(s)] = symbol;
  g.set_symbol_size[std::size_t(s)] = size;
  g.set_symbol_colour[std::size_t(s)] = colour;
  g.set_line_colour[std::size_t(s)] = colour;
  g.set_line_style[std::size_t(s)] = 0;
}

void set_legend(int32_t s, const std::string& text) {
  graph_state.set_legend[std::size_t(s)] = text;
  // The length is kept apart from the text, so the two have to be changed together; elsewhere a
  // length of 0 is set without touching the text.
  graph_state.set_legend_len[std::size_t(s)] = int32_t(text.size());
}

// A unit number outside the array gives -1 instead of reading beyond it.
float snr_of(int32_t k) { return k >= 1 && k <= max_cluster_capacity ? cluster_snr[k] : -1.0f; }

std::vector<int64_t> epoch_starts() {
  // With no epochs recorded one is still assumed. Entry 0 of the result stays 0, so that epoch e
  // is found at index e.
  const int32_t ne = std::clamp(n_epochs, 1, max_epochs);
  std::vector<int64_t> s(std::size_t(ne) + 1, 0);
  for (int32_t e = 1; e <= ne; ++e) s[std::size_t(e)] = epoch_first_sample[std::size_t(e)];
  return s;
}

// Spikes of unit k in epoch e (a spike on an epoch's first sample belongs to it).
int32_t epoch_count(int32_t k, int32_t e, const std::vector<int64_t>& starts) {
  // Goes through the unit's whole event list at each call, adding 1 for each match.
  int32_t n = 0;
  for (int32_t t : acf_unit_events(k)->sample) n += acf_epoch_of_sample(t, starts) == e;
  return n;
}

}  // namespace

int32_t plot_cross_unit_correlation(int32_t x_option) {
  GraphState& g = graph_state;
  g.graph_n_sets = 1;
  g.graph_set_order[1] = 1;
  // Clears the whole set first, so no point of an earlier, longer plot remains behind the new
  // ones.
  for (int32_t p = 1; p <= graph_max_points; ++p) g.graph_x[1][std::size_t(p)] = g.graph_y[1][std::size_t(p)] = g.graph_point_value[1][std::size_t(p)] = 0.0f;
  UnitHistograms hist(0, acf_n_samples(), acf_ticked_block_mode());
  std::map<int32_t, float> width;  // each unit's spike width, fitted once
  // Called only for option 2, so a plot against distance does not fit any spike widths.
  auto width_of = [&width](int32_t k) {
    auto it = width.find(k);
    return it != width.end() ? it->second : (width[k] = get_unit_spike_width(k));
  };
  int32_t n = 0;
  bool told = false;
  for (int32_t a = 1; a <= n_clusters - 1; ++a) {
    platform::run_log_write(list_directed("working on cluster ", a));
    hist.of(a);
    for (int32_t b = a + 1; b <= n_clusters; ++b) {
      if (!acf_pair_eligible(a, b)) continue;
      const float r = hist.similarity(a, b);
      // The sum is formed in double precision and rounded to single once.
      const float x = x_option == 2 ? float(double(width_of(a)) + double(width_of(b))) : cluster_position_distance(a, b);
      // A full set does not end the loops: later pairs are still compared but not stored, and n
      // stays at the number plotted.
      append_point(1, n, x, r, told);
    }
  }
  hist.leave_bin_range();
  g.set_last_point[1] = n;
  set_style(1, 1, 4, 4);
  g.set_legend_len[1] = 0;
  set_titles(x_option == 2 ? "Sum of spike widths (ms)" : "Distance between units", "Cross-unit acf Correlation");
  g.graph_x_scale = g.graph_y_scale = 0;
  lay_out_and_draw_acf_graph(true);
  return n;
}

// The result lies in the shared images, which each call clears first. A caller must take its sums
// for one unit before filling the images for the next.
int32_t fill_pair_time_acf_image(int32_t k) {
  const auto u = acf_unit_events(k);
  clear_acf_image();
  clear_acf_count_image();
  const AcfParams p = acf_params_now();
  const bool several_epochs = n_epochs >= 2;
  const float window_s = acf_time_window;
  int32_t n_w = 0;
  const int32_t n = u->size();
  // The time block is left out only when "Exclude: from" is ticked.
  const bool exclude_block = acf_block_enabled;
  for (int32_t i = 0; i + 1 < n; ++i) {
    // Only the earlier spike of a pair is tested against the block; the later one may lie inside
    // it.
    if (exclude_block && acf_time_in_block(u->sample[std::size_t(i)], p)) continue;
    const double ti = u->ms[std::size_t(i)];
    for (int32_t j = i + 1; j < n; ++j) {
      const double dt = u->ms[std::size_t(j)] - ti;
      // In a list in time order every further j lies still later, so the search for this i can
      // end. An interval of exactly 2000 ms is still counted.
      if (std::fabs(dt) > 2000.0) break;
      const int32_t b = acf_interval_bin(dt, p);
      // Drops bin 0 and acf_no_bin as well as bins past the image. With linear bins of 10 ms,
      // intervals under 10 ms fall in bin 0 and are not counted.
      if (b < 1 || b > acf_count_bins) continue;
      // With several epochs a pair belongs to the window of its earlier spike, otherwise to that
      // of its later one.
      const float t = float(several_epochs ? ti : u->ms[std::size_t(j)]);
      // Windows are twice window_s long and numbered from 1. With window_s = 5 a spike at 23000 ms
      // gives 11.5 / 5 + 1 = 3.3, hence window 3.
      const float wf = t * 0.5f / 1000.0f / window_s + 1.0f;
      // Tested before the conversion to an integer, and written as a negation so that a NaN, as
      // from 0 / 0 with a zero window, is rejected too.
      if (!(wf >= 1.0f && wf < float(acf_max_windows + 1))) continue;
      const int32_t w = int32_t(wf);
      acf_image_at(b, w) += 1.0f;
      // This image keeps the raw pair counts, while acf_image is scaled below; the comparison is
      // given both.
      acf_count_image_at(b, w) += 1;
      n_w = std::max(n_w, w);
    }
  }
  for (int32_t w = 1; w <= n_w; ++w) {
    // Logarithmic bins grow wider with the interval, so counts are divided by the width to be
    // comparable. Linear bins share one width and stay as counts.
    if (p.log_bins)
      for (int32_t b = 1; b <= acf_count_bins; ++b) acf_image_at(b, w) /= acf_bin_width_of(b, p);
    if (acf_normalise_across_time) {
      float sum = 0.0f;
      for (int32_t b = -100; b <= 100; ++b) sum += acf_image_at(b, w);
      // A row without pairs is left at zero, which avoids a division by 0. Row values of 2 and 6
      // become 25 and 75.
      if (sum > 0.0f)
        for (int32_t b = -100; b <= 100; ++b) acf_image_at(b, w) *= 100.0f / sum;
    }
  }
  return n_w;
}

std::string self_cross_record_line(const SelfCrossRecord& r) {
  // Four columns of width 8 in the order unit, score, compared, spikes. The line break is left to
  // the caller.
  return FormattedLine().i(r.unit, 8).i(r.score, 8).i(r.compared, 8).i(r.n_spikes, 8).str();
}

namespace {

// Bins 1..100 of the image rows w0..w1 summed, with their pair counts.
struct WindowSum {
  AcfHistogram h;
  AcfIntHistogram ih;
};
// Reads the images as the last fill_pair_time_acf_image call left them. When w1 is below w0 the
// sum is all zero. With "normalise across time" each row with pairs adds 100 in total, however
// many pairs it holds.
WindowSum sum_windows(int32_t w0, int32_t w1) {
  WindowSum s;
  for (int32_t w = std::max(w0, 1); w <= w1; ++w)
    for (int32_t b = 1; b <= acf_count_bins; ++b) {
      s.h(b) += acf_image_at(b, w);
      s.ih(b) += acf_count_image_at(b, w);
    }
  return s;
}

// Window of unit k's middle spike in the pair image's windows.
int32_t middle_window(int32_t k) {
  const auto u = acf_unit_events(k);
  if (u->size() == 0) return 0;
  const double t = u->ms[std::size_t(u->size() / 2)];
  // Must stay the same formula as in fill_pair_time_acf_image, or the split would not match the
  // image rows. There is no upper limit here; the caller clamps the result.
  return trunc_to_int(float(t) * 0.5f / 1000.0f / acf_time_window + 1.0f);
}

// The similarity of this test: the correlation (option 1) or the areal
// match (option 2). Any other option, the smoothed r among them, is not one
// of this test's measures: the run log says so and the comparison gives 0.
float self_cross_similarity(const WindowSum& a, const WindowSum& b, const AcfMatchParams& mp) {
  if (mp.option == 1 || mp.option == 2) return compare_interval_histograms(a.h, b.h, a.ih, b.ih, mp);
  platform::run_log_write(list_directed("invalid match option"));
  return 0.0f;
}

}  // namespace

std::vector<SelfCrossRecord> compare_self_and_cross_similarity(std::string* written_path) {
  AcfMatchParams mp = acf_match_params_now();
  // sum_windows fills only these bins, so the comparison is confined to them.
  mp.first_bin = 1;
  mp.last_bin = acf_count_bins;
  std::map<int32_t, WindowSum> whole;  // each partner's whole-recording sum, built once
  // Building a partner's sum overwrites the shared images, so everything needed from unit k's rows
  // has to be summed before the partner loop starts.
  auto whole_of = [&whole](int32_t m) -> const WindowSum& {
    auto it = whole.find(m);
    if (it != whole.end()) return it->second;
    const int32_t n_w = fill_pair_time_acf_image(m);
    return whole[m] = sum_windows(1, n_w);
  };
  std::vector<SelfCrossRecord> records;
  std::string text;
  for (int32_t k = 1; k <= n_clusters; ++k) {
    if (!acf_unit_eligible(k)) continue;
    // Filled again even when k already has an entry in whole, because the early and late sums need
    // the separate rows.
    const int32_t n_w = fill_pair_time_acf_image(k);
    if (n_w < 1) {
      platform::run_log_write(list_directed("Unit", k, "has no spike pair in any window; not compared"));
      continue;
    }
    // The upper limit keeps at least the last window in the late part: with 10 windows and the
    // middle spike in the tenth, the split is 9. With a single window the split is 0 and the early
    // sum is empty.
    const int32_t split = std::clamp(middle_window(k), 0, std::max(n_w - 1, 0));
    const WindowSum early = sum_windows(1, split), late = sum_windows(split + 1, n_w);
    const float cs = self_cross_similarity(early, late, mp);
    whole[k] = sum_windows(1, n_w);
    SelfCrossRecord rec;
    rec.unit = k;
    rec.n_spikes = acf_unit_spike_count_of(k);
    for (int32_t m = 1; m <= n_clusters; ++m) {
      if (m == k || !acf_pair_eligible(k, m)) continue;
      const WindowSum& wm = whole_of(m);
      // Both references stay valid while whole grows, since a std::map does not move its elements.
      // The entry for k was stored before this loop, so at() finds it.
      const WindowSum& wk = whole.at(k);
      const float cd = self_cross_similarity(wk, wm, mp);
      // A tie does not score; the partner has to resemble the unit more than the unit resembles
      // itself.
      if (cd > cs) ++rec.score;
      ++rec.compared;
    }
    platform::run_log_write("Unit " + format_i(k, 3) + " score=" + format_i(rec.score, 4) + " out of " +
                            format_i(rec.compared, 4) + " # of spikes for best match=" + format_i(rec.n_spikes, 6));
    text += self_cross_record_line(rec) + "\n";
    records.push_back(rec);
  }
  const std::string path = acf_result_file_path("Correlation comparisons.dat");
  std::string error;
  // The file is written once, after all units. A failed write costs only the file: the path is
  // emptied and the records are still returned.
  if (platform::write_file(path, text, error)) {
    if (written_path != nullptr) *written_path = path;
  } else {
    platform::run_log_write("Correlation comparisons.dat not written: " + error);
    if (written_path != nullptr) written_path->clear();
  }
  return records;
}

void acf_epoch_similarity_all_units() {
  platform::run_log_write("Getting paired histograms");
  // The ranges are half-open, so a spike on the first sample of epoch 2 belongs to in2 alone. With
  // a single epoch s2 is the end of the recording and in2 covers no spikes.
  const int32_t s2 = n_epochs >= 2 ? int32_t(epoch_first_sample[2]) : acf_n_samples();
  UnitHistograms in1(1, s2, acf_all_spikes), in2(s2, acf_n_samples(), acf_all_spikes);
  const std::vector<int64_t> starts = epoch_starts();
  GraphState& g = graph_state;
  int32_t p = 0;
  bool told = false;
  for (int32_t k = 1; k <= n_clusters; ++k) {
    if (acf_limit_snr && !(snr_of(k) > acf_min_snr)) continue;
    const int32_t c1 = epoch_count(k, 1, starts), c2 = epoch_count(k, 2, starts);
    // Both counts must exceed the limit: a unit with exactly acf_min_spikes in an epoch is left
    // out, although acf_unit_eligible would pass that number.
    if (!(c1 > acf_min_spikes && c2 > acf_min_spikes)) continue;
    platform::run_log_write(list_directed("Working on cluster ", k));
    const auto& a = in1.of(k);
    const auto& b = in2.of(k);
    AcfMatchParams mp = acf_match_params_now();
    mp.first_bin = 0;
    mp.last_bin = acf_last_bin_for(acf_log_bin_width);
    append_point(1, p, float(c1 + c2), compare_interval_histograms(a.first, b.first, a.second, b.second, mp), told);
  }
  // Stored before the search for a blank epoch, which may end the function: set 1 and the bin
  // range are then filled in, but nothing is drawn.
  g.set_last_point[1] = p;
  set_legend(1, "Within-unit, cross-epoch similarity");
  in1.leave_bin_range();
  int32_t blank = 0;
  if (n_epochs >= 2 && epoch_stimulus_code[2] == "BL")
    blank = 2;
  else if (n_epochs >= 1 && epoch_stimulus_code[1] == "BL")
    blank = 1;
  if (blank == 0) {
    platform::run_log_write("Cannot locate a blank epoch");
    return;
  }
  // The blank epoch is one of the two ranges already in use, so histograms built for set 1 serve
  // again here.
  UnitHistograms& hb = blank == 1 ? in1 : in2;
  int32_t q = 0;
  // Starts afresh so that set 2 gets its own line when it is full.
  told = false;
  for (int32_t k = 1; k <= n_clusters; ++k) {
    const int32_t nk = epoch_count(k, blank, starts);
    if (!(nk > acf_min_spikes)) continue;
    platform::run_log_write(list_directed("Working on cluster ", k));
    hb.of(k);
    for (int32_t m = k + 1; m <= n_clusters; ++m) {
      if (!acf_pair_eligible(k, m)) continue;
      const int32_t nm = epoch_count(m, blank, starts);
      const float r = hb.similarity(k, m);
      // Two units with the very same blank-epoch histogram are worth a
      // look (often one unit sorted twice); the pair is noted and plotted.
      if (r == 1.0f) platform::run_log_write(list_directed("query +1 value for clusters ", k, m, nk, nm));
      append_point(2, q, float(nk + nm), r, told);
      platform::run_log_write(list_directed(nk, nm, r));
    }
  }
  g.graph_n_sets = 2;
  g.graph_set_order[1] = 1;
  g.graph_set_order[2] = 2;
  set_legend(2, "Cross-unit, blank epoch similarity");
  g.set_last_point[2] = q;
  g.graph_legend_x = 5.0f;
  g.graph_legend_y = 6.2f;
  set_style(1, 1, 4, 4);
  set_style(2, 2, 6, 8);
  set_titles("# of spikes", "Similarity");
  g.graph_x_scale = 1;
  g.graph_y_scale = 0;
  lay_out_and_draw_acf_graph(true);
}
