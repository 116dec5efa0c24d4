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
