// The listing of the hook tables: it names every table of upward calls the
// source declares and every member of each, an empty member is reported
// by name, and a replaced member is seen and put back. (That both programs
// fill every member after their own start-up is checked on the programs
// themselves: the scenario runner after every start, and the desktop
// program's --check-start-up.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/hook_tables.h"
#include "core/stage_hooks.h"
#include "graphics/window_units.h"
#include "pairs/merge_split_decision.h"
#include "replaced_hook.h"

namespace fs = std::filesystem;

namespace {

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The globals of src/ whose type holds calls to routines: a std::function
// (or an alias of one), an array of them, or a struct with such members.
std::set<std::string> declared_hook_globals() {
  std::vector<std::string> headers;
  for (const auto& e : fs::recursive_directory_iterator(fs::path(BW_SOURCE_DIR) / "src"))
    if (e.path().extension() == ".h") headers.push_back(read_text(e.path()));
  std::set<std::string> callable = {"std::function"};
  const std::regex alias(R"(using\s+(\w+)\s*=\s*std::function<)");
  for (const std::string& h : headers)
    for (std::sregex_iterator m(h.begin(), h.end(), alias), end; m != end; ++m) callable.insert((*m)[1]);
  auto holds_callable = [&](const std::string& text) {
    return std::any_of(callable.begin(), callable.end(),
                       [&](const std::string& c) { return text.find(c) != std::string::npos; });
  };
  std::set<std::string> hook_structs;
  const std::regex structure(R"(struct\s+(\w+)\s*\{([^}]*)\};)");
  for (const std::string& h : headers)
    for (std::sregex_iterator m(h.begin(), h.end(), structure), end; m != end; ++m)
      if (holds_callable((*m)[2])) hook_structs.insert((*m)[1]);
  std::set<std::string> globals;
  const std::regex declaration(R"(\n\s*extern\s+([^;]+?)\s+(\w+)\s*;)");
  for (const std::string& h : headers)
    for (std::sregex_iterator m(h.begin(), h.end(), declaration), end; m != end; ++m) {
      const std::string type = (*m)[1];
      if (holds_callable(type) || hook_structs.count(type)) globals.insert((*m)[2]);
    }
  return globals;
}

TEST(HookTables, TheListingCoversEveryTableTheSourceDeclares) {
  const std::set<std::string> declared = declared_hook_globals();
  // The scan itself finds the tables it must: a table, a loose hook, an
  // array of readers.
  for (const char* known : {"reader_thread_steps", "window_hooks", "draw_ugm_pair_hook", "format_readers"})
    EXPECT_TRUE(declared.count(known)) << known;
  const std::vector<std::string> listed = listed_hook_globals();
  for (const std::string& g : declared)
    EXPECT_NE(std::find(listed.begin(), listed.end(), g), listed.end()) << g << " is not in the listing";
}

TEST(HookTables, EachListingNamesEveryMemberOfItsTable) {
  std::vector<std::string> faults;
  const std::vector<HookMember> members = list_hook_members(faults);
  EXPECT_EQ(faults, std::vector<std::string>{});
  // Worked counts from the declarations: 9 reader steps, 39 window hooks.
  auto count = [&](const std::string& table) {
    return std::count_if(members.begin(), members.end(), [&](const HookMember& m) { return m.table == table; });
  };
  EXPECT_EQ(count("reader_thread_steps"), 9);
  EXPECT_EQ(count("window_hooks"), 39);
  EXPECT_EQ(count("format_readers"), 16);
}

TEST(HookTables, AnEmptyMemberIsNamedAndOptionalOnesAreNot) {
  // The tables as the programs fill them (the test entry installs them).
  EXPECT_EQ(hook_table_faults(), std::vector<std::string>{});
  {
    ReplacedHook flags(work_file_steps.recompute_pair_overlap_flags, nullptr);
    ReplacedHook draw(draw_ugm_pair_hook, nullptr);
    EXPECT_EQ(hook_table_faults(), (std::vector<std::string>{"work_file_steps.recompute_pair_overlap_flags has no routine",
                                                             "draw_ugm_pair_hook has no routine"}));
  }
  EXPECT_EQ(hook_table_faults(), std::vector<std::string>{});
}

TEST(HookTables, AReplacedMemberIsSeenAndPutBack) {
  const SavedHookTables saved;
  EXPECT_EQ(saved.changed_members(), std::vector<std::string>{});
  // Another routine of the same type is a change too.
  reader_thread_steps.redraw_voltage_record = reader_thread_steps.show_voltage_record;
  window_hooks.redraw_pc_window_if_open = nullptr;
  EXPECT_EQ(saved.changed_members(), (std::vector<std::string>{"reader_thread_steps.redraw_voltage_record",
                                                               "window_hooks.redraw_pc_window_if_open"}));
  saved.restore();
  EXPECT_EQ(saved.changed_members(), std::vector<std::string>{});
}

}  // namespace
