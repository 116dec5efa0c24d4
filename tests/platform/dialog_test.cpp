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
