// The network drives of a logon and the end of the session.
#pragma once

#include <cstdint>
#include <string>

// Maps remoteName (a UNC path) on localName (such as "p:") with the given
// credentials; empty strings are passed as empty, never as "none". With
// updateProfile the mapping is remembered for later sessions. Returns the
// system's result, 0 for success.
std::uint32_t ConnectDrive(const std::string& localName, const std::string& remoteName,
                           const std::string& userName, const std::string& password,
                           bool updateProfile);

// Whether localName is a network drive connected right now to remoteName,
// the letter case of either name aside (as the server compares them).
bool DriveConnectedTo(const std::string& localName, const std::string& remoteName);

// Notes that this run of the client connected localName to remoteName for
// userName; only such a drive may count as connected again.
void NoteOwnConnection(const std::string& localName, const std::string& remoteName,
                       const std::string& userName);

// ConnectDrive without remembering the mapping, where a drive that this run
// connected (NoteOwnConnection) to this very share for this very user counts
// as connected: a logon whose first share was mapped and whose second was
// refused can be tried again. A drive that someone else connected, even to
// the same share (one restored from the profile, one left by another session),
// is left as it is and the refusal returned: the password was never checked
// for it.
std::uint32_t ConnectDriveOrKeep(const std::string& localName, const std::string& remoteName,
                                 const std::string& userName, const std::string& password);

// Removes the mapping of localName, even while files on it are open, without
// touching the remembered connections. Returns the system's result.
std::uint32_t DisconnectDrive(const std::string& localName);

// Whether the drive with this letter (either case) is present: a mapped
// network drive, a local disk or a removable drive holding a medium. Anything
// but a letter is no drive. The system is kept from asking about a drive
// that is not ready.
bool DriveExists(char letter);

// Starts logging the Windows session off and returns at once; the outcome is
// not reported.
void LogOffSession();
