// Speed of a whole autosort of a synthetic 64-channel polytrode (two
// columns, 25 µm pitch), 30 kHz, with 24 units along the probe (troughs
// 0.2-0.3 ms wide at half depth, 100-250 µV, 5-15 Hz) in Gaussian noise of
// 10 µV: detection, first pass, pair stages and final check.
//
// The first argument is the recording's length in seconds (60, and 600 for
// the ten-minute case: --benchmark_filter=/600/), the second the threads:
// 1 runs with the parallel loops off (the floor), 8 with eight threads. The
// floor of a length runs first, on the same recording, so the row of the
// eight-thread run shows the floor beside its own time (floor_s, speedup)
// and whether the two runs sorted alike (same = 1: equal result hashes).
// Each row also gives the wall seconds of the stages (detect_s, first_s,
// pairs_s, final_s) and the process's processor seconds over the run and
// over each stage (cpu_s, detect_cpu, ...: near the thread count times the
// wall time, threads busy or spinning; near the wall time, one works) and the one-minute load average of the machine
// before and after the run (load0, load1). Run it with
// OMP_WAIT_POLICY=active to see the runtime's spinning waits instead.
#include <benchmark/benchmark.h>

#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <vector>

#include "../tests/autosort/autosort_run_fixture.h"
#include "../tests/detection/detection_fixture.h"
#include "autosort/autosort_driver.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "resources.h"

namespace {

struct Unit {
  double x = 0.0, y = 0.0, z = 0.0, amp = 0.0, sd = 0.0;
  std::vector<int64_t> times;
};

// The recording of the given length; the channels are written in parallel,
// each with the additions in the order of a serial pass (unit by unit,
// spike by spike), so the samples do not depend on the thread count.
void make_polytrode(int32_t seconds) {
  const int32_t fs = 30000, nc = 64;
  const int32_t n = fs * seconds;
  detection_test::make_recording(nc, n, fs, 0.25f);
  autosort_test::two_column_layout(25);
  std::mt19937 gen(77);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::vector<Unit> units(24);
  for (int32_t u = 0; u < 24; ++u) {
    Unit& un = units[size_t(u)];
    un.y = 10.0 + 770.0 * u / 23.0, un.x = (u % 3) * 12.0, un.z = 10.0 + 10.0 * (u % 3);
    un.amp = 100.0 + 150.0 * u01(gen);
    un.sd = 0.085 + 0.04 * u01(gen);
    const double rate = 5.0 + 10.0 * u01(gen);
    double t = 100;
    while (true) {
      t += fs * (0.002 - std::log(u01(gen) + 1e-12) / rate);
      if (t >= n - 200) break;
      un.times.push_back(int64_t(t));
    }
  }
#pragma omp parallel for schedule(dynamic, 1)
  for (int32_t c = 1; c <= nc; ++c) {
    std::mt19937 g(uint32_t(1000 + c));
    std::normal_distribution<float> nz(0.0f, 40.0f);  // 10 µV at 0.25 µV per bit
    for (int64_t s = 1; s <= n; ++s) voltage_data(s, c) = int16_t(std::lround(nz(g)));
    for (const Unit& un : units) {
      const double d = std::sqrt((channel_xy[c].x - un.x) * (channel_xy[c].x - un.x) +
                                 (channel_xy[c].y - un.y) * (channel_xy[c].y - un.y) + un.z * un.z);
      const double a = un.amp / (1.0 + (d / 40.0) * (d / 40.0)) * 4.0;  // A/D units
      if (a < 2.0) continue;
      double shape[150];
      for (int32_t j = -30; j < 120; ++j) {
        const double ms = j * 1000.0 / fs;
        shape[j + 30] = -std::exp(-0.5 * (ms / un.sd) * (ms / un.sd)) +
                        0.3 * std::exp(-0.5 * ((ms - 0.5) / 0.3) * ((ms - 0.5) / 0.3));
      }
      for (int64_t t : un.times)
        for (int32_t j = -30; j < 120; ++j) {
          const int64_t s = t + j;
          voltage_data(s, c) = int16_t(std::clamp<double>(voltage_data(s, c) + a * shape[j + 30], -32768, 32767));
        }
    }
  }
}

// FNV-1a over every event's time, channel and cluster, shown as its last
// five decimal digits: equal runs give equal hashes.
double result_hash() {
  uint32_t h = 2166136261u;
  auto add = [&h](int32_t v) {
    for (int b = 0; b < 4; ++b) {
      h ^= uint32_t(v >> (8 * b)) & 0xFFu;
      h *= 16777619u;
    }
  };
  add(n_events);
  add(n_clusters);
  for (int32_t e = 1; e <= n_events; ++e) {
    add(event_time[e]);
    add(event_channel[e]);
    add(event_cluster[e]);
  }
  return double(h % 100000u);
}

double load_average() {
  double load = -1.0;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1.0;
    std::fclose(f);
  }
  return load;
}

double process_cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Floor {
  double seconds = 0.0, hash = 0.0;
};

void BM_AutosortSynthetic64(benchmark::State& state) {
  static int32_t made_seconds = 0;
  static std::map<int64_t, Floor> floors;  // by length
  const int32_t seconds = int32_t(state.range(0));
  const int threads = int(state.range(1));
  resources::register_dialog_templates();
  platform::headless::ScriptedResponder r;
  platform::headless::HeadlessFrontEnd fe(&r);
  platform::set_front_end(&fe);
  platform::headless::set_failure_handler([](const std::string&) {});
  for (auto _ : state) {
    state.PauseTiming();
    // The autosort reads the voltage record only: both runs of a length
    // sort the same recording.
    if (made_seconds != seconds) {
      omp_set_num_threads(8);
      make_polytrode(seconds);
      made_seconds = seconds;
    }
    clear_event_list();
    n_clusters = 0;
    autosort_test::prepare_autosort_run(threads > 1);
    omp_set_num_threads(std::max(threads, 1));
    r.expect_message_box(platform::answer_ok, "");
    const double load0 = load_average(), cpu0 = process_cpu_seconds();
    state.ResumeTiming();
    run_autosort();
    state.PauseTiming();
    const double cpu = process_cpu_seconds() - cpu0;
    const AutosortStageSeconds& st = autosort_stage_seconds;
    const double hash = result_hash();
    state.counters["events"] = double(n_events);
    state.counters["clusters"] = double(n_clusters);
    state.counters["hash"] = hash;
    state.counters["detect_s"] = st.detection;
    state.counters["first_s"] = st.first_pass;
    state.counters["pairs_s"] = st.pair_stages;
    state.counters["final_s"] = st.final_check;
    state.counters["cpu_s"] = cpu;
    const AutosortStageSeconds& sc = autosort_stage_cpu_seconds;
    state.counters["detect_cpu"] = sc.detection;
    state.counters["first_cpu"] = sc.first_pass;
    state.counters["pairs_cpu"] = sc.pair_stages;
    state.counters["final_cpu"] = sc.final_check;
    state.counters["load0"] = load0;
    state.counters["load1"] = load_average();
    if (threads <= 1) {
      floors[seconds] = {st.total, hash};
    } else if (auto f = floors.find(seconds); f != floors.end() && st.total > 0.0) {
      state.counters["floor_s"] = f->second.seconds;
      state.counters["speedup"] = f->second.seconds / st.total;
      state.counters["same"] = f->second.hash == hash ? 1.0 : 0.0;
    }
    state.ResumeTiming();
  }
  platform::set_front_end(nullptr);
}
BENCHMARK(BM_AutosortSynthetic64)
    ->ArgNames({"s", "threads"})
    ->Args({60, 1})
    ->Args({60, 8})
    ->Args({600, 1})
    ->Args({600, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

// As the program: idle OpenMP threads sleep rather than spin (see
// restart_with_passive_openmp_waits); OMP_WAIT_POLICY or GOMP_SPINCOUNT set
// by hand is kept, and the header names the policy in force.
int main(int argc, char** argv) {
  platform::restart_with_passive_openmp_waits(argv);
  const char* policy = std::getenv("OMP_WAIT_POLICY");
  const char* spin = std::getenv("GOMP_SPINCOUNT");
  benchmark::AddCustomContext("OMP_WAIT_POLICY", policy != nullptr ? policy : "(default)");
  benchmark::AddCustomContext("GOMP_SPINCOUNT", spin != nullptr ? spin : "(default)");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
