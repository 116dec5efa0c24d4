// Millisecond timer: a monotonic clock for elapsed times and short waits.
// Workers time their stages with time_ms; polling loops give up after a
// time limit; the autorecover save uses time_us.
#pragma once

#include <atomic>
#include <cstdint>

// Counts per second of the counter; 0 until init_timer_frequency has run.
// Atomic: the template alignment sets it again (same value) from a worker.
extern std::atomic<int64_t> timer_frequency;

void init_timer_frequency();
// t = counter × 1000 ÷ timer_frequency (unchanged while the frequency is 0).
void time_ms(int64_t& t);
// t = counter × 1,000,000 ÷ timer_frequency (unchanged while the frequency is 0).
void time_us(int64_t& t);
// Returns once at least ms milliseconds have passed (at once for ms <= 0).
void wait_ms(int32_t ms);

// counter × scale ÷ frequency, exact and truncating, without overflow of
// the product for any 64-bit counter and frequency.
int64_t scale_counter(int64_t counter, int64_t scale, int64_t frequency);

// Test hooks: replace the counter source and its frequency (nullptr restores
// the system's monotonic clock).
using timer_counter_source = int64_t (*)();
void set_timer_counter_source(timer_counter_source source, int64_t frequency);
