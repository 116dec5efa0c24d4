// The DUVA side files of the .ptcs export.
#include "persistence/duva_side_files.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "core/srf_records.h"
#include "numerics/number_to_text.h"
#include "platform/file_writer.h"

namespace {

// Bytes go out least significant first whatever the machine's byte order. Shifting the unsigned
// value keeps a negative v's two's complement bits: 258 gives 2, 1 and six zeros.
void put_i64(std::string& b, int64_t v) {
  for (int k = 0; k < 8; ++k) b.push_back(char(uint8_t(uint64_t(v) >> (8 * k))));
}

// Assembles a little-endian float32 from four bytes; a header that ends before them gives 0. The
// uint8_t cast stops a byte of 0x80 or more from sign-extending over the higher bytes.
float header_f32(const std::string& header, size_t at) {
  if (header.size() < at + 4) return 0.0f;
  uint32_t u = 0;
  for (int k = 0; k < 4; ++k) u |= uint32_t(uint8_t(header[at + size_t(k)])) << (8 * k);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

bool valid_record(int32_t r) { return r >= 1 && r <= std::min(n_display_records, max_display_records); }

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

std::string din_bytes(int64_t first, int64_t end) {
  std::string b;
  const int32_t n = std::clamp<int32_t>(n_sval_records, 0, max_sval_records);
  for (int32_t i = 1; i <= n; ++i) {
    int64_t t = sval_record_time[i];
    // Half-open range: a stamp equal to end falls to the next display record, so consecutive .din
    // files share no entry.
    if (t < first || t >= end) continue;
    put_i64(b, t);
    // Through uint16_t, so a value stored as -1 is written as 65535.
    put_i64(b, int64_t(uint16_t(sval_record_value[i])));
  }
  return b;
}

std::string stt_bytes(int32_t r) {
  if (!valid_record(r)) return "";
  std::string b = display_record_headers[r].substr(0, size_t(display_record_header_bytes));
  // A short header is zero-filled, so the name that follows keeps its fixed offset.
  b.resize(size_t(display_record_header_bytes), '\0');
  std::string name = display_record_short_name[r].substr(0, 16);
  name.resize(16, ' ');
  return b + name;
}

std::string textheader_bytes(int32_t r) {
  if (!valid_record(r)) return "";
  const std::string& text = display_record_text[r];
  size_t limit = std::min(text.size(), size_t(display_record_text_chars));
  // Only text within the size limit is searched. What follows the last line feed is dropped, and
  // text without one leaves just the added lines.
  size_t p0 = text.substr(0, limit).rfind('\n');
  std::string b = p0 == std::string::npos ? std::string() : text.substr(0, p0 + 1);
  b += "# next 2 lines added by Brindlewick Program\n";
  b += "d.xposDeg = " + real_text(header_f32(display_record_headers[r], 52), 8) + "\n";
  b += "d.yposDeg = " + real_text(header_f32(display_record_headers[r], 56), 8) + "\n";
  return b;
}

bool write_din_file(const std::string& path, int32_t r, std::string& error) {
  int64_t first = std::numeric_limits<int64_t>::min(), end = std::numeric_limits<int64_t>::max();
  if (r != 0) {
    if (!valid_record(r)) {
      error = "no display record " + std::to_string(r);
      return false;
    }
    first = display_record_time[r];
    // The last display record has no successor, so its range stays open to the end.
    if (r < n_display_records) end = display_record_time[r + 1];
  }
  return platform::write_file(path, din_bytes(first, end), error);
}

bool write_stt_file(const std::string& path, int32_t r, bool& kept_existing, std::string& error) {
  kept_existing = exists(path);
  // An existing file counts as success, and its bytes are not even built.
  if (kept_existing) return true;
  return platform::write_file(path, stt_bytes(r), error);
}

bool write_textheader_file(const std::string& path, int32_t r, bool& kept_existing, std::string& error) {
  kept_existing = exists(path);
  if (kept_existing) return true;
  return platform::write_file(path, textheader_bytes(r), error);
}
