// Test support for the work-file tests: a small recording in memory, a
// hand-filled sorting state of a chosen shape, the state as the bytes the
// writer makes of it, and the offsets of the version-8 items (taken from the
// layout's sizes, independently of the writer).
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "core/split_settings.h"
#include "conditioning/filter_settings.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "core/autosort_settings.h"
#include "core/display_settings.h"
#include "core/pair_settings.h"
#include "core/review_settings.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "numerics/sinc_interpolation.h"
#include "persistence/work_file_items.h"
#include "persistence/work_file_reader.h"
#include "persistence/work_file_writer.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "replaced_hook.h"

namespace wft {

namespace fs = std::filesystem;

// Reads in binary mode so the bytes come back unchanged. A file that cannot be opened gives an
// empty string, not an error.
inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
// Replaces the whole file. The stream closes on return, so the bytes can be read back at once.
inline void write_all(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}
// The get and put helpers copy four bytes in the machine's own byte order, without needing an
// aligned address. They check no bounds: at + 4 must not pass the end of the string.
inline int32_t get_i32(const std::string& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline float get_f32(const std::string& b, size_t at) {
  float v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline uint32_t get_u32(const std::string& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
// The put helpers overwrite in place and never change the string's length, so offsets taken
// earlier stay valid. This one also writes raw bit patterns, such as 0xFFFFFFFF for a flag.
inline void put_u32(std::string& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
inline void put_i32(std::string& b, size_t at, int32_t v) { std::memcpy(&b[at], &v, 4); }
inline void put_f32(std::string& b, size_t at, float v) { std::memcpy(&b[at], &v, 4); }

// Where the items of a version-8 file start, from its counts.
struct Offsets {
  int64_t ne = 0, nc = 0, nch = 0, np = 0, npair = 0, nm = 0, nf = 0;
  // Three 4-byte counts from 1052 end at 1064, where the events start.
  size_t counts = 1052;  // n_events, n_clusters, n_channels
  size_t events = 0, channel_masked = 0, channel_noise = 0, group_a = 0, group_b = 0, group_c = 0, group_d = 0;
  size_t legacy = 0, template_points = 0, templates = 0, template_channels = 0, cluster_width = 0,
         cluster_position = 0, n_template_channels = 0, n_waveform_marks = 0, waveform_marks = 0,
         waveform_mark_limits = 0, waveform_mark_time = 0, waveform_mark_channel = 0, n_bw_pairs = 0,
         pairs = 0, template_shift_flags = 0, group_e = 0, reserved = 0, n_message_lines = 0, message_lines = 0,
         initial_event_time = 0, n_filter_history = 0, filter_arrays = 0, comments = 0;
};

// Walks the layout once: each item starts where the one before it ends. The counts of points,
// pairs, message lines and filter steps stand inside the body and are read on the way, since later
// sizes depend on them. Take the offsets before overwriting one of these counts, or every later
// offset moves.
inline Offsets offsets_of(const std::string& b) {
  Offsets o;
  o.ne = get_i32(b, 1052);
  o.nc = get_i32(b, 1056);
  o.nch = get_i32(b, 1060);
  size_t at = 1064;
  o.events = at;
  // Four arrays of 4-byte values, one after the other, with the time offsets last. With 12 events
  // the offsets start 3 * 48 = 144 bytes in, and that of event 2 is at 148.
  at += size_t(16 * o.ne);
  o.channel_masked = at;
  at += size_t(4 * o.nch);
  o.channel_noise = at;
  at += size_t(4 * o.nch);
  o.group_a = at;
  at += 30 * 4;
  o.group_b = at;
  at += 10 * 4;
  o.group_c = at;
  at += 11 * 4;
  o.group_d = at;
  at += 19 * 4;
  o.legacy = at;
  at += size_t(12 * o.nc);
  o.template_points = at;
  o.np = get_i32(b, at);
  at += 4;
  o.templates = at;
  // All template values come first, then all spreads, 4 bytes each, with the cluster index running
  // fastest. For 3 clusters, 4 channels and 6 points each block is 288 bytes, so the spreads start
  // at templates + 288.
  at += size_t(8 * o.nc * o.nch * o.np);
  o.template_channels = at;
  at += size_t(4 * o.nc * o.nch);
  o.cluster_width = at;
  at += size_t(4 * o.nc);
  o.cluster_position = at;
  // Two 4-byte values per cluster, kept together: y of cluster 2 is the fourth value, at + 12.
  at += size_t(8 * o.nc);
  o.n_template_channels = at;
  at += size_t(4 * o.nc);
  o.n_waveform_marks = at;
  at += size_t(4 * o.nc);
  o.waveform_marks = at;
  // The mark blocks have room for 50 marks per cluster whatever n_waveform_marks says: 50 * 12
  // bytes here, 50 * 8 for the limits, 50 * 4 each for times and channels. Changing a mark count
  // in the bytes therefore moves nothing.
  at += size_t(600 * o.nc);
  o.waveform_mark_limits = at;
  at += size_t(400 * o.nc);
  o.waveform_mark_time = at;
  at += size_t(200 * o.nc);
  o.waveform_mark_channel = at;
  at += size_t(200 * o.nc);
  o.n_bw_pairs = at;
  o.npair = get_i32(b, at);
  at += 4;
  o.pairs = at;
  // Seven 4-byte values per pair, the correlations of all pairs first.
  at += size_t(28 * o.npair);
  o.template_shift_flags = at;
  at += 8;
  o.group_e = at;
  at += 28;
  o.reserved = at;
  at += 400;
  o.n_message_lines = at;
  o.nm = get_i32(b, at);
  at += 4;
  o.message_lines = at;
  at += size_t(256 * o.nm);
  o.initial_event_time = at;
  at += size_t(4 * o.ne);
  o.n_filter_history = at;
  // Bytes that end before the filter count leave nf and filter_arrays at 0, and comments then
  // equals n_filter_history.
  if (at + 4 <= b.size()) {
    o.nf = get_i32(b, at);
    at += 4;
    o.filter_arrays = at;
    // Three arrays of nf values: the codes, then the first and the second parameters. With 2
    // steps, step 1 has its code at + 0 and its parameters at + 8 and + 16.
    at += size_t(12 * o.nf);
  }
  o.comments = at;
  return o;
}

// Byte strings compared with the first difference named (not printed whole).
inline ::testing::AssertionResult same_bytes(const std::string& a, const std::string& b) {
  if (a == b) return ::testing::AssertionSuccess();
  // When one string is the start of the other, this stops at the shorter length: sizes 10 and 12
  // with ten equal bytes report byte 10.
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at byte "
                                       << at;
}

// The file's bytes with the message log (count and lines) taken out.
inline std::string without_message_block(const std::string& b) {
  // The result is for comparing only. It no longer follows the layout, so offsets_of must not be
  // used on it.
  Offsets o = offsets_of(b);
  return b.substr(0, o.n_message_lines) + b.substr(o.initial_event_time);
}

// The shape of a hand-filled state.
struct Shape {
  // Tests fill this by position, as in {12, 3, 6, true, 2, 2, ...}, so the order of the members
  // matters.
  int32_t ne = 0, nc = 0, np = 41;
  bool pairs = false;
  int32_t nm = 0, nf = 0;
  // Cluster number and text; fill_state pads the text with blanks.
  std::vector<std::pair<int32_t, std::string>> comments;
};

constexpr int32_t test_channels = 4;
constexpr int32_t test_samples = 10000;

// Sets up the program's global state afresh for each test. A test usually calls fill_state, turns
// the state into bytes with state_bytes, alters them with the put helpers, and then calls read and
// checks the globals and changes_.
class WorkFileTest : public ::testing::Test {
 protected:
  // Both members are built before SetUp runs, so they see the hooks as they were before SetUp
  // empties them.
  ReplacedHook<ReaderThreadSteps> keep_reader_steps_{reader_thread_steps};
  ReplacedHook<WorkFileSteps> keep_work_file_steps_{work_file_steps};
  void SetUp() override {
    // The process id and test name keep tests that run at the same time out of each other's
    // directories.
    dir_ = fs::temp_directory_path() / ("bw_wrk_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    close_recording();
    clear_message_log();
    max_clusters = 3992;
    // A recording of 4 channels and 10,000 samples stands in for one read.
    n_channels = test_channels;
    n_samples = test_samples;
    sampling_frequency = 30000;
    // Only the path is set; SetUp creates no file there.
    recording_file_path = (dir_ / "rec.ns5").string();
    // A failed ASSERT here ends SetUp, and the test body is then skipped; TearDown still runs.
    ASSERT_TRUE(allocate_template_arrays());
    ASSERT_TRUE(ensure_template_channels());
    work_file_steps = {};
    reader_thread_steps = {};
  }
  void TearDown() override {
    // A scripted answer that was never asked for fails the test, so an expected box that does not
    // appear is noticed.
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_write_failure_after_bytes_for_tests(-1);
    close_recording();
    clear_unit_comments();
    clear_message_log();
    // The global pointer must go before fe_ is destroyed with the fixture.
    platform::set_front_end(nullptr);
    fs::remove_all(dir_);
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Every item of the state filled from the seed, in the ranges a real
  // state has.
  void fill_state(const Shape& sh, uint32_t seed) {
    // The values are drawn in sequence from one generator, so adding or moving a draw changes
    // every value after it for the same seed.
    std::mt19937 rng(seed);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto real = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    dat_file_path = "/data/dat" + std::to_string(seed) + ".dat";
    plx_file_path = "";
    prf_file_path = "/data/p" + std::to_string(uni(0, 99)) + ".prf";
    // Settings: every scalar item, ints within the ranges the reader keeps.
    const auto& items = work_file::scalar_items();
    for (const auto& it : items) {
      const SettingRange& r = *it.range;
      // Wide ranges are cut to -100..100. An integer setting with fixed limits then spans at most
      // 40 values (1..100 gives 1..40); one whose upper end is not fixed is set to 1. A real in
      // 0..100 is drawn from 0.1..100, which keeps it off zero.
      const double lo = std::max(r.lo, -100.0), hi = std::min(r.hi, 100.0);
      switch (it.type) {
        case work_file::ItemType::i32:
          *static_cast<int32_t*>(it.home) =
              r.hi_end == RangeEnd::fixed ? uni(int(lo), int(std::min(hi, lo + 39.0))) : 1;
          break;
        case work_file::ItemType::f32:
          *static_cast<float*>(it.home) = real(float(std::max(lo, 0.001 * hi)), float(hi));
          break;
        case work_file::ItemType::b32: *static_cast<bool*>(it.home) = uni(0, 1) == 1; break;
      }
    }
    // Replaces the independent draws above, which could put the start after the end; the reader
    // would then keep the window in memory.
    template_window_start_ms = real(-1.5f, -0.2f);
    template_window_end_ms = real(0.2f, 1.5f);
    high_pass_f0 = real(0.1f, 10.0f);
    recording_format = 12;
    noise_measure = uni(1, 2);
    threshold_mode = uni(-1, 1);
    detection_method = uni(1, 5);
    alignment_method = uni(1, 9);
    realign_method = uni(1, 9);
    event_realign_method = uni(1, 10);
    match_method = uni(1, 7);
    n_pc_dimensions = uni(2, 5);
    interpolation_depth = uni(1, 50);
    interpolation_width = uni(1, 50);
    current_cluster = uni(0, std::max(sh.nc, 1));
    current_channel = uni(1, test_channels);
    // Events.
    clear_event_list();
    EXPECT_TRUE(ensure_event_capacity(sh.ne));
    for (int32_t i = 1; i <= sh.ne; ++i) {
      event_time[i] = uni(1, test_samples);
      event_channel[i] = uni(1, test_channels);
      event_cluster[i] = uni(0, sh.nc);
      event_time_offset[i] = real(-1.0f, 1.0f);
      initial_event_time[i] = uni(1, test_samples);
    }
    n_events = sh.ne;
    for (int32_t c = 1; c <= test_channels; ++c) {
      channel_masked[c] = uni(0, 1) == 1;
      channel_noise[c] = real(1.0f, 30.0f);
    }
    // Clusters. Their templates are random values, made of no events: no
    // record says what they were built from (a record left by a file read
    // before would have them made again from the events here), nor what
    // the random pair lists were computed from (they are taken as computed
    // from these templates).
    n_clusters = sh.nc;
    n_template_points = sh.np;
    // Runs over every template slot, not just sh.nc, so that no record stays behind in the slots
    // beyond the clusters in use.
    for (int32_t k = 1; k <= max_template_clusters; ++k) {
      cluster_templates.set_source(k, TemplateSource{});
      cluster_templates.set_lists_source(k, PairListsSource{});
    }
    for (int32_t k = 1; k <= sh.nc; ++k) {
      legacy_cluster_values_1[k] = uni(-5, 5);
      cluster_legacy_values[k] = real(0, 1);
      first_pass_split_sigma[k] = real(0, 9);
      cluster_width[k] = real(10, 60);
      cluster_position[k] = {real(-50, 50), real(0, 400)};
      n_template_channels[k] = uni(0, test_channels);
      // Fills the places after the cluster's own channels too, but stays within 0..4.
      for (int32_t j = 1; j <= test_channels; ++j) template_channels(k, j) = uni(0, test_channels);
      for (int32_t c = 1; c <= test_channels; ++c)
        for (int32_t p = 1; p <= sh.np; ++p) {
          cluster_templates.at(k, c, p) = real(-200, 100);
          template_sd.at(k, c, p) = real(0, 30);
        }
      n_waveform_marks[k] = uni(0, 3);
      // Fills every slot though at most 3 count as marks, since the file stores them all.
      for (int32_t m = 0; m < max_waveform_marks; ++m) {
        waveform_marks[k][size_t(m)] = {uni(-9, 9), uni(-9, 9), uni(-9, 9)};
        waveform_mark_limits[k][size_t(m)] = {uni(-300, 0), uni(0, 300)};
        waveform_mark_time[k][size_t(m)] = real(0, 40);
        waveform_mark_channel[k][size_t(m)] = uni(0, test_channels);
      }
    }
    // Pair lists.
    n_bw_pairs = 0;
    if (sh.pairs && sh.nc >= 2) {
      // One entry for each unordered pair: 3 clusters give 3, 5 give 10.
      n_bw_pairs = sh.nc * (sh.nc - 1) / 2;
      EXPECT_TRUE(ensure_pair_capacity(n_bw_pairs));
      for (int32_t k = 1; k <= n_bw_pairs; ++k) {
        pair_correlation[k] = real(-1, 1);
        pair_overlap[k] = real(-1, 1);
        rms_template_shift[k] = real(0, 3);
        n_shift_template[k] = uni(0, sh.nc);
        pair_user_distinct[k] = uni(0, 1) == 1;
        pair_examined[k] = uni(0, 1) == 1;
        bw_templates_dont_overlap[k] = uni(0, 1) == 1;
      }
    }
    // Message log, filter history, comments.
    clear_message_log();
    for (int32_t m = 1; m <= sh.nm; ++m) add_log_line("message line " + std::to_string(m) + " of seed " + std::to_string(seed));
    n_filter_history = sh.nf;
    for (int32_t j = 1; j <= sh.nf; ++j) {
      filter_history_op[size_t(j)] = uni(1, 9);
      filter_history_p1[size_t(j)] = real(0, 5);
      filter_history_p2[size_t(j)] = real(1, 5);  // a pole count where the step has one
    }
    clear_unit_comments();
    for (auto& [k, text] : sh.comments) {
      std::string c = text;
      // Comments are held at a fixed 256 characters: shorter text is padded with blanks, longer
      // text is cut.
      c.resize(256, ' ');
      unit_comments[k] = c;
    }
  }

  // The state as the bytes of a version-8 file.
  std::string state_bytes(const std::string& name = "probe.wrk") {
    std::string error;
    EXPECT_TRUE(write_work_file_v8(path(name).string(), error)) << error;
    return read_all(path(name));
  }

  // Reads a file; returns ok and leaves the reason (and in changes_ what
  // the read changed on the way in).
  bool read(const fs::path& p, std::string* reason_out = nullptr) {
    bool ok = false, declined = false;
    std::string reason;
    read_work_file(p.string(), ok, declined, reason, &changes_);
    // A declined read fails the test; a test that expects one must call read_work_file itself.
    EXPECT_FALSE(declined);
    if (reason_out) *reason_out = reason;
    return ok;
  }
  // Whether one of the last read's changes holds text.
  bool changed(const std::string& text) const {
    // Matches any part of a message. An empty text matches whenever there is a change, so "no
    // changes" has to be checked with changes_.empty().
    for (const std::string& c : changes_)
      if (c.find(text) != std::string::npos) return true;
    return false;
  }
  std::string changes_text() const {
    std::string t;
    for (const std::string& c : changes_) t += c + "\n";
    return t;
  }

  bool run_log_has(const std::string& text) {
    for (auto& l : platform::run_log_lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  fs::path dir_;
  std::vector<std::string> changes_;
  // Declared before fe_, which holds its address, so it is built first and destroyed last.
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

}  // namespace wft
