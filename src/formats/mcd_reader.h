// Multi Channel Systems .mcd recordings, read through a Neuroshare library
// loaded at run time: the program asks the library for the file's
// information and its analog entities and copies each analog entity's
// samples (volts, as 64-bit reals) into one channel of the voltage record
// at 22 A/D units per µV. The vendor's library exists for Windows only; on
// Linux a library of the same C interface is looked for at absolute paths
// only: the file named by BW_NEUROSHARE_LIBRARY, then nsMCDLibrary64.so
// beside the program. Every result the library returns is checked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/shared_library.h"

// Sizes of the records exchanged with the library.
constexpr uint32_t mcd_file_info_bytes = 404;
constexpr uint32_t mcd_entity_info_bytes = 40;
constexpr uint32_t mcd_analog_info_bytes = 264;
constexpr uint32_t mcd_chunk_samples = 1000000;
constexpr uint32_t mcd_max_entities = 1000000;
constexpr double mcd_units_per_volt = 22000000.0;
constexpr char neuroshare_library_file[] = "nsMCDLibrary64.so";
constexpr char neuroshare_library_variable[] = "BW_NEUROSHARE_LIBRARY";

// The seven functions of the library's C interface (all return 0 for
// success).
struct NeuroshareApi {
  using OpenFileFn = int32_t (*)(const char* path, uint32_t* file);
  using GetFileInfoFn = int32_t (*)(uint32_t file, void* info, uint32_t info_size);
  using GetEntityInfoFn = int32_t (*)(uint32_t file, uint32_t entity, void* info, uint32_t info_size);
  using GetAnalogDataFn = int32_t (*)(uint32_t file, uint32_t entity, uint32_t first_index, uint32_t index_count,
                                      uint32_t* count_returned, double* data);
  using CloseFileFn = int32_t (*)(uint32_t file);

  OpenFileFn ns_OpenFile = nullptr;
  GetFileInfoFn ns_GetFileInfo = nullptr;
  GetEntityInfoFn ns_GetEntityInfo = nullptr;
  GetEntityInfoFn ns_GetEventInfo = nullptr;  // looked up, never called
  GetEntityInfoFn ns_GetAnalogInfo = nullptr;
  GetAnalogDataFn ns_GetAnalogData = nullptr;
  CloseFileFn ns_CloseFile = nullptr;
};

// A loaded library with its functions.
struct NeuroshareLibrary {
  platform::SharedLibrary library;
  NeuroshareApi api;
  std::string loaded_from;
  std::vector<std::string> tried;  // the paths tried, in order
  std::string missing_function;    // the first function not found
};

// The absolute paths to try, in order (a relative BW_NEUROSHARE_LIBRARY is
// left out with a run-log line).
std::vector<std::string> neuroshare_library_candidates();
// Loads the first candidate that loads and looks up the seven functions.
// Returns 0, 1 (no candidate could be loaded) or 2 (a function is missing;
// the library is unloaded again).
int32_t load_neuroshare_library(NeuroshareLibrary& lib, const std::vector<std::string>& candidates);

// Why the library cannot give the file at `path` to read_mcd_file: it
// cannot open it, cannot give its file information, or counts more
// entities than are read ("" when it can). Opens and closes the file
// through the library; changes nothing else.
std::string mcd_file_problem(const NeuroshareApi& api, const std::string& path);

// Reads the .mcd file at `path` through the library. mcs_error_code: 0 read
// complete, 3 the library cannot open the file, -1 not enough memory (the
// allocation has told the user), -5 any other stop (the reason is in the
// message log; too many channels has been shown). Expects n_channels,
// channel_map and no_config_file as the electrode configuration left them.
void read_mcd_file(const NeuroshareApi& api, const std::string& path, int32_t& mcs_error_code,
                   bool& allocation_failed, platform::Dialog* progress, int progress_id);

// A sample in volts as A/D units: v x 22,000,000 cut toward zero,
// saturated to the 16-bit range (NaN gives 0).
int16_t mcd_volts_to_units(double volts);
