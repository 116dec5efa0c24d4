// The templates follow their events and the template window in Autosort:
// wherever a run or the dialog changes either, the clusters whose template
// no longer describes its events on the window in use are made again,
// with the pair status lists and the windows that draw them, before
// anything reads them (templates/template_sources.h says how a stale
// template is found). Wherever the sorting state is let go, the templates
// also follow the voltage record's samples and the channel lists the
// channel masks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "templates/template_sources.h"

// The caller holds the sorting state for writing. Builds every stale
// template from its events as they stand (no event moves), then, when any
// was built, the status lists' entries (while lists exist) and the
// cluster windows, with a run-log line naming what changed; then the
// pairs of any cluster whose template was built again since they were
// computed (follow_stale_pair_entries). Returns what was stale.
StaleTemplates follow_stale_templates();

// As work that changed the sorting state lets it go (the lock's call,
// ClusterStageHooks::follow_stale_templates_at_release), wherever the
// change was made: builds every stale template, channel list and position
// from its cluster's events as they stand, as Review > Recalculate
// templates builds them (no event moves, no alignment is recorded, so
// that Autosort's ways out still realign what was aligned on another
// window), a template built from another state of the record's samples
// too; chooses again the channel list, centre channel and position of a
// cluster whose list was chosen under other channel masks, from its
// template as it is; with a run-log line naming what changed ("the
// voltage record changed", "the channel masks changed"). It takes the
// templates a work file or a saved state brought as describing their
// events, the record and the masks from then on (adopt_unrecorded_
// templates), once the record they describe is settled: made again from
// the record in memory when it is not the one the state was saved from
// (core/record_and_masks.h), or when the state does not say they describe
// it (a file of an earlier build with filter steps, or one written while
// they waited to follow), the line then counting those that came out
// otherwise than the state brought them. Status lists with nothing
// recorded are first taken as computed from the templates they came with.
// Last, the pairs of every cluster whose
// template or channel list was made again since they were computed, by
// whomever, or of every cluster when the masks changed
// (follow_stale_pair_entries).
void follow_stale_templates_at_release();

// While status lists exist: every pair of a cluster whose template, spread,
// channel list or events (or the channel masks) differ from those its
// pairs were computed from is computed again (the review marks stay), with
// a run-log line; lists that
// came with no record (an old undo copy) are taken as computed from the
// templates they came with (templates/pair_list_sources.h).
void follow_stale_pair_entries();

// The closing of the Autosort dialog, whichever way it is left: the
// clusters whose template is stale or whose events were aligned on another
// window than the one in use are realigned and their templates made again,
// as Done's recalculation makes them, with the status lists and the cluster
// windows; under the "Please wait ..." dialog (188) naming what changed.
// Nothing (no dialog) when nothing is to be realigned (a template stale by
// the record or the masks alone is made again, without a realignment, as
// the state is let go). Takes the state itself (when
// running work keeps it past a command's wait, the dialog says the window
// or the events changed and its worker waits for the state).
void realign_stale_templates_at_closing();

// The text of dialog 188 for what changed (three lines).
std::string recalculation_note(const StaleTemplates& stale);
