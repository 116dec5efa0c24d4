// The top of the derived state: the channel samples of the voltage record
// and the channel masks, from which every template, channel list and
// position is built. Each template records which state of the samples it
// was built from, and each channel list which masks it was chosen under
// (templates/template_sources.h); as work that changed either lets the
// sorting state go, what was built from another state is made again
// (autosort/template_follow.h).
#pragma once

#include <cstdint>

// ------------------------------------------------------------ channel samples
// The state of the record's channel samples (rows 1..n_channels; the
// marker row is no channel): a generation that every routine writing
// channel samples into the record after its read moves on once it has
// written (the Transform/filter steps and their replay, the sample-and-hold
// correction, the test signals and test waveforms, the development tools'
// samples). A writer holds the sorting state for writing while it writes,
// so that the templates follow as it lets the state go. A routine that was
// refused before it wrote leaves the generation as it was.
uint64_t channel_samples_generation();
void channel_samples_written();

// ------------------------------------------------------------ channel masks
// A digest of channel_masked over channels 1..n_channels.
uint64_t channel_masks_digest();

// The masks the derived state follows: those in effect, except while a
// dialog that masks and unmasks channels as the user ticks them (Channel
// check, Event detection) is open: then the masks found as the first of
// them opened, so that masks ticked and unticked back make nothing again.
// The end of the outermost makes the derived state follow the masks it
// leaves (the sorting state is taken for writing and let go, at once when
// it is free, else as soon as running work lets it go) when they differ
// from those at its opening, or when any channel list was chosen under
// other masks than those it leaves (a dialog opened over it built
// templates while other masks were ticked), whoever chose it. Scopes nest.
// Made and ended on the GUI thread, never inside a hold of the state (its
// end takes the state).
uint64_t followed_channel_masks();
bool channel_mask_edits_open();
class ChannelMaskEdits {
 public:
  ChannelMaskEdits();
  ~ChannelMaskEdits() { end(); }
  ChannelMaskEdits(const ChannelMaskEdits&) = delete;
  ChannelMaskEdits& operator=(const ChannelMaskEdits&) = delete;
  // Ends the scope now (a dialog's closing, once the mask file was asked
  // for); the destructor then does nothing.
  void end();

 private:
  bool open_ = true;
};

// ------------------------------------------------------------ a saved state's record
// The templates and channel lists a saved state brings (a work file, the
// restart or autorecover file) describe the record as that state was
// saved: the recording file with the first of the state's filter steps
// applied (all of them for a state that says its record was filtered, none
// for one that says it was not: a state saved after its steps were
// declined keeps its history to offer them again). Where the read's caller
// offers the steps the record lacks ("Repeat previous filtering?"), the
// work-file read notes so as it puts the state in place, and the caller
// settles the record once it holds what it will: the same steps as the
// state's record, and the templates count as built from it; others (No to
// the steps the state's record held, Yes to steps it did not), and they
// are made again from the record as it is. A read made where nobody offers
// the steps (the batch analyses read a state for its units) takes the
// state as it was saved, its templates with its channel noise.
//
// Whether the state's templates and lists describe its record at all is
// the state's own word: a work file records whether they did when it was
// written (nothing waited to follow the record or the masks then). A state
// with filter steps of its own that does not record it (written by an
// earlier build, which did not follow the record: its templates may have
// been built before its steps, or after steps since declined) has them
// made again once its record is settled, and so has one that records they
// did not (an autosave while a mask dialog was open); a state without
// filter steps that does not record it is taken as it is.
enum class SavedStateRecord : uint8_t {
  none,               // nothing waits
  settled_by_caller,  // the read's caller settles it (the templates wait, neither adopted nor judged)
  as_saved,
  not_as_saved,
  // The record holds the state's steps, but the state does not record
  // that its templates describe it: they are made again from the record,
  // and those that come out otherwise are said.
  as_saved_unconfirmed,
};
// What a state says of its templates and lists (above).
enum class SavedTemplatesNote : uint8_t {
  describes,     // they describe its record and masks (or it holds no filter step of its own: taken as they are)
  not_recorded,  // it has filter steps and does not say (a file of an earlier build)
  waited,        // they waited to follow the record or the masks when it was written
};
// Called by the work-file read as the state it read is put in place (the
// caller holds the sorting state), with the number of the history's first
// steps its record held and what it says of its templates: within a
// SavedStateSettledByCaller scope the record then waits to be settled,
// otherwise nothing waits.
void saved_state_put_in_place(int32_t record_steps, SavedTemplatesNote note = SavedTemplatesNote::describes);
// What the state put in place last says of its templates.
SavedTemplatesNote saved_templates_note();
// For the scope of a work-file read whose caller then settles the record
// itself (it asks "Repeat previous filtering?"): a read made in it waits
// for settle_saved_state_record. On the thread that reads.
class SavedStateSettledByCaller {
 public:
  SavedStateSettledByCaller();
  ~SavedStateSettledByCaller();
  SavedStateSettledByCaller(const SavedStateSettledByCaller&) = delete;
  SavedStateSettledByCaller& operator=(const SavedStateSettledByCaller&) = delete;
};
// The caller's answer, with the sorting state held: the record now holds
// the first `steps` steps of the history the state brought (-1: steps of
// its own that the state's history does not hold). The same steps as the
// state's record: as_saved, or as_saved_unconfirmed when the state does
// not say its templates describe that record (a note other than
// describes); others: not_as_saved. Nothing when no read waits.
void settle_saved_state_record(int32_t steps);
// What waits; the follow as the state is let go acts on it and clears it
// (settled_by_caller stays until the caller settles). close_recording
// clears it (the templates go).
SavedStateRecord saved_state_record();
void clear_saved_state_record();
