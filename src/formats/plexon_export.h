// The Plexon .plx export: the sorting written back as units. A recording
// read from a .plx file is copied block by block from that file with each
// spike block carrying the unit of the cluster that now holds its event
// (and, on request, the samples now in the voltage record); any other
// recording is written as a new .plx file: its voltage record as
// continuous channels and one spike block per event or, for an event-based
// recording laid out in waveform records (a .nev, a .ntt), a spike-only
// file of its records, each at its own time stamp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dialog.h"

// Cluster to unit numbering. centre[k]: cluster k's centre channel;
// unit[k]: its unit (clusters of one channel, or of one tetrode for the
// copy of a tetrode recording, numbered 1, 2, .. in cluster order);
// units_per_channel[c]: clusters whose centre channel is c. Entry 0 unused.
struct PlxUnits {
  std::vector<int32_t> centre, unit, units_per_channel;
};
// by_group: group clusters by tetrode for tetrode recordings (the copy);
// otherwise by centre channel (the new file, and the copy of others).
PlxUnits plexon_units(bool by_group);

// The fields of a new file that state its voltage scale to the reader's
// version-105 formulas (16 bits per sample, preamplifier gain 1): the
// header's maximum magnitude and the channels' gain. The slow and the
// spike formula are the same then, so the spike channel headers take the
// same magnitude and gain as the slow ones: the spike waveforms, cut from
// the same voltage record, state the same scale. The usual 5000 mV with
// gain truncate(5,000,000 / (uv x 32768)) when those give uv back within
// plx_scale_tolerance; else the magnitude (1..32767) and gain that give it
// back best. False with the reason when no fields give it back within the
// tolerance (a scale above about 1000 µV per unit, or one that is not a
// positive number).
struct PlxScaleFields {
  int32_t max_magnitude_mv = 5000;
  int32_t gain = 1;
};
constexpr double plx_scale_tolerance = 1.0e-3;  // relative
bool plx_scale_fields(float uv, PlxScaleFields& fields, std::string& reason);

// Writes the recording in memory as a new .plx file at path. False with the
// reason when it cannot be written, or when its header could not state the
// recording's voltage scale (the target is then untouched).
//
// A continuous recording, or an event-based one read with its waveforms at
// their times: slow channels holding the voltage record in continuous
// blocks of 120 samples, then one spike block per event at its position
// (26 samples around it), on its cluster's centre channel.
//
// An event-based recording laid out in waveform records
// (event_times_from_time_stamps): a spike-only file that reads back as the
// recording it was written from. No continuous blocks (the slow channel
// headers stay, their sample counts 0); one spike block per record of each
// column, whether or not an event lies in it, so that every record keeps
// its number: on the record's own channel, its samples_per_event samples
// (the points per waveform), at its own time stamp (timestamp_offset +
// timestamp_map) on the source's clock: ADFrequency is the .nev's
// stamp_ticks_per_second when the reader kept its stamps as those ticks (at
// most 10^6 a second), each stamp the tick it was made from, else 10^6
// with the stamps in µs. On a tetrode recording each record is a group of
// four blocks with its stamp, its own channel (that of its event) first,
// then the tetrode's other three. A record carries the unit of the cluster
// of its first clustered event (record_unit_event), 0 when none; units are
// numbered on each channel (each tetrode) by the clusters its records
// carry, in cluster order, so a cluster merged across channels reads back
// as one unit per channel, and never as part of another channel's cluster.
// The count tables and the channel headers' unit counts are those of the
// blocks written, LastTimeStamp the latest stamp, WaveformFreq
// sampling_frequency. Blocks are in time-stamp order, each column's in its
// record order, records of one stamp in the order of their events. A
// stamp before 0 or at 2^47 ticks or more (a block's time field) is refused
// with the reason.
bool write_new_plexon_file(const std::string& path, platform::Dialog* progress, int progress_id,
                           std::string& reason);
// Whether write_new_plexon_file can write the recording in memory, checked
// before anything is written (false with its reason): a recording, a
// voltage scale the header can state, and for the spike-only file records
// whose time stamps a block can hold.
bool new_plexon_file_writable(std::string& reason);
// Copies the .plx file read (plx_file_path) to path with the current units;
// overwrite: the samples of the copied spike and continuous blocks become
// those of the voltage record. A continuous recording's spike blocks are
// replaced by blocks cut from the voltage record, so its spike channel
// headers (and where a gain alone cannot, the file header's spike fields)
// are set to state the recording's scale, uv_per_bit. path may be
// plx_file_path itself. False with the reason on failure, or when the
// file's version leaves no fields to state that scale (the target is then
// untouched).
bool copy_plexon_file_with_units(const std::string& path, bool overwrite, platform::Dialog* progress,
                                 int progress_id, std::string& reason);

// timestamp_cluster_map2 from the events: by the waveform record of each
// event (event_slot_record: the record it was read from or detected in), or by
// matching its time against the time stamps; both use the event's own
// channel (its tetrode in tetrode recordings). A waveform takes the cluster
// of its first event (in list order) that is in a cluster, as the .nev and
// .ntt copies do; 0 when none of its events is.
void make_timestamp_cluster_map_by_slot();
void make_timestamp_cluster_map_by_time();
// The first file channel (1..4096) mapped to program channel c, -1 if none.
int32_t file_channel_of_channel(int32_t c);

// Whether the .plx export copies the .plx read (plx_file_path) rather than
// writing a new file: the recording was read from a .plx file, or is a copy
// an export made of one, and no other export has replaced it since.
bool plexon_export_is_copy();
// Export > Sorted spike files, Plexon: the save dialog, the question
// "Overwrite voltage records with new ones?" for a recording read from a
// .plx file, the electrode configuration beside the file (plexon_export_config),
// the writer, then the recording file switched to the new one and "Plexon
// recording data saved". A path longer than a work file keeps, and a new
// file the recording cannot be written as (new_plexon_file_writable), are
// refused before anything is written. saved: the file was written.
void write_plexon_plx_file(bool& saved, platform::Dialog* progress, int progress_id);
