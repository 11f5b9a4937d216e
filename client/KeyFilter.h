// The desktop lock's rules without the system around them: which parts of
// the lock a mask arms, and whether the keyboard hook swallows a key event.
// Kept free of Windows headers so that the decision is tested natively.
#pragma once

#include <cstdint>

// What the lock mask asks for; bits 5 to 7 of the mask mean nothing.
struct LockFlags {
    bool HideTaskbar;        // bit 0: the taskbar window is hidden
    bool DisableTaskManager; // bit 1: screen-saver-running flag and task manager policy
    bool BlockAltTab;        // bit 2: Alt+Tab and Alt+Esc are swallowed
    bool BlockWindowsKeys;   // bit 3: both Windows keys and Ctrl+Esc are swallowed
    bool BlockAppsKey;       // bit 4: the application (context menu) key is swallowed
};

LockFlags LockFlagsFromMask(std::uint8_t mask);

// The values of the low-level keyboard hook's interface that the decision
// looks at, as the system defines them.
namespace keys {
constexpr int kHcAction = 0;
constexpr std::uintptr_t kWmKeyDown = 256;
constexpr std::uintptr_t kWmKeyUp = 257;
constexpr std::uintptr_t kWmSysKeyDown = 260;
constexpr std::uintptr_t kWmSysKeyUp = 261;
constexpr std::uint32_t kAltDownFlag = 32; // in the event's flags
constexpr std::uint32_t kVkTab = 9;
constexpr std::uint32_t kVkEscape = 27;
constexpr std::uint32_t kVkLeftWindows = 91;
constexpr std::uint32_t kVkRightWindows = 92;
constexpr std::uint32_t kVkApps = 93;
} // namespace keys

// True when the hook is to swallow the event: it then reaches no window and
// no later hook. Presses and releases are judged alike. code, message,
// vkCode and eventFlags are the hook's own arguments; ctrlHeld is the state
// of the Ctrl key, which the event itself does not carry.
bool ShouldSwallowKeyEvent(const LockFlags& flags, int code, std::uintptr_t message,
                           std::uint32_t vkCode, std::uint32_t eventFlags, bool ctrlHeld);
