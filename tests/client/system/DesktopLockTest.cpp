/*
 * Exercises the desktop lock through its global flags, its keyboard hook and the policy value it
 * writes for the current user. The fixture installs the hook before each test and removes it
 * afterwards; LockDesktop turns a bit mask into flags, and a mask of 0 clears them. The tests then
 * look at the flags, the registry and the result of the hook procedure. The registry tests also
 * settle ownership: a policy value that was there beforehand has to survive.
 */
#include "SystemTestSupport.h"

#include "dWinUnit.h"

namespace {

using testsupport::KeyExists;
using testsupport::ReadValue;
using testsupport::WriteValue;

constexpr const char* kPolicyKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";

class DesktopLockTest : public ::testing::Test {
  protected:
    void SetUp() override { InitializeDesktopLock(); }
    // Also runs after tests that have already removed the hook themselves, so finalizing has to
    // bear repetition.
    void TearDown() override { FinalizeDesktopLock(); }

    static bool AnyFlagSet() {
        return HideTaskbar || DisableTaskManager || BlockAltTab || BlockWindowsKeys || BlockAppsKey;
    }
};

TEST_F(DesktopLockTest, HookIsInstalledWithEveryFlagClear) {
    EXPECT_NE(KeyboardHook, nullptr);
    EXPECT_FALSE(AnyFlagSet());
    FinalizeDesktopLock();
    EXPECT_EQ(KeyboardHook, nullptr);
    FinalizeDesktopLock(); // a second time has nothing left to remove
}

TEST_F(DesktopLockTest, MasksArmAndDisarmTheFlags) {
    // 28 is 4 + 8 + 16. Bits 1 and 2 are absent, so the taskbar and Task Manager flags stay clear.
    EXPECT_TRUE(LockDesktop(28));
    EXPECT_FALSE(HideTaskbar);
    EXPECT_FALSE(DisableTaskManager);
    EXPECT_TRUE(BlockAltTab);
    EXPECT_TRUE(BlockWindowsKeys);
    EXPECT_TRUE(BlockAppsKey);
    EXPECT_TRUE(LockDesktop(0));
    EXPECT_FALSE(AnyFlagSet());
}

TEST_F(DesktopLockTest, PolicyValueAnAdministratorPlacedIsKept) {
    // The value is there before the first LockDesktop and none of the masks carries the Task
    // Manager bit 2, so two rounds of arming and clearing must neither change nor delete it.
    WriteValue(HKEY_CURRENT_USER, kPolicyKey, "DisableTaskMgr", "1");
    for (std::uint8_t mask : {28, 0, 28, 0}) {
        SCOPED_TRACE(testing::Message() << "mask " << int(mask));
        LockDesktop(mask);
        const testsupport::RegValue value =
            ReadValue(HKEY_CURRENT_USER, kPolicyKey, "DisableTaskMgr");
        EXPECT_TRUE(value.exists);
        EXPECT_EQ(value.data, "1");
    }
}

TEST_F(DesktopLockTest, WithoutTheTaskManagerBitThePolicyKeyIsLeftAlone) {
    // The result is ignored because the key may not exist yet; the assertion below settles the
    // starting state.
    RegDeleteKeyA(HKEY_CURRENT_USER, kPolicyKey);
    ASSERT_FALSE(KeyExists(HKEY_CURRENT_USER, kPolicyKey));
    LockDesktop(28);
    LockDesktop(0);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kPolicyKey));
}

TEST_F(DesktopLockTest, TaskManagerBitWritesThePolicyAndClearingDeletesIt) {
    RegDeleteKeyA(HKEY_CURRENT_USER, kPolicyKey);
    LockDesktop(2);
    const testsupport::RegValue value = ReadValue(HKEY_CURRENT_USER, kPolicyKey, "DisableTaskMgr");
    EXPECT_TRUE(value.exists);
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value.data, "1");
    // With a second value in the key, clearing may remove DisableTaskMgr but not the key as a
    // whole.
    WriteValue(HKEY_CURRENT_USER, kPolicyKey, "Other", "kept");
    LockDesktop(0);
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kPolicyKey, "DisableTaskMgr").exists);
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, kPolicyKey, "Other").exists);
    // Deleted once: a value placed afterwards is not this process's.
    WriteValue(HKEY_CURRENT_USER, kPolicyKey, "DisableTaskMgr", "1");
    LockDesktop(0);
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, kPolicyKey, "DisableTaskMgr").exists);
}

TEST_F(DesktopLockTest, WithoutTheHookTheOtherStepsStillRun) {
    FinalizeDesktopLock();
    // 30 is 28 + 2, so the policy value is requested as well. The false result reports the missing
    // hook, yet flags and registry are still brought up to date.
    EXPECT_FALSE(LockDesktop(30));
    EXPECT_TRUE(BlockWindowsKeys);
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, kPolicyKey, "DisableTaskMgr").exists);
    EXPECT_FALSE(LockDesktop(0));
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kPolicyKey, "DisableTaskMgr").exists);
}

// The hook procedure called as the system would: it swallows what the
// armed flags say and passes the rest on.
TEST_F(DesktopLockTest, HookProcedureFollowsTheFlags) {
    struct Case {
        const char* name;
        std::uint8_t mask;
        WPARAM message;
        DWORD vk;
        DWORD flags;
        LRESULT result;
    };
    const Case cases[] = {
        {"Windows key armed", 28, WM_KEYDOWN, VK_LWIN, 0, 1},
        {"Apps key release armed", 28, WM_KEYUP, VK_APPS, 0, 1},
        {"Alt+Tab armed", 28, WM_SYSKEYDOWN, VK_TAB, LLKHF_ALTDOWN, 1},
        {"Esc without Ctrl passes", 28, WM_KEYDOWN, VK_ESCAPE, 0, 0},
        {"Windows key disarmed", 0, WM_KEYDOWN, VK_LWIN, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockDesktop(c.mask);
        // Zeroed first, so that no leftover field can influence the result.
        KBDLLHOOKSTRUCT event = {};
        event.vkCode = c.vk;
        event.flags = c.flags;
        EXPECT_EQ(KeyboardHookProc(HC_ACTION, c.message, reinterpret_cast<LPARAM>(&event)),
                  c.result);
    }
}

} // namespace
