// Speed of saving and loading the whole sorting state as a work file: 10
// million events, 500 clusters on 384 channels with 60-point templates and
// their 124,750 cluster pairs (about 300 MB), beside a plain write and a
// plain read of a buffer of the same size in 8 MB pieces, which are the
// limits for any writer and reader of that many bytes. The time spent
// waiting for the disk (fsync of the file and its folder) is reported on
// its own (sync_s) and left out of the compared times; the file is in the
// page cache when it is read, so the reads measure memory, not the disk.
// BW_BENCH_WRK_EVENTS sets another event count.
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
#include "core/message_log.h"
#include "core/pair_lists.h"
#include "core/program_state.h"
#include "core/recording_model.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "persistence/work_file_reader.h"
#include "persistence/work_file_writer.h"
#include "platform/file_writer.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t bench_channels = 384;
constexpr int32_t bench_clusters = 500;
constexpr int32_t bench_points = 60;

int32_t bench_events() {
  const char* s = std::getenv("BW_BENCH_WRK_EVENTS");
  long v = s ? std::atol(s) : 10000000;
  return v > 0 && v <= max_events ? int32_t(v) : 10000000;
}

std::string bench_path(const char* name) { return (fs::temp_directory_path() / name).string(); }

// The state, built once.
void build_state() {
  static bool built = false;
  if (built) return;
  built = true;
  static platform::headless::ScriptedResponder responder;
  static platform::headless::HeadlessFrontEnd fe(&responder);
  platform::set_front_end(&fe);
  close_recording();
  max_clusters = 3992;
  n_channels = bench_channels;
  n_samples = 18000000;  // 10 minutes at 30 kHz
  recording_file_path = bench_path("bw_bench_state.ns5");
  if (!allocate_template_arrays() || !ensure_template_channels()) std::abort();
  const int32_t ne = bench_events();
  if (!ensure_event_capacity(ne)) std::abort();
  std::mt19937 rng(1);
  for (int32_t i = 1; i <= ne; ++i) {
    event_time[i] = 1 + int32_t(int64_t(i) * (n_samples - 1) / ne);
    event_channel[i] = 1 + int32_t(rng() % bench_channels);
    event_cluster[i] = int32_t(rng() % (bench_clusters + 1));
    event_time_offset[i] = float(rng() % 1000) / 1000.0f - 0.5f;
    initial_event_time[i] = event_time[i];
  }
  n_events = ne;
  n_clusters = bench_clusters;
  n_template_points = bench_points;
  for (int32_t k = 1; k <= bench_clusters; ++k) {
    n_template_channels[k] = 8;
    for (int32_t j = 1; j <= 8; ++j) template_channels(k, j) = 1 + (k + j) % bench_channels;
    cluster_position[k] = {float(k % 30), float(k)};
    n_waveform_marks[k] = 2;
  }
  for (int32_t p = 1; p <= bench_points; ++p)
    for (int32_t c = 1; c <= bench_channels; ++c)
      for (int32_t k = 1; k <= bench_clusters; ++k) {
        cluster_templates.at(k, c, p) = float(k + c + p);
        template_sd.at(k, c, p) = 1.0f;
      }
  n_bw_pairs = bench_clusters * (bench_clusters - 1) / 2;
  if (!ensure_pair_capacity(n_bw_pairs)) std::abort();
  for (int32_t k = 1; k <= n_bw_pairs; ++k) {
    pair_overlap[k] = 0.01f * float(k % 100);
    pair_examined[k] = k % 3 == 0;
  }
  clear_message_log();
  for (int m = 0; m < 200; ++m) add_log_line("a line of the message log");
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SaveWorkFile(benchmark::State& st) {
  build_state();
  std::string path = bench_path("bw_bench_state.wrk");
  double write_s = 0.0, sync_s = 0.0;
  WorkFileWriteStats stats;
  for (auto _ : st) {
    // A new file, as the plain write makes one (replacing a file of this
    // size also frees the old one's 300 MB, which costs as much again).
    st.PauseTiming();
    ::unlink(path.c_str());
    st.ResumeTiming();
    std::string error;
    if (!write_work_file_v8(path, error, &stats)) st.SkipWithError(error.c_str());
    st.SetIterationTime(stats.write_seconds);
    write_s += stats.write_seconds;
    sync_s += stats.sync_seconds;
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * stats.bytes);
  st.counters["write_s"] = write_s / double(st.iterations());
  st.counters["sync_s"] = sync_s / double(st.iterations());
  st.counters["MB"] = double(stats.bytes) / 1e6;
}

// The work file's own bytes, held in memory, written to a new file in 8 MB
// pieces.
void BM_PlainWriteOfTheSameBytes(benchmark::State& st) {
  build_state();
  std::string source = bench_path("bw_bench_state.wrk");
  std::string error;
  if (!write_work_file_v8(source, error)) {
    st.SkipWithError(error.c_str());
    return;
  }
  const int64_t total = int64_t(fs::file_size(source));
  std::vector<char> bytes(static_cast<size_t>(total));
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  for (int64_t at = 0; at < total;) {
    ssize_t r = ::read(in, bytes.data() + at, size_t(total - at));
    if (r <= 0) break;
    at += r;
  }
  ::close(in);
  std::string path = bench_path("bw_bench_plain.bin");
  double sync_s = 0.0;
  for (auto _ : st) {
    ::unlink(path.c_str());
    auto t0 = std::chrono::steady_clock::now();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int64_t at = 0; at < total;) {
      size_t n = size_t(std::min<int64_t>(total - at, int64_t(8) << 20));
      if (::write(fd, bytes.data() + at, n) != ssize_t(n)) st.SkipWithError("write failed");
      at += int64_t(n);
    }
    double write_s = seconds_since(t0);
    auto t1 = std::chrono::steady_clock::now();
    ::fsync(fd);
    ::close(fd);
    sync_s += seconds_since(t1);
    st.SetIterationTime(write_s);
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * total);
  st.counters["sync_s"] = sync_s / double(st.iterations());
}

void BM_LoadWorkFile(benchmark::State& st) {
  build_state();
  std::string path = bench_path("bw_bench_state.wrk");
  std::string error;
  if (!write_work_file_v8(path, error)) {
    st.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : st) {
    clear_message_log();  // the log would grow by three lines a read
    auto t0 = std::chrono::steady_clock::now();
    bool ok = false, declined = false;
    std::string reason;
    read_work_file(path, ok, declined, reason);
    st.SetIterationTime(seconds_since(t0));
    if (!ok) st.SkipWithError(reason.c_str());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(fs::file_size(path)));
}

void BM_PlainReadOfTheSameBytes(benchmark::State& st) {
  build_state();
  std::string path = bench_path("bw_bench_state.wrk");
  if (!fs::exists(path)) {
    std::string error;
    write_work_file_v8(path, error);
  }
  const int64_t total = int64_t(fs::file_size(path));
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    // Into one buffer of the file's size, as the reader's arrays hold it.
    std::vector<char> all(static_cast<size_t>(total));
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (int64_t at = 0; at < total;) {
      ssize_t r = ::read(fd, all.data() + at, size_t(std::min<int64_t>(total - at, int64_t(8) << 20)));
      if (r <= 0) break;
      at += r;
    }
    ::close(fd);
    benchmark::DoNotOptimize(all.data());
    st.SetIterationTime(seconds_since(t0));
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * total);
}

}  // namespace

BENCHMARK(BM_SaveWorkFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainWriteOfTheSameBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_LoadWorkFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PlainReadOfTheSameBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
