#include "ClientState.h"

#ifndef BREVALIS_SERVER_NAME
#error "BREVALIS_SERVER_NAME must name the built-in file server"
#endif

// Each setting starts at its built-in default, which stays when its file is
// missing.
std::string WorkDir;
std::string ServerName = BREVALIS_SERVER_NAME;
std::string UserDrive = "p:";
std::string SharesDrive = "q:";
std::uint32_t LogonResult = 0;
