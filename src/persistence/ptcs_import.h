// Export > Import events from ptcs file (development menus): a multi-spike
// time file (.ptcs, versions 1 to 3) read back into the event and cluster
// model of the recording that is open. The units come back with their
// mean and deviation waveforms and centre channels, the events with each
// spike's time and unit; the channel mask in force at the export comes
// back from the units' channel lists. The recording itself, its channels
// and its sampling rate are the ones open, not the ones the file names.
//
// The whole file is read and checked into a staging copy first (every
// count and length against the file's size, the program's capacities and
// the recording); the model changes only when all of it is sound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a .ptcs file holds that the import uses.
struct PtcsImport {
  int64_t version = 0;
  std::string description;  // at most 256 characters
  std::string source_path;  // at most 256 characters, trailing blanks off
  std::string date_text;    // 32 characters
  int32_t n_header_channels = 0;
  struct Unit {
    int32_t id = 0;
    int32_t centre = 0;  // 1-based; 0: none (only for a unit without spikes)
    int32_t nt = 0;
    std::vector<int32_t> channels;  // 1-based, as listed
    std::vector<float> mean, sd;    // channels × nt, µV; sd empty when absent
  };
  std::vector<Unit> units;
  // The spikes placed, in file order: event sample, channel and unit.
  std::vector<int32_t> spike_sample, spike_channel, spike_unit;
  int32_t largest_unit = 0;
  // Run-log lines for the import once it is in the model (a unit without
  // centre channel placed on the first channel it lists).
  std::vector<std::string> notes;
  // Message- and run-log lines for the spikes of an event-based recording
  // that were left out (how many, the first).
  std::vector<std::string> left_out;
};

// Sample index of a spike time in µs at the recording's rate, rounded to
// the nearest sample: (t × fs + 500,000) div 1,000,000.
int64_t ptcs_sample_of_time(int64_t t_us, int32_t fs);

// Every spike lands on a channel of the recording: a unit whose centre
// channel is -1 (written for a unit without template channels) takes the
// first channel it lists; one that lists none has no place for its spikes
// and the file is refused.
//
// Where a spike goes depends on the recording open:
// - continuous (or an event-based one treated as continuous): the sample
//   of its time (ptcs_sample_of_time) on its unit's centre channel;
// - event-based: its time is the time stamp of one of the recording's
//   waveform records (timestamp_offset + timestamp_map, as the export
//   writes it), and the spike goes where the reader put that record's
//   event (record_event_sample): on a record of its unit's centre channel
//   (or the centre's tetrode) when one has that time, else on a record of
//   that time of another channel (or tetrode), and on the record's channel
//   (on a tetrode: the centre channel when it is one of the tetrode's,
//   else the tetrode's channel of largest range in the record). Each record
//   takes one spike. A spike that finds no free record of its time is
//   left out and counted in left_out; a file none of whose spikes finds
//   one is refused.
//
// Reads and checks the file against the recording open (n_channels,
// n_samples, sampling_frequency, the time stamps of an event-based
// recording) and the program's capacities. False with the reason
// (version: the format number read, −1111 when the file could not be
// opened); the model is not touched either way.
bool read_ptcs_import(const std::string& path, PtcsImport& out, std::string& error, int64_t& version);

// Puts a checked import into the model: events sorted stably by time
// (every 500th place of the sorted list written to the run log), each
// on its channel with offset 0 and no sub-cluster label;
// n_clusters the largest unit number; the previous units' templates,
// deviations, channel lists and pair status lists cleared, then the
// file's templates, deviations and centre channels (each unit's channel
// list is its centre channel alone); the channel mask, the source path and
// the date; the correlogram search limits recomputed. False, with nothing
// changed, when the memory for it cannot be had.
bool apply_ptcs_import(const PtcsImport& in, const std::string& path);

// The whole import of a named file: read, check, apply, with the message-
// and run-log lines. True when the model now holds the file.
bool import_ptcs_file(const std::string& path);

// The menu command: the open dialog "Open PTCS File", then the import.
void import_ptcs_events();

// Sorts the event list by time, stably (events of equal time keep their
// order), moving channel, cluster and offset with each event; every 500th
// place of the sorted list is written to the run log (" 500", " 1000", ...).
void sort_events_by_time();
