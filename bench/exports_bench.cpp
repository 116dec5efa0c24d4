// Speed of the sorted-spike exports on a large sort: 10 million events in
// 500 clusters on 64 channels (60-point templates), each export beside a
// plain write of the same number of bytes from memory, which is the limit
// for any writer of that file. Every timed write ends with the file on
// disk (fsync), the plain ones too.
//
// - .ptcs: the whole-recording file.
// - CSV: serial (arg 0) and in parallel blocks written in order (arg 1).
// - .tsf: the recording with its sort, 64 channels × 10 min at 30 kHz
//   (2.3 GB of samples; BW_BENCH_TSF_SECONDS sets a shorter record).
// BW_BENCH_EXPORT_EVENTS sets another event count.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/preferences.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "persistence/ptcs_file.h"
#include "persistence/text_spike_exports.h"
#include "persistence/tsf_file.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t bench_channels = 64;
constexpr int32_t bench_clusters = 500;
constexpr int32_t bench_points = 60;

int64_t env_or(const char* name, int64_t fallback) {
  const char* s = std::getenv(name);
  long long v = s ? std::atoll(s) : 0;
  return v > 0 ? int64_t(v) : fallback;
}

std::string bench_path(const char* name) { return (fs::temp_directory_path() / name).string(); }

// The large files go when the run ends.
struct RemoveFiles {
  ~RemoveFiles() {
    for (const char* n : {"bw_bench.ptcs", "bw_bench.csv", "bw_bench.tsf", "bw_bench_plain.bin"}) {
      std::error_code ec;
      fs::remove(bench_path(n), ec);
    }
  }
} remove_files;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The sort, built once; the voltage record only when the .tsf runs ask.
void build_state(bool with_samples) {
  static bool built = false, samples = false;
  if (!built) {
    built = true;
    static platform::headless::ScriptedResponder responder;
    static platform::headless::HeadlessFrontEnd fe(&responder);
    platform::set_front_end(&fe);
    close_recording();
    max_clusters = 3992;
    n_channels = bench_channels;
    sampling_frequency = 30000;
    n_samples = int32_t(std::min<int64_t>(env_or("BW_BENCH_TSF_SECONDS", 600) * 30000, 2000000000));
    uv_per_bit = 0.195f;
    continuous_recording = false;  // the .ptcs noise measure is skipped: no record to measure yet
    recording_file_path = bench_path("bw_bench_export.ns5");
    for (int32_t c = 1; c <= bench_channels; ++c) channel_xy[c] = {int16_t(c % 2 * 20), int16_t(c * 25)};
    if (!allocate_template_arrays() || !ensure_template_channels()) std::abort();
    const int32_t ne = int32_t(std::min<int64_t>(env_or("BW_BENCH_EXPORT_EVENTS", 10000000), max_events));
    if (!ensure_event_capacity(ne)) std::abort();
    std::mt19937 rng(1);
    for (int32_t i = 1; i <= ne; ++i) {
      event_time[i] = 1 + int32_t(int64_t(i) * (n_samples - 1) / ne);
      event_channel[i] = 1 + int32_t(rng() % bench_channels);
      event_cluster[i] = int32_t(rng() % (bench_clusters + 1));
    }
    n_events = ne;
    n_clusters = bench_clusters;
    n_template_points = bench_points;
    for (int32_t k = 1; k <= bench_clusters; ++k) {
      n_template_channels[k] = 4;
      for (int32_t j = 1; j <= 4; ++j) template_channels(k, j) = 1 + (k + j) % bench_channels;
      cluster_position[k] = {10.0f, float(k % 64) * 25.0f};
      for (int32_t c = 1; c <= bench_channels; ++c)
        for (int32_t p = 1; p <= bench_points; ++p) {
          cluster_templates.at(k, c, p) = float((k + c + p) % 40) - 20.0f;
          template_sd.at(k, c, p) = 3.0f;
        }
    }
  }
  if (with_samples && !samples) {
    samples = true;
    recording_format = format_ncs;  // sized by n_samples
    if (!allocate_recording_arrays()) std::abort();
    for (int32_t c = 1; c <= bench_channels; ++c) {
      int16_t* s = voltage_data.ptr(1, c);
      for (int32_t i = 0; i < n_samples; ++i) s[i] = int16_t((i * 13 + c * 7) % 401 - 200);
    }
    recording_format = 12;
  }
}

// size bytes from memory to a new file in 8 MB pieces, then fsync.
double plain_write(const std::string& path, const std::vector<char>& bytes) {
  ::unlink(path.c_str());
  auto t0 = std::chrono::steady_clock::now();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  for (size_t at = 0; at < bytes.size();) {
    size_t n = std::min(bytes.size() - at, size_t(8) << 20);
    ssize_t w = ::write(fd, bytes.data() + at, n);
    if (w <= 0) break;
    at += size_t(w);
  }
  ::fsync(fd);
  ::close(fd);
  return seconds_since(t0);
}

void report(benchmark::State& st, const std::string& path) {
  const int64_t size = fs::exists(path) ? int64_t(fs::file_size(path)) : 0;
  st.SetBytesProcessed(int64_t(st.iterations()) * size);
  st.counters["MB"] = double(size) / 1e6;
}

template <class Write>
void timed_export(benchmark::State& st, const std::string& path, Write write) {
  for (auto _ : st) {
    st.PauseTiming();
    ::unlink(path.c_str());
    st.ResumeTiming();
    std::string error;
    if (!write(error)) st.SkipWithError(error.c_str());
  }
  report(st, path);
}

void timed_plain(benchmark::State& st, const std::string& path, int64_t size) {
  std::vector<char> bytes(static_cast<size_t>(size), 'x');
  for (auto _ : st) st.SetIterationTime(plain_write(path, bytes));
  report(st, path);
}

void BM_Ptcs(benchmark::State& st) {
  build_state(false);
  timed_export(st, bench_path("bw_bench.ptcs"),
               [](std::string& e) { return write_ptcs_records(bench_path("bw_bench.ptcs"), e); });
}
void BM_PtcsPlainWrite(benchmark::State& st) {
  build_state(false);
  std::string error;
  write_ptcs_records(bench_path("bw_bench.ptcs"), error);
  timed_plain(st, bench_path("bw_bench_plain.bin"), int64_t(fs::file_size(bench_path("bw_bench.ptcs"))));
}

void BM_Csv(benchmark::State& st) {
  build_state(false);
  const bool was = multi_threaded;
  multi_threaded = st.range(0) != 0;
  timed_export(st, bench_path("bw_bench.csv"),
               [](std::string& e) { return write_csv_spike_file(bench_path("bw_bench.csv"), e); });
  multi_threaded = was;
}
void BM_CsvPlainWrite(benchmark::State& st) {
  build_state(false);
  std::string error;
  write_csv_spike_file(bench_path("bw_bench.csv"), error);
  timed_plain(st, bench_path("bw_bench_plain.bin"), int64_t(fs::file_size(bench_path("bw_bench.csv"))));
}

void BM_Tsf(benchmark::State& st) {
  build_state(true);
  timed_export(st, bench_path("bw_bench.tsf"),
               [](std::string& e) { return write_tsf_file(bench_path("bw_bench.tsf"), e); });
}
void BM_TsfPlainWrite(benchmark::State& st) {
  build_state(true);
  const int64_t size = 36 + 8 * int64_t(bench_channels) + 2 * int64_t(bench_channels) * n_samples + 4 +
                       12 * int64_t(n_events);
  timed_plain(st, bench_path("bw_bench_plain.bin"), size);
}

}  // namespace

BENCHMARK(BM_Ptcs)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PtcsPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Csv)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_CsvPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Tsf)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_TsfPlainWrite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();
