// The 64-bit mixer of the program's digests (the finaliser of splitmix64):
// every input bit reaches every output bit, and it is one-to-one, so that
// a digest built by mixing step after step changes whenever one input does.
#pragma once

#include <cstdint>

inline uint64_t digest_mix(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}
