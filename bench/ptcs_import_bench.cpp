// Speed of Export > Import events from ptcs file on an event-based
// recording, where every spike is found among the waveform records by its
// time stamp (a sort of the records' time stamps, then a bisection per
// spike): 32 channels of R records each (16-sample waveforms, random
// ascending time stamps), one unit per channel holding every record of its
// channel; R = 12,500 and 50,000 (400,000 and 1,600,000 spikes). The
// spikes imported per second stay about the same as R grows.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "persistence/ptcs_import.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t bench_channels = 32;
constexpr int32_t waveform_samples = 16;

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

std::string bench_path() { return (fs::temp_directory_path() / "bw_bench_import.ptcs").string(); }

// The recording with `records` records per channel, and the file whose
// unit c holds the time stamps of channel c's records.
void build(int64_t records) {
  static platform::headless::ScriptedResponder responder;
  static platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  close_recording();
  clear_event_list();
  max_clusters = 3992;
  n_channels = bench_channels;
  sampling_frequency = 30000;
  uv_per_bit = 0.25f;
  continuous_recording = false;
  electrode_type = 1;
  samples_per_event = waveform_samples;
  recording_format = format_nev;  // sized by n_samples
  n_samples = int32_t(2 * waveform_samples * records + 1000);
  timestamp_records_wanted = records;
  if (!allocate_recording_arrays() || !ensure_template_channels() || !timestamp_map.allocated()) std::abort();
  timestamp_offset = 0;
  std::mt19937_64 rng(7);
  Bytes f;
  f.i64(3).i64(8).text("bench.  ").i64(bench_channels).i64(bench_channels * records).i64(4).i64(30000);
  f.i64(16).text(std::string(16, ' ')).i64(bench_channels);
  for (int32_t c = 0; c < bench_channels; ++c) f.f64(0.0).f64(25.0 * c);
  f.i64(8).text("/b/a.nev").f64(0.0).i64(32).text(std::string(32, ' '));
  for (int32_t c = 1; c <= bench_channels; ++c) {
    n_channel_timestamps[c] = int32_t(records);
    int64_t t = int64_t(rng() % 1000);
    for (int64_t k = 1; k <= records; ++k) {
      t += 50 + int64_t(rng() % 20000);
      timestamp_map(k, c) = t;
    }
    f.i64(c).i64(0).f32(1.0f).f32(0.0f).f64(0.0).f64(0.0).f64(20.0);
    f.i64(1).i64(c - 1).i64(c - 1).i64(3).i64(12).f32(1.0f).f32(-2.0f).f32(1.0f).i64(0);
    f.i64(records);
    for (int64_t k = 1; k <= records; ++k) f.i64(timestamp_map(k, c));
  }
  std::ofstream(bench_path(), std::ios::binary | std::ios::trunc) << f.b;
}

void BM_PtcsImportOnRecords(benchmark::State& st) {
  const int64_t records = st.range(0);
  build(records);
  for (auto _ : st) {
    if (!import_ptcs_file(bench_path()) || n_events != bench_channels * records) {
      st.SkipWithError("import failed");
      break;
    }
  }
  st.counters["spikes"] = double(bench_channels * records);
  st.counters["spikes_per_s"] =
      benchmark::Counter(double(bench_channels * records), benchmark::Counter::kIsIterationInvariantRate);
  close_recording();
  clear_event_list();
  n_clusters = 0;
  fs::remove(bench_path());
}

}  // namespace

BENCHMARK(BM_PtcsImportOnRecords)->Arg(12500)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
