// Values of the HP spectrum tool (development layout).
#pragma once

extern bool spectrum_colour_scale;
extern float spectrum_gamma;
