// The Sorting strategy dialog (see the header). Every real setting sits in
// an edit box beside an integer spinner whose position is the value times
// a fixed scale (a step index for the starting sigma, which moves by a
// factor 1.1); opening the dialog snaps each of them to its spinner's grid.
// Typed values are accepted as typed when their spinner position lies in
// range. The interpolation depth and width rebuild the kernel table as soon
// as they change.
#include "autosort/sorting_strategy_dialog.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "core/autosort_settings.h"
#include "core/message_log.h"
#include "core/settings_guard.h"
#include "core/split_settings.h"
#include "core/template_settings.h"
#include "detection/detection_settings.h"
#include "core/control_steps.h"
#include "numerics/edit_descriptors.h"
#include "numerics/number_to_text.h"
#include "numerics/sinc_interpolation.h"
#include "numerics/small_conversions.h"
#include "numerics/typed_numbers.h"
#include "numerics/typed_steps.h"
#include "platform/dialog.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "resources.h"

namespace {

constexpr int dialog_id = 172;
enum : int {
  id_ok = 1, id_cancel = 2, id_cog = 1001, id_max_v = 1003, id_realign = 1004, id_radius = 1005,
  id_realign_spin = 1007, id_sigma = 1009, id_radius_spin = 1011, id_help_alignment = 1014, id_recluster = 1019,
  id_width = 1022, id_merge_radius = 1025, id_gain = 1027, id_threshold1 = 1030, id_threshold2 = 1035,
  id_threshold1_spin = 1036, id_threshold2_spin = 1049, id_correlation = 1054, id_overlap = 1056,
  id_sigma_spin = 1058, id_depth = 1060, id_help_inclusion = 1067, id_help_interpolation = 1077,
  id_help_distinct = 1081, id_method = 1084, id_help_clustering = 1087, id_help_recluster = 1091,
  id_help_sigma = 1092, id_help_pc = 1095, id_restore = 1097, id_help_equal = 1099, id_help_registration = 1100,
  id_equal_numbers = 1108, id_correlation_spin = 1113, id_overlap_spin = 1119, id_one_per_tetrode = 1133,
  id_multiplicative = 1135, id_limit = 1146, id_depth_spin = 1187, id_width_spin = 1216, id_merge_spin = 1217,
  id_gain_spin = 1218, id_limit_spin = 1219,
};

// The starting sigma shown with two decimals (the setting keeps the power).
float sigma_shown(float v) { return float(trunc_to_int(100.0f * v + 0.5f)) / 100.0f; }

std::string text4(float v) { return real_text(v, 4); }
std::string text5(float v) { return real_text(v, 5); }
std::string text6(float v) { return real_text(v, 6); }
std::string sigma_text(float v) { return real_text(sigma_shown(v), 5); }

// The real settings with their spinners: range, the value of a position
// and the position of a value, the step a typed number gives its spinner
// (the first three to the nearest step, the others cut), and the text of
// the box; all in single precision.
const std::array<ControlStep<float>, 9>& real_spinners() {
  static const std::array<ControlStep<float>, 9> table = {{
      {id_threshold1_spin, id_threshold1, 0, 100, &template_channel_threshold1,
       fraction_value<100>, fraction_position<100>, fraction_nearest<100>, text4},
      {id_threshold2_spin, id_threshold2, 0, 100, &template_channel_threshold2,
       fraction_value<10>, fraction_position<10>, fraction_nearest<10>, text4},
      {id_radius_spin, id_radius, 0, 5000, &channel_inclusion_radius, multiple_value<10>,
       multiple_position<10>, multiple_nearest<10>, text4},
      {id_overlap_spin, id_overlap, 1, 1000, &distinct_overlap_threshold,
       fraction_value<1000>, fraction_position<1000>, nullptr, text5},
      {id_correlation_spin, id_correlation, -100, 100, &distinct_correlation_threshold,
       fraction_value<100>, fraction_position<100>, nullptr, text4},
      {id_realign_spin, id_realign, 1, 500, &realignment_window_ms, fraction_value<100>,
       fraction_position<100>, nullptr, text6},
      {id_merge_spin, id_merge_radius, 1, 100, &merge_radius, fraction_value<10>,
       fraction_position<10>, nullptr, text6},
      {id_gain_spin, id_gain, 1, 100, &clustering_gain, fraction_value<10>,
       fraction_position<10>, nullptr, text6},
      {id_sigma_spin, id_sigma, 0, 100, &starting_sigma, [](int32_t p) { return 5.0f * std::pow(1.1f, float(p - 20)); },
       [](float v) { return v > 0.0f ? trunc_to_int(std::log(v / 5.0f) / std::log(1.1f) + 20.001f) : 0; }, nullptr,
       sigma_text},
  }};
  return table;
}

const ControlStep<float>* spinner_of(int id) { return step_of(real_spinners(), id); }

// The point-selection list: entry p (1-based) and its code.
constexpr std::array<int32_t, 6> point_selection_codes = {0, -1, 1, 2, 3, 4};
const std::array<const char*, 6> point_selection_names = {"distributed",       "max variance",
                                                          "max entropy",       "voltage magnitude",
                                                          "voltage gradient",  "voltage plus gradient"};

// The settings the dialog can put back when it is not closed with OK.
struct StrategyCopy {
  float threshold1, threshold2, radius, overlap, correlation, realign, merge, gain, sigma;
  int32_t depth, width, recluster, selection, limit;
  bool multiplicative, equal_numbers, one_per_tetrode, registration;

  void take() {
    threshold1 = template_channel_threshold1, threshold2 = template_channel_threshold2;
    radius = channel_inclusion_radius, overlap = distinct_overlap_threshold;
    correlation = distinct_correlation_threshold, realign = realignment_window_ms;
    merge = merge_radius, gain = clustering_gain, sigma = starting_sigma;
    depth = interpolation_depth, width = interpolation_width, recluster = recluster_if_deleted;
    selection = pc_point_selection, limit = pc_point_limit;
    multiplicative = use_multiplicative_matching, equal_numbers = use_equal_numbers_for_overlap;
    one_per_tetrode = force_one_cluster_per_tetrode, registration = channel_registration_cog;
  }
  void put_back() const {
    template_channel_threshold1 = threshold1, template_channel_threshold2 = threshold2;
    channel_inclusion_radius = radius, distinct_overlap_threshold = overlap;
    distinct_correlation_threshold = correlation, realignment_window_ms = realign;
    merge_radius = merge, clustering_gain = gain, starting_sigma = sigma;
    interpolation_depth = depth, interpolation_width = width, recluster_if_deleted = recluster;
    pc_point_selection = selection, pc_point_limit = limit;
    use_multiplicative_matching = multiplicative, use_equal_numbers_for_overlap = equal_numbers;
    force_one_cluster_per_tetrode = one_per_tetrode, channel_registration_cog = registration;
    // The table follows the depth and width put back, whatever table a key
    // built meanwhile.
    sinc_kernel_follows_settings();
  }
};

void new_interpolation(int32_t depth, int32_t width) {
  interpolation_depth = depth;
  interpolation_width = width;
  make_sinc_kernel();
  add_log_line("Recalculating interpolation table");
  platform::run_log_write(list_directed("Changing interpolation parameters, depth, width =", depth, width));
}

// The controls other than the real spinners, from the settings.
void show_other_settings(platform::Dialog& d) {
  d.set_range(id_depth_spin, 1, 50);
  d.set_int(id_depth_spin, std::clamp(interpolation_depth, 1, 50));
  d.set_text(id_depth, int_text(d.get_int(id_depth_spin), 4));
  d.set_range(id_width_spin, 1, 50);
  d.set_int(id_width_spin, std::clamp(interpolation_width, 1, 50));
  d.set_text(id_width, int_text(d.get_int(id_width_spin), 4));
  d.set_text(id_recluster, int_text(recluster_if_deleted, 6));
  d.set_range(id_limit_spin, 1, 100);
  d.set_int(id_limit_spin, std::clamp(pc_point_limit, 1, 100));
  d.set_text(id_limit, int_text(d.get_int(id_limit_spin), 4));
  d.set_logical(id_equal_numbers, use_equal_numbers_for_overlap);
  d.set_logical(id_one_per_tetrode, force_one_cluster_per_tetrode);
  d.set_logical(id_multiplicative, use_multiplicative_matching);
}

void select_point_method(platform::Dialog& d) {
  for (size_t p = 0; p < point_selection_codes.size(); ++p)
    if (point_selection_codes[p] == pc_point_selection) d.set_int(id_method, int(p + 1));
}

// The recluster count is read once, at OK: the whole part of the first
// number typed, when that is 1 or more and a 32-bit count holds it. Any
// other text keeps the count as it was, and the run log says why (an
// illegal character also gets the parser's own line).
void read_recluster_count(platform::Dialog& d) {
  int32_t count = 0;
  if (typed_integer(d, id_recluster, first_whole(1, std::numeric_limits<int32_t>::max()), count)) {
    recluster_if_deleted = count;
    return;
  }
  std::string why = d.refusal(id_recluster);
  const std::string lead = "Not taken: ";
  if (why.rfind(lead, 0) == 0) why.erase(0, lead.size());
  platform::run_log_write("Recluster count not taken: " + why + "; " + std::to_string(recluster_if_deleted) +
                          " stays in use");
}

// OK: what the controls without callbacks hold.
void read_closing_controls(platform::Dialog& d) {
  const int32_t depth = d.get_int(id_depth_spin), width = d.get_int(id_width_spin);
  if (depth != interpolation_depth || width != interpolation_width) {
    new_interpolation(depth, width);
  }
  read_recluster_count(d);
  pc_point_limit = std::clamp(d.get_int(id_limit_spin), 1, 100);
  const int sel = d.get_int(id_method);
  if (sel >= 1 && sel <= int(point_selection_codes.size())) pc_point_selection = point_selection_codes[size_t(sel - 1)];
  use_equal_numbers_for_overlap = d.get_logical(id_equal_numbers);
  force_one_cluster_per_tetrode = d.get_logical(id_one_per_tetrode);
  use_multiplicative_matching = d.get_logical(id_multiplicative);
  channel_registration_cog = d.get_logical(id_cog);
}

}  // namespace

int32_t strategy_spin_position(int id_spin, float v) {
  const ControlStep<float>* r = spinner_of(id_spin);
  return r ? kept_position(*r, v) : 0;
}

float strategy_spin_value(int id_spin, int32_t p) {
  const ControlStep<float>* r = spinner_of(id_spin);
  return r ? r->value(p) : 0.0f;
}

void strategy_spin_changed(platform::Dialog& d, int id, int) {
  if (const ControlStep<float>* r = spinner_of(id)) take_position(d, *r);
}

// The numbers a real box takes: from 0 on (a negative number is not
// taken), those whose step lies in the range the box's rule gives it (no
// lower end but 0 for the thresholds, the radius and the correlation).
TypedRange typed_strategy_range(const ControlStep<float>& r) {
  const bool from_lo = r.box == id_overlap || r.box == id_realign || r.box == id_merge_radius || r.box == id_gain;
  const double lo = from_lo ? r.lo : -std::numeric_limits<double>::infinity();
  auto step = [&r](float x) { return r.typed ? r.typed(x) : r.position(x); };
  const float scale = r.value(1) - r.value(0);
  const float lo_guess = std::max(0.0f, r.value(std::max(r.lo, 0)));
  const float hi_guess = r.value(r.hi) + scale;
  return step_range(step, lo, r.hi, lo_guess, hi_guess, 0.0f);
}

// Typed values: a number is taken as typed when the step it gives its
// spinner lies in the box's range, and the spinner moves to that step.
void strategy_edit_changed(platform::Dialog& d, int id, int) {
  if (id == id_depth || id == id_width) {
    int32_t q = 0;
    if (!typed_integer(d, id, first_whole(1, 50), q)) return;
    const int32_t depth = id == id_depth ? q : interpolation_depth;
    const int32_t width = id == id_depth ? interpolation_width : q;
    d.set_int(id == id_depth ? id_depth_spin : id_width_spin, q);
    if (depth != interpolation_depth || width != interpolation_width) new_interpolation(depth, width);
    return;
  }
  const ControlStep<float>* r = spinner_of(id);
  if (!r || r->box != id || r->setting == &starting_sigma) return;
  float x = 0.0f;
  if (!typed_number(d, id, first_of(typed_strategy_range(*r)), x)) return;
  take_typed(d, *r, x);
}

void restore_strategy_defaults(platform::Dialog& d, int, int) {
  set_sorting_strategy_defaults();
  for (const ControlStep<float>& r : real_spinners())
    if (r.setting != &starting_sigma) snap_setting(d, r);
  show_other_settings(d);
  select_point_method(d);
}

void show_strategy_help(platform::Dialog&, int id, int) {
  const char* topic = nullptr;
  int entry = 0;
  switch (id) {
    case id_help_inclusion: topic = "Channel inclusion criteria", entry = 172; break;
    case id_help_distinct: topic = "Distinctness criteria", entry = 173; break;
    case id_help_alignment: topic = "Aligning events to templates", entry = 180; break;
    case id_help_interpolation: topic = "Interpolation", entry = 174; break;
    case id_help_equal: topic = "Selection of points for pairwise PCA comparison", entry = 179; break;
    case id_help_clustering: topic = "Clustering", entry = 175; break;
    case id_help_recluster: topic = "Clustering", entry = 176; break;
    case id_help_pc: topic = "Selection of points for PCA", entry = 178; break;
    case id_help_registration: topic = "Channel registration", entry = 186; break;
    case id_help_sigma: topic = "Starting sigma", entry = 202; break;
    default: return;
  }
  platform::Dialog h;
  if (!h.init(173)) return;
  h.set_title("Strategy help");
  h.set_text(1005, topic);
  h.set_text(1004, resources::help_text(entry));
  h.run_modal();
}

void sorting_strategy_dialog() {
  platform::message_box(
      "The parameters in this dialog can critically affect sorting performance. It is recommended that you do "
      "not change them without careful consideration.",
      "Warning!", platform::mb_ok | platform::mb_icon_warning);
  platform::Dialog d;
  if (!d.init(dialog_id)) {
    platform::run_log_write("Sorting strategy dialog template missing");
    return;
  }
  // The copy includes the starting sigma: a Cancel leaves every sorting
  // setting as it was, even the one that opening snaps to its grid.
  StrategyCopy saved;
  saved.take();
  for (int id : {id_help_alignment, id_help_inclusion, id_help_interpolation, id_help_distinct, id_help_clustering,
                 id_help_recluster, id_help_sigma, id_help_pc, id_help_equal, id_help_registration})
    d.set_callback(id, show_strategy_help);
  // The callbacks that change settings hold the settings guard, so that
  // the autosave copies the settings as one state.
  d.set_callback(id_restore, settings_callback(restore_strategy_defaults));
  for (const ControlStep<float>& r : real_spinners()) {
    snap_setting(d, r);
    d.set_callback(r.control, settings_callback(strategy_spin_changed));
  }
  d.set_logical(id_cog, channel_registration_cog);
  d.set_logical(id_max_v, !channel_registration_cog);
  show_other_settings(d);
  std::vector<std::string> names(point_selection_names.begin(), point_selection_names.end());
  d.set_items(id_method, names);
  select_point_method(d);
  for (int id : {id_realign, id_threshold1, id_threshold2, id_radius, id_correlation, id_overlap, id_depth, id_width,
                 id_merge_radius, id_gain})
    d.set_callback(id, settings_callback(strategy_edit_changed));
  // The point limit typed beside its up-down is the up-down's position,
  // which OK keeps; a number outside its 1..100 is refused.
  tie_edit_to_spin(d, id_limit, id_limit_spin);
  const int code = d.run_modal();
  SettingsEdit guard;
  if (code == id_ok)
    read_closing_controls(d);
  else
    saved.put_back();
}
