// Copies of a .plx file whose clock had run before some of its blocks were
// stored: the scenarios' way to a file like one a long acquisition writes,
// built from a real recording rather than kept in the repository.
#pragma once

#include <cstdint>
#include <string>

namespace scenario {

// Which blocks a copy moves on: every block (and the header's
// LastTimeStamp with them), or only the file's last continuous block.
enum class PlxMove { every_block, last_continuous_block };

// Moves the time stamps of the blocks `which` names of the .plx file held
// in `bytes` on by `ticks` (0 to 2^47 - 1 in all). False, with the reason
// and `bytes` as they were, when they are no .plx file whose blocks can be
// walked, hold no block to move, or a stamp would leave the 48-bit field.
bool move_plx_blocks(std::string& bytes, int64_t ticks, PlxMove which, std::string& why);

// The same from the file `from` to the file `to`; false, with the reason,
// also when either cannot be read or written.
bool write_moved_plx(const std::string& from, const std::string& to, int64_t ticks, PlxMove which,
                     std::string& why);

}  // namespace scenario
