// Facts of the machine and process-wide switches: processor count,
// floating-point mode, clocks, memory, file-system helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Logical processors available to the process (respects affinity).
int processor_count();

// Flush denormals to zero (results and operands) in the calling thread.
void set_denormals_zero();
bool denormals_zero_enabled();
// Make every thread of the calling thread's OpenMP team flush denormals too.
void set_openmp_denormals_zero();
// Caps the OpenMP team size of the calling thread (and of every worker
// started later) at n, so per-thread scratch slots sized by the processor
// count stay in range. n <= 0 leaves the default.
void set_openmp_thread_limit(int n);
int openmp_thread_limit();
// The OpenMP runtime reads its wait policy once, as it is loaded: an idle
// thread of a team then spins for a long while (milliseconds) before it
// sleeps, which on a busy machine takes the processors the program's own
// serial parts and other programs need. At the top of main(), before any
// other work, this starts the program again in place with passive waits
// (idle threads sleep at once) unless OMP_WAIT_POLICY or GOMP_SPINCOUNT is
// already set (the user's choice, or the restarted program). When the
// restart fails the program goes on with the runtime's default.
void restart_with_passive_openmp_waits(char** argv);

// Monotonic clock in nanoseconds; counts per second.
int64_t monotonic_counter();
int64_t monotonic_frequency();
// Wall-clock seconds since the epoch (whole seconds).
int64_t wall_clock_seconds();
void sleep_ms(int ms);

// Available physical memory in bytes (0 when unknown).
uint64_t available_physical_memory();
// The physical memory this process occupies now (its resident set), in
// bytes; 0 when unknown.
uint64_t resident_memory_bytes();

// Asks the kernel to back [begin, begin + bytes) with 2 MB pages where it
// can (the aligned part; transparent huge pages in "madvise" mode or
// above). For large arrays that are filled soon after they are made (the
// voltage record): the first write to each page then takes one page fault
// per 2 MB instead of one per 4 kB, and later passes take fewer TLB misses.
// A no-op where the kernel does not offer it.
void advise_huge_pages(void* begin, int64_t bytes);
// Takes memory for every page of [begin, begin + bytes) now, as the system
// would at the first write to each (in 2 MB pages where the range was
// advised so), without changing what the range holds: the writes that then
// fill it take no page faults. For a writable range about to be filled
// whole; no other thread may write it meanwhile. Where the system cannot
// take the pages in one call, each page is touched (read and written back).
// False when the memory cannot be had now (the writes then take their
// faults as they come).
bool take_memory_now(void* begin, int64_t bytes);

// Address space for a large array: `bytes` rounded up to whole pages,
// starting on a page boundary, reading as zeros and taking memory only for
// the pages written. A page before and a page after it may not be touched,
// so that running off either end faults at once. nullptr when it cannot be
// had. Release it with free_reserved_memory (the same byte count): a range
// with at most a megabyte in memory is cleared and kept (four at most, the
// oldest going back to the system) for the next reservation of the same
// size or a smaller one (which gets the range's end part, the page before
// it made unreachable), which then takes no page faults where the range's
// pages are in memory; a range with more goes back to the system.
void* reserve_zeroed_memory(int64_t bytes);
void free_reserved_memory(void* begin, int64_t bytes);
// Zeroes memory from reserve_zeroed_memory at the cost of what was written
// rather than the capacity: up to a megabyte of pages written is cleared in
// place (they stay in memory), more is handed back to the system (the next
// write to a page takes a fresh zero page). On a machine with swap space,
// where a page written may be out of memory, pages are always handed back
// (and freed ranges are not kept).
void zero_reserved_memory(void* begin, int64_t bytes);

// The folder the program started in (absolute path, no trailing slash).
std::string startup_folder();
// Overrides the folder before start-up reads it (scenario runner, tests).
void set_startup_folder(const std::string& folder);

// Why a file cannot be read: "" when path names a regular file that this
// process can open for reading; otherwise the reason in a few words ("it is
// a folder, not a file", or the system's reason, such as "No such file or
// directory" or "Permission denied").
std::string file_read_problem(const std::string& path);
// Reads at most max_bytes from the start of a file (a longer file is not
// read further). False, with the system's reason in error, when it cannot
// be opened or read.
bool read_file_head(const std::string& path, std::size_t max_bytes, std::vector<uint8_t>& bytes,
                    std::string& error);

// Code-page 1252 <-> UTF-8 at the boundary to the toolkit and terminal.
std::string cp1252_to_utf8(std::string_view bytes);
std::string utf8_to_cp1252(std::string_view utf8);

}  // namespace platform
