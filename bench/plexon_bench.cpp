// Speed of the Plexon .plx reader and copy: a continuous file of 16 channels
// at 40 kHz in blocks of 120 samples (one minute, 77 MB), beside a plain
// read of the same bytes; an event-based file of 500,000 waveforms of 32
// samples on 16 channels laid out at their times; and the copy of that file
// with new units, whose cluster map matches every event against the time
// stamps of its channel (a bisection per event, not a scan). The files are
// written once to the temporary folder.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "core/event_list.h"
#include "core/cluster_arrays.h"
#include "core/recording_model.h"
#include "formats/plexon_export.h"
#include "formats/plexon_reader.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

// Builds Plexon files byte by byte, then times reading and copying them. header and block produce
// the bytes, and the two file functions write each file once per process, on first use, with a
// .cfg beside it. read_plx loads a file into the program's global recording, which the copy
// benchmark then works from, so that read must come first.
constexpr int n_ch = 16;
constexpr int rate = 40000;

// Answers each prompt at once, so a run never waits for a person.
class Quiet : public platform::headless::Responder {
 public:
  int on_message_box(const platform::MessageBoxRequest&) override { return platform::answer_ok; }
  platform::FileDialogAnswer on_file_dialog(const platform::FileDialogRequest&) override { return {}; }
  bool on_choose_colour(uint32_t&) override { return false; }
  void on_modal_dialog(platform::Dialog& d) override { d.close(2); }
};

// Writes the low bytes of v, lowest first: 40000 in 4 bytes becomes 40 9C 00 00 in hex. The string
// must already reach at + bytes, as nothing here extends it.
void put(std::string& s, size_t at, int64_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char((uint64_t(v) >> (8 * i)) & 0xFF);
}

// The result is 7504 bytes, plus 1020 for each dsp channel and 296 for each slow one, so 16 of
// both give 28,560 bytes.
std::string header(int dsp, int slow) {
  std::string s(7504, '\0');
  put(s, 0, 0x58454C50, 4);
  put(s, 4, 106, 4);
  put(s, 136, rate, 4);
  put(s, 140, dsp, 4);
  put(s, 148, slow, 4);
  put(s, 188, rate, 4);
  s[200] = 1;
  s[202] = 16;
  s[203] = 16;
  put(s, 204, 2500, 2);
  put(s, 206, 2500, 2);
  put(s, 208, 1, 2);
  for (int c = 1; c <= dsp; ++c) {
    std::string h(1020, '\0');
    put(h, 64, c, 4);
    put(h, 80, 1000, 4);
    s += h;
  }
  for (int n = 0; n < slow; ++n) {
    std::string h(296, '\0');
    // Slow channels count from 0, unlike the dsp channels above; the type 5 blocks in
    // continuous_file use the same numbering.
    put(h, 32, n, 4);
    put(h, 36, rate, 4);
    put(h, 40, 1000, 4);
    put(h, 44, 1, 4);
    put(h, 48, 1, 4);
    s += h;
  }
  return s;
}

// Returns 16 header bytes followed by n two-byte samples, so 32 samples make 80 bytes.
std::string block(int type, int64_t ticks, int channel, int unit, int n, int16_t seed) {
  std::string b(16 + 2 * size_t(n), '\0');
  put(b, 0, type, 2);
  // The time stamp is split, with the bits above the low 32 stored first; they stay zero until
  // about 30 hours at 40 kHz.
  put(b, 2, ticks >> 32, 2);
  put(b, 4, ticks & 0xFFFFFFFF, 4);
  put(b, 8, channel, 2);
  put(b, 10, unit, 2);
  put(b, 12, 1, 2);
  put(b, 14, n, 2);
  for (int j = 0; j < n; ++j) put(b, 16 + 2 * size_t(j), int16_t(seed + 37 * j), 2);
  return b;
}

void write_cfg(const fs::path& plx) {
  // replace_extension changes the path it is called on, hence the temporary copy. Channel 2 yields
  // the line "2 2 0 100".
  std::ofstream cfg(fs::path(plx).replace_extension(".cfg"));
  cfg << "bench\n";
  for (int c = 1; c <= n_ch; ++c) cfg << c << " " << c << " 0 " << 50 * c << "\n";
}

const std::string& continuous_file() {
  static std::string path = [] {
    fs::path p = fs::temp_directory_path() / "bw_bench_plx_continuous.plx";
    // The stream closes when the lambda returns, so the file is complete before a caller gets its
    // path.
    std::ofstream out(p, std::ios::binary);
    out << header(n_ch, n_ch);
    for (int64_t t = 0; t < 60LL * rate; t += 120)
      for (int c = 0; c < n_ch; ++c) out << block(5, t, c, 0, 120, int16_t(t + c));
    write_cfg(p);
    return p.string();
  }();
  return path;
}

const std::string& event_file() {
  static std::string path = [] {
    fs::path p = fs::temp_directory_path() / "bw_bench_plx_events.plx";
    std::ofstream out(p, std::ios::binary);
    out << header(n_ch, 0);
    // Channels take turns, so events on one channel are 16 × 40 = 640 ticks apart and their
    // 32-sample waveforms never overlap. The unit changes after each round of 16 channels, cycling
    // through 1, 2 and 3.
    for (int64_t k = 0; k < 500000; ++k)
      out << block(1, 40 * k + 7, int(1 + k % n_ch), int(1 + (k / n_ch) % 3), 32, int16_t(k));
    write_cfg(p);
    return p.string();
  }();
  return path;
}

struct FrontEnd {
  Quiet quiet;
  // fe keeps a pointer to quiet, so quiet is declared first and destroyed last.
  platform::headless::HeadlessFrontEnd fe{&quiet};
  FrontEnd() { platform::set_front_end(&fe); }
};

void read_plx(const std::string& path) {
  static FrontEnd front_end;
  close_recording();
  data_file_path = path;
  recording_format = format_plx;
  bool ok = false, failed = false;
  read_plexon_plx_file(ok, failed, nullptr, 0);
  // A failed or empty read ends the program instead of being reported as a fast one.
  if (!ok || failed || n_samples < 1) std::abort();
  plx_file_path = path;
}

void BM_PlexonContinuousRead(benchmark::State& state) {
  const std::string& path = continuous_file();
  for (auto _ : state) read_plx(path);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}
BENCHMARK(BM_PlexonContinuousRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlainReadOfTheSameFile(benchmark::State& state) {
  const std::string& path = continuous_file();
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    // Opening the file is timed too. A short last piece fails the read but leaves gcount above 0,
    // so it still counts; the next read gets nothing and ends the loop.
    std::ifstream in(path, std::ios::binary);
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) benchmark::DoNotOptimize(buf[0]);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(path)));
}
BENCHMARK(BM_PlainReadOfTheSameFile)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlexonWaveformsAtTheirTimesRead(benchmark::State& state) {
  const std::string& path = event_file();
  // This global flag is set back after the loop so that later benchmarks do not inherit it.
  treat_event_based_as_continuous = true;
  for (auto _ : state) read_plx(path);
  treat_event_based_as_continuous = false;
  state.SetItemsProcessed(int64_t(state.iterations()) * 500000);
}
BENCHMARK(BM_PlexonWaveformsAtTheirTimesRead)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlexonCopyMatchingEventsByTime(benchmark::State& state) {
  const std::string& path = event_file();
  treat_event_based_as_continuous = true;
  read_plx(path);
  // The flag covers only the untimed read; the copies run with it off.
  treat_event_based_as_continuous = false;
  std::string out = (fs::temp_directory_path() / "bw_bench_plx_copy.plx").string();
  for (auto _ : state) {
    std::string reason;
    if (!copy_plexon_file_with_units(out, false, nullptr, 0, reason)) std::abort();
  }
  // Each pass writes to the same path, so one removal after the timing is enough.
  fs::remove(out);
  state.SetItemsProcessed(int64_t(state.iterations()) * n_events);
}
BENCHMARK(BM_PlexonCopyMatchingEventsByTime)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
