// The binding of menu items and toolbar buttons to command routines, by
// routine name. Routines that are not built yet are bound to one stand-in
// that says so in the run log.
#pragma once

#include <functional>
#include <string>

// The action that runs the named command routine; `label` (access keys
// stripped) names the command in the stand-in's "... is not available yet".
std::function<void()> command_action(const std::string& routine, const std::string& label);
// True when the routine is built (not the stand-in).
bool command_available(const std::string& routine);
// The stand-in: writes "<label> is not available yet" to the run log.
void command_not_available(const std::string& label);
