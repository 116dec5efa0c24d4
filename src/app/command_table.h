// The binding of menu items and toolbar buttons to command routines, by
// routine name.
#pragma once

#include <functional>
#include <string>
#include <vector>

// The action that runs the named command routine; empty for a name the
// table does not know (the start-up check reports such items). `label`
// names the command in messages.
std::function<void()> command_action(const std::string& routine, const std::string& label);
// True when the table holds the routine.
bool command_available(const std::string& routine);
// The menu items and toolbar buttons now set up whose routine the table
// does not hold, one line each ("Menu > Item has no routine").
std::vector<std::string> commands_without_routine();
