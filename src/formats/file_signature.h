// How a reader names the first bytes of a file it does not recognise, so
// that the user can compare them with the type names the format has.
#pragma once

#include <string>

// The first n bytes as hexadecimal, then the printable ones as text:
// "42 52 45 56 (\"BREV\")".
std::string first_bytes_text(const unsigned char* b, int n);
