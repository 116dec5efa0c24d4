// Text dumps of the event list and the recording's properties.
#include "persistence/state_dump.h"

#include <algorithm>
#include <sstream>
#include <vector>

#include "core/cluster_arrays.h"
#include "detection/channel_noise.h"
#include "core/event_list.h"
#include "platform/file_writer.h"
#include "core/template_settings.h"
#include "core/recording_model.h"

bool write_text_file_atomically(const std::string& path, const std::string& text, std::string& error) {
  return platform::write_file(path, text, error);
}

bool write_event_list_csv(const std::string& path, std::string& error) {
  std::ostringstream out;
  out << "event_time,event_channel,event_cluster\n";
  for (int64_t i = 1; i <= n_events; ++i)
    out << event_time[i] << ',' << event_channel[i] << ',' << event_cluster[i] << '\n';
  return write_text_file_atomically(path, out.str(), error);
}

bool write_recording_summary(const std::string& path, std::string& error) {
  std::ostringstream out;
  out << "n_channels " << n_channels << '\n'
      << "n_samples " << n_samples << '\n'
      << "sampling_frequency " << sampling_frequency << '\n'
      << "uv_per_bit " << uv_per_bit << '\n'
      << "recording_format " << recording_format << '\n';
  for (int32_t c = 1; c <= n_channels && c <= 4096; ++c) out << "noise " << c << ' ' << channel_noise[c] << '\n';
  return write_text_file_atomically(path, out.str(), error);
}

bool write_cluster_summary(const std::string& path, std::string& error) {
  std::vector<int64_t> counts(size_t(std::max(n_clusters, 0)) + 1, 0);
  for (int64_t i = 1; i <= n_events; ++i) {
    int32_t k = event_cluster[i];
    if (k >= 1 && k <= n_clusters) ++counts[size_t(k)];
  }
  std::ostringstream out;
  out << "cluster,n_events,centre_channel,x,y\n";
  for (int32_t k = 1; k <= n_clusters; ++k) {
    int32_t centre = 0;
    if (template_channels.allocated() && k <= 4000 && n_template_channels[k] >= 1) centre = template_channels(k, 1);
    out << k << ',' << counts[size_t(k)] << ',' << centre << ',' << cluster_position[k].x << ','
        << cluster_position[k].y << '\n';
  }
  return write_text_file_atomically(path, out.str(), error);
}
