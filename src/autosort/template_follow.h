// The templates follow their events and the template window in Autosort:
// wherever a run or the dialog changes either, the clusters whose template
// no longer describes its events on the window in use are made again,
// with the pair status lists and the windows that draw them, before
// anything reads them (templates/template_sources.h says how a stale
// template is found).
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
// window), then the status-list entries of those clusters' pairs while
// lists exist, with a run-log line naming what changed; and takes the
// templates a work file or a saved state brought as describing their
// events from then on (adopt_unrecorded_templates); last, the pairs of
// every cluster whose template was built again since they were computed,
// by whomever (follow_stale_pair_entries).
void follow_stale_templates_at_release();

// While status lists exist: every pair of a cluster whose template, spread,
// channel list or events differ from those its pairs were computed from is
// computed again (the review marks stay), with a run-log line; lists that
// came with no record (a work file, a saved state) are taken as computed
// from the templates they came with (templates/pair_list_sources.h).
void follow_stale_pair_entries();

// The closing of the Autosort dialog, whichever way it is left: the
// clusters whose template is stale or whose events were aligned on another
// window than the one in use are realigned and their templates made again,
// as Done's recalculation makes them, with the status lists and the cluster
// windows; under the "Please wait ..." dialog (188) naming what changed.
// Nothing (no dialog) when nothing is stale. Takes the state itself (when
// running work keeps it past a command's wait, the dialog says the window
// or the events changed and its worker waits for the state).
void realign_stale_templates_at_closing();

// The text of dialog 188 for what changed (three lines).
std::string recalculation_note(const StaleTemplates& stale);
