// Dialog templates (parsed from their text form) and the live dialog model.
#include "platform/dialog.h"

#include <algorithm>
#include <atomic>
#include <sstream>

#include "platform/front_end.h"
#include "platform/gui_thread.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/units.h"
#include "platform/work_scopes.h"

namespace platform {
namespace {
// Keeps the dialog templates and runs the live dialogs: their control values, callbacks, typing
// and closing. A person's action enters through a user_ method, which checks that the dialog is
// reachable and calls the before_action hook, may then be taken by the action hook to be made
// later through perform, and otherwise runs the callbacks inside an ActionScope. Controls hold
// both what is shown and what is in use, so a callback that refuses a value can have the old one
// put back. Control state is guarded by the dialog's recursive mutex, which is released before
// callbacks run; the running actions, command scopes and held closings are stacks kept per thread.
std::mutex g_templates_mutex;
// The value a note says is used ("\"0\" is below 1: 1 is used" gives "1";
// "a window of 7 samples (0.35 ms) is used" gives "a window of 7 samples
// (0.35 ms)"); the text itself when there is no note.
std::string value_in_use(const std::string& text, const std::string& note) {
  const std::string tail = " is used";
  if (note.size() <= tail.size() || note.compare(note.size() - tail.size(), tail.size(), tail) != 0) return text;
  std::string used = note.substr(0, note.size() - tail.size());
  // The last ": " is taken, so a colon earlier in the note does not end up in the value.
  const size_t colon = used.rfind(": ");
  if (colon != std::string::npos) used = used.substr(colon + 2);
  return used;
}

// Whether a text the program wrote into a box names a value: a field too
// narrow for its number is filled with "*" and names none.
bool names_a_value(const std::string& text) {
  return text.find_first_not_of("* \t") != std::string::npos;
}

// A local static is built at first use, so templates may be registered during static
// initialisation. The callers hold g_templates_mutex while they use the map.
std::map<int, std::unique_ptr<DialogTemplate>>& templates() {
  static std::map<int, std::unique_ptr<DialogTemplate>> t;
  return t;
}

bool kind_from_word(const std::string& w, ControlKind& k, bool& vertical) {
  static const std::map<std::string, ControlKind> kinds = {
      {"button", ControlKind::push_button}, {"check", ControlKind::check_box},
      {"radio", ControlKind::radio_button}, {"edit", ControlKind::edit},
      {"static", ControlKind::static_text}, {"group", ControlKind::group_box},
      {"combo", ControlKind::combo_box},    {"list", ControlKind::list_box},
      {"progress", ControlKind::progress_bar}, {"trackbar", ControlKind::trackbar},
      {"vtrackbar", ControlKind::trackbar}, {"spin", ControlKind::spin},
      {"scroll", ControlKind::scroll_bar},  {"vscroll", ControlKind::scroll_bar},
      {"picture", ControlKind::picture}};
  // An unknown word leaves k and vertical untouched.
  auto it = kinds.find(w);
  if (it == kinds.end()) return false;
  k = it->second;
  vertical = (w == "vtrackbar" || w == "vscroll");
  return true;
}

// Splits a line into words; a double-quoted word keeps its blanks ("" is an
// empty word; \" inside quotes is a quote).
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    if (i >= line.size()) break;
    std::string w;
    // Tells a word written as "" from no word at all, since both leave w empty.
    bool quoted_seen = false;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
      // Quotes may open in the middle of a word: items="One two|Three" becomes the single word
      // items=One two|Three.
      if (line[i] == '"') {
        quoted_seen = true;
        ++i;
        while (i < line.size() && line[i] != '"') {
          if (line[i] == '\\' && i + 1 < line.size()) ++i;
          w += line[i++];
        }
        // Steps over the closing quote. With the quote left open, i ends one past the line's
        // length, which still stops the loops.
        ++i;
      } else {
        w += line[i++];
      }
    }
    if (!w.empty() || quoted_seen) words.push_back(w);
  }
  return words;
}

// Empty items are kept: "a||b" gives three items, and an empty string gives one empty item.
std::vector<std::string> split_items(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '|') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}
}  // namespace

// The pointer goes into the controls vector, so it holds only until that vector changes. Null when
// no control has the id.
const ControlTemplate* DialogTemplate::find(int control_id) const {
  for (auto& c : controls)
    if (c.id == control_id) return &c;
  return nullptr;
}

// The products are cut to whole pixels: 200 by 100 dialog units give 320 by 170.
void dialog_pixel_size(const DialogTemplate& t, int& width, int& height) {
  // Dialog units are about 1.5 pixels at the usual font.
  width = int(t.width_du * 1.6);
  height = int(t.height_du * 1.7);
}

void register_dialog_template(DialogTemplate t) {
  std::lock_guard<std::mutex> lock(g_templates_mutex);
  // The id is read before the template is moved from.
  int id = t.id;
  // Registering an id again destroys the template held before, so no dialog may still be using a
  // pointer to it, such as the one init keeps.
  templates()[id] = std::make_unique<DialogTemplate>(std::move(t));
}

// The lock covers the lookup alone; the pointer is used after it is released and stays good until
// the same id is registered again.
const DialogTemplate* find_dialog_template(int id) {
  std::lock_guard<std::mutex> lock(g_templates_mutex);
  auto it = templates().find(id);
  return it == templates().end() ? nullptr : it->second.get();
}

// Reads one dialog line, then one line per control. On failure error names the line and out may
// hold the controls read so far, so a caller must not use it.
bool parse_dialog_template(const std::string& text, DialogTemplate& out, std::string& error) {
  std::istringstream in(text);
  std::string line;
  int line_no = 0;
  bool have_header = false;
  out = DialogTemplate{};
  while (std::getline(in, line)) {
    ++line_no;
    auto words = split_words(line);
    if (words.empty() || words[0][0] == '#') continue;
    auto where = [&] { return "line " + std::to_string(line_no) + ": "; };
    // std::stoi throws on a missing or oversized number; the catch below turns that into "bad
    // number" with the line, so row= without a value is reported too.
    try {
      if (words[0] == "dialog") {
        if (words.size() < 5) { error = where() + "dialog ID \"TITLE\" WIDTH HEIGHT"; return false; }
        out.id = std::stoi(words[1]);
        out.title = words[2];
        out.width_du = std::stoi(words[3]);
        out.height_du = std::stoi(words[4]);
        have_header = true;
        continue;
      }
      if (!have_header) { error = where() + "the first line must be the dialog line"; return false; }
      ControlTemplate c;
      if (!kind_from_word(words[0], c.kind, c.vertical)) { error = where() + "unknown control kind " + words[0]; return false; }
      if (words.size() < 3) { error = where() + "KIND ID \"LABEL\" [key=value...]"; return false; }
      c.id = std::stoi(words[1]);
      c.label = words[2];
      for (size_t k = 3; k < words.size(); ++k) {
        const std::string& w = words[k];
        auto eq = w.find('=');
        // A word without "=" is a key with an empty value, which is how flags such as readonly are
        // written.
        std::string key = w.substr(0, eq), val = eq == std::string::npos ? "" : w.substr(eq + 1);
        if (key == "row") c.row = std::stoi(val);
        else if (key == "col") c.col = std::stoi(val);
        else if (key == "rowspan") c.row_span = std::stoi(val);
        else if (key == "colspan" || key == "span") c.col_span = std::stoi(val);
        else if (key == "group") c.group = std::stoi(val);
        else if (key == "buddy") c.buddy = std::stoi(val);
        else if (key == "min") c.min = std::stoi(val);
        else if (key == "max") c.max = std::stoi(val);
        else if (key == "items") c.items = split_items(val);
        else if (key == "readonly") c.read_only = true;
        else if (key == "default") c.is_default = true;
        else if (key == "multiline") c.multiline = true;
        else if (key == "right") c.align_right = true;
        else if (key == "tabcolumns") c.tab_columns = c.multiline = true;
        else if (key == "vertical") c.vertical = true;
        else if (key == "horizontal") c.horizontal = true;
        else if (key == "name") c.name = val;
        else if (key == "chars") {
          c.min_chars = std::stoi(val);
          if (c.min_chars < 1 || c.min_chars > 200) { error = where() + "chars must be 1 to 200"; return false; }
        }
        else { error = where() + "unknown key " + key; return false; }
      }
      // The id -1 marks controls that nobody addresses, so it may repeat; other ids must be unique
      // because init keys the control states by them.
      if (c.id != -1 && out.find(c.id)) { error = where() + "duplicate control id " + words[1]; return false; }
      out.controls.push_back(std::move(c));
    } catch (const std::exception&) {
      error = where() + "bad number";
      return false;
    }
  }
  // Reached by a text with nothing but blank lines and # comments.
  if (!have_header) { error = "no dialog line"; return false; }
  return true;
}

// ---------------------------------------------------------------- Dialog

Dialog::~Dialog() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  view_ = nullptr;
}

// Builds fresh control states from the template and drops the callbacks, so callbacks must be set
// after it. With an unknown template it returns false and leaves the dialog as it was.
bool Dialog::init(int template_id) {
  const DialogTemplate* t = find_dialog_template(template_id);
  if (!t) return false;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  template_id_ = template_id;
  tmpl_ = t;
  title_ = t->title;
  controls_.clear();
  callbacks_.clear();
  // Controls with id -1 need separate keys in the map: the first gets -1000000, the next -1000001,
  // and so on.
  int anonymous = -1000000;
  for (auto& c : t->controls) {
    ControlState s;
    s.tmpl = c;
    s.min = c.min;
    s.max = c.max;
    s.items = c.items;
    if (c.kind == ControlKind::edit || c.kind == ControlKind::static_text || c.kind == ControlKind::group_box ||
        c.kind == ControlKind::push_button || c.kind == ControlKind::check_box || c.kind == ControlKind::radio_button)
      s.text = (c.kind == ControlKind::edit) ? std::string() : c.label;
    // The label of an edit is its starting text, and that text counts as in use from the start.
    if (c.kind == ControlKind::edit) s.text = s.used = c.label;
    controls_[c.id == -1 ? anonymous-- : c.id] = std::move(s);
  }
  result_ = 0;
  return true;
}

// The caller must hold mutex_ for as long as it uses the pointer.
ControlState* Dialog::find_locked(int id) {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}
const ControlState* Dialog::find_locked(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : &it->second;
}

// Called with mutex_ held, so the view is told under the lock; the mutex being recursive lets the
// view read the dialog back on the same thread.
void Dialog::notify(int id) {
  if (view_) view_->control_changed(id);
}

bool Dialog::set_int(int id, int v) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  // What the program writes is in use, but where the person's action that
  // runs now changed it: that is in use once the action is taken.
  const bool in_use = !changed_by_running_action(id);
  c->value = v;
  if (in_use) c->in_use = v;
  // Switching a radio button off leaves the others of its group alone; only switching one on
  // clears them.
  if (c->tmpl.kind == ControlKind::radio_button && v) {
    // Radios of one group are exclusive.
    for (auto& [oid, o] : controls_)
      if (oid != id && in_group(o, *c)) {
        // Cleared before the check on o.value, since a button can be in use while another one is
        // shown.
        if (in_use) o.in_use = 0;
        if (!o.value) continue;
        o.value = 0;
        notify(oid);
      }
  }
  notify(id);
  return true;
}

int Dialog::set_int_in_range(int id, int v) {
  int lo = 0, hi = 0;
  get_range(id, lo, hi);
  // The limits may stand in either order: in the range 100..0 a value of 120 becomes 100. An
  // unknown control has the range 0..0, so 0 is returned.
  v = std::clamp(v, std::min(lo, hi), std::max(lo, hi));
  set_int(id, v);
  return v;
}

int Dialog::get_int(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const ControlState* c = find_locked(id);
  if (!c) return 0;
  if (c->tmpl.kind == ControlKind::edit || c->tmpl.kind == ControlKind::static_text) {
    // std::stoi reads the leading number, so "12 ms" gives 12; empty text, text without a number
    // or one too large for int gives 0.
    try {
      return std::stoi(c->text);
    } catch (...) {
      return 0;
    }
  }
  return c->value;
}

bool Dialog::set_logical(int id, bool v) { return set_int(id, v ? 1 : 0); }
bool Dialog::get_logical(int id) const { return get_int(id) != 0; }

bool Dialog::set_text(int id, const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->refusal.clear();
  c->refused = false;
  // Text the program writes replaces what was saved before a spin's move, so a later refusal must
  // not bring the older text back. During the move itself the saved text is still needed.
  if (!changed_by_running_action(id)) c->has_text_in_use = false;
  // Both conditions matter: another thread writing to the same box is not answering the key, so
  // its text goes in at once and ends the typing.
  if (id == typing_id_ && on_gui_thread()) {
    // The box's own callback answers a step of typing: what it writes
    // waits for the end of the typing.
    c->deferred_text = text;
    c->has_deferred_text = true;
    notify(id);
    return true;
  }
  c->text = c->used = text;
  // Clearing typing also tells type_key that the program has written the box and nothing is left
  // to settle.
  c->typing = c->has_deferred_text = c->has_deferred_used = false;
  notify(id);
  return true;
}

bool Dialog::set_refusal(int id, const std::string& reason) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  // The same reason again causes no redraw. An empty reason takes the mark away.
  if (c->refusal == reason && c->refused == !reason.empty()) return true;
  c->refusal = reason;
  c->refused = !reason.empty();
  notify(id);
  return true;
}

bool Dialog::set_note(int id, const std::string& note) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  if (c->refusal == note && !c->refused) return true;
  // Notes and refusals share one text field; the refused flag tells them apart, and a note clears
  // it.
  c->refusal = note;
  c->refused = false;
  if (!changed_by_running_action(id)) c->has_text_in_use = false;
  // Outside a key of the box the note names the value in effect at once
  // (a key running settles it when it is taken).
  if (id != typing_id_ || !on_gui_thread()) c->used = value_in_use(c->text, note);
  notify(id);
  return true;
}

bool Dialog::set_value_in_use(int id, const std::string& value) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  if (!changed_by_running_action(id)) c->has_text_in_use = false;
  // During the box's own key the value is set aside until type_key knows whether the key was
  // refused; a refused key must not change what is in use.
  if (id == typing_id_ && on_gui_thread()) {
    c->deferred_used = value;
    c->has_deferred_used = true;
  } else {
    c->used = value;
  }
  return true;
}

// Stores the two phrases type_key puts into a refusal while an earlier value still waits to be
// taken. They last until take_value_waiting or the next key in the box.
bool Dialog::set_value_waiting(int id, const std::string& in_use, const std::string& when) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->in_use_till_then = in_use;
  c->taken_when = when;
  return true;
}

// Called once the waiting value has been taken: drops the stored phrases and shortens the refusal
// that quotes them. False when nothing was waiting.
bool Dialog::take_value_waiting(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c || c->in_use_till_then.empty()) return false;
  // These strings must match the clause type_key builds, word for word, or the text is not found
  // and the old wording stays.
  const std::string till_then = ", " + c->in_use_till_then + " is in use till then";
  const std::string when = " is taken " + c->taken_when + till_then;
  c->in_use_till_then.clear();
  c->taken_when.clear();
  // "; 77 is taken when ..., 50 is in use till then" -> "; 77 stays in use"
  if (c->refusal.ends_with(till_then)) {
    const size_t at = c->refusal.rfind(when);
    // The phrase is replaced only where it closes the text, so the same words earlier in a reason
    // are left alone.
    if (at != std::string::npos && at + when.size() == c->refusal.size()) {
      c->refusal.replace(at, when.size(), " stays in use");
      notify(id);
    }
  }
  return true;
}

// The text may be a note as well as a refusal; is_refused tells which.
std::string Dialog::refusal(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const ControlState* c = find_locked(id);
  return c ? c->refusal : std::string();
}

bool Dialog::is_refused(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const ControlState* c = find_locked(id);
  return c && c->refused;
}

// Names a box for messages: its own name from the template, else the text of the nearest label to
// its left, else "box" with the id.
std::string Dialog::box_name(int id) const {
  if (!tmpl_) return "box " + std::to_string(id);
  const ControlTemplate* box = tmpl_->find(id);
  if (!box) return "box " + std::to_string(id);
  if (!box->name.empty()) return box->name;
  // The nearest label to the left of the box, in its row and group.
  const ControlTemplate* label = nullptr;
  for (const ControlTemplate& c : tmpl_->controls) {
    const bool labels = c.kind == ControlKind::static_text || c.kind == ControlKind::check_box ||
                        c.kind == ControlKind::radio_button;
    if (!labels || c.row != box->row || c.group != box->group || c.col >= box->col) continue;
    // Among the labels left of the box the highest column is the nearest.
    if (!label || c.col > label->col) label = &c;
  }
  std::string name = label ? label->label : std::string();
  // Drops the access-key marks; the trailing punctuation goes next, so "&Window =" becomes
  // "Window".
  name.erase(std::remove(name.begin(), name.end(), '&'), name.end());
  while (!name.empty() && std::string(" =:,;").find(name.back()) != std::string::npos) name.pop_back();
  const size_t start = name.find_first_not_of(' ');
  name = start == std::string::npos ? std::string() : name.substr(start);
  return name.empty() ? "box " + std::to_string(id) : name;
}

namespace {

// A label as a person reads it: without its access-key marks and the
// blanks at either end.
std::string read_label(std::string label) {
  label.erase(std::remove(label.begin(), label.end(), '&'), label.end());
  const size_t a = label.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  return label.substr(a, label.find_last_not_of(' ') - a + 1);
}

bool labelled_kind(ControlKind k) {
  return k == ControlKind::push_button || k == ControlKind::check_box || k == ControlKind::radio_button;
}

}  // namespace

// Names any control for messages: buttons, check boxes and radio buttons by their own label, a
// spin by the edit it belongs to, and the others through box_name.
std::string Dialog::control_name(int id) const {
  const ControlTemplate* c = tmpl_ ? tmpl_->find(id) : nullptr;
  if (!c) return box_name(id);
  if (labelled_kind(c->kind)) {
    const std::string label = read_label(c->label);
    if (label.empty()) return c->kind == ControlKind::push_button ? "button " + std::to_string(id) : box_name(id);
    // Another control with this label in another group: the group box
    // tells them apart.
    const ControlTemplate* group = c->group != 0 ? tmpl_->find(c->group) : nullptr;
    // Labels are compared as read, so "&Apply" and "Apply" count as the same. Controls of the same
    // group do not count, because the group's name would not tell them apart.
    const bool shared = std::any_of(tmpl_->controls.begin(), tmpl_->controls.end(), [&](const ControlTemplate& o) {
      return &o != c && labelled_kind(o.kind) && o.group != c->group && read_label(o.label) == label;
    });
    const std::string group_label =
        group && group->kind == ControlKind::group_box ? read_label(group->label) : std::string();
    if (!shared || group_label.empty()) return label;
    // Gives "Filter's Apply" for a group labelled Filter and "Filters' Apply" for Filters.
    return group_label + (group_label.back() == 's' ? "' " : "'s ") + label;
  }
  if (c->kind == ControlKind::spin) {
    if (c->buddy != 0) return box_name(c->buddy);
    // A spin without a buddy belongs to the edit directly to its left, in the same row and group.
    for (const ControlTemplate& o : tmpl_->controls)
      if (o.kind == ControlKind::edit && o.id != -1 && o.row == c->row && o.group == c->group && o.col + 1 == c->col)
        return box_name(o.id);
  }
  return box_name(id);
}

std::string Dialog::get_text(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const ControlState* c = find_locked(id);
  if (!c) return {};
  // Selections count from 1, with 0 for none: value 2 returns items[1]. Without a valid selection
  // the control's own text is returned.
  if ((c->tmpl.kind == ControlKind::combo_box || c->tmpl.kind == ControlKind::list_box) && c->value >= 1 &&
      c->value <= int(c->items.size()))
    return c->items[c->value - 1];
  return c->text;
}

// The present value is not moved into the new range.
bool Dialog::set_range(int id, int lo, int hi) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->min = lo;
  c->max = hi;
  notify(id);
  return true;
}

void Dialog::get_range(int id, int& lo, int& hi) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const ControlState* c = find_locked(id);
  lo = c ? c->min : 0;
  hi = c ? c->max : 0;
}

bool Dialog::set_step(int id, int step) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->step = step;
  return true;
}

bool Dialog::step_it(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->value += c->step;
  // Stepping past the top wraps round and keeps the excess: in 0..100, 95 with a step of 10 goes
  // to 105 and then to 5.
  if (c->value > c->max) c->value = c->min + (c->value - c->max);
  notify(id);
  return true;
}

bool Dialog::set_items(int id, const std::vector<std::string>& items) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->items = items;
  // A selection beyond the new list is dropped to none, 5 with three items becoming 0. The value
  // in use follows, so a refusal cannot put back an item that is gone.
  if (c->value > int(items.size())) c->value = 0;
  if (c->in_use > int(items.size())) c->in_use = 0;
  notify(id);
  return true;
}

bool Dialog::add_item(int id, const std::string& item) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->items.push_back(item);
  notify(id);
  return true;
}

// An empty list also clears the selection, through the check in set_items.
bool Dialog::clear_items(int id) { return set_items(id, {}); }

std::vector<std::string> Dialog::get_items(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const ControlState* c = find_locked(id);
  return c ? c->items : std::vector<std::string>{};
}

bool Dialog::set_top_index(int id, int index0) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  // This index counts from 0, unlike the selection, and a negative one becomes 0.
  c->top_index = std::max(0, index0);
  notify(id);
  return true;
}

bool Dialog::set_enabled(int id, bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->enabled = on;
  notify(id);
  return true;
}

bool Dialog::is_enabled(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const ControlState* c = find_locked(id);
  return c && c->enabled;
}

bool Dialog::set_visible(int id, bool on) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->visible = on;
  notify(id);
  return true;
}

bool Dialog::set_colour(int id, uint32_t bgr) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return false;
  c->colour_bgr = bgr;
  notify(id);
  return true;
}

bool Dialog::set_image(int id, Canvas image) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c || c->tmpl.kind != ControlKind::picture) return false;
  // The picture is held through a shared pointer to const, so the state copies that control()
  // returns share its pixels instead of duplicating them.
  c->image = std::make_shared<const Canvas>(std::move(image));
  notify(id);
  return true;
}

void Dialog::set_title(const std::string& t) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  title_ = t;
  if (view_) view_->title_changed();
}

std::string Dialog::title() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return title_;
}

bool Dialog::has_control(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return find_locked(id) != nullptr;
}

// Returns a copy taken under the lock, so the caller can read several fields that belong together.
// An unknown id gives a default state.
ControlState Dialog::control(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const ControlState* c = find_locked(id);
  return c ? *c : ControlState{};
}

void Dialog::set_callback(int id, DialogCallback cb) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Even an empty callback counts as present: a button with one does nothing when pressed, while a
  // button with no entry closes the dialog.
  callbacks_[id] = std::move(cb);
}

bool Dialog::has_callback(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return callbacks_.count(id) != 0;
}

DialogCallback Dialog::callback(int id) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto it = callbacks_.find(id);
  return it == callbacks_.end() ? DialogCallback() : it->second;
}

void Dialog::set_ready_hook(std::function<void(Dialog&)> hook) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ready_hook_ = std::move(hook);
}

void Dialog::fire_ready_hook() {
  std::function<void(Dialog&)> h;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // Copied out and run without the lock, so the hook can wait or call other threads without
    // blocking users of the dialog.
    h = ready_hook_;
  }
  if (h) h(*this);
}

void Dialog::set_placement(const Dialog& relative_to, int dx, int dy) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Just the address is kept, so the other dialog must outlive every later call of placement.
  placed_beside_ = &relative_to;
  place_dx_ = dx;
  place_dy_ = dy;
}

bool Dialog::placement(int& x, int& y) const {
  const Dialog* other = nullptr;
  int dx = 0, dy = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    other = placed_beside_;
    dx = place_dx_;
    dy = place_dy_;
  }
  int ox = 0, oy = 0;
  // The other dialog is asked after this one's lock is released. Holding both locks could deadlock
  // two dialogs placed beside each other.
  if (!other || !other->screen_position(ox, oy)) return false;
  // Keeps the result off negative coordinates: a neighbour at (50,20) with the offset (-80,10)
  // gives (0,30).
  x = std::max(ox + dx, 0);
  y = std::max(oy + dy, 0);
  return true;
}

void Dialog::set_screen_position(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  has_position_ = true;
  position_x_ = x;
  position_y_ = y;
}

bool Dialog::screen_position(int& x, int& y) const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  x = position_x_;
  y = position_y_;
  return has_position_;
}

namespace {
std::mutex g_watcher_mutex;
DialogWatcher g_watcher;

// Hands out a copy, so the watcher's functions run without the mutex and may themselves set
// another watcher.
DialogWatcher watcher() {
  std::lock_guard<std::mutex> lock(g_watcher_mutex);
  return g_watcher;
}
}  // namespace

DialogWatcher set_dialog_watcher(DialogWatcher w) {
  std::lock_guard<std::mutex> lock(g_watcher_mutex);
  // After the swap w holds the former watcher, which is returned so that the caller can restore
  // it.
  std::swap(g_watcher, w);
  return w;
}

void notify_dialog_shown(Dialog& dialog) {
  if (const DialogWatcher w = watcher(); w.shown) w.shown(dialog);
}

namespace {
// The person's actions whose callbacks run on this thread, innermost last,
// and whether a callback refused each.
struct ActionRunning {
  RunningUserAction running;
  bool refused = false;
};
// A stack, because a callback can set off another action before it returns, for instance in a
// dialog it opens.
thread_local std::vector<ActionRunning> g_actions;
// Shared by the threads, unlike the stack, so serials are unique across them; the first one given
// out is 1.
std::atomic<uint64_t> g_action_serial{0};

class ActionScope {
 public:
  // Entry and exit must pair up on one thread, which is why the scope cannot be copied. By the
  // time refused() is asked, scopes nested inside have gone and the last entry is this one again.
  ActionScope(Dialog* d, UserAction a) { g_actions.push_back({{d, std::move(a), ++g_action_serial}, false}); }
  ~ActionScope() { g_actions.pop_back(); }
  ActionScope(const ActionScope&) = delete;
  ActionScope& operator=(const ActionScope&) = delete;
  // A callback refused the action (refuse_running_user_action).
  bool refused() const { return g_actions.back().refused; }
};

// Whether an action of this kind changes a value that a refusal puts back.
bool changes_a_value(UserAction::Kind k) {
  return k == UserAction::Kind::set_int || k == UserAction::Kind::select || k == UserAction::Kind::double_click;
}

// The closings held back on this thread, innermost last.
struct HeldClosing {
  const Dialog* dialog;
  std::function<void(int)> later;
};
thread_local std::vector<HeldClosing> g_held_closings;
}  // namespace

DialogRunHooks dialog_run_hooks;

// Runs the dialog on the GUI thread and returns its closing code, or -1 when init has not
// succeeded. The code is written through a reference from inside the lambda, so run_on_gui has to
// finish before it returns.
int Dialog::run_modal() {
  if (!initialised()) return -1;
  int code = -1;
  run_on_gui([&] {
    // One copy serves the whole run, so begin and end come from the same set of hooks even if the
    // global is changed meanwhile.
    const DialogRunHooks hooks = dialog_run_hooks;
    result_ = 0;
    // Must come before the front end takes over: close does nothing while the dialog is not marked
    // as running.
    mark_running(true);
    note_dialog_running(*this, true);
    if (hooks.begin) hooks.begin(*this);
    code = front_end().run_modal(*this);
    note_dialog_running(*this, false);
    mark_running(false);
    if (const DialogWatcher w = watcher(); w.closed) w.closed(*this);
    if (hooks.end) hooks.end(*this);
  });
  return code;
}

// Returns after showing the dialog, which stays marked as running until close. The begin and end
// hooks belong to modal runs and are not called here.
void Dialog::run_modeless() {
  if (!initialised()) return;
  run_on_gui([&] {
    result_ = 0;
    mark_running(true);
    front_end().show_modeless(*this);
  });
}

void Dialog::close(int code) {
  // A ClosingHeldBack on this thread takes the code instead, and the dialog stays open for now.
  // The search runs backwards so that the innermost holder for this dialog wins.
  for (auto it = g_held_closings.rbegin(); it != g_held_closings.rend(); ++it)
    if (it->dialog == this) {
      // A copy is called because the call may change the list of held closings and with it the
      // entry.
      const std::function<void(int)> later = it->later;
      later(code);
      return;
    }
  View* v = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // A second close is ignored, so the code of the first one stands.
    if (!running_.load()) return;
    result_ = code;
    running_.store(false);
    v = view_;
  }
  // The view is told after the lock is released, so closing work in it cannot block another thread
  // that needs the dialog.
  if (v) v->closed();
}

void Dialog::mark_running(bool r) { running_.store(r); }

void Dialog::attach_view(View* v) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  view_ = v;
}

void Dialog::detach_view(View* v) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // A view that has already been replaced must not detach its successor.
  if (view_ == v) view_ = nullptr;
}

void Dialog::set_busy(bool b, const std::string& reason) {
  View* v = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The reason is kept only while busy, so the comparison uses an empty one for b false; without
    // a change the view is not bothered.
    const bool changed = busy_.load() != b || busy_reason_ != (b ? reason : std::string());
    busy_.store(b);
    busy_reason_ = b ? reason : std::string();
    if (changed) v = view_;
  }
  if (v) v->busy_changed();
}

std::string Dialog::busy_reason() const {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return busy_reason_;
}

// A close box, Escape or closing button refused while busy: the reason, when
// there is one, in the run log and in a box (on the GUI thread, where the
// press came from).
bool Dialog::refuse_closing_while_busy() {
  if (!busy()) return false;
  const std::string why = busy_reason();
  // Busy without a reason still refuses, but silently.
  if (why.empty()) return true;
  const std::string caption = title();
  run_log_write(caption + ": not closed: " + why);
  message_box(why, caption, mb_ok | mb_icon_warning);
  return true;
}

namespace {
// The scopes of the commands and the user's actions running on this
// thread, innermost last: a dialog's command, or none for the user's.
thread_local std::vector<const Dialog*> g_work_scopes;
// The person's actions on dialogs begun so far.
std::atomic<uint64_t> g_user_actions_begun{0};
}  // namespace

// Null both when no command runs and when the innermost scope is a person's action, which hides
// the command of a dialog further out.
const Dialog* dialog_whose_command_runs() { return g_work_scopes.empty() ? nullptr : g_work_scopes.back(); }

// Points into this thread's stack of actions, so it must not be kept beyond the next action that
// begins or ends.
const RunningUserAction* user_action_running() { return g_actions.empty() ? nullptr : &g_actions.back().running; }

uint64_t user_actions_begun() { return g_user_actions_begun.load(); }

// For a callback to call when it will not accept the action it answers. The old value is put back
// at once, while the callback still runs; the flag then makes the action skip its later callbacks
// and the step that takes the value.
void refuse_running_user_action() {
  if (g_actions.empty()) return;
  ActionRunning& a = g_actions.back();
  a.refused = true;
  if (a.running.dialog && changes_a_value(a.running.action.kind))
    a.running.dialog->put_back_value_in_use(a.running.action.id);
}

bool Dialog::in_group(const ControlState& a, const ControlState& b) {
  return a.tmpl.kind == ControlKind::radio_button && b.tmpl.kind == ControlKind::radio_button &&
         a.tmpl.group == b.tmpl.group;
}

// Tells whether the action now running on this thread altered this control, directly, as the buddy
// of a spin or as a radio button of the same group. The caller must hold mutex_.
bool Dialog::changed_by_running_action(int id) const {
  for (auto it = g_actions.rbegin(); it != g_actions.rend(); ++it) {
    // Actions on other dialogs are passed over; the innermost one on this dialog decides.
    if (it->running.dialog != this) continue;
    const UserAction& a = it->running.action;
    if (!changes_a_value(a.kind)) return false;
    if (a.id == id) return true;
    const ControlState* c = find_locked(a.id);
    const ControlState* o = find_locked(id);
    return c && o && (c->tmpl.buddy == id || in_group(*c, *o));
  }
  return false;
}

// Settles an accepted action. It takes the value shown now, which the callback may have changed
// from the one the person chose.
void Dialog::take_shown(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return;
  c->in_use = c->value;
  for (auto& [oid, o] : controls_)
    if (oid != id && in_group(o, *c)) o.in_use = o.value;
  // The move is accepted, so the buddy text saved for undoing it is no longer wanted.
  if (ControlState* b = c->tmpl.buddy ? find_locked(c->tmpl.buddy) : nullptr) b->has_text_in_use = false;
}

// Undoes a refused action. With 5 in use and the spin moved to 6, the spin returns to 5 and its
// edit to the text it had before the move; a radio group returns to the button in use.
void Dialog::put_back_value_in_use(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return;
  for (auto& [oid, o] : controls_) {
    if (oid != id && !in_group(o, *c)) continue;
    if (o.value == o.in_use) continue;
    o.value = o.in_use;
    notify(oid);
  }
  ControlState* b = c->tmpl.buddy ? find_locked(c->tmpl.buddy) : nullptr;
  if (b && b->has_text_in_use) {
    b->text = b->text_in_use;
    b->used = b->used_in_use;
    b->has_text_in_use = false;
    notify(c->tmpl.buddy);
  }
}

// Holders are removed last in, first out, so they must be destroyed in reverse order of creation
// and on the thread that made them. The dialog must outlive its holder.
ClosingHeldBack::ClosingHeldBack(const Dialog& dialog, std::function<void(int)> later) {
  g_held_closings.push_back({&dialog, std::move(later)});
}
ClosingHeldBack::~ClosingHeldBack() { g_held_closings.pop_back(); }

namespace {

// A person's action on a dialog that can be reached begins (GUI thread).
void before_user_action(Dialog& d) {
  // Calls from other threads are neither counted nor passed to the hook.
  if (!on_gui_thread()) return;
  g_user_actions_begun.fetch_add(1);
  const auto hook = dialog_run_hooks.before_action;
  if (hook) hook(d);
}

}  // namespace

// True means the hook has taken the action over and the caller must do no more of it. Off the GUI
// thread the hook is not asked.
bool Dialog::taken_by_mechanism(const UserAction& action) {
  if (!on_gui_thread()) return false;
  const auto hook = dialog_run_hooks.action;
  return hook && hook(*this, action);
}

// The null entry marks work started by the person, so commands of an outer dialog are not taken
// for its origin.
UserActionScope::UserActionScope() { g_work_scopes.push_back(nullptr); }
UserActionScope::~UserActionScope() { g_work_scopes.pop_back(); }
CommandScope::CommandScope(const Dialog* dialog) { g_work_scopes.push_back(dialog); }
CommandScope::~CommandScope() { g_work_scopes.pop_back(); }

void Dialog::fire(int id, int type) {
  DialogCallback cb;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    auto it = callbacks_.find(id);
    // The callback is copied and then run without the lock, so it may replace itself, and other
    // threads can use the dialog during a long command.
    if (it != callbacks_.end()) cb = it->second;
  }
  if (!cb) return;
  const CommandScope command(this);
  cb(*this, id, type);
}

bool Dialog::user_press(int id) {
  if (!dialog_reachable(*this)) return false;
  before_user_action(*this);
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ControlState* c = find_locked(id);
    if (!c || !c->enabled) return false;
  }
  // Ending the typing first puts any text held back into its box, so the button's callback reads
  // what the box finally shows.
  finish_all_typing();
  return press_as_its_kind(id, true);
}

// With ask false the action hook is not consulted; perform uses that for an action already taken
// over. The enabled check is repeated here because a deferred press can run after the control was
// disabled.
bool Dialog::press_as_its_kind(int id, bool ask) {
  ControlKind kind;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ControlState* c = find_locked(id);
    if (!c || !c->enabled) return false;
    kind = c->tmpl.kind;
  }
  // Pressing a check box flips it, while pressing a radio button sets it even when it is already
  // set.
  if (kind == ControlKind::check_box) return set_int_now(id, get_int(id) ? 0 : 1, ask);
  if (kind == ControlKind::radio_button) return set_int_now(id, 1, ask);
  if (kind != ControlKind::push_button) return false;
  if (ask && taken_by_mechanism(UserAction{UserAction::Kind::press, id, 0, ""})) return true;
  return press_now(id);
}

bool Dialog::press_now(int id) {
  bool has_cb;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    has_cb = callbacks_.count(id) != 0;
  }
  // The scope also covers a button without a callback, so code that runs during the closing can
  // see which press caused it.
  const ActionScope scope(this, UserAction{UserAction::Kind::press, id, 0, ""});
  if (has_cb) {
    fire(id, callback_clicked);
  } else {
    // A button without a callback closes the dialog with its id, unless a
    // worker is running under the dialog.
    if (refuse_closing_while_busy()) return false;
    close(id);
  }
  return true;
}

// Text entered in one go is one key followed by leaving the box.
bool Dialog::user_set_text(int id, const std::string& text) {
  if (!user_type_text(id, text)) return false;
  user_finish_text(id);
  return true;
}

bool Dialog::user_type_text(int id, const std::string& text) {
  if (!dialog_reachable(*this)) return false;
  before_user_action(*this);
  return type_key(id, text, nullptr);
}

// Captures the key whose callback is running, so it can be replayed later. Id 0 means that this
// box has no key running on the GUI thread.
Dialog::TypedKey Dialog::key_being_typed(int id, bool waits) {
  TypedKey key;
  if (!on_gui_thread()) return key;
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c || id != typing_id_) return key;
  // Tells type_key to leave the outcome open: neither the value in use nor the refusal text is
  // settled until the replay.
  if (waits) c->key_waits = true;
  key.id = id;
  key.text = c->text;
  return key;
}

bool Dialog::replay_typed_key(const TypedKey& key, const DialogCallback& cb) {
  if (key.id == 0 || !cb) return false;
  bool typing = false;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ControlState* c = find_locked(key.id);
    if (!c) return false;
    // Read before type_key, which sets the typing flag itself.
    typing = c->typing;
  }
  if (!type_key(key.id, key.text, &cb)) return false;
  // The person has left the box since: this key's typing ends with it.
  if (!typing) user_finish_text(key.id);
  return true;
}

// Handles one change of a box's text. A null cb is a person's key, answered by the registered
// callback; otherwise the key is a replay and runs the given one. The text is shown first, the
// callback judges it, and the last part works out which value is then in use.
bool Dialog::type_key(int id, const std::string& text, const DialogCallback* cb) {
  int outer = 0;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ControlState* c = find_locked(id);
    if (!c) return false;
    // A key kept earlier runs whatever the box is now.
    if (!cb && (!c->enabled || c->tmpl.read_only)) return false;
    // What the box shows now is checked afresh (a box without a callback
    // keeps no mark that belonged to an earlier text, nor what the program
    // wrote for an earlier key).
    c->typing = true;
    c->has_deferred_text = false;
    c->has_text_in_use = false;
    c->text = text;
    c->refusal.clear();
    c->refused = c->key_waits = c->has_deferred_used = false;
    c->in_use_till_then.clear();
    c->taken_when.clear();
    notify(id);
  }
  const UserAction key{UserAction::Kind::key, id, 0, text};
  // A person's key that the dialog mechanism takes waits: nothing of it is
  // taken yet.
  if (!cb && taken_by_mechanism(key)) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (ControlState* c = find_locked(id); c && c->typing) c->key_waits = true;
    return true;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // The previous id is restored afterwards because the callback may lead to typing in another
    // box.
    outer = typing_id_;
    typing_id_ = id;
  }
  {
    // This block ends the action before the lock is taken again, so the settling below does not
    // run as part of it.
    const ActionScope scope(this, key);
    if (cb) {
      const CommandScope command(this);
      if (*cb) (*cb)(*this, id, callback_changed);
    } else {
      fire(id, callback_changed);
    }
  }
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  typing_id_ = outer;
  ControlState* c = find_locked(id);
  // Gone, written by the program (the typing ended), or kept to run later.
  if (!c || !c->typing || c->key_waits) return true;
  if (!c->refused) {
    // Taken: the value in use is what a note says is used, else what the
    // program wrote back (when it names a value at all), else what the
    // program named, else the text typed.
    const bool written = c->has_deferred_text && names_a_value(c->deferred_text);
    if (c->refusal.ends_with(" is used") || written || !c->has_deferred_used)
      c->used = value_in_use(written ? c->deferred_text : text, c->refusal);
    else
      c->used = c->deferred_used;
    c->has_deferred_used = false;
    return true;
  }
  // Without a callback nothing has judged the text, so no sentence about the value in use is
  // added.
  if (!callbacks_.count(id) && !cb) return true;
  // Refused: the value in use is the last taken key's, or the one before
  // the typing; the reason says so.
  const std::string& used = c->used;
  // The value is trimmed for the sentence: with " 50 " in use, "not a number" becomes "not a
  // number; 50 stays in use". A blank value adds nothing.
  const size_t a = used.find_first_not_of(" \t");
  if (a == std::string::npos) return true;
  const size_t b = used.find_last_not_of(" \t\r\n");
  const std::string value = used.substr(a, b - a + 1);
  const std::string clause =
      c->in_use_till_then.empty()
          ? "; " + value + " stays in use"
          : "; " + value + " is taken " + c->taken_when + ", " + c->in_use_till_then + " is in use till then";
  // A reason that already ends with the clause does not get it twice.
  if (!c->refusal.ends_with(clause)) c->refusal += clause;
  notify(id);
  return true;
}

bool Dialog::user_finish_text(int id) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c || !c->typing) return false;
  // Leaving the box ends the typing; false above means there was none, which makes a second call
  // harmless.
  c->typing = false;
  // What the program wrote into the box meanwhile is shown, unless what
  // was typed is refused (the box keeps it, with its reason).
  if (!c->refused && c->has_deferred_text) c->text = c->deferred_text;
  c->has_deferred_text = c->has_deferred_used = false;
  notify(id);
  return true;
}

void Dialog::finish_all_typing() {
  std::vector<int> typing;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    for (auto& [cid, c] : controls_)
      if (c.typing) typing.push_back(cid);
  }
  // The ids are gathered first and the boxes finished without holding the lock over the whole
  // walk, since each one notifies the view.
  for (int cid : typing) user_finish_text(cid);
}

bool Dialog::user_set_int(int id, int v) {
  if (!dialog_reachable(*this)) return false;
  before_user_action(*this);
  // An action on an id the dialog does not have leaves the typing alone.
  if (has_control(id)) finish_all_typing();
  return set_int_now(id, v, true);
}

// Shows the new value, mirrors it into the buddy edit, then runs the callbacks and takes the value
// unless one of them refused. It returns true even after a refusal, because the action itself was
// carried out.
bool Dialog::set_int_now(int id, int v, bool ask) {
  int buddy = 0;
  ControlKind kind;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ControlState* c = find_locked(id);
    if (!c || !c->enabled) return false;
    kind = c->tmpl.kind;
    // Kinds with a range are clamped, in either order of the limits: 15 in 0..10 becomes 10. Check
    // boxes and lists keep v as given.
    if (kind == ControlKind::spin || kind == ControlKind::trackbar || kind == ControlKind::scroll_bar ||
        kind == ControlKind::progress_bar)
      v = std::clamp(v, std::min(c->min, c->max), std::max(c->min, c->max));
    buddy = c->tmpl.buddy;
  }
  show_int(id, v);
  // A spin writes its position into its buddy edit, as a person would see
  // it; the edit's change callback runs as well.
  if (buddy) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (ControlState* b = find_locked(buddy)) {
      // What it showed with the position in use, till a move is taken.
      if (!b->has_text_in_use) {
        // Saved once and kept over several moves that wait, so a refusal returns to the text in
        // use and not to a step in between.
        b->has_text_in_use = true;
        b->text_in_use = b->text;
        b->used_in_use = b->used;
      }
      b->text = b->used = std::to_string(v);
      b->refusal.clear();
      b->refused = b->typing = b->has_deferred_text = b->has_deferred_used = false;
      notify(buddy);
    }
  }
  const UserAction action{UserAction::Kind::set_int, id, v, ""};
  // Made later, it shows the person's value till then.
  if (ask && taken_by_mechanism(action)) return true;
  const ActionScope scope(this, action);
  // The edit's callback runs first; if it refuses, the spin's own callback is not run and the
  // value has already been put back.
  if (buddy) fire(buddy, callback_changed);
  if (!scope.refused())
    fire(id, (kind == ControlKind::check_box || kind == ControlKind::radio_button) ? callback_clicked
                                                                                 : callback_changed);
  if (!scope.refused()) take_shown(id);
  return true;
}

void Dialog::show_int(int id, int v) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  ControlState* c = find_locked(id);
  if (!c) return;
  // Unlike set_int, this leaves in_use alone, since the person's value is not accepted yet.
  c->value = v;
  if (c->tmpl.kind == ControlKind::radio_button && v)
    for (auto& [oid, o] : controls_)
      if (oid != id && in_group(o, *c) && o.value) {
        o.value = 0;
        notify(oid);
      }
  notify(id);
}

bool Dialog::user_select(int id, int index) {
  if (!dialog_reachable(*this)) return false;
  before_user_action(*this);
  if (has_control(id)) finish_all_typing();
  return select_now(id, index, false, true);
}

bool Dialog::user_double_click(int id, int index) {
  if (!dialog_reachable(*this)) return false;
  before_user_action(*this);
  if (has_control(id)) finish_all_typing();
  return select_now(id, index, true, true);
}

bool Dialog::select_now(int id, int index, bool double_click, bool ask) {
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const ControlState* c = find_locked(id);
    if (!c || !c->enabled) return false;
    // 0 clears the selection and items count from 1, so with three items 0..3 are accepted.
    if (index < 0 || index > int(c->items.size())) return false;
  }
  const UserAction action{double_click ? UserAction::Kind::double_click : UserAction::Kind::select, id, index, ""};
  // A choice the dialog mechanism makes later is not the list's value till
  // then: nothing that runs meanwhile reads it.
  if (ask && taken_by_mechanism(action)) return true;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    ControlState* c = find_locked(id);
    // Looked up again because the lock was released while the hook was asked.
    if (!c) return false;
    c->value = index;
    notify(id);
  }
  const ActionScope scope(this, action);
  fire(id, callback_selection);
  // A double click is first an ordinary selection; if that is refused, the second callback is left
  // out.
  if (double_click && !scope.refused()) fire(id, callback_double_click);
  if (!scope.refused()) take_shown(id);
  return true;
}

bool Dialog::user_cancel() {
  if (!dialog_reachable(*this)) return false;
  before_user_action(*this);
  // A running worker blocks the cancel unless the dialog says that cancelling ends the work. This
  // comes before the hook, so a refused cancel is not queued.
  if (!cancel_ends_work() && refuse_closing_while_busy()) return false;
  if (taken_by_mechanism(UserAction{UserAction::Kind::cancel, 2, 0, ""})) return true;
  return cancel_now();
}

bool Dialog::cancel_now() {
  bool has_cb;
  {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    has_cb = callbacks_.count(2) != 0;
  }
  // Cancel stands for control 2: its callback decides what happens, disabled or not, and without
  // one the dialog closes with code 2.
  const ActionScope scope(this, UserAction{UserAction::Kind::cancel, 2, 0, ""});
  if (has_cb)
    fire(2, callback_clicked);
  else
    close(2);
  return true;
}

// Makes an action that the hook took over earlier. It skips the reachable check, the before_action
// hook and the question to the action hook, all of which were dealt with when the person acted.
bool Dialog::perform(const UserAction& a) {
  using K = UserAction::Kind;
  switch (a.kind) {
    case K::press: return press_as_its_kind(a.id, false);
    case K::cancel:
      // Checked again because a worker may have started since the person cancelled.
      if (!cancel_ends_work() && refuse_closing_while_busy()) return false;
      return cancel_now();
    case K::key: {
      bool typing = false;
      {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        const ControlState* c = find_locked(a.id);
        if (!c) return false;
        typing = c->typing;
      }
      // The callback registered now is passed explicitly, which makes type_key treat the key as a
      // replay and run it even if the box has been disabled since.
      const DialogCallback cb = callback(a.id);
      if (!type_key(a.id, a.text, &cb)) return false;
      // The person has left the box since: this key's typing ends with it.
      if (!typing) user_finish_text(a.id);
      return true;
    }
    case K::set_int: return set_int_now(a.id, a.value, false);
    case K::select: return select_now(a.id, a.value, false, false);
    case K::double_click: return select_now(a.id, a.value, true, false);
  }
  return false;
}

}  // namespace platform
