// Temporary stand-ins until the numerical routines provide these.
#include <cstring>
#include <string>

void make_sinc_kernel() {}

void int_to_text(int32_t i, char* text, int32_t n) {
  if (n <= 0) return;
  std::string s = std::to_string(i);
  std::memset(text, ' ', size_t(n));
  if (int(s.size()) > n) { std::memset(text, '*', size_t(n)); return; }
  std::memcpy(text + n - s.size(), s.data(), s.size());
}
