// Millisecond timer (numerical and utility routines). The counter is the
// system's monotonic clock in nanoseconds (frequency 10^9); readings are
// converted to milliseconds or microseconds exactly, by splitting the
// counter into whole seconds and a remainder so that no product overflows.
#include "numerics/timer.h"

#include <chrono>
#include <thread>

std::atomic<int64_t> timer_frequency{0};

namespace {

int64_t monotonic_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t monotonic_frequency = 1000000000;
std::atomic<timer_counter_source> counter_source{monotonic_nanoseconds};
std::atomic<int64_t> counter_frequency{monotonic_frequency};

}  // namespace

void set_timer_counter_source(timer_counter_source source, int64_t frequency) {
  if (source == nullptr) {
    counter_source = monotonic_nanoseconds;
    counter_frequency = monotonic_frequency;
  } else {
    counter_source = source;
    counter_frequency = frequency;
  }
}

int64_t scale_counter(int64_t counter, int64_t scale, int64_t frequency) {
  return int64_t((__int128(counter) * scale) / frequency);
}

void init_timer_frequency() { timer_frequency = counter_frequency.load(); }

void time_ms(int64_t& t) {
  const int64_t f = timer_frequency.load();
  if (f == 0) return;
  t = scale_counter(counter_source.load()(), 1000, f);
}

void time_us(int64_t& t) {
  const int64_t f = timer_frequency.load();
  if (f == 0) return;
  t = scale_counter(counter_source.load()(), 1000000, f);
}

void wait_ms(int32_t ms) {
  if (ms <= 0) return;
  if (timer_frequency.load() == 0) init_timer_frequency();
  int64_t t0 = 0, t = 0;
  time_ms(t0);
  // Polls the clock; yields between readings rather than spinning a core.
  do {
    std::this_thread::yield();
    time_ms(t);
  } while (t - t0 < ms);
}
