/*
 * Checks from two tables how a mask byte turns into lock flags and how those flags decide whether
 * a keyboard event is swallowed. Rows of the first table pass through LockFlagsFromMask and then
 * ShouldSwallowKeyEvent, so they test both together; the second table tests the mask conversion
 * alone. If only the first test fails, the decision is the place to look rather than the bits.
 * Both functions take plain values, so no hook, window or real key press is needed.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "KeyFilter.h"

namespace {

// The system's values, written out so that the table reads like a key log.
constexpr int kAction = 0;
constexpr int kNoRemove = 3; // a hook code other than HC_ACTION
constexpr std::uintptr_t kKeyDown = 256;
constexpr std::uintptr_t kKeyUp = 257;
// Its value lies between the key-up and system key-down messages, so its row would catch a filter
// that accepted the whole range from 256 to 261.
constexpr std::uintptr_t kChar = 258;
// Windows reports a key pressed while Alt is held with the system variant of the message, so the
// rows with Alt pair this or kSysKeyUp with kAlt.
constexpr std::uintptr_t kSysKeyDown = 260;
constexpr std::uintptr_t kSysKeyUp = 261;
// Alt travels inside the event's flags, whereas the Ctrl state is handed to the filter as a
// separate argument.
constexpr std::uint32_t kAlt = 32; // event flag: Alt is down
constexpr std::uint32_t kNoFlags = 0;
constexpr std::uint32_t kTab = 9, kEscape = 27, kLeftWin = 91, kRightWin = 92, kApps = 93;
constexpr std::uint32_t kF4 = 115, kDelete = 46, kLetterA = 65;
// The last two fields of a row are both bool; these names keep the Ctrl state apart from the
// expected result.
constexpr bool kCtrl = true, kNoCtrl = false;

// Rows are filled by position, so the order of the fields matters: two neighbouring numbers
// exchanged in a row can still compile and would test something else.
struct KeyCase {
    const char* name;
    std::uint8_t mask;
    int code;
    std::uintptr_t message;
    std::uint32_t vk;
    std::uint32_t eventFlags;
    bool ctrlHeld;
    bool swallowed;
};

// Shift has no field, so "Alt+Shift+Tab" carries the same input as "Alt+Tab press", and
// "Ctrl+Shift+Esc" the same as "Ctrl+Esc": the filter decides without knowing about Shift.
TEST(KeyFilter, DecidesWhichEventsToSwallow) {
    // Mask 28 is 4 + 8 + 16, the three blocking flags together, so its rows cannot tell which flag
    // caught a key. The rows with one flag do: Alt+Esc goes with Alt+Tab under 4, and Ctrl+Esc
    // with the Windows keys under 8. Releases are expected to be swallowed like presses.
    const KeyCase cases[] = {
        // The client's mask 28.
        {"left Windows key press", 28, kAction, kKeyDown, kLeftWin, kNoFlags, kNoCtrl, true},
        {"left Windows key release", 28, kAction, kKeyUp, kLeftWin, kNoFlags, kNoCtrl, true},
        {"right Windows key press", 28, kAction, kKeyDown, kRightWin, kNoFlags, kNoCtrl, true},
        {"right Windows key with Alt", 28, kAction, kSysKeyDown, kRightWin, kAlt, kNoCtrl, true},
        {"Apps key press", 28, kAction, kKeyDown, kApps, kNoFlags, kNoCtrl, true},
        {"Apps key release", 28, kAction, kKeyUp, kApps, kNoFlags, kNoCtrl, true},
        {"Alt+Tab press", 28, kAction, kSysKeyDown, kTab, kAlt, kNoCtrl, true},
        {"Alt+Tab release", 28, kAction, kSysKeyUp, kTab, kAlt, kNoCtrl, true},
        {"Alt+Shift+Tab", 28, kAction, kSysKeyDown, kTab, kAlt, kNoCtrl, true},
        {"Alt+Esc", 28, kAction, kSysKeyDown, kEscape, kAlt, kNoCtrl, true},
        {"Ctrl+Esc", 28, kAction, kKeyDown, kEscape, kNoFlags, kCtrl, true},
        {"Ctrl+Esc release", 28, kAction, kKeyUp, kEscape, kNoFlags, kCtrl, true},
        {"Ctrl+Shift+Esc", 28, kAction, kKeyDown, kEscape, kNoFlags, kCtrl, true},
        {"plain Tab", 28, kAction, kKeyDown, kTab, kNoFlags, kNoCtrl, false},
        {"Ctrl+Tab", 28, kAction, kKeyDown, kTab, kNoFlags, kCtrl, false},
        {"plain Esc", 28, kAction, kKeyDown, kEscape, kNoFlags, kNoCtrl, false},
        {"plain Esc release", 28, kAction, kKeyUp, kEscape, kNoFlags, kNoCtrl, false},
        {"Alt+F4", 28, kAction, kSysKeyDown, kF4, kAlt, kNoCtrl, false},
        {"Ctrl+Alt+Del", 28, kAction, kSysKeyDown, kDelete, kAlt, kCtrl, false},
        {"a letter", 28, kAction, kKeyDown, kLetterA, kNoFlags, kNoCtrl, false},
        // Only key messages of an action are judged.
        {"code other than HC_ACTION", 28, kNoRemove, kKeyDown, kLeftWin, kNoFlags, kNoCtrl, false},
        {"negative code", 28, -1, kSysKeyDown, kTab, kAlt, kNoCtrl, false},
        {"message that is no key message", 28, kAction, kChar, kLeftWin, kNoFlags, kNoCtrl, false},
        {"message zero", 28, kAction, 0, kApps, kNoFlags, kNoCtrl, false},
        // Mask 0, as after the window closed: everything passes.
        {"mask 0: Windows key", 0, kAction, kKeyDown, kLeftWin, kNoFlags, kNoCtrl, false},
        {"mask 0: Apps key", 0, kAction, kKeyDown, kApps, kNoFlags, kNoCtrl, false},
        {"mask 0: Alt+Tab", 0, kAction, kSysKeyDown, kTab, kAlt, kNoCtrl, false},
        {"mask 0: Alt+Esc", 0, kAction, kSysKeyDown, kEscape, kAlt, kNoCtrl, false},
        {"mask 0: Ctrl+Esc", 0, kAction, kKeyDown, kEscape, kNoFlags, kCtrl, false},
        // Each flag alone.
        {"Alt+Tab flag: Alt+Tab", 4, kAction, kSysKeyDown, kTab, kAlt, kNoCtrl, true},
        {"Alt+Tab flag: Alt+Esc", 4, kAction, kSysKeyDown, kEscape, kAlt, kNoCtrl, true},
        {"Alt+Tab flag: Ctrl+Esc", 4, kAction, kKeyDown, kEscape, kNoFlags, kCtrl, false},
        {"Alt+Tab flag: Windows key", 4, kAction, kKeyDown, kLeftWin, kNoFlags, kNoCtrl, false},
        {"Alt+Tab flag: Apps key", 4, kAction, kKeyDown, kApps, kNoFlags, kNoCtrl, false},
        {"Windows flag: left key", 8, kAction, kKeyDown, kLeftWin, kNoFlags, kNoCtrl, true},
        {"Windows flag: right key", 8, kAction, kKeyDown, kRightWin, kNoFlags, kNoCtrl, true},
        {"Windows flag: Ctrl+Esc", 8, kAction, kKeyDown, kEscape, kNoFlags, kCtrl, true},
        {"Windows flag: Alt+Esc", 8, kAction, kSysKeyDown, kEscape, kAlt, kNoCtrl, false},
        {"Windows flag: Alt+Tab", 8, kAction, kSysKeyDown, kTab, kAlt, kNoCtrl, false},
        {"Windows flag: Apps key", 8, kAction, kKeyDown, kApps, kNoFlags, kNoCtrl, false},
        {"Apps flag: Apps key", 16, kAction, kKeyDown, kApps, kNoFlags, kNoCtrl, true},
        {"Apps flag: Windows key", 16, kAction, kKeyDown, kLeftWin, kNoFlags, kNoCtrl, false},
        {"Apps flag: Alt+Tab", 16, kAction, kSysKeyDown, kTab, kAlt, kNoCtrl, false},
        {"taskbar flag swallows nothing", 1, kAction, kKeyDown, kLeftWin, kNoFlags, kNoCtrl, false},
        {"task manager flag swallows nothing", 2, kAction, kKeyDown, kEscape, kNoFlags, kCtrl,
         false},
        {"bits 5 to 7 swallow nothing", 0xE0, kAction, kKeyDown, kApps, kNoFlags, kNoCtrl, false},
    };
    for (const KeyCase& c : cases) {
        // Adds the row's name to a failure message, as every row shares the same expectation; it
        // lasts until the end of the loop body.
        SCOPED_TRACE(c.name);
        // For the first row, 28 sets BlockWindowsKeys, so key 91 with message 256 must give true;
        // the same key and message with hook code 3 must give false.
        EXPECT_EQ(ShouldSwallowKeyEvent(LockFlagsFromMask(c.mask), c.code, c.message, c.vk,
                                        c.eventFlags, c.ctrlHeld),
                  c.swallowed);
    }
}

// The bools stand in the order of the mask's bits, from 1 up to 16. Mask 28 therefore reads false,
// false, true, true, true.
struct MaskCase {
    std::uint8_t mask;
    bool hideTaskbar, disableTaskManager, blockAltTab, blockWindowsKeys, blockAppsKey;
};

TEST(KeyFilter, MaskBitsBecomeFlags) {
    // Each of the five bits appears alone, so two exchanged bits would show. The rows from 0x20 on
    // check that the upper three bits are ignored: 0xFC is 0xE0 + 28 and must give the same flags
    // as 28, and 0xFF the same as 31.
    const MaskCase cases[] = {
        {0, false, false, false, false, false},    {1, true, false, false, false, false},
        {2, false, true, false, false, false},     {4, false, false, true, false, false},
        {8, false, false, false, true, false},     {16, false, false, false, false, true},
        {28, false, false, true, true, true},      {31, true, true, true, true, true},
        {0x20, false, false, false, false, false}, {0xE0, false, false, false, false, false},
        {0xFC, false, false, true, true, true},    {0xFF, true, true, true, true, true},
    };
    for (const MaskCase& c : cases) {
        // Without the cast the stream would print the std::uint8_t as a character instead of a
        // number.
        SCOPED_TRACE(testing::Message() << "mask " << int(c.mask));
        const LockFlags flags = LockFlagsFromMask(c.mask);
        // EXPECT rather than ASSERT lets one run report every wrong flag of a row and still go on
        // to the remaining masks.
        EXPECT_EQ(flags.HideTaskbar, c.hideTaskbar);
        EXPECT_EQ(flags.DisableTaskManager, c.disableTaskManager);
        EXPECT_EQ(flags.BlockAltTab, c.blockAltTab);
        EXPECT_EQ(flags.BlockWindowsKeys, c.blockWindowsKeys);
        EXPECT_EQ(flags.BlockAppsKey, c.blockAppsKey);
    }
}

} // namespace
