// The open dialogs: a list of entries, innermost last, under one mutex;
// the readings of the clusters that tell a dialog what changed over it,
// and the resume actions, run outside it.
#include "core/open_dialogs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iterator>
#include <map>
#include <new>
#include <mutex>
#include <optional>
#include <utility>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
#include "core/empty_clusters.h"
#include "core/event_list.h"
#include "core/pair_lists.h"
#include "core/recording_model.h"
#include "core/state_lock.h"
#include "core/template_arrays.h"
#include "core/template_settings.h"
#include "core/undo_store.h"
#include "core/waveform_marks.h"
#include "numerics/number_to_text.h"
#include "platform/dialog.h"
#include "platform/gui_thread.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/work_scopes.h"

namespace {

// FNV-1a over 32-bit words and bytes: each step is a bijection of the
// hash, so one changed word always changes the result.
struct Hash {
  uint64_t h = 14695981039346656037ull;
  void word(uint32_t v) {
    h ^= v;
    h *= 1099511628211ull;
  }
  void bytes(const void* p, size_t n) {
    const unsigned char* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) word(b[i]);
  }
  void real(float v) {
    uint32_t w = 0;
    std::memcpy(&w, &v, 4);
    word(w);
  }
};

// What the clusters were at one moment: the fingerprint of every event's
// cluster and time with the counts, the current cluster, and per cluster
// 1..n its size and a hash of its events' times in list order (by which a
// cluster is found again under another number), or for an empty cluster a
// digest of what it keeps (core/empty_clusters.h). With `data`, the hashes
// of what else a snapshot holds.
struct ClusterReading {
  uint64_t fingerprint = 0;
  int32_t current = 0;  // current_cluster
  std::vector<std::pair<int32_t, uint64_t>> members;  // entry 0 unused
  bool data = false;
  uint64_t templates = 0, pair_lists = 0, marks = 0, comments = 0;
};

template <class T>
void hash_pairs(Hash& h, PairArray<T>& a, int64_t n) {
  const int64_t held = std::min<int64_t>(n, a.capacity() - 1);
  for (int64_t k = 1; k <= held; ++k) h.bytes(&a.data()[k], sizeof(T));
}

// Reads the state; the caller holds it (at least for reading).
ClusterReading read_clusters(bool data) {
  ClusterReading r;
  r.fingerprint = cluster_state_fingerprint();
  r.current = current_cluster;
  const int32_t n = std::clamp(n_clusters, 0, max_cluster_capacity);
  std::vector<Hash> hashes(size_t(n) + 1);
  r.members.assign(size_t(n) + 1, {0, 0});
  const int64_t ne = std::min<int64_t>(n_events, std::min(event_cluster.capacity(), event_time.capacity()) - 1);
  const int32_t* c = event_cluster.data();
  const int32_t* t = event_time.data();
  for (int64_t i = 1; i <= ne; ++i) {
    const int32_t k = c[i];
    if (k < 1 || k > n) continue;
    ++r.members[size_t(k)].first;
    hashes[size_t(k)].word(uint32_t(t[i]));
  }
  for (int32_t k = 1; k <= n; ++k) r.members[size_t(k)].second = hashes[size_t(k)].h;
  {
    std::vector<int32_t> counts(r.members.size(), 0);
    for (int32_t k = 1; k <= n; ++k) counts[size_t(k)] = r.members[size_t(k)].first;
    const std::vector<uint64_t> empty = empty_cluster_digests(counts);
    for (int32_t k = 1; k <= n; ++k)
      if (counts[size_t(k)] == 0) r.members[size_t(k)].second = empty[size_t(k)];
  }
  if (!data) return r;
  r.data = true;
  {
    Hash h;
    const int32_t nt = std::min(n, max_template_clusters);
    const int32_t points = std::clamp(n_template_points, 0, max_template_points);
    for (const TemplateArray* a : {&cluster_templates, &template_sd})
      for (int32_t k = 1; k <= nt; ++k)
        for (int32_t ch = 1; ch <= a->channels(); ++ch) {
          const float* row = a->row_if_present(k, ch);
          if (!row) continue;
          h.word(uint32_t(k));
          h.word(uint32_t(ch));
          for (int32_t p = 0; p < points; ++p) h.real(row[p]);
        }
    const int32_t nl = std::min(n, TemplateChannelLists::max_lists);
    const int32_t run = std::clamp(n_channels, 0, TemplateChannelLists::list_length);
    for (int32_t k = 1; k <= nl; ++k) {
      h.word(uint32_t(n_template_channels[k]));
      if (template_channels.allocated()) h.bytes(template_channels.list(k), size_t(run) * sizeof(int32_t));
      h.real(cluster_position[k].x);
      h.real(cluster_position[k].y);
      h.real(cluster_width[k]);
    }
    r.templates = h.h;
  }
  {
    Hash h;
    h.word(uint32_t(n_bw_pairs));
    hash_pairs(h, pair_correlation, n_bw_pairs);
    hash_pairs(h, pair_overlap, n_bw_pairs);
    hash_pairs(h, rms_template_shift, n_bw_pairs);
    hash_pairs(h, n_shift_template, n_bw_pairs);
    hash_pairs(h, pair_user_distinct, n_bw_pairs);
    hash_pairs(h, pair_examined, n_bw_pairs);
    hash_pairs(h, bw_templates_dont_overlap, n_bw_pairs);
    r.pair_lists = h.h;
  }
  {
    Hash h;
    for (int32_t k = 1; k <= std::min(n, 4000); ++k) {
      h.word(uint32_t(n_waveform_marks[k]));
      h.bytes(&waveform_marks[k], sizeof(WaveformMarkValues));
      h.bytes(&waveform_mark_limits[k], sizeof(WaveformMarkLimits));
      h.bytes(&waveform_mark_time[k], sizeof(WaveformMarkTimes));
      h.bytes(&waveform_mark_channel[k], sizeof(WaveformMarkChannels));
    }
    r.marks = h.h;
  }
  {
    Hash h;
    for (int32_t k = 1; k <= n; ++k) {
      h.word(uint32_t(unit_comments[k].size()));
      h.bytes(unit_comments[k].data(), unit_comments[k].size());
    }
    r.comments = h.h;
  }
  return r;
}

// Cluster k of `before` under its number in `now`: the cluster of as many
// events with the same times; an empty cluster only the empty cluster of
// its own number that keeps what it kept (moved to another number, it is
// no longer as it was).
std::vector<int32_t> renumbering(const ClusterReading& before, const ClusterReading& now) {
  std::map<std::pair<int32_t, uint64_t>, int32_t> where;  // -1: two clusters alike
  for (size_t j = 1; j < now.members.size(); ++j) {
    if (now.members[j].first == 0) continue;
    auto [it, fresh] = where.emplace(now.members[j], int32_t(j));
    if (!fresh) it->second = -1;
  }
  std::vector<int32_t> map(before.members.size(), 0);
  for (size_t k = 1; k < before.members.size(); ++k) {
    if (before.members[k].first == 0) {
      map[k] = k < now.members.size() && now.members[k] == before.members[k] ? int32_t(k) : 0;
      continue;
    }
    auto it = where.find(before.members[k]);
    map[k] = it != where.end() && it->second > 0 ? it->second : 0;
  }
  return map;
}

void compare_readings(DialogChanges& c, const ClusterReading& before, const ClusterReading& now) {
  // Empty clusters moved among their numbers change no event.
  c.clusters = before.fingerprint != now.fingerprint || before.members != now.members;
  if (c.clusters) {
    c.renumbered = renumbering(before, now);
    c.was_empty.assign(before.members.size(), false);
    for (size_t k = 1; k < before.members.size(); ++k) c.was_empty[k] = before.members[k].first == 0;
  }
  c.current_read = true;
  c.current_before = before.current;
  c.current_after = now.current;
  if (before.data && now.data) {
    c.templates = before.templates != now.templates;
    c.pair_lists = before.pair_lists != now.pair_lists;
    c.marks = before.marks != now.marks;
    c.comments = before.comments != now.comments;
  }
}

enum class Reading { none, pending, read };

// A choice box of clusters that a dialog named (OpenDialog::shows_clusters,
// shows_current_cluster).
struct ShownChoice {
  platform::Dialog* dialog = nullptr;
  ClusterChoice choice;
  std::string what;
  bool current = false;  // it shows the current cluster
  // The cluster the box showed when the dialog over it closed, kept for a
  // report that waits for the state: the steps the user makes meanwhile
  // come after that report, whatever they choose in the box.
  std::optional<int32_t> at_close;
  // Which of the dialog's boxes it is, for the run log's lines ("first ",
  // "second "), when the dialog shows more than one; else empty.
  std::string box = {};
  // The registry brings it up to date before the resume (else the dialog
  // does, in its resume).
  bool follow = true;
};

// A typing into a choice box whose number was renumbered behind a report
// (or not chosen, no longer as it was): the later keys of that typing (the
// same choice spelt on, or text the box takes no number from) continue
// from what the renumbering made of it.
struct RenumberedTyping {
  const platform::Dialog* dialog = nullptr;
  int edit = 0;
  size_t told_at = 0;
  std::string typed;    // the text of the key renumbered
  std::string written;  // what was made in its place ("" when it was not made)
  int32_t chosen = 0;   // the cluster, under the numbers the person saw
};

// An action held for a dialog that shows its report later
// (hold_choices_till_shown), made once it has.
struct HeldAction {
  StateUse use = StateUse::reading;
  std::function<void(const std::shared_ptr<OpenDialogEntry>&)> make;
};

// What a dialog's presses act on (OpenDialog::presses_act_on and the
// declarations beside it), for a press made while a report waits.
struct PressRule {
  enum class Kind {
    shown,      // the clusters `shown` gives
    boxes,      // the clusters of the choice boxes `boxes`
    nothing,    // nothing the dialog shows
    unchanged,  // not carried out after any change of the clusters
  };
  const platform::Dialog* dialog = nullptr;
  Kind kind = Kind::shown;
  // The presses it is for; empty: every press of the dialog that no rule
  // names (Kind::shown only).
  std::vector<int> presses;
  std::function<std::vector<int32_t>()> shown;
  std::vector<size_t> boxes;
  std::string what;
};

// A person's action on a dialog that waits behind the dialog's report or
// the actions made before it: in words, the control it was made on (2
// for a closing), and for a choice of a cluster in one of the dialog's
// boxes, that cluster as the person saw it and what the box calls one.
struct WaitingAction {
  std::string what;
  int id = 0;
  bool closing = false;
  int32_t cluster = 0;
  std::string cluster_what;
  bool press = false;  // a press that waits behind the report
};

// What puts presses of a dialog out of use before they are made, as the
// dialog declared it (OpenDialog::choices_end, reports_end): a choice in
// one of `choices`, or (no choices) a report for which `by_report` holds.
// `ends` is what that ends ("the undo"); `then`, what the press does once
// it is ended, when the dialog leaves it in use ("leaves the clusters as
// they are"; empty: it is greyed).
struct PressEnding {
  const platform::Dialog* dialog = nullptr;
  std::vector<int> presses;
  std::vector<int> choices;
  std::function<bool(const DialogChanges&)> by_report;
  std::string ends, then;
};

// What waits before a press and ends it, in words ("the choice of
// cluster   3"), with its declaration.
struct EndingWaiting {
  std::string cause;
  PressEnding ending;
  bool report = false;
};

bool any_change(const DialogChanges& c) {
  return c.clusters || c.undo_store || c.anything_else() || c.made_current();
}

// Two reports one after the other as one: `later` was read from the
// clusters `earlier` left.
void merge_changes(DialogChanges& earlier, const DialogChanges& later) {
  if (later.clusters) {
    if (earlier.clusters) {
      for (size_t k = 1; k < earlier.renumbered.size(); ++k) earlier.renumbered[k] = later.now(earlier.renumbered[k]);
    } else {
      earlier.renumbered = later.renumbered;
    }
    earlier.clusters = true;
  }
  earlier.undo_store = earlier.undo_store || later.undo_store;
  earlier.templates = earlier.templates || later.templates;
  earlier.pair_lists = earlier.pair_lists || later.pair_lists;
  earlier.marks = earlier.marks || later.marks;
  earlier.comments = earlier.comments || later.comments;
  // The current cluster before the first and as the last left it.
  if (later.current_read) {
    if (!earlier.current_read) earlier.current_before = later.current_before;
    earlier.current_read = true;
    earlier.current_after = later.current_after;
  }
  earlier.followed.clear();
}

}  // namespace

struct OpenDialogEntry {
  int template_id = 0;
  std::string name;
  DialogOpener opener = DialogOpener::where_it_begins;
  // Joined at the start of its run (no OpenDialog of its own).
  bool automatic = false;
  // The dialog running as this entry (none before and after its run).
  const platform::Dialog* dialog = nullptr;
  std::function<void(const DialogChanges&)> resume;
  bool watch_data = false;
  // A dialog is open on top of this one now.
  bool covered = false;
  // What the clusters were when the dialog on top opened (pending until
  // the state could be read).
  Reading reading_state = Reading::none;
  ClusterReading reading;
  uint64_t undo_changes = 0;
  std::optional<DialogChanges> told;
  // The choice boxes of clusters the dialog shows.
  std::vector<ShownChoice> shown;
  // Opened for the work of the dialog under it: what the dialogs opened
  // over it from a window changed, which its close passes on to the one
  // under it (and, once it has closed, that one).
  std::optional<DialogChanges> changed_over;
  std::weak_ptr<OpenDialogEntry> passed_to;
  // A report waits for the state to be free (see uncover).
  bool report_waiting = false;
  // The reports told so far, and the latest of them: a choice the person
  // made before a report that runs after it is renumbered as the report
  // renumbered the clusters.
  size_t n_told = 0;
  std::deque<DialogChanges> told_log;
  // What the person did in the dialog that waits behind its report, oldest
  // first; whether a closing is among it.
  std::vector<WaitingAction> actions_waiting;
  bool closing_waits = false;
  // What puts the dialog's presses out of use, as it declared.
  std::vector<PressEnding> endings;
  // While a dialog is open over this one and what the clusters were when it
  // opened has been read: what they were as the last change let the state
  // go since (none: nothing changed them since that reading).
  std::optional<ClusterReading> latest;
  bool latest_unknown = false;  // the last could not be read
  // While its report waits for the state: what that report will say, as
  // far as the changes let go before the dialog over it closed tell (the
  // running work that keeps the state may change more).
  std::optional<DialogChanges> foreseen;
  // What the dialog's presses act on, as it declared, latest last.
  std::vector<PressRule> press_rules;
  // The typing whose keys continue a renumbered choice (see
  // RenumberedTyping).
  std::optional<RenumberedTyping> typing;
  // The dialog shows its report later: actions wait for it, held here.
  bool choices_held = false;
  // The run of the person's action that waits already (see
  // wait_behind_running_work): 0 for none.
  uint64_t waiting_run = 0;
  std::vector<HeldAction> held;
};

namespace {

// The latest reports an entry keeps for the actions waiting behind them.
constexpr size_t max_told_kept = 32;

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<OpenDialogEntry>> open;
  std::atomic<int> pending{0};
};

Registry& registry() {
  static Registry r;
  return r;
}

// Puts an entry on top, or sets `refused` when `refuse` finds the
// template open already. An entry whose opener is where its run begins is
// opened by the dialog under it when its run begins inside a command of
// that dialog, else by the user. The entry under it is covered; when the
// user opened the new one, its reading is pending and it is returned
// (none at the bottom). Nothing is read for the dialog under one opened
// for its work: that one's close passes on only what dialogs opened over
// it from a window changed.
std::shared_ptr<OpenDialogEntry> push(const std::shared_ptr<OpenDialogEntry>& e, bool refuse, bool& refused) {
  const platform::Dialog* commander = platform::dialog_whose_command_runs();
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  refused = refuse && std::any_of(r.open.begin(), r.open.end(),
                                  [&](const auto& o) { return o->template_id == e->template_id; });
  if (refused) return nullptr;
  std::shared_ptr<OpenDialogEntry> below;
  if (!r.open.empty()) below = r.open.back();
  if (e->opener == DialogOpener::where_it_begins)
    e->opener = below && commander && below->dialog == commander ? DialogOpener::dialog_below : DialogOpener::user;
  if (below) {
    below->covered = true;
    if (e->opener == DialogOpener::user) {
      if (below->reading_state != Reading::pending) r.pending.fetch_add(1);
      below->reading_state = Reading::pending;
      below->reading = ClusterReading{};
      below->latest.reset();
      below->latest_unknown = false;
      below->undo_changes = undo_store_changes();
    } else {
      // What it passes on takes what the one under it watches.
      e->watch_data = e->watch_data || below->watch_data;
    }
  }
  r.open.push_back(e);
  return e->opener == DialogOpener::user ? below : nullptr;
}

// Reads the clusters for the entry under a dialog that opens, now when
// the state is free (or this thread holds it); otherwise the first taking
// of the state reads them (read_pending_cluster_readings).
void cover() {
  SortingStateLock state(std::try_to_lock, for_reading);
  if (state.owns()) read_pending_cluster_readings();
}

// The line the run log begins with when the clusters changed.
std::string changed_over_text(const std::string& name) {
  return "The clusters were changed in a dialog opened over " + name + ": ";
}

// A choice box brought up to date: see OpenDialog::shows_clusters and
// shows_current_cluster. The caller may read the state.
FollowedCluster follow_choice(const std::string& name, const ShownChoice& s, const DialogChanges& changes) {
  platform::Dialog& d = *s.dialog;
  const ClusterChoice& c = s.choice;
  const int32_t n = n_clusters;
  const int32_t k = s.at_close ? *s.at_close : d.get_int(c.spin), j = changes.now(k);
  // The box's cluster is still as it was, under number j.
  const bool kept = j >= 1 && j <= n;
  const int32_t current = current_cluster >= 1 && current_cluster <= n ? current_cluster : 0;
  // A box of the current cluster follows another cluster made current over
  // it; otherwise every box follows its own cluster (which stays where it
  // is when the clusters did not change), the current cluster taking the
  // place of one no longer as it was.
  const bool made_current = s.current && changes.made_current();
  FollowedCluster f;
  f.was = k;
  if (made_current)
    f.shown = current != 0 ? current : (kept ? j : 0);
  else
    f.shown = kept ? j : current;
  f.same = f.shown != 0 && f.shown == j;
  for (int id : c.also) d.set_range(id, 1, std::max(n, 1));
  d.set_range(c.spin, 1, std::max(n, 1));
  const int32_t at = f.shown != 0 ? f.shown : 1;
  d.set_int(c.spin, at);
  if (c.edit != 0) d.set_text(c.edit, std::to_string(at));
  for (int id : c.also) d.set_int(id, at);

  const std::string was = s.box + s.what + int_text(k, 4);
  const std::string shown = s.what + int_text(f.shown, 4);
  // Where the dialog shows it, when it has more than one box.
  const std::string in_box = s.box.empty() ? "" : " in its " + s.box + "box";
  std::string gone;
  if (changes.clusters && !kept) gone = was + changes.no_longer_text(k);
  if (f.shown == 0) {
    // No cluster to show (none is left): the box stands at 1, which names
    // no cluster.
    if (changes.clusters)
      platform::run_log_write(changed_over_text(name) + gone + "; there are no clusters now, and " + name +
                              " shows none");
    return f;
  }
  if (f.same) {
    if (changes.clusters && j != k) platform::run_log_write(changed_over_text(name) + was + " is now " + shown);
    return f;
  }
  if (!made_current) {
    // A box that named no cluster while the clusters stayed as they were
    // now names the current one: nothing to say.
    if (gone.empty()) return f;
    platform::run_log_write(changed_over_text(name) + gone + "; " + name + " shows " + shown + in_box +
                            " now, the current cluster");
    return f;
  }
  // Another cluster than the box's was made current over it.
  const std::string left = name + " shows " + shown + ", the current cluster as that dialog left it";
  if (!gone.empty())
    platform::run_log_write(changed_over_text(name) + gone + "; " + left);
  else if (j != k)
    platform::run_log_write(changed_over_text(name) + was + " is now " + s.what + int_text(j, 4) + "; " + left);
  else
    platform::run_log_write(name + " shows " + shown + ", made current in a dialog opened over it (it showed " + was +
                            ")");
  return f;
}

bool entry_is_open(const std::shared_ptr<OpenDialogEntry>& e) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return std::find(r.open.begin(), r.open.end(), e) != r.open.end();
}

void tell(const std::shared_ptr<OpenDialogEntry>& below, DialogChanges changes, bool only_changes) {
  std::function<void(const DialogChanges&)> resume;
  std::vector<ShownChoice> shown;
  std::string name;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    resume = below->resume;
    shown = below->shown;
    for (ShownChoice& c : below->shown) c.at_close.reset();
    name = below->name;
  }
  changes.followed.clear();
  const bool changed = any_change(changes);
  if (changed || !only_changes) {
    // The choice boxes follow their clusters before the resume runs (the
    // state read as a command reads it: a holder past the wait changes
    // nothing a box shows but whole numbers).
    if (!shown.empty()) {
      SortingStateLock state(command_lock_wait, for_reading);
      for (const ShownChoice& s : shown)
        if (s.follow) changes.followed.push_back(follow_choice(name, s, changes));
    }
  }
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    below->told = changes;
    ++below->n_told;
    below->told_log.push_back(changes);
    if (below->told_log.size() > max_told_kept) below->told_log.pop_front();
    if (below->opener == DialogOpener::dialog_below && changed) {
      if (below->changed_over)
        merge_changes(*below->changed_over, changes);
      else
        below->changed_over = changes;
    }
  }
  if (only_changes && !changed) return;
  if (resume) resume(changes);
}

// The boxes of `e` as they are now, when the dialog over it has closed and
// its report waits for the state.
void note_boxes_at_close(const std::shared_ptr<OpenDialogEntry>& e) {
  std::vector<ShownChoice> shown;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    shown = e->shown;
  }
  std::vector<int32_t> values;
  for (const ShownChoice& c : shown) values.push_back(c.dialog->get_int(c.choice.spin));
  std::lock_guard<std::mutex> lock(registry().mutex);
  for (ShownChoice& c : e->shown)
    for (size_t i = 0; i < shown.size(); ++i)
      if (shown[i].dialog == c.dialog && shown[i].choice.spin == c.choice.spin) c.at_close = values[i];
}

// The report waiting for the state reaches `e`, or when `e` has closed
// meanwhile and was opened for the work of the one under it, that one.
void tell_later(const std::shared_ptr<OpenDialogEntry>& e, const DialogChanges& changes, bool only_changes) {
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    e->report_waiting = false;
    e->foreseen.reset();
  }
  if (entry_is_open(e)) {
    tell(e, changes, only_changes);
    return;
  }
  if (e->opener != DialogOpener::dialog_below || !any_change(changes)) return;
  std::shared_ptr<OpenDialogEntry> to = e->passed_to.lock();
  if (to && entry_is_open(to)) tell(to, changes, true);
}

// The dialog on top of `below` has closed: what changed since it opened.
void uncover(const std::shared_ptr<OpenDialogEntry>& below, bool only_changes) {
  Registry& r = registry();
  auto before = std::make_shared<ClusterReading>();
  std::optional<ClusterReading> latest;
  bool latest_unknown = false, was_read = false;
  DialogChanges changes;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    below->covered = false;
    if (below->reading_state == Reading::pending) r.pending.fetch_sub(1);
    was_read = below->reading_state == Reading::read;
    *before = std::move(below->reading);
    below->reading = ClusterReading{};
    below->reading_state = Reading::none;
    latest = std::move(below->latest);
    latest_unknown = below->latest_unknown;
    below->latest.reset();
    below->latest_unknown = false;
    changes.undo_store = below->undo_changes != undo_store_changes();
  }
  // Never read: nobody took the state since the dialog on top opened, so
  // none of its commands changed the clusters.
  if (!was_read) {
    tell(below, changes, only_changes);
    return;
  }
  {
    SortingStateLock state(command_lock_wait, for_reading);
    if (state.owns()) {
      compare_readings(changes, *before, read_clusters(before->data));
      state.unlock();
      tell(below, changes, only_changes);
      return;
    }
  }
  // Running work keeps the state: the dialog below is told as soon as it
  // is free (dropped when the dialog closes first), with the state let go
  // (its resume may ask the user) and before any step asked for after this
  // close, of this dialog or another, so that those steps act on what it
  // shows once told.
  platform::run_log_write("Running work keeps the sorting state: " + below->name +
                          " shows the clusters as they are once it has finished");
  // What the report will say, as far as the changes let go so far tell
  // (none let go since the reading: the clusters as read).
  std::optional<DialogChanges> foreseen;
  if (!latest_unknown) {
    foreseen = changes;
    compare_readings(*foreseen, *before, latest ? *latest : *before);
  }
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    below->report_waiting = true;
    below->foreseen = std::move(foreseen);
  }
  note_boxes_at_close(below);
  std::shared_ptr<OpenDialogEntry> e = below;
  auto read = std::make_shared<DialogChanges>(std::move(changes));
  run_when_state_free_then(
      below.get(), [read, before] { compare_readings(*read, *before, read_clusters(before->data)); },
      [e, read, only_changes] { tell_later(e, *read, only_changes); });
}

const char* const closed_first = "the dialog closed before it could be carried out";

// The person's actions still waiting behind a report of `e` are not
// made: the run log says so, and why.
void say_actions_not_done(const std::shared_ptr<OpenDialogEntry>& e, const std::string& why) {
  std::vector<WaitingAction> what;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    what.swap(e->actions_waiting);
    e->closing_waits = false;
  }
  for (const WaitingAction& w : what) platform::run_log_write(e->name + ": not done, " + w.what + ": " + why);
}

// The actions held for a dialog that closes are dropped (the run log has
// said so of each), and so is the typing they continued.
void forget_held_choices(const std::shared_ptr<OpenDialogEntry>& e) {
  std::vector<HeldAction> held;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    held.swap(e->held);
    e->choices_held = false;
    e->typing.reset();
  }
}

// Drops an entry; the one under it is told when the entry was on top.
void pop(const std::shared_ptr<OpenDialogEntry>& e) {
  Registry& r = registry();
  std::shared_ptr<OpenDialogEntry> below;
  std::optional<DialogChanges> passed_on;
  bool report_waiting = false;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = std::find(r.open.begin(), r.open.end(), e);
    if (it == r.open.end()) return;
    const bool innermost = it + 1 == r.open.end();
    // Dropped while a dialog is open over it (a worker's dialog): its own
    // reading is no longer wanted.
    if (e->reading_state == Reading::pending) r.pending.fetch_sub(1);
    e->reading_state = Reading::none;
    r.open.erase(it);
    report_waiting = e->report_waiting;
    if (innermost && !r.open.empty() && r.open.back()->covered) {
      below = r.open.back();
      if (e->opener == DialogOpener::dialog_below) {
        // Opened for the work of the dialog under it: only what dialogs
        // opened over it from a window changed is passed on (nothing of
        // the state is read, so that neither the command's own work nor a
        // closing while running work keeps the state counts as a change).
        below->covered = false;
        e->passed_to = below;
        if (e->changed_over && any_change(*e->changed_over))
          passed_on = e->changed_over;
        else
          below = nullptr;
      }
    }
  }
  say_actions_not_done(e, closed_first);
  forget_held_choices(e);
  // A report still waiting for the state reaches the dialog under this one.
  if (!(report_waiting && e->opener == DialogOpener::dialog_below)) forget_state_free_actions(e.get());
  if (!below) return;
  if (passed_on)
    tell(below, *passed_on, true);
  else
    uncover(below, false);
}

void dialog_run_begins(platform::Dialog& d) {
  Registry& r = registry();
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    for (auto it = r.open.rbegin(); it != r.open.rend(); ++it)
      if (!(*it)->automatic && !(*it)->dialog && (*it)->template_id == d.template_id()) {
        (*it)->dialog = &d;
        return;
      }
  }
  auto e = std::make_shared<OpenDialogEntry>();
  e->template_id = d.template_id();
  e->name = d.title();
  e->automatic = true;
  e->dialog = &d;
  bool refused = false;
  // Read only for a dialog under one the user opens.
  if (push(e, false, refused)) cover();
}

void dialog_run_ends(platform::Dialog& d) {
  std::shared_ptr<OpenDialogEntry> e;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& o : r.open)
      if (o->dialog == &d) e = o;
    if (!e) return;
    if (!e->automatic) {
      // Its boxes are no longer shown (the dialog may go before its entry).
      e->dialog = nullptr;
      std::erase_if(e->shown, [&d](const ShownChoice& s) { return s.dialog == &d; });
      std::erase_if(e->press_rules, [&d](const PressRule& p) { return p.dialog == &d; });
      return;
    }
  }
  pop(e);
}

// The person's actions on a dialog while the report of a dialog closed over
// it waits for the state (or while actions made before wait behind it):
// none reaches the state, or the dialog's callbacks, before the report has
// reached the dialog, and each acts on the dialog as the report left it.
// Keys, positions, choices of entries, check boxes and radio buttons wait
// behind the report in the order made, and are made once it has run, each
// as the person's action then (a cluster chosen before the report under
// the number it has after it). A press (a command, Cancel, the close box)
// keeps the rule of a command for a busy state: it waits at most a
// command's wait for the state to come free; when it does, the report runs
// first and the press is made then, on what the report left (or, withdrawn
// by it, not made, with a line); when it does not, the press runs at once
// with every taking of the state refused (a command is refused with its
// reason, changing nothing), and a closing it asks for waits behind the
// report. A press that acts on what the dialog shows is carried out only
// on what the dialog showed at the press (see "A press whose subject the
// report replaced" in open_dialogs.h): when the state stays busy it waits
// behind the report instead.

std::shared_ptr<OpenDialogEntry> entry_of(const platform::Dialog& d) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (auto it = r.open.rbegin(); it != r.open.rend(); ++it)
    if ((*it)->dialog == &d) return *it;
  return nullptr;
}

// Whether the person's actions on e's dialog wait behind its report.
bool behind_report(const std::shared_ptr<OpenDialogEntry>& e) {
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (e->report_waiting) return true;
  }
  return state_free_action_waiting(e.get());
}

// Whether e still runs as the dialog `d` (the entry is open and its
// dialog runs).
bool still_running(const std::shared_ptr<OpenDialogEntry>& e, const platform::Dialog* d) {
  if (!entry_is_open(e)) return false;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (e->dialog != d) return false;
  }
  return d->is_running();
}

// An action in words, for the run log.
std::string action_text(const platform::Dialog& d, const platform::UserAction& a) {
  using K = platform::UserAction::Kind;
  switch (a.kind) {
    case K::press: return d.control_name(a.id);
    case K::cancel: {
      // Named with the dialog's button of that id, if it has one.
      const platform::ControlTemplate* c = d.tmpl() ? d.tmpl()->find(2) : nullptr;
      return c && c->kind == platform::ControlKind::push_button
                 ? "the closing (close box, Escape or " + d.control_name(2) + ")"
                 : "the closing (close box or Escape)";
    }
    case K::key: return "\"" + a.text + "\" typed into " + d.box_name(a.id);
    case K::set_int: return d.control_name(a.id) + " set to " + std::to_string(a.value);
    case K::select:
    case K::double_click: return "entry " + std::to_string(a.value) + " of " + d.control_name(a.id) + " chosen";
  }
  return "an action";
}

// A choice of a cluster in one of a dialog's boxes, as the person made
// it: in which box, and the cluster it names under the numbers the person
// saw then (0: none, the box takes no number from the text).
struct ChoiceSeen {
  bool box = false;
  int32_t k = 0;
};

// The box of e's choice boxes that action `a` on d chooses in, if any
// (registry mutex held).
const ShownChoice* choice_box_locked(const OpenDialogEntry& e, const platform::Dialog& d,
                                     const platform::UserAction& a) {
  using K = platform::UserAction::Kind;
  const ShownChoice* box = nullptr;
  for (const ShownChoice& c : e.shown) {
    if (c.dialog != &d) continue;
    const bool also = std::find(c.choice.also.begin(), c.choice.also.end(), a.id) != c.choice.also.end();
    if (a.kind == K::key ? c.choice.edit != 0 && c.choice.edit == a.id : (c.choice.spin == a.id || also)) box = &c;
  }
  return box;
}

// What a key or a position made in one of e's choice boxes chooses, read
// as it is made: a key's text by the box's own rule, with the ends of the
// clusters the box offers then (1 to its up-down's top), which are those
// the person saw.
ChoiceSeen choice_seen(const std::shared_ptr<OpenDialogEntry>& e, const platform::Dialog& d,
                       const platform::UserAction& a) {
  using K = platform::UserAction::Kind;
  ChoiceSeen seen;
  if (a.kind != K::set_int && a.kind != K::key) return seen;
  std::optional<ShownChoice> box;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (const ShownChoice* c = choice_box_locked(*e, d, a)) box = *c;
  }
  if (!box) return seen;
  seen.box = true;
  if (a.kind == K::set_int) {
    seen.k = a.value;
    return seen;
  }
  int lo = 0, hi = 0;
  d.get_range(box->choice.spin, lo, hi);
  TypedWhole whole = box->choice.whole;
  whole.lo = 1;
  whole.hi = std::max(lo, hi);
  seen.k = typed_whole_value(a.text, whole).value_or(0);
  return seen;
}

// A cluster chosen in one of e's choice boxes before the reports told
// from `told_at` on, under the number those reports left it: the action
// renumbered (a key's text becomes that number). False (after a run-log
// line) when that cluster is no longer as it was; the action is then not
// made. The later keys of a typing renumbered so continue from what it
// wrote: the same cluster spelt on ("3." and "3.0" after "3") is chosen
// already (or not at all) and is not made again, without a line of its
// own; text the box takes no number from ("3e" after "3") goes on from
// the text written.
bool renumber_choice(const std::shared_ptr<OpenDialogEntry>& e, const platform::Dialog& d, platform::UserAction& a,
                     size_t told_at, const ChoiceSeen& seen) {
  using K = platform::UserAction::Kind;
  std::optional<ShownChoice> box;
  std::optional<RenumberedTyping> typing;
  std::vector<DialogChanges> reports;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (const ShownChoice* c = choice_box_locked(*e, d, a)) box = *c;
    const size_t first_kept = e->n_told - e->told_log.size();
    for (size_t i = std::max(told_at, first_kept); i < e->n_told; ++i) reports.push_back(e->told_log[i - first_kept]);
    // Only the next key of the same typing continues it.
    const bool continues = a.kind == K::key && box && seen.box && e->typing && e->typing->dialog == &d &&
                           e->typing->edit == a.id && e->typing->told_at == told_at;
    if (continues) typing = e->typing;
    e->typing.reset();
  }
  if (!box || !seen.box) return true;
  const auto remember = [&](RenumberedTyping t) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    e->typing = std::move(t);
  };
  if (typing && (seen.k == typing->chosen || seen.k == 0)) {
    remember(*typing);
    // The same cluster spelt on is chosen already (or not at all): the key
    // is not made again.
    if (seen.k == typing->chosen) return false;
    // Text that names no cluster goes on from the text written.
    if (!typing->written.empty() && a.text.starts_with(typing->typed))
      a.text = typing->written + a.text.substr(typing->typed.size());
    return true;
  }
  const int32_t k = seen.k;
  if (k < 1) return true;
  int32_t j = k;
  std::string gone;  // why it is no longer as it was
  for (const DialogChanges& r : reports) {
    // A number beyond the clusters then is left to the box to refuse.
    if (r.clusters && j >= int32_t(r.renumbered.size())) return true;
    const int32_t before = j;
    j = r.now(j);
    if (j == 0) {
      gone = r.no_longer_text(before);
      break;
    }
  }
  if (j == k) return true;
  const std::string chosen = box->box + box->what + int_text(k, 4) + " chosen while the clusters changed over " +
                             e->name + " were not yet shown in it";
  RenumberedTyping t{&d, a.id, told_at, a.text, "", k};
  if (j == 0) {
    platform::run_log_write(e->name + ": not done, " + chosen + ": it" + gone);
    if (a.kind == K::key) remember(t);
    return false;
  }
  platform::run_log_write(e->name + ": " + chosen + " is " + box->what + int_text(j, 4) + " now");
  if (a.kind == K::key) {
    a.text = t.written = std::to_string(j);
    remember(t);
  } else {
    a.value = j;
  }
  return true;
}

// A dialog that shows its report later (hold_choices_till_shown) keeps the
// action `make` till then: true when it is held.
bool held_for_dialog(const std::shared_ptr<OpenDialogEntry>& e, StateUse use,
                     std::function<void(const std::shared_ptr<OpenDialogEntry>&)> make) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  if (!e->choices_held) return false;
  e->held.push_back({use, std::move(make)});
  return true;
}

// A waiting action's turn has come: true when it is to be made now; when
// the dialog has closed meanwhile, the run log says it is not made (once:
// the closing says so of those still waiting then).
bool take_waiting_action(const std::shared_ptr<OpenDialogEntry>& e, const platform::Dialog* d,
                         const std::string& what, bool closing) {
  const bool running = still_running(e, d);
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto it = std::find_if(e->actions_waiting.begin(), e->actions_waiting.end(),
                           [&what](const WaitingAction& w) { return w.what == what; });
    if (it == e->actions_waiting.end()) return false;
    e->actions_waiting.erase(it);
    if (closing) e->closing_waits = false;
  }
  if (!running) platform::run_log_write(e->name + ": not done, " + what + ": " + closed_first);
  return running;
}

// A waiting action made, its turn come (see queue_behind_report).
void make_waiting_action(const std::shared_ptr<OpenDialogEntry>& e, platform::Dialog* dp,
                         const platform::UserAction& a, const std::string& what, size_t told_at,
                         const ChoiceSeen& seen, StateUse use) {
  if (held_for_dialog(e, use, [dp, a, what, told_at, seen, use](const std::shared_ptr<OpenDialogEntry>& entry) {
        make_waiting_action(entry, dp, a, what, told_at, seen, use);
      }))
    return;
  if (!take_waiting_action(e, dp, what, false)) return;
  platform::UserAction b = a;
  if (!renumber_choice(e, *dp, b, told_at, seen)) {
    // The box shows the choice made (or, when none was, follows the
    // report): text an earlier key of the typing left there, which the box
    // did not take, gives way to the value in use.
    if (a.kind == platform::UserAction::Kind::key && dp->is_refused(a.id)) dp->set_text(a.id, dp->control(a.id).used);
    return;
  }
  if (!dp->perform(b)) platform::run_log_write(e->name + ": not done, " + what + ": the control is not in use now");
}

// Puts a person's action on e's dialog behind the work waiting now; it is
// made once that has run (see above).
void queue_behind_report(platform::Dialog& d, const std::shared_ptr<OpenDialogEntry>& e,
                         const platform::UserAction& a, StateUse use) {
  const std::string what = action_text(d, a);
  const ChoiceSeen seen = choice_seen(e, d, a);
  size_t told_at = 0;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    told_at = e->n_told;
    WaitingAction w{what, a.id, false, 0, {}, false};
    if (seen.box && seen.k >= 1)
      if (const ShownChoice* box = choice_box_locked(*e, d, a)) {
        w.cluster = seen.k;
        w.cluster_what = box->what;
      }
    e->actions_waiting.push_back(std::move(w));
  }
  platform::Dialog* dp = &d;
  run_behind_waiting_work(e.get(), use, [dp, e, a, what, told_at, seen, use] {
    make_waiting_action(e, dp, a, what, told_at, seen, use);
  });
}

// Whether the person's actions on e's dialog, other than presses, wait for
// the dialog to show its report (hold_choices_till_shown).
bool choices_held(const std::shared_ptr<OpenDialogEntry>& e) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  return e->choices_held;
}

// The person's actions that wait on e's dialog before a press or before
// the closing that waits (`before_closing`), in words: "X is made", "X and
// Y are made" (a closing among them left out); empty when none does
// (registry mutex held).
std::string actions_made_locked(const OpenDialogEntry& e, bool before_closing = false) {
  std::vector<std::string> before;
  for (const WaitingAction& w : e.actions_waiting) {
    if (w.closing && before_closing) break;
    if (!w.closing) before.push_back(w.what);
  }
  if (before.empty()) return {};
  std::string made;
  for (size_t i = 0; i < before.size(); ++i) {
    if (i > 0) made += i + 1 == before.size() ? " and " : ", ";
    made += before[i];
  }
  return made + (before.size() == 1 ? " is made" : " are made");
}

// What the work waiting before a press or a closing of e's dialog is, in
// words: the report of a dialog closed over it, the person's actions made
// before it that wait for the state, or both (registry mutex held).
std::string what_comes_first_locked(const OpenDialogEntry& e) {
  const std::string made = actions_made_locked(e);
  if (made.empty())
    return e.report_waiting ? "the dialog is told first what changed over it"
                            : "the work waiting before it is done first";
  return e.report_waiting ? "first the dialog is told what changed over it and " + made : made + " first";
}

// The same as what is done when running work has finished: "Realign
// shows the clusters as they are and X is made" (registry mutex held).
std::string what_waits_locked(const OpenDialogEntry& e) {
  const std::string made = actions_made_locked(e);
  const std::string told = e.name + " shows the clusters as they are";
  if (made.empty()) return e.report_waiting ? told : "the work waiting in " + e.name + " is done";
  return e.report_waiting ? told + " and " + made : made;
}

// What a closing that waits waits for, in words: "it shows the clusters as
// they are", "X is made" or both (registry mutex held).
std::string what_closing_waits_for_locked(const OpenDialogEntry& e) {
  const std::string made = actions_made_locked(e, true);
  if (!e.report_waiting) return made.empty() ? "the work waiting before it is done" : made;
  return "it shows the clusters as they are" + (made.empty() ? "" : " and " + made);
}

// A closing asked for by a press made while the report waits and the
// state stays busy: made once the report has run, unless the report
// closed the dialog itself.
void close_behind_report(platform::Dialog& d, const std::shared_ptr<OpenDialogEntry>& e, const std::string& what,
                         int code) {
  std::string first;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (e->closing_waits) return;
    first = what_comes_first_locked(*e);
    e->closing_waits = true;
    e->actions_waiting.push_back(WaitingAction{what, 2, true, 0, {}, false});
  }
  platform::run_log_write(e->name + ": " + what + " waits for running work to let the sorting state go: " + first);
  platform::Dialog* dp = &d;
  run_behind_waiting_work(e.get(), StateUse::reading, [dp, e, what, code] {
    if (take_waiting_action(e, dp, what, true)) dp->close(code);
  });
}

// A press whose subject the report replaced (see open_dialogs.h): what a
// press made while a report waits acts on, noted at the press, and
// whether the report left it so that the press can be carried out.

// What a press acts on: the clusters the dialog shows for it, by the
// numbers it shows them under (0: none), and what the run log calls one.
struct PressSubject {
  std::vector<int32_t> clusters;
  std::string what;
};

// A press noted as it was made: its rule (none: it is made on what the
// report left, as any press of a dialog that names nothing), what it acts
// on, and how many reports the dialog had been told then.
struct NotedPress {
  std::optional<PressRule> rule;
  std::optional<PressSubject> subject;
  size_t told_at = 0;
  // What waited before it then and puts it out of use when it is made.
  std::optional<EndingWaiting> ending;
};

// The control a press is (2 for a closing: Cancel, the close box).
int press_id(const platform::UserAction& a) { return a.kind == platform::UserAction::Kind::cancel ? 2 : a.id; }

// The cluster a choice box shows: the up-down's position, or, at a press,
// while a key typed into its box waits behind the report, the number
// typed (what the person sees there), read by the box's own rule with the
// ends of the clusters the box offers then; 0 when it names none.
int32_t box_shows(const platform::Dialog& d, const ClusterChoice& c, bool at_press) {
  if (at_press && c.edit != 0) {
    const platform::ControlState box = d.control(c.edit);
    if (box.key_waits) {
      int lo = 0, hi = 0;
      d.get_range(c.spin, lo, hi);
      TypedWhole whole = c.whole;
      whole.lo = 1;
      whole.hi = std::max(lo, hi);
      return typed_whole_value(box.text, whole).value_or(0);
    }
  }
  return d.get_int(c.spin);
}

// The rule of press `id` of `d`: the latest that names it, else the
// dialog's rule for its presses, else its choice boxes (when it has any);
// with those boxes.
std::optional<PressRule> press_rule(const std::shared_ptr<OpenDialogEntry>& e, const platform::Dialog& d, int id,
                                    std::vector<ShownChoice>& boxes) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  boxes.clear();
  for (const ShownChoice& c : e->shown)
    if (c.dialog == &d) boxes.push_back(c);
  const auto& rules = e->press_rules;
  for (auto it = rules.rbegin(); it != rules.rend(); ++it)
    if (it->dialog == &d && std::find(it->presses.begin(), it->presses.end(), id) != it->presses.end()) return *it;
  for (auto it = rules.rbegin(); it != rules.rend(); ++it)
    if (it->dialog == &d && it->presses.empty()) return *it;
  if (boxes.empty()) return std::nullopt;
  PressRule every;
  every.dialog = &d;
  every.kind = PressRule::Kind::boxes;
  for (size_t i = 0; i < boxes.size(); ++i) every.boxes.push_back(i);
  return every;
}

// What a press of rule `r` acts on as the dialog shows it now; none for a
// press that acts on nothing it shows.
std::optional<PressSubject> press_subject(const PressRule& r, const std::vector<ShownChoice>& boxes,
                                          const platform::Dialog& d, bool at_press) {
  PressSubject s;
  switch (r.kind) {
    case PressRule::Kind::shown:
      if (!r.shown) return std::nullopt;
      s.clusters = r.shown();
      s.what = r.what;
      break;
    case PressRule::Kind::boxes:
      for (size_t i : r.boxes) {
        if (i >= boxes.size()) continue;
        s.clusters.push_back(box_shows(d, boxes[i].choice, at_press));
        if (s.what.empty()) s.what = boxes[i].what;
      }
      break;
    case PressRule::Kind::nothing:
    case PressRule::Kind::unchanged: return std::nullopt;
  }
  if (s.clusters.empty()) return std::nullopt;
  return s;
}

// Whether ending `p` is one of press `id` of `d`.
bool ends_press(const PressEnding& p, const platform::Dialog& d, int id) {
  return p.dialog == &d && std::find(p.presses.begin(), p.presses.end(), id) != p.presses.end();
}

// What waits before press `id` of e's dialog `d` and puts it out of use
// as it is made, as the dialog declared it: the report of a dialog closed
// over it, as far as it is foreseen, or one of the person's choices
// waiting (the last that ends it). A press waiting after it may put the
// control back in use (Realign gives its Undo back): what it leaves is not
// known then, and nothing is foreseen (registry mutex held).
std::optional<EndingWaiting> ending_waiting_locked(const OpenDialogEntry& e, const platform::Dialog& d, int id) {
  std::optional<EndingWaiting> found;
  if (e.report_waiting && e.foreseen)
    for (const PressEnding& p : e.endings)
      if (!found && ends_press(p, d, id) && p.by_report && p.by_report(*e.foreseen))
        found = EndingWaiting{"the report of what changed over it", p, true};
  for (const WaitingAction& w : e.actions_waiting) {
    if (w.closing) continue;
    if (w.press) {
      found.reset();
      continue;
    }
    for (const PressEnding& p : e.endings)
      if (ends_press(p, d, id) && std::find(p.choices.begin(), p.choices.end(), w.id) != p.choices.end())
        found = EndingWaiting{w.cluster >= 1 ? "the choice of " + w.cluster_what + int_text(w.cluster, 4) : w.what,
                              p, false};
  }
  return found;
}

NotedPress note_press(const std::shared_ptr<OpenDialogEntry>& e, const platform::Dialog& d,
                      const platform::UserAction& a) {
  NotedPress p;
  std::vector<ShownChoice> boxes;
  p.rule = press_rule(e, d, press_id(a), boxes);
  if (p.rule) p.subject = press_subject(*p.rule, boxes, d, true);
  std::lock_guard<std::mutex> lock(registry().mutex);
  p.told_at = e->n_told;
  p.ending = ending_waiting_locked(*e, d, press_id(a));
  return p;
}

// A press that what waits before it puts out of use, while the state
// stays busy: not done, not kept, and said at once (run log and a box):
// what is done when running work has finished, what ends the press, and
// what the press does from then on where the dialog leaves it in use.
void refuse_ended_press(const std::shared_ptr<OpenDialogEntry>& e, const platform::Dialog& d,
                        const platform::UserAction& a, const EndingWaiting& w) {
  std::string waits;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    waits = what_waits_locked(*e);
  }
  std::string why = "Running work is changing the sorting state; " + waits + " when it has finished; " +
                    action_text(d, a) + " was not done, and " + w.cause + " waiting before it ends " + w.ending.ends;
  if (!w.ending.then.empty()) why += ": from then on " + d.control_name(press_id(a)) + " " + w.ending.then;
  platform::refuse_running_user_action();
  platform::run_log_write(e->name + ": not done: " + why);
  platform::message_box(why, e->name, platform::mb_ok | platform::mb_icon_warning);
}

// The reports e was told since the press; false when some of them are no
// longer kept.
bool reports_since(const std::shared_ptr<OpenDialogEntry>& e, size_t told_at, std::vector<DialogChanges>& reports) {
  std::lock_guard<std::mutex> lock(registry().mutex);
  const size_t first_kept = e->n_told - e->told_log.size();
  for (size_t i = std::max(told_at, first_kept); i < e->n_told; ++i) reports.push_back(e->told_log[i - first_kept]);
  return told_at >= first_kept;
}

// Why a press made after the work that waited before it found its control
// out of use: what ended it as foreseen at the press, else the report told
// since, else the work made before it.
std::string why_out_of_use(const std::shared_ptr<OpenDialogEntry>& e, const NotedPress& p) {
  if (p.ending && !p.ending->report) return p.ending->cause + " made before it ended " + p.ending->ending.ends;
  std::vector<DialogChanges> reports;
  reports_since(e, p.told_at, reports);
  if ((p.ending && p.ending->report) || !reports.empty())
    return "it was withdrawn as the dialog was told what changed over it";
  return "the work made before it put it out of use";
}

// "cluster   5", "units   3 and   4", "no unit".
std::string clusters_text(const std::string& what, const std::vector<int32_t>& clusters) {
  if (std::all_of(clusters.begin(), clusters.end(), [](int32_t k) { return k == 0; })) return "no " + what;
  std::string text = what + (clusters.size() > 1 ? "s" : "");
  for (size_t i = 0; i < clusters.size(); ++i) {
    if (i > 0) text += i + 1 == clusters.size() ? " and" : ",";
    text += int_text(clusters[i], 4);
  }
  return text;
}

// Why the press noted as `p` is not carried out on what the reports told
// since left; empty when it is.
std::string press_not_on_what_it_showed(const std::shared_ptr<OpenDialogEntry>& e, platform::Dialog& d,
                                        const platform::UserAction& a, const NotedPress& p) {
  if (!p.rule) return {};
  std::vector<DialogChanges> reports;
  const bool all_kept = reports_since(e, p.told_at, reports);
  if (p.rule->kind == PressRule::Kind::unchanged) {
    const bool changed = !all_kept || std::any_of(reports.begin(), reports.end(),
                                                  [](const DialogChanges& r) { return r.clusters; });
    // (One the report withdrew says so as it is made.)
    if (!changed || !d.is_enabled(press_id(a))) return {};
    return "the clusters were changed in a dialog opened over " + e->name;
  }
  if (!p.subject) return {};
  const PressSubject& was = *p.subject;
  std::vector<int32_t> expected;
  for (int32_t k : was.clusters) {
    int32_t j = k;
    std::string gone;  // why it is no longer as it was
    if (k >= 1)
      for (const DialogChanges& r : reports) {
        if (!r.clusters) continue;
        const int32_t before = j;
        j = j < int32_t(r.renumbered.size()) ? r.renumbered[size_t(j)] : 0;
        if (j == 0) {
          gone = r.no_longer_text(before);
          break;
        }
      }
    if (k >= 1 && j == 0) return was.what + int_text(k, 4) + gone;
    expected.push_back(j);
  }
  std::vector<ShownChoice> boxes;
  const std::optional<PressRule> rule = press_rule(e, d, press_id(a), boxes);
  const std::optional<PressSubject> now = rule ? press_subject(*rule, boxes, d, false) : std::nullopt;
  const std::vector<int32_t> shown = now ? now->clusters : std::vector<int32_t>{};
  if (all_kept && shown == expected) return {};
  // Still as it was, but not shown while the control is out of use (the
  // dialog builds what it shows again): the press says it was withdrawn
  // as it is made.
  if (all_kept && !d.is_enabled(press_id(a))) return {};
  std::string why = "it shows " + clusters_text(was.what, shown) + " now, not " +
                    clusters_text(was.what, was.clusters) + " it showed at the press";
  if (expected != was.clusters) why += " (" + clusters_text(was.what, expected) + " now)";
  return why;
}

// A press whose turn has come, the work waiting before it made: carried
// out unless it no longer acts on what it showed, or its control is out of
// use; the run log says why it is not.
void make_press_now(const std::shared_ptr<OpenDialogEntry>& e, platform::Dialog& d, const platform::UserAction& a,
                    const NotedPress& noted, const std::string& what) {
  if (const std::string why = press_not_on_what_it_showed(e, d, a, noted); !why.empty()) {
    platform::run_log_write(e->name + ": not done, " + what + ": " + why);
    return;
  }
  if (!d.perform(a)) platform::run_log_write(e->name + ": not done, " + what + ": " + why_out_of_use(e, noted));
}

// A press that acts on what the dialog shows, made while the report waits
// and the state stays busy past its wait: what it showed cannot be known
// to be as it was before the report has reached the dialog, so the press
// waits behind it, as a key does, and is carried out after it on the same
// terms as a press made once the state came free (a command then finds
// the state free). The run log says that it waits.
void press_after_report(platform::Dialog& d, const std::shared_ptr<OpenDialogEntry>& e, const platform::UserAction& a,
                        const NotedPress& noted, const std::string& what) {
  std::string first;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    first = what_comes_first_locked(*e);
    e->actions_waiting.push_back(WaitingAction{what, press_id(a), false, 0, {}, true});
  }
  platform::run_log_write(e->name + ": " + what + " waits for running work to let the sorting state go: " + first);
  platform::Dialog* dp = &d;
  run_behind_waiting_work(e.get(), StateUse::writing, [dp, e, a, noted, what] {
    if (!take_waiting_action(e, dp, what, false)) return;
    make_press_now(e, *dp, a, noted, what);
  });
}

void press_behind_report(platform::Dialog& d, const std::shared_ptr<OpenDialogEntry>& e,
                         const platform::UserAction& a) {
  const std::string what = action_text(d, a);
  // What the press acts on, as the dialog shows it now, before the report.
  const NotedPress noted = note_press(e, d, a);
  const auto deadline = std::chrono::steady_clock::now() + command_lock_wait;
  // (This thread holding the state, which no command does as it begins,
  // nothing waiting can run before the press.)
  while (!sorting_state_held_by_this_thread()) {
    serve_waiting_work_now();
    if (!behind_report(e)) break;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    SortingStateLock free_within(left);
    if (!free_within.owns()) break;
  }
  if (!behind_report(e)) {
    // The report has reached the dialog: the press is made now, on what
    // it left.
    if (!still_running(e, &d)) {
      platform::run_log_write(e->name + ": not done, " + what +
                              ": the dialog closed as it was told what changed over it");
      return;
    }
    make_press_now(e, d, a, noted, what);
    return;
  }
  // The state stays busy: a press that what waits before it puts out of
  // use is not done, and says so; a press that acts on what the dialog
  // shows waits behind the report; any other command is refused with its
  // reason, as while running work keeps the state, and a closing waits for
  // the report.
  {
    std::optional<EndingWaiting> ending;
    {
      std::lock_guard<std::mutex> lock(registry().mutex);
      ending = ending_waiting_locked(*e, d, press_id(a));
    }
    if (ending) {
      refuse_ended_press(e, d, a, *ending);
      return;
    }
  }
  if (noted.subject) {
    press_after_report(d, e, a, noted, what);
    return;
  }
  const StateTakingsRefused refused;
  const platform::ClosingHeldBack held(d, [&d, e, what](int code) { close_behind_report(d, e, what, code); });
  d.perform(a);
}

bool take_dialog_action(platform::Dialog& d, const platform::UserAction& a) {
  std::shared_ptr<OpenDialogEntry> e = entry_of(d);
  if (!e) return false;
  using K = platform::UserAction::Kind;
  const bool press = a.kind == K::press || a.kind == K::cancel;
  bool closing = false;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    closing = e->closing_waits;
  }
  if (press && closing) {
    std::string first;
    {
      std::lock_guard<std::mutex> lock(registry().mutex);
      first = what_closing_waits_for_locked(*e);
    }
    const std::string why =
        "Running work is changing the sorting state; " + e->name + " closes when it has finished, once " + first;
    platform::run_log_write(e->name + ": not done, " + action_text(d, a) + ": " + why);
    platform::message_box(why, e->name, platform::mb_ok | platform::mb_icon_warning);
    return true;
  }
  if (!press && choices_held(e)) {
    queue_behind_report(d, e, a, StateUse::reading);
    return true;
  }
  if (!behind_report(e)) return false;
  if (press)
    press_behind_report(d, e, a);
  else
    queue_behind_report(d, e, a, StateUse::reading);
  return true;
}

}  // namespace

int32_t DialogChanges::now(int32_t k) const {
  if (!clusters) return k;
  return k >= 1 && k < int32_t(renumbered.size()) ? renumbered[size_t(k)] : 0;
}

std::string DialogChanges::no_longer_text(int32_t k) const {
  const bool empty = k >= 1 && k < int32_t(was_empty.size()) && was_empty[size_t(k)];
  return empty ? " is no longer as it was (an empty cluster moved to another number, given events or deleted)"
               : " is no longer as it was (merged, split, cleaned or deleted)";
}

std::string DialogChanges::other_changes_text() const {
  std::vector<std::string> parts;
  if (templates) parts.push_back("the templates");
  if (pair_lists) parts.push_back("the pair status lists");
  if (marks) parts.push_back("the waveform marks");
  if (comments) parts.push_back("the unit comments");
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

OpenDialog::OpenDialog(int template_id, std::string name, DialogOpener opener) {
  auto e = std::make_shared<OpenDialogEntry>();
  e->template_id = template_id;
  e->name = std::move(name);
  e->opener = opener;
  bool refused = false;
  std::shared_ptr<OpenDialogEntry> below = push(e, true, refused);
  if (refused) {
    platform::run_log_write(e->name + " is open already: it is not opened a second time inside itself");
    return;
  }
  entry_ = e;
  // Read outside the registry's mutex: reading the state may take a while.
  if (below) cover();
}

OpenDialog::~OpenDialog() {
  if (entry_) pop(entry_);
}

void OpenDialog::on_resume(std::function<void(const DialogChanges&)> resume) {
  if (!entry_) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  entry_->resume = std::move(resume);
}

void OpenDialog::watch_cluster_data() {
  if (!entry_) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  entry_->watch_data = true;
}

void OpenDialog::shows_clusters(platform::Dialog& d, std::vector<ClusterChoice> choices, const std::string& what) {
  if (!entry_) return;
  static const char* const ordinals[] = {"first ", "second ", "third ", "fourth "};
  const bool several = choices.size() > 1;
  std::lock_guard<std::mutex> lock(registry().mutex);
  for (size_t i = 0; i < choices.size(); ++i)
    entry_->shown.push_back(ShownChoice{&d, std::move(choices[i]), what, false, std::nullopt,
                                        several && i < std::size(ordinals) ? ordinals[i] : ""});
}

void OpenDialog::shows_current_cluster(platform::Dialog& d, ClusterChoice choice, const std::string& what) {
  if (!entry_) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  entry_->shown.push_back(ShownChoice{&d, std::move(choice), what, true, std::nullopt});
}

namespace {

// A rule for the presses of one dialog, kept with its entry.
void add_press_rule(OpenDialogEntry& e, const platform::Dialog& d, PressRule::Kind kind, const std::vector<int>& presses,
                    std::function<std::vector<int32_t>()> shown = {}, std::vector<size_t> boxes = {},
                    const std::string& what = {}) {
  PressRule r;
  r.dialog = &d;
  r.kind = kind;
  r.presses = presses;
  r.shown = std::move(shown);
  r.boxes = std::move(boxes);
  r.what = what;
  std::lock_guard<std::mutex> lock(registry().mutex);
  e.press_rules.push_back(std::move(r));
}

}  // namespace

void OpenDialog::presses_act_on(platform::Dialog& d, std::function<std::vector<int32_t>()> shown,
                                const std::string& what, const std::vector<int>& presses) {
  if (entry_) add_press_rule(*entry_, d, PressRule::Kind::shown, presses, std::move(shown), {}, what);
}

void OpenDialog::presses_act_on_boxes(platform::Dialog& d, const std::vector<int>& presses, std::vector<size_t> boxes) {
  if (entry_) add_press_rule(*entry_, d, PressRule::Kind::boxes, presses, {}, std::move(boxes));
}

void OpenDialog::presses_act_on_nothing_shown(platform::Dialog& d, const std::vector<int>& presses) {
  if (entry_ && !presses.empty()) add_press_rule(*entry_, d, PressRule::Kind::nothing, presses);
}

void OpenDialog::presses_need_clusters_unchanged(platform::Dialog& d, const std::vector<int>& presses) {
  if (entry_ && !presses.empty()) add_press_rule(*entry_, d, PressRule::Kind::unchanged, presses);
}

void OpenDialog::choices_end(platform::Dialog& d, const std::vector<int>& choices, const std::vector<int>& presses,
                             const std::string& ends) {
  if (!entry_) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  entry_->endings.push_back(PressEnding{&d, presses, choices, {}, ends, {}});
}

void OpenDialog::reports_end(platform::Dialog& d, const std::vector<int>& presses,
                             std::function<bool(const DialogChanges&)> by_report, const std::string& ends,
                             const std::string& then) {
  if (!entry_) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  entry_->endings.push_back(PressEnding{&d, presses, {}, std::move(by_report), ends, then});
}

void OpenDialog::takes_cluster_choices(platform::Dialog& d, std::vector<ClusterChoice> choices,
                                       const std::string& what) {
  if (!entry_) return;
  static const char* const ordinals[] = {"first ", "second ", "third ", "fourth "};
  const bool several = choices.size() > 1;
  std::lock_guard<std::mutex> lock(registry().mutex);
  for (size_t i = 0; i < choices.size(); ++i)
    entry_->shown.push_back(ShownChoice{&d, std::move(choices[i]), what, false, std::nullopt,
                                        several && i < std::size(ordinals) ? ordinals[i] : "", false});
}

bool dialog_is_open(int template_id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return std::any_of(r.open.begin(), r.open.end(), [&](const auto& o) { return o->template_id == template_id; });
}

int open_dialog_count() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return int(r.open.size());
}

std::optional<DialogChanges> last_told(const platform::Dialog& dialog) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const auto& o : r.open)
    if (o->dialog == &dialog) return o->told;
  return std::nullopt;
}

namespace {

// A person's action on d begins: what waited for the state, now free, is
// made first (the serving the state's release posted may not have run
// yet), so that a command is not refused for choices that can be made now.
// Not while d's own report waits, or its choices are held till it has
// shown it: an action on d is then judged on what d showed at it, and
// waits behind the report as take_dialog_action says.
void serve_before_action(platform::Dialog& d) {
  if (!state_free_actions_waiting()) return;
  if (const std::shared_ptr<OpenDialogEntry> e = entry_of(d); e && (behind_report(e) || choices_held(e))) return;
  serve_waiting_work_now();
}

}  // namespace

void install_open_dialog_registry() {
  platform::dialog_run_hooks = {dialog_run_begins, dialog_run_ends, take_dialog_action, serve_before_action};
}

bool wait_behind_running_work(const std::string& what_to_do) {
  const platform::RunningUserAction* running = platform::user_action_running();
  if (!platform::on_gui_thread() || !running || !running->dialog) return false;
  platform::Dialog& d = *running->dialog;
  const platform::UserAction a = running->action;
  using K = platform::UserAction::Kind;
  if (a.kind == K::press || a.kind == K::cancel || platform::dialog_whose_command_runs() != &d) return false;
  std::shared_ptr<OpenDialogEntry> e = entry_of(d);
  if (!e) return false;
  // The action is made again whole, every callback of it: a second
  // callback of the same run (an up-down runs its box's and its own) that
  // would wait finds it waiting already.
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (e->waiting_run == running->serial) return true;
    e->waiting_run = running->serial;
  }
  // A key waits: nothing of it is taken now.
  if (a.kind == K::key) d.key_being_typed(a.id, true);
  const bool first = !state_free_action_waiting(e.get());
  queue_behind_report(d, e, a, StateUse::writing);
  // The action waits, and is made then: the line says so of the first.
  if (first)
    platform::run_log_write(e->name + ": " + action_text(d, a) +
                            " waits for running work to let the sorting state go; it is made then, to " + what_to_do);
  return true;
}

void read_pending_cluster_readings() {
  Registry& r = registry();
  if (r.pending.load() == 0) return;
  std::vector<std::shared_ptr<OpenDialogEntry>> waiting;
  bool data = false;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& o : r.open)
      if (o->reading_state == Reading::pending) {
        waiting.push_back(o);
        data = data || o->watch_data;
      }
  }
  if (waiting.empty()) return;
  ClusterReading reading;
  try {
    reading = read_clusters(data);
  } catch (const std::bad_alloc&) {
    return;  // read at a later taking
  }
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const auto& o : waiting) {
    if (o->reading_state != Reading::pending) continue;
    o->reading = reading;
    o->reading_state = Reading::read;
    r.pending.fetch_sub(1);
  }
}

void note_clusters_at_release() {
  Registry& r = registry();
  std::vector<std::shared_ptr<OpenDialogEntry>> covered;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    for (const auto& o : r.open)
      if (o->covered && o->reading_state == Reading::read) covered.push_back(o);
  }
  if (covered.empty()) return;
  std::optional<ClusterReading> now;
  try {
    now = read_clusters(false);
  } catch (const std::bad_alloc&) {
    // Not known then: nothing is foreseen from it.
  }
  std::lock_guard<std::mutex> lock(r.mutex);
  for (const auto& o : covered) {
    if (!o->covered || o->reading_state != Reading::read) continue;
    o->latest = now;
    o->latest_unknown = !now;
  }
}

void hold_choices_till_shown(const platform::Dialog& dialog) {
  std::shared_ptr<OpenDialogEntry> e = entry_of(dialog);
  if (!e) return;
  std::lock_guard<std::mutex> lock(registry().mutex);
  e->choices_held = true;
}

void changes_shown(const platform::Dialog& dialog) {
  std::shared_ptr<OpenDialogEntry> e = entry_of(dialog);
  if (!e) return;
  std::vector<HeldAction> held;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (!e->choices_held) return;
    e->choices_held = false;
    held.swap(e->held);
  }
  // In the order made, behind the work waiting now, and before any action
  // made after this.
  for (HeldAction& h : held) run_behind_waiting_work(e.get(), h.use, [e, make = std::move(h.make)] { make(e); });
}

bool report_withdraws_undo(const DialogChanges& changes) { return changes.clusters; }

void resume_undo_copy(UndoCopy& copy, bool& withdrawn, const DialogChanges& changes, const std::string& caption,
                      const std::string& button) {
  const bool held = undo_state_held(copy) && !withdrawn;
  if (report_withdraws_undo(changes)) {
    withdrawn = true;
    free_undo_state(copy);
    if (held) say_undo_withdrawn(caption, button);
    return;
  }
  if (held && changes.anything_else()) say_undo_takes_back(caption, button, changes.other_changes_text());
}
