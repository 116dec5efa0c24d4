// Speed of reading an NWB data set of 64 channels, 30 kHz and 10 minutes
// (2.3 GB of int16 samples stored samples x channels, as NWB writes them;
// BW_BENCH_NWB_SECONDS sets another length) into the voltage record, with
// the transposition serial and parallel, beside a plain sequential read of
// the same file in 1 MB pieces. The file is written once to the temporary
// folder and is usually in the page cache, so the plain read measures
// memory, not the disk. The browser's dialog is answered by a script.
#include <benchmark/benchmark.h>

#include <hdf5.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/close_recording.h"
#include "core/preferences.h"
#include "core/recording_model.h"
#include "core/stage_hooks.h"
#include "formats/hdf_browser.h"
#include "formats/hdf_readers.h"
#include "platform/headless/headless.h"
#include "numerics/timer.h"
#include "platform/platform.h"
#include "resources.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t n_ch = 64;
constexpr int32_t fs_hz = 30000;

int64_t bench_seconds() {
  const char* s = std::getenv("BW_BENCH_NWB_SECONDS");
  int64_t v = s ? std::atoll(s) : 600;
  return v > 0 ? v : 600;
}

const std::string& bench_file() {
  static std::string path = [] {
    const int64_t points = bench_seconds() * fs_hz;
    fs::path p = fs::temp_directory_path() / ("bw_bench_" + std::to_string(bench_seconds()) + "s.nwb");
    std::error_code ec;
    if (fs::exists(p, ec) && int64_t(fs::file_size(p, ec)) > points * n_ch * 2) return p.string();
    hid_t f = H5Fcreate(p.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    hsize_t dims[2] = {hsize_t(points), hsize_t(n_ch)};
    hid_t space = H5Screate_simple(2, dims, nullptr);
    hid_t lcpl = H5Pcreate(H5P_LINK_CREATE);
    H5Pset_create_intermediate_group(lcpl, 1);
    hid_t ds = H5Dcreate2(f, "/acquisition/ElectricalSeries/data", H5T_STD_I16LE, space, lcpl, H5P_DEFAULT,
                          H5P_DEFAULT);
    std::vector<int16_t> block(size_t(n_ch) * fs_hz);
    uint32_t r = 1;
    for (int64_t done = 0; done < points; done += fs_hz) {
      hsize_t n = hsize_t(std::min<int64_t>(fs_hz, points - done));
      for (size_t i = 0; i < n * n_ch; ++i) {
        r = r * 1664525u + 1013904223u;
        block[i] = int16_t(int32_t(r >> 22) - 512);
      }
      hsize_t start[2] = {hsize_t(done), 0}, count[2] = {n, hsize_t(n_ch)};
      hid_t mem = H5Screate_simple(2, count, nullptr);
      H5Sselect_hyperslab(space, H5S_SELECT_SET, start, nullptr, count, nullptr);
      H5Dwrite(ds, H5T_NATIVE_INT16, mem, space, H5P_DEFAULT, block.data());
      H5Sclose(mem);
    }
    H5Dclose(ds);
    H5Pclose(lcpl);
    H5Sclose(space);
    H5Fclose(f);
    return p.string();
  }();
  return path;
}

void read_nwb(benchmark::State& state, bool parallel) {
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  resources::register_dialog_templates();
  format_reader_hooks.close_recording = [] { close_recording(); };
  const std::string& path = bench_file();
  multi_threaded = parallel;
  init_timer_frequency();
  // BW_BENCH_ECHO=1 shows the reader's rate lines (read and transposition).
  if (std::getenv("BW_BENCH_ECHO")) platform::set_run_log_echo(true);
  for (auto _ : state) {
    state.PauseTiming();
    close_recording();
    r.expect_dialog(hdf_dialog_id, [](platform::Dialog& d) {
      for (int k = 0; k < 3; ++k) d.user_double_click(id_hdf_members, 1);
      d.user_set_text(id_hdf_rate, "30000");
      d.user_set_text(id_hdf_scale, "0.195");
      d.user_press(id_hdf_read);
    });
    hdf_file_path = path;
    recording_format = format_nwb;
    state.ResumeTiming();
    HdfReadResult result;
    read_nwb_hdf_file(result, nullptr, 0);
    if (result.status != 0) state.SkipWithError("read failed");
  }
  state.SetBytesProcessed(state.iterations() * bench_seconds() * fs_hz * n_ch * 2);
  close_recording();
  multi_threaded = true;
  platform::set_front_end(nullptr);
}

void BM_read_nwb_serial(benchmark::State& state) { read_nwb(state, false); }
void BM_read_nwb_parallel(benchmark::State& state) { read_nwb(state, true); }
BENCHMARK(BM_read_nwb_serial)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_read_nwb_parallel)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_plain_sequential_read_nwb(benchmark::State& state) {
  const std::string& path = bench_file();
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    int64_t sum = 0;
    while (in.read(buf.data(), std::streamsize(buf.size())) || in.gcount() > 0) sum += buf[0];
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(fs::file_size(path)));
}
BENCHMARK(BM_plain_sequential_read_nwb)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

}  // namespace
