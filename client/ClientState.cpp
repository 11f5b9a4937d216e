#include "ClientState.h"

#ifndef BREVALIS_SERVER_NAME
#error "BREVALIS_SERVER_NAME must name the built-in file server"
#endif

// Each setting starts at its built-in default, which stays when its file is
// missing.
const char* const DefaultServerName = BREVALIS_SERVER_NAME;
const char* const DefaultUserDrive = "p:";
const char* const DefaultSharesDrive = "q:";

std::string WorkDir;
std::string ServerName = DefaultServerName;
std::string UserDrive = DefaultUserDrive;
std::string SharesDrive = DefaultSharesDrive;
std::uint32_t LogonResult = 0;
