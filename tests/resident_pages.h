// Memory a range really holds, counted by the system (mincore), so that a
// test sees the memory itself and not a size the code reports.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

// The whole pages that [p, p + bytes) touches.
inline int64_t pages_touched(const void* p, int64_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t a = reinterpret_cast<uintptr_t>(p) / page * page;
  const uintptr_t b = reinterpret_cast<uintptr_t>(p) + uintptr_t(bytes);
  return int64_t((b - a + page - 1) / page);
}

// How many of those pages are in memory (-1 when the system cannot say). A
// page only read counts too: it maps the system's page of zeros.
inline int64_t resident_pages(const void* p, int64_t bytes) {
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t a = reinterpret_cast<uintptr_t>(p) / page * page;
  std::vector<unsigned char> v(size_t(pages_touched(p, bytes)));
  if (mincore(reinterpret_cast<void*>(a), v.size() * page, v.data()) != 0) return -1;
  int64_t n = 0;
  for (unsigned char c : v) n += c & 1;
  return n;
}
