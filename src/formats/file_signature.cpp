/*
 * Renders bytes as hex and quoted ASCII, with a dot for each unprintable byte.
 */
#include "formats/file_signature.h"

#include <cstdio>

std::string first_bytes_text(const unsigned char* b, int n) {
  std::string hex, text;
  // Exactly fits a space, two hex digits and the terminator.
  char buf[4];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", b[i]);
    hex += buf;
    text += (b[i] >= 0x20 && b[i] < 0x7F) ? char(b[i]) : '.';
  }
  return hex + " (\"" + text + "\")";
}
