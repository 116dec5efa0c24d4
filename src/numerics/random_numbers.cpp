// Random-number generators (numerical and utility routines).
// MT19937-64 follows the published algorithm and constants (Matsumoto and
// Nishimura); the Park–Miller "minimal standard" generator is evaluated by
// Schrage's method without overflow and shuffled through a 32-entry
// Bays–Durham table; Gaussian deviates come in pairs from Marsaglia's polar
// method, the second kept as a spare for the next call.
#include "numerics/random_numbers.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/run_log.h"

// Draws uniform and Gaussian deviates from generator states held per thread, so drawing on one
// thread leaves the others unchanged. Twister draws go through mt64_next, shuffle draws through
// uniform_draw, which works on the thread's table or on a batch's local copy. Bulk work copies the
// state into a stream, draws pairs serially, computes values from the pairs alone and then puts
// the state back.
thread_local uint64_t mt64_state[mt64_n] = {};
// 312 means seeded with no word left; smaller values index the next word to hand out.
thread_local int32_t mt64_index = mt64_n + 1;
thread_local int32_t uniform_shuffle_table[32] = {};
thread_local int32_t uniform_shuffle_last = 0;
thread_local int32_t gaussian_have_spare = 0;
thread_local float gaussian_spare = 0.0f;
thread_local int32_t gaussian_mt_have_spare = 0;
thread_local double gaussian_mt_spare = 0.0;
thread_local int32_t lcg64_state = 98923033;

namespace {

constexpr int32_t mt64_m = 156;
constexpr uint64_t mt64_matrix = 0xB5026F5AA96619E9ULL;
constexpr uint64_t mt64_upper_mask = 0xFFFFFFFF80000000ULL;  // 33 most significant bits
constexpr uint64_t mt64_lower_mask = 0x7FFFFFFFULL;          // 31 least significant bits

// Renews the words in place, so the order must be ascending: words 0 to 155 read a partner not yet
// renewed, words 156 to 310 a renewed one, and the last wraps round to the new mt[0].
void mt64_twist() {
  uint64_t* mt = mt64_state;
  auto mix = [](uint64_t upper, uint64_t lower) {
    const uint64_t x = (upper & mt64_upper_mask) | (lower & mt64_lower_mask);
    return (x >> 1) ^ ((x & 1u) ? mt64_matrix : 0u);
  };
  int32_t i = 0;
  for (; i < mt64_n - mt64_m; ++i) mt[i] = mt[i + mt64_m] ^ mix(mt[i], mt[i + 1]);
  for (; i < mt64_n - 1; ++i) mt[i] = mt[i + (mt64_m - mt64_n)] ^ mix(mt[i], mt[i + 1]);
  mt[mt64_n - 1] = mt[mt64_m - 1] ^ mix(mt[mt64_n - 1], mt[0]);
}

uint64_t mt64_next() {
  if (mt64_index >= mt64_n) {
    // Must precede the twist, since twisting an all-zero state gives zeros again.
    if (mt64_index == mt64_n + 1) mt64_init(5489);
    mt64_twist();
    mt64_index = 0;
  }
  uint64_t y = mt64_state[mt64_index++];
  y ^= (y >> 29) & 0x5555555555555555ULL;
  y ^= (y << 17) & 0x71D67FFFEDA60000ULL;
  y ^= (y << 37) & 0xFFF7EEE000000000ULL;
  y ^= y >> 43;
  return y;
}

constexpr int32_t pm_modulus = 2147483647;
constexpr int32_t pm_q = 127773;
constexpr int32_t pm_r = 2836;
constexpr int32_t shuffle_divisor = 1 << 26;  // 1 + (modulus − 1) / 32
constexpr float uniform_scale = 4.656613e-10f;
constexpr float uniform_largest = 0.99999988f;

}  // namespace

void mt64_init(uint64_t seed) {
  mt64_state[0] = seed;
  for (int32_t i = 1; i < mt64_n; ++i)
    mt64_state[i] = 6364136223846793005ULL * (mt64_state[i - 1] ^ (mt64_state[i - 1] >> 62)) + uint64_t(i);
  mt64_index = mt64_n;
}

void mt64_init_by_array(const uint64_t* key, int64_t key_length) {
  mt64_init(19650218ULL);
  if (key_length < 1) return;  // an empty key leaves the plain seeding
  uint64_t* mt = mt64_state;
  int64_t i = 1, j = 0;
  // Running for the longer length uses every key word. A two-word key takes 312 steps, so word 1
  // is mixed twice and the next loop starts at word 2.
  for (int64_t k = (mt64_n > key_length ? mt64_n : key_length); k > 0; --k) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 62)) * 3935559000370003845ULL)) + key[j] + uint64_t(j);
    ++i;
    ++j;
    if (i >= mt64_n) {
      mt[0] = mt[mt64_n - 1];
      i = 1;
    }
    if (j >= key_length) j = 0;
  }
  for (int64_t k = mt64_n - 1; k > 0; --k) {
    mt[i] = (mt[i] ^ ((mt[i - 1] ^ (mt[i - 1] >> 62)) * 2862933555777941757ULL)) - uint64_t(i);
    ++i;
    if (i >= mt64_n) {
      mt[0] = mt[mt64_n - 1];
      i = 1;
    }
  }
  // The set top bit keeps the state from being all zero, which the twist could not leave.
  mt[0] = 1ULL << 63;
}

// Dividing 53 bits by 2^53 - 1 lets the largest draw give exactly 1.
double mt64_random() { return double(mt64_next() >> 11) * (1.0 / 9007199254740991.0); }

int64_t mt64_random_int8() { return int64_t(mt64_next()); }

double mt64_random_half_open() { return double(mt64_next() >> 11) * (1.0 / 9007199254740992.0); }

// Half a step is added to a 52-bit integer, so the extremes are 2^-53 and 1 - 2^-53.
double mt64_random_open() { return (double(mt64_next() >> 12) + 0.5) * (1.0 / 4503599627370496.0); }

void gaussian_random_mt(double mean, double sd, double& result) {
  if (gaussian_mt_have_spare == 1) {
    gaussian_mt_have_spare = 0;
    result = mean + sd * gaussian_mt_spare;
    return;
  }
  double p, q, r;
  // A point outside the unit circle is redrawn, and so is r = 0, which has no logarithm.
  do {
    p = 2.0 * mt64_random() - 1.0;
    q = 2.0 * mt64_random() - 1.0;
    r = p * p + q * q;
  } while (!(r > 0.0 && r < 1.0));
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  // The spare is kept without mean and sd, so the next call applies its own.
  gaussian_mt_spare = p * f;
  gaussian_mt_have_spare = 1;
  result = mean + sd * (q * f);
}

// Needs s in 1 .. 2^31 - 2; zero would stay zero. Both products fit 32 bits, and a negative
// difference is brought back by one modulus: s = 127773 gives k = 1, then -2836, then 2147480811.
void park_miller_step(int32_t& s) {
  const int32_t k = s / pm_q;
  s = 16807 * (s - k * pm_q) - pm_r * k;
  if (s < 0) s += pm_modulus;
}

UniformShuffleState uniform_shuffle_state() {
  UniformShuffleState s;
  for (int k = 0; k < 32; ++k) s.table[k] = uniform_shuffle_table[k];
  s.last = uniform_shuffle_last;
  return s;
}

void set_uniform_shuffle_state(const UniformShuffleState& state) {
  for (int k = 0; k < 32; ++k) uniform_shuffle_table[k] = state.table[k];
  uniform_shuffle_last = state.last;
}

namespace {

// One draw of the shuffle generator on a given table and last draw, so that
// a long run can keep the state in local variables.
inline float uniform_draw(int32_t& seed, int32_t* table, int32_t& last) {
  if (seed <= 0 || last == 0) {
    // A negative seed starts from its absolute value, -5 from 5; zero, and a positive seed that
    // meets an unfilled table, start from 1.
    seed = (-seed < 1) ? 1 : -seed;
    // 40 steps; the values after steps 9..40 fill entries 31..0.
    for (int32_t step = 1; step <= 40; ++step) {
      park_miller_step(seed);
      if (step >= 9) table[31 - (step - 9)] = seed;
    }
  }
  park_miller_step(seed);
  // The previous draw picks the entry, 0 giving 0 and 2147483646 giving 31. Table values are
  // positive, so last becomes nonzero and stops marking the table as unfilled.
  const int32_t j = last / shuffle_divisor;
  const int32_t y = table[j];
  table[j] = seed;
  last = y;
  const float value = float(y) * uniform_scale;
  // A y close to the modulus rounds to 2^31 as a float and would scale to 1, hence the cap.
  return value > uniform_largest ? uniform_largest : value;
}

// The polar method's accepted pair (p, q) with r = p² + q² in (0, 1).
inline void polar_pair(int32_t& seed, int32_t* table, int32_t& last, float& p, float& q, float& r) {
  do {
    p = 2.0f * uniform_draw(seed, table, last) - 1.0f;
    q = 2.0f * uniform_draw(seed, table, last) - 1.0f;
    r = p * p + q * q;
  } while (!(r > 0.0f && r < 1.0f));
}

inline float polar_factor(float r) { return std::sqrt(-2.0f * std::log(r) / r); }

}  // namespace

float uniform_random(int32_t& seed) { return uniform_draw(seed, uniform_shuffle_table, uniform_shuffle_last); }

void gaussian_random(int32_t& seed, float mean, float sd, float& result) {
  if (gaussian_have_spare == 1) {
    // The spare belongs to the thread, not to a seed, so this call leaves seed as it was.
    gaussian_have_spare = 0;
    result = mean + sd * gaussian_spare;
    return;
  }
  float p, q, r;
  polar_pair(seed, uniform_shuffle_table, uniform_shuffle_last, p, q, r);
  const float f = polar_factor(r);
  gaussian_spare = p * f;
  gaussian_have_spare = 1;
  result = mean + sd * (q * f);
}

GaussianStream take_gaussian_stream(int32_t seed) {
  GaussianStream s;
  s.seed = seed;
  s.shuffle = uniform_shuffle_state();
  s.have_spare = gaussian_have_spare == 1;
  s.spare = gaussian_spare;
  return s;
}

void put_gaussian_stream(const GaussianStream& s, int32_t& seed) {
  seed = s.seed;
  set_uniform_shuffle_state(s.shuffle);
  gaussian_have_spare = s.have_spare ? 1 : 0;
  gaussian_spare = s.spare;
}

void draw_gaussian_batch(GaussianStream& s, int64_t n, GaussianBatch& batch) {
  batch.n = std::max<int64_t>(n, 0);
  batch.has_lead = false;
  batch.pairs.clear();
  if (batch.n == 0) return;
  // Five values with a spare need the lead and two pairs; without one they need three pairs, and
  // the last p waits as the new spare.
  int64_t room = batch.n;
  if (s.have_spare) {
    batch.has_lead = true;
    batch.lead = s.spare;
    s.have_spare = false;
    --room;
  }
  // The uniform stream is inherently serial: the accepted pairs are drawn
  // in order with the generator state in locals. The logarithms and roots,
  // most of the cost, depend on nothing but their own pair.
  const int64_t pairs = (room + 1) / 2;
  batch.pairs.resize(size_t(pairs) * 3);
  int32_t seed = s.seed;
  int32_t table[32];
  for (int k = 0; k < 32; ++k) table[k] = s.shuffle.table[k];
  int32_t last = s.shuffle.last;
  for (int64_t t = 0; t < pairs; ++t) {
    float* e = batch.pairs.data() + 3 * t;
    polar_pair(seed, table, last, e[0], e[1], e[2]);
  }
  s.seed = seed;
  for (int k = 0; k < 32; ++k) s.shuffle.table[k] = table[k];
  s.shuffle.last = last;
  if (room % 2 == 1) {  // the last pair's second value waits for the next draw
    const float* e = batch.pairs.data() + 3 * (pairs - 1);
    s.spare = e[0] * polar_factor(e[2]);
    s.have_spare = true;
  }
}

void gaussian_batch_values(const GaussianBatch& batch, float mean, float sd, float* out, int64_t from, int64_t to) {
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, batch.n);
  const int64_t lead = batch.has_lead ? 1 : 0;
  const float* pqr = batch.pairs.data();
  int64_t v = from;
  if (v < to && v < lead) {
    out[v] = mean + sd * batch.lead;
    ++v;
  }
  // Value lead + 2t is pair t's first (q f), lead + 2t + 1 its second (p f).
  if (v < to && (v - lead) % 2 == 1) {
    // The range starts on a pair's second value: with a lead, from = 2 gives v - lead = 1, the p
    // of pair 0.
    const float* e = pqr + 3 * ((v - lead) / 2);
    out[v] = mean + sd * (e[0] * polar_factor(e[2]));
    ++v;
  }
  for (; v < to; v += 2) {
    const float* e = pqr + 3 * ((v - lead) / 2);
    const float f = polar_factor(e[2]);
    out[v] = mean + sd * (e[1] * f);
    if (v + 1 < to) out[v + 1] = mean + sd * (e[0] * f);
  }
}

void gaussian_batch_values(const GaussianBatch& batch, float mean, float sd, float* out, bool parallel) {
  constexpr int64_t block = 32768;
  // Rounded up: 40000 values make two blocks, the second cut to batch.n by the callee. Blocks
  // write disjoint parts of out.
  const int64_t n_blocks = (batch.n + block - 1) / block;
#pragma omp parallel for schedule(static) if (parallel && n_blocks > 1)
  for (int64_t b = 0; b < n_blocks; ++b) gaussian_batch_values(batch, mean, sd, out, b * block, (b + 1) * block);
}

void gaussian_random_fill(int32_t& seed, float mean, float sd, float* out, int64_t n, bool parallel) {
  // An empty request leaves seed, table and spare alone and needs no out buffer.
  if (n <= 0) return;
  GaussianStream s = take_gaussian_stream(seed);
  GaussianBatch batch;
  draw_gaussian_batch(s, n, batch);
  gaussian_batch_values(batch, mean, sd, out, parallel);
  put_gaussian_stream(s, seed);
}

int64_t lcg64_random_int8(int32_t& seed) {
  const int32_t a = int32_t(uint32_t(lcg64_state) * 1664525u + 1013904223u);
  const int32_t b = int32_t(uint32_t(seed) * 1664525u + 1013904223u);
  lcg64_state = a;
  seed = b;
  // Both halves are sign-extended, so a negative b takes one from the upper half: a = 1, b = -1
  // gives 2^32 - 1.
  return int64_t((uint64_t(int64_t(a)) << 32) + uint64_t(int64_t(b)));
}

double lcg64_random(int32_t& seed) {
  const int64_t v = lcg64_random_int8(seed);
  // The scale runs downwards: -2^63 gives 1, 0 gives 0.5, and 2^63 - 1, rounded to 2^63, gives 0.
  return (1.0 - double(v) * 0x1p-63) / 2.0;
}

double shuffle_draw_test(int32_t& seed) {
  const float first = uniform_random(seed);
  const float second = uniform_random(seed);
  platform::run_log_write(std::to_string(first));
  platform::run_log_write(std::to_string(second));
  return -4294967296.0;
}
