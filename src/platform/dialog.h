// Dialogs built from templates. A template (resources/dialogs/*.dlg) gives
// the dialog's resource id, title, size in dialog units and its numbered
// controls; a Dialog is the live model of one such dialog: the values,
// ranges, list items and enable state of its controls, its title, and one
// callback per control. Values the program writes never fire callbacks;
// only user actions (from a front end or a scenario) do.
//
// Every member may be called from any thread. run_modal blocks the caller
// until the dialog closes; the dialog itself runs on the GUI thread, and so
// do all its callbacks.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/canvas.h"

namespace platform {

enum class ControlKind {
  push_button,     // "button"; closes the dialog with its id when it has no callback
  check_box,       // "check"
  radio_button,    // "radio"; radios in one group are exclusive
  edit,            // "edit"
  static_text,     // "static"
  group_box,       // "group"
  combo_box,       // "combo": drop-down list; value = 1-based selection, 0 none
  list_box,        // "list": value = 1-based selection, 0 none
  progress_bar,    // "progress"
  trackbar,        // "trackbar" (horizontal) / "vtrackbar"
  spin,            // "spin": up-down with an integer position and range; may have a buddy edit
  scroll_bar,      // "scroll" (horizontal) / "vscroll"
  picture,         // "picture": colour swatch or bitmap
};

struct ControlTemplate {
  int id = -1;              // -1 for anonymous statics and group boxes
  ControlKind kind = ControlKind::static_text;
  std::string label;
  int row = 0, col = 0, row_span = 1, col_span = 1;
  int group = 0;            // id of the group box (or radio group) it belongs to
  int buddy = 0;            // spin: the edit it writes its position into
  bool read_only = false;
  bool is_default = false;  // default push button
  bool vertical = false;    // trackbar/scroll bar orientation
  bool horizontal = false;  // spin: left and right arrows instead of up and down
  bool multiline = false;
  // Static text set against the right edge of its cell ("right"): the label
  // under the right end of a trackbar that ends in that cell.
  bool align_right = false;
  // Multi-line edit holding a table of tab-separated fields ("tabcolumns"):
  // a tab stop where each further grid column it spans begins, so that the
  // fields stand under the controls of those columns; a fixed-pitch font.
  bool tab_columns = false;
  int min_chars = 0;         // edit: the least width, in digits of the dialog's font (0: the layout's choice)
  // Edit: what messages call the box ("name=..."); without it, the label
  // before the box on its row (see Dialog::box_name).
  std::string name;
  int min = 0, max = 100;   // initial range
  std::vector<std::string> items;  // initial list/combo items
};

struct DialogTemplate {
  int id = 0;
  std::string title;
  int width_du = 200, height_du = 150;
  std::vector<ControlTemplate> controls;
  const ControlTemplate* find(int control_id) const;
};

// The size in pixels that a dialog of this template is given when it opens
// (front ends may make it larger where its controls need more room).
void dialog_pixel_size(const DialogTemplate& t, int& width, int& height);

// Registry of templates, filled from the resources at start-up.
void register_dialog_template(DialogTemplate t);
const DialogTemplate* find_dialog_template(int id);
// Parses the text form of a template; returns false with a reason.
bool parse_dialog_template(const std::string& text, DialogTemplate& out, std::string& error);

// Callback types passed to control callbacks.
enum CallbackType : int {
  callback_clicked = 1,        // button pressed, check/radio toggled
  callback_changed = 2,        // edit text, spin/trackbar/scroll position changed
  callback_selection = 3,      // list/combo selection changed
  callback_double_click = 4,   // list double click
};

class Dialog;
using DialogCallback = std::function<void(Dialog& dialog, int control_id, int callback_type)>;

// A person's action on a control of a running dialog, as a front end or a
// script makes it (on the GUI thread).
struct UserAction {
  enum class Kind { press, cancel, key, set_int, select, double_click };
  Kind kind = Kind::press;
  int id = 0;        // the control (2 for a cancel: the close box, Escape)
  int value = 0;     // set_int: the position or state; select, double_click: the 1-based entry
  std::string text;  // key: what the box holds after the key
};

// The person's action whose callbacks run now on this thread (innermost),
// with its dialog; none outside them.
struct RunningUserAction {
  Dialog* dialog = nullptr;
  UserAction action;
  // Tells this run of the action's callbacks from every other (an up-down
  // runs its box's callback and its own in one run).
  uint64_t serial = 0;
};
const RunningUserAction* user_action_running();
// A callback refusing the person's action that runs now on this thread
// (running work keeps the sorting state, the dialog's choices wait for
// it) says so before it tells the person why: a check box, radio button,
// list, combo box, up-down, trackbar or scroll bar the action changed
// shows the value in use again at once (a radio button's group with it,
// and the box an up-down writes its position into), and the action's
// callbacks still to come are not run. Nothing for a press or a key (a
// box keeps a refused text with its reason), nor outside a person's
// action.
void refuse_running_user_action();

struct ControlState {
  ControlTemplate tmpl;
  int value = 0;          // check/radio (0/1), selection (1-based), position
  int min = 0, max = 100;
  int step = 10;          // progress bar step
  std::string text;
  std::vector<std::string> items;
  bool enabled = true;
  bool visible = true;
  uint32_t colour_bgr = 0;  // picture swatch
  // Picture: an image shown in place of the swatch when set.
  std::shared_ptr<const Canvas> image;
  int top_index = 0;        // list box: first visible item (0-based)
  // Edit: why the number typed into it was not taken (refused), or how it
  // was taken otherwise than typed ("150 is used"); empty while what it
  // shows is in effect as shown. Front ends mark such a box and show it.
  std::string refusal;
  bool refused = false;  // the text shown is not in effect
  // Typing (edit): whether a person is typing into the box (till it is
  // left), the value in use as messages name it (the last taken key's, or
  // what the program wrote), and text the program wrote into the box while
  // it was being typed in (shown when the typing ends, so that it does not
  // break into what is being typed).
  bool typing = false;
  std::string used;
  // The value in use named by the program while a key of the box ran
  // (set_value_in_use), for when that key is taken.
  std::string deferred_used;
  bool has_deferred_used = false;
  // The key running now waits to be run later (DialogSteps): nothing of it
  // is taken yet.
  bool key_waits = false;
  // A refused key's value in use till a taken one's waiting value is taken
  // (set_value_waiting): what it is and when the waiting one is taken.
  std::string in_use_till_then, taken_when;
  bool has_deferred_text = false;
  std::string deferred_text;
  // Check box, radio button, list, combo box, up-down, trackbar, scroll
  // bar: the value in use, the one the program wrote last or a person's
  // action whose callbacks took it. A person's action shows its value at
  // once (also while it waits to be made); a refused one is put back to
  // this.
  int in_use = 0;
  // Edit that an up-down writes its position into: while a move of the
  // up-down that it shows is not taken yet, what it showed before (its
  // text and its value in use), put back with a refused move.
  bool has_text_in_use = false;
  std::string text_in_use, used_in_use;
};

class Dialog {
 public:
  Dialog() = default;
  ~Dialog();
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;

  // Build from template id; false when no such template.
  bool init(int template_id);
  bool initialised() const { return template_id_ != 0; }
  int template_id() const { return template_id_; }
  const DialogTemplate* tmpl() const { return tmpl_; }

  // Program-side access (no callbacks fire). Unknown ids return false / 0.
  bool set_int(int id, int v);
  // A spin, trackbar or up-down put at v brought into its range, as the
  // control itself keeps its position; returns the position it took.
  int set_int_in_range(int id, int v);
  int get_int(int id) const;
  bool set_logical(int id, bool v);
  bool get_logical(int id) const;
  // Text the program writes is in effect: it clears the box's refusal.
  // Written by a callback into the very box being typed in, it is shown
  // once the typing ends (unless what was typed is refused).
  bool set_text(int id, const std::string& text);
  std::string get_text(int id) const;
  // Marks an edit whose typed text was not taken, with the reason ("" clears).
  bool set_refusal(int id, const std::string& reason);
  // Marks an edit whose typed text was taken otherwise than typed, with
  // what is used ("below 150: 150 is used").
  bool set_note(int id, const std::string& note);
  // Names the value in effect for a box whose text does not name it (a box
  // that a command reads again, falling back on a setting when the box
  // holds no number): a later refusal of what is typed names it as the
  // value that stays in use. Within a key of the box's own typing it takes
  // effect when that key is taken.
  bool set_value_in_use(int id, const std::string& value);
  // For a key of box id refused now whose box's value in use, taken by an
  // earlier key, waits to take effect (kept aside till `when`, "when the
  // run takes its edits"): the reason says both, "; 77 is taken when the
  // run takes its edits, 50 is in use till then", `in_use` being the value
  // in effect till then.
  bool set_value_waiting(int id, const std::string& in_use, const std::string& when);
  // The value that box id's reason names as waiting has been taken (the
  // run took its edits): the reason becomes the plain one ("; 77 stays in
  // use"), and a key refused later names that value alone. Nothing for a
  // box whose reason names no waiting value.
  bool take_value_waiting(int id);
  // The refusal or note of a box ("" when none).
  std::string refusal(int id) const;
  // Whether a box shows text that is not in effect (a refusal, not a note).
  bool is_refused(int id) const;
  // What messages call a box: its template name, or else the label before
  // it on its row without its trailing "=" or ":" ("Spatial smooth, radius
  // =" gives "Spatial smooth, radius"), or else "box ID".
  std::string box_name(int id) const;
  // What the program's texts call a control: a button, check box or radio
  // button by its label (a button without one: "button ID"), named with
  // its group box where another control of the dialog has the same label
  // and the groups tell them apart ("Realign Templates' Undo"); an up-down
  // by the box it writes into (its buddy, else the box just before it on
  // its row), so that the pair is named once; any other control as
  // box_name names it.
  std::string control_name(int id) const;
  bool set_range(int id, int lo, int hi);
  void get_range(int id, int& lo, int& hi) const;
  bool set_step(int id, int step);
  bool step_it(int id);  // progress bar: position += step, wrapping at max
  bool set_items(int id, const std::vector<std::string>& items);
  bool add_item(int id, const std::string& item);
  bool clear_items(int id);
  std::vector<std::string> get_items(int id) const;
  bool set_top_index(int id, int index0);
  bool set_enabled(int id, bool on);
  bool is_enabled(int id) const;
  bool set_visible(int id, bool on);
  bool set_colour(int id, uint32_t bgr);
  // A picture control shows this image instead of its colour.
  bool set_image(int id, Canvas image);
  void set_title(const std::string& t);
  std::string title() const;
  bool has_control(int id) const;
  ControlState control(int id) const;  // snapshot

  // Registering a second callback for a control replaces the first.
  void set_callback(int id, DialogCallback cb);
  bool has_callback(int id) const;
  // The control's callback (empty when it has none): a caller may wrap it
  // in a check of its own and register the wrapper in its place.
  DialogCallback callback(int id) const;
  // Runs a control's callback as a user action of it would (a box that
  // stands for an up-down runs the up-down's).
  void run_callback(int id, int type) { fire(id, type); }
  // Called with the dialog after the front end has built and shown it.
  void set_ready_hook(std::function<void(Dialog&)> hook);

  // Runs the dialog modally; returns the closing code.
  int run_modal();
  // Shows the dialog without blocking.
  void run_modeless();
  // Closes the dialog with a code (ignored when not running).
  void close(int code);
  bool is_running() const { return running_.load(); }
  int result() const { return result_; }

  // While busy (a worker runs under it), the close box, Escape and the
  // buttons that would close it are refused. A reason, when given, says
  // why: front ends show it while the dialog is busy, and a refused close
  // box or closing button writes it to the run log and shows it in a box.
  void set_busy(bool b, const std::string& reason = std::string());
  bool busy() const { return busy_.load(); }
  std::string busy_reason() const;
  // For a closing button's callback: true while busy, after saying why (as
  // a refused close box does).
  bool refuse_closing_while_busy();
  // A dialog whose Cancel (2) callback ends its worker and waits for it
  // before the dialog closes: the close box and Escape reach that callback
  // while the dialog is busy (its other closing buttons stay refused).
  // Set before it runs.
  void set_cancel_ends_work(bool c) { cancel_ends_work_.store(c); }
  bool cancel_ends_work() const { return cancel_ends_work_.load(); }

  // An exclusive dialog takes all input while it runs, as a message box
  // does: the windows and every other dialog wait until it closes (the
  // Messages dialog while a recording is read). Set before it runs.
  void set_exclusive(bool e) { exclusive_.store(e); }
  bool exclusive() const { return exclusive_.load(); }

  // User actions: update the model as a person would and fire the
  // control's callback. Must run on the GUI thread. False when the
  // control is unknown or disabled, or when the dialog cannot be reached
  // (a dialog opened from it runs, or a question is asked: see
  // dialog_reachable in front_end.h).
  //
  // A press runs its command whatever the boxes show: a box holding a
  // typed value that was not taken keeps its mark and its reason (which
  // names the value still in use), and the command works with the values
  // in use.
  bool user_press(int id);
  // The whole of a typed value: its typing and its end.
  bool user_set_text(int id, const std::string& text);
  // One step of typing (each key a person presses): the box shows the text
  // and its callback runs, which takes it (the setting, what the program
  // derives from it, the controls and windows it touches change at once)
  // or refuses it (nothing changes). A refused text stays in the box with
  // its reason, to which is added the value that stays in use ("; 2.5
  // stays in use": the one the last taken key gave, or the one before the
  // typing) where the box has a callback and a value in use.
  bool user_type_text(int id, const std::string& text);
  // The end of typing (the box left, Enter): text the program wrote
  // meanwhile is shown, unless what was typed is refused. Any press ends
  // the typing of every box first.
  bool user_finish_text(int id);

  // A key typed into a box whose callback a dialog runs later (a step that
  // waits for the sorting state): the box and the text the key made.
  struct TypedKey {
    int id = 0;  // 0: the callback answers no key
    std::string text;
  };
  // For a callback running now: the key of box id it answers (id 0 when it
  // answers none, on another thread or for another box). `waits`: the key
  // is kept to run later, so nothing of it is taken now.
  TypedKey key_being_typed(int id, bool waits = false);
  // Runs a key kept earlier as a key typed now (`cb` in place of the box's
  // callback): the box shows its text, and it is taken or refused as the
  // key would be. A key whose typing the person has ended since ends as
  // well. False when the box is gone.
  bool replay_typed_key(const TypedKey& key, const DialogCallback& cb);
  bool user_set_int(int id, int v);     // spin, trackbar, scroll, check, radio
  bool user_select(int id, int index);  // 1-based list/combo selection
  bool user_double_click(int id, int index);
  // Close box / Escape: refused while busy (unless cancel_ends_work());
  // otherwise runs the Cancel (2) callback if there is one, else closes
  // with 2.
  bool user_cancel();

  // Each user_ action above shows what it sets in its control (a key's
  // text, a position, a selection) and then asks the dialog mechanism
  // (dialog_run_hooks.action) whether its callbacks run now; the mechanism
  // may take the action to make later, or in its own way, through
  // perform(). perform() makes the action as the person's action then,
  // without asking again (whatever dialog runs over this one meanwhile):
  // a key runs as replay_typed_key runs it, a press needs its control
  // enabled. False when it cannot be made (no such control, disabled).
  bool perform(const UserAction& action);

  // Placement. A hint asks for the dialog's top-left corner at (dx, dy)
  // pixels from that of another dialog, which must stay alive while this
  // one runs; without a hint the front end places it. placement() gives
  // the corner asked for, moved on to the screen (x, y >= 0), once the
  // other dialog's position is known. Front ends record where every
  // dialog they show is (screen_position).
  void set_placement(const Dialog& relative_to, int dx, int dy);
  bool placement(int& x, int& y) const;
  void set_screen_position(int x, int y);
  bool screen_position(int& x, int& y) const;

  // Front-end hooks (not for domain code).
  struct View {
    virtual ~View() = default;
    virtual void control_changed(int id) = 0;
    virtual void title_changed() = 0;
    virtual void closed() = 0;
    // The dialog became busy or free (busy(), busy_reason()).
    virtual void busy_changed() {}
  };
  void attach_view(View* v);
  void detach_view(View* v);
  void mark_running(bool r);
  void fire_ready_hook();

 private:
  ControlState* find_locked(int id);
  const ControlState* find_locked(int id) const;
  void notify(int id);
  void fire(int id, int type);
  void finish_all_typing();
  // One key of a typing (a person's, or one kept and run again, whose
  // callback is `cb`).
  bool type_key(int id, const std::string& text, const DialogCallback* cb);
  // Whether the dialog mechanism takes a person's action (see perform).
  bool taken_by_mechanism(const UserAction& action);
  // The actions, from the point where their control shows what they set;
  // `ask`: the mechanism is asked first.
  // A press of control id as its kind takes it (a check box toggles, a
  // radio button is set, a push button is pressed).
  bool press_as_its_kind(int id, bool ask);
  bool press_now(int id);
  bool cancel_now();
  bool set_int_now(int id, int v, bool ask);
  bool select_now(int id, int index, bool double_click, bool ask);
  // A person's value shown in control id (a radio button's group follows),
  // not in use yet.
  void show_int(int id, int v);
  // Whether control id is one that the person's action on this dialog
  // running now on this thread changed (its control, a radio button's
  // group, an up-down's box).
  bool changed_by_running_action(int id) const;
  static bool in_group(const ControlState& a, const ControlState& b);
  // A person's action on control id whose callbacks took it: what it shows
  // is in use now.
  void take_shown(int id);
  // A person's action on control id refused: it shows the value in use.
  void put_back_value_in_use(int id);
  friend void refuse_running_user_action();

  int template_id_ = 0;
  const DialogTemplate* tmpl_ = nullptr;
  mutable std::recursive_mutex mutex_;
  std::map<int, ControlState> controls_;
  std::map<int, DialogCallback> callbacks_;
  std::function<void(Dialog&)> ready_hook_;
  std::string title_;
  View* view_ = nullptr;
  const Dialog* placed_beside_ = nullptr;
  int place_dx_ = 0, place_dy_ = 0;
  bool has_position_ = false;
  int position_x_ = 0, position_y_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> busy_{false};
  std::string busy_reason_;
  std::atomic<bool> exclusive_{false};
  std::atomic<bool> cancel_ends_work_{false};
  int result_ = 0;
  // The edit whose typing step's callback runs now, on the GUI thread.
  int typing_id_ = 0;
};

// Told when a modal dialog is on the screen (the front end has shown and
// placed it; before the dialog's own ready hook) and when it has closed,
// on the GUI thread: the program places the windows the dialog works with.
struct DialogWatcher {
  std::function<void(Dialog&)> shown;
  std::function<void(Dialog&)> closed;
};
// Returns the watcher it replaces.
DialogWatcher set_dialog_watcher(DialogWatcher watcher);
// Front ends call it when a modal dialog is shown, before its ready hook.
void notify_dialog_shown(Dialog& dialog);

// Told on the GUI thread when a dialog's modal run begins (before the
// front end shows it) and when it has ended (after it closed): the
// program's registry of open dialogs fills them at start-up, so that
// every dialog that runs is an open dialog. `action` is asked on the GUI
// thread before a person's action on a dialog reaches its callbacks (once
// the control shows what the action set): true when it takes the action,
// to make it later or in its own way (Dialog::perform). `before_action`
// is called on the GUI thread as a person's action on a dialog that can
// be reached begins, before anything judges it (whether its control is in
// use, whether the dialog is busy): the program may make there the work
// that waited for the sorting state, now free, so that the action is
// judged on what that work leaves.
struct DialogRunHooks {
  std::function<void(Dialog&)> begin;
  std::function<void(Dialog&)> end;
  std::function<bool(Dialog&, const UserAction&)> action;
  std::function<void(Dialog&)> before_action;
};
extern DialogRunHooks dialog_run_hooks;

// While it lives, a closing of `dialog` asked for on the thread that made
// it (Dialog::close) is handed to `later` instead of closing the dialog:
// the dialog mechanism closes it once the work that must come first has
// run.
class ClosingHeldBack {
 public:
  ClosingHeldBack(const Dialog& dialog, std::function<void(int code)> later);
  ~ClosingHeldBack();
  ClosingHeldBack(const ClosingHeldBack&) = delete;
  ClosingHeldBack& operator=(const ClosingHeldBack&) = delete;
};

}  // namespace platform
