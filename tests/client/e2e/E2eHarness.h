// The fixtures of the end-to-end tests: a private test folder inside the
// throwaway Wine prefix, the stand-in file server and its call log, the
// log-off sentinel, the drive P: that appears on demand, and Palvex itself.
// Every process a test starts is ended (message boxes first) when it ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "WinDriver.h"

namespace e2e {

// One line of the stand-in's log, split at tabs.
using MprCall = std::vector<std::string>;

// The Windows path of a helper built with the tests.
std::string BuiltFile(const char* unixPath);

class E2eTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A process that the fixture ends after the test.
    windriver::Process& Track(windriver::Process process);

    // Makes the program of that file name load the stand-in mpr.dll from its
    // own folder. Wine takes WINEDLLOVERRIDES only from the unix side, so
    // the override is the per-application one of the prefix's registry.
    static void LoadStandInFor(const std::string& exeName);
    static void LoadWinesOwnFor(const std::string& exeName);
    // The stand-in's settings for a program; `refuse` and `connected` as for
    // BREVALIS_MPR_REFUSE and BREVALIS_MPR_CONNECTED (see MprStandIn.cpp).
    windriver::Environment ServerEnvironment(const std::string& refuse = "",
                                             const std::string& connected = "") const;
    std::vector<MprCall> MprCalls() const;
    // What a logon with these credentials asks of the server (the personal
    // share on p:, mes_partages on q:), and what the log-off cancels.
    static std::vector<MprCall> LogonCalls(const std::string& server, const std::string& user,
                                           const std::string& password);
    static std::vector<MprCall> LogoffCalls();
    std::string MprLogPath() const { return windriver::JoinPath(folder_, "mpr.log"); }

    // Starts the sentinel and waits until its window exists.
    void StartSentinel();
    std::vector<std::string> SentinelLines() const;
    // Waits until the sentinel has recorded both end-session messages.
    bool WaitForLogoff(DWORD timeoutMs = windriver::kDefaultTimeoutMs) const;

    // Drive P: of the prefix (see wine-run-e2e): absent until this is called.
    void MakeDriveP();
    static bool DrivePresent(char letter);

    std::string folder_; // C:\e2e\<test>\, holds the programs under test

  private:
    std::vector<std::unique_ptr<windriver::Process>> processes_;
    std::string sentinelLog_;
};

} // namespace e2e
