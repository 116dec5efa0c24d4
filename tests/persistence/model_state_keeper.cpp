// Every test of this stage leaves the shared model as it found it, so that
// the tests give the same results run one by one (as ctest runs them) or
// all in one process, in any order. A listener takes the model as each
// test starts and, when it ends:
// - fails the test that left storage behind: a voltage record or time-stamp
//   table, template arrays sized for other channels or holding units,
//   template channel lists, events, clusters, test spikes, pair lists or a
//   channel distance matrix it did not find (a later test would build on
//   them: a template array left sized for 10 channels under a recording of
//   12 makes the next template build run short of memory);
// - puts back what the test set for its recording: the recording's
//   properties, paths, epochs, channel tables and template length, which
//   the fixtures set as they need and the program itself keeps from one
//   recording to the next.
// Storage left behind is freed as well, so one leak fails one test only.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/channel_neighbour_tables.h"
#include "core/cluster_arrays.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "core/program_state.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/srf_records.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "persistence/test_data_state.h"
#include "persistence/test_spike_list.h"

namespace {

// Storage: what a test must release itself.
struct Storage {
  bool voltage = false, stamps = false, template_lists = false, distances = false;
  int32_t template_rows = 0, sd_rows = 0;  // channels per slot
  int32_t template_slots = 0;  // slots of cluster_templates or template_sd holding values
  int32_t events = 0, clusters = 0, fake_spikes = 0, pairs = 0, units_with_channels = 0;

  static Storage take() {
    Storage s;
    s.voltage = voltage_data.allocated();
    s.stamps = timestamp_map.allocated() || timestamp_cluster_map2.allocated();
    s.template_lists = template_channels.allocated();
    s.distances = channel_distance_matrix.allocated();
    s.template_rows = cluster_templates.channels();
    s.sd_rows = template_sd.channels();
    for (int32_t k = 1; k <= max_template_clusters; ++k)
      s.template_slots += (cluster_templates.slot_present(k) || template_sd.slot_present(k)) ? 1 : 0;
    s.events = n_events;
    s.clusters = n_clusters;
    s.fake_spikes = n_fake_spikes;
    s.pairs = n_bw_pairs;
    for (int32_t k = 1; k <= 4000; ++k) s.units_with_channels += n_template_channels[k] != 0 ? 1 : 0;
    return s;
  }

  // The items that differ from `was`, named.
  std::string changes_from(const Storage& was) const {
    std::string out;
    auto item = [&out](const char* name, auto before, auto after) {
      if (before != after) out += std::string(" ") + name + " " + std::to_string(before) + " -> " + std::to_string(after);
    };
    item("voltage_data allocated", was.voltage, voltage);
    item("time-stamp tables allocated", was.stamps, stamps);
    item("channel distance matrix allocated", was.distances, distances);
    item("cluster_templates channels", was.template_rows, template_rows);
    item("template_sd channels", was.sd_rows, sd_rows);
    item("template slots in use", was.template_slots, template_slots);
    item("n_events", was.events, events);
    item("n_clusters", was.clusters, clusters);
    item("n_fake_spikes", was.fake_spikes, fake_spikes);
    item("n_bw_pairs", was.pairs, pairs);
    item("clusters with template channels", was.units_with_channels, units_with_channels);
    return out;
  }

  // Releases what `was` did not hold (nothing that was there is rebuilt).
  void release_beyond(const Storage& was) const {
    if (voltage && !was.voltage) voltage_data.free();
    if (stamps && !was.stamps) {
      timestamp_map.free();
      timestamp_cluster_map2.free();
      timestamps_allocated = false;
    }
    if (template_lists && !was.template_lists) template_channels.free();
    if (distances && !was.distances) channel_distance_matrix.free();
    if (template_rows != was.template_rows || template_slots != was.template_slots)
      cluster_templates.reset(was.template_rows);
    if (sd_rows != was.sd_rows || template_slots != was.template_slots) template_sd.reset(was.sd_rows);
    if (events != was.events && was.events == 0) clear_event_list();
    if (fake_spikes != was.fake_spikes && was.fake_spikes == 0) clear_test_spike_list();
    if (pairs != was.pairs && was.pairs == 0) clear_pair_status_lists();
    if (units_with_channels != was.units_with_channels && was.units_with_channels == 0) n_template_channels.fill(0);
    n_clusters = was.clusters;
  }
};

// The recording's settings: put back after every test.
struct Settings {
  int32_t n_channels = 0, n_file_channels = 0, n_samples = 0, max_vd_samples = 0, sampling_frequency = 0;
  double sampling_frequency_exact = 0.0;
  float uv_per_bit = 0.0f, sleep_recording_start_mins = 0.0f;
  bool continuous_recording = true, treat_event_based_as_continuous = false, waveforms_at_their_times = false;
  bool no_config_file = true;
  bool test_spikes_loaded = false;
  int32_t recording_format = 0, samples_per_event = 0, electrode_type = 0, n_tetrodes = 0, site_spacing = 0;
  int32_t n_site_columns = 0, n_epochs = 1, n_template_points = 0, current_cluster = 1, max_clusters = 0;
  int64_t timestamp_offset = 0;
  std::array<int64_t, max_epochs + 1> epoch_start_time{}, epoch_n_samples{}, epoch_first_sample{};
  std::array<std::string, max_epochs + 1> epoch_names{};
  std::string electrode_name, recording_date_text;
  std::string data_file_path, recording_file_path, srf_file_path, plx_file_path, ntt_file_path, nev_file_path,
      prf_file_path, dat_file_path, export_file_name;
  std::vector<ChannelXY> xy;
  std::vector<int32_t> order, group;
  std::vector<bool> masked;

  static std::unique_ptr<Settings> take() {
    auto s = std::make_unique<Settings>();
    s->n_channels = ::n_channels;
    s->n_file_channels = ::n_file_channels;
    s->n_samples = ::n_samples;
    s->max_vd_samples = ::max_vd_samples;
    s->sampling_frequency = ::sampling_frequency;
    s->sampling_frequency_exact = ::sampling_frequency_exact;
    s->uv_per_bit = ::uv_per_bit;
    s->sleep_recording_start_mins = ::sleep_recording_start_mins;
    s->continuous_recording = ::continuous_recording;
    s->treat_event_based_as_continuous = ::treat_event_based_as_continuous;
    s->waveforms_at_their_times = ::waveforms_at_their_times;
    s->no_config_file = ::no_config_file;
    s->test_spikes_loaded = ::test_spikes_loaded;
    s->recording_format = ::recording_format;
    s->samples_per_event = ::samples_per_event;
    s->electrode_type = ::electrode_type;
    s->n_tetrodes = ::n_tetrodes;
    s->site_spacing = ::site_spacing;
    s->n_site_columns = ::n_site_columns;
    s->n_epochs = ::n_epochs;
    s->n_template_points = ::n_template_points;
    s->current_cluster = ::current_cluster;
    s->max_clusters = ::max_clusters;
    s->timestamp_offset = ::timestamp_offset;
    s->epoch_start_time = ::epoch_start_time;
    s->epoch_n_samples = ::epoch_n_samples;
    s->epoch_first_sample = ::epoch_first_sample;
    s->epoch_names = ::epoch_names;
    s->electrode_name = ::electrode_name;
    s->recording_date_text = ::recording_date_text;
    s->data_file_path = ::data_file_path;
    s->recording_file_path = ::recording_file_path;
    s->srf_file_path = ::srf_file_path;
    s->plx_file_path = ::plx_file_path;
    s->ntt_file_path = ::ntt_file_path;
    s->nev_file_path = ::nev_file_path;
    s->prf_file_path = ::prf_file_path;
    s->dat_file_path = ::dat_file_path;
    s->export_file_name = ::export_file_name;
    for (int32_t c = 1; c <= max_channels; ++c) {
      s->xy.push_back(channel_xy[c]);
      s->order.push_back(channel_order[c]);
      s->group.push_back(channel_group[c]);
      s->masked.push_back(channel_masked[c]);
    }
    return s;
  }

  void put_back() const {
    ::n_channels = n_channels;
    ::n_file_channels = n_file_channels;
    ::n_samples = n_samples;
    ::max_vd_samples = max_vd_samples;
    ::sampling_frequency = sampling_frequency;
    ::sampling_frequency_exact = sampling_frequency_exact;
    ::uv_per_bit = uv_per_bit;
    ::sleep_recording_start_mins = sleep_recording_start_mins;
    ::continuous_recording = continuous_recording;
    ::treat_event_based_as_continuous = treat_event_based_as_continuous;
    ::waveforms_at_their_times = waveforms_at_their_times;
    ::no_config_file = no_config_file;
    ::test_spikes_loaded = test_spikes_loaded;
    ::recording_format = recording_format;
    ::samples_per_event = samples_per_event;
    ::electrode_type = electrode_type;
    ::n_tetrodes = n_tetrodes;
    ::site_spacing = site_spacing;
    ::n_site_columns = n_site_columns;
    ::n_epochs = n_epochs;
    ::n_template_points = n_template_points;
    ::current_cluster = current_cluster;
    ::max_clusters = max_clusters;
    ::timestamp_offset = timestamp_offset;
    ::epoch_start_time = epoch_start_time;
    ::epoch_n_samples = epoch_n_samples;
    ::epoch_first_sample = epoch_first_sample;
    ::epoch_names = epoch_names;
    ::electrode_name = electrode_name;
    ::recording_date_text = recording_date_text;
    ::data_file_path = data_file_path;
    ::recording_file_path = recording_file_path;
    ::srf_file_path = srf_file_path;
    ::plx_file_path = plx_file_path;
    ::ntt_file_path = ntt_file_path;
    ::nev_file_path = nev_file_path;
    ::prf_file_path = prf_file_path;
    ::dat_file_path = dat_file_path;
    ::export_file_name = export_file_name;
    for (int32_t c = 1; c <= max_channels; ++c) {
      channel_xy[c] = xy[size_t(c - 1)];
      channel_order[c] = order[size_t(c - 1)];
      channel_group[c] = group[size_t(c - 1)];
      channel_masked[c] = masked[size_t(c - 1)];
    }
  }
};

class ModelStateKeeper : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    storage_ = Storage::take();
    settings_ = Settings::take();
  }
  void OnTestEnd(const ::testing::TestInfo&) override {
    const Storage now = Storage::take();
    const std::string left = now.changes_from(storage_);
    if (!left.empty()) {
      ADD_FAILURE() << "The test left storage of the model behind (free it in the fixture's TearDown):" << left;
      now.release_beyond(storage_);
    }
    settings_->put_back();
    settings_.reset();
  }
  Storage storage_;
  std::unique_ptr<Settings> settings_;
};

const bool keeper_installed = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ModelStateKeeper);
  return true;
}();

}  // namespace
