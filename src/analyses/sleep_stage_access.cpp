// The amplitude tool's connection to the sleep-stage annotations.
#include "analyses/sleep_stage_access.h"

#include "conditioning/sleep_annotations.h"

// Forwards the amplitude tool's requests to the shared sleep_annotations and its routines, keeping
// no state of its own.
int32_t annotation_count() { return sleep_annotations.n_annotations; }

std::string annotation_tag_at(int32_t i) {
  // Entries count from 1; an index outside the list gives two blanks, the width of a tag.
  if (i < 1 || i > sleep_annotations.n_annotations) return "  ";
  return sleep_annotations.annotation_tag[size_t(i)];
}

void reset_stage_search() { reset_sleep_stage_search(); }

std::string stage_at_minutes(float t) {
  std::string tag;
  sleep_stage_at_time(t, tag);
  return tag;
}

void read_annotations(platform::Dialog& d) { read_sleep_annotations(d, id_ampdist_read_annotations, 0); }
