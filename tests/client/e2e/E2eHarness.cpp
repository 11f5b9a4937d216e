#include "E2eHarness.h"

#include <cstdio>

namespace e2e {

namespace {

// What a test printed reaches the log even when its process ends abruptly
// (the session ended under it, a crash): nothing waits in a buffer.
const int unbufferedOutput = std::setvbuf(stdout, nullptr, _IONBF, 0);

} // namespace

using namespace windriver;

std::string BuiltFile(const char* unixPath) {
    return UnixToWindowsPath(unixPath);
}

void E2eTest::SetUp() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::string("C:\\e2e\\") + info->test_suite_name() + "_" + info->name();
    // Parameterized tests have slashes in their names: suite "All/Logon" with test "Works/0" gives
    // C:\e2e\All_Logon_Works_0.
    for (char& c : folder_)
        if (c == '/') c = '_';
    // Clears what an earlier run of the same test left, such as an old mpr.log that MprCalls would
    // count.
    RemoveTree(folder_);
    MakeFolders(folder_);
    CopyFileTo(BuiltFile(BREVALIS_E2E_MPR), JoinPath(folder_, "mpr.dll"));
    sentinelLog_ = JoinPath(folder_, "sentinel.log");
}

void E2eTest::TearDown() {
    // Message boxes first, so that a program blocked in one can end cleanly.
    for (auto& process : processes_) {
        if (!process->running()) continue;
        for (HWND box : MessageBoxesOf(process->id()))
            CloseMessageBox(box);
        process->terminate();
    }
    processes_.clear();
}

// Each Process has its own heap allocation, so the returned reference stays valid when the vector
// grows; it ends with TearDown's clear().
Process& E2eTest::Track(Process process) {
    processes_.push_back(std::make_unique<Process>(std::move(process)));
    return *processes_.back();
}

// "native" alone names no built-in fallback: a program of this name without an mpr.dll that Wine
// can load does not start.
void E2eTest::LoadStandInFor(const std::string& exeName) {
    WriteRegString(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\" + exeName + "\\DllOverrides",
                   "mpr", "native");
}

// Deleting the value, rather than writing another, brings back Wine's default load order.
void E2eTest::LoadWinesOwnFor(const std::string& exeName) {
    DeleteRegValue(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\" + exeName + "\\DllOverrides",
                   "mpr");
}

Environment E2eTest::ServerEnvironment(const std::string& refuse,
                                       const std::string& connected) const {
    return {{"BREVALIS_MPR_LOG", MprLogPath()},
            {"BREVALIS_MPR_REFUSE", refuse},
            {"BREVALIS_MPR_CONNECTED", connected}};
}

// A missing log counts as no calls. Empty fields are kept, so a line that ends in a tab yields a
// last field "".
std::vector<MprCall> E2eTest::MprCalls() const {
    std::vector<MprCall> calls;
    const std::string log = ReadFileBytes(MprLogPath()).value_or("");
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        MprCall fields;
        size_t fieldStart = start;
        for (;;) {
            const size_t tab = log.find('\t', fieldStart);
            // A tab beyond the line's end belongs to a later line. In "a\tb\nc\td" the first line
            // ends at 3 and the next tab is at 5, so "b" is its last field.
            if (tab == std::string::npos || tab > end) {
                fields.push_back(log.substr(fieldStart, end - fieldStart));
                break;
            }
            fields.push_back(log.substr(fieldStart, tab - fieldStart));
            fieldStart = tab + 1;
        }
        calls.push_back(fields);
        start = end + 1;
    }
    return calls;
}

// p: comes before q:, and the user name before the password, although WNetAddConnection2A takes
// the password first.
std::vector<MprCall> E2eTest::LogonCalls(const std::string& server, const std::string& user,
                                         const std::string& password) {
    return {
        {"WNetAddConnection2A", "p:", "\\\\" + server + "\\" + user, user, password, "0", "1", ""},
        {"WNetAddConnection2A", "q:", "\\\\" + server + "\\mes_partages", user, password, "0", "1",
         ""},
    };
}

std::vector<MprCall> E2eTest::LogoffCalls() {
    return {{"WNetCancelConnection2A", "p:", "0", "1"}, {"WNetCancelConnection2A", "q:", "0", "1"}};
}

void E2eTest::StartSentinel() {
    // A fresh log, so that lines of an earlier log-off never pass for new ones.
    DeleteFileA(sentinelLog_.c_str());
    StartOptions options;
    options.args = {sentinelLog_};
    options.workDir = folder_;
    Track(StartProcess(BuiltFile(BREVALIS_E2E_SENTINEL), options));
    // The first line in the log shows that the sentinel is up; a log-off begun before that could
    // go unrecorded.
    ASSERT_TRUE(WaitUntil([&] { return !SentinelLines().empty(); }))
        << "the log-off sentinel did not start";
}

// A last line without a line end is returned too, so a poll may see one that is still being
// written.
std::vector<std::string> E2eTest::SentinelLines() const {
    std::vector<std::string> lines;
    const std::string log = ReadFileBytes(sentinelLog_).value_or("");
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        lines.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool E2eTest::WaitForLogoff(DWORD timeoutMs) const {
    return WaitUntil(
        [&] {
            bool query = false, end = false;
            for (const auto& line : SentinelLines()) {
                // Matches the start of a line only, so further text may follow. Both messages must
                // be there, in either order; "WM_ENDSESSION 0" does not count.
                query = query || line.rfind("WM_QUERYENDSESSION", 0) == 0;
                end = end || line.rfind("WM_ENDSESSION 1", 0) == 0;
            }
            return query && end;
        },
        timeoutMs);
}

void E2eTest::MakeDriveP() {
    const std::string prefix = EnvironmentValue("BREVALIS_WINEPREFIX_UNIX");
    ASSERT_FALSE(prefix.empty()) << "not run through scripts/wine-run";
    // The prefix is a unix path and must be translated before Windows calls can use it.
    MakeFolders(UnixToWindowsPath(prefix + "/drive_p"));
    ASSERT_TRUE(DrivePresent('P')) << "drive P: did not appear (run through wine-run-e2e?)";
}

bool E2eTest::DrivePresent(char letter) {
    const char root[] = {letter, ':', '\\', '\0'};
    ULARGE_INTEGER available, total, free;
    // Keeps a drive that is not ready from raising a system dialog that would block the test. The
    // mode is process-wide, so the previous one is put back.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
    const bool present = GetDiskFreeSpaceExA(root, &available, &total, &free) != FALSE;
    SetErrorMode(previous);
    return present;
}

} // namespace e2e
