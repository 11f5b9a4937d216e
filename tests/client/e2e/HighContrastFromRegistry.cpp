// Stands in, in the test build of Palvex, for the one question that Wine
// cannot answer: its SPI_GETHIGHCONTRAST always says "off", and nothing
// switches the scheme on. This answer reads the flag where Windows keeps it,
// HKCU\Control Panel\Accessibility\HighContrast "Flags" (a decimal string;
// bit 0 is HCF_HIGHCONTRASTON), so a test turns the scheme on by writing
// the prefix's registry, as the control panel does, and says so with
// WM_SETTINGCHANGE.
#include <windows.h>

#include <cstdlib>

#include "ui/HighContrast.h"

namespace ui {

bool SystemHighContrast() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Control Panel\\Accessibility\\HighContrast", 0,
                      KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    char flags[32] = {};
    DWORD size = sizeof flags - 1;
    DWORD type = 0;
    const LONG read =
        RegQueryValueExA(key, "Flags", nullptr, &type, reinterpret_cast<BYTE*>(flags), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ &&
           (std::strtoul(flags, nullptr, 10) & HCF_HIGHCONTRASTON) != 0;
}

} // namespace ui
