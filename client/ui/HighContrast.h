// The one question the window layer asks the system about high contrast.
#pragma once

namespace ui {

// Whether the system's high-contrast scheme is on (SPI_GETHIGHCONTRAST with
// HCF_HIGHCONTRASTON). Defined alone in its own file, so that a test program
// can stand in for this question and nothing else.
bool SystemHighContrast();

} // namespace ui
