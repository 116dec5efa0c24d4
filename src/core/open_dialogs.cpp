// The open dialogs: a list of entries, innermost last, under one mutex;
// the resume action of the dialog under one that closes runs outside it.
#include "core/open_dialogs.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/cluster_events.h"
#include "core/state_lock.h"
#include "core/undo_store.h"
#include "platform/run_log.h"

struct OpenDialogRegistry {
  static std::mutex mutex;
  static std::vector<OpenDialog*> open;

  // The clusters' fingerprint, when the state can be read within the
  // bounded wait of a command (running work that keeps it longer may be
  // changing it: then nothing can be said, and the dialog under the one
  // that closes is told that the clusters changed).
  static std::optional<uint64_t> fingerprint() {
    SortingStateLock state(command_lock_wait, for_reading);
    if (!state.owns()) return std::nullopt;
    return cluster_state_fingerprint();
  }

  static void cover(OpenDialog& below) {
    below.fingerprint_ = fingerprint();
    below.undo_changes_ = undo_store_changes();
  }

  static bool is(const OpenDialog* d, int template_id) { return d->template_id_ == template_id; }

  static DialogChanges uncover(OpenDialog& below) {
    DialogChanges changes;
    const std::optional<uint64_t> now = fingerprint();
    changes.clusters = !below.fingerprint_ || !now || *below.fingerprint_ != *now;
    changes.undo_store = below.undo_changes_ != undo_store_changes();
    return changes;
  }
};

std::mutex OpenDialogRegistry::mutex;
std::vector<OpenDialog*> OpenDialogRegistry::open;

OpenDialog::OpenDialog(int template_id, std::string name, DialogOpener opener)
    : template_id_(template_id), name_(std::move(name)), opener_(opener) {
  using R = OpenDialogRegistry;
  OpenDialog* below = nullptr;
  {
    std::lock_guard<std::mutex> lock(R::mutex);
    refused_ = std::any_of(R::open.begin(), R::open.end(),
                           [template_id](const OpenDialog* d) { return R::is(d, template_id); });
    if (!refused_) {
      if (!R::open.empty() && R::open.back()->resume_) {
        below = R::open.back();
        below->covered_ = true;
        below->ever_covered_ = true;
      }
      R::open.push_back(this);
    }
  }
  if (refused_) {
    platform::run_log_write(name_ + " is open already: it is not opened a second time inside itself");
    return;
  }
  // Read outside the registry's mutex: reading the state may take a while.
  if (below) R::cover(*below);
}

OpenDialog::~OpenDialog() {
  using R = OpenDialogRegistry;
  if (refused_) return;
  OpenDialog* below = nullptr;
  {
    std::lock_guard<std::mutex> lock(R::mutex);
    auto it = std::find(R::open.begin(), R::open.end(), this);
    if (it == R::open.end()) return;
    const bool innermost = it + 1 == R::open.end();
    R::open.erase(it);
    // Opened for the work of the dialog under it, with no dialog ever
    // opened over it from a window: nothing changed that the one under it
    // does not know of (its state is not read, so that a closing while
    // running work keeps the state does not count as a change).
    const bool quiet = opener_ == DialogOpener::dialog_below && !ever_covered_;
    if (innermost && !R::open.empty() && R::open.back()->covered_) {
      R::open.back()->covered_ = false;
      if (!quiet) below = R::open.back();
    }
  }
  if (!below) return;
  const DialogChanges changes = R::uncover(*below);
  if (opener_ == DialogOpener::dialog_below && !changes.clusters && !changes.undo_store) return;
  if (below->resume_) below->resume_(changes);
}

void OpenDialog::on_resume(std::function<void(const DialogChanges&)> resume) {
  std::lock_guard<std::mutex> lock(OpenDialogRegistry::mutex);
  resume_ = std::move(resume);
}

bool dialog_is_open(int template_id) {
  std::lock_guard<std::mutex> lock(OpenDialogRegistry::mutex);
  return std::any_of(OpenDialogRegistry::open.begin(), OpenDialogRegistry::open.end(),
                     [template_id](const OpenDialog* d) { return OpenDialogRegistry::is(d, template_id); });
}

int open_dialog_count() {
  std::lock_guard<std::mutex> lock(OpenDialogRegistry::mutex);
  return int(OpenDialogRegistry::open.size());
}
