// What the windows that draw clusters drew: each drawing notes its
// clusters as they were, particular clusters (a cluster, a pair, a unit's
// correlograms) or every cluster (the voltage record's events in their
// clusters' colours, the sorted waveforms, the confusion matrix of all
// units), and what else of the state it read. A cluster is noted by its
// number and by its identity, a fingerprint of its events (their indices
// and times): a cluster renumbered, merged, split, cleaned or deleted is
// no longer the one the window drew, even under the same number. With it
// the record holds what the drawing read besides the events: the
// clusters' templates (and channel lists) where it draws them, on every
// channel written, their channel lists alone where they place what it
// draws (the sorted waveforms' events on their clusters' centre
// channels), the events' sub-sample offsets where it aligns events by
// them, the template shift the status lists hold for its pair where it
// moves one cluster's events or template by it, the state of the record's
// channel samples where it draws samples (the generation of
// core/record_and_masks.h, never a digest of the samples) and the channel
// masks where they decide what is drawn. A window whose record no longer
// holds is drawn again; displays/drawn_clusters has the windows follow.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a drawing read of the state besides its clusters' events (each
// drawing says it where it notes its clusters, so that its record holds
// exactly that).
struct DrawnFrom {
  bool templates = false;      // the clusters' templates (every channel of them), with their channel lists
  bool channel_lists = false;  // the clusters' channel lists (centres, the channels drawn on)
  bool samples = false;        // the record's channel samples
  bool masks = false;          // the channel masks
  bool event_offsets = false;  // the events' sub-sample offsets (events drawn or read aligned by them)
  bool pair_shift = false;     // the status lists' template shift of the pair (a record of two clusters)
};
// What the principal components of events are made from: the events'
// samples, aligned by their sub-sample offsets, at feature points chosen
// on their clusters' templates among the unmasked channels.
inline constexpr DrawnFrom principal_components_read{
    .templates = true, .samples = true, .masks = true, .event_offsets = true};
// Those of a pair: the events of the cluster the status lists shift moved
// by the pair's template shift.
inline constexpr DrawnFrom pair_principal_components_read{
    .templates = true, .samples = true, .masks = true, .event_offsets = true, .pair_shift = true};

// Called by a drawing with the state readable: the window `unit` shows
// these clusters, as they are now, drawn from what `from` says.
// `title_without_them`: the window's title once it shows them no more
// (empty: the window's usual one, see show_no_clusters).
void note_clusters_drawn(int32_t unit, const std::vector<int32_t>& clusters, DrawnFrom from,
                         const std::string& title_without_them = "");
// The window shows every cluster, as the clusters are now.
void note_every_cluster_drawn(int32_t unit, DrawnFrom from);
// The window shows no cluster any more (cleared, or drawn anew with
// something else).
void forget_clusters_drawn(int32_t unit);

// Called by a drawing that colours the events of its clusters one of two
// ways, after it noted them: by their subcluster labels (the colouring of
// the dialogs that label the events they show) or in its clusters' own
// colours. A drawing noted without one (a single cluster, always coloured
// by label; templates) is not drawn again for its colouring.
void note_events_colouring(int32_t unit, bool by_labels);
// The windows whose last drawing coloured its events one way or the other,
// with what they noted: kept by a dialog that chooses a colouring as it
// opens.
struct ColouredDrawing {
  int32_t unit = 0;
  std::vector<int32_t> clusters;
  DrawnFrom from;
  std::string title_without_them;
  bool by_labels = false;
};
std::vector<ColouredDrawing> coloured_drawings();
// As that dialog closes: every window whose drawing coloured its events
// otherwise than `by_labels_now` is to be drawn again in that colouring,
// and so is a window that showed one of `at_opening` then and shows a
// picture of another kind now (one cluster, which the dialog's work drew
// there): it gets that drawing's record back, so that it follows as the
// window it was (the pair under review). They are listed by
// windows_to_recolour until they are drawn again (or their record is
// dropped).
void recolour_windows(const std::vector<ColouredDrawing>& at_opening, bool by_labels_now);
std::vector<int32_t> windows_to_recolour();

// What the window last noted: every cluster, or the clusters by number;
// the sorting-state hold it was noted in (sorting_state_hold_number).
struct ClustersDrawn {
  bool every = false;
  std::vector<int32_t> clusters;
  std::string title_without_them;
  uint64_t hold = 0;
};
std::optional<ClustersDrawn> clusters_drawn(int32_t unit);
// The units with a record, in order.
std::vector<int32_t> units_with_clusters_drawn();

// Whether the window's record holds: the clusters it last drew hold the
// events they held then, under the same numbers, and what else it drew
// from is as it was (true for a window that noted none). Reads the state:
// the caller holds it, or it is free.
bool drawn_clusters_unchanged(int32_t unit);
// The windows with a record that no longer holds, in the order of their
// units, from one pass over the event list (their offsets taken in it
// where a record holds them) and one over the template rows of the
// clusters whose templates were drawn, whatever the number of windows.
// Reads the state as drawn_clusters_unchanged does.
std::vector<int32_t> windows_whose_clusters_changed();
