// Machine facts, floating-point mode, clocks and text conversion.
#include "platform/system.h"

#include <omp.h>
#include <sched.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <bit>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

int processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? int(n) : 1;
}

void set_denormals_zero() { _mm_setcsr(_mm_getcsr() | 0x8040); }

bool denormals_zero_enabled() { return (_mm_getcsr() & 0x8040) == 0x8040; }

void set_openmp_denormals_zero() {
#pragma omp parallel
  { set_denormals_zero(); }
}

namespace {
std::atomic<int> g_omp_limit{0};
}

void set_openmp_thread_limit(int n) {
  g_omp_limit.store(n);
  if (n > 0) omp_set_num_threads(n);
}

int openmp_thread_limit() { return g_omp_limit.load(); }

void restart_with_passive_openmp_waits(char** argv) {
  if (argv == nullptr || argv[0] == nullptr) return;
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
  std::fflush(nullptr);
  execv("/proc/self/exe", argv);
  // Not restarted: the runtime keeps the policy it read at load time.
}

int64_t monotonic_counter() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t monotonic_frequency() { return 1000000000LL; }

int64_t wall_clock_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t available_physical_memory() {
  // One read of the system's table into a buffer of the stack: a recording
  // is checked against it at every open, small ones included.
  const int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[4096];
  ssize_t n = 0, r = 0;
  while (n < ssize_t(sizeof(text)) - 1 && (r = ::read(fd, text + n, sizeof(text) - 1 - size_t(n))) > 0) n += r;
  ::close(fd);
  text[n] = '\0';
  // The line "MemAvailable:   12345 kB".
  const char* line = std::strstr(text, "\nMemAvailable:");
  if (line == nullptr) return 0;
  return std::strtoull(line + 14, nullptr, 10) * 1024;
}

uint64_t resident_memory_bytes() {
  // The second figure of statm: resident pages.
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  const long page = sysconf(_SC_PAGESIZE);
  return page > 0 ? resident * uint64_t(page) : 0;
}

void advise_huge_pages(void* begin, int64_t bytes) {
  constexpr uintptr_t huge = uintptr_t(2) << 20;
  if (begin == nullptr || bytes <= 0) return;
  const uintptr_t a = (reinterpret_cast<uintptr_t>(begin) + huge - 1) & ~(huge - 1);
  const uintptr_t b = (reinterpret_cast<uintptr_t>(begin) + uintptr_t(bytes)) & ~(huge - 1);
  if (b > a) madvise(reinterpret_cast<void*>(a), b - a, MADV_HUGEPAGE);
}

namespace {
int64_t page_bytes() { return int64_t(sysconf(_SC_PAGESIZE)); }
}  // namespace

bool take_memory_now(void* begin, int64_t bytes) {
  if (begin == nullptr || bytes <= 0) return true;
  const uintptr_t page = uintptr_t(page_bytes());
  const uintptr_t a = reinterpret_cast<uintptr_t>(begin) & ~(page - 1);
  const uintptr_t b = reinterpret_cast<uintptr_t>(begin) + uintptr_t(bytes);
#if defined(MADV_POPULATE_WRITE)
  // One call takes every page, with no fault taken from the program's own
  // code (each of which costs far more than the page itself in a virtual
  // machine).
  if (madvise(reinterpret_cast<void*>(a), b - a, MADV_POPULATE_WRITE) == 0) return true;
  if (errno != EINVAL) return false;
#endif
  // An older system: each page read and its byte written back.
  for (uintptr_t p = std::max(a, reinterpret_cast<uintptr_t>(begin)); p < b; p = (p & ~(page - 1)) + page) {
    volatile char* c = reinterpret_cast<volatile char*>(p);
    *c = *c;
  }
  return true;
}

namespace {
int64_t whole_pages(int64_t bytes) {
  const int64_t page = page_bytes();
  return (std::max<int64_t>(bytes, 1) + page - 1) / page * page;
}

// Handing pages back to the system, or unmapping them, makes it flush every
// processor's address cache for them, which costs more than clearing a
// megabyte by hand (several times more in a virtual machine), and the next
// writes take a page fault each. Reserved memory that holds at most this
// many pages is therefore cleared by hand and kept.
constexpr int64_t pages_cleared_by_hand = 256;

// Clears the pages of [begin, begin + span) (whole pages) that are in
// memory and hold anything, when there are at most pages_cleared_by_hand
// of them; false (nothing done) when there are more or the system cannot
// say which.
bool clear_pages_by_hand(char* begin, int64_t span) {
  const int64_t page = page_bytes(), n = span / page;
  constexpr int64_t most_pages_asked = int64_t(1) << 22;
  if (n > most_pages_asked) return false;
  // A page written and then swapped out is not in memory: the system would
  // call it untouched, and it would keep what it held. With swap space,
  // every page is handed back.
  struct sysinfo machine {};
  if (sysinfo(&machine) != 0 || machine.totalswap != 0) return false;
  // The system's answer, one byte per page (bit 0: in memory); a range of
  // up to 4 MB is asked into a buffer of the stack.
  unsigned char few[1024];
  std::unique_ptr<unsigned char[]> many;
  if (n > int64_t(sizeof(few))) many = std::make_unique_for_overwrite<unsigned char[]>(static_cast<size_t>(n));
  unsigned char* in_memory = many ? many.get() : few;
  if (mincore(begin, size_t(span), in_memory) != 0) return false;
  // Eight pages at a time: most of a large range is not in memory.
  constexpr uint64_t low_bits = 0x0101010101010101ull;
  auto eight = [&](int64_t i) {
    uint64_t w;
    std::memcpy(&w, in_memory + i, sizeof(w));
    return w & low_bits;
  };
  int64_t used = 0, i = 0;
  for (; i + 8 <= n; i += 8) used += std::popcount(eight(i));
  for (; i < n; ++i) used += in_memory[i] & 1;
  if (used > pages_cleared_by_hand) return false;
  static const char zeros[4096] = {};
  for (i = 0; i < n && used > 0; ++i) {
    if (i % 8 == 0 && i + 8 <= n && eight(i) == 0) {
      i += 7;
      continue;
    }
    if ((in_memory[i] & 1) == 0) continue;
    --used;
    // A page only read is the system's shared zero page: writing it would
    // take a page of its own.
    for (char* part = begin + i * page; part < begin + (i + 1) * page; part += sizeof(zeros))
      if (std::memcmp(part, zeros, sizeof(zeros)) != 0) std::memset(part, 0, sizeof(zeros));
  }
  return true;
}

// Reserved ranges freed with few pages in memory, cleared and kept for the
// next reservation of the same size or a smaller one (a recording closed
// and the next one opened takes its record back without a page fault, and
// without the system flushing every processor's address cache to unmap
// the old one). The oldest goes back to the system when a fifth comes.
// Plain values, so that tables freed at exit find them still there.
struct KeptRange {
  char* begin;
  int64_t span;  // whole pages, without the guard pages
};
std::mutex g_kept_mutex;
constexpr int most_kept_ranges = 4;
KeptRange g_kept[most_kept_ranges];
int g_n_kept = 0;

// A kept range handed out for a smaller reservation: the reservation is its
// end part (so that the guard page after it stays right after it) and the
// page before it is made unreachable (so that running off its start faults
// as well, as with a range of its own). Freeing `given` gives the whole
// range back. At most this many are out at once; beyond, a smaller
// reservation maps a range of its own.
struct LentRange {
  char* given;
  char* begin;
  int64_t span;
};
constexpr int most_lent_ranges = 4;
LentRange g_lent[most_lent_ranges];
int g_n_lent = 0;

// Takes entry i out of the kept ranges (the caller holds g_kept_mutex).
KeptRange take_kept(int i) {
  const KeptRange r = g_kept[i];
  for (int j = i + 1; j < g_n_kept; ++j) g_kept[j - 1] = g_kept[j];
  --g_n_kept;
  return r;
}

void unmap_range(char* begin, int64_t span) {
  const int64_t page = page_bytes();
  munmap(begin - page, size_t(span + 2 * page));
}

// The whole kept range behind `begin` when it was handed out for a smaller
// reservation, the page before `begin` reachable again; {begin, span}
// otherwise. {nullptr, 0} when it cannot be made reachable (the range is
// then gone back to the system).
KeptRange take_back_range(char* begin, int64_t span) {
  LentRange lent{nullptr, nullptr, 0};
  {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    for (int i = 0; i < g_n_lent; ++i) {
      if (g_lent[i].given != begin) continue;
      lent = g_lent[i];
      g_lent[i] = g_lent[--g_n_lent];
      break;
    }
  }
  if (lent.given == nullptr) return {begin, span};
  if (mprotect(lent.given - page_bytes(), size_t(page_bytes()), PROT_READ | PROT_WRITE) != 0) {
    unmap_range(lent.begin, lent.span);
    return {nullptr, 0};
  }
  return {lent.begin, lent.span};
}
}  // namespace

void* reserve_zeroed_memory(int64_t bytes) {
  if (bytes < 0 || bytes > INT64_MAX / 2) return nullptr;
  const int64_t page = page_bytes(), inner = whole_pages(bytes);
  {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    int best = -1;
    for (int i = g_n_kept - 1; i >= 0; --i) {
      if (g_kept[i].span == inner) return take_kept(i).begin;
      if (g_kept[i].span > inner && (best < 0 || g_kept[i].span < g_kept[best].span)) best = i;
    }
    // The smallest larger range: the pages before the reservation are
    // zero and stay so until the range is freed (where it is cleared whole).
    if (best >= 0 && g_n_lent < most_lent_ranges) {
      const KeptRange r = g_kept[best];
      char* given = r.begin + (r.span - inner);
      if (mprotect(given - page, size_t(page), PROT_NONE) == 0) {
        take_kept(best);
        g_lent[g_n_lent++] = {given, r.begin, r.span};
        return given;
      }
    }
  }
  // The whole range unreachable first, then the inner pages made writable:
  // the guard pages stay as they were mapped.
  char* p = static_cast<char*>(mmap(nullptr, size_t(inner + 2 * page), PROT_NONE,
                                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  if (p == MAP_FAILED) return nullptr;
  if (mprotect(p + page, size_t(inner), PROT_READ | PROT_WRITE) != 0) {
    munmap(p, size_t(inner + 2 * page));
    return nullptr;
  }
  return p + page;
}

void free_reserved_memory(void* begin, int64_t bytes) {
  if (begin == nullptr) return;
  const KeptRange whole = take_back_range(static_cast<char*>(begin), whole_pages(bytes));
  char* b = whole.begin;
  const int64_t span = whole.span;
  if (b == nullptr) return;
  if (!clear_pages_by_hand(b, span)) {
    unmap_range(b, span);
    return;
  }
  KeptRange oldest{nullptr, 0};
  {
    std::lock_guard<std::mutex> lock(g_kept_mutex);
    if (g_n_kept == most_kept_ranges) oldest = take_kept(0);
    g_kept[g_n_kept++] = {b, span};
  }
  if (oldest.begin != nullptr) unmap_range(oldest.begin, oldest.span);
}

void zero_reserved_memory(void* begin, int64_t bytes) {
  if (begin == nullptr || bytes <= 0) return;
  const int64_t span = whole_pages(bytes);
  if (clear_pages_by_hand(static_cast<char*>(begin), span)) return;
  // Private anonymous pages read as zeros again once handed back; should the
  // system refuse, they are cleared by hand.
  if (madvise(begin, size_t(span), MADV_DONTNEED) != 0) std::memset(begin, 0, size_t(bytes));
}

namespace {
std::mutex g_folder_mutex;
std::string g_startup_folder;
}  // namespace

std::string startup_folder() {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  if (g_startup_folder.empty()) g_startup_folder = std::filesystem::current_path().string();
  return g_startup_folder;
}

void set_startup_folder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(g_folder_mutex);
  g_startup_folder = std::filesystem::absolute(folder).string();
}

std::string file_read_problem(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(st)) return std::strerror(ENOENT);
  if (std::filesystem::is_directory(st)) return "it is a folder, not a file";
  if (!std::filesystem::is_regular_file(st)) return "it is not a regular file";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  ::close(fd);
  return "";
}

bool read_file_head(const std::string& path, std::size_t max_bytes, std::vector<uint8_t>& bytes,
                    std::string& error) {
  bytes.clear();
  error = file_read_problem(path);
  if (!error.empty()) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  bytes.resize(max_bytes);
  std::size_t got = 0;
  while (got < max_bytes) {
    ssize_t n = ::read(fd, bytes.data() + got, max_bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = std::strerror(errno);
      ::close(fd);
      bytes.clear();
      return false;
    }
    if (n == 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  bytes.resize(got);
  return true;
}

std::string cp1252_to_utf8(std::string_view bytes) {
  // Code points of 0x80..0x9F in code page 1252; 0 where undefined.
  static const char16_t high[32] = {
      0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    char32_t cp = c;
    if (c >= 0x80 && c < 0xA0) cp = high[c - 0x80] ? high[c - 0x80] : U'?';
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

std::string utf8_to_cp1252(std::string_view utf8) {
  static const char16_t high[32] = {
      0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = utf8[i];
    char32_t cp;
    int len;
    if (c < 0x80) { cp = c; len = 1; }
    else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) { cp = ((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F); len = 2; }
    else if ((c & 0xF0) == 0xE0 && i + 2 < utf8.size()) {
      cp = ((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F); len = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < utf8.size()) { cp = U'?'; len = 4; }
    else { cp = U'?'; len = 1; }
    i += len;
    if (cp < 0x80 || (cp >= 0xA0 && cp < 0x100)) { out += char(cp); continue; }
    char mapped = '?';
    for (int k = 0; k < 32; ++k)
      if (high[k] == cp) mapped = char(0x80 + k);
    out += mapped;
  }
  return out;
}

}  // namespace platform
