#include <gtest/gtest.h>

#include "platform/platform.h"

TEST(DialogTemplate, ParsesControlsAndRejectsUnknownKinds) {
  platform::DialogTemplate t;
  std::string err;
  ASSERT_TRUE(platform::parse_dialog_template(
      "dialog 111 \"Messages\" 339 191\n"
      "button 1 \"OK\" row=5 col=2 default\n"
      "edit 1005 \"\" row=0 col=1 colspan=3 readonly chars=7\n"
      "combo 1010 \"\" items=\"a|b c|d\"\n",
      t, err)) << err;
  EXPECT_EQ(t.id, 111);
  EXPECT_EQ(t.title, "Messages");
  ASSERT_EQ(t.controls.size(), 3u);
  EXPECT_TRUE(t.controls[0].is_default);
  EXPECT_EQ(t.controls[1].col_span, 3);
  EXPECT_EQ(t.controls[1].min_chars, 7);
  EXPECT_EQ(t.controls[0].min_chars, 0) << "no least width unless asked for";
  EXPECT_EQ(t.controls[2].items, (std::vector<std::string>{"a", "b c", "d"}));
  EXPECT_FALSE(platform::parse_dialog_template("dialog 1 \"x\" 1 1\nknob 3 \"\"\n", t, err));
  EXPECT_NE(err.find("unknown control kind knob"), std::string::npos);
  // A least width outside 1..200 characters is refused with its reason.
  for (const char* bad : {"chars=0", "chars=-3", "chars=500", "chars=x"}) {
    err.clear();
    EXPECT_FALSE(platform::parse_dialog_template(std::string("dialog 1 \"x\" 1 1\nedit 3 \"\" ") + bad + "\n", t, err))
        << bad;
    EXPECT_FALSE(err.empty()) << bad;
  }
}

// ------------------------------------------------------------------ typing and refused boxes

#include <cmath>
#include <cstdlib>

#include "platform/headless/headless.h"

namespace {

using platform::Dialog;

// A setting of 0..50 bound to box 1009 as a dialog's callback binds it: a
// text that is one number in range is taken (and written back with three
// decimals), anything else is refused with a reason and changes nothing.
class TypedBox : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::DialogTemplate t;
    std::string err;
    ASSERT_TRUE(platform::parse_dialog_template(
        "dialog 9002 \"Typed box\" 200 100\n"
        "check 1072 \"Spatial smooth, radius =\" row=0 col=0\n"
        "edit 1004 \"\" row=0 col=1\n"
        "static -1 \"Pixels per micron x :\" row=1 col=0\n"
        "edit 1009 \"\" row=1 col=1\n"
        "button 1081 \"&Inject\" row=2 col=0\n"
        "edit 1010 \"\" row=2 col=1 name=\"Spike count\"\n"
        "button 1014 \"Do It!\" row=3 col=0\n"
        "button 1097 \"?\" row=3 col=1\n"
        "button 1 \"OK\" row=3 col=2 default\n"
        "button 2 \"Cancel\" row=3 col=3\n",
        t, err))
        << err;
    platform::register_dialog_template(t);
    platform::set_front_end(&fe_);
    ASSERT_TRUE(d_.init(9002));
    d_.set_text(1009, "2.5");
    d_.set_callback(1009, [this](Dialog& d, int id, int) {
      ++calls_;
      const std::string text = d.get_text(id);
      char* end = nullptr;
      const double x = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !std::isfinite(x) || x < 0.0 || x > 50.0) {
        d.set_refusal(id, "Not taken: \"" + text + "\"; the value must be from 0 to 50");
        return;
      }
      setting_ = x;
      char shown[32];
      std::snprintf(shown, sizeof shown, "%.3f", x);
      d.set_text(id, shown);
    });
    d_.set_callback(1014, [this](Dialog&, int, int) {
      ++runs_;
      setting_at_run_ = setting_;
    });
  }
  void TearDown() override {
    EXPECT_TRUE(responder_.all_used()) << responder_.unused();
    platform::set_front_end(nullptr);
  }
  void type_keys(int id, const std::string& text) {
    for (size_t k = 1; k <= text.size(); ++k) d_.user_type_text(id, text.substr(0, k));
  }

  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  Dialog d_;
  double setting_ = 2.5;
  double setting_at_run_ = -1.0;
  int calls_ = 0, runs_ = 0;
};

}  // namespace

// Typed key by key, "1e30" passes through "1", which is taken at once; the
// refused "1e" and "1e30" change nothing, so the value the "1" gave stays in
// use, and the box shows what was typed with its reason, which names that
// value as the program wrote it.
TEST_F(TypedBox, EachTakenKeyTakesEffectAndARefusedOneChangesNothing) {
  d_.user_type_text(1009, "1");
  EXPECT_EQ(setting_, 1.0) << "each key typed is taken at once";
  EXPECT_EQ(d_.get_text(1009), "1") << "the program's rewrite waits for the end of the typing";
  d_.user_type_text(1009, "1e");
  EXPECT_EQ(setting_, 1.0) << "nothing is put back";
  EXPECT_EQ(d_.get_text(1009), "1e");
  EXPECT_TRUE(d_.is_refused(1009));
  EXPECT_EQ(d_.refusal(1009), "Not taken: \"1e\"; the value must be from 0 to 50; 1.000 stays in use");
  type_keys(1009, "1e30");
  d_.user_finish_text(1009);
  EXPECT_EQ(setting_, 1.0);
  EXPECT_EQ(d_.get_text(1009), "1e30");
  EXPECT_TRUE(d_.is_refused(1009));
  EXPECT_EQ(d_.refusal(1009), "Not taken: \"1e30\"; the value must be from 0 to 50; 1.000 stays in use");

  // A value taken is shown as the program writes it once the box is left,
  // and it is what a refusal keeps when no key of the typing is taken.
  type_keys(1009, "12");
  EXPECT_EQ(d_.get_text(1009), "12");
  d_.user_finish_text(1009);
  EXPECT_EQ(d_.get_text(1009), "12.000");
  EXPECT_FALSE(d_.is_refused(1009));
  EXPECT_EQ(d_.refusal(1009), "");
  type_keys(1009, "x9");
  d_.user_finish_text(1009);
  EXPECT_EQ(setting_, 12.0);
  EXPECT_EQ(d_.refusal(1009), "Not taken: \"x9\"; the value must be from 0 to 50; 12.000 stays in use");
  // "9" of "99" is taken, and stays in use.
  type_keys(1009, "99");
  d_.user_finish_text(1009);
  EXPECT_EQ(setting_, 9.0);
  EXPECT_EQ(d_.refusal(1009), "Not taken: \"99\"; the value must be from 0 to 50; 9.000 stays in use");

  // The whole text at once (a paste, a scenario's set) is one step.
  const int before = calls_;
  d_.user_set_text(1009, "nan");
  EXPECT_EQ(calls_, before + 1) << "one key";
  EXPECT_EQ(setting_, 9.0);
  // A value the program writes is in effect and clears the mark.
  d_.set_text(1009, "4");
  EXPECT_FALSE(d_.is_refused(1009));
}

// A box holding a value that was not taken holds back no command: the
// command runs with the value in use, asks nothing, and the box keeps its
// mark and its reason, which names that value. Closing buttons close.
TEST_F(TypedBox, ACommandRunsWithTheValueInUseWhileABoxHoldsARefusedValue) {
  d_.user_set_text(1009, "1e30");
  ASSERT_TRUE(d_.is_refused(1009));
  EXPECT_TRUE(d_.user_press(1014));
  EXPECT_EQ(runs_, 1);
  EXPECT_EQ(setting_at_run_, 2.5);
  EXPECT_TRUE(responder_.seen().empty()) << responder_.seen().back().caption;
  EXPECT_TRUE(d_.is_refused(1009));
  EXPECT_EQ(d_.get_text(1009), "1e30");
  EXPECT_EQ(d_.refusal(1009), "Not taken: \"1e30\"; the value must be from 0 to 50; 2.5 stays in use");
  // Typed key by key, the "7" is taken and the refused "7x" leaves it in
  // use: the command runs with it, and the reason names it.
  type_keys(1009, "7x");
  d_.user_finish_text(1009);
  EXPECT_TRUE(d_.user_press(1014));
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(setting_at_run_, 7.0);
  EXPECT_EQ(d_.refusal(1009), "Not taken: \"7x\"; the value must be from 0 to 50; 7.000 stays in use");
  d_.mark_running(true);
  EXPECT_TRUE(d_.user_press(1));
  EXPECT_FALSE(d_.is_running());
  EXPECT_EQ(d_.result(), 1);
  EXPECT_TRUE(responder_.seen().empty());
}

// What messages call a box: its template name, else its label without the
// trailing "=" or ":", else its id.
TEST_F(TypedBox, ABoxIsNamedByItsLabel) {
  EXPECT_EQ(d_.box_name(1004), "Spatial smooth, radius");
  EXPECT_EQ(d_.box_name(1009), "Pixels per micron x");
  EXPECT_EQ(d_.box_name(1010), "Spike count");
  platform::DialogTemplate t;
  std::string err;
  ASSERT_TRUE(platform::parse_dialog_template("dialog 9003 \"x\" 1 1\nedit 1005 \"\" row=0 col=0\n", t, err)) << err;
  platform::register_dialog_template(t);
  Dialog other;
  ASSERT_TRUE(other.init(9003));
  EXPECT_EQ(other.box_name(1005), "box 1005");
}

// What the program's texts call a control: a button by its label, with its
// group box where a button of another group has the same label (none
// where the duplicates share a group), an up-down by the box it writes
// into (its buddy, else the box just before it on its row, not the check
// box that labels that box), a check box by its label, a box by its name.
TEST(DialogControlNames, AControlIsNamedAsTheDialogLabelsIt) {
  platform::DialogTemplate t;
  std::string err;
  ASSERT_TRUE(platform::parse_dialog_template(
      "dialog 9004 \"Names\" 300 200\n"
      "group 3300 \"Realign Templates\" row=0 col=0\n"
      "button 1093 \"&Undo\" row=0 col=0 group=3300\n"
      "button 1081 \"Import\" row=1 col=0 group=3300\n"
      "button 1082 \"Import\" row=1 col=1 group=3300\n"
      "group 3301 \"Single cluster\" row=0 col=1\n"
      "button 1091 \"Undo\" row=0 col=0 group=3301\n"
      "check 1069 \"add template 2\" row=2 col=0\n"
      "edit 1046 \"\" row=2 col=1 name=\"Template 2\"\n"
      "spin 1017 \"\" row=2 col=2 buddy=1046\n"
      "static -1 \"spatial offset\" row=3 col=0\n"
      "edit 1064 \"\" row=3 col=1 name=\"Spatial offset\"\n"
      "spin 1026 \"\" row=3 col=2\n"
      "button 1200 \"\" row=4 col=0\n"
      "button 1 \"OK\" row=5 col=0\n",
      t, err))
      << err;
  platform::register_dialog_template(t);
  Dialog d;
  ASSERT_TRUE(d.init(9004));
  const std::pair<int, const char*> names[] = {
      {1093, "Realign Templates' Undo"}, {1091, "Single cluster's Undo"}, {1081, "Import"}, {1082, "Import"},
      {1017, "Template 2"},  {1069, "add template 2"}, {1046, "Template 2"}, {1026, "Spatial offset"},
      {1200, "button 1200"}, {1, "OK"},
  };
  for (const auto& [id, name] : names) EXPECT_EQ(d.control_name(id), name) << id;
}

// A refused key changes nothing: what the taken keys before it changed
// (the setting, a label that only a value of 1 or more writes) stays, and
// the reason names the value the last taken key gave; with no key taken,
// the value in use before the typing, as the box showed it (typed, written
// rounded or written).
TEST_F(TypedBox, ARefusedKeyLeavesWhatTheTakenKeysChangedAndNamesTheValueInUse) {
  auto callback = d_.callback(1009);
  d_.set_callback(1009, [this, callback](Dialog& d, int id, int type) {
    callback(d, id, type);
    if (!d.is_refused(id) && setting_ >= 1.0) d.set_text(1010, "at least 1");
  });
  struct Way {
    const char* what;
    std::function<void()> make;  // puts the value in use
    double value;
    const char* shown;
  };
  const Way ways[] = {
      {"typed", [this] { d_.user_set_text(1009, "0.3334"); }, 0.3334, "0.333"},
      {"written rounded", [this] {
         setting_ = 0.333333343;
         d_.set_text(1009, "0.333");
       }, 0.333333343, "0.333"},
      {"written", [this] {
         setting_ = 0.25;
         d_.set_text(1009, "0.25");
       }, 0.25, "0.25"},
  };
  for (const Way& w : ways) {
    SCOPED_TRACE(w.what);
    d_.set_text(1010, "");
    w.make();
    ASSERT_EQ(setting_, w.value);
    ASSERT_EQ(d_.get_text(1009), w.shown);
    // No key taken: the value before the typing stays in use.
    type_keys(1009, "e1");
    d_.user_finish_text(1009);
    EXPECT_EQ(setting_, w.value);
    EXPECT_EQ(d_.get_text(1010), "");
    EXPECT_EQ(d_.refusal(1009), std::string("Not taken: \"e1\"; the value must be from 0 to 50; ") + w.shown +
                                    " stays in use");
    // The "1" taken, then refused.
    type_keys(1009, "1e30");
    d_.user_finish_text(1009);
    EXPECT_EQ(setting_, 1.0);
    EXPECT_EQ(d_.get_text(1010), "at least 1") << "what the taken key wrote stays";
    EXPECT_EQ(d_.get_text(1009), "1e30");
    EXPECT_EQ(d_.refusal(1009), "Not taken: \"1e30\"; the value must be from 0 to 50; 1.000 stays in use");
  }
}

// ------------------------------------------------------------------ refused choices

#include <map>
#include <utility>
#include <vector>

namespace {

// A dialog with one control of every kind a person sets: a refused change
// of any of them shows the value in use again.
class RefusedChoice : public ::testing::Test {
 protected:
  static constexpr int check = 1001, radio_a = 1002, radio_b = 1003, radio_c = 1004, combo = 1005, list = 1006,
                       trackbar = 1007, scroll = 1008, box = 1009, spin = 1010;
  // What each control holds: a value, or for the box its text.
  using Shown = std::map<int, std::string>;

  void SetUp() override {
    platform::DialogTemplate t;
    std::string err;
    ASSERT_TRUE(platform::parse_dialog_template(
        "dialog 9040 \"Choices\" 200 100\n"
        "check 1001 \"Show\" row=0 col=0\n"
        "radio 1002 \"A\" row=1 col=0 group=3001\n"
        "radio 1003 \"B\" row=1 col=1 group=3001\n"
        "radio 1004 \"C\" row=1 col=2 group=3001\n"
        "combo 1005 \"\" row=2 col=0 items=\"one|two|three\"\n"
        "list 1006 \"\" row=3 col=0 items=\"p|q|r\"\n"
        "trackbar 1007 \"\" row=4 col=0 min=0 max=10\n"
        "scroll 1008 \"\" row=5 col=0 min=0 max=10\n"
        "edit 1009 \"\" row=6 col=0\n"
        "spin 1010 \"\" row=6 col=1 buddy=1009 min=1 max=20\n"
        "button 1 \"OK\" row=7 col=0\n",
        t, err))
        << err;
    platform::register_dialog_template(t);
    platform::set_front_end(&fe_);
    hook_ = platform::dialog_run_hooks.action;
    platform::dialog_run_hooks.action = [this](Dialog&, const platform::UserAction& a) {
      if (!keep_) return false;
      kept_.push_back(a);
      return true;
    };
    ASSERT_TRUE(d_.init(9040));
    // The values in use, as the program writes them.
    d_.set_logical(check, false);
    d_.set_logical(radio_b, true);
    d_.set_int(combo, 2);
    d_.set_int(list, 3);
    d_.set_int(trackbar, 4);
    d_.set_int(scroll, 6);
    d_.set_int(spin, 5);
    d_.set_text(box, "5.0 ms");
    for (int id : {check, radio_a, radio_b, radio_c, combo, list, trackbar, scroll, box, spin})
      d_.set_callback(id, [this](Dialog& d, int id, int) {
        ran_.push_back(id);
        if (!refuse_) return;
        platform::refuse_running_user_action();
        // Put back before the refusal is said.
        at_refusal_ = shown(d);
      });
  }
  void TearDown() override {
    platform::dialog_run_hooks.action = hook_;
    platform::set_front_end(nullptr);
  }
  static Shown shown(const Dialog& d) {
    Shown s;
    for (int id : {check, radio_a, radio_b, radio_c, combo, list, trackbar, scroll, spin})
      s[id] = std::to_string(d.get_int(id));
    s[box] = d.get_text(box) + " (in use: " + d.control(box).used + ")";
    return s;
  }
  static Shown with(Shown s, std::vector<std::pair<int, std::string>> changes) {
    for (auto& [id, v] : changes) s[id] = v;
    return s;
  }

  platform::headless::ScriptedResponder responder_;
  platform::headless::HeadlessFrontEnd fe_{&responder_};
  Dialog d_;
  std::function<bool(Dialog&, const platform::UserAction&)> hook_;
  bool refuse_ = true, keep_ = false;
  std::vector<platform::UserAction> kept_;
  std::vector<int> ran_;
  Shown at_refusal_;
};

struct Change {
  const char* what;
  std::function<void(Dialog&)> make;
  // What the controls show when it is taken (the others as in use).
  std::vector<std::pair<int, std::string>> taken;
};

const std::vector<Change>& changes() {
  static const std::vector<Change> c = {
      {"check box ticked", [](Dialog& d) { d.user_press(1001); }, {{1001, "1"}}},
      {"radio button pressed", [](Dialog& d) { d.user_press(1004); }, {{1003, "0"}, {1004, "1"}}},
      {"radio button set", [](Dialog& d) { d.user_set_int(1002, 1); }, {{1002, "1"}, {1003, "0"}}},
      {"combo entry chosen", [](Dialog& d) { d.user_select(1005, 3); }, {{1005, "3"}}},
      {"list entry chosen", [](Dialog& d) { d.user_select(1006, 1); }, {{1006, "1"}}},
      {"list entry double-clicked", [](Dialog& d) { d.user_double_click(1006, 2); }, {{1006, "2"}}},
      {"trackbar moved", [](Dialog& d) { d.user_set_int(1007, 9); }, {{1007, "9"}}},
      {"scroll bar moved", [](Dialog& d) { d.user_set_int(1008, 0); }, {{1008, "0"}}},
      {"up-down moved", [](Dialog& d) { d.user_set_int(1010, 7); }, {{1010, "7"}, {1009, "7 (in use: 7)"}}},
  };
  return c;
}

}  // namespace

// Each change, taken, shows what the person set; refused by its callback,
// every control shows the value in use again, already as the refusal is
// said, and a refused up-down's box does not run the up-down's own
// callback after its own.
TEST_F(RefusedChoice, ARefusedChangeOfEveryKindShowsTheValueInUseAgain) {
  const Shown in_use = shown(d_);
  ASSERT_EQ(in_use.at(box), "5.0 ms (in use: 5.0 ms)");
  for (const Change& c : changes()) {
    SCOPED_TRACE(c.what);
    // Taken, it shows what the person set.
    refuse_ = false;
    c.make(d_);
    const Shown taken = with(in_use, c.taken);
    ASSERT_NE(taken, in_use);
    EXPECT_EQ(shown(d_), taken);
    // Back to the values in use, as the program writes them.
    d_.set_logical(radio_b, true);
    for (const auto& [id, v] : in_use)
      if (id != box && id != radio_a && id != radio_b && id != radio_c) d_.set_int(id, std::stoi(v));
    d_.set_text(box, "5.0 ms");
    ASSERT_EQ(shown(d_), in_use);
    // Refused.
    refuse_ = true;
    ran_.clear();
    at_refusal_.clear();
    c.make(d_);
    EXPECT_EQ(at_refusal_, in_use) << "not put back before the refusal is said";
    EXPECT_EQ(shown(d_), in_use);
    EXPECT_EQ(ran_.size(), 1u) << "callbacks ran after the refusal";
  }
}

// The value in use is the one the last taken change gave, or the program
// wrote since; a callback that wrote its own control before refusing
// leaves the value in use before the change.
TEST_F(RefusedChoice, TheValueInUseIsTheLastTakenOrWritten) {
  refuse_ = false;
  d_.user_select(combo, 3);
  d_.user_set_int(spin, 8);
  d_.user_press(radio_a);
  refuse_ = true;
  d_.user_select(combo, 1);
  d_.user_set_int(spin, 2);
  d_.user_press(radio_c);
  EXPECT_EQ(d_.get_int(combo), 3);
  EXPECT_EQ(d_.get_int(spin), 8);
  EXPECT_EQ(d_.get_text(box), "8");
  EXPECT_EQ(std::vector<int>({d_.get_int(radio_a), d_.get_int(radio_b), d_.get_int(radio_c)}),
            std::vector<int>({1, 0, 0}));
  // Written by the program: in use.
  d_.set_int(trackbar, 2);
  d_.user_set_int(trackbar, 10);
  EXPECT_EQ(d_.get_int(trackbar), 2);
  // A callback that snaps its trackbar and then refuses.
  d_.set_callback(trackbar, [](Dialog& d, int id, int) {
    d.set_int(id, 5);
    platform::refuse_running_user_action();
  });
  d_.user_set_int(trackbar, 6);
  EXPECT_EQ(d_.get_int(trackbar), 2);
  // The box the up-down's callback wrote goes back with it.
  d_.set_callback(box, [](Dialog& d, int id, int) { d.set_text(id, d.get_text(id) + ".0 ms"); });
  d_.user_set_int(spin, 11);
  EXPECT_EQ(d_.get_int(spin), 8);
  EXPECT_EQ(d_.get_text(box), "8");
  EXPECT_EQ(d_.control(box).used, "8");
}

// A change that the dialog mechanism makes later shows the person's value
// while it waits (a list's entry is not its value till then); made and
// refused then, the control shows the value in use before it, or the one
// the program wrote meanwhile. Of two moves that wait, the first taken
// and the second refused, the first's value stays.
TEST_F(RefusedChoice, AChangeMadeLaterShowsThePersonsValueTillItIsMadeAndIsPutBackWhenRefused) {
  const Shown in_use = shown(d_);
  keep_ = true;
  for (const Change& c : changes()) {
    SCOPED_TRACE(c.what);
    kept_.clear();
    ran_.clear();
    c.make(d_);
    ASSERT_EQ(kept_.size(), 1u);
    EXPECT_TRUE(ran_.empty());
    const bool list_choice = kept_[0].kind != platform::UserAction::Kind::set_int;
    EXPECT_EQ(shown(d_), list_choice ? in_use : with(in_use, c.taken)) << "while it waits";
    keep_ = false;
    refuse_ = true;
    d_.perform(kept_[0]);
    keep_ = true;
    EXPECT_EQ(shown(d_), in_use) << "made and refused";
  }
  // Written by the program while it waits.
  kept_.clear();
  d_.user_set_int(trackbar, 9);
  d_.set_int(trackbar, 1);
  keep_ = false;
  d_.perform(kept_[0]);
  EXPECT_EQ(d_.get_int(trackbar), 1);
  // Two moves of the up-down: the first taken, the second refused.
  keep_ = true;
  kept_.clear();
  d_.user_set_int(spin, 12);
  d_.user_set_int(spin, 13);
  ASSERT_EQ(kept_.size(), 2u);
  EXPECT_EQ(d_.get_text(box), "13");
  keep_ = false;
  refuse_ = false;
  d_.perform(kept_[0]);
  refuse_ = true;
  d_.perform(kept_[1]);
  EXPECT_EQ(d_.get_int(spin), 12);
  EXPECT_EQ(d_.get_text(box), "12");
}
