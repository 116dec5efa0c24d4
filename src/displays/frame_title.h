// The main frame's title (the program name, or the name with the recording).
#pragma once

#include <string>

void set_frame_title(const std::string& title);
