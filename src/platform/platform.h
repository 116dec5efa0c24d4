// The platform layer: everything the domain code needs of a windowing
// system, in plain C++ terms. Subsystems include this header (or one of the
// headers it pulls in) and never Qt. A front end (Qt widgets for people,
// headless for tests and scenarios) shows the models kept here.
#pragma once

#include "platform/canvas.h"
#include "platform/dialog.h"
#include "platform/file_writer.h"
#include "platform/frame_routines.h"
#include "platform/front_end.h"
#include "platform/gui_thread.h"
#include "platform/menus.h"
#include "platform/questions.h"
#include "platform/run_log.h"
#include "platform/system.h"
#include "platform/units.h"
#include "platform/workers.h"
