// A stand-in for the system's network connection library, loaded by the
// programs under test in place of the real one (Wine has no network
// provider). It plays a file server: every call is appended as one line to
// the file named by BREVALIS_MPR_LOG, and connections are accepted unless
// BREVALIS_MPR_REFUSE refuses them.
//
// BREVALIS_MPR_REFUSE: rules separated by '|', each "all" or a remote name,
// optionally followed by "=CODE", the answer (ERROR_LOGON_FAILURE when not
// given), then by "#N": refused for the first N attempts only, as a server
// that comes back. Example: \\srv\mes_partages=67#1.
// BREVALIS_MPR_CONNECTED: drives already connected when the library loads,
// "LOCAL=REMOTE" separated by '|'.
// BREVALIS_MPR_HOLD: NAME of two events that the test made; when given, each
// connection call first logs the calling process's hourglass and arrow
// pointers (line "Cursors"), sets "NAME.held" and waits for "NAME.release",
// as a server that takes its time until the test lets it answer.
//
// Log lines, fields separated by tabs, a null pointer written as "(null)":
//   WNetAddConnection2A  local  remote  user  password  flags  type  provider
//   WNetCancelConnection2A  name  flags  force
//   WNetGetConnectionA  local
//   Cursors  hourglass  arrow  (the pointers' handles in this process, hexadecimal)
//
// Like the real thing, a local name that is already connected in this
// process is refused with ERROR_ALREADY_ASSIGNED, whatever it is connected
// to, and WNetGetConnectionA names the remote of a connected local name.
#include <windows.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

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

std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return parts;
        start = end + 1;
    }
}

// Local names (upper case) and the remote each is connected to.
std::map<std::string, std::string>& Connected() {
    static std::map<std::string, std::string> connected = [] {
        std::map<std::string, std::string> preset;
        for (const std::string& pair : Split(Environment("BREVALIS_MPR_CONNECTED"), '|')) {
            const size_t equals = pair.find('=');
            if (equals != std::string::npos)
                preset[Upper(pair.substr(0, equals))] = pair.substr(equals + 1);
        }
        return preset;
    }();
    return connected;
}

// The answer of the file server to a connection to `remote`.
DWORD ServerAnswer(const std::string& remote) {
    static std::map<std::string, unsigned long> attempts; // per rule
    for (const std::string& rule : Split(Environment("BREVALIS_MPR_REFUSE"), '|')) {
        const size_t hash = rule.find('#');
        const std::string nameAndCode = rule.substr(0, hash);
        const size_t equals = nameAndCode.find('=');
        const std::string name = nameAndCode.substr(0, equals);
        if (name.empty() || (name != "all" && name != remote)) continue;
        if (hash != std::string::npos &&
            ++attempts[rule] > std::strtoul(rule.c_str() + hash + 1, nullptr, 10))
            continue;
        return equals == std::string::npos
                   ? ERROR_LOGON_FAILURE
                   : std::strtoul(nameAndCode.c_str() + equals + 1, nullptr, 10);
    }
    return NO_ERROR;
}

std::string Hexadecimal(const void* handle) {
    char text[32];
    wsprintfA(text, "%p", handle);
    return text;
}

// Holds the connection call until the test releases it (BREVALIS_MPR_HOLD).
void HoldWhileAsked() {
    const std::string name = Environment("BREVALIS_MPR_HOLD");
    if (name.empty()) return;
    Append("Cursors\t" + Hexadecimal(LoadCursorA(nullptr, IDC_WAIT)) + "\t" +
           Hexadecimal(LoadCursorA(nullptr, IDC_ARROW)));
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + ".held").c_str());
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, (name + ".release").c_str());
    if (held) SetEvent(held);
    if (release) WaitForSingleObject(release, INFINITE);
    if (held) CloseHandle(held);
    if (release) CloseHandle(release);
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
    HoldWhileAsked();
    if (!resource || !remote) return ERROR_INVALID_PARAMETER;
    if (local && *local && Connected().count(Upper(local))) return ERROR_ALREADY_ASSIGNED;
    const DWORD answer = ServerAnswer(remote);
    if (answer != NO_ERROR) return answer;
    if (local && *local) Connected()[Upper(local)] = remote;
    return NO_ERROR;
}

extern "C" __declspec(dllexport) DWORD WINAPI
    WNetCancelConnection2A(LPCSTR name, DWORD flags, BOOL force) {
    Append("WNetCancelConnection2A\t" + Field(name) + "\t" + std::to_string(flags) + "\t" +
           std::to_string(force));
    if (!name) return ERROR_INVALID_PARAMETER;
    return Connected().erase(Upper(name)) ? NO_ERROR : ERROR_NOT_CONNECTED;
}

extern "C" __declspec(dllexport) DWORD WINAPI
    WNetGetConnectionA(LPCSTR local, LPSTR remote, LPDWORD length) {
    Append("WNetGetConnectionA\t" + Field(local));
    if (!local || !length || (!remote && *length)) return ERROR_INVALID_PARAMETER;
    const auto found = Connected().find(Upper(local));
    if (found == Connected().end()) return ERROR_NOT_CONNECTED;
    const std::string& name = found->second;
    if (*length < name.size() + 1) {
        *length = static_cast<DWORD>(name.size() + 1);
        return ERROR_MORE_DATA;
    }
    lstrcpynA(remote, name.c_str(), static_cast<int>(name.size() + 1));
    return NO_ERROR;
}
