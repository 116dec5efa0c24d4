// The stimulus side files of a DUVA recording, copied beside its .ptcs
// export: the digital values (.din: int64 time stamp and int64 value per
// record, no header), and the stimulus description of each display
// record, as the raw 2996-byte header with the record's 16-character name
// (.stt, 3012 bytes) or, for display records of header version 110, as the
// record's text with three added lines giving the stimulus position
// (.textheader). The .stt and .textheader copies never replace a file of
// the same name; the .din file does.
#pragma once

#include <cstdint>
#include <string>

// The .din records with first <= time stamp < end, in recording order.
std::string din_bytes(int64_t first, int64_t end);
// The .stt copy of display record r (1..n_display_records).
std::string stt_bytes(int32_t r);
// The .textheader copy of display record r: its text up to and including
// its last line feed, then "# next 2 lines added by Brindlewick Program",
// "d.xposDeg = " and "d.yposDeg = " with the stimulus position (the
// float32 values at header bytes 52 and 56) in 8 characters, each line
// ended by a line feed. Built apart from the record, which stays as read.
std::string textheader_bytes(int32_t r);

// The side files of display record r (0: the only record, whose .din
// holds every digital record). False with the reason when one cannot be
// written; kept_existing says that an .stt or .textheader file of that
// name was there already and was left as it was.
bool write_din_file(const std::string& path, int32_t r, std::string& error);
bool write_stt_file(const std::string& path, int32_t r, bool& kept_existing, std::string& error);
bool write_textheader_file(const std::string& path, int32_t r, bool& kept_existing, std::string& error);
