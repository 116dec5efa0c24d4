// Template channel sets of clusters and of pair templates.
#include "templates/template_channels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/channel_geometry.h"
#include "core/channel_neighbour_tables.h"
#include "core/event_list.h"
#include "core/event_records.h"
#include "core/recording_model.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "platform/platform.h"
#include "templates/template_measures.h"
#include "templates/template_sources.h"

namespace {

bool list_exists(int32_t k) { return k >= 1 && k <= TemplateChannelLists::max_lists && template_channels.allocated(); }

int32_t list_length(int32_t k) {
  return list_exists(k) ? std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length) : 0;
}

float distance(int32_t a, int32_t b) {
  if (!channel_distance_matrix.allocated()) return 0.0f;
  return channel_distance_matrix(a, b);
}

// The unmasked channel with the largest p-p of slot k's template (strictly
// greater than the running best from 0, so ties go to the lower channel);
// 0 when none has a p-p above 0.
int32_t largest_peak_to_peak_channel(int32_t k) {
  int32_t best = 0;
  float best_pp = 0.0f;
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (channel_masked[c]) continue;
    float pp = template_channel_peak_to_peak(k, c);
    if (pp > best_pp) best_pp = pp, best = c;
  }
  return best;
}

// The channel holding most events of the counted clusters (weighted), ties
// to the lower channel; 0 when there is none.
int32_t most_events_channel(int32_t a, float wa, int32_t b, float wb, bool weighted) {
  // Counts for the recording's channels; an event on a channel beyond them
  // (up to the table limit) widens both tables.
  const size_t first_size = size_t(std::clamp(n_channels, 0, max_channels)) + 1;
  std::vector<int32_t> ca(first_size, 0), cb(first_size, 0);
  auto count = [&ca, &cb](std::vector<int32_t>& counts, int32_t ch) {
    if (size_t(ch) >= counts.size()) {
      ca.resize(size_t(ch) + 1, 0);
      cb.resize(size_t(ch) + 1, 0);
    }
    ++counts[size_t(ch)];
  };
  auto count_into = [&count](std::vector<int32_t>& counts, std::span<const int32_t> events) {
    for (int32_t i : events) {
      const int32_t ch = event_channel[i];
      if (ch >= 1 && ch <= max_channels) count(counts, ch);
    }
  };
  const ClusterEventIndex* idx = active_cluster_event_index();
  if (idx != nullptr && a >= 0 && a <= idx->clusters() && b >= 0 && b <= idx->clusters()) {
    // Indexed clusters: their own events only (b = 0 stands for no cluster).
    count_into(ca, idx->events(a));
    if (b != 0 && b != a) count_into(cb, idx->events(b));
  } else {
    for (int32_t i = 1; i <= n_events; ++i) {
      int32_t ch = event_channel[i];
      if (ch < 1 || ch > max_channels) continue;
      if (event_cluster[i] == a)
        count(ca, ch);
      else if (b != 0 && event_cluster[i] == b)
        count(cb, ch);
    }
  }
  // Channels past the tables hold no events: a score of 0 never wins.
  int32_t best = 0, best_score = 0;
  for (int32_t c = 1; c < int32_t(ca.size()); ++c) {
    int32_t score = weighted ? int32_t(std::trunc(float(ca[size_t(c)]) * wa + float(cb[size_t(c)]) * wb)) : ca[size_t(c)];
    if (score > best_score) best_score = score, best = c;
  }
  return best;
}

// Steps 3-5 of the rule: the main channel, then every further unmasked
// channel that passes the ratio, S/N and distance tests, in channel order.
// The ratios are taken against the p-p on reference (the main channel
// unless said), the distances from the main channel by `apart`.
void fill_list(int32_t k, int32_t main, int32_t reference = 0, float (*apart)(int32_t, int32_t) = distance) {
  if (main < 1 || main > n_channels) main = std::clamp(main, 1, std::max(n_channels, 1));
  int32_t* list = template_channels.list(k);
  list[0] = main;
  int32_t n = 1;
  const float main_pp = template_channel_peak_to_peak(k, reference >= 1 ? reference : main);
  for (int32_t c = 1; c <= n_channels; ++c) {
    if (c == main || channel_masked[c]) continue;
    float ratio = main_pp > 0.0f ? template_channel_peak_to_peak(k, c) / main_pp : 0.0f;
    if (!(ratio >= template_channel_threshold1)) continue;
    if (!(template_channel_snr(k, c) > template_channel_threshold2)) continue;
    if (!(apart(c, main) <= channel_inclusion_radius)) continue;
    list[n++] = c;
  }
  n_template_channels[k] = n;
}

// The main channel alone.
void single_channel_list(int32_t k, int32_t main) {
  template_channels.list(k)[0] = main;
  n_template_channels[k] = 1;
}

}  // namespace

void get_template_channels(int32_t k) {
  // Reads k's template, channel_masked, the distance matrix and the
  // threshold settings (and, in event-count mode or when no channel has a
  // template, k's events); writes template_channels(k, ·), n_template_channels(k)
  // and the masks they were chosen under.
  if (k < 1 || k > TemplateChannelLists::max_lists || !ensure_template_channels()) return;
  if (k > n_clusters) platform::run_log_write("*********Error calling get_template_channels ************");
  int32_t main = template_channel_option ? most_events_channel(k, 1.0f, 0, 0.0f, false)
                                         : largest_peak_to_peak_channel(k);
  // A template flat on every unmasked channel (or a cluster without events
  // in event-count mode) has no main channel by the rule: the channel
  // holding most of the cluster's events stands in, else channel 1.
  if (main == 0 && !template_channel_option) main = most_events_channel(k, 1.0f, 0, 0.0f, false);
  if (main == 0) main = 1;
  fill_list(k, main);
  note_channels_chosen(k);
}

void get_template_channels_majority_check(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !ensure_template_channels()) return;
  const int32_t largest = largest_peak_to_peak_channel(k);
  int32_t main = largest;
  if (k <= n_clusters) {
    const int32_t most = most_events_channel(k, 1.0f, 0, 0.0f, false);
    if (most >= 1 && (largest == 0 || distance(most, largest) > channel_inclusion_radius)) main = most;
  }
  if (main == 0) main = 1;
  fill_list(k, main, largest);
}

void get_template_channels_event_based(int32_t k) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !ensure_template_channels()) return;
  if (event_times_from_time_stamps()) {
    int32_t main = most_events_channel(k, 1.0f, 0, 0.0f, false);
    if (main < 1 || main > n_channels) main = 1;
    if (electrode_type != 4) {
      single_channel_list(k, main);
      return;
    }
    int32_t* list = template_channels.list(k);
    list[0] = main;
    int32_t n = 1;
    for (int32_t c = 1; c <= n_channels; ++c)
      if (c != main && !channel_masked[c] && channel_group[c] == channel_group[main]) list[n++] = c;
    n_template_channels[k] = n;
    return;
  }
  int32_t main = largest_peak_to_peak_channel(k);
  if (main == 0) main = 1;
  if (electrode_type == 1) {
    single_channel_list(k, main);
    return;
  }
  fill_list(k, main, 0, channel_distance);
}

void get_all_template_channels() {
  for (int32_t k = 1; k <= n_clusters && k <= TemplateChannelLists::max_lists; ++k) get_template_channels(k);
}

void get_pair_template_channels(int32_t a, int32_t b, int32_t k, float wa, float wb) {
  if (k < 1 || k > TemplateChannelLists::max_lists || !ensure_template_channels()) return;
  int32_t main = template_channel_option ? most_events_channel(a, wa, b, wb, true) : largest_peak_to_peak_channel(k);
  if (main == 0) main = 1;
  fill_list(k, main);
}

int32_t count_shared_template_channels(int32_t a, int32_t b) {
  const int32_t na = list_length(a), nb = list_length(b);
  if (na == 0 || nb == 0) return 0;
  const int32_t* la = template_channels.list(a);
  const int32_t* lb = template_channels.list(b);
  int32_t n = 0;
  for (int32_t i = 0; i < na; ++i)
    for (int32_t j = 0; j < nb; ++j) n += (la[i] == lb[j]);
  return n;
}

int32_t count_union_template_channels(int32_t a, int32_t b) {
  // The size of union_template_channels' list without making it: all of
  // a's entries, then each entry of b found neither in a's list nor earlier
  // in b's.
  const int32_t na = list_length(a), nb = list_length(b);
  const int32_t* la = na > 0 ? template_channels.list(a) : nullptr;
  const int32_t* lb = nb > 0 ? template_channels.list(b) : nullptr;
  int32_t n = na;
  for (int32_t j = 0; j < nb; ++j)
    if (std::find(la, la + na, lb[j]) == la + na && std::find(lb, lb + j, lb[j]) == lb + j) ++n;
  return n;
}

TemplateChannelSets::TemplateChannelSets(int32_t n) : n_(std::max(n, 0)), length_(size_t(n_) + 1, 0) {
  // The sets are as wide as the largest channel the lists hold, so that
  // their cost follows the recording's channels.
  int32_t widest = 0;
  std::vector<char> seen;
  for (int32_t k = 1; k <= n_; ++k) {
    const int32_t na = list_length(k);
    length_[size_t(k)] = na;
    const int32_t* la = na > 0 ? template_channels.list(k) : nullptr;
    for (int32_t i = 0; i < na; ++i) {
      const int32_t c = la[i];
      if (c < 0 || c > max_channels) {
        length_[size_t(k)] = -1;
        break;
      }
      widest = std::max(widest, c);
    }
  }
  words_ = size_t(widest) / 64 + 1;
  bits_.assign(size_t(n_) * words_, 0);
  for (int32_t k = 1; k <= n_; ++k) {
    const int32_t na = length_[size_t(k)];
    if (na <= 0) continue;
    const int32_t* la = template_channels.list(k);
    uint64_t* set = bits_.data() + size_t(k - 1) * words_;
    for (int32_t i = 0; i < na; ++i) {
      const uint64_t bit = uint64_t(1) << (la[i] % 64);
      uint64_t& word = set[size_t(la[i]) / 64];
      if (word & bit) {  // a repeated channel: counted entry by entry
        length_[size_t(k)] = -1;
        break;
      }
      word |= bit;
    }
  }
}

int32_t TemplateChannelSets::common(int32_t a, int32_t b) const {
  const uint64_t* sa = bits_.data() + size_t(a - 1) * words_;
  const uint64_t* sb = bits_.data() + size_t(b - 1) * words_;
  int32_t n = 0;
  for (size_t w = 0; w < words_; ++w) n += std::popcount(sa[w] & sb[w]);
  return n;
}

int32_t TemplateChannelSets::shared(int32_t a, int32_t b) const {
  // Each channel of a plain list occurs once, so the pairs of equal entries
  // are the channels both sets hold.
  if (!plain(a) || !plain(b)) return count_shared_template_channels(a, b);
  if (length_[size_t(a)] == 0 || length_[size_t(b)] == 0) return 0;
  return common(a, b);
}

int32_t TemplateChannelSets::united(int32_t a, int32_t b) const {
  // a's entries, then b's distinct channels that a does not hold.
  if (!plain(a) || !plain(b)) return count_union_template_channels(a, b);
  const int32_t na = length_[size_t(a)], nb = length_[size_t(b)];
  if (na == 0 || nb == 0) return na + nb;
  return na + nb - common(a, b);
}

void TemplateChannelSets::counts(int32_t a, int32_t b, int32_t& shared, int32_t& united) const {
  if (!plain(a) || !plain(b)) {
    shared = count_shared_template_channels(a, b);
    united = count_union_template_channels(a, b);
    return;
  }
  const int32_t na = length_[size_t(a)], nb = length_[size_t(b)];
  shared = na == 0 || nb == 0 ? 0 : common(a, b);
  united = na + nb - shared;
}

void common_template_channels(int32_t a, int32_t b, std::vector<int32_t>& list) {
  list.clear();
  const int32_t na = list_length(a), nb = list_length(b);
  const int32_t* lb = nb > 0 ? template_channels.list(b) : nullptr;
  for (int32_t i = 1; i <= na; ++i) {
    int32_t c = template_channels(a, i);
    if (nb > 0 && std::find(lb, lb + nb, c) != lb + nb) list.push_back(c);
  }
}

void union_template_channels(int32_t a, int32_t b, std::vector<int32_t>& list) {
  list.clear();
  const int32_t na = list_length(a), nb = list_length(b);
  for (int32_t i = 1; i <= na; ++i) list.push_back(template_channels(a, i));
  for (int32_t j = 1; j <= nb; ++j) {
    int32_t c = template_channels(b, j);
    if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
  }
}

int32_t count_paired_channels(int32_t a, int32_t b) {
  std::vector<int32_t> u;
  const int32_t na = list_length(a), nb = list_length(b);
  for (int32_t i = 1; i <= na; ++i)
    if (std::find(u.begin(), u.end(), template_channels(a, i)) == u.end()) u.push_back(template_channels(a, i));
  for (int32_t j = 1; j <= nb; ++j)
    if (std::find(u.begin(), u.end(), template_channels(b, j)) == u.end()) u.push_back(template_channels(b, j));
  return int32_t(u.size());
}

bool clusters_share_channels(int32_t a, int32_t b) {
  if (electrode_type == 4) {
    if (list_length(a) < 1 || list_length(b) < 1) return false;
    int32_t ca = template_channels(a, 1), cb = template_channels(b, 1);
    if (ca < 1 || cb < 1 || ca > max_channels || cb > max_channels) return false;
    return channel_group[ca] == channel_group[cb];
  }
  return count_shared_template_channels(a, b) > 0;
}

float cluster_position_distance(int32_t a, int32_t b) {
  float dx = cluster_position[a].x - cluster_position[b].x, dy = cluster_position[a].y - cluster_position[b].y;
  return std::sqrt(dx * dx + dy * dy);
}
