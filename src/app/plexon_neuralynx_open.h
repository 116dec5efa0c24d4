// The reader thread's steps around the Plexon (.plx) and Neuralynx (.ntt,
// .ncs) readers: emptying the model, the message naming the format, the
// reader, and how its result ends the read.
#pragma once

#include "app/reader_thread.h"

ReadOutcome read_plx(platform::Dialog& dlg);
ReadOutcome read_ntt(platform::Dialog& dlg);
ReadOutcome read_ncs(platform::Dialog& dlg);
