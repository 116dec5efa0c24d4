// The reader thread's steps around the readers of DUVA (.srf), Polytrode
// Recording Format (.prf), Multi Channel Systems (.mcd and HDF5) and NWB
// files: what is closed, asked and reported before and after each reader,
// and how its result ends the read.
#pragma once

#include "app/reader_thread.h"
#include "platform/dialog.h"

ReadOutcome read_duva(platform::Dialog& dlg);
ReadOutcome read_prf(platform::Dialog& dlg);
ReadOutcome read_mcs_hdf(platform::Dialog& dlg);
ReadOutcome read_nwb(platform::Dialog& dlg);
ReadOutcome read_mcd(platform::Dialog& dlg);
