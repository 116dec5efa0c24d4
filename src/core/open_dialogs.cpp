// The open dialogs: a list of entries, innermost last, under one mutex;
// the readings of the clusters that tell a dialog what changed over it,
// and the resume actions, run outside it.
#include "core/open_dialogs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <new>
#include <mutex>
#include <utility>

#include "core/cluster_arrays.h"
#include "core/cluster_events.h"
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
#include "platform/run_log.h"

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
// cluster and time with the counts, and per cluster 1..n its size and a
// hash of its events' times in list order (by which a cluster is found
// again under another number). With `data`, the hashes of what else a
// snapshot holds.
struct ClusterReading {
  uint64_t fingerprint = 0;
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
// events with the same times (an empty cluster keeps its number while
// that one is still empty).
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
      map[k] = k < now.members.size() && now.members[k].first == 0 ? int32_t(k) : 0;
      continue;
    }
    auto it = where.find(before.members[k]);
    map[k] = it != where.end() && it->second > 0 ? it->second : 0;
  }
  return map;
}

void compare_readings(DialogChanges& c, const ClusterReading& before, const ClusterReading& now) {
  c.clusters = before.fingerprint != now.fingerprint;
  if (c.clusters) c.renumbered = renumbering(before, now);
  if (before.data && now.data) {
    c.templates = before.templates != now.templates;
    c.pair_lists = before.pair_lists != now.pair_lists;
    c.marks = before.marks != now.marks;
    c.comments = before.comments != now.comments;
  }
}

enum class Reading { none, pending, read };

}  // namespace

struct OpenDialogEntry {
  int template_id = 0;
  std::string name;
  DialogOpener opener = DialogOpener::user;
  // Joined at the start of its run (no OpenDialog of its own).
  bool automatic = false;
  // The dialog running as this entry (none before and after its run).
  const platform::Dialog* dialog = nullptr;
  std::function<void(const DialogChanges&)> resume;
  bool watch_data = false;
  // A dialog is open on top of this one now; one ever was.
  bool covered = false, ever_covered = false;
  // What the clusters were when the dialog on top opened (pending until
  // the state could be read).
  Reading reading_state = Reading::none;
  ClusterReading reading;
  uint64_t undo_changes = 0;
  std::optional<DialogChanges> told;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<OpenDialogEntry>> open;
  std::atomic<int> pending{0};
};

Registry& registry() {
  static Registry r;
  return r;
}

// Puts an entry on top; the entry under it is covered, its reading
// pending. Returns that entry (none at the bottom), or sets `refused`
// when `refuse` finds the template open already.
std::shared_ptr<OpenDialogEntry> push(const std::shared_ptr<OpenDialogEntry>& e, bool refuse, bool& refused) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  refused = refuse && std::any_of(r.open.begin(), r.open.end(),
                                  [&](const auto& o) { return o->template_id == e->template_id; });
  if (refused) return nullptr;
  std::shared_ptr<OpenDialogEntry> below;
  if (!r.open.empty()) {
    below = r.open.back();
    below->covered = true;
    below->ever_covered = true;
    if (below->reading_state != Reading::pending) r.pending.fetch_add(1);
    below->reading_state = Reading::pending;
    below->reading = ClusterReading{};
    below->undo_changes = undo_store_changes();
  }
  r.open.push_back(e);
  return below;
}

// Reads the clusters for the entry under a dialog that opens, now when
// the state is free (or this thread holds it); otherwise the first taking
// of the state reads them (read_pending_cluster_readings).
void cover() {
  SortingStateLock state(std::try_to_lock, for_reading);
  if (state.owns()) read_pending_cluster_readings();
}

void tell(const std::shared_ptr<OpenDialogEntry>& below, const DialogChanges& changes, bool only_changes) {
  std::function<void(const DialogChanges&)> resume;
  {
    std::lock_guard<std::mutex> lock(registry().mutex);
    below->told = changes;
    resume = below->resume;
  }
  if (only_changes && !changes.clusters && !changes.undo_store && !changes.anything_else()) return;
  if (resume) resume(changes);
}

// The dialog on top of `below` has closed: what changed since it opened.
void uncover(const std::shared_ptr<OpenDialogEntry>& below, bool only_changes) {
  Registry& r = registry();
  auto before = std::make_shared<ClusterReading>();
  bool was_read = false;
  DialogChanges changes;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    below->covered = false;
    if (below->reading_state == Reading::pending) r.pending.fetch_sub(1);
    was_read = below->reading_state == Reading::read;
    *before = std::move(below->reading);
    below->reading = ClusterReading{};
    below->reading_state = Reading::none;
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
  // is free (dropped when the dialog closes first).
  platform::run_log_write("Running work keeps the sorting state: " + below->name +
                          " shows the clusters as they are once it has finished");
  std::weak_ptr<OpenDialogEntry> w = below;
  run_when_state_free(below.get(), 0, [w, before, changes, only_changes]() mutable {
    compare_readings(changes, *before, read_clusters(before->data));
    platform::post_to_gui([w, changes, only_changes] {
      if (std::shared_ptr<OpenDialogEntry> e = w.lock()) tell(e, changes, only_changes);
    });
  });
}

// Drops an entry; the one under it is told when the entry was on top.
void pop(const std::shared_ptr<OpenDialogEntry>& e) {
  Registry& r = registry();
  std::shared_ptr<OpenDialogEntry> below;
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
    if (innermost && !r.open.empty() && r.open.back()->covered) {
      // Opened for the work of the dialog under it, with no dialog ever
      // opened over it from a window: nothing changed that the one under
      // it does not know of (its state is not read, so that a closing
      // while running work keeps the state does not count as a change).
      if (e->opener == DialogOpener::dialog_below && !e->ever_covered) {
        OpenDialogEntry& b = *r.open.back();
        b.covered = false;
        if (b.reading_state == Reading::pending) r.pending.fetch_sub(1);
        b.reading_state = Reading::none;
        b.reading = ClusterReading{};
      } else {
        below = r.open.back();
      }
    }
  }
  forget_state_free_actions(e.get());
  if (below) uncover(below, e->opener == DialogOpener::dialog_below);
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
      e->dialog = nullptr;
      return;
    }
  }
  pop(e);
}

}  // namespace

int32_t DialogChanges::now(int32_t k) const {
  if (!clusters) return k;
  return k >= 1 && k < int32_t(renumbered.size()) ? renumbered[size_t(k)] : 0;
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

void install_open_dialog_registry() { platform::dialog_run_hooks = {dialog_run_begins, dialog_run_ends}; }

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

int32_t follow_cluster_number(platform::Dialog& d, int spin, int edit, const DialogChanges& changes,
                              const std::string& dialog_name, const std::string& what) {
  const int32_t n = std::max(n_clusters, 1);
  d.set_range(spin, 1, n);
  const int32_t k = d.get_int(spin);
  const int32_t j = changes.now(k);
  const int32_t shown = j >= 1 && j <= n_clusters ? j : std::clamp(k, 1, n);
  d.set_int(spin, shown);
  if (edit != 0) d.set_text(edit, std::to_string(shown));
  if (!changes.clusters) return shown;
  if (j >= 1 && j <= n_clusters) {
    if (j != k)
      platform::run_log_write("The clusters were changed in a dialog opened over " + dialog_name + ": " + what +
                              int_text(k, 4) + " is now " + what + int_text(j, 4));
    return j;
  }
  platform::run_log_write("The clusters were changed in a dialog opened over " + dialog_name + ": " + what +
                          int_text(k, 4) + " is no longer as it was (merged, split, cleaned or deleted); " +
                          dialog_name + " shows " + what + int_text(shown, 4) + " now");
  return 0;
}

void resume_undo_copy(UndoCopy& copy, bool& withdrawn, const DialogChanges& changes, const std::string& caption,
                      const std::string& button) {
  const bool held = undo_state_held(copy) && !withdrawn;
  if (changes.clusters) {
    withdrawn = true;
    free_undo_state(copy);
    if (held) say_undo_withdrawn(caption, button);
    return;
  }
  if (held && changes.anything_else()) say_undo_takes_back(caption, button, changes.other_changes_text());
}
