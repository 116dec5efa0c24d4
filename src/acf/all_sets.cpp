// The All sets batch frame and its Chi2, Poisson control and export
// analyses.
#include "acf/all_sets.h"

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "acf/acf_dialog.h"
#include "acf/acf_graph_sets.h"
#include "acf/acf_peaks.h"
#include "acf/acf_time_image.h"
#include "acf/acf_poisson.h"
#include "acf/acf_settings.h"
#include "acf/acf_unit_events.h"
#include "acf/all_sets_unit_analyses.h"
#include "acf/hi_lo_batch.h"
#include "acf/unit_acf.h"
#include "core/cluster_arrays.h"
#include "core/command_guards.h"
#include "core/event_list.h"
#include "core/program_state.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "graphics/graph_state.h"
#include "numerics/edit_descriptors.h"
#include "persistence/work_file_reader.h"
#include "platform/file_writer.h"
#include "platform/questions.h"
#include "platform/run_log.h"

namespace fs = std::filesystem;

// The steps that load a data set and compute its S/N values are called through this object, and
// each is tested before its call. Without open_recording or read_work_file every data set is
// skipped; without compute_cluster_snrs only that step is left out.
AllSetsSteps all_sets_steps;

namespace {

// The carriage return counts as blank, so a configuration file with Windows line ends reads the
// same. A string of blanks alone gives an empty one.
std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const auto b = s.find_last_not_of(" \t\r\n");
  return s.substr(a, b - a + 1);
}

std::string in_folder(const std::string& folder, const std::string& name) {
  const fs::path p(name);
  return p.is_absolute() ? p.string() : (fs::path(folder) / p).string();
}

bool open_data_set_recording(const std::string& path) {
  return all_sets_steps.open_recording && all_sets_steps.open_recording(path);
}

// Both flags are cleared first, so an unset step reports a work file that was not read.
void read_data_set_work_file(const std::string& path, bool& ok, bool& declined) {
  ok = declined = false;
  if (all_sets_steps.read_work_file) all_sets_steps.read_work_file(path, ok, declined);
}

std::string tf(bool v) { return v ? "T" : "F"; }

// Passed to run_all_sets as its prepare step by the two Chi2 batches. The points of all their data
// sets then collect in the same graph sets, so this must run once per batch and not once per data
// set.
void reset_accumulators_and_page() {
  all_sets_file_index = 1;
  all_sets_n_values = 0;
  all_sets_values.assign(std::size_t(max_all_sets_values), 0.0f);
  all_sets_n_units = 0;
  GraphState& g = graph_state;
  for (int32_t k = 1; k <= 9; ++k) g.graph_set_order[std::size_t(k)] = k;
  for (int32_t k = 1; k <= graph_max_sets; ++k) g.set_last_point[std::size_t(k)] = 0;
  g.graph_n_sets = 1;
}

}  // namespace

// Stops at the first faulty line and names it in error. config.sets is filled only after every
// check has passed, so a failed read leaves it empty, though config.folder may already be set.
bool read_all_sets_config(const std::string& path, AllSetsConfig& config, std::string& error) {
  config = AllSetsConfig{};
  std::ifstream in(path);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::string line;
  // The names are kept as written until the whole file is read, because the folder line may come
  // after the set lines that depend on it.
  std::vector<std::pair<std::string, std::string>> names;
  for (int32_t number = 1; std::getline(in, line); ++number) {
    const std::string t = trimmed(line);
    if (t.empty() || t[0] == '#') continue;
    const std::string where = path + " line " + std::to_string(number);
    // The line is already trimmed, so the word "folder" alone lacks the blank and ends in the
    // error for unexpected lines. If there are several folder lines, the last one counts.
    if (t.rfind("folder ", 0) == 0) {
      config.folder = trimmed(t.substr(7));
    } else if (t.rfind("set ", 0) == 0) {
      const std::string rest = t.substr(4);
      // The bar needs a blank on both sides, so a bar without blanks may be part of a file name;
      // the first " | " splits the line. "set a.dat |" is refused here, because trimming removed
      // the blank after its bar.
      const auto bar = rest.find(" | ");
      if (bar == std::string::npos) {
        error = where + ": a data set needs a recording and a work file separated by \" | \"";
        return false;
      }
      // Tested before the pair is added, so a file with exactly the permitted number of sets is
      // accepted.
      if (int32_t(names.size()) == all_sets_max_data_sets) {
        error = where + ": more than " + std::to_string(all_sets_max_data_sets) + " data sets";
        return false;
      }
      names.emplace_back(trimmed(rest.substr(0, bar)), trimmed(rest.substr(bar + 3)));
      if (names.back().first.empty() || names.back().second.empty()) {
        error = where + ": an empty file name";
        return false;
      }
    } else {
      error = where + ": expected \"folder PATH\" or \"set RECORDING | WORK FILE\"";
      return false;
    }
  }
  if (config.folder.empty()) {
    error = path + ": no folder line";
    return false;
  }
  if (!fs::path(config.folder).is_absolute()) {
    error = path + ": the folder must be an absolute path";
    return false;
  }
  if (names.empty()) {
    error = path + ": no data sets";
    return false;
  }
  for (const auto& [r, w] : names) config.sets.push_back({in_folder(config.folder, r), in_folder(config.folder, w)});
  return true;
}

// Returns false only when the user declines the question; data sets that cannot be loaded are
// logged and skipped, and the result is still true. analyse gets the data set's place in the
// configuration, counted from 1, so a skipped set leaves a gap in the numbers.
bool run_all_sets(const AllSetsConfig& config, bool compute_duration, const std::function<void(int32_t s)>& analyse,
                  const std::function<void()>& prepare) {
  if ((n_samples > 0 || n_clusters > 0) &&
      platform::message_box("The All sets analyses load each data set in turn and replace the recording in "
                            "memory with its units. Go on?",
                            "All sets", platform::mb_yes_no | platform::mb_icon_question) != platform::answer_yes)
    return false;
  if (prepare) prepare();
  const int32_t remembered = current_cluster;
  for (std::size_t i = 0; i < config.sets.size(); ++i) {
    const int32_t s = int32_t(i) + 1;
    const AllSetsDataSet& d = config.sets[i];
    const bool exists = open_data_set_recording(d.recording);
    platform::run_log_write("Reading " + d.recording);
    bool read = false, refused = false;
    // The work file is read only once its recording is open. The next log line shows the three
    // outcomes as T or F: recording opened, work file read, work file declined.
    if (exists) read_data_set_work_file(d.work_file, read, refused);
    platform::run_log_write(" " + tf(exists) + " " + tf(read) + " " + tf(refused));
    if (!exists || !read) {
      platform::run_log_write(list_directed("Data set", s, "skipped:", exists ? "its work file was not read"
                                                                           : "its recording was not read"));
      continue;
    }
    platform::run_log_write("Work file read correctly " + d.work_file);
    // The analyses change the data set's state (its S/N values, the
    // current unit, the Poisson control its spike times): with the state
    // held, from the S/N values to the current unit given back.
    StateForCommand state("analyse the data set", "All sets");
    if (state.refused()) {
      platform::run_log_write(list_directed("Data set", s, "skipped: running work is changing the sorting state"));
      continue;
    }
    if (all_sets_steps.compute_cluster_snrs) all_sets_steps.compute_cluster_snrs();
    fill_acf_unit_spike_counts();
    // The analyses take their spike lists from the cache, which must not hand them lists built
    // before this data set was loaded.
    acf_forget_unit_events();
    if (compute_duration) compute_recording_duration();
    analyse(s);
    // A unit number that this data set lacks falls back to 1, or to 0 without units. The
    // remembered number itself is kept: with 12 remembered, a set of 8 units ends on unit 1 and a
    // following set of 20 on unit 12.
    current_cluster = (remembered >= 1 && remembered <= n_clusters) ? remembered : (n_clusters > 0 ? 1 : 0);
  }
  return true;
}

// Appends one point per tested unit to graph set p: 1 for the units as recorded, 2 for their
// Poisson control. Spike count is on x and Chi2 on y. Points from earlier data sets stay, because
// writing continues after the set's last point.
void plot_units_poisson_chi2(int32_t p, int32_t d) {
  std::vector<int32_t> units;
  std::vector<float> values;
  int32_t n = 0;
  test_units_poisson(units, values, n, p == 1 ? 1 : 2);
  GraphState& g = graph_state;
  int32_t last = g.set_last_point[std::size_t(p)];
  bool full = false;
  for (int32_t i = 0; i < n; ++i) {
    // The full flag limits the message to one per call, however many units are left over.
    if (last >= graph_max_points) {
      if (!full) platform::run_log_write("The graph set is full: further units are not plotted");
      full = true;
      continue;
    }
    ++last;
    g.graph_y[std::size_t(p)][std::size_t(last)] = values[std::size_t(i)];
    g.graph_x[std::size_t(p)][std::size_t(last)] = float(acf_unit_spike_count_of(units[std::size_t(i)]));
    // Data set 3, unit 27 is stored as 30027, so a point can be traced back to its unit as long as
    // unit numbers stay below 10000. Control points carry 0.
    g.graph_point_value[std::size_t(p)][std::size_t(last)] =
        p == 1 ? float(10000 * d + units[std::size_t(i)]) : 0.0f;
  }
  g.set_last_point[std::size_t(p)] = last;
  g.graph_set_order[std::size_t(p)] = p;
  g.graph_n_sets = p;
  g.set_legend[std::size_t(p)] = p == 1 ? "Chi2 values for Poisson" : "Chi2 values for control";
  // Both legends are 23 characters long; a changed text needs a new length here.
  g.set_legend_len[std::size_t(p)] = 23;
  set_acf_chi2_page();  // the point values hold data-set and unit numbers
  g.set_symbol_size[std::size_t(p)] = 4;
  g.set_line_style[std::size_t(p)] = 0;
  lay_out_and_draw_acf_graph(false);
}

// Both Chi2 batches empty the page and the collection once the user has
// agreed to replace the recording, not before: a declined batch leaves
// them as they were.
void acf_all_sets_chi2_poisson(const AllSetsConfig& config) {
  run_all_sets(
      config, true, [](int32_t s) { plot_units_poisson_chi2(1, s); }, reset_accumulators_and_page);
}

void acf_all_sets_poisson_control(const AllSetsConfig& config) {
  // The units are tested as recorded, then replaced in memory by Poisson trains, tested again as
  // graph set 2, and put back. The copies must be taken before the first make_unit_poisson and
  // written back after the second test.
  run_all_sets(config, true, [](int32_t s) {
    platform::run_log_write("Making units Poisson");
    plot_units_poisson_chi2(1, s);
    // An event-based data set keeps its own trains, so it has no control.
    if (acf_refuse_new_spike_times()) return;
    // The data set's own events, put back once the surrogates are tested.
    const int32_t n = n_events;
    // Events are numbered from 1, so n + 1 elements are copied to keep the same index in the copy
    // and the original.
    std::vector<int32_t> time(event_time.data(), event_time.data() + n + 1);
    std::vector<float> offset(event_time_offset.data(), event_time_offset.data() + n + 1);
    std::vector<int32_t> channel(event_channel.data(), event_channel.data() + n + 1);
    std::vector<int32_t> cluster(event_cluster.data(), event_cluster.data() + n + 1);
    std::vector<int16_t> labels(sub_cluster_assignments.data(), sub_cluster_assignments.data() + n + 1);
    std::vector<int32_t> initial(initial_event_time.data(), initial_event_time.data() + n + 1);
    const int32_t remembered = current_cluster;
    for (int32_t k = 1; k <= n_clusters; ++k) {
      // make_unit_poisson is not given a unit number, so the current unit is set before each call
      // and restored after the loop.
      current_cluster = k;
      make_unit_poisson(false);
    }
    current_cluster = remembered;
    plot_units_poisson_chi2(2, s);
    for (int32_t i = 1; i <= n; ++i) {
      event_time[i] = time[std::size_t(i)];
      event_time_offset[i] = offset[std::size_t(i)];
      event_channel[i] = channel[std::size_t(i)];
      event_cluster[i] = cluster[std::size_t(i)];
      sub_cluster_assignments[i] = labels[std::size_t(i)];
      initial_event_time[i] = initial[std::size_t(i)];
    }
    note_event_list_changed();
    // Writing the events back in place changes neither the list's length nor its storage, so the
    // lists built from the Poisson trains are dropped explicitly.
    acf_forget_unit_events();
  }, reset_accumulators_and_page);
}

// Collects one row per eligible unit, data set after data set, and writes them in one go without a
// header. Nothing in the file tells which unit a row belongs to. Returns the number of rows even
// if writing fails, and 0 when the user declines.
int32_t acf_all_sets_export_acfs(const AllSetsConfig& config) {
  acf_first_bin = 0;
  acf_last_bin = acf_last_bin_for(acf_log_bin_width);
  // Fixed before any data set is loaded, so every row has the same length and the file can be read
  // as a plain matrix.
  const int32_t width = acf_last_bin - acf_first_bin + 1;
  std::string bytes;
  int32_t rows = 0;
  const bool ran = run_all_sets(config, false, [&](int32_t) {
    const AcfParams p = acf_params_now();
    for (int32_t k = 1; k <= n_clusters; ++k) {
      if (!acf_unit_eligible(k)) continue;
      AcfHistogram h;
      unit_acf(*acf_unit_events(k), p, h, nullptr, 1, acf_n_samples(), acf_all_spikes);
      ++rows;
      for (int32_t b = 0; b < width; ++b) {
        // Taking the bytes out by shifts gives little-endian order on any machine: 1.0f is
        // 0x3F800000 and is written as 00 00 80 3F.
        const uint32_t v = std::bit_cast<uint32_t>(h(b));
        const char le[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
        bytes.append(le, 4);
      }
    }
  });
  if (!ran) return 0;
  // Sets the bin range again to the one the rows were written with, as the data sets were loaded
  // and analysed in between.
  acf_first_bin = 0;
  acf_last_bin = width - 1;
  const std::string path = (fs::path(config.folder) / "All_ACF_functions.bin").string();
  std::string error;
  if (!platform::write_file(path, bytes, error)) {
    platform::run_log_write("All_ACF_functions.bin was not written: " + error);
    return rows;
  }
  platform::run_log_write(list_directed("Exported binary file, dimensions=", width, " x", rows));
  return rows;
}

// Each eligible unit goes through histogram, bin errors, smoothed curve and peak search, using
// graph sets 1 and 2 as working space. The lines gather in memory and are written once at the end,
// so a declined batch writes no file.
int32_t acf_peak_data_all_sets(const AllSetsConfig& config) {
  std::string text = std::string(all_peaks_header) + "\n";
  int32_t lines = 0;
  const bool ran = run_all_sets(config, true, [&](int32_t s) {
    // The time block becomes the second half of this data set's recording: 300 to 600 for a
    // duration of 600. It relies on run_all_sets having computed the duration, hence the true
    // passed above.
    acf_block_end = recording_duration;
    acf_block_begin = recording_duration / 2.0f;
    GraphState& g = graph_state;
    for (int32_t k = 1; k <= n_clusters; ++k) {
      if (!acf_unit_eligible(k)) continue;
      current_cluster = k;
      platform::run_log_write("Calling autocorrelation");
      fill_acf_image_rows(k);
      acf_hist_normalise = true;
      AcfHistogram h, err;
      AcfIntHistogram ih;
      get_unit_acf(k, h, ih, 0, acf_n_samples(), acf_all_spikes);
      acf_bin_errors(h, err);
      g.graph_set_order[1] = 1;
      g.graph_set_order[2] = 2;
      build_acf_points_set(h, err, 1);
      // Emptied before the search, so a unit whose smoothed curve cannot be built does not report
      // the peaks of the unit before it.
      clear_acf_peaks();
      if (build_smoothed_acf_curve(1))
        find_acf_peaks(&g.graph_x[2][1], &g.graph_y[2][1], &g.graph_point_value[2][1], g.set_last_point[2],
                       &g.graph_y[1][1], g.set_last_point[1]);
      const int32_t count = acf_unit_events(k)->size();
      int32_t valid = 0;
      for (int32_t j = 1; j <= acf_peak_table.n_acf_peaks; ++j) {
        // Peaks not marked to be kept are left out of the file but still count in the "detected"
        // number of the log line.
        if (!acf_peak_table.acf_peak_keep[std::size_t(j)]) continue;
        const AcfPeak& p = acf_peak_table.acf_peaks[std::size_t(j)];
        FormattedLine line;
        // Fixed columns, 33 characters in all: data set, unit, spike count, peak time in ms and
        // peak height.
        line.i(s, 2).x(1).i(k, 4).x(2).i(count, 6).x(1).f(p.peak_time_ms, 8, 3).x(1).f(p.height, 8, 3);
        text += line.str() + "\n";
        ++valid;
        ++lines;
      }
      platform::run_log_write(list_directed("detected ", acf_peak_table.n_acf_peaks, " peaks, ", valid, " valid",
                                            " in unit ", k));
    }
  });
  if (!ran) return 0;
  const std::string path = (fs::path(config.folder) / "all_peaks.dat").string();
  std::string error;
  // A failed write is only logged; the page is still drawn and the number of lines returned.
  if (!platform::write_file(path, text, error)) platform::run_log_write("all_peaks.dat was not written: " + error);
  // Each unit overwrote the graph sets of the one before, so the page drawn here shows the last
  // unit analysed, not a summary of the batch.
  GraphState& g = graph_state;
  g.set_symbol_type[1] = 1;
  g.set_symbol_size[1] = 4;
  g.set_symbol_colour[1] = 4;
  g.set_line_colour[1] = 4;
  g.set_line_style[1] = 0;
  g.set_symbol_type[2] = 0;
  g.set_line_style[2] = 1;
  g.set_line_colour[2] = 4;
  g.set_legend_len[2] = 0;
  g.graph_error_bars = false;
  set_acf_histogram_page();
  g.graph_set_order[3] = 3;
  g.graph_set_order[4] = 4;
  show_acf_peak_markers();
  lay_out_and_draw_acf_graph(false);
  return lines;
}

// The configuration is read afresh on each call, so an edited file takes effect at the next
// analysis. A choice outside 1 to 9 returns before the file is touched, and log_pca matters only
// for choice 5.
void acf_all_sets_analysis(int32_t choice, bool log_pca) {
  if (choice < 1 || choice > 9) return;
  const std::string path = program_file(all_sets_config_file);
  AllSetsConfig config;
  std::string error;
  if (!read_all_sets_config(path, config, error)) {
    platform::message_box("The All sets data sets are not configured: " + error +
                              ".\nWrite a line \"folder PATH\" and one line \"set RECORDING | WORK FILE\" per "
                              "data set (at most nine) into " + path + ".",
                          "All sets", platform::mb_ok | platform::mb_icon_information);
    return;
  }
  if (choice == 1) all_sets_split_pair_analysis(config);
  if (choice == 2) all_sets_correlation_vs_distance(config);
  if (choice == 3) all_sets_high_low_response(config);
  if (choice == 4) all_sets_levels(config);
  if (choice == 5) all_sets_pca(config, log_pca);
  if (choice == 6) acf_peak_data_all_sets(config);
  if (choice == 7) acf_all_sets_chi2_poisson(config);
  if (choice == 8) acf_all_sets_poisson_control(config);
  if (choice == 9) acf_all_sets_export_acfs(config);
}
