// Speed of reading an Intan .rhd file and a SpikeGLX .bin file of 64
// channels, 30 kHz and 10 minutes (2.3 GB each; BW_BENCH_VENDOR_SECONDS
// sets another length) into the voltage record, each beside a plain
// sequential read of the same file in 1 MB pieces, which is the limit for
// any reader of it. All report bytes per second; the files are written once
// per process into a folder of its own and are usually in the page cache,
// so the plain reads measure memory, not the disk; the folder is removed
// when the process ends (bench_files.h). Also: reading a NEV file of
// 1,000,000 spike packets on 64 electrodes, as events and laid out as a
// continuous record, and exporting its sorting into a copy, which pairs
// every packet with its event (it must stay far from packets x events);
// and the readers that fill the record their own way, record by record or
// channel by channel: a Neuralynx .ncs channel of six times the length, a
// .tsf file of the same 64 channels, and .mcd entities as a Neuroshare
// library hands them (a stand-in library that makes the samples). The
// record readers report record_GBps (the samples stored, 2 bytes each, a
// second), faults_per_read (page faults per read, the close before it
// included) and load_1min (/proc/loadavg as the run ends).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "bench_files.h"
#include "core/recording_model.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "formats/blackrock_nev.h"
#include "formats/blackrock_nev_export.h"
#include "formats/intan_rhd.h"
#include "formats/mcd_reader.h"
#include "formats/neuralynx_readers.h"
#include "formats/spikeglx.h"
#include "platform/headless/headless.h"
#include "persistence/tsf_file.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t n_ch = 64;
constexpr int32_t fs_hz = 30000;

int64_t bench_seconds() {
  const char* s = std::getenv("BW_BENCH_VENDOR_SECONDS");
  int64_t v = s ? std::atoll(s) : 600;
  return v > 0 ? v : 600;
}

void put16(std::string& s, int32_t v) {
  s.push_back(char(uint32_t(v) & 0xFF));
  s.push_back(char((uint32_t(v) >> 8) & 0xFF));
}
void put32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void text16(std::string& s, const std::string& t) {
  put32(s, uint32_t(2 * t.size()));
  for (char c : t) {
    s.push_back(c);
    s.push_back('\0');
  }
}

// Noise-like samples from a fixed generator.
struct Samples {
  uint32_t r = 1;
  int16_t next() {
    r = r * 1664525u + 1013904223u;
    return int16_t(int32_t(r >> 22) - 512);
  }
};

// Intan version 3.0: one enabled group of 64 amplifier channels; blocks of
// 128 time stamps and 64 runs of 128 samples.
const std::string& intan_file() {
  static std::string path = [] {
    const int64_t blocks = bench_seconds() * fs_hz / 128;
    fs::path p = bench_files::folder() / ("bw_bench_" + std::to_string(bench_seconds()) + "s.rhd");
    std::string h;
    put32(h, rhd_magic);
    put16(h, 3);
    put16(h, 0);
    float rate = float(fs_hz);
    uint32_t u;
    std::memcpy(&u, &rate, 4);
    put32(h, u);
    h.append(36, '\0');
    for (int i = 0; i < 3; ++i) text16(h, "");
    put16(h, 0);  // temperature sensors
    put16(h, 0);  // board mode
    text16(h, "n/a");
    put16(h, 1);  // one signal group
    text16(h, "Port A");
    text16(h, "A");
    put16(h, 1);
    put16(h, n_ch);
    put16(h, 0);
    for (int c = 0; c < n_ch; ++c) {
      text16(h, "A-000");
      text16(h, "A-000");
      put32(h, 0);
      put16(h, 0);  // amplifier
      put16(h, 1);  // enabled
      h.append(20, '\0');
    }
    const int64_t block_bytes = 4 * 128 + 2 * int64_t(n_ch) * 128;
    const int64_t size = int64_t(h.size()) + blocks * block_bytes;
    std::error_code ec;
    if (fs::exists(p, ec) && int64_t(fs::file_size(p, ec)) == size) return p.string();
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(h.data(), std::streamsize(h.size()));
    std::string block;
    Samples g;
    for (int64_t b = 0; b < blocks; ++b) {
      block.clear();
      for (int i = 0; i < 128; ++i) put32(block, uint32_t(b * 128 + i));
      for (int c = 0; c < n_ch * 128; ++c) put16(block, 32768 + g.next());
      out.write(block.data(), std::streamsize(block.size()));
    }
    return p.string();
  }();
  return path;
}

// SpikeGLX: 65 stored channels (64 and a sync channel) per sample time, the
// .meta file and geometry.txt in a folder of their own.
const std::string& spikeglx_file() {
  static std::string path = [] {
    const int64_t times = bench_seconds() * fs_hz;
    fs::path folder = bench_files::folder() / ("bw_bench_spikeglx_" + std::to_string(bench_seconds()) + "s");
    fs::create_directories(folder);
    fs::path p = folder / "run_g0_t0.imec0.ap.bin";
    const int64_t size = times * (n_ch + 1) * 2;
    std::ofstream(folder / "run_g0_t0.imec0.ap.meta")
        << "nSavedChans=" << n_ch + 1 << "\nsnsApLfSy=" << n_ch << ",0,1\nimSampRate=30000\nimAiRangeMax=0.62\n"
        << "imMaxInt=2048\nfileSizeBytes=" << size << "\n";
    std::ofstream geometry(folder / "geometry.txt");
    for (int c = 0; c < n_ch; ++c) geometry << 32 * (c % 2) << " " << 15 * (c / 2) << "\n";
    std::error_code ec;
    if (fs::exists(p, ec) && int64_t(fs::file_size(p, ec)) == size) return p.string();
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    std::string piece;
    Samples g;
    for (int64_t done = 0; done < times; done += 30000) {
      piece.clear();
      int64_t k = std::min<int64_t>(30000, times - done);
      for (int64_t i = 0; i < k * (n_ch + 1); ++i) put16(piece, g.next());
      out.write(piece.data(), std::streamsize(piece.size()));
    }
    return p.string();
  }();
  return path;
}

void plain_read(benchmark::State& state, const std::string& path) {
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    int64_t sum = 0;
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) sum += buf[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(path)));
}

void BM_read_intan_rhd(benchmark::State& state) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const std::string& path = intan_file();
  for (auto _ : state) {
    close_recording();
    no_config_file = true;
    recording_format = format_rhd;
    bool failed = true, aborted = false;
    read_intan_rhd_file(path, failed, aborted, nullptr, 0);
    if (failed) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(path)));
  close_recording();
  platform::set_front_end(nullptr);
}
BENCHMARK(BM_read_intan_rhd)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_plain_read_of_the_rhd_file(benchmark::State& state) { plain_read(state, intan_file()); }
BENCHMARK(BM_plain_read_of_the_rhd_file)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_read_spikeglx_bin(benchmark::State& state) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  const std::string& path = spikeglx_file();
  for (auto _ : state) {
    close_recording();
    recording_format = format_spikeglx;
    data_file_path = path;
    bool failed = true, aborted = false;
    read_neuropixels_file(failed, aborted, nullptr, 0);
    if (failed) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(path)));
  close_recording();
  platform::set_front_end(nullptr);
}
BENCHMARK(BM_read_spikeglx_bin)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_plain_read_of_the_bin_file(benchmark::State& state) { plain_read(state, spikeglx_file()); }
BENCHMARK(BM_plain_read_of_the_bin_file)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// NEV: 64 electrodes, 1,000,000 packets of 48 samples, units 0..3.
const std::string& nev_file() {
  static std::string path = [] {
    const int64_t packets = 1000000;
    fs::path p = bench_files::folder() / "bw_bench_1M.nev";
    std::string h;
    h += "NEURALEV";
    h.append(8, '\0');
    put32(h, 104);
    put32(h, 30000);
    put32(h, 30000);
    h.append(16, '\0');
    h.append(32 + 256, '\0');
    put32(h, n_ch);
    for (int e = 1; e <= n_ch; ++e) {
      h += "NEUEVWAV";
      put16(h, e);
      put16(h, 1);
      put16(h, 250);
      h.append(18, '\0');
    }
    const int64_t size = int64_t(h.size()) + packets * 104;
    std::error_code ec;
    if (fs::exists(p, ec) && int64_t(fs::file_size(p, ec)) == size) return p.string();
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(h.data(), std::streamsize(h.size()));
    std::string packet;
    Samples g;
    for (int64_t k = 0; k < packets; ++k) {
      packet.clear();
      put32(packet, uint32_t(k * 30));
      put16(packet, int32_t(1 + k % n_ch));
      packet.push_back(char(k % 4));
      packet.push_back('\0');
      for (int j = 0; j < 48; ++j) put16(packet, g.next());
      out.write(packet.data(), std::streamsize(packet.size()));
    }
    return p.string();
  }();
  return path;
}

void read_nev_for_bench(benchmark::State& state) {
  close_recording();
  no_config_file = true;
  recording_format = format_nev;
  data_file_path = nev_file();
  bool failed = true, aborted = false;
  read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
  recording_file_path = data_file_path;
  if (failed) state.SkipWithError("read failed");
}

void BM_read_nev_1M_packets(benchmark::State& state) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  for (auto _ : state) read_nev_for_bench(state);
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(nev_file())));
  close_recording();
  platform::set_front_end(nullptr);
}
BENCHMARK(BM_read_nev_1M_packets)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// Times and reports a record reader: `read` opens the recording (after
// closing the one before) and says whether it succeeded.
void time_record_reads(benchmark::State& state, const std::function<bool()>& read) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  int64_t faults = 0, stored = 0;
  for (auto _ : state) {
    const int64_t before = bench_files::page_faults();
    close_recording();
    if (!read()) state.SkipWithError("read failed");
    faults += bench_files::page_faults() - before;
    stored += int64_t(n_channels) * n_samples * 2;
  }
  state.counters["record_GBps"] = benchmark::Counter(double(stored) / 1e9, benchmark::Counter::kIsRate);
  state.counters["faults_per_read"] = double(faults) / double(state.iterations());
  state.counters["load_1min"] = bench_files::load_1min();
  close_recording();
  platform::set_front_end(nullptr);
}

// The NEV file above laid out as a continuous record ("treat event based
// recording as continuous"): each waveform at its time in its channel, 2.5 %
// of a 1,000-second record of 64 channels written.
void BM_read_nev_as_continuous(benchmark::State& state) {
  treat_event_based_as_continuous = true;
  time_record_reads(state, [] {
    no_config_file = true;
    recording_format = format_nev;
    data_file_path = nev_file();
    bool failed = true, aborted = false;
    read_blackrock_nev_file(data_file_path, failed, aborted, nullptr, 0);
    return !failed;
  });
  treat_event_based_as_continuous = false;
}
BENCHMARK(BM_read_nev_as_continuous)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// Neuralynx .ncs: one channel at 32 kHz for six times the length (an hour
// by default), in records of 512 samples.
const std::string& ncs_file() {
  static std::string path = [] {
    const int64_t records = bench_seconds() * 6 * 32000 / 512;
    fs::path p = bench_files::folder() / "bw_bench_channel.ncs";
    std::string h = "######## Neuralynx Data File Header\r\n\t-ADBitVolts\t0.000000244140625\r\n";
    h.resize(16384, '\0');
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(h.data(), std::streamsize(h.size()));
    std::string rec;
    Samples g;
    for (int64_t k = 0; k < records; ++k) {
      rec.clear();
      const int64_t t = k * 16000;  // µs: 512 samples at 32 kHz
      put32(rec, uint32_t(t));
      put32(rec, uint32_t(t >> 32));
      put32(rec, 0);
      put32(rec, 32000);
      put32(rec, 512);
      for (int i = 0; i < 512; ++i) put16(rec, g.next());
      out.write(rec.data(), std::streamsize(rec.size()));
    }
    return p.string();
  }();
  return path;
}

void BM_read_neuralynx_ncs(benchmark::State& state) {
  const std::string& path = ncs_file();
  time_record_reads(state, [&] {
    recording_format = format_ncs;
    data_file_path = path;
    bool ok = false, aborted = false;
    read_ncs_file(path, ok, aborted, nullptr, 0);
    return ok && !aborted;
  });
}
BENCHMARK(BM_read_neuralynx_ncs)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_plain_read_of_the_ncs_file(benchmark::State& state) { plain_read(state, ncs_file()); }
BENCHMARK(BM_plain_read_of_the_ncs_file)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// .tsf (format 1002): the 64 channels one after the other, written by the
// program's own writer.
const std::string& tsf_file() {
  static std::string path = [] {
    const int32_t samples = int32_t(bench_seconds() * fs_hz);
    fs::path p = bench_files::folder() / "bw_bench_recording.tsf";
    std::vector<int16_t> channel(static_cast<size_t>(samples));
    Samples g;
    for (int16_t& v : channel) v = g.next();
    TsfContent c;
    c.sampling_frequency = fs_hz;
    c.n_channels = n_ch;
    c.n_samples = samples;
    for (int k = 0; k < n_ch; ++k) c.xy.push_back({int16_t(32 * (k % 2)), int16_t(15 * (k / 2))});
    c.channel_samples = [&](int32_t) { return channel.data(); };
    if (!write_tsf_content(p.string(), c)) return std::string();
    return p.string();
  }();
  return path;
}

void BM_read_tsf(benchmark::State& state) {
  const std::string& path = tsf_file();
  time_record_reads(state, [&] {
    recording_format = format_tsf;
    data_file_path = path;
    int32_t status = -1;
    bool memory_error = false;
    read_tsf_file(path, nullptr, 0, status, memory_error);
    return status == 0;
  });
}
BENCHMARK(BM_read_tsf)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_plain_read_of_the_tsf_file(benchmark::State& state) { plain_read(state, tsf_file()); }
BENCHMARK(BM_plain_read_of_the_tsf_file)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

// .mcd through a Neuroshare library: a stand-in that describes 60 analog
// entities of 25 kHz for half the length and makes their samples (volts,
// 64-bit reals) as they are asked for, as the library converts a file's.
namespace mcd_standin {
constexpr uint32_t entities = 60;
uint32_t items() { return uint32_t(bench_seconds() / 2 * 25000); }
void put_u32(void* info, size_t at, uint32_t v) { std::memcpy(static_cast<char*>(info) + at, &v, 4); }
int32_t open_file(const char*, uint32_t* file) {
  *file = 1;
  return 0;
}
int32_t file_info(uint32_t, void* info, uint32_t size) {
  std::memset(info, 0, size);
  put_u32(info, 32, entities);
  return 0;
}
int32_t entity_info(uint32_t, uint32_t, void* info, uint32_t size) {
  std::memset(info, 0, size);
  put_u32(info, 32, 2);  // analog
  put_u32(info, 36, items());
  return 0;
}
int32_t no_info(uint32_t, uint32_t, void*, uint32_t) { return -1; }
int32_t analog_info(uint32_t, uint32_t entity, void* info, uint32_t size) {
  std::memset(info, 0, size);
  const double rate = 25000.0, x = 100.0 * (entity % 8), y = 100.0 * (entity / 8);
  std::memcpy(info, &rate, 8);
  std::memcpy(static_cast<char*>(info) + 48, &x, 8);
  std::memcpy(static_cast<char*>(info) + 56, &y, 8);
  return 0;
}
int32_t analog_data(uint32_t, uint32_t entity, uint32_t first, uint32_t count, uint32_t* returned, double* data) {
  const uint32_t n = first < items() ? std::min(count, items() - first) : 0;
  uint32_t r = entity * 7919u + first;
  for (uint32_t i = 0; i < n; ++i) {
    r = r * 1664525u + 1013904223u;
    data[i] = double(int32_t(r >> 22) - 512) / mcd_units_per_volt;
  }
  *returned = n;
  return 0;
}
int32_t close_file(uint32_t) { return 0; }
}  // namespace mcd_standin

void BM_read_mcd_through_a_library(benchmark::State& state) {
  NeuroshareApi api;
  api.ns_OpenFile = mcd_standin::open_file;
  api.ns_GetFileInfo = mcd_standin::file_info;
  api.ns_GetEntityInfo = mcd_standin::entity_info;
  api.ns_GetEventInfo = mcd_standin::no_info;
  api.ns_GetAnalogInfo = mcd_standin::analog_info;
  api.ns_GetAnalogData = mcd_standin::analog_data;
  api.ns_CloseFile = mcd_standin::close_file;
  time_record_reads(state, [&] {
    recording_format = format_mcd;
    no_config_file = true;
    data_file_path = (bench_files::folder() / "stand-in.mcd").string();
    int32_t code = -5;
    bool allocation_failed = false;
    read_mcd_file(api, data_file_path, code, allocation_failed, nullptr, 0);
    return code == 0;
  });
}
BENCHMARK(BM_read_mcd_through_a_library)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_export_nev_1M_packets(benchmark::State& state) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  read_nev_for_bench(state);
  const std::string target = (bench_files::folder() / "bw_bench_1M_sorted.nev").string();
  for (auto _ : state) {
    std::string reason;
    if (!copy_nev_with_units(recording_file_path, target, reason, nullptr, 0)) state.SkipWithError(reason.c_str());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(nev_file())));
  state.counters["events"] = double(n_events);
  close_recording();
  std::error_code ec;
  fs::remove(target, ec);
  platform::set_front_end(nullptr);
}
BENCHMARK(BM_export_nev_1M_packets)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
