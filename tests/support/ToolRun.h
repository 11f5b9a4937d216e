// Runs a program of the build as a whole process and collects what it
// writes (standard output and error together) and its exit code: on
// Windows with the arguments in UTF-16 and the input from NUL, natively
// through the shell.
#pragma once

#include <string>

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <cstdio>
#include <sys/wait.h>
#endif

namespace toolrun {

struct ToolRun {
    long ExitCode = -1;
    std::string Output;
};

#ifdef _WIN32
// Runs the program, given by the build's (Unix) path, in folder.
inline ToolRun RunBuiltProgram(const std::string& unixPath, const std::wstring& arguments,
                               const std::filesystem::path& folder) {
    ToolRun run;
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // Input from NUL: no console to ask a password on. (Given no input
    // handle at all, Wine 10 hands the program the test's own terminal, and
    // a prompt waits there for ever.)
    const HANDLE nothing = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    // The build's path is a Unix one: Wine's drive Z: is the Unix root.
    std::wstring program = std::filesystem::u8path(unixPath).wstring();
    for (wchar_t& c : program)
        if (c == L'/') c = L'\\';
    if (!program.empty() && program[0] == L'\\') program = L"Z:" + program;
    std::wstring command = L"\"" + program + L"\" " + arguments;
    PROCESS_INFORMATION process = {};
    const BOOL started =
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       folder.wstring().c_str(), &startup, &process);
    CloseHandle(writeEnd);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            run.Output.append(buffer, got);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.ExitCode = static_cast<long>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return run;
}
#else
// Runs a shell command; what it writes on its standard output (the command
// sends its standard error there when that is wanted), and its exit code.
inline ToolRun RunCommand(const std::string& command) {
    ToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.Output.append(buffer, got);
    const int status = pclose(pipe);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
#endif

} // namespace toolrun
