// What an empty cluster keeps, as a digest that tells it from another.
#include "core/empty_clusters.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <string>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/waveform_marks.h"
#include "numerics/digest_mix.h"

namespace {

// Gives each cluster without events a 64-bit digest in two passes. The first hashes template data
// and counts how many empty clusters share each result; the second mixes in comment, marks and
// ellipse only where that count exceeds one. Every value is folded into one running state, so the
// order and number of values fed are part of the result. Zero is reserved for entries that have no
// digest.
struct Digest {
  uint64_t h = 0x6a09e667f3bcc909ull;
  void word(uint64_t w) { h = digest_mix(h ^ w); }
  // Hashes the bit pattern, so 0.0 and -0.0 count as different.
  void real(float v) { word(std::bit_cast<uint32_t>(v)); }
  template <class T>
  void bytes(const T& v) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(&v);
    for (size_t i = 0; i < sizeof(T); i += 8) {
      // Zeroed first because the last chunk may be short: for 12 bytes the second copy fills only
      // 4.
      uint64_t w = 0;
      std::memcpy(&w, b + i, std::min<size_t>(8, sizeof(T) - i));
      word(w);
    }
  }
};

// Cluster k's template and spread, template length, channel list,
// position and width.
uint64_t template_keeps(int32_t k) {
  Digest d;
  const int32_t points = std::clamp(n_template_points, 0, max_template_points);
  d.word(uint64_t(points));
  if (k <= max_template_clusters)
    for (const TemplateArray* a : {&cluster_templates, &template_sd}) {
      // Separates the two arrays, so a row held by one cannot pass for the same row in the other.
      d.word(0xa5a5a5a5ull);
      for (int32_t ch = 1; ch <= a->channels(); ++ch) {
        const float* row = a->row_if_present(k, ch);
        if (row == nullptr) continue;
        // The channel number tells equal rows on different channels apart; absent rows add
        // nothing.
        d.word(uint64_t(ch));
        for (int32_t p = 0; p < points; ++p) d.real(row[p]);
      }
    }
  if (k <= TemplateChannelLists::max_lists && template_channels.allocated()) {
    const int32_t listed = std::clamp(n_template_channels[k], 0, TemplateChannelLists::list_length);
    d.word(uint64_t(listed));
    for (int32_t j = 1; j <= listed; ++j) d.word(uint64_t(uint32_t(template_channels(k, j))));
  }
  d.real(cluster_position[k].x);
  d.real(cluster_position[k].y);
  d.real(cluster_width[k]);
  return d.h;
}

// What a person wrote on cluster k: its comment (trailing blanks aside),
// its window marks and its ellipse.
uint64_t written_on(int32_t k) {
  Digest d;
  const std::string& c = unit_comments[k];
  const size_t end = c.find_last_not_of(' ');
  // An empty or all-blank comment gives 0; "ab  " gives end 1, so 2 characters are hashed.
  const size_t n = end == std::string::npos ? 0 : end + 1;
  d.word(uint64_t(n));
  for (size_t i = 0; i < n; ++i) d.word(uint64_t(static_cast<unsigned char>(c[i])));
  const int32_t marks = std::clamp(n_waveform_marks[k], 0, max_waveform_marks);
  d.word(uint64_t(marks));
  for (int32_t m = 0; m < marks; ++m) {
    d.bytes(waveform_marks[k][size_t(m)]);
    d.bytes(waveform_mark_limits[k][size_t(m)]);
    d.real(waveform_mark_time[k][size_t(m)]);
    d.word(uint64_t(uint32_t(waveform_mark_channel[k][size_t(m)])));
  }
  for (float v : cluster_ellipse[k]) d.real(v);
  return d.h;
}

}  // namespace

std::vector<uint64_t> empty_cluster_digests(std::span<const int32_t> counts) {
  std::vector<uint64_t> digests(counts.size(), 0);
  const size_t n = std::min<size_t>(counts.size(), size_t(max_cluster_capacity) + 1);
  std::map<uint64_t, int32_t> alike;  // template digest -> empty clusters keeping it
  for (size_t k = 1; k < n; ++k)
    if (counts[k] == 0) ++alike[digests[k] = template_keeps(int32_t(k))];
  for (size_t k = 1; k < n; ++k) {
    if (counts[k] != 0) continue;
    // Only entry k is overwritten, so later clusters still look up their own template digest: if 3
    // and 5 share one, both find a count of 2.
    if (alike[digests[k]] > 1) digests[k] = digest_mix(digests[k] ^ written_on(int32_t(k)));
    if (digests[k] == 0) digests[k] = 1;
  }
  return digests;
}

uint64_t empty_cluster_digest_of(int32_t k) {
  if (k < 1 || k > n_clusters || k > max_cluster_capacity) return 0;
  ClusterEventIndex index;
  index.build(n_clusters);
  // All clusters are counted, since k's digest depends on whether another empty cluster shares its
  // template data.
  std::vector<int32_t> counts(size_t(n_clusters) + 1, 0);
  for (int32_t j = 1; j <= n_clusters; ++j) counts[size_t(j)] = index.count(j);
  return empty_cluster_digests(counts)[size_t(k)];
}
