// The program's dialogs while they are open, innermost last. While a
// dialog runs, the numbered windows still answer the mouse, and a double
// click in one opens the dialog that belongs to it over the one that runs:
// View, clean and split clusters over Compare cluster pairs, the
// spatio-temporal view over View, and so on. What the dialog opened on top
// does may change what the one under it shows (another cluster made
// current, clusters deleted, merged or renumbered, templates or pair lists
// changed). When it closes, the dialog under it is told what changed (its
// resume action), so that it shows the state as it then is before any of
// its commands runs. The clusters a dialog shows by number in its boxes,
// named when it joins, are brought up to date by the registry before its
// resume runs, so that no dialog shows an old number for another cluster.
// A dialog that a command of the dialog under it opens for its own work
// (DialogOpener) tells that one nothing of the command's work.
//
// No action a person makes on a dialog reaches the sorting state, or the
// dialog's callbacks, before the report of a dialog closed over it that
// waits for the state: keys, positions and choices wait behind it (a
// cluster chosen meanwhile is taken under its number after the report),
// and a press waits at most a command's wait for the state, the report
// then coming first (see take_dialog_action in open_dialogs.cpp).
//
// A press whose subject the report replaced: a press made while such a
// report waits acts on what the dialog showed at the press (the cluster,
// unit or pair it names). Once the report has reached the dialog, the
// press is carried out only when what it showed is still as it was and
// the dialog still shows it (under its number now, when the report
// renumbered it); otherwise it is not, and the run log says so and why
// ("Review Peaks: not done, Next: unit   2 is no longer as it was ...").
// While the state stays busy past a command's wait, such a press waits
// behind the report as a key does (the run log says so), and is then
// carried out, or not, on the same terms.
//
// What waits before a press and ends it: a dialog declares what puts its
// presses out of use as it is made (choices_end: a choice of its own that
// greys them; reports_end: a report that withdraws what they would do).
// A press made while such a choice or report waits and the state stays
// busy past a command's wait is not done, and its refusal says what ends
// it ("Running work is changing the sorting state; Template/cluster set
// to 3 is made when it has finished; Realign Templates' Undo was not done,
// and the choice of cluster   3 waiting before it ends the undo"), and,
// where the dialog leaves the press in use, what it does from then on. A
// report is foreseen from the clusters as the changes let go before the
// dialog over it closed left them (the running work that keeps the state
// then may change more). Made once the state came free within the wait,
// such a press is judged on what the work before it left: where its
// control is out of use the run log names what ended it ("the choice of
// cluster   3 made before it ended the undo"). A dialog names what its presses
// act on (by default the clusters of its choice boxes), the presses that
// act on nothing it shows (a help, Undo all, Cancel), which are made on
// what the report left, and those with a stricter rule of their own (not
// carried out after any change of the clusters).
//
// Every dialog the program runs is an open dialog: the platform's modal
// run tells the registry when a dialog begins and ends its run (the hooks
// install_open_dialog_registry fills at start-up). A dialog that must not
// open inside itself (the dialogs a window's double click opens, and the
// ones whose work depends on being alone) declares an OpenDialog before it
// runs: its second opening is refused, with a run-log line; its resume
// action is given there too. Any other dialog joins when its run begins,
// without a resume of its own: it shows no cluster, and what it was told
// can be asked (last_told). A template shared by two dialogs (the help
// text) opens inside itself as often as it is asked for.
//
// What the clusters were is read when a dialog opens over another, once
// the sorting state can be read: at once when it is free, else at the
// first taking of the state after its holder has let it go, before any
// command of the dialog on top can change the clusters (a busy state is no
// change of the clusters: only what was done after the reading counts).
//
// Entries are made and dropped on any thread (a worker runs the guided
// merge's decision dialog); the resume actions run in the thread that
// drops the dialog on top, which for every dialog a window opens is the
// GUI thread. When the state cannot be read within a command's wait at
// that moment, the resume runs on the GUI thread as soon as it is free,
// before any work asked for after that moment that waits for the state (a
// step of the dialog told), so that the dialog's later steps act on what
// it shows once told.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "numerics/typed_numbers.h"

namespace platform {
class Dialog;
}
class UndoCopy;

// How a cluster a dialog shows in a choice box (OpenDialog::shows_clusters,
// shows_current_cluster) was followed when a dialog opened over it closed.
struct FollowedCluster {
  int32_t was = 0;    // the number the box showed
  int32_t shown = 0;  // the number it shows now (0: none, there are no clusters)
  bool same = false;  // it shows the cluster it showed (under its number now)
};

// What a dialog opened on top of another changed while it ran.
struct DialogChanges {
  // Which cluster an event belongs to, an event's time, the number of
  // events or of clusters.
  bool clusters = false;
  // The undo copies: a snapshot taken, put back or dropped in any of them
  // (each dialog's copy stays its own: see undo_store.h).
  bool undo_store = false;
  // What else a snapshot of the dialog below would also take back, told
  // to a dialog that watches them (OpenDialog::watch_cluster_data): the
  // templates (their values, channels, positions and widths), the pair
  // status lists (what was measured, marked distinct or examined), the
  // waveform marks, the unit comments. (Compare's list of pairs is not
  // one of them: that dialog builds it afresh whenever it opens.)
  bool templates = false, pair_lists = false, marks = false, comments = false;
  // When the clusters changed: renumbered[k] is the number that cluster k
  // as it was (1..its n_clusters then) has now, the cluster that holds
  // exactly its events; 0 when none does (merged, split, cleaned or
  // deleted). Entry 0 is unused.
  std::vector<int32_t> renumbered;
  // When the clusters changed: was_empty[k] is set for cluster k as it was
  // when it held no events (it is found again only at its own number).
  std::vector<bool> was_empty;
  // The dialog's choice boxes as the registry brought them up to date
  // before its resume ran, in the order the dialog named them.
  std::vector<FollowedCluster> followed;
  // The current cluster just before the dialog on top opened (before its
  // opening's own changes), under its number then, and as that dialog left
  // it, read with the clusters. When they were not read (nobody took the
  // state meanwhile, so nobody changed either), current_read is false.
  bool current_read = false;
  int32_t current_before = 0, current_after = 0;

  // The number cluster k has now: k itself when the clusters did not
  // change, else renumbered[k]; 0 for a cluster that is no longer as it
  // was, or that did not exist.
  int32_t now(int32_t k) const;
  // The dialog on top left another cluster current than the one current
  // before it opened (under that one's number now).
  bool made_current() const { return current_read && current_after != now(current_before); }
  // Why cluster k as it was is not found now, in words for a line that
  // names it (" is no longer as it was (merged, split, cleaned or
  // deleted)"; for a cluster that held no events, which nothing merged,
  // split or cleaned, " is no longer as it was (an empty cluster moved to
  // another number, given events or deleted)").
  std::string no_longer_text(int32_t k) const;
  // What else changed, in words ("the templates, the pair status lists
  // and the waveform marks"); empty when nothing did.
  std::string other_changes_text() const;
  bool anything_else() const { return templates || pair_lists || marks || comments; }
};

// Who opens a dialog: the user (a menu, the toolbar, a window's double
// click), or a command of the dialog under it as part of its own work (the
// guided merge's decision dialog, the manual split of a re-split, the
// Messages dialog of a read, a help text, a question). The dialog under
// one of the second kind is told when it closes only of what dialogs
// opened over it from a window changed: what the dialog itself and the
// command that opened it do is that command's business (it shows anew what
// its work changed), so its close resumes nothing when nothing was opened
// over it, or nothing opened over it changed anything.
// By default the place where the dialog's run begins tells: inside a
// command (a control's callback) of the dialog under it, it is that
// dialog's; in a window's event, a menu command or the event loop, the
// user's. A dialog a worker opens for the dialog under it says so.
enum class DialogOpener { where_it_begins, user, dialog_below };

// A cluster a dialog shows by its number in a choice box: an up-down (the
// number is its position) with the box beside it (0: none), and further
// controls that stand at the same number (trackbars). `whole` is how the
// box reads a typed number (typed_integer's rule); its ends are not used:
// a number typed while the report of a dialog closed over it waits is
// read with the ends of the clusters the person saw then (1 to the
// up-down's top), so that every spelling the box takes ("3", " 3", "3.0",
// "+3", "3e0") chooses the same cluster.
struct ClusterChoice {
  int spin = 0;
  int edit = 0;
  std::vector<int> also = {};
  TypedWhole whole = {};
};

struct OpenDialogEntry;

class OpenDialog {
 public:
  // The dialog with this template id, `name` as the run log calls it.
  // Refused when a dialog with this id is open already: the run log says
  // so, and the caller returns at once. The entry is made now; the dialog
  // of this template that runs next takes it as its own.
  OpenDialog(int template_id, std::string name, DialogOpener opener = DialogOpener::where_it_begins);
  // Drops the entry; the dialog under it is told what changed meanwhile.
  ~OpenDialog();
  OpenDialog(const OpenDialog&) = delete;
  OpenDialog& operator=(const OpenDialog&) = delete;

  bool refused() const { return entry_ == nullptr; }
  // What the dialog does when one opened on top of it has closed.
  void on_resume(std::function<void(const DialogChanges&)> resume);
  // Tells the resume also which of the templates, pair lists, marks and
  // comments changed (a dialog whose undo copy would take them back).
  void watch_cluster_data();
  // The dialog `d` shows clusters by their numbers in choice boxes (two for
  // a pair), `what` being what the run log calls them ("unit",
  // "template"). Before its resume runs, each box and its further controls
  // get the range 1..n_clusters and show the box's cluster under the number
  // it has now; a cluster that is no longer as it was (merged, split,
  // cleaned or deleted) gives way to the current cluster. The run log says
  // which, naming the dialog.
  void shows_clusters(platform::Dialog& d, std::vector<ClusterChoice> choices, const std::string& what);
  // The dialog `d` shows the current cluster in `choice` (or a cluster it
  // chose to show, which it makes current when it acts on it). Before its
  // resume runs, the box changes only for what the dialog over it changed:
  // (a) when that dialog left another cluster current than the one current
  // just before it opened (under that one's number now), the box shows the
  // current cluster; (b) otherwise, when it renumbered the box's cluster,
  // the box shows it under its number now, and when it left that cluster
  // no longer as it was (merged, split, cleaned or deleted), the current
  // cluster; (c) otherwise the box stays as it is, whatever cluster is
  // current. The run log says what the box shows and why, naming the
  // dialog, whenever it shows another number.
  void shows_current_cluster(platform::Dialog& d, ClusterChoice choice, const std::string& what);
  // Boxes of clusters that the dialog brings up to date itself in its
  // resume (the registry does not move them): a cluster chosen in one
  // while the report of a dialog closed over it waits is taken under the
  // number the report gave it, or not at all when it is no longer as it
  // was, with a run-log line, as in the boxes above.
  void takes_cluster_choices(platform::Dialog& d, std::vector<ClusterChoice> choices, const std::string& what);

  // What the presses of `d` act on (see "A press whose subject the report
  // replaced" above). By default a dialog that shows clusters in choice
  // boxes acts on the clusters of all its boxes with every press; a dialog
  // without boxes, on nothing it shows.
  //
  // The clusters (units, a pair) that `d`'s presses act on, as `shown`
  // gives them from what the dialog shows at that moment (0: none shown),
  // `what` being what the run log calls one ("unit"): in place of its
  // boxes, for what a dialog shows other than in its choice boxes (a unit
  // on show). A press on the cluster of a choice box is declared by its
  // box (presses_act_on_boxes): a cluster typed into the box whose key
  // still waits counts as shown only so. For the presses named, or (none
  // named) for every press no other declaration names.
  void presses_act_on(platform::Dialog& d, std::function<std::vector<int32_t>()> shown, const std::string& what,
                      const std::vector<int>& presses = {});
  // These presses of `d` act on the clusters of the boxes `boxes` alone
  // (0-based, in the order the boxes were named).
  void presses_act_on_boxes(platform::Dialog& d, const std::vector<int>& presses, std::vector<size_t> boxes);
  // These presses of `d` act on nothing the dialog shows (a help, an Undo
  // all, a closing; 2 stands for Cancel and the close box): made after a
  // report on what it left, whatever the report changed.
  void presses_act_on_nothing_shown(platform::Dialog& d, const std::vector<int>& presses);
  // These presses of `d` are decisions on what the dialog shows that are
  // not carried out once a report changed the clusters at all (Compare's
  // Merge), whichever clusters it changed.
  void presses_need_clusters_unchanged(platform::Dialog& d, const std::vector<int>& presses);

  // What puts presses of `d` out of use before they are made (see "What
  // waits before a press and ends it" above). A choice in one of `choices`
  // (a cluster chosen in Realign greys both its Undo buttons) ends these
  // presses as it is made; `ends` says what it ends ("the undo").
  void choices_end(platform::Dialog& d, const std::vector<int>& choices, const std::vector<int>& presses,
                   const std::string& ends);
  // The report of a dialog closed over this one ends these presses when
  // `by_report` holds for what it tells (an undo copy that the report
  // withdraws: report_withdraws_undo). `then`: what such a press does once
  // ended, when the dialog leaves it in use ("leaves the clusters as they
  // are"); empty when the dialog greys it.
  void reports_end(platform::Dialog& d, const std::vector<int>& presses,
                   std::function<bool(const DialogChanges&)> by_report, const std::string& ends,
                   const std::string& then = {});

 private:
  std::shared_ptr<OpenDialogEntry> entry_;
};

// Whether a dialog with this template id is open.
bool dialog_is_open(int template_id);
// The number of dialogs open (for tests).
int open_dialog_count();
// What the running dialog was told when the last dialog opened over it
// closed; nothing while none has (or when it does not run).
std::optional<DialogChanges> last_told(const platform::Dialog& dialog);

// The platform's dialog run joins every dialog to the registry: filled at
// start-up, before any dialog runs. A person's action on a dialog first
// makes what waits for the sorting state when the state can be had.
void install_open_dialog_registry();

// Called by the sorting-state lock when a thread takes the state afresh
// (nobody held it): reads what the clusters were for a dialog that was
// opened over another while the state was busy. Cheap when none waits.
void read_pending_cluster_readings();
// Called by the sorting-state lock as a thread that changed the state is
// about to let it go (holding it still): notes what the clusters are for
// each dialog that another is open over and whose reading was made, so
// that a press made while its report waits for running work is told what
// that report will change. Cheap when no dialog is open over another.
void note_clusters_at_release();

// For a control's callback that takes the sorting state as a command does,
// running in a person's key or move of a position on a dialog while
// running work keeps the state: the action waits in the queue of the
// dialog's actions (as a key that waits for the state, and behind a report
// that waits), to be made again as the person's action once the state is
// free; the run log says that it waits ("Realign: Template/cluster set to
// 3 waits for running work to let the sorting state go; it is made then,
// to " + what_to_do). False when no such action runs here (the caller
// refuses the command with its reason).
bool wait_behind_running_work(const std::string& what_to_do);

// For a resume that shows what changed only when work it starts has ended
// (a list a worker builds again): the person's actions on `dialog` that
// wait behind the report, and those made until then (other than presses,
// which keep their own rule), are made once the dialog calls
// changes_shown, in the order made, on what it then shows.
void hold_choices_till_shown(const platform::Dialog& dialog);
// The dialog shows what it was told: the actions held for it are made.
void changes_shown(const platform::Dialog& dialog);

// Whether a report of these changes withdraws a dialog's undo copy (see
// resume_undo_copy): the clusters changed over it.
bool report_withdraws_undo(const DialogChanges& changes);

// The resume of a dialog that holds an undo copy, which its `button`
// (Cancel, Undo, Undo all) puts back. When the clusters changed over it,
// the copy would take those changes back too: it is withdrawn (freed,
// `withdrawn` set) and the dialog says so at once. When the clusters are
// as the dialog left them but the templates, pair lists, marks or
// comments changed, the dialog says that the copy takes those back too.
// Nothing is said while no copy is held.
void resume_undo_copy(UndoCopy& copy, bool& withdrawn, const DialogChanges& changes, const std::string& caption,
                      const std::string& button);
