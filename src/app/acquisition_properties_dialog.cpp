// View > Acquisition properties (see acquisition_properties_dialog.h): the
// fields filled at opening, the callbacks of the channel, scaling and angle
// fields, "Change", "Recalculate" and "Linear", and Cancel's restore.
#include "app/acquisition_properties_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/channel_geometry.h"
#include "core/channel_neighbour_tables.h"
#include "core/channel_order.h"
#include "core/command_guards.h"
#include "core/electrode_config.h"
#include "core/event_records.h"
#include "core/followed_values.h"
#include "core/recording_duration.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/state_lock.h"
#include "detection/channel_noise.h"
#include "detection/detection_settings.h"
#include "displays/voltage_record.h"
#include "numerics/number_to_text.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "platform/dialog.h"
#include "platform/questions.h"

namespace {

enum : int {
  id_ok = 1, id_cancel = 2,
  id_date = 1004, id_duration = 1005, id_channel_spin = 1007, id_type = 1009, id_x = 1012,
  id_recalculate = 1014, id_y = 1019, id_file = 1022, id_time = 1025, id_hours = 1027,
  id_treated_as = 1030, id_epochs = 1032, id_electrode_name = 1035, id_channel = 1037,
  id_electrode_type = 1047, id_angle_spin = 1049, id_frequency = 1052, id_uv_per_bit = 1054,
  id_n_samples = 1056, id_samples_per_event = 1057, id_n_channels = 1060, id_linear = 1067,
  id_change = 1081, id_masked = 1111, id_angle = 1116, id_sort_order = 1121, id_vscale_norm = 1123,
  id_config_file = 1125, id_spacing_from = 1146, id_spacing_to = 1148,
};

// First display position k with channel_order[k] = c, 0 when none.
int32_t sort_position(int32_t c) {
  for (int32_t k = 1; k <= n_channels; ++k)
    if (channel_order[k] == c) return k;
  return 0;
}

// Position and sort order of the channel shown (the sort order field is
// left as it was when the channel is not in the order).
void show_channel(platform::Dialog& d) {
  const int32_t c = current_channel;
  if (c < 1 || c > n_channels) return;
  d.set_text(id_x, int_text(channel_xy[c].x, 6));
  d.set_text(id_y, int_text(channel_xy[c].y, 6));
  if (const int32_t k = sort_position(c)) d.set_text(id_sort_order, int_text(k, 4));
}

void channel_spin_moved(platform::Dialog& d, int, int) {
  set_setting(current_channel, d.get_int(id_channel_spin));
  show_channel(d);
}

void channel_typed(platform::Dialog& d, int, int) {
  int32_t c = 0;
  if (!typed_integer(d, id_channel, first_whole(1, n_channels, 31), c)) return;
  d.set_int(id_channel_spin, c);
  channel_spin_moved(d, id_channel_spin, platform::callback_changed);
}

// A new voltage scaling takes effect at once. Zero, negative and
// non-finite scalings are refused: every voltage of the program would
// change sign or vanish with them. Any larger one is taken, up to the
// scaling at which the largest sample (32768 A/D units) would no longer
// be a finite number of microvolts.
void scaling_typed(platform::Dialog& d, int, int) {
  float v = 0;
  const double most = double(std::numeric_limits<float>::max()) / 32768.0;
  if (!typed_number(d, id_uv_per_bit, first_of(typed_range_above(0.0, most)), v, 31)) return;
  StateForCommand state("change the scaling", "Acquisition properties");
  if (state.refused()) {
    // The box shows the scaling in effect again, unless the key waits for
    // the state (it is taken once the state is free).
    if (!state.waits()) d.set_text(id_uv_per_bit, real_text(uv_per_bit, 8));
    return;
  }
  uv_per_bit = v;
  compute_vscale_norm();
  d.set_text(id_vscale_norm, real_text(vscale_norm, 8));
  redraw_voltage_record();
}

void angle_typed(platform::Dialog& d, int, int) {
  int32_t a = 0;
  if (typed_integer(d, id_angle, first_whole(-180, 180, 31), a)) d.set_int(id_angle_spin, a);
}

void change_pressed(platform::Dialog& d, int, int) {
  const int answer = platform::message_box("You should not normally need to change this value", "Are you sure?",
                                           platform::mb_yes_no | platform::mb_icon_information);
  if (answer == platform::answer_yes) d.set_enabled(id_uv_per_bit, true);
}

void recalculate_pressed(platform::Dialog& d, int, int) {
  StateForCommand state("recalculate the channel order", "Acquisition properties");
  if (state.refused()) return;
  order_channels_by_position(float(d.get_int(id_angle_spin)));
  show_channel(d);  // the sort order of the channel shown has moved
  redraw_voltage_record();
}

void linear_pressed(platform::Dialog& d, int, int) {
  StateForCommand state("put the channels in linear order", "Acquisition properties");
  if (state.refused()) return;
  for (int32_t k = 1; k <= n_channels; ++k) channel_order[k] = k;
  current_channel = d.get_int(id_channel_spin);
  show_channel(d);
  redraw_voltage_record();
}

int32_t masked_count() {
  int32_t n = 0;
  for (int32_t c = 1; c <= n_channels; ++c) n += channel_masked[c] ? 1 : 0;
  return n;
}

void fill_fields(platform::Dialog& d) {
  d.set_text(id_file, recording_file_path.substr(0, 256));
  d.set_text(id_config_file, no_config_file ? "none" : config_file_path);
  d.set_text(id_n_channels, channel_count_text());
  d.set_text(id_masked, int_text(masked_count(), 4));
  int32_t lo = 0, hi = 0;
  if (site_spacing_range(lo, hi)) {
    d.set_text(id_spacing_from, int_text(lo, 4));
    d.set_text(id_spacing_to, int_text(hi, 4));
  } else {
    d.set_text(id_spacing_from, "****");
    d.set_text(id_spacing_to, "****");
  }
  d.set_text(id_date, int_text(recording_day, 2) + "/" + int_text(recording_month, 2) + "/" +
                          int_text(recording_year, 4));
  d.set_text(id_time, int_text(recording_hour, 2) + ":" + int_text(recording_minute, 2) + ":" +
                          int_text(recording_second, 2));
  d.set_text(id_hours, hours_past_midnight_text());
  compute_recording_duration();
  d.set_text(id_duration, real_text(recording_duration, 6));
  d.set_text(id_epochs, int_text(n_epochs, 4));
  d.set_text(id_type, continuous_recording ? "continuous" : "event based");
  d.set_text(id_treated_as, continuous_recording              ? "n/a"
                            : event_times_from_time_stamps() ? "event based"
                                                             : "continuous");
  d.set_text(id_samples_per_event, continuous_recording ? "n/a" : int_text(samples_per_event, 4));
  d.set_text(id_electrode_name, electrode_name.substr(0, 10));
  d.set_text(id_electrode_type, electrode_type_text());
  d.set_text(id_vscale_norm, real_text(vscale_norm, 8));
  d.set_text(id_frequency, recording_format == format_spikeglx ? double_text(sampling_frequency_exact, 12)
                                                               : int_text(sampling_frequency, 8));
  d.set_text(id_uv_per_bit, real_text(uv_per_bit, 8));
  d.set_text(id_n_samples, int_text(n_samples, 10));
}

}  // namespace

bool site_spacing_range(int32_t& smallest, int32_t& largest) {
  smallest = largest = 0;
  if (n_channels < 2) return false;
  const bool matrix = channel_distance_matrix.allocated();
  float lo = 0, hi = 0;
  for (int32_t i = 1; i <= n_channels; ++i) {
    float nearest = 0;
    bool any = false;
    for (int32_t j = 1; j <= n_channels; ++j) {
      if (j == i) continue;
      const float dist = matrix ? channel_distance_matrix(i, j) : channel_distance(i, j);
      if (!any || dist < nearest) nearest = dist;
      any = true;
    }
    nearest += 0.00001f;
    if (i == 1 || nearest < lo) lo = nearest;
    if (i == 1 || nearest > hi) hi = nearest;
  }
  smallest = trunc_to_int(lo);
  largest = trunc_to_int(hi);
  return true;
}

std::string channel_count_text() {
  if (!no_config_file && n_file_channels != n_channels)
    return int_text(n_channels, 4) + "/" + int_text(n_file_channels, 4);
  return int_text(n_channels, 4);
}

std::string hours_past_midnight_text() {
  const float hours = float(recording_hour) + float(recording_minute) / 60.0f + float(recording_second) / 3600.0f;
  return real_text(hours, 6) + " hours past midnight";
}

std::string electrode_type_text() {
  switch (electrode_type) {
    case 1: return "Utah array";
    case 4: return n_tetrodes == 1 ? "tetrode" : n_tetrodes > 1 ? "multi tetrode" : "";
    case 10: return "polytrode";
    default: return "";
  }
}

void acquisition_properties_dialog() {
  if (require_recording_data()) return;
  const float saved_uv_per_bit = uv_per_bit;
  std::vector<int32_t> saved_order(static_cast<size_t>(max_channels));
  for (int32_t k = 1; k <= max_channels; ++k) saved_order[size_t(k - 1)] = channel_order[k];

  platform::Dialog dlg;
  if (!dlg.init(acquisition_properties_dialog_id)) return;
  fill_fields(dlg);
  dlg.set_enabled(id_uv_per_bit, false);

  dlg.set_range(id_channel_spin, 1, std::max(n_channels, 1));
  set_setting(current_channel, 1);
  dlg.set_int(id_channel_spin, current_channel);
  dlg.set_text(id_channel, int_text(current_channel, 4));
  set_setting(current_channel, dlg.get_int(id_channel_spin));
  show_channel(dlg);
  dlg.set_range(id_angle_spin, -180, 180);
  dlg.set_int(id_angle_spin, 15);
  dlg.set_text(id_angle, int_text(15, 4));

  // The channel shown follows one that a window's command makes current
  // (saving the template voltages from the cluster waveform window).
  FollowedValues followed;
  platform::Dialog* dp = &dlg;
  followed.follow(
      [dp] {
        if (current_channel < 1 || current_channel > n_channels) return;
        dp->set_int(id_channel_spin, current_channel);
        dp->set_text(id_channel, int_text(current_channel, 4));
        show_channel(*dp);
      },
      current_channel);

  dlg.set_callback(id_channel_spin, channel_spin_moved);
  dlg.set_callback(id_channel, channel_typed);
  dlg.set_callback(id_uv_per_bit, scaling_typed);
  dlg.set_callback(id_angle, angle_typed);
  dlg.set_callback(id_change, change_pressed);
  dlg.set_callback(id_recalculate, recalculate_pressed);
  dlg.set_callback(id_linear, linear_pressed);
  // Cancel (and the close box) puts back the scaling and the order of the
  // opening, with the state held; while running work keeps it, Cancel is
  // refused and the dialog stays open.
  bool put_back = false;
  auto cancel = [saved_uv_per_bit, &saved_order, &put_back] {
    uv_per_bit = saved_uv_per_bit;
    for (int32_t k = 1; k <= max_channels; ++k) channel_order[k] = saved_order[size_t(k - 1)];
    compute_vscale_norm();
    redraw_voltage_record();
    put_back = true;
  };
  close_holding_state(dlg, id_cancel, id_cancel, "cancel the changes", "Acquisition properties", cancel);
  if (dlg.run_modal() == id_ok || put_back) return;
  // Closed without Cancel's callback (the program ending).
  StateForCommand state("cancel the changes", "Acquisition properties");
  if (!state.refused()) cancel();
}
