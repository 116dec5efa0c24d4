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

// The state that dialog callbacks change (the program's settings, and
// what the program keeps with them that a key may change), saved when a
// person begins to type into a box and put back exactly when what is typed
// ends refused after a key on the way was taken; filled by the program at
// start-up. Putting it back also brings whatever the program derives from
// it (tables built from settings) up to date.
struct TypingStateHooks {
  std::function<std::string()> save;
  std::function<void(const std::string&)> restore;
};
void set_typing_state_hooks(TypingStateHooks hooks);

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
  // Typing (edit): the text in effect when the person began to type into
  // the box, whether a step of the typing so far was taken, and text the
  // program wrote into the box while it was being typed in (shown when the
  // typing ends, so that it does not break into what is being typed).
  std::string settled_text;
  std::string settled_used;  // the value in effect then, as messages name it
  // The value in effect named by the program while the box was typed in
  // (set_value_in_use), for when the typing ends taken.
  std::string deferred_used;
  bool has_deferred_used = false;
  // The state a typing may have to put back, as it was when the typing
  // began: the program's settings (TypingStateHooks) first, then each part
  // the dialog keeps over typing (Dialog::keep_over_typing); and, per part,
  // which of its bytes the typing has changed (1).
  std::vector<std::string> saved_state;
  std::vector<std::string> changed_bytes;
  bool typing = false;
  // The person's typing under way in the box (0: none), and the typing
  // whose keys a dialog's steps run again now (Dialog::replay_typed_key).
  uint64_t typing_serial = 0;
  uint64_t replayed_serial = 0;
  bool typed_step_taken = false;
  bool has_deferred_text = false;
  std::string deferred_text;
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
  // The same for a text that rounds the value in effect (a bin width of
  // 7/30 ms shown as 0.233): `exact` is a text that, typed, gives that
  // value itself (0.233333337). A refused typing puts the value itself
  // back, never one read from the rounded text.
  bool set_rounded_text(int id, const std::string& text, const std::string& exact);
  std::string get_text(int id) const;
  // Marks an edit whose typed text was not taken, with the reason ("" clears).
  bool set_refusal(int id, const std::string& reason);
  // Marks an edit whose typed text was taken otherwise than typed, with
  // what is used ("below 150: 150 is used").
  bool set_note(int id, const std::string& note);
  // Names the value in effect for a box whose text does not name it (a box
  // that a command reads again, falling back on a setting when the box
  // holds no number): a later refusal of what is typed names it as the
  // value that stays in use. Within the box's own typing it takes effect
  // when the typing ends taken.
  bool set_value_in_use(int id, const std::string& value);
  // The refusal or note of a box ("" when none).
  std::string refusal(int id) const;
  // Whether a box shows text that is not in effect (a refusal, not a note).
  bool is_refused(int id) const;
  // What messages call a box: its template name, or else the label before
  // it on its row without its trailing "=" or ":" ("Spatial smooth, radius
  // =" gives "Spatial smooth, radius"), or else "box ID".
  std::string box_name(int id) const;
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

  // What a key typed into one of the dialog's boxes may change that is no
  // setting (the typing state hooks take those): the state the dialog
  // shows (a record's start, the cluster it shows, a sideways shift, a
  // filter), kept as it was when a typing began and, should the typing end
  // refused after a key was taken, put back with the settings (the bytes
  // the typing's keys changed). The value must outlive the dialog's run.
  template <class T>
  void keep_over_typing(T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "a value kept over typing is kept as its bytes");
    T* at = &value;
    keep_over_typing([at] { return std::string(reinterpret_cast<const char*>(at), sizeof(T)); },
                     [at](const std::string& bytes) {
                       if (bytes.size() == sizeof(T)) std::memcpy(static_cast<void*>(at), bytes.data(), sizeof(T));
                     });
  }
  // A part read and put back by routines of its own (one written under a
  // lock, or made of several values): `read` gives its bytes, `put_back`
  // takes bytes of the same length.
  void keep_over_typing(std::function<std::string()> read, std::function<void(const std::string&)> put_back);
  // A part that is no plain bytes (a record holding text or tables, what
  // a command a key runs leaves for the next one): `take` copies it as it
  // is and returns what puts that copy back. Taken when a typing begins,
  // put back whole should the typing end refused after a key was taken.
  void keep_copy_over_typing(std::function<std::function<void()>()> take);
  template <class T>
  void keep_copy_over_typing(T& value) {
    T* at = &value;
    keep_copy_over_typing([at]() -> std::function<void()> {
      auto copy = std::make_shared<T>(*at);
      return [at, copy] { *at = *copy; };
    });
  }
  // Draws the dialog's windows anew from the program's state as it stands,
  // acting on nothing (no jump to an event, no choice made): run after a
  // refused typing has put the state and the controls back, with the
  // graphics windows the typing's keys drew into (`drawn`, never empty), so
  // that they are as they were before the typing began. A dialog whose
  // boxes draw into no window needs none.
  using ShowState = std::function<void(Dialog&, const std::set<int>& drawn)>;
  void set_show_state(ShowState show);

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
  // and its callback runs. When a step is refused after an earlier step of
  // the same typing was taken, everything goes back to what it was when the
  // typing began: the settings and the parts kept over typing that the
  // typing's keys changed (the program brings what it derives from them up
  // to date), every other control of the dialog that the keys' callbacks
  // changed, and a graphics window a key opened is closed; no callback runs
  // on the old text. Then the dialog draws the windows the keys drew into
  // anew from that state (set_show_state), and every window's title is as
  // it was. The box keeps the refused text
  // and its reason, to which is added which value stays in use ("; 2.5
  // stays in use") where the box has a callback and showed a value before
  // the typing.
  bool user_type_text(int id, const std::string& text);
  // The end of typing (the box left, Enter): a taken value becomes the one
  // in effect, and text the program wrote meanwhile is shown. Any press
  // ends the typing of every box first.
  bool user_finish_text(int id);

  // A key typed into a box whose callback a dialog runs later (a step that
  // waits for the sorting state): the box, the typing it belongs to, the
  // text it made, and what the box showed and had in effect before that
  // typing began.
  struct TypedKey {
    int id = 0;
    uint64_t typing = 0;  // 0: the callback answers no key
    std::string text, settled_text, settled_used;
  };
  // For a callback running now: the key of box id it answers (typing 0
  // when it answers none, on another thread or for another box).
  TypedKey key_being_typed(int id) const;
  // Runs a key kept earlier as one step of its typing, as user_type_text
  // runs a key (`cb` in place of the box's callback): the first key of the
  // typing run again keeps the state, the controls and the windows as they
  // are now, and a later key refused after one was taken puts them back.
  // False when the box is gone.
  bool replay_typed_key(const TypedKey& key, const DialogCallback& cb);
  // The typing of replayed keys ends (as user_finish_text ends it) unless
  // the person is still typing it.
  void end_replayed_typing(const TypedKey& key);
  bool user_set_int(int id, int v);     // spin, trackbar, scroll, check, radio
  bool user_select(int id, int index);  // 1-based list/combo selection
  bool user_double_click(int id, int index);
  // Close box / Escape: refused while busy; otherwise runs the Cancel (2)
  // callback if there is one, else closes with 2.
  bool user_cancel();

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
  // One key of a typing (a person's, or one kept and run again: `replay`,
  // whose callback is `cb`).
  bool type_key(int id, const std::string& text, const TypedKey* replay, const DialogCallback* cb);
  void put_back_controls(int id);
  // The state a typing may put back, read now (see ControlState::saved_state).
  std::vector<std::string> read_typing_state(const TypingStateHooks& hooks) const;
  // Puts back what box id's typing changed of that state; false when it
  // could not (no hooks, or the state changed its shape).
  bool put_back_typing_state(int id, const TypingStateHooks& hooks);

  int template_id_ = 0;
  const DialogTemplate* tmpl_ = nullptr;
  mutable std::recursive_mutex mutex_;
  std::map<int, ControlState> controls_;
  std::map<int, DialogCallback> callbacks_;
  std::function<void(Dialog&)> ready_hook_;
  struct KeptPart {
    std::function<std::string()> read;
    std::function<void(const std::string&)> put_back;
  };
  std::vector<KeptPart> kept_parts_;
  std::vector<std::function<std::function<void()>()>> kept_copies_;
  ShowState show_state_;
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
  int result_ = 0;
  // The edit whose typing step's callback runs now, on the GUI thread.
  int typing_id_ = 0;
  // Per box being typed in: the controls as they were when its typing
  // began, and which of the others its callback has changed since; a
  // typing that ends refused after a key was taken puts them back.
  struct TypingControls {
    std::map<int, ControlState> before;
    std::set<int> touched;
    // What puts back each part kept as a copy, as it was then.
    std::vector<std::function<void()>> copies;
    // The graphics windows open then, with their picture serials and titles.
    std::map<int, uint64_t> units;
    std::map<int, std::string> titles;
  };
  std::map<int, TypingControls> typing_controls_;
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
// every dialog that runs is an open dialog.
struct DialogRunHooks {
  std::function<void(Dialog&)> begin;
  std::function<void(Dialog&)> end;
};
extern DialogRunHooks dialog_run_hooks;

}  // namespace platform
