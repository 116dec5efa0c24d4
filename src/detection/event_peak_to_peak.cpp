// Peak-to-peak height of one event (numerical and utility routines).
// Reads event_time, event_cluster, event_channel, template_channels, the
// records' time stamps and, through find_event_peak, voltage_data.
#include "detection/event_peak_to_peak.h"

#include "core/event_list.h"
#include "core/event_records.h"
#include "detection/event_peak.h"
#include "core/recording_model.h"
#include "core/template_settings.h"

// The channel is chosen from the cluster number: 0 keeps the event's own channel, while a valid
// cluster takes the first entry of its template_channels list. A negative cluster, or one beyond
// the lists, gives 0 instead of indexing outside them.
float event_peak_to_peak(int32_t i) {
  if (i < 1 || i > n_events || i > event_capacity()) return 0.0f;
  const int32_t cluster = event_cluster[i];
  int32_t channel = event_channel[i];
  if (cluster != 0) {
    if (!template_channels.allocated() || cluster < 1 || cluster > TemplateChannelLists::max_lists) return 0.0f;
    channel = template_channels(cluster, 1);
  }
  return float(event_height_on(i, channel));
}

void find_event_peak_of(int32_t i, int32_t c, int32_t& i_peak, int32_t& i_trough, int32_t& v_peak,
                        int32_t& v_trough) {
  // Channel and sample must come from the same reading, since either may differ from c and
  // event_time.
  const EventReading at = event_reading_on(i, c);
  find_event_peak(at.channel, at.sample, i_peak, i_trough, v_peak, v_trough);
}

int32_t event_height_on(int32_t i, int32_t c) {
  if (c < 1 || c > n_channels) return 0;
  int32_t i_peak = 0, i_trough = 0, v_peak = 0, v_trough = 0;
  find_event_peak_of(i, c, i_peak, i_trough, v_peak, v_trough);
  // With no local maximum v_peak stays 0, so a lone trough of -40 gives 40.
  return v_peak - v_trough;
}
