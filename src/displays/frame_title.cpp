// Sets the frame's title through the platform layer.
#include "displays/frame_title.h"

#include "platform/platform.h"

void set_frame_title(const std::string& title) { platform::set_frame_title(title); }
