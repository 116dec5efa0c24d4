// What each cluster's entries in the pair status lists were computed from,
// and the clusters whose entries no longer describe their templates.
//
// A pair's entry (correlation, shift, overlap, the channel test) is made
// from the two clusters' templates, spreads, channel lists and events, and
// the channel masks (the overlap's features leave masked channels out).
// Every computation of a cluster's pairs records, in the cluster's template
// slot (core/template_arrays.h), a digest of those as they stood, under
// the masks in effect as it computed them (also while a dialog that masks
// channels is open: those are the masks the entries left out, and once
// the dialog has closed, pairs computed under masks other than those it
// leaves are computed again). A
// cluster whose digest differs now had its template built again (or its
// events or channels changed) since: its pairs are stale, whoever built
// it, and a build that left every value as it was keeps them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The digest of what cluster k's pair entries are made from, for clusters
// 1..n (entry k; entry 0 unused): its template and spread on every channel
// written, its channel list, the template length, its events and the
// channel masks followed (core/record_and_masks.h).
std::vector<uint64_t> pair_list_digests(int32_t n);

// The pairs of `clusters` were just computed from the state as it stands:
// each records its digest. With every cluster's pairs computed (a make),
// note_all_pairs_computed.
void note_pairs_computed(std::span<const int32_t> clusters);
void note_all_pairs_computed();

// Clusters whose pairs have nothing recorded (lists that came with no
// record: an old undo copy, a slot copied from one without) are taken as
// computed from what they hold now, and record it. Made before anything is
// made again as the state is let go, so that the lists are taken as
// computed from the templates they came with.
void adopt_unrecorded_pair_sources();

// While status lists exist: whether the pairs of any cluster were computed
// from other templates, spreads, channel lists or events than it holds, or
// under other channel masks than those in effect now (also while a dialog
// that masks channels is open). Pairs with nothing recorded do not wait:
// they are taken as computed from what their clusters hold as the state is
// let go. Changes nothing (a work file's writer records the answer).
bool pair_lists_wait_to_follow();

// While status lists exist: the clusters (in increasing order) whose pairs
// were computed from other templates, spreads, channel lists or events
// than they hold now. A cluster with nothing recorded (an old undo copy)
// is taken as computed from what it holds now, and records it (a work
// file's read records its lists as it puts the state in place). Empty
// while no lists exist.
// `masks_changed` (when given) says whether any of them was computed
// under other channel masks.
std::vector<int32_t> find_clusters_with_stale_pairs(bool* masks_changed = nullptr);

// Why the pairs of `clusters` (found stale, not yet computed again) are
// stale, for the run-log line: "the channel masks having changed" (they
// were computed under other masks, or a channel list was chosen again
// under other masks while its template stayed), "their templates having
// changed" (template or spread values), "their events having changed"
// (events moved, none built: the events of a cluster cleared), joined
// ("the channel masks and their templates having changed"); "" when none
// is stale.
std::string stale_pairs_cause(std::span<const int32_t> clusters);
