// The recording model: the in-memory description of the one recording that
// is open. Scalar recording properties, the per-channel tables, the voltage
// record (16-bit samples indexed from sample -250, one contiguous row per
// channel plus a marker row), the time-stamp arrays of event-based
// recordings and the two template arrays whose size follows the channel
// count. The format readers fill it, close_recording empties it, almost
// every stage reads it. This header is the one place where it is laid out;
// the routines here size, allocate, zero and free its allocatable arrays.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/bounded_array.h"
#include "core/template_arrays.h"

constexpr int32_t max_channels = 4096;       // hard limit of the channel tables
constexpr int32_t max_epochs = 50;
constexpr int32_t voltage_pre_samples = 250;  // samples -250..0 before sample 1

// Format codes of recording_format.
enum RecordingFormat : int32_t {
  format_srf = 1, format_ntt = 2, format_ncs = 3, format_prf = 4, format_plx = 5,
  format_neuroscope = 6, format_tsf = 7, format_mcd = 8, format_mcs_hdf = 9, format_nwb = 10,
  format_nev = 11, format_nsx = 12, format_rhd = 13, format_spikeglx = 14, format_pl2 = 15,
};

// ------------------------------------------------------------ recording properties
extern std::string data_file_path;        // file being opened (256 characters in files)
extern std::string recording_file_path;   // recording now in memory
extern std::string plx_file_path;         // the .plx file read last (the .plx export copies it)
extern std::string ntt_file_path;         // the .ntt file read last
// The .nev file the .nev export copies: the file read, or the file the last
// successful .nev export wrote; no other format's export changes it.
extern std::string nev_file_path;
extern std::string export_file_name;      // the file an export wrote last
extern std::string dat_file_path;         // .dat file of the Neuroscope recording read last
extern int32_t recording_format;          // 1..15
extern bool continuous_recording;         // false: cut-out waveforms with time stamps
// Preference: read the next event-based recording with its waveforms laid
// out at their times. It takes effect at a read; what comes after a read
// goes by the layout the read recorded, waveforms_at_their_times.
extern bool treat_event_based_as_continuous;
// The layout the event-based recording in memory was read in: true when
// its waveforms lie at their times (the preference above as it stood at the
// read), false when they lie in waveform records; false for continuous
// recordings. Set by the readers of event-based files only; read it
// through event_times_from_time_stamps (core/event_records.h).
extern bool waveforms_at_their_times;
// The layout a restore asks the next read of an event-based recording for:
// the one its saved state was made in, whatever the preference says now
// (1 waveform records, 2 at their times); 0 leaves it to the preference.
// Set by the restore before its read and set back to 0 after it.
extern int32_t layout_for_next_read;
// Whether the read of an event-based recording now starting lays its
// waveforms out at their times: layout_for_next_read when it is set, else
// the preference treat_event_based_as_continuous.
bool next_read_at_their_times();
// How the reader of the event-based recording in memory placed a waveform
// record at its time (the layout at the waveforms' times), from its time
// stamp in timestamp_map: so that a position in one layout can be found in
// the other. none: the reader did not keep its time stamps so (a
// continuous recording, a .ntt file, a .nev file whose clock is finer than
// a microsecond); microseconds: the sample of the stamp, timestamp_offset
// + timestamp_map(k, c), at sampling_frequency (exact integers, toward
// zero); file_ticks: the file's clock ticks the stamp was made from
// (stamp_ticks_per_second of them a second), at the ratio sampling_frequency
// / stamp_ticks_per_second in double precision, toward zero. Set by the
// .plx and .nev readers; close_recording sets none.
enum class StampPlacement : int32_t { none = 0, microseconds = 1, file_ticks = 2 };
extern StampPlacement stamp_placement;
extern int64_t stamp_ticks_per_second;
// The .plx file whose electrode configuration the next read of a .plx file
// uses when the file's own folder holds none for it (the file being a copy
// of that one, written by the .plx export): set by a restore before its
// read, empty otherwise.
extern std::string plx_config_source_for_next_read;
extern int32_t samples_per_event;
extern int32_t sampling_frequency;        // Hz
extern double sampling_frequency_exact;   // Hz, format 14
extern float uv_per_bit;                  // µV per A/D unit
extern float vscale_norm;                 // display normalisation (1.0 when no noise known)
extern int32_t n_channels;                // channels in program order, at most 4096
extern int32_t n_file_channels;
extern int32_t n_samples;                 // samples per channel in voltage_data; 0 = nothing loaded
extern int32_t max_vd_samples;            // capacity per channel of voltage_data
extern float recording_duration;          // minutes
extern int32_t recording_year, recording_month, recording_day;
extern int32_t recording_hour, recording_minute, recording_second;
extern int32_t n_epochs;
extern std::array<int64_t, max_epochs + 1> epoch_start_time;  // 1..n_epochs, seconds
extern std::array<int64_t, max_epochs + 1> epoch_n_samples;   // 1..n_epochs
extern std::array<int64_t, max_epochs + 1> epoch_first_sample;  // 1..n_epochs: index in voltage_data
extern std::array<std::string, max_epochs + 1> epoch_names;      // 1..n_epochs, 256 characters in files
extern std::array<std::string, max_epochs + 1> epoch_stimulus_code;  // 1..n_epochs, 2 characters
extern std::string prf_file_path;         // the .prf file read last
extern std::string electrode_name;        // 10 characters in files
extern int32_t electrode_type;            // 1 Utah array, 4 tetrode(s), 10 polytrode
extern int32_t n_tetrodes;
extern int32_t site_spacing;              // µm
extern int32_t n_site_columns;
extern int32_t site_x_min, site_y_min, site_x_max, site_y_max;  // µm
extern bool no_config_file;               // no electrode configuration has been read
// Clock time (minutes after midnight) at which the recording started on
// the clock of its sleep-stage annotation file; 0 when none is known (set
// by the test-spike file reader, format 1002).
extern float sleep_recording_start_mins;

// ------------------------------------------------------------ channel tables
struct ChannelXY {
  int16_t x = 0;  // µm
  int16_t y = 0;
};
extern FixedTable<ChannelXY, 1, max_channels> channel_xy;
extern FixedTable<int32_t, 0, max_channels> channel_map;      // file channel -> program channel, 0 unused
extern FixedTable<int32_t, 1, max_channels> channel_order;    // display position -> channel
extern FixedTable<bool, 1, max_channels> channel_masked;
extern FixedTable<int32_t, 1, max_channels> channel_group;

// Records stored per group by the event-based readers.
extern FixedTable<int32_t, 1, max_channels> n_channel_timestamps;
extern FixedTable<int32_t, 1, 16> n_tetrode_timestamps;

// ------------------------------------------------------------ voltage record
// voltage_data(sample, row): sample -250..max_vd_samples, row 1..n_channels + 1;
// row n_channels + 1 is the marker track (a marked sample holds 1).
extern BoundedArray<int16_t, 2> voltage_data;

// ------------------------------------------------------------ time-stamp arrays
// timestamp_map(record 0..N, group 1..M) in µs; timestamp_cluster_map2(record 1..N, group 1..M).
extern BoundedArray<int64_t, 2> timestamp_map;
extern BoundedArray<int16_t, 2> timestamp_cluster_map2;
extern bool timestamps_allocated;
// Time stamp in µs of the first waveform record of an event-based recording
// (.ntt, spike-only .plx: the first record's; .nev: the earliest waveform
// packet's, wherever it lies in the file): timestamp_map holds times
// minus this offset, so that the recording's times, its duration and
// every analysis count from its first record, while what is written adds
// it back and keeps each spike's own stamp on the file's clock; 0 for
// every other recording.
extern int64_t timestamp_offset;
// Records per group that the next allocation of the time-stamp arrays
// makes room for: a reader that has counted the records its file holds
// sets it (never above the capacity below); 0 gives the capacity.
// allocate_recording_arrays uses it once and sets it back to 0.
extern int64_t timestamp_records_wanted;
constexpr int32_t max_timestamps_utah = 2000000;
constexpr int32_t max_timestamps_other = 5000000;

// ------------------------------------------------------------ template arrays
// cluster_templates and template_sd (slot 1..4064, channel, point 1..151)
// live in core/template_arrays.h: each slot is allocated when first written.

// The record and time-stamp arrays are sized by capacity rules that a file
// may fill in small part (a .prf record has room for 5,000,000 samples
// more than its epochs): from this size up they are reserved address
// space, taking memory for the pages the reader writes (BoundedArray's
// reserve_from).
constexpr int64_t recording_reserve_bytes = int64_t(64) << 10;

// Test hook: allocations above this many bytes count as out of memory
// (lets the failure paths be exercised without exhausting the machine).
extern int64_t recording_allocation_limit_bytes;

// Sizes, allocates and zeroes the voltage record (and the time-stamp arrays
// of event-based recordings), then the template arrays. Reads
// recording_format, n_channels, data_file_path, n_samples or max_vd_samples,
// continuous_recording and electrode_type; sets max_vd_samples (and
// n_samples for format 14, n_channels for format 2, n_tetrodes for tetrode
// time stamps). Format 14 takes n_samples as the .bin file's sample times:
// its size div (2 x the larger of n_channels and n_file_channels, the
// values stored per time). Returns true on success; on failure the user
// has been told.
bool allocate_recording_arrays();
// Readies samples first_sample..last_sample of rows first_row..last_row of
// the voltage record for a reader that is about to write them all: their
// memory is taken now, in 2 MB pages where the system offers them, on all
// processors (on one when multi_threaded is off), each thread taking its own
// run of whole pages, so that the reader's writes take no page faults and
// no page is taken twice. What the record holds does not change; the range
// is clipped to the record, and other rows and samples keep ordinary pages
// taken as they are written (a short file's record costs what it fills).
// A fill of less than a megabyte is left to take its pages as it goes.
// Call it before the writes start, never while a thread writes the record.
void ready_record_for_filling(int64_t first_sample, int64_t last_sample, int64_t first_row, int64_t last_row);
// Bytes of a voltage record of `channels` channels and `capacity` samples
// per channel (its marker row and the 250 samples before sample 1 included;
// -1 when the size overflows).
int64_t recording_bytes_needed(int32_t channels, int64_t capacity);
// Bytes a recording may take: the physical memory now available, or less
// under the test limit recording_allocation_limit_bytes.
int64_t recording_memory_available();
// Says that a record of this size does not fit: the run-log line
// "n_channels=... max_vd_samples=..." and the box "Not enough memory: about
// G GB needed for recording data" (caption "Problem").
void report_recording_memory_shortage(int32_t channels, int64_t capacity);
// Empties cluster_templates and template_sd and sizes their slots for
// n_channels; the memory is taken slot by slot as templates are built, so
// this cannot fail (true).
bool allocate_template_arrays();
// Says that templates could not be given memory as they were built: the
// run-log line "n_channels=..." and the box "Not enough memory: about G
// additional GB needed for templates" (caption "Problem"), G being the
// size of one template array for every cluster slot, in units of 10^9
// bytes.
void report_template_memory_shortage();
// Frees every allocatable array of the model (and the proto-event arrays).
void free_recording_arrays();
// Extent in samples of a DUVA recording from its spike-band record index.
int32_t get_srf_sample_extent();
// Capacity max_vd_samples for the given format by its size rule, without
// allocating (sets n_samples for format 14 and n_channels for format 2 as
// allocate_recording_arrays does). False when the rule cannot be applied.
bool compute_vd_capacity(int32_t format, int32_t& capacity);
// channel_order back to 1..4096 in order.
void reset_channel_order();

// Windowed-sinc interpolation on voltage_data: the voltage of channel ch
// at sample t + k/D, in A/D units. Any thread, while no kernel rebuild runs.
float sinc_interpolate(int32_t t, int32_t ch, int32_t k);
