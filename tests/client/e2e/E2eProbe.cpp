// A console program that calls the network connection and session functions
// the way the programs under test do, so the stand-in server and the log-off
// sentinel can be checked on their own.
//
//   e2e_probe connect LOCAL REMOTE USER PASSWORD   exit code: the call's result
//   e2e_probe cancel LOCAL                         exit code: the call's result
//   e2e_probe get LOCAL        prints the remote name; exit code: the call's result
//   e2e_probe logoff                               starts a log-off, exit code 0
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "connect") == 0) {
        NETRESOURCEA resource{};
        resource.dwType = RESOURCETYPE_DISK;
        resource.lpLocalName = argv[2];
        resource.lpRemoteName = argv[3];
        resource.lpProvider = const_cast<char*>("");
        const DWORD result = WNetAddConnection2A(&resource, argv[5], argv[4], 0);
        std::printf("%lu\n", static_cast<unsigned long>(result));
        return static_cast<int>(result);
    }
    if (argc == 3 && std::strcmp(argv[1], "cancel") == 0) {
        const DWORD result = WNetCancelConnection2A(argv[2], 0, TRUE);
        std::printf("%lu\n", static_cast<unsigned long>(result));
        return static_cast<int>(result);
    }
    if (argc == 3 && std::strcmp(argv[1], "get") == 0) {
        char remote[MAX_PATH] = "";
        DWORD length = sizeof remote;
        const DWORD result = WNetGetConnectionA(argv[2], remote, &length);
        std::printf("%lu %s\n", static_cast<unsigned long>(result), remote);
        return static_cast<int>(result);
    }
    if (argc == 2 && std::strcmp(argv[1], "logoff") == 0) {
        std::printf("%d\n", ExitWindowsEx(EWX_LOGOFF, 0));
        return 0;
    }
    std::fprintf(stderr, "usage: e2e_probe connect|cancel|get|logoff ...\n");
    return 100;
}
