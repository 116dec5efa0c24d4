// The fonts the test programs draw text with: those of tests/fonts (DejaVu
// Sans, regular and bold) and no other, through the font configuration
// CMake writes into the build tree from tests/fonts/fonts.conf.in, whatever
// fonts the machine has. A picture, a text width or a dialog's layout that a
// test compares is then the same on every machine; with the machine's
// configuration "Arial" is whatever the machine maps it to (Nimbus Sans
// where the URW base-35 fonts are installed, a condensed face for a narrow
// width where DejaVu's condensed faces are). The programs a test starts (the
// scenario runner) inherit the setting.
#pragma once

#include <cstdlib>

// First thing in main: the GUI application reads the configuration once.
inline void use_the_test_fonts() { setenv("FONTCONFIG_FILE", BW_TEST_FONT_CONFIG, 1); }
