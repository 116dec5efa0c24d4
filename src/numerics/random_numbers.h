// Random-number generators: the 64-bit Mersenne Twister (Poisson trains,
// Gaussian noise), the Park–Miller minimal standard generator with a
// Bays–Durham shuffle (sub-sampling, test data) with polar-method Gaussian
// deviates on each, and a pair of combined 32-bit congruential generators.
// Every generator state is per thread: parallel loops each draw their own
// reproducible sequence, and no two threads ever update one state at once.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t mt64_n = 312;

// Generator states (per thread), with the initial values of a new thread.
extern thread_local uint64_t mt64_state[mt64_n];      // zero
extern thread_local int32_t mt64_index;               // 313: never seeded
extern thread_local int32_t uniform_shuffle_table[32];  // zero
extern thread_local int32_t uniform_shuffle_last;     // 0: table not filled
extern thread_local int32_t gaussian_have_spare;      // 0
extern thread_local float gaussian_spare;
extern thread_local int32_t gaussian_mt_have_spare;   // 0
extern thread_local double gaussian_mt_spare;
extern thread_local int32_t lcg64_state;              // 98923033

// Mersenne Twister MT19937-64.
void mt64_init(uint64_t seed);
void mt64_init_by_array(const uint64_t* key, int64_t key_length);
double mt64_random();            // [0, 1]
int64_t mt64_random_int8();      // the next 64-bit output
double mt64_random_half_open();  // [0, 1)
double mt64_random_open();       // (0, 1)
void gaussian_random_mt(double mean, double sd, double& result);

// The shuffle generator's state of the calling thread (its table and last
// draw), to be put aside and back; all zero is the state of a thread that
// has never drawn.
struct UniformShuffleState {
  int32_t table[32] = {};
  int32_t last = 0;
};
UniformShuffleState uniform_shuffle_state();
void set_uniform_shuffle_state(const UniformShuffleState& state);

// Park–Miller with shuffle; each caller keeps its own seed variable (most
// start at -1: a seed <= 0 refills the shuffle table).
float uniform_random(int32_t& seed);  // [4.656613e-10, 0.99999988]
void gaussian_random(int32_t& seed, float mean, float sd, float& result);
// The same n values, in the same order and with the same state left behind
// (seed, shuffle table, spare), as n calls of gaussian_random. The uniform
// draws stay serial; the rest of the work is shared among threads when
// `parallel` is set, which changes no value.
void gaussian_random_fill(int32_t& seed, float mean, float sd, float* out, int64_t n, bool parallel);

// The same sequence drawn in pieces, possibly on another thread: the
// generator's state (a seed and the calling thread's shuffle table and
// spare) taken out into a stream, batches of values drawn from it in turn
// (the serial part: the accepted pairs of the polar method), their values
// computed later (in parallel when asked), and the state put back. The
// values of consecutive batches are those of consecutive gaussian_random
// calls.
struct GaussianStream {
  int32_t seed = 0;
  UniformShuffleState shuffle;
  bool have_spare = false;
  float spare = 0.0f;
};
struct GaussianBatch {
  int64_t n = 0;
  bool has_lead = false;     // the first value comes from the spare
  float lead = 0.0f;
  std::vector<float> pairs;  // (p, q, r) of each accepted pair
};
GaussianStream take_gaussian_stream(int32_t seed);
void put_gaussian_stream(const GaussianStream& stream, int32_t& seed);
// Draws the next n values' pairs; touches nothing but the stream and batch.
void draw_gaussian_batch(GaussianStream& stream, int64_t n, GaussianBatch& batch);
// The batch's n values, mean + sd × deviate, into out.
void gaussian_batch_values(const GaussianBatch& batch, float mean, float sd, float* out, bool parallel);
// Values from .. to-1 of the batch only (out still indexed from the
// batch's first value), for callers that share the work out themselves.
void gaussian_batch_values(const GaussianBatch& batch, float mean, float sd, float* out, int64_t from, int64_t to);
// One step of the Park–Miller generator: s = 16807·s mod (2^31 − 1) by
// Schrage's method.
void park_miller_step(int32_t& s);

// Combined congruential generators.
int64_t lcg64_random_int8(int32_t& seed);
double lcg64_random(int32_t& seed);  // [0, 1]

// Check routine: draws two values as two uniform_random calls would,
// writes them to the run log and returns -4294967296.
double shuffle_draw_test(int32_t& seed);
