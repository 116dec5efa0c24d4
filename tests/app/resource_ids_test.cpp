// Each string-table id and each dialog template id is defined once: a
// second definition would make what a dialog shows depend on the order in
// which the resource files are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resources.h"

namespace {

TEST(ResourceIds, NoStringIdIsDefinedTwice) {
  EXPECT_EQ(resources::repeated_string_ids(), std::vector<int>{});
  // The reclaim help that the View and the Post-processing dialogs both
  // show is the one text of id 181.
  EXPECT_EQ(resources::load_string(181).rfind("This procedure attempts to reclaim unclustered events", 0), 0u);
}

TEST(ResourceIds, NoDialogTemplateIdIsDefinedTwice) {
  EXPECT_EQ(resources::repeated_dialog_template_ids(), std::vector<int>{});
}

}  // namespace
