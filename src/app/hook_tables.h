// Every table of upward calls in one place: the routine that fills them at
// start-up (each stage installs the members whose routines it owns), and
// the listing that says, member by member, whether a routine is there.
//
// The listing walks each table member by member and proves that it named
// every member: the members it visited must cover the table's bytes from
// its first to its last without a gap. A member added to a table and left
// out here therefore shows up as a fault of the listing, and a member
// that no stage fills shows up as empty, unless the listing marks it
// optional with the reason an empty one is acceptable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Fills every hook table with the routines of the stages that own them.
// Run by the programs' start-up before anything can call up; running it
// again puts back what a test replaced.
void install_hook_tables();

// One member of one table as it stands now.
struct HookMember {
  std::string table;   // the global's name ("window_hooks")
  std::string member;  // the member's name; empty for a hook that is a global of its own
  bool filled = false;
  std::string optional;  // why an empty member is acceptable; empty: a routine is required
  // What the member holds: the type of its routine, and the routine's
  // address when it is a plain function (so that two different functions
  // of one type differ).
  std::string routine_type;
  uintptr_t routine_address = 0;
};

// Every member of every table, table by table in declaration order.
// listing_faults receives a line for each table whose listing does not
// cover all its members.
std::vector<HookMember> list_hook_members(std::vector<std::string>& listing_faults);

// The names of the globals that the listing covers (for the check that no
// table of upward calls is left out of it).
std::vector<std::string> listed_hook_globals();

// One line per required member left empty and per listing fault; empty
// when every member is in place.
std::vector<std::string> hook_table_faults();

// The programs' start-up check, once the menus are set up: the hook table
// faults and every menu item or toolbar button without a routine. Each
// fault goes to the run log and the Messages dialog; returns the faults.
std::vector<std::string> startup_faults();
std::vector<std::string> check_startup();

// A copy of every table (for tests that replace members: the copy taken
// before puts the tables back).
struct HookTablesCopy;
class SavedHookTables {
 public:
  SavedHookTables();
  ~SavedHookTables();
  SavedHookTables(const SavedHookTables&) = delete;
  SavedHookTables& operator=(const SavedHookTables&) = delete;
  // Members whose routine differs from the copy's ("table.member").
  std::vector<std::string> changed_members() const;
  // Puts every table back as the copy holds it.
  void restore() const;

 private:
  HookTablesCopy* copy_;
};
