// The paths the scenario runner is given and those its steps use: a file it
// reads must be a regular file it can open, a folder it writes into must be
// a folder or a path where one can be made. Each refusal names the path and
// the reason.
#pragma once

#include <filesystem>
#include <string>

namespace scenario {

// Why path is no file to read: empty when it is a regular file that opens,
// else "cannot read PATH: REASON" (no such file, a folder, not a regular
// file, or what the system says).
std::string unreadable_file(const std::filesystem::path& path);

// Why no folder can be at path: empty when it is a folder, or when every
// part of it that exists is a folder (the rest can be made); else
// "PART is not a folder" for the part in the way, or what the system says.
std::string folder_in_the_way(const std::filesystem::path& path);

// Makes the folder path and those above it. False, with the reason, when
// a part of the path is in the way or the system refuses.
bool make_folder(const std::filesystem::path& path, std::string& why);

}  // namespace scenario
