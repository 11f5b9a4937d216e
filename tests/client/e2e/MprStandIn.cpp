// A stand-in for the system's network connection library, loaded by the
// programs under test in place of the real one (Wine has no network
// provider). It plays a file server: every call is appended as one line to
// the file named by BREVALIS_MPR_LOG, and connections are accepted unless
// BREVALIS_MPR_REFUSE says "all" or lists the remote name (names separated
// by '|'), in which case the answer is ERROR_LOGON_FAILURE.
//
// Log lines, fields separated by tabs, a null pointer written as "(null)":
//   WNetAddConnection2A  local  remote  user  password  flags  type  provider
//   WNetCancelConnection2A  name  flags  force
//
// Like the real thing, a local name that is already connected in this
// process is refused with ERROR_ALREADY_ASSIGNED.
#include <windows.h>

#include <set>
#include <string>

namespace {

std::set<std::string> connected; // local names, upper case

std::string Environment(const char* name) {
    char buffer[4096];
    const DWORD length = GetEnvironmentVariableA(name, buffer, sizeof buffer);
    return length && length < sizeof buffer ? std::string(buffer, length) : std::string();
}

std::string Field(const char* text) {
    return text ? text : "(null)";
}

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return text;
}

void Append(const std::string& line) {
    const std::string path = Environment("BREVALIS_MPR_LOG");
    if (path.empty()) return;
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string bytes = line + "\n";
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

bool Refused(const std::string& remote) {
    const std::string refuse = Environment("BREVALIS_MPR_REFUSE");
    if (refuse == "all") return true;
    size_t start = 0;
    for (;;) {
        const size_t bar = refuse.find('|', start);
        if (refuse.compare(start, bar - start, remote) == 0 && !remote.empty()) return true;
        if (bar == std::string::npos) return false;
        start = bar + 1;
    }
}

} // namespace

extern "C" __declspec(dllexport) DWORD WINAPI
    WNetAddConnection2A(LPNETRESOURCEA resource, LPCSTR password, LPCSTR user, DWORD flags) {
    const char* local = resource ? resource->lpLocalName : nullptr;
    const char* remote = resource ? resource->lpRemoteName : nullptr;
    Append("WNetAddConnection2A\t" + Field(local) + "\t" + Field(remote) + "\t" + Field(user) +
           "\t" + Field(password) + "\t" + std::to_string(flags) + "\t" +
           std::to_string(resource ? resource->dwType : 0) + "\t" +
           Field(resource ? resource->lpProvider : nullptr));
    if (!resource || !remote) return ERROR_INVALID_PARAMETER;
    if (Refused(remote)) return ERROR_LOGON_FAILURE;
    if (local && *local) {
        if (!connected.insert(Upper(local)).second) return ERROR_ALREADY_ASSIGNED;
    }
    return NO_ERROR;
}

extern "C" __declspec(dllexport) DWORD WINAPI
    WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force) {
    Append("WNetCancelConnection2A\t" + Field(name) + "\t" + std::to_string(flags) + "\t" +
           std::to_string(force));
    if (!name) return ERROR_INVALID_PARAMETER;
    return connected.erase(Upper(name)) ? NO_ERROR : ERROR_NOT_CONNECTED;
}
