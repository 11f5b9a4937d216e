// Asks the system whether the high-contrast scheme is on. Nothing else
// belongs in this file: a test program links its own answer instead.
#include "HighContrast.h"

#include <windows.h>

namespace ui {

bool SystemHighContrast() {
    HIGHCONTRASTA contrast{};
    contrast.cbSize = sizeof contrast;
    return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

} // namespace ui
