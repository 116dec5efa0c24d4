// The windows a modal dialog works with, and where they go while it is
// open. Under a modal dialog the windows cannot be brought forward by the
// user, so each one it works with must be in view: when the dialog is on
// the screen they are laid out side by side in the part of the windows'
// area that no dialog covers (tile_windows), at their sizes where there is
// room, smaller where there is not, and kept in front of the other windows
// until the dialog closes; then they come back where and as large as the
// user left them. The dialogs that show their windows where the user put
// them (View, clean and split clusters, the voltage record display, Sorted
// waveforms, the spatio-temporal view) only keep them in front.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dialog.h"
#include "platform/units.h"

// The windows a dialog (by its template id) lays out, the most needed
// first; empty for a dialog that lays out none.
std::vector<int32_t> dialog_window_units(int template_id);
// The windows a dialog keeps in front where they are, without laying them
// out; empty for a dialog that keeps none so.
std::vector<int32_t> dialog_front_units(int template_id);

struct WindowPlace {
  int32_t unit = 0;
  platform::PixelRect outer;  // the window's outer rectangle, in the units' coordinates
};
// Where the windows of dialog `template_id` go in `area` while the dialogs
// `dialogs` (outer rectangles) are on the screen: each asks for its size in
// the window layout at the place where it is (or opens), a window's frame
// adding frame_width x frame_height to its client size.
std::vector<WindowPlace> plan_dialog_windows(int template_id, const platform::PixelRect& area,
                                             const std::vector<platform::PixelRect>& dialogs, int frame_width,
                                             int frame_height);

// Lays out the windows of a dialog that is on the screen: their places and
// sizes go into the window layout (where the openers take them while the
// dialog is open), the open ones move there, and an open window whose size
// changed is drawn again (window_hooks.redraw_dialog_windows). They are
// kept in front until the dialog closes. A dialog that lays out none keeps
// its windows of dialog_front_units in front, where they are.
void arrange_dialog_windows(platform::Dialog& dialog);
// The dialog has closed: the layout's places and sizes its arrangement
// wrote go back to what they were (a value changed meanwhile by anything
// else stays), an open window still where the arrangement put it goes
// back where it was and, drawn again, to its size; a window that a dialog
// under it lays out too stays as it is, for that dialog to give back. The
// windows of the dialog under it, if any, are kept in front again.
void dialog_windows_closed(platform::Dialog& dialog);
// Installs the two above as the platform's dialog watcher.
void install_dialog_window_arrangement();
