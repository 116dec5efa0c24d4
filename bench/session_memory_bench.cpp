// Peak resident memory of a working session on the synthetic 64-channel,
// 30 kHz, 10-minute recording (2.3 GB of samples) written as an NSx file:
// opening it (the reader, then the channel noise; read_s is the reader's
// share of open_s), high-pass filtering it,
// and detecting its events by proto-event clustering and by
// spatio-temporal lockout. Each step's peak (VmHWM, reset before the step)
// is reported in GB and as a multiple of the samples' bytes, with the
// step's time. The file is written once to the temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/close_recording.h"
#include "conditioning/recording_filters.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/proto_event_state.h"
#include "detection/lockout_detection.h"
#include "detection/proto_event_detection.h"
#include "formats/blackrock_nsx.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "synthetic_recording.h"

namespace fs = std::filesystem;

namespace {

int64_t status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string k;
  int64_t v = 0;
  std::string unit;
  while (in >> k) {
    if (k == key) {
      in >> v;
      return v;
    }
    std::getline(in, unit);
  }
  return -1;
}

// Sets the peak back to the present resident size.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

const std::string& session_file() {
  static std::string path = [] {
    const fs::path p = fs::temp_directory_path() / "bw_bench_session_600s.ns5";
    const int64_t size = 314 + 66 * bench_channels + 9 + int64_t(bench_fs) * bench_seconds * bench_channels * 2;
    std::error_code ec;
    if (fs::exists(p, ec) && int64_t(fs::file_size(p, ec)) == size) return p.string();
    build_synthetic_recording();
    write_voltage_record_as_nsx(p.string());
    close_recording();
    return p.string();
  }();
  return path;
}

// The two-column layout of the synthetic recording, as its configuration
// file would give it.
void set_bench_positions() {
  for (int32_t c = 1; c <= bench_channels; ++c) {
    channel_xy[c].x = int16_t(((c - 1) % 2) * 25);
    channel_xy[c].y = int16_t(((c - 1) / 2) * 25);
  }
  make_channel_neighbours();
}

void BM_session_peak_memory(benchmark::State& state) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const std::string& path = session_file();
  const double samples_bytes = double(bench_channels) * bench_fs * bench_seconds * 2;
  using clock = std::chrono::steady_clock;
  auto gb = [](int64_t kb) { return double(kb) * 1024.0 / 1e9; };
  for (auto _ : state) {
    close_recording();
    reset_peak();
    const int64_t base_kb = status_kb("VmRSS:");

    auto t0 = clock::now();
    no_config_file = true;
    recording_format = format_nsx;
    bool failed = true, aborted = false;
    read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
    if (failed) {
      state.SkipWithError("read failed");
      break;
    }
    const double read_s = std::chrono::duration<double>(clock::now() - t0).count();
    recording_duration = float(n_samples) / float(sampling_frequency) / 60.0f;
    set_bench_positions();
    set_bench_detection_settings();
    get_channel_noise();
    const double open_s = std::chrono::duration<double>(clock::now() - t0).count();
    const int64_t open_kb = status_kb("VmHWM:");

    reset_peak();
    t0 = clock::now();
    butterworth_step({}, 0.5f, 4, false);
    const double filter_s = std::chrono::duration<double>(clock::now() - t0).count();
    const int64_t filter_kb = status_kb("VmHWM:");

    reset_peak();
    t0 = clock::now();
    get_channel_noise();
    use_spatiotemporal_lockout = false;
    clear_event_list();
    bool pe_failed = false;
    detect_events_proto_clustering({}, pe_failed);
    free_proto_event_work_arrays();
    const double pe_s = std::chrono::duration<double>(clock::now() - t0).count();
    const int64_t pe_kb = status_kb("VmHWM:");
    const int32_t pe_events = n_events;

    free_proto_events();
    reset_peak();
    t0 = clock::now();
    use_spatiotemporal_lockout = true;
    clear_event_list();
    detect_events_lockout({});
    const double lockout_s = std::chrono::duration<double>(clock::now() - t0).count();
    const int64_t lockout_kb = status_kb("VmHWM:");

    state.counters["samples_GB"] = samples_bytes / 1e9;
    state.counters["before_GB"] = gb(base_kb);
    state.counters["open_peak_GB"] = gb(open_kb);
    state.counters["filter_peak_GB"] = gb(filter_kb);
    state.counters["proto_peak_GB"] = gb(pe_kb);
    state.counters["lockout_peak_GB"] = gb(lockout_kb);
    state.counters["worst_x_samples"] =
        double(std::max({open_kb, filter_kb, pe_kb, lockout_kb})) * 1024.0 / samples_bytes;
    state.counters["open_s"] = open_s;
    state.counters["read_s"] = read_s;
    state.counters["filter_s"] = filter_s;
    state.counters["proto_s"] = pe_s;
    state.counters["lockout_s"] = lockout_s;
    state.counters["proto_events"] = pe_events;
    state.counters["lockout_events"] = n_events;
    if (pe_failed) state.SkipWithError("proto-event arrays not allocated");
  }
  close_recording();
  free_proto_events();
  platform::set_front_end(nullptr);
}
BENCHMARK(BM_session_peak_memory)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
