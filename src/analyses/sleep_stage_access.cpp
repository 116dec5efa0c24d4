// The amplitude tool's connection to the sleep-stage annotations.
#include "analyses/sleep_stage_access.h"

#include "platform/platform.h"

int32_t annotation_count() { return 0; }

std::string annotation_tag_at(int32_t) { return "  "; }

void reset_stage_search() {}

std::string stage_at_minutes(float) { return "**"; }

void read_annotations(platform::Dialog&, int) {
  platform::run_log_write("Sleep-stage annotations cannot be read yet");
}
