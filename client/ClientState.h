// The client's settings and the outcome of the last logon: module-level
// state read at window creation and used by the logon, the folder
// redirection and the activation steps.
#pragma once

#include <cstdint>
#include <string>

// The built-in defaults, which stand when a settings file is missing.
extern const char* const DefaultServerName;
extern const char* const DefaultUserDrive;
extern const char* const DefaultSharesDrive;

extern std::string WorkDir;       // current folder at window creation, ends with '\'
extern std::string ServerName;    // file server host name
extern std::string UserDrive;     // device of the personal share, e.g. "p:"
extern std::string SharesDrive;   // device of mes_partages, e.g. "q:"
extern std::uint32_t LogonResult; // Win32 result of the last connection, 0 = success
