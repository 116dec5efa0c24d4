// Speed of reading a Blackrock NSx file of 64 channels, 30 kHz and 10
// minutes (2.3 GB; BW_BENCH_NSX_SECONDS sets another length) into the
// voltage record, beside a plain sequential read of the same file in 1 MB
// pieces, which is the limit for any reader of it. The reader runs on all
// processors and at one thread. Each iteration times, one after the other
// so that all see the same load on a shared machine: a plain read of the
// file in the page cache and the reader on it (reader_GBps,
// plain_read_GBps and their ratio x_plain_read), then, with the file
// dropped from the cache before each (posix_fadvise DONTNEED), a plain read
// of it from the disk and the reader on it (uncached_..., x_uncached_read).
// The manual time is the reader's on the cached file. The first read of the
// process comes before them and is reported apart (first_read_s), beside
// what taking the record's size of new memory costs at that moment
// (fresh_memory_s: where the machine is virtual, memory a process has not
// had lately may have to be found by the host again, which no reader can
// avoid), and load_1min is the machine's load (/proc/loadavg) as the run
// ends. The file is written once per process into a folder of its own in
// the temporary folder, and removed when the process ends (bench_files.h).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_files.h"
#include "formats/blackrock_nsx.h"
#include "formats/interleaved_samples.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "app/close_recording.h"
#include "core/preferences.h"
#include "core/recording_model.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t n_ch = 64;
constexpr int32_t fs_hz = 30000;

int64_t bench_seconds() {
  const char* s = std::getenv("BW_BENCH_NSX_SECONDS");
  int64_t v = s ? std::atoll(s) : 600;
  return v > 0 ? v : 600;
}

void put32(std::string& s, size_t at, int32_t v) {
  for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char((uint32_t(v) >> (8 * i)) & 0xFF);
}

const std::string& bench_file() {
  static std::string path = [] {
    int64_t points = bench_seconds() * fs_hz;
    fs::path p = bench_files::folder() / ("bw_bench_" + std::to_string(bench_seconds()) + "s.ns5");
    std::string head(size_t(314 + 66 * n_ch + 9), '\0');
    std::memcpy(&head[0], "NEURALCD", 8);
    put32(head, 286, 1);
    put32(head, 290, 30000);
    put32(head, 310, n_ch);
    for (int f = 0; f < n_ch; ++f) {
      size_t b = size_t(314 + 66 * f);
      head[b + 22] = char(0x04), head[b + 23] = char(0x80);  // -32764
      head[b + 24] = char(0xFC), head[b + 25] = char(0x7F);  // 32764
      head[b + 26] = char(0x01), head[b + 27] = char(0xE0);  // -8191
      head[b + 28] = char(0xFF), head[b + 29] = char(0x1F);  // 8191
      head[b + 30] = 'u';
    }
    put32(head, size_t(314 + 66 * n_ch + 5), int32_t(points));
    {
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out.write(head.data(), std::streamsize(head.size()));
      std::vector<int16_t> block(size_t(n_ch) * 30000);
      uint32_t r = 1;
      for (int64_t done = 0; done < points; done += 30000) {
        int64_t k = std::min<int64_t>(30000, points - done);
        for (int64_t i = 0; i < k * n_ch; ++i) {
          r = r * 1664525u + 1013904223u;
          block[size_t(i)] = int16_t(int32_t(r >> 22) - 512);
        }
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(k * n_ch * 2));
      }
    }
    // On the disk, so that the cache can drop it.
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    return p.string();
  }();
  return path;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The whole file read in 1 MB pieces and thrown away.
void plain_read(const std::string& path) {
  static std::vector<char> buf(1 << 20);
  std::ifstream in(path, std::ios::binary);
  int64_t sum = 0;
  while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) sum += buf[0];
  benchmark::DoNotOptimize(sum);
}

// Drops the file's pages from the page cache; the fraction of them still
// cached afterwards (0 when the drop worked).
double drop_from_cache(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 1.0;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  double cached = 1.0;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    void* m = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (m != MAP_FAILED) {
      const int64_t page = ::sysconf(_SC_PAGESIZE);
      std::vector<unsigned char> v(size_t((st.st_size + page - 1) / page));
      if (::mincore(m, size_t(st.st_size), v.data()) == 0) {
        int64_t n = 0;
        for (unsigned char c : v) n += c & 1;
        cached = double(n) / double(v.size());
      }
      ::munmap(m, size_t(st.st_size));
    }
  }
  ::close(fd);
  return cached;
}

// Seconds to take `bytes` of memory the process never had, in 2 MB pages on
// all processors (one when multi-threading is off), as a reader's record is
// taken before it is filled; the memory is given back afterwards.
double fresh_memory_seconds(int64_t bytes) {
  constexpr int64_t huge = int64_t(2) << 20;
  bytes = (bytes + huge - 1) / huge * huge;
  const auto t0 = std::chrono::steady_clock::now();
  void* m = ::mmap(nullptr, size_t(bytes + huge), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (m == MAP_FAILED) return -1.0;
  char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(m) + uintptr_t(huge) - 1) & ~uintptr_t(huge - 1));
  platform::advise_huge_pages(p, bytes);
  const int64_t pages = bytes / huge;
#pragma omp parallel for schedule(dynamic, 4) if (multi_threaded)
  for (int64_t i = 0; i < pages; ++i) platform::take_memory_now(p + i * huge, huge);
  const double t = seconds_since(t0);
  ::munmap(m, size_t(bytes + huge));
  return t;
}

// Opens the file as File > Open does (after closing the recording before),
// on all processors (Arg 1) or at one thread (Arg 0), from the page cache
// and from the disk. Time: the reader's on the cached file.
void BM_read_blackrock_nsx(benchmark::State& state) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const std::string& path = bench_file();
  multi_threaded = state.range(0) != 0;
  state.SetLabel(multi_threaded ? "all cores" : "1 thread");
  auto read = [&] {
    close_recording();
    const auto t0 = std::chrono::steady_clock::now();
    data_file_path = path;
    no_config_file = true;
    recording_format = format_nsx;
    bool failed = true, aborted = false;
    read_blackrock_nsx_file(path, failed, aborted, nullptr, 0);
    if (failed) state.SkipWithError("read failed");
    return seconds_since(t0);
  };
  auto timed = [](auto&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return seconds_since(t0);
  };
  // The first read of the process takes memory the process never had
  // (where the machine is virtual, its host may have to find it first):
  // reported apart, as first_read_s, beside new memory of the record's size
  // taken a moment before. Each follows a pause in which memory given back
  // earlier can return to the system, as between two runs of the program.
  plain_read(path);
  const int64_t record_bytes = (bench_seconds() * fs_hz + 1251) * (n_ch + 1) * 2;
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const double fresh = fresh_memory_seconds(record_bytes);
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const double first = read();
  double plain = 0.0, reader = 0.0, plain_uncached = 0.0, reader_uncached = 0.0, still_cached = 0.0;
  int64_t faults = 0;
  for (auto _ : state) {
    plain += timed([&] { plain_read(path); });
    const int64_t faults_before = bench_files::page_faults();
    const double t = read();
    faults += bench_files::page_faults() - faults_before;
    reader += t;
    state.SetIterationTime(t);
    still_cached += drop_from_cache(path);
    plain_uncached += timed([&] { plain_read(path); });
    still_cached += drop_from_cache(path);
    reader_uncached += read();
  }
  const double bytes = double(state.iterations()) * double(fs::file_size(path));
  state.SetBytesProcessed(int64_t(bytes));
  state.counters["plain_read_GBps"] = bytes / plain / 1e9;
  state.counters["reader_GBps"] = bytes / reader / 1e9;
  state.counters["x_plain_read"] = reader / plain;
  state.counters["uncached_plain_read_GBps"] = bytes / plain_uncached / 1e9;
  state.counters["uncached_reader_GBps"] = bytes / reader_uncached / 1e9;
  state.counters["x_uncached_read"] = reader_uncached / plain_uncached;
  // The part of the file still in the cache after a drop (0: all uncached).
  state.counters["cached_after_drop"] = still_cached / double(2 * state.iterations());
  // Page faults the reader takes (the close before it included).
  state.counters["faults_per_read"] = double(faults) / double(state.iterations());
  state.counters["first_read_s"] = first;
  state.counters["fresh_memory_s"] = fresh;
  state.counters["load_1min"] = bench_files::load_1min();
  close_recording();
  plain_read(path);  // back in the cache for the benchmarks that follow
  multi_threaded = true;
  platform::set_front_end(nullptr);
}
BENCHMARK(BM_read_blackrock_nsx)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(3)->UseManualTime();

// The samples alone, into a record that is already resident (allocated and
// filled once before the timing): the de-interleaving and the reading of
// the file, without the page faults of new memory.
void BM_deinterleave_into_resident_record(benchmark::State& state) {
  const std::string& path = bench_file();
  const int64_t points = bench_seconds() * fs_hz;
  voltage_data.free();
  if (!voltage_data.allocate({-250, 1}, {points + 1000, int64_t(n_ch) + 1})) {
    state.SkipWithError("no memory");
    return;
  }
  max_vd_samples = int32_t(points + 1000);
  platform::advise_huge_pages(voltage_data.data(), voltage_data.size() * 2);
  InterleavedSamples src;
  src.path = path;
  src.data_offset = 314 + 66 * n_ch + 9;
  src.values_per_frame = n_ch;
  src.n_frames = points;
  src.channels.resize(n_ch);
  for (int f = 0; f < n_ch; ++f) src.channels[size_t(f)].row = f + 1;
  multi_threaded = state.range(0) != 0;
  state.SetLabel(multi_threaded ? "all cores" : "1 thread");
  InterleavedReadResult r;
  read_interleaved_samples(src, r);  // touches every page once
  for (auto _ : state) {
    if (!read_interleaved_samples(src, r)) state.SkipWithError(r.error.c_str());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(path)));
  voltage_data.free();
  multi_threaded = true;
}
BENCHMARK(BM_deinterleave_into_resident_record)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// What new memory costs on this machine: a record of the same size
// allocated as the readers allocate it and one byte of every 4 kB page
// written, on all processors (each taking its own run of pages).
void BM_fresh_record_pages(benchmark::State& state) {
  const int64_t bytes = (bench_seconds() * fs_hz + 1251) * (n_ch + 1) * 2;
  for (auto _ : state) {
    char* p = static_cast<char*>(std::calloc(size_t(bytes), 1));
    if (!p) {
      state.SkipWithError("no memory");
      break;
    }
    platform::advise_huge_pages(p, bytes);
#pragma omp parallel for schedule(static)
    for (int64_t i = 0; i < bytes; i += 4096) p[i] = 1;
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_fresh_record_pages)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_plain_sequential_read(benchmark::State& state) {
  const std::string& path = bench_file();
  for (auto _ : state) plain_read(path);
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(path)));
}
BENCHMARK(BM_plain_sequential_read)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
