// The electrode configuration a .plx export writes beside the file it makes
// the recording. A .plx file that is not a tetrode file is read through a
// configuration file (name.cfg beside it is looked for first), so the file
// written comes with the one that gives the recording back its channels:
// for a new file, whose channel c is the recording's channel c, the lines
// "c c x y"; for a copy of the .plx read, the map of file channels to
// channels that the read of that file used. An existing file of that name
// is never replaced; when it gives other channels, the export says so.
#pragma once

#include <string>

struct PlxExportConfig {
  std::string path;     // name.cfg beside the .plx ("" for a tetrode file, read without one)
  std::string text;     // what it holds: the electrode name, then a line per channel
  bool exists = false;  // a file of that name is there (it is left as it is)
  std::string differs;  // it gives other channels than the recording's: the first difference
};

// The configuration of the .plx file at plx_path: a copy of the .plx read
// (copy) or a new file. False with the reason when the configuration in
// memory does not give every channel a file channel.
bool plexon_export_config(const std::string& plx_path, bool copy, PlxExportConfig& config, std::string& reason);
