// The recording, seeds and checks of the work- and state-file fuzz targets.
#include "sorting_state_support.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../persistence/old_work_files.h"
#include "app/default_settings.h"
#include "conditioning/filter_settings.h"
#include "core/autosort_settings.h"
#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"
#include "persistence/demo_recording.h"
#include "persistence/work_file_items.h"
#include "persistence/work_file_reader.h"
#include "persistence/work_file_writer.h"
#include "templates/cluster_refresh.h"
#include "templates/template_alignment.h"
#include "templates/template_channels.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t channels = 4;
constexpr int32_t samples = 30000;
constexpr int32_t rate = 30000;
constexpr int32_t n_units = int32_t(long_probe_unit_table.size());

work_file::ScalarImage g_fresh;  // the settings of a fresh start
// Indexed by channel from 1 like channel_noise, so slot 0 stays unused. A reset copies the noise
// from here instead of measuring it over the samples again.
std::vector<float> g_fresh_noise;
// Starts true so that the first input gets a full reset, which also fills in g_fresh_points.
bool g_state_changed = true;  // since the last reset
int32_t g_fresh_points = 0;    // the template length a reset gives

[[noreturn]] void stop(const std::string& what) {
  std::fprintf(stderr, "sorting state check failed: %s\n", what.c_str());
  std::fflush(stderr);
  // The trap ends the process abnormally, so a fuzzer records the current input as a crash.
  __builtin_trap();
}

// A deterministic stream of Gaussian noise.
struct Noise {
  // The xorshift steps below map zero to zero, so the seed must not be 0. Being fixed, it starts
  // the stream at the same place in each run.
  uint64_t s = 88172645463325252ull;
  double uniform() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    // The top 53 bits plus a half, divided by 2^53. The half keeps the result above 0, so the
    // logarithm in gauss stays finite.
    return (double(s >> 11) + 0.5) / 9007199254740992.0;
  }
  double gauss() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }
};

// The spike times of unit u: regular with a jitter, 20 to 40 a second.
std::vector<int32_t> unit_spikes(int32_t u) {
  std::vector<int32_t> t;
  // Unit 0 fires at samples 400, 1300, 2200 and so on (33 spikes), unit 3 at 691, 2224 and so on
  // (19 spikes). The 400 samples left free at both ends leave room for the waveform window that is
  // added around each spike.
  for (int32_t s = 400 + 97 * u; s < samples - 400; s += 900 + 211 * u) t.push_back(s);
  return t;
}

}  // namespace

void fuzz_open_sorting_recording() {
  static bool open = false;
  if (open) return;
  open = true;
  n_channels = channels;
  n_samples = samples;
  sampling_frequency = rate;
  uv_per_bit = 0.5f;
  continuous_recording = true;
  electrode_type = 10;
  recording_format = format_ncs;
  recording_file_path = "/fuzz/small.ncs";
  // These calls take no arguments and work from the globals, so the counts above must be set
  // first.
  if (!allocate_recording_arrays() || !allocate_template_arrays() || !ensure_template_channels()) stop("no memory");
  // Sites of the demo probe's first four channels; the long probe's four
  // units, 10 µV of noise.
  for (int32_t c = 1; c <= channels; ++c) {
    double x = 0.0, y = 0.0;
    demo_site_position(c, x, y);
    // The stored site is cut to whole µm, while the gains below are worked out from the uncut
    // position.
    channel_xy[c] = {int16_t(x), int16_t(y)};
    channel_group[c] = 0;
  }
  if (!make_channel_neighbours()) stop("no channel tables");
  Noise noise;
  // Noise is made in µV and stored in bits: at 0.5 µV per bit, a draw of 1.5 is 15 µV and is
  // stored as 30.
  for (int32_t c = 1; c <= channels; ++c)
    for (int32_t s = 1; s <= samples; ++s) voltage_data(s, c) = int16_t(std::lround(noise.gauss() * 10.0 / uv_per_bit));
  for (int32_t u = 0; u < n_units; ++u) {
    const DemoUnit& unit = long_probe_unit_table[size_t(u)];
    for (int32_t t : unit_spikes(u))
      for (int32_t c = 1; c <= channels; ++c) {
        double x = 0.0, y = 0.0;
        demo_site_position(c, x, y);
        const double d2 = (x - unit.x_um) * (x - unit.x_um) + (y - unit.y_um) * (y - unit.y_um) + unit.z_um * unit.z_um;
        // The amplitude falls with the squared distance and is halved at 40 µm, as 40 * 40 = 1600.
        // A unit of 100 µV at that distance gives 100 / 2 / 0.5 = 100 bits.
        const double gain = unit.amplitude_uv / (1.0 + d2 / 1600.0) / uv_per_bit;
        // From 1 ms before the spike to 1.5 ms after it at 30 kHz. Spike times lie from 400 to
        // below 29600, so t + k stays within 1..samples.
        for (int32_t k = -30; k <= 45; ++k) {
          // Added to what the sample already holds, so spikes of different units that overlap sum
          // up.
          double v = voltage_data(t + k, c) + gain * demo_waveform(unit, double(k) * 1000.0 / rate);
          // Limited before the cast to 16 bits, so that a large sum stops at the end of the range
          // instead of wrapping round.
          voltage_data(t + k, c) = int16_t(std::clamp(std::lround(v), -32768l, 32767l));
        }
      }
  }
  set_default_parameters();
  set_sorting_strategy_defaults();
  set_template_length();
  make_sinc_kernel();
  get_channel_noise();
  install_template_hooks();
  // Taken last, when the defaults are set and the steps that follow them have run. Each later
  // reset and each check of a refused file compares with or goes back to this image, so a setting
  // changed after this point would not be part of the fresh start.
  g_fresh.capture();
  g_fresh_noise.assign(size_t(channels) + 1, 0.0f);
  for (int32_t c = 1; c <= channels; ++c) g_fresh_noise[size_t(c)] = channel_noise[c];
}

void fuzz_reset_sorting_state() {
  g_state_changed = false;
  clear_event_list();
  n_clusters = 0;
  n_bw_pairs = 0;
  n_template_points = 0;
  n_filter_history = 0;
  clear_unit_comments();
  clear_waveform_marks();
  clear_message_log();
  // The kernel and the template length are worked out again after the settings are back, in case
  // an input had changed what they are made from.
  g_fresh.apply();
  make_sinc_kernel();
  set_template_length();
  // Remembered here because a reset does not leave the template length at 0, and fuzz_start_input
  // needs the value to compare with.
  g_fresh_points = n_template_points;
  for (int32_t c = 1; c <= channels; ++c) {
    channel_noise[c] = g_fresh_noise[size_t(c)];
    channel_masked[c] = false;
  }
}

void fuzz_start_input() {
  // A reset clears the flag and it stays clear while files are refused, so a run of refused inputs
  // costs one reset and then a check for each.
  if (g_state_changed) {
    fuzz_reset_sorting_state();
    return;
  }
  clear_message_log();
  auto fail = [](const std::string& what) { stop("a refused file changed " + what); };
  // With the counts at their fresh values, leftovers in the arrays beyond them do not matter and
  // are not compared.
  if (n_events != 0 || n_clusters != 0 || n_bw_pairs != 0 || n_template_points != g_fresh_points ||
      n_filter_history != 0)
    fail("the counts");
  work_file::ScalarImage now;
  now.capture();
  if (now.words != g_fresh.words) fail("the settings");
  // Exact comparison is right for the noise, because a reset copies these same floats back. A NaN
  // differs from everything and is reported too.
  for (int32_t c = 1; c <= channels; ++c)
    if (channel_noise[c] != g_fresh_noise[size_t(c)] || channel_masked[c]) fail("the channel noise or masks");
}

// Must be called before an input ends if its read may have written to the state. Otherwise the
// next input takes the short path and stops with a false report of a refused file.
void fuzz_input_changed_state() { g_state_changed = true; }

void fuzz_make_sorted_state() {
  fuzz_reset_sorting_state();
  // Set after the reset, which clears it, so that an input following the sorted state gets a full
  // reset.
  g_state_changed = true;
  // Each unit's spikes, in time order, as events of its own cluster.
  struct Spike {
    int32_t t, unit;
  };
  std::vector<Spike> all;
  for (int32_t u = 0; u < n_units; ++u)
    for (int32_t t : unit_spikes(u)) all.push_back({t, u});
  // Merges the units' separate lists into one in time order. The units' trains are interleaved, so
  // neighbouring events often belong to different clusters.
  std::sort(all.begin(), all.end(), [](const Spike& a, const Spike& b) { return a.t < b.t; });
  // Room for the whole list is made before n_events grows. Events are numbered from 1, hence the
  // increment before the writes.
  if (!ensure_event_capacity(int64_t(all.size()))) stop("no memory for events");
  for (const Spike& s : all) {
    ++n_events;
    event_time[n_events] = s.t;
    // Gives -0.15, -0.05, 0.05 and 0.15 for units 0 to 3, inside the -1..1 that
    // fuzz_check_sorting_state accepts.
    event_time_offset[n_events] = 0.1f * float(s.unit) - 0.15f;
    event_channel[n_events] = 1 + s.unit % channels;
    event_cluster[n_events] = s.unit + 1;
    // One sample before, at or after the event time, by unit, so that the two times are not the
    // same throughout and a mix-up of them would show.
    initial_event_time[n_events] = s.t - 1 + s.unit % 3;
  }
  n_clusters = n_units;
  make_all_templates();
  get_all_template_channels();
  for (int32_t k = 1; k <= n_clusters; ++k) {
    cluster_position[k] = {float(long_probe_unit_table[size_t(k - 1)].x_um),
                           float(long_probe_unit_table[size_t(k - 1)].y_um)};
    cluster_width[k] = 30.0f + float(k);
  }
  // One pair for each two clusters: four clusters give 4 * 3 / 2 = 6. The state check accepts this
  // count or 0.
  n_bw_pairs = n_clusters * (n_clusters - 1) / 2;
  if (!ensure_pair_capacity(n_bw_pairs)) stop("no memory for pairs");
  for (int32_t j = 1; j <= n_bw_pairs; ++j) {
    pair_correlation[j] = 0.1f * float(j);
    // Pairs 3 and 6 get -1 and the others a positive overlap, so the seed holds both signs.
    pair_overlap[j] = j % 3 == 0 ? -1.0f : 0.05f * float(j);
    rms_template_shift[j] = 0.25f * float(j % 4);
    n_shift_template[j] = 1 + j % n_clusters;
    // The two flags repeat with periods 2 and 3, so the first four pairs already show all four
    // combinations of them.
    pair_user_distinct[j] = j % 2 == 0;
    pair_examined[j] = j % 3 == 1;
    bw_templates_dont_overlap[j] = j == 1;
  }
  // Clusters are numbered from 1 but the marks within a cluster from 0, so the two marks are
  // entries 0 and 1.
  n_waveform_marks[1] = 2;
  waveform_marks[1][0] = {12, -40, 40};
  waveform_mark_limits[1][0] = {-60, 20};
  waveform_mark_time[1][0] = 12.0f;
  waveform_mark_channel[1][0] = 2;
  waveform_marks[1][1] = {20, -10, 10};
  waveform_mark_limits[1][1] = {-15, 15};
  waveform_mark_time[1][1] = 20.5f;
  waveform_mark_channel[1][1] = 3;
  // Replaces as many characters as it writes, so the comment keeps its length. The text lengths,
  // 14 here and 5 below, are counted again where fuzz_write_work_file_seeds cuts its short seed.
  unit_comments[2].replace(0, 14, "a single unit?");
  unit_comments[4].replace(0, 5, "noise");
  n_filter_history = 2;
  filter_history_op[1] = history_common_mean;
  filter_history_p1[1] = 0.0f;
  filter_history_p2[1] = 0.0f;
  filter_history_op[2] = history_high_pass;
  filter_history_p1[2] = 0.5f;
  filter_history_p2[2] = 4.0f;
  add_log_line("Autosort finished");
}

std::string fuzz_file_bytes(const std::string& path) {
  // Opened at the end so that tellg gives the size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  std::string bytes(size > 0 ? size_t(size) : 0, '\0');
  in.seekg(0);
  // When fewer bytes arrive than the size promised, the string is cut to those that did, so no
  // padding zeros pass for file content.
  if (!in.read(bytes.data(), std::streamsize(bytes.size()))) bytes.resize(size_t(std::max<std::streamsize>(in.gcount(), 0)));
  return bytes;
}

std::string fuzz_corpus_folder(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] != '-') return argv[i];
  return {};
}

void fuzz_write_work_file_seeds(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  // A run on a single input names a file instead of a folder, and then no seeds are written. The
  // error code form reports a failed lookup without throwing.
  if (!fs::is_directory(folder, ec)) return;
  fuzz_make_sorted_state();
  std::string error;
  const fs::path sorted = fs::path(folder) / "seed_sorted_v8.wrk";
  if (!write_work_file_v8(sorted.string(), error)) stop("cannot write a seed: " + error);
  // The same ending after its detection times (the filter history and the
  // comments in memory stay).
  {
    const std::string bytes = fuzz_file_bytes(sorted.string());
    // Takes off the end of the file: 4 bytes, 12 for each filter step, and 8 plus the text for
    // each of the two comments, here 4 + 24 + 22 + 13 = 63. A change to the comments or the
    // history in fuzz_make_sorted_state must be matched here.
    const size_t cut = bytes.size() - 4 - 3 * 4 * size_t(n_filter_history) - (8 + 14) - (8 + 5);
    std::ofstream(fs::path(folder) / "seed_short_v8.wrk", std::ios::binary) << bytes.substr(0, cut);
  }
  // Comes after the cut above, which reads n_filter_history, as the reset sets that to 0.
  fuzz_reset_sorting_state();
  old_files::channels = channels;
  for (int v = 4; v <= 7; ++v) {
    old_files::OldFile f;
    f.version = v;
    std::ofstream(fs::path(folder) / ("seed_v" + std::to_string(v) + ".wrk"), std::ios::binary)
        << old_files::build_old(f, recording_file_path);
  }
  for (int v = 1; v <= 3; ++v)
    std::ofstream(fs::path(folder) / ("seed_v" + std::to_string(v) + ".wrk"), std::ios::binary)
        << old_files::build_v1_to_v3(v, recording_file_path, 6, 3, 5);
}

void fuzz_check_sorting_state(const char* after) {
  // The message is made only when a check fails: the checks run over every
  // event and cluster of every input.
  auto fail = [after](const std::string& what) { stop(what + " after " + after); };
  auto count = [](const char* what, int64_t n) { return std::string(what) + " " + std::to_string(n); };
  // The counts are checked before the loops below use them as limits, so a bad count stops the
  // process before it leads outside an array.
  if (!(n_events >= 0 && n_events <= event_capacity())) fail(count("event count", n_events));
  if (!(n_clusters >= 0 && n_clusters <= max_cluster_capacity)) fail(count("cluster count", n_clusters));
  for (int32_t i = 1; i <= n_events; ++i) {
    auto bad = [&](const std::string& what) { fail(count("event", i) + what); };
    if (!(event_time[i] >= 1 && event_time[i] <= n_samples)) bad(count(" at sample", event_time[i]));
    if (!(event_channel[i] >= 1 && event_channel[i] <= n_channels)) bad(count(" on channel", event_channel[i]));
    // Cluster 0 is accepted too; it lies outside the clusters numbered 1 to n_clusters.
    if (!(event_cluster[i] >= 0 && event_cluster[i] <= n_clusters)) bad(count(" in cluster", event_cluster[i]));
    // Written as "not within" rather than "outside", so that a NaN, for which both comparisons are
    // false, is caught as well.
    if (!(event_time_offset[i] >= -1.0f && event_time_offset[i] <= 1.0f)) bad(" with offset outside -1..1");
    if (!(initial_event_time[i] == 0 || (initial_event_time[i] >= 1 && initial_event_time[i] <= n_samples)))
      bad(count(" detected at sample", initial_event_time[i]));
  }
  if (!(n_template_points >= 0 && n_template_points <= max_template_points))
    fail(count("template length", n_template_points));
  // Both ends within 2^30 samples of the alignment point (their offsets
  // and the window's length fit a 32-bit count), the start not after the end.
  const double reach = sampling_frequency > 0 ? double(int64_t(1) << 30) * 1000.0 / double(sampling_frequency) : 0.0;
  auto end_ok = [reach](float ms) { return std::isfinite(ms) && (reach == 0.0 || std::fabs(double(ms)) <= reach); };
  if (!(end_ok(template_window_start_ms) && end_ok(template_window_end_ms) &&
        template_window_start_ms <= template_window_end_ms))
    fail("template window");
  for (int32_t k = 1; k <= n_clusters; ++k) {
    auto bad = [&](const std::string& what) { fail(count("cluster", k) + " " + what); };
    if (!(n_template_channels[k] >= 0 && n_template_channels[k] <= n_channels)) bad("template channel count");
    // Goes over the whole row and not just the first n_template_channels entries, so the unused
    // ones must hold a channel number or 0 as well.
    for (int32_t j = 1; j <= n_channels; ++j)
      if (!(template_channels(k, j) >= 0 && template_channels(k, j) <= n_channels)) bad("template channel");
    if (!(std::isfinite(cluster_position[k].x) && std::isfinite(cluster_position[k].y))) bad("position");
    if (!(n_waveform_marks[k] >= 0 && n_waveform_marks[k] <= max_waveform_marks)) bad("mark count");
    for (int32_t m = 0; m < n_waveform_marks[k]; ++m)
      if (!(waveform_mark_channel[k][size_t(m)] >= 0 && waveform_mark_channel[k][size_t(m)] <= n_channels &&
            std::isfinite(waveform_mark_time[k][size_t(m)])))
        bad(count("mark", m + 1));
    for (int32_t ch = 1; ch <= n_channels; ++ch) {
      // A null pointer means that no row is held for this cluster and channel, which is accepted.
      // Points count from 1 but the row from 0, hence p - 1.
      const float* mean = cluster_templates.row_if_present(k, ch);
      const float* sd = template_sd.row_if_present(k, ch);
      for (int32_t p = 1; p <= n_template_points; ++p)
        if (!((mean == nullptr || std::isfinite(mean[p - 1])) && (sd == nullptr || std::isfinite(sd[p - 1]))))
          bad("template value");
    }
  }
  // Multiplied in 64 bits: 50,000 clusters give a product of about 2.5 billion, too large for 32
  // bits, though half of it fits.
  if (!(n_bw_pairs == 0 || int64_t(n_bw_pairs) == int64_t(n_clusters) * (n_clusters - 1) / 2))
    fail(count("pair count", n_bw_pairs));
  for (int32_t j = 1; j <= n_bw_pairs; ++j)
    if (!(n_shift_template[j] >= 0 && n_shift_template[j] <= n_clusters && std::isfinite(pair_correlation[j]) &&
          std::isfinite(pair_overlap[j]) && std::isfinite(rms_template_shift[j])))
      fail(count("pair", j));
  if (!(n_filter_history >= 0 && n_filter_history <= max_filter_history)) fail("filter history count");
  // Channel 1 stays acceptable when there are no channels, and likewise cluster 1 below when there
  // are no clusters.
  if (!(current_channel >= 1 && current_channel <= std::max(n_channels, 1))) fail("current channel");
  if (!(current_cluster >= 0 && current_cluster <= std::max(n_clusters, 1))) fail("current cluster");
  for (int32_t c = 1; c <= n_channels; ++c)
    if (!(channel_noise[c] >= 0.0f && std::isfinite(channel_noise[c]))) fail(count("noise of channel", c));
  // Every setting within its declared range (the fresh start's are).
  const RangeCounts counts{n_clusters, n_channels, sampling_frequency};
  for (const work_file::ScalarItem& it : work_file::scalar_items()) {
    uint32_t word = 0;
    // A bool need not fill four bytes, so it is turned into a word of 0 or 1. The other types are
    // copied bit for bit.
    if (it.type == work_file::ItemType::b32)
      word = *static_cast<const bool*>(it.home) ? 1u : 0u;
    else
      std::memcpy(&word, it.home, 4);
    if (!setting_word_readable(*it.range, word, counts)) fail(std::string(it.name) + " out of its range");
  }
  if (template_window_start_ms > template_window_end_ms) fail("template window ends before it starts");
}

namespace {

// Where two files first differ: -1 when they hold the same bytes, else the
// offset of the first byte that differs (the shorter file's length when it
// is the start of the other). Read in blocks, so that a work file of
// thousands of clusters is not copied whole into memory twice.
int64_t first_difference(const std::string& a, const std::string& b) {
  const int fa = ::open(a.c_str(), O_RDONLY | O_CLOEXEC), fb = ::open(b.c_str(), O_RDONLY | O_CLOEXEC);
  if (fa < 0 || fb < 0) stop("the re-saved files cannot be read");
  // Kept between calls to save allocating them each time. They still hold bytes of earlier files,
  // so the comparison must stay within the counts that fill returns.
  static std::vector<char> ba(size_t(1) << 16), bb(size_t(1) << 16);
  // Fills buffer from fd as far as the file allows.
  auto fill = [](int fd, std::vector<char>& buffer) {
    size_t got = 0;
    // A read may return less than asked for before the end of the file. Looping until the buffer
    // is full or read gives 0 means that a short count from fill marks the end.
    while (got < buffer.size()) {
      const ssize_t n = ::read(fd, buffer.data() + got, buffer.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) stop("the re-saved files cannot be read");
      if (n == 0) break;
      got += size_t(n);
    }
    return got;
  };
  int64_t at = 0, result = -1;
  for (;;) {
    const size_t na = fill(fa, ba), nb = fill(fb, bb);
    const size_t n = std::min(na, nb);
    size_t same = n;
    if (std::memcmp(ba.data(), bb.data(), n) != 0)
      same = size_t(std::mismatch(ba.begin(), ba.begin() + std::ptrdiff_t(n), bb.begin()).first - ba.begin());
    // Also true when one file ends first. For files of 70,000 and 70,010 bytes with the same
    // start, the second block gives 4,464 against 4,474 bytes, and the result is 65,536 + 4,464 =
    // 70,000.
    if (same < n || na != nb) {
      result = at + int64_t(same);
      break;
    }
    // Both counts are equal here, so a block that is not full ends both files. A file of an exact
    // number of blocks takes one more round, with nothing read.
    if (na < ba.size()) break;
    at += int64_t(na);
  }
  ::close(fa);
  ::close(fb);
  return result;
}

}  // namespace

void fuzz_check_resave_reads_back_equal(const std::string& first, const std::string& second) {
  auto save = [](const std::string& path) {
    clear_message_log();
    std::string error;
    if (!write_work_file_v8(path, error)) stop("the loaded state cannot be saved: " + error);
  };
  save(first);
  bool ok = false, declined = false;
  std::string reason;
  std::vector<std::string> changes;
  // Replaces the state in memory by what the first file holds, so the second save writes what was
  // read and not what was there before.
  read_work_file(first, ok, declined, reason, &changes);
  if (!ok) stop("a file saved from a loaded state is refused: " + reason);
  // Equal files alone would not show a value that the reader had to alter, so the list of changes
  // must be empty too.
  if (!changes.empty()) stop("a file saved from a loaded state is changed on reading: " + changes.front());
  save(second);
  const int64_t at = first_difference(first, second);
  if (at >= 0) stop("a re-saved state differs from the one read, first at byte " + std::to_string(at));
}
