// Cost of opening a small recording: an NSx file of 1 or 64 channels and 14
// samples (64 bytes for the one channel) closed and read again, as File >
// Open does with the recording before it. Reports the time of each close
// and read, the processor time, the pages first touched (minor faults) per
// open and the resident memory after all of them: what the recording model
// costs beyond the file itself, which should be little and not grow with
// the capacities the model allows (4096 channels, 50,000,000 events).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/close_recording.h"
#include "core/recording_model.h"
#include "formats/blackrock_nsx.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

void put32(std::string& s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}

// The older layout: 32 header bytes, 4 per channel id, then the samples.
std::string small_file(int32_t channels) {
  std::string s(size_t(32 + 4 * channels), '\0');
  std::memcpy(&s[0], "NEURALSG", 8);
  std::memcpy(&s[8], "small", 5);
  put32(s, 24, 1);
  put32(s, 28, channels);
  for (int32_t c = 0; c < channels; ++c) put32(s, size_t(32 + 4 * c), c + 1);
  for (int32_t k = 0; k < 14 * channels; ++k) {
    s.push_back(char((k * 37) % 200 - 100));
    s.push_back(char(0));
  }
  const fs::path p = fs::temp_directory_path() / ("bw_bench_small_" + std::to_string(channels) + ".ns5");
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(s.data(), std::streamsize(s.size()));
  return p.string();
}

rusage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u;
}

double cpu_seconds(const rusage& u) {
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

int64_t resident_kb() {
  std::ifstream in("/proc/self/statm");
  int64_t size = 0, resident = 0;
  in >> size >> resident;
  return resident * 4;
}

void BM_open_small_nsx(benchmark::State& state) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const std::string path = small_file(int32_t(state.range(0)));
  auto open = [&] {
    close_recording();
    no_config_file = true;
    recording_format = format_nsx;
    bool failed = true, aborted = false;
    read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
    return !failed;
  };
  if (!open()) state.SkipWithError("read failed");  // the first open of the process is not counted
  const rusage u0 = usage();
  for (auto _ : state)
    if (!open()) state.SkipWithError("read failed");
  const rusage u1 = usage();
  const double n = double(state.iterations());
  state.counters["cpu_ms_per_open"] = 1e3 * (cpu_seconds(u1) - cpu_seconds(u0)) / n;
  state.counters["faults_per_open"] = double(u1.ru_minflt - u0.ru_minflt) / n;
  state.counters["resident_MB"] = double(resident_kb()) / 1024.0;
  close_recording();
  platform::set_front_end(nullptr);
}
BENCHMARK(BM_open_small_nsx)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

}  // namespace
