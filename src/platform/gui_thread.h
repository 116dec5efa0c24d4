// The GUI thread plays the part of the window thread: it runs every menu
// command, modal dialog, message box and control callback. Other threads
// reach it through these calls. A blocking call made on the GUI thread
// itself runs inline.
#pragma once

#include <chrono>
#include <functional>

namespace platform {

bool on_gui_thread();

// Queue fn on the GUI thread and return at once.
void post_to_gui(std::function<void()> fn);

// Queue fn on the GUI thread and return at once, unless a call queued
// under the same key has not started yet: then fn is dropped and that call
// runs in its place. At most one call per key waits in the queue however
// often it is posted, so a thread that hands the GUI its newest result
// (the call reading it when it runs) never fills the queue. A change of
// front end forgets the calls queued on the old one.
void post_to_gui_once(const void* key, std::function<void()> fn);

// Run fn on the GUI thread and wait until it has run.
void run_on_gui(const std::function<void()>& fn);

// On the GUI thread: process queued GUI work until pred() is true or the
// timeout passes; returns pred()'s last value. Elsewhere: sleep-poll pred.
bool pump_until(const std::function<bool()>& pred,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

}  // namespace platform
