// File-name helpers that every reader and writer shares. They look at the
// file name only: a dot in a folder name is never taken for an extension.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Offset of the file name inside a path (after the last '/' or '\').
size_t file_name_start(const std::string& path);
// The file name's extension in lower case with its dot ("" when none).
std::string file_name_extension(const std::string& path);
// The file name's extension (from the last dot of the file name, folder
// excluded) replaced by the first n characters of `extension` (which starts
// with its own dot); a name without an extension gets it appended; n = 0
// cuts the extension off. The name ends at its first NUL.
void replace_extension(std::string& name, const std::string& extension, int32_t n);
std::string replace_file_extension(const std::string& path, const std::string& extension);
