// Checks the pieces the end-to-end tests stand on, without Palvex: the
// stand-in file server is really the library that answers, the sentinel
// witnesses a log-off, and drive P: appears on demand.
#include "E2eHarness.h"

namespace e2e {
namespace {

using namespace windriver;

// These cases drive a small probe program instead of the client, so a failure here points at the
// test equipment and not at Palvex.
class Infrastructure : public E2eTest {
  protected:
    void SetUp() override {
        E2eTest::SetUp();
        probe_ = JoinPath(folder_, "e2e_probe.exe");
        // The copy's file name must stay equal to the name given to LoadStandInFor and
        // LoadWinesOwnFor, because the choice of library is made for an executable name.
        CopyFileTo(BuiltFile(BREVALIS_E2E_PROBE), probe_);
        LoadStandInFor("e2e_probe.exe");
    }

    DWORD RunProbe(const std::vector<std::string>& args, const Environment& env) {
        StartOptions options;
        options.args = args;
        options.workDir = folder_;
        options.extraEnv = env;
        auto& process = Track(StartProcess(probe_, options));
        const auto code = process.waitForExit();
        EXPECT_TRUE(code.has_value()) << "the probe did not end";
        // A missing exit code becomes 0xFFFFFFFF, which equals none of the codes expected here.
        // The check above has by then failed the test, which matters where a caller only asks for
        // "not 0".
        return code.value_or(~0u);
    }

    std::string probe_;
};

TEST_F(Infrastructure, StandInServerAcceptsAndRecordsEachCall) {
    EXPECT_EQ(RunProbe({"connect", "p:", "\\\\srv\\anna", "anna", "s3cr et"}, ServerEnvironment()),
              0u);
    // The drive was never connected in this new process, so the refusal is expected, yet the call
    // must still be logged.
    EXPECT_EQ(RunProbe({"cancel", "q:"}, ServerEnvironment()), DWORD(ERROR_NOT_CONNECTED));
    const std::vector<MprCall> expected = {
        {"WNetAddConnection2A", "p:", "\\\\srv\\anna", "anna", "s3cr et", "0", "1", ""},
        {"WNetCancelConnection2A", "q:", "0", "1"},
    };
    EXPECT_EQ(MprCalls(), expected);
}

TEST_F(Infrastructure, StandInServerRefusesWhatItIsToldTo) {
    // Each row is one process, so "#N" counts from zero: with "#1" the single attempt is refused,
    // while with "#0" the count of 1 already exceeds the limit and the rule is skipped. The codes
    // 53 and 67 are ERROR_BAD_NETPATH and ERROR_BAD_NET_NAME.
    struct Case {
        const char* refuse;
        const char* remote;
        DWORD expected;
    } cases[] = {
        {"all", "\\\\srv\\anna", ERROR_LOGON_FAILURE},
        {"\\\\srv\\x|\\\\srv\\mes_partages", "\\\\srv\\mes_partages", ERROR_LOGON_FAILURE},
        {"\\\\srv\\x|\\\\srv\\mes_partages", "\\\\srv\\anna", NO_ERROR},
        {"", "\\\\srv\\anna", NO_ERROR},
        {"all=53", "\\\\srv\\anna", ERROR_BAD_NETPATH},
        {"\\\\srv\\x|\\\\srv\\mes_partages=67", "\\\\srv\\mes_partages", ERROR_BAD_NET_NAME},
        {"\\\\srv\\mes_partages=67#1", "\\\\srv\\mes_partages", ERROR_BAD_NET_NAME},
        {"all#0", "\\\\srv\\anna", NO_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.refuse) + " / " + c.remote);
        EXPECT_EQ(RunProbe({"connect", "p:", c.remote, "u", "p"}, ServerEnvironment(c.refuse)),
                  c.expected);
    }
}

TEST_F(Infrastructure, StandInServerKnowsTheDrivesAlreadyConnected) {
    const Environment env = ServerEnvironment("", "q:=\\\\srv\\mes_partages|R:=\\\\usb\\stick");
    EXPECT_EQ(RunProbe({"get", "Q:"}, env), DWORD(NO_ERROR));
    EXPECT_EQ(RunProbe({"get", "r:"}, env), DWORD(NO_ERROR));
    EXPECT_EQ(RunProbe({"get", "p:"}, env), DWORD(ERROR_NOT_CONNECTED));
    // A connected local name is refused before the server is asked.
    EXPECT_EQ(RunProbe({"connect", "q:", "\\\\srv\\mes_partages", "u", "p"}, env),
              DWORD(ERROR_ALREADY_ASSIGNED));
    // This works although earlier runs also used q:, because each process loads the presets again.
    EXPECT_EQ(RunProbe({"cancel", "q:"}, env), DWORD(NO_ERROR));
    const std::vector<MprCall> expected = {
        {"WNetGetConnectionA", "Q:"},
        {"WNetGetConnectionA", "r:"},
        {"WNetGetConnectionA", "p:"},
        {"WNetAddConnection2A", "q:", "\\\\srv\\mes_partages", "u", "p", "0", "1", ""},
        {"WNetCancelConnection2A", "q:", "0", "1"},
    };
    EXPECT_EQ(MprCalls(), expected);
}

TEST_F(Infrastructure, WithoutTheOverrideWinesOwnLibraryAnswers) {
    // Wine has no network provider: its own library refuses every connection,
    // so a 0 from the stand-in really means the stand-in was loaded.
    LoadWinesOwnFor("e2e_probe.exe");
    EXPECT_NE(RunProbe({"connect", "p:", "\\\\srv\\anna", "anna", "pw"}, ServerEnvironment()), 0u);
    EXPECT_TRUE(MprCalls().empty());
}

TEST_F(Infrastructure, SentinelWitnessesALogOff) {
    StartSentinel();
    // The sentinel has only reported that it is ready, so this wait must run out; otherwise the
    // later success would prove nothing.
    EXPECT_FALSE(WaitForLogoff(300));
    RunProbe({"logoff"}, {});
    EXPECT_TRUE(WaitForLogoff()) << ::testing::PrintToString(SentinelLines());
}

TEST_F(Infrastructure, DrivePAppearsOnDemand) {
    // Without this check a P: left from elsewhere would let the test pass with MakeDriveP doing
    // nothing.
    EXPECT_FALSE(DrivePresent('P'));
    MakeDriveP();
    EXPECT_TRUE(DrivePresent('P'));
}

} // namespace
} // namespace e2e
