// Program-wide state that every stage may read: the folder that holds the
// settings and state files, the names of the state files, the cluster limit
// fixed at start-up from the processor count, and the flags that tell the
// reader thread that it reads a recording to restore a saved state on. (A
// save or read of the state is ordered by the sorting-state lock,
// core/state_lock.h, not by flags.)
// Start-up (src/app) sets them; nothing below the programs sets the folder.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The program's version as it appears in its banner and in the files it
// marks as its own.
inline constexpr char program_version[] = "5.00";

extern std::string program_folder;        // where settings and state files live
extern std::string restart_file_name;     // "bw_restart.sav"
extern std::string autorecover_file_name; // "bw_autorecover.sav"
extern int32_t max_clusters;              // 4000 minus the processor count
extern std::atomic<bool> recovering_autosave;
extern std::atomic<bool> resuming_restart;
// The release menu layout is in use (set by the menu set-up); the timing
// lines of the parallel loops are written only while it is false.
extern bool release_version;

// Sets program_folder to the folder the program was started in.
void capture_program_folder();
// Path of a file in program_folder (captured first when still empty).
std::string program_file(const std::string& bare_name);
