// The configuration file beside an exported .plx file. Reads n_channels,
// electrode_type, electrode_name, channel_map and channel_xy; writes
// nothing of the model.
#include "formats/plexon_export_config.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "core/electrode_config.h"
#include "core/recording_model.h"
#include "formats/plexon_export.h"
#include "numerics/file_names.h"

bool plexon_export_config(const std::string& plx_path, bool copy, PlxExportConfig& config, std::string& reason) {
  config = PlxExportConfig{};
  if (electrode_type == 4) return true;  // a tetrode file: its layout is fixed
  std::vector<ConfigChannel> channels;
  for (int32_t c = 1; c <= n_channels; ++c) {
    const int32_t f = copy ? file_channel_of_channel(c) : c;
    if (f < 1) {
      reason = "channel " + std::to_string(c) + " has no file channel in the electrode configuration in memory";
      return false;
    }
    channels.push_back({f, c, channel_xy[c].x, channel_xy[c].y});
  }
  // The name the read looks for first.
  config.path = replace_file_extension(plx_path, ".cfg");
  config.text = electrode_config_text(electrode_name, channels);
  std::error_code ec;
  config.exists = std::filesystem::exists(config.path, ec);
  if (config.exists) {
    std::string why;
    if (!config_file_gives_channels(config.path, channels, why)) config.differs = why;
  }
  return true;
}
