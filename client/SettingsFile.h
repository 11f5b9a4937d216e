// Reading one of the client's small text files whole, with the settings line
// rules, and finding it: the client may be started from another folder than
// its own (the Run value at logon starts it in a folder of Windows' choosing),
// so a file that is not in the current folder is looked for beside the
// program.
#pragma once

#include <string>
#include <vector>

// Reads fileName (a bare name is looked up in the current folder) into
// lines. Returns false, leaving lines alone, when there is no such file (a
// folder of that name is no file). Throws ClientError when the file exists
// but cannot be opened or read.
bool ReadSettingsFile(const char* fileName, std::vector<std::string>& lines);

// Reads the client's file fileName from WorkDir when it is there, otherwise
// from the folder of the running executable. Returns false, leaving lines
// alone, when neither folder holds it. Throws ClientError as
// ReadSettingsFile does; a file in WorkDir that cannot be read is an error,
// not a reason to look elsewhere.
bool ReadClientFile(const char* fileName, std::vector<std::string>& lines);

// The running executable's full path, as the system reports the module's
// file name. Throws ClientError when the system cannot tell.
std::string RunningExecutablePath();

// The folder of the running executable, ending with '\'.
std::string ExecutableFolder();
