// The lockout-distance test between two channels.
#include "detection/lockout_distance.h"

#include "detection/detection_settings.h"
#include "core/channel_neighbour_tables.h"

// Looks up the stored distance between two channels and answers true when there is none to read.
bool within_lockout_distance(int32_t c1, int32_t c2) {
  if (c1 == c2) return true;
  // Must precede the lookup, which then sees only an allocated matrix and channels 1 to 4096.
  if (c1 < 1 || c1 > 4096 || c2 < 1 || c2 > 4096 || !channel_distance_matrix.allocated()) return true;
  return channel_distance_matrix(c1, c2) <= float(lockout_distance_um);
}
