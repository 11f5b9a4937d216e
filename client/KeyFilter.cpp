#include "KeyFilter.h"

LockFlags LockFlagsFromMask(std::uint8_t mask) {
    LockFlags flags;
    flags.HideTaskbar = (mask & 1) != 0;
    flags.DisableTaskManager = (mask & 2) != 0;
    flags.BlockAltTab = (mask & 4) != 0;
    flags.BlockWindowsKeys = (mask & 8) != 0;
    flags.BlockAppsKey = (mask & 16) != 0;
    return flags;
}

namespace {

bool IsKeyMessage(std::uintptr_t message) {
    return message == keys::kWmKeyDown || message == keys::kWmKeyUp ||
           message == keys::kWmSysKeyDown || message == keys::kWmSysKeyUp;
}

} // namespace

// Runs for every key event of the desktop: comparisons only.
bool ShouldSwallowKeyEvent(const LockFlags& flags, int code, std::uintptr_t message,
                           std::uint32_t vkCode, std::uint32_t eventFlags, bool ctrlHeld) {
    if (code != keys::kHcAction || !IsKeyMessage(message)) return false;
    const bool altHeld = (eventFlags & keys::kAltDownFlag) != 0;

    if (flags.BlockWindowsKeys &&
        (vkCode == keys::kVkLeftWindows || vkCode == keys::kVkRightWindows))
        return true;
    if (flags.BlockAppsKey && vkCode == keys::kVkApps) return true;
    if (flags.BlockAltTab && altHeld && (vkCode == keys::kVkTab || vkCode == keys::kVkEscape))
        return true;
    // Ctrl+Esc opens the Start menu just as the Windows keys do; Ctrl+Shift+Esc
    // is the same key with Ctrl held and goes with it.
    if (flags.BlockWindowsKeys && ctrlHeld && vkCode == keys::kVkEscape) return true;
    return false;
}
