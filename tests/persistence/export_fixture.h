// Test support for the sorted-spike exports: a small sorted recording in
// memory (two channels, two units with hand-filled templates and events),
// a scripted front end that answers the save dialogs and message boxes,
// a scratch folder, and little-endian readers for checking files.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/message_log.h"
#include "core/program_state.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "formats/neuralynx_readers.h"
#include "persistence/ptcs_file.h"
#include "persistence/text_spike_exports.h"
#include "platform/file_writer.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace ext {

namespace fs = std::filesystem;

inline std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
inline void write_all(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Reads a little-endian byte stream field by field; every read is bounds
// checked so a short file fails the test instead of reading past the end.
class Reader {
 public:
  explicit Reader(const std::string& b) : b_(b) {}
  int64_t i64() { return get<int64_t>(); }
  float f32() { return get<float>(); }
  double f64() { return get<double>(); }
  std::string text(size_t n) {
    if (at_ + n > b_.size()) {
      short_ = true;
      return {};
    }
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }
  size_t at() const { return at_; }
  bool at_end() const { return at_ == b_.size(); }
  bool ran_short() const { return short_; }

 private:
  template <class T>
  T get() {
    T v{};
    if (at_ + sizeof(T) > b_.size()) {
      short_ = true;
      return v;
    }
    std::memcpy(&v, b_.data() + at_, sizeof(T));
    at_ += sizeof(T);
    return v;
  }
  const std::string& b_;
  size_t at_ = 0;
  bool short_ = false;
};

// Little-endian byte builder for expected bytes and hand-made files.
struct Bytes {
  std::string b;
  Bytes& i64(int64_t v) { return raw(&v, 8); }
  Bytes& f32(float v) { return raw(&v, 4); }
  Bytes& f64(double v) { return raw(&v, 8); }
  Bytes& text(const std::string& s) {
    b += s;
    return *this;
  }
  Bytes& raw(const void* p, size_t n) {
    b.append(static_cast<const char*>(p), n);
    return *this;
  }
};

constexpr int32_t fixture_points = 3;

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bw_export_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    platform::set_front_end(&fe_);
    platform::run_log_clear();
    close_recording();
    clear_message_log();
    max_clusters = 3992;
    resources::register_dialog_templates();
    clear_template_channel_counts();  // other tests of this binary may have set them
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_write_failure_after_bytes_for_tests(-1);
    set_ptcs_gather_budget_for_tests(0);
    set_csv_block_events_for_tests(0);
    close_recording();
    // Not part of the recording: what the fixture set by hand goes back.
    clear_template_channel_counts();
    n_epochs = 1;
    n_display_records = 0;
    n_sval_records = 0;
    clear_unit_comments();
    clear_message_log();
    platform::set_front_end(nullptr);
    fs::remove_all(dir_);
  }

  fs::path path(const std::string& name) const { return dir_ / name; }

  // Not cleared by close_recording: every cluster's template channel count.
  static void clear_template_channel_counts() {
    for (int32_t k = 1; k <= 4000; ++k) n_template_channels[k] = 0;
  }

  // Two channels 50 µm apart at 30 kHz, event-based unless asked; unit 1
  // centred on channel 2 with both channels in its list, unit 2 with no
  // template channel. Templates hold k·100 + c·10 + p A/D units, their
  // deviations half that; 0.5 µV per unit.
  void make_recording(bool continuous = false) {
    n_channels = 2;
    n_samples = 60000;
    sampling_frequency = 30000;
    uv_per_bit = 0.5f;
    continuous_recording = continuous;
    recording_format = 12;
    recording_file_path = "/d/ab.ns5";
    electrode_name = "probe16a";
    recording_date_text = "2026-12-12T10:11:12";
    recording_date_text.resize(32, ' ');
    channel_xy[1] = {0, 0};
    channel_xy[2] = {-16, 50};
    channel_masked[1] = false;
    channel_masked[2] = false;
    ASSERT_TRUE(allocate_template_arrays());
    ASSERT_TRUE(ensure_template_channels());
    n_template_points = fixture_points;
    n_clusters = 2;
    for (int32_t k = 1; k <= 2; ++k) {
      cluster_position[k] = {float(3 * k), float(40 * k)};
      cluster_width[k] = 20.0f + float(k);
      for (int32_t c = 1; c <= 2; ++c)
        for (int32_t p = 1; p <= fixture_points; ++p) {
          cluster_templates.at(k, c, p) = float(k * 100 + c * 10 + p) * (c == 2 ? -1.0f : 1.0f);
          template_sd.at(k, c, p) = float(k * 100 + c * 10 + p) / 2.0f;
        }
    }
    n_template_channels[1] = 2;
    template_channels(1, 1) = 2;
    template_channels(1, 2) = 1;
    n_template_channels[2] = 0;
    // Events out of time order, one outside every cluster.
    set_events({{30000, 2, 1}, {10, 1, 2}, {1, 2, 1}, {5, 1, 0}, {3, 2, 1}});
  }

  struct Ev {
    int32_t time, channel, cluster;
  };
  void set_events(const std::vector<Ev>& events) {
    clear_event_list();
    ASSERT_TRUE(ensure_event_capacity(int64_t(events.size())));
    for (size_t i = 0; i < events.size(); ++i) {
      event_time[int32_t(i) + 1] = events[i].time;
      event_channel[int32_t(i) + 1] = events[i].channel;
      event_cluster[int32_t(i) + 1] = events[i].cluster;
      event_time_offset[int32_t(i) + 1] = 0.25f;
    }
    n_events = int32_t(events.size());
  }

  // The names of the files in the scratch folder, sorted.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
};

// Opens a Neuralynx tetrode file as the recording, as File > Open does.
inline void open_ntt_recording(const std::string& ntt) {
  data_file_path = ntt;
  recording_format = format_ntt;
  bool ok = false, aborted = false;
  read_neuralynx_ntt_file(ntt, ok, aborted, nullptr, 0);
  ASSERT_TRUE(ok) << last_neuralynx_refusal;
  ASSERT_FALSE(continuous_recording);
}

}  // namespace ext
