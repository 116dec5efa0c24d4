// Spike-only recordings whose spikes often share their time stamp with a
// larger spike on another channel (tests/coincident_spikes.h), and the
// project's real .nev, read as a user reads them in the layout of waveform
// records and sorted by the whole program through the scenario runner:
// each cluster's template lies on its own channel (its own tetrode) only,
// Convert channels to clusters gives one cluster per channel on that
// channel, and Autosort keeps every channel (tetrode) apart. Expected
// values come from the waveforms written into the files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/saved_runs.h"
#include "coincident_spikes.h"

namespace {

namespace fs = std::filesystem;
using namespace coincident_spikes;
using namespace saved_runs;

// Template means by (cluster, channel, point), and the template length,
// from a write-templates dump.
struct Templates {
  int points = 0;
  std::map<std::tuple<int, int, int>, float> mean;
  std::map<int, std::vector<int>> channels;  // template channel lists
  float at(int k, int c, int p) const {
    auto it = mean.find({k, c, p});
    return it == mean.end() ? -1e30f : it->second;
  }
};
Templates read_templates(const fs::path& path) {
  Templates t;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    int k = 0, c = 0, p = 0, n = 0;
    float m = 0.0f, sd = 0.0f;
    if (std::sscanf(line.c_str(), "n_template_points %d", &n) == 1) t.points = n;
    if (std::sscanf(line.c_str(), "%d,%d,%d,%f,%f", &k, &c, &p, &m, &sd) == 5) t.mean[{k, c, p}] = m;
    if (line.rfind("cluster ", 0) == 0 && std::sscanf(line.c_str(), "cluster %d", &k) == 1) {
      const size_t colon = line.find(':');
      std::vector<int> list;
      if (colon != std::string::npos) {
        std::istringstream rest(line.substr(colon + 1));
        for (int ch = 0; rest >> ch;) list.push_back(ch);
      }
      t.channels[k] = list;
    }
  }
  return t;
}

std::string open_file(const std::string& name, int filter, bool asks_configuration) {
  return "menu File \"Open a recording file\"\nfile " + name + " " + std::to_string(filter) + "\n" +
         (asks_configuration ? "answer yes \"continue anyway\"\n" : "") + "dialog 111\nwait-idle\npress 1\n";
}
const char* const recalculate = "menu Review \"Recalculate templates\"\nanswer ok \"Templates recalculated\"\n";
// Convert channels to clusters over the clusters of the file's units.
const char* const convert =
    "menu Sort \"Convert channels to clusters\"\nanswer yes \"overwrite all current cluster assignments\"\n"
    "answer ok \"clusters found\"\n";
const char* const autosort = "menu Sort Autosort\ndialog 136\npress 1067\nanswer ok \"Finished Autosort\" 300\nwait-idle\npress 1091\n";

class CoincidentSpikes : public SavedRuns {
 protected:
  DumpedSort sort(const std::string& name) const { return read_sort(out_, name); }
  bool log_has(const std::string& text) const { return output_.find(text) != std::string::npos; }
};

// The .nev of four channels: 240 of its 320 packets share their time stamp
// with a packet of another channel.
TEST_F(CoincidentSpikes, EachChannelKeepsItsOwnSpikesThroughTemplatesConversionAndAutosort) {
  ASSERT_EQ(nev_coincident_packets(), 4 * shared);
  std::ofstream(out_ / "coincident.nev", std::ios::binary) << nev_bytes();
  run("sort", set_preference(false) + open_file("coincident.nev", 11, true) + recalculate +
                  "write-templates records.csv\n" + convert + dump_sort("converted") + autosort +
                  dump_sort("autosorted") + "menu File Close\nanswer yes \"discard\"\n" + set_preference(true) +
                  open_file("coincident.nev", 11, true) + recalculate + "write-templates at_their_times.csv\n" +
                  set_preference(false) + exit_without_saving);

  // The file's units, cluster c on channel c: each template is the mean of
  // its channel's own waveforms (point p is sample p - 1 of the 48, the
  // 49th lies after the waveform, 0) on that channel, 0 on every other
  // channel, and channel c is its only template channel; the same rows as
  // at the waveforms' times.
  const Templates records = read_templates(out_ / "records.csv"), times = read_templates(out_ / "at_their_times.csv");
  ASSERT_EQ(records.points, nev_samples + 1) << "the default window, -0.8..0.8 ms at 30 kHz";
  ASSERT_EQ(times.points, records.points);
  const std::vector<NevPacket> packets = nev_packets();
  for (int k = 1; k <= nev_channels; ++k) {
    SCOPED_TRACE("cluster " + std::to_string(k));
    EXPECT_EQ(records.channels.at(k), std::vector<int>{k});
    for (int p = 1; p <= records.points; ++p) {
      double sum = 0.0;
      int n = 0;
      for (const NevPacket& x : packets)
        if (x.id == k) sum += p <= nev_samples ? double(x.wave[size_t(p - 1)]) : 0.0, ++n;
      ASSERT_EQ(n, per_channel);
      for (int c = 1; c <= nev_channels; ++c) {
        const float expected = c == k ? float(sum / double(n)) : 0.0f;
        EXPECT_FLOAT_EQ(records.at(k, c, p), expected) << "channel " << c << " point " << p;
        EXPECT_EQ(records.at(k, c, p), times.at(k, c, p)) << "channel " << c << " point " << p;
      }
    }
  }

  // Convert channels to clusters: one cluster per channel, all its events
  // there and its centre there; no event is taken out as far from its
  // template channel.
  EXPECT_TRUE(log_has("# of events far from their template channel =0"));
  EXPECT_TRUE(sorted_by_channel(sort("converted"), {{1, per_channel}, {2, per_channel}, {3, per_channel}, {4, per_channel}}));

  // Autosort: every cluster's events on one channel, and every channel
  // keeps a cluster.
  const DumpedSort autosorted = sort("autosorted");
  std::set<int> kept;
  for (const auto& [k, chs] : autosorted.channels_of) {
    EXPECT_EQ(chs.size(), 1u) << "cluster " << k << " merges channels";
    kept.insert(chs.begin(), chs.end());
  }
  EXPECT_EQ(kept, (std::set<int>{1, 2, 3, 4}));
}

// The tetrode file: tetrode 2's spikes, six times larger, carry the time
// stamps of 60 of tetrode 1's 80. Each unit's template lies on its own
// tetrode's four channels (the mean of its own waveforms there, point p
// being sample p - 17 of the 32, 0 outside them) and is 0 on the other
// tetrode's; Convert channels to clusters takes no event out as far from
// its template channels, and neither it nor Autosort puts the two
// tetrodes' events in one cluster.
TEST_F(CoincidentSpikes, TwoTetrodesSharingTimeStampsStayApart) {
  std::ofstream(out_ / "tetrodes.plx", std::ios::binary) << tetrode_plx_bytes();
  run("sort", set_preference(false) + open_file("tetrodes.plx", 5, false) + recalculate +
                  "write-templates records.csv\n" + convert + dump_sort("converted") + autosort +
                  dump_sort("autosorted") + exit_without_saving);
  EXPECT_TRUE(log_has("Electrode type = 4"));

  const Templates records = read_templates(out_ / "records.csv");
  ASSERT_EQ(records.points, 2 * tetrode_samples + 1) << "the default window, -0.8..0.8 ms at 40 kHz";
  for (int g = 1; g <= 2; ++g) {
    SCOPED_TRACE("tetrode " + std::to_string(g));
    for (int c = 1; c <= 8; ++c) {
      const int tetrode = (c - 1) / 4 + 1, w = (c - 1) % 4;
      for (int p = 1; p <= records.points; ++p) {
        const int sample = p - 1 - tetrode_samples / 2;
        double sum = 0.0;
        if (tetrode == g && sample >= 0 && sample < tetrode_samples)
          for (int j = 0; j < tetrode_spikes; ++j)
            sum += spike(tetrode_samples, tetrode_depth(g, w), uint32_t(5000 * g + 100 * j + w))[size_t(sample)];
        EXPECT_FLOAT_EQ(records.at(g, c, p), float(sum / tetrode_spikes)) << "channel " << c << " point " << p;
      }
    }
    for (int c : records.channels.at(g)) EXPECT_EQ((c - 1) / 4 + 1, g) << "template channel " << c;
  }

  EXPECT_TRUE(log_has("# of events far from their template channel =0"));
  for (const char* name : {"converted", "autosorted"}) {
    SCOPED_TRACE(name);
    const DumpedSort s = sort(name);
    std::set<int> tetrodes;
    int events = 0;
    for (const auto& [k, chs] : s.channels_of) {
      std::set<int> of;
      for (int c : chs) of.insert((c - 1) / 4 + 1);
      EXPECT_EQ(of.size(), 1u) << "cluster " << k << " merges tetrodes";
      tetrodes.insert(of.begin(), of.end());
      events += s.events_of.at(k);
    }
    EXPECT_EQ(tetrodes, (std::set<int>{1, 2}));
    if (std::string(name) == "converted") { EXPECT_EQ(events, 2 * tetrode_spikes) << "every event kept"; }
  }
}

// The project's real .nev (964 spike packets on channels 1, 3, 5 and 7, 620
// of them sharing their time stamp with another channel's): Convert
// channels to clusters gives its 4 clusters of 259, 234, 218 and 253
// events, each on its own channel; Autosort keeps at least 4 clusters,
// none of them merging channels.
TEST_F(CoincidentSpikes, TheProjectsRealNevSortsChannelByChannel) {
  if (!fs::exists(real_nev)) GTEST_SKIP() << "no " << real_nev;
  fs::copy_file(real_nev, out_ / "FileSpec2.3001.nev", fs::copy_options::overwrite_existing);
  run("sort", set_preference(false) + open_nev() + convert_real_nev + dump_sort("converted") + autosort +
                  dump_sort("autosorted") + exit_without_saving);
  EXPECT_TRUE(sorted_by_channel(sort("converted"), real_nev_channel_sizes));
  const DumpedSort autosorted = sort("autosorted");
  EXPECT_GE(autosorted.clusters, 4);
  std::set<int> kept;
  for (const auto& [k, chs] : autosorted.channels_of) {
    EXPECT_EQ(chs.size(), 1u) << "cluster " << k << " merges channels";
    kept.insert(chs.begin(), chs.end());
  }
  EXPECT_EQ(kept, (std::set<int>{1, 3, 5, 7}));
}

}  // namespace
