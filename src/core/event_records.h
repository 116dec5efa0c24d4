// Waveform records of event-based recordings (.nev, spike-only .plx, .ntt):
// which record an event belongs to, that record's time stamp, where the
// event may be moved, and when two events are one spike seen twice.
//
// The readers lay the stored waveforms out in the voltage record in slots:
// after a lead of 100 samples, record k of a column (a channel or, on a
// tetrode recording, a channel group) takes the 2 x samples_per_event
// samples from record_first_sample(k), its waveform in the first half and
// nothing in the second; the readers place the record's event
// samples_per_event / 2 samples into it. Every column numbers its own
// records, so records of different channels share sample positions: a
// sample position says nothing about the time of a spike, and events of
// different channels cannot be compared by their positions.
//
// An event belongs to one record for good: the record it was read from, or
// the record its detection found it in. Both are given by
// initial_event_time (the readers and the detection set it), or, for
// events that do not carry that time (lists kept by older versions,
// imported spikes), by the event's own position. Everything that times,
// writes or compares the events of such a recording finds the record here;
// realignment keeps an event inside its record's waveform.
//
// With continuous_recording on, or an event-based recording read with its
// waveforms laid out at their times (waveforms_at_their_times, recorded by
// the read from the preference treat_event_based_as_continuous as it stood
// then), there are no records: events have none, move anywhere in the
// recording and are compared by position. The preference as it stands now
// says nothing of the recording in memory.
//
// Reads the recording model (continuous_recording,
// waveforms_at_their_times, samples_per_event, electrode_type,
// channel_group, timestamp_map, sampling_frequency, n_samples) and the event
// list; keeps no state and allocates nothing, so any thread may call these
// inside loops over all events.
#pragma once

#include <cstddef>
#include <cstdint>

// True when events are timed by their records' time stamps: an event-based
// recording read in the layout of waveform records (continuous_recording
// and waveforms_at_their_times both off). False for a continuous recording
// and for one read with its waveforms at their times, whose samples lie at
// their times. Everything that asks after a read how the recording in
// memory is laid out asks this, never the preference.
bool event_times_from_time_stamps();

// The layouts the events of a recording are placed in; the values are
// those the work file records.
enum class EventLayout : int32_t { none = 0, records = 1, at_their_times = 2 };
// The layout of the recording in memory: none for a continuous recording,
// records or at_their_times for an event-based one, as it was read.
EventLayout recording_event_layout();
// Where the waveform of record k of column c begins in a layout of the
// recording in memory, whichever layout it was read in: in records at
// record_first_sample(k); at their times where the reader puts it from its
// time stamp (stamp_placement). False when column c holds no record k
// (column_record_count), or, at their times, when the reader did not say
// how it places them.
bool record_start_in_layout(int64_t k, int32_t c, EventLayout layout, int64_t& start);

// Column of the time-stamp table that holds the records of channel ch: the
// channel, or its group on a tetrode recording.
int32_t time_stamp_column(int32_t ch);
// First sample of record k's waveform: 100 + 2 s (k - 1) with s =
// samples_per_event.
int64_t record_first_sample(int64_t k);
// Sample of the event the readers make of record k: record_first_sample(k)
// + s / 2.
int64_t record_event_sample(int64_t k);
// The record whose slot (waveform and the empty half after it) holds
// sample t: (t - 100) div 2s + 1; 0 before the first slot or without
// samples_per_event.
int64_t record_of_sample(int64_t t);

// Time stamp (µs, as timestamp_map holds it) of record k of column c; false
// when the table holds no such record or column.
bool record_time_stamp(int64_t k, int32_t c, int64_t& us);
// Time stamp of the record whose slot holds sample t of channel ch; 0 when
// there is none. For what a sample position shows (the voltage record's
// read-out); events go by event_record below.
int64_t record_time_stamp_us(int32_t t, int32_t ch);
// The same in whole ms, toward zero, in 64 bits: a recording may run for
// more than 2^31 ms (24.8 days) from its first record.
int64_t record_time_stamp_ms(int32_t t, int32_t ch);

// The record of event i (1..n_events): the record of initial_event_time(i)
// when that is set, else of event_time(i); 0 when the recording has no
// records (continuous layout) or the time lies before the first slot.
int64_t event_record(int32_t i);
// The same rule without asking whether the recording is laid out in
// records: for a writer that knows the layout its file was read in,
// whatever the preferences say now.
int64_t event_slot_record(int32_t i);
// Whether event i is in a cluster (1..n_clusters).
bool event_in_cluster(int32_t i);
// Of events[0..n-1], the events of one waveform record (or, in the layout
// at the waveforms' times, of one packet's slot) in any order, the one
// whose cluster the record carries when its file is copied with new units
// (.nev, .ntt, .plx): the lowest-numbered event in a cluster, else the
// lowest-numbered event (the record is then unsorted); 0 when there is
// none. A record holding one sorted spike is written sorted whatever other
// events of it (a second crossing of the same waveform, a duplicate taken
// out of its cluster) are in no cluster.
int32_t record_unit_event(const int32_t* events, size_t n);
// Time stamp (µs, as timestamp_map holds it) of event i's record, in the
// column of its channel; false when it has none.
bool event_record_time_stamp(int32_t i, int64_t& us);
// That time stamp, 0 when there is none; and in whole ms, toward zero (in
// 64 bits, as record_time_stamp_ms).
int64_t event_record_time_stamp_us(int32_t i);
int64_t event_record_time_stamp_ms(int32_t i);

// Reading an event's samples on a channel.
//
// On the continuous layout (and on an event-based recording read with its
// waveforms at their times) every channel holds every event at its
// position. On the records layout an event's samples are its own record
// and nothing else: the event's channel, or on a tetrode recording
// (electrode_type 4) the channels of its tetrode, which share its record.
// Every other channel holds none of it, whatever record that channel has
// at the same time stamp: acquisition systems write spikes on several
// channels at once (cross-talk, artefacts, one unit seen on neighbouring
// electrodes), and such a record is another spike, often a larger one,
// with its own event. Every reader of an event's samples asks
// event_sample_on and does without the channels that hold none:
// - a template fills only the channels of its reference event's record
//   (that channel, or its tetrode), each from the events whose own record
//   covers it; a cluster merged across channels has its template, main
//   channel and position from its reference event's channel only;
// - a principal-component feature on a channel without the event's record
//   takes that feature's mean over the events that have it, in the
//   covariance and in the projection, so the event stays in the picture
//   where its own channels put it;
// - the amplitude histograms that choose feature points bin only the
//   events that have a record on the channel, and take the probabilities
//   over the events binned;
// - scores divided by the points they use (event matching and marking,
//   realignment, cluster sharpness, alignment sharpness) and the sums of
//   the template image take only the points of channels with a record;
//   an event with no point at all is not moved and gets no score, and
//   alignment cleaning does not judge it;
// - the cluster and pair windows draw an event only on the channels they
//   draw events on (the centre channel, or its tetrode) and only where its
//   record lies; the sorted waveforms on its own channels; each says how
//   many of a cluster's events it could not draw;
// - a height is read in the event's own record where the channel has none
//   (event_reading_on).

// Whether every channel holds every event at its position: false only on
// the records layout (event_times_from_time_stamps), the one case where a
// reader needs event_sample_on.
bool events_on_every_channel();
// The sample of channel c that holds event i, in t (always the event's
// position): true on the continuous layout and, on the records layout, for
// the channels of the event's own record (its channel, its tetrode's
// channels); false for every other channel.
bool event_sample_on(int32_t i, int32_t c, int32_t& t);
// The same as a shift d from the event's position (0 where c holds it),
// for readers that place the event elsewhere (a trial shift, a match):
// they read c at their place + d.
bool event_shift_on(int32_t i, int32_t c, int64_t& d);

// Where event i is read on channel c for a height (on its cluster's centre
// channel, say): on c where event_sample_on says c holds it, else on its
// own channel in its own record.
struct EventReading {
  int32_t channel = 0;
  int32_t sample = 0;
};
EventReading event_reading_on(int32_t i, int32_t c);
// The records column c holds (the readers' counts, at most the table's
// rows); 0 for a column outside the table.
int64_t column_record_count(int32_t c);

// Whether event i may be put at sample t: t lies within the recording
// (1..n_samples) and, when the event has a record, within that record's
// waveform (record_first_sample .. + samples_per_event - 1). Every routine
// that moves events (realignment, template alignment, template shifts)
// leaves an event where it is when this says no.
bool event_may_move_to(int32_t i, int64_t t);
// Why event i may not be put at sample t: it would leave the recording, or
// (within the recording) the waveform of its own record; none when it may.
enum class MoveRefusal { none, off_recording, off_own_record };
MoveRefusal event_move_refusal(int32_t i, int64_t t);
// The events a move left where they were, counted by why.
struct EventsKept {
  int32_t off_recording = 0, off_own_record = 0;
  void add(MoveRefusal why) {
    if (why == MoveRefusal::off_recording) ++off_recording;
    if (why == MoveRefusal::off_own_record) ++off_own_record;
  }
  int32_t total() const { return off_recording + off_own_record; }
};

// Whether events i and j lie at most w samples apart: on a recording with
// records, the distance of their records' time stamps on the acquisition
// clock plus that of their places within the records (two events of one
// record: the distance of their positions); events of which one has no
// time stamp are compared by position only when both lie in one column.
// On the continuous layout, the distance of their positions.
bool events_coincide(int32_t i, int32_t j, int32_t w);

// The same test for two sample positions not (yet) in the event list,
// sample ta of channel cha and tb of chb, each in the record whose slot
// holds it (the detection judges its candidates by this before they are
// events).
bool positions_coincide(int64_t ta, int32_t cha, int64_t tb, int32_t chb, int64_t w);
// The place of sample t of channel ch on the acquisition clock, in
// millionths of a sample: its record's time stamp x sampling_frequency
// plus its place within the record x 10^6; two positions coincide within
// w samples when these differ by at most w x 10^6. False when the sample
// has no record with a time stamp (or the recording no records or rate).
bool position_clock_time(int64_t t, int32_t ch, __int128& at);
// The place of event i on the acquisition clock in the same units: its
// record's time stamp x sampling_frequency plus its place within the
// record x 10^6; events_coincide(i, j, w) holds for two events that have
// one exactly when these differ by at most w x 10^6. False when the event
// has no record with a time stamp.
bool event_clock_time(int32_t i, __int128& at);
