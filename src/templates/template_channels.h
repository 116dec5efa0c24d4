// Template channel sets: the channels on which a cluster's template is
// significant, headed by its main ("centre") channel, chosen from the
// template's peak-to-peak heights, signal-to-noise ratios and distances;
// and the comparisons of two clusters' lists that pair review uses.
//
// get_template_channels always leaves at least one channel in the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Chooses cluster (or slot, 1..4000) k's template channels from its template.
void get_template_channels(int32_t k);
// Two older forms of the rule that nothing calls. Majority check: the main
// channel is the unmasked channel of largest p-p, replaced by the channel
// holding most of k's events (counted only for k <= n_clusters) when that
// one lies farther than channel_inclusion_radius from it; the ratios stay
// relative to the largest p-p, the distances are taken from the final main
// channel.
void get_template_channels_majority_check(int32_t k);
// Event-based form: on an event-based recording (neither continuous nor
// treated so) the main channel is the one holding most of k's events
// (channel 1 when none), alone, or in grouped mode (electrode_type 4) with
// every unmasked channel of its channel group; on a continuous recording
// the unmasked channel of largest p-p, alone on a Utah array
// (electrode_type 1), else with the channels of the three tests, distances
// computed from the channel positions.
void get_template_channels_event_based(int32_t k);
// The same for clusters 1..n_clusters in increasing order.
void get_all_template_channels();
// The same on slot k, which holds the combined template of clusters a and
// b; in event-count mode their events count with weights wa and wb.
void get_pair_template_channels(int32_t a, int32_t b, int32_t k, float wa, float wb);

// Channels of a's list that also occur in b's list (summed over a's list).
int32_t count_shared_template_channels(int32_t a, int32_t b);
// n_template_channels(a) plus b's channels not in a's list.
int32_t count_union_template_channels(int32_t a, int32_t b);
// The two counts above for many pairs of clusters 1..n, as a pass over
// every pair asks for them: each list is read once into a channel set, so
// that a pair's counts take a few machine words instead of a comparison of
// every entry of one list with every entry of the other. The counts are
// exactly those of the two routines for every list: a list of distinct
// channels 0..max_channels (as the program makes them) is a set; a list
// with a repeated or impossible entry is counted by the routines
// themselves. The lists must not change while the sets are in use.
class TemplateChannelSets {
 public:
  explicit TemplateChannelSets(int32_t n);
  int32_t shared(int32_t a, int32_t b) const;
  int32_t united(int32_t a, int32_t b) const;
  // Both at once, as a pass that needs both asks for them.
  void counts(int32_t a, int32_t b, int32_t& shared, int32_t& united) const;
  // List k (1..n) is a set: its channels are distinct, so that with another
  // set it shares at most the channels the two hold together.
  bool plain(int32_t k) const { return k >= 1 && k <= n_ && length_[std::size_t(k)] >= 0; }

 private:
  int32_t common(int32_t a, int32_t b) const;  // both lists plain
  int32_t n_ = 0;
  std::size_t words_ = 0;             // 64-bit words of one set
  std::vector<int32_t> length_;   // entries of list k; -1 when it is not a set
  std::vector<uint64_t> bits_;    // set k at (k - 1) * words_
};

// a's channels, in a's order, that occur in b's list.
void common_template_channels(int32_t a, int32_t b, std::vector<int32_t>& list);
// a's channels, then b's not yet listed.
void union_template_channels(int32_t a, int32_t b, std::vector<int32_t>& list);
// Distinct channels of both lists together.
int32_t count_paired_channels(int32_t a, int32_t b);
// The lists share a channel; in grouped mode (electrode_type 4): the main
// channels lie in the same channel group.
bool clusters_share_channels(int32_t a, int32_t b);
// Distance in µm between the positions of clusters a and b.
float cluster_position_distance(int32_t a, int32_t b);
