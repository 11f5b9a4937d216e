/*
 * Maps, checks and removes network drives through the Windows networking calls, tests whether a
 * drive letter is present, and ends the session. A retried logon goes through ConnectDriveOrKeep,
 * which forgives an "already assigned" refusal only when the list of own connections and the
 * system's present mapping both agree. That list lives as long as the process and is filled only
 * by NoteOwnConnection, so the caller must note each success for a later attempt to benefit.
 */
#include "Drives.h"

#include <windows.h>
#include <winnetwk.h>

#include <cstring>
#include <vector>

namespace {

// Keeps the system from showing its "drive not ready" box while the scope
// lasts, then puts the process's former error mode back.
class CriticalErrorsSilenced {
  public:
    // SetErrorMode returns the mode it replaces, which the destructor needs to put back. The mode
    // belongs to the whole process, so other threads see the change too.
    CriticalErrorsSilenced() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
    ~CriticalErrorsSilenced() { SetErrorMode(previous_); }
    CriticalErrorsSilenced(const CriticalErrorsSilenced&) = delete;
    CriticalErrorsSilenced& operator=(const CriticalErrorsSilenced&) = delete;

  private:
    UINT previous_;
};

// The connections that this run made, as NoteOwnConnection recorded them.
struct OwnConnection {
    std::string local, remote, user;
};
// Entries stay after DisconnectDrive, so one proves only that the connection was made at some
// time, not that it is still up.
std::vector<OwnConnection> ownConnections;

bool SameName(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

bool ConnectedByThisRun(const std::string& localName, const std::string& remoteName,
                        const std::string& userName) {
    for (const OwnConnection& own : ownConnections)
        if (SameName(own.local, localName) && SameName(own.remote, remoteName) &&
            SameName(own.user, userName))
            return true;
    return false;
}

} // namespace

std::uint32_t ConnectDrive(const std::string& localName, const std::string& remoteName,
                           const std::string& userName, const std::string& password,
                           bool updateProfile) {
    // The record wants writable strings; the system does not write them.
    std::string local = localName;
    std::string remote = remoteName;
    char provider[] = ""; // empty: the system picks the provider from the remote name

    // Zeroed first, so the fields not set below reach the system as zero or null.
    NETRESOURCEA resource = {};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = local.data();
    resource.lpRemoteName = remote.data();
    resource.lpProvider = provider;
    // The system takes the password before the user name, the reverse of this function's own
    // parameters; both are strings, so a swap would compile.
    return WNetAddConnection2A(&resource, password.c_str(), userName.c_str(),
                               updateProfile ? CONNECT_UPDATE_PROFILE : 0);
}

bool DriveConnectedTo(const std::string& localName, const std::string& remoteName) {
    std::string connected(MAX_PATH, '\0');
    DWORD length = static_cast<DWORD>(connected.size());
    DWORD status = WNetGetConnectionA(localName.c_str(), &connected[0], &length);
    // The system has then put the size it needs in length, so the second call gets a buffer that
    // fits.
    if (status == ERROR_MORE_DATA) {
        connected.assign(length, '\0');
        status = WNetGetConnectionA(localName.c_str(), &connected[0], &length);
    }
    // A remembered connection that is not up now (ERROR_CONNECTION_UNAVAIL)
    // names its share too, but is no drive.
    if (status != NO_ERROR) return false;
    // The buffer is longer than the name; it is cut at the terminating zero to leave the name
    // alone.
    connected.resize(std::strlen(connected.c_str()));
    return lstrcmpiA(connected.c_str(), remoteName.c_str()) == 0;
}

std::uint32_t ConnectDriveOrKeep(const std::string& localName, const std::string& remoteName,
                                 const std::string& userName, const std::string& password) {
    const std::uint32_t result = ConnectDrive(localName, remoteName, userName, password, false);
    // Only result 85 (ERROR_ALREADY_ASSIGNED) can be turned into success; a wrong password or an
    // unreachable server is returned as it came. The list is asked first, then the system, because
    // the letter may have been given to another share since.
    if (result == ERROR_ALREADY_ASSIGNED && ConnectedByThisRun(localName, remoteName, userName) &&
        DriveConnectedTo(localName, remoteName))
        return 0;
    return result;
}

void NoteOwnConnection(const std::string& localName, const std::string& remoteName,
                       const std::string& userName) {
    // A kept drive is noted again after each successful retry; the test keeps the list free of
    // duplicates.
    if (!ConnectedByThisRun(localName, remoteName, userName))
        ownConnections.push_back({localName, remoteName, userName});
}

std::uint32_t DisconnectDrive(const std::string& localName) {
    return WNetCancelConnection2A(localName.c_str(), 0, TRUE);
}

bool DriveExists(char letter) {
    // Through unsigned char, an accented letter gives a value above 'Z' rather than a negative one
    // and is turned away below. For 'p', 112 becomes 80, 'P', and the root asked about is "P:\".
    int code = static_cast<unsigned char>(letter);
    if (code >= 'a') code -= 'a' - 'A';
    if (code < 'A' || code > 'Z') return false;

    const char root[] = {static_cast<char>(code), ':', '\\', '\0'};
    ULARGE_INTEGER totalBytes;
    // Must stand before the query; its destructor runs once the result has been worked out.
    CriticalErrorsSilenced silenced;
    return GetDiskFreeSpaceExA(root, nullptr, &totalBytes, nullptr) != FALSE;
}

void LogOffSession() {
    ExitWindowsEx(EWX_LOGOFF, 0);
}
