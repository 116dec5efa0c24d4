// The method name tables and their fixed-width fields.
#include "core/method_names.h"

#include <initializer_list>

// Holds the method names as tables of padded fields, numbered from 1, and converts between a name
// and its field and between a threshold mode and its table entry. fill_method_name_tables must run
// before the tables or their counts are read; until then the counts are 0. The order of names in
// its lists fixes each entry's number.
FixedTable<std::string, 1, 5> detection_method_names;
FixedTable<std::string, 1, 9> align_method_names;
int32_t n_align_methods = 0;
FixedTable<std::string, 1, 9> realign_method_names;
int32_t n_realign_methods = 0;
FixedTable<std::string, 1, 10> event_realign_method_names;
int32_t n_event_realign_methods = 0;
FixedTable<std::string, 1, 7> match_method_names;
int32_t n_match_methods = 0;
FixedTable<std::string, 1, 3> threshold_mode_names;

std::string method_name_field_of(const std::string& name) {
  // Cutting to one character less than the field leaves room for the NUL, so even an overlong name
  // ends in one; blanks fill the rest.
  std::string f = name.substr(0, method_name_field - 1);
  f += '\0';
  f.resize(size_t(method_name_field), ' ');
  return f;
}

std::string method_name_text(const std::string& field) {
  auto nul = field.find('\0');
  return nul == std::string::npos ? field : field.substr(0, nul);
}

// Entries 1, 2 and 3 give modes 1, 0 and -1; an entry outside the list counts as 2, mode 0.
int32_t threshold_mode_of_entry(int32_t entry) {
  switch (entry) {
    case 1: return 1;
    case 3: return -1;
    default: return 0;
  }
}

int32_t threshold_entry_of_mode(int32_t mode) {
  if (mode == 1) return 1;
  if (mode == -1) return 3;
  return 2;
}

namespace {
template <class Table>
int32_t fill(Table& t, std::initializer_list<const char*> names) {
  int32_t k = 0;
  // Raising k first puts the first name at entry 1 and leaves k as the count, so a list must not
  // outgrow its table.
  for (const char* n : names) t[++k] = method_name_field_of(n);
  return k;
}
}  // namespace

void fill_method_name_tables() {
  // "²" and "µ" are single bytes of code page 1252 (0xB2, 0xB5).
  fill(detection_method_names, {"Unipolar threshold", "Bipolar threshold", "Multiphasic filter",
                                "Dynamic multiphasic filter", "Windowed Teager"});
  n_align_methods = fill(align_method_names, {"Positive peak", "Negative trough", "Largest peak/trough",
                                              "Max +ve zero crossing", "Max -ve zero crossing", "Max +ve slope",
                                              "Max -ve slope", "v\xB2 weighted c.o.g.", "Detection time"});
  n_realign_methods = fill(realign_method_names, {"Positive peak", "Negative trough", "Largest peak/trough",
                                                  "Max +ve zero crossing", "Max -ve zero crossing", "Max +ve slope",
                                                  "Max -ve slope", "Center of gravity", "Peak weighted c.o.g."});
  // Entries 1 to 8 match the realign table, but entry 9 is "RMS match" here and "Peak weighted
  // c.o.g." there, so numbers are not interchangeable.
  n_event_realign_methods =
      fill(event_realign_method_names, {"Positive peak", "Negative trough", "Largest peak/trough",
                                        "Max +ve zero crossing", "Max -ve zero crossing", "Max +ve slope",
                                        "Max -ve slope", "Center of gravity", "RMS match", "Multiplicative match"});
  n_match_methods = fill(match_method_names, {"Spatial separation (\xB5m)", "Cluster overlap",
                                              "Template cross-correlation", "rms distance (\xB5V)", "Doublet pairs",
                                              "Rate complementarity", "PC adjacency"});
  fill(threshold_mode_names, {"Automatic", "Variable", "Fixed"});
}
