// Filling and listing the hook tables (see hook_tables.h).
#include "app/hook_tables.h"

#include <algorithm>
#include <typeinfo>

#include "acf/acf_hooks.h"
#include "acf/acf_poisson.h"
#include "acf/all_sets.h"
#include "analyses/analysis_hooks.h"
#include "app/command_table.h"
#include "app/open_recording.h"
#include "app/reader_thread.h"
#include "app/recent_files.h"
#include "app/restart_recovery.h"
#include "app/settings_files.h"
#include "autosort/autosort_hooks.h"
#include "conditioning/filter_replay.h"
#include "conditioning/recording_filters.h"
#include "core/event_fate.h"
#include "core/message_log.h"
#include "core/open_dialogs.h"
#include "core/recording_model.h"
#include "core/settings_guard.h"
#include "core/stage_hooks.h"
#include "detection/channel_noise.h"
#include "displays/cluster_waveforms.h"
#include "displays/display_colours.h"
#include "displays/layout_display_hooks.h"
#include "displays/selection_rectangles.h"
#include "displays/voltage_record.h"
#include "graphics/window_units.h"
#include "pairs/merge_split_decision.h"
#include "pairs/pair_review_hooks.h"
#include "persistence/tsf_file.h"
#include "persistence/value_exports.h"
#include "platform/dialog.h"
#include "platform/run_log.h"
#include "review/cluster_view_services.h"
#include "templates/template_alignment.h"

// The globals the listing covers: the tables of upward calls and the hooks
// that are globals of their own.
#define BW_HOOK_GLOBALS(X)                                                                                          \
  X(reader_thread_steps)                                                                                             \
  X(format_reader_hooks)                                                                                             \
  X(program_hooks)                                                                                                   \
  X(work_file_steps)                                                                                                 \
  X(cluster_stage_hooks)                                                                                             \
  X(sorting_hooks)                                                                                                   \
  X(acf_hooks)                                                                                                       \
  X(window_hooks)                                                                                                    \
  X(conditioning_hooks)                                                                                              \
  X(all_sets_steps)                                                                                                  \
  X(tsf_completion_steps)                                                                                            \
  X(deviation_histogram_source)                                                                                      \
  X(format_readers)                                                                                                  \
  X(manual_split_runner)                                                                                             \
  X(draw_ugm_pair_hook)                                                                                              \
  X(redraw_current_cluster_pcs_hook)                                                                                 \
  X(autosort_pair_stage_active_hook)                                                                                 \
  X(set_waveform_display_centre_hook)                                                                                \
  X(acf_clock_ms)                                                                                                    \
  X(unclustering_observer)                                                                                           \
  X(settings_derived_hooks)
// The platform's own tables of calls up to the program.
#define BW_PLATFORM_HOOK_GLOBALS(X) X(dialog_run_hooks)

// The stages' install routines run first and the program's own assignments come last, so the
// members assigned directly below have their final value from here. Nothing is checked at this
// point: hook_table_faults finds a member that stayed empty.
void install_hook_tables() {
  // Lowest stage first; each installs the members whose routines it owns.
  install_filter_replay_step();          // conditioning
  install_template_hooks();              // templates
  install_voltage_window_hooks();        // displays
  install_layout_display_hooks();        // displays
  install_analysis_hooks();              // analyses
  install_cluster_view_hooks();          // review
  install_autosort_hooks();              // autosort
  install_pair_review_hooks();           // pairs
  install_value_export_hooks();          // persistence
  install_acf_hooks();                   // acf
  install_open_dialog_registry();         // core: every dialog that runs is an open dialog
  // The programs' own routines.
  install_format_readers();
  install_work_file_steps();
  settings_derived_hooks.near_channels_follow = near_channels_follow_settings;
  program_hooks.update_recent_file_list = update_recent_file_list;
  program_hooks.read_recording_file_again = read_recording_file_again;
  // exists turns true as soon as the name is a regular file, before its format is recognised or
  // anything is read, so the sample count is asked as well.
  acf_hooks.open_recording = [](const std::string& path) {
    bool exists = false;
    open_recording_file(path, exists);
    return exists && n_samples > 0;
  };
}

// A copy of every global, and the same globals by reference: the listing
// walks either.
struct HookTablesCopy {
// X(acf_hooks) becomes a member acf_hooks initialised from ::acf_hooks. The :: is needed because
// the bare name inside the struct would mean the new member itself. The initialisers run at
// construction, so creating the struct is what takes the copy.
#define BW_COPY(g) std::remove_cvref_t<decltype(::g)> g = ::g;
  BW_HOOK_GLOBALS(BW_COPY)
#undef BW_COPY
#define BW_COPY(g) std::remove_cvref_t<decltype(::platform::g)> g = ::platform::g;
  BW_PLATFORM_HOOK_GLOBALS(BW_COPY)
#undef BW_COPY
};

namespace {

// It carries the same member names as HookTablesCopy, which lets one walk serve both. Being
// references, they show the globals as they are at the time of the walk, and the addresses that
// Lister measures are those of the globals themselves.
struct LiveHookTables {
#define BW_REF(g) const std::remove_cvref_t<decltype(::g)>& g = ::g;
  BW_HOOK_GLOBALS(BW_REF)
#undef BW_REF
#define BW_REF(g) const std::remove_cvref_t<decltype(::platform::g)>& g = ::platform::g;
  BW_PLATFORM_HOOK_GLOBALS(BW_REF)
#undef BW_REF
};

// The general template has no definition, so passing Lister::add anything other than a
// std::function does not compile.
template <class F>
struct PlainFunction;
// Gives the function pointer type with the same signature: std::function<bool(const std::string&)>
// yields bool (*)(const std::string&). Lister::add needs that exact type to ask whether a plain
// function is held.
template <class R, class... A>
struct PlainFunction<std::function<R(A...)>> {
  using type = R (*)(A...);
};

// Works in rounds, one per table: begin, then an add for each member, then end. Members and faults
// are appended to the caller's vectors, which must outlive the lister and may already hold
// entries.
class Lister {
 public:
  Lister(std::vector<HookMember>& out, std::vector<std::string>& faults) : out_(out), faults_(faults) {}

  // The table must be the object that holds the members passed to add, since their offsets are
  // measured from its first byte. Clearing the spans keeps the previous table's members out of
  // this table's check.
  template <class T>
  void begin(const char* table, const T& t) {
    table_ = table;
    base_ = reinterpret_cast<const char*>(&t);
    size_ = sizeof(T);
    spans_.clear();
  }

  // The member is taken by reference because its address matters: a copy would have an offset that
  // says nothing about the table. An empty member is recorded too, with no type and address 0.
  template <class F>
  void add(const std::string& member, const F& f, const char* optional = nullptr) {
    HookMember m;
    m.table = table_;
    m.member = member;
    m.filled = bool(f);
    if (optional) m.optional = optional;
    if (f) {
      // The name's spelling depends on the compiler, so it serves only for comparison within one
      // run.
      m.routine_type = f.target_type().name();
      // target gives a pointer to the stored function pointer, hence the *p, and null when
      // something else is held. A lambda stored as it is therefore keeps address 0 and is told
      // apart by its type name alone.
      if (auto p = f.template target<typename PlainFunction<F>::type>()) m.routine_address = reinterpret_cast<uintptr_t>(*p);
    }
    out_.push_back(m);
    spans_.push_back({reinterpret_cast<const char*>(&f) - base_, sizeof(F)});
  }

  // The members visited must lie side by side from the table's first byte
  // to its last, each once.
  void end() {
    // Sorting by offset makes the order of the add calls irrelevant to the check. Take three
    // members of 32 bytes: offsets 0, 32, 64 bring at to 96, the table's size. Without the middle
    // one, offset 64 meets at = 32; with the first named twice, the second offset 0 meets at = 32.
    // Both clear covered.
    std::sort(spans_.begin(), spans_.end());
    std::ptrdiff_t at = 0;
    bool covered = true;
    for (const auto& [offset, size] : spans_) {
      if (offset != at) covered = false;
      at = offset + std::ptrdiff_t(size);
    }
    // The loop cannot notice a member missing at the end: with offsets 0 and 32 of a 96-byte table
    // no gap shows, but at stops at 64. Padding or a data member that is not listed fails the
    // check in the same way.
    if (!covered || at != std::ptrdiff_t(size_))
      faults_.push_back(std::string("the listing of ") + table_ + " does not name each of its members once");
  }

 private:
  std::vector<HookMember>& out_;
  std::vector<std::string>& faults_;
  const char* table_ = "";
  const char* base_ = nullptr;
  size_t size_ = 0;
  std::vector<std::pair<std::ptrdiff_t, size_t>> spans_;
};

// The members of each table. A member marked optional says why an empty
// one is acceptable.
template <class Tables>
void walk(const Tables& t, Lister& l) {
// #m turns the member's name into its text, so the listed name cannot drift from the member read.
// The macro expects a local s for the table, which is why each table has its own block. __VA_OPT__
// adds the comma only when a reason for an optional member follows.
#define BW_M(m, ...) l.add(#m, s.m __VA_OPT__(, ) __VA_ARGS__)
  {
    // s must be a reference: begin and add take addresses from it, and both have to fall in the
    // same object.
    const auto& s = t.reader_thread_steps;
    l.begin("reader_thread_steps", s);
    BW_M(align_all_templates);
    BW_M(find_voltage_display_start);
    BW_M(set_waveform_display_scales);
    BW_M(get_search_limits_for_cc);
    BW_M(mean_channel_noise);
    BW_M(show_voltage_record);
    BW_M(redraw_voltage_record);
    BW_M(repeat_previous_filtering);
    BW_M(read_work_file);
    l.end();
  }
  {
    const auto& s = t.format_reader_hooks;
    l.begin("format_reader_hooks", s);
    BW_M(close_recording);
    l.end();
  }
  {
    const auto& s = t.program_hooks;
    l.begin("program_hooks", s);
    BW_M(update_recent_file_list);
    BW_M(read_recording_file_again);
    l.end();
  }
  {
    const auto& s = t.settings_derived_hooks;
    l.begin("settings_derived_hooks", s);
    BW_M(near_channels_follow);
    l.end();
  }
  {
    const auto& s = t.work_file_steps;
    l.begin("work_file_steps", s);
    BW_M(get_all_template_channels);
    BW_M(make_all_templates);
    BW_M(recompute_pair_overlap_flags);
    l.end();
  }
  {
    const auto& s = t.cluster_stage_hooks;
    l.begin("cluster_stage_hooks", s);
    BW_M(update_status_lists_for_cluster);
    BW_M(add_cluster_to_status_lists);
    BW_M(set_waveform_display_scales);
    BW_M(redraw_cluster_waveforms);
    BW_M(redraw_current_cluster_pcs);
    BW_M(draw_cluster_waveforms);
    BW_M(draw_event_times_plot);
    BW_M(follow_cluster_changes);
    BW_M(follow_stale_templates_at_release);
    l.end();
  }
  {
    const auto& s = t.sorting_hooks;
    l.begin("sorting_hooks", s);
    BW_M(merge_and_split_pair);
    BW_M(doublet_measure);
    BW_M(pc_adjacency_measure);
    BW_M(draw_pc_scatter);
    BW_M(set_autosort_dialog_text);
    BW_M(guided_merge_dialog);
    l.end();
  }
  {
    const auto& s = t.acf_hooks;
    l.begin("acf_hooks", s);
    BW_M(open_recording);
    l.end();
  }
  {
    const auto& s = t.window_hooks;
    l.begin("window_hooks", s);
    BW_M(voltage_record_drag);
    BW_M(voltage_window_button_up);
    BW_M(voltage_display_dialog);
    BW_M(voltage_record_pointer_move);
    BW_M(cluster_waveforms_drag);
    BW_M(view_clean_split_clusters);
    BW_M(place_waveform_mark);
    BW_M(save_template_voltages);
    BW_M(comparison_drag);
    BW_M(compare_cluster_pairs_dialog);
    BW_M(spatiotemporal_view_dialog);
    BW_M(sorted_waveforms_drag);
    BW_M(sorted_waveforms_dialog);
    BW_M(sorted_waveforms_pointer_move);
    BW_M(cross_correlation_dialog);
    BW_M(pc_ellipse_handler);
    BW_M(save_pc_values);
    BW_M(sat_rectangle_handler);
    BW_M(save_sat_values);
    BW_M(acf_vs_time_dialog);
    BW_M(histogram_rectangle_handler);
    BW_M(cluster_waveforms_pointer_move);
    BW_M(pc_pointer_move);
    BW_M(sat_pointer_move);
    BW_M(histogram_pointer_move);
    BW_M(comparison_pointer_move);
    BW_M(current_cluster);
    BW_M(n_template1);
    BW_M(n_template2);
    BW_M(template_centre_channel);
    BW_M(time_plot_quantity);
    BW_M(recording_file_path);
    BW_M(srf_file_path);
    BW_M(sorted_display_white_background);
    BW_M(redraw_voltage_record);
    BW_M(redraw_pair_display);
    BW_M(redraw_cluster_waveforms);
    BW_M(redraw_pc_window_if_open);
    BW_M(redraw_dialog_windows);
    l.end();
  }
  {
    const auto& s = t.conditioning_hooks;
    l.begin("conditioning_hooks", s);
    BW_M(mean_channel_noise);
    l.end();
  }
  {
    const auto& s = t.all_sets_steps;
    l.begin("all_sets_steps", s);
    BW_M(open_recording);
    BW_M(read_work_file);
    BW_M(compute_cluster_snrs);
    l.end();
  }
  {
    const auto& s = t.tsf_completion_steps;
    l.begin("tsf_completion_steps", s);
    BW_M(min_channel_spacing);
    BW_M(make_channel_neighbours);
    BW_M(order_channels_by_position);
    BW_M(make_near_channels);
    BW_M(make_all_templates);
    BW_M(set_cluster_count);
    BW_M(set_source_path);
    l.end();
  }
  {
    // This global lives in namespace platform, but both table structs carry it under its bare
    // name, so it is walked like the others.
    const auto& s = t.dialog_run_hooks;
    l.begin("dialog_run_hooks", s);
    BW_M(begin);
    BW_M(end);
    BW_M(action);
    BW_M(before_action);
    l.end();
  }
  {
    const auto& s = t.deviation_histogram_source;
    l.begin("deviation_histogram_source", s);
    BW_M(count);
    BW_M(bin_width);
    BW_M(log_scaling);
    l.end();
  }
#undef BW_M
  {
    l.begin("format_readers", t.format_readers);
    // The index is the recording format code and becomes the member name, so an empty entry 3 is
    // reported as "format_readers.[3] has no routine". Only entry 0 may be empty.
    for (size_t code = 0; code < t.format_readers.size(); ++code)
      l.add("[" + std::to_string(code) + "]", t.format_readers[code],
            code == 0 ? "no recording format has the code 0" : nullptr);
    l.end();
  }
// A hook that is a global of its own is treated as a table with one unnamed member. That member
// starts at offset 0 and has the size of the whole, so the coverage check holds.
#define BW_LOOSE(g)  \
  l.begin(#g, t.g); \
  l.add("", t.g);   \
  l.end();
  BW_LOOSE(manual_split_runner)
  BW_LOOSE(draw_ugm_pair_hook)
  BW_LOOSE(redraw_current_cluster_pcs_hook)
  BW_LOOSE(autosort_pair_stage_active_hook)
  BW_LOOSE(set_waveform_display_centre_hook)
  BW_LOOSE(acf_clock_ms)
#undef BW_LOOSE
  l.begin("unclustering_observer", t.unclustering_observer);
  // Written out instead of using BW_LOOSE, which has no place for the reason that makes an empty
  // hook acceptable.
  l.add("", t.unclustering_observer, "only a study of where events leave their clusters installs one");
  l.end();
}

// A hook of its own has no member name and is given by the global's name alone, without a trailing
// dot.
std::string full_name(const HookMember& m) { return m.member.empty() ? m.table : m.table + "." + m.member; }

}  // namespace

std::vector<HookMember> list_hook_members(std::vector<std::string>& listing_faults) {
  std::vector<HookMember> out;
  Lister l(out, listing_faults);
  // The temporary only binds references to the globals, so no table is copied. The entries follow
  // the order of the blocks in walk, which changed_members relies on.
  walk(LiveHookTables{}, l);
  return out;
}

std::vector<std::string> listed_hook_globals() {
  // Each expansion brings its own comma, so the two lists join without a separator. The platform's
  // global appears without its namespace, as it does in the listing.
  return {
#define BW_NAME(g) #g,
      BW_HOOK_GLOBALS(BW_NAME) BW_PLATFORM_HOOK_GLOBALS(BW_NAME)
#undef BW_NAME
  };
}

std::vector<std::string> hook_table_faults() {
  std::vector<std::string> faults;
  // The listing writes its own faults into the same vector, so they stand before the lines for
  // empty members.
  std::vector<HookMember> members = list_hook_members(faults);
  for (const HookMember& m : members)
    if (!m.filled && m.optional.empty()) faults.push_back(full_name(m) + " has no routine");
  return faults;
}

// Only gathers the faults, hook tables first and then commands, and writes nothing itself;
// check_startup does the reporting.
std::vector<std::string> startup_faults() {
  std::vector<std::string> faults = hook_table_faults();
  for (const std::string& f : commands_without_routine()) faults.push_back(f);
  return faults;
}

// A fault does not stop the start-up here: it is reported and returned, and the caller decides
// what follows.
std::vector<std::string> check_startup() {
  std::vector<std::string> faults = startup_faults();
  for (const std::string& f : faults) {
    platform::run_log_write("Start-up check: " + f);
    add_message("Start-up check: " + f);
  }
  return faults;
}

// The header only declares HookTablesCopy, so the copy is held by pointer and both its creation
// and its deletion have to be in this file, where the struct is complete.
SavedHookTables::SavedHookTables() : copy_(new HookTablesCopy) {}
SavedHookTables::~SavedHookTables() { delete copy_; }

// Both states go through the same walk, so entry i is the same member in each and can be compared
// by position. Listing faults are dropped, as they concern the listing and not a change. A member
// holding something other than a plain function counts as changed only when its type or its being
// filled differs.
std::vector<std::string> SavedHookTables::changed_members() const {
  std::vector<std::string> ignored;
  std::vector<HookMember> before, now = list_hook_members(ignored);
  Lister l(before, ignored);
  walk(*copy_, l);
  std::vector<std::string> changed;
  for (size_t i = 0; i < now.size() && i < before.size(); ++i)
    if (now[i].filled != before[i].filled || now[i].routine_type != before[i].routine_type ||
        now[i].routine_address != before[i].routine_address)
      changed.push_back(full_name(now[i]));
  return changed;
}

// Whole globals are assigned, so this does not depend on the member listing being complete. The
// copy itself is left as it was, and restore can be called repeatedly.
void SavedHookTables::restore() const {
#define BW_PUT_BACK(g) ::g = copy_->g;
  BW_HOOK_GLOBALS(BW_PUT_BACK)
#undef BW_PUT_BACK
#define BW_PUT_BACK(g) ::platform::g = copy_->g;
  BW_PLATFORM_HOOK_GLOBALS(BW_PUT_BACK)
#undef BW_PUT_BACK
}
