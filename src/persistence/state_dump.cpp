// Text dumps of the event list and the recording's properties.
#include "persistence/state_dump.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "detection/event_list.h"
#include "shell/recording_model.h"

bool write_text_file_atomically(const std::string& path, const std::string& text, std::string& error) {
  std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) {
    error = "cannot create " + tmp;
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  ok = (std::fclose(f) == 0) && ok;
  std::error_code ec;
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    error = "cannot write " + tmp;
    return false;
  }
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    error = "cannot rename " + tmp;
    return false;
  }
  return true;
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
  return write_text_file_atomically(path, out.str(), error);
}
