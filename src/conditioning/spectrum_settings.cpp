// Storage of the HP spectrum tool's values.
#include "conditioning/spectrum_settings.h"

bool spectrum_colour_scale = false;
float spectrum_gamma = 2.0f;
