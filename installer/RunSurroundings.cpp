/*
 * Collects the account, window station and desktop of the current process, each read separately so
 * that one failed query does not prevent the others.
 */
#include "RunSurroundings.h"

#include "UniqueAny.h"
#include "UniqueFile.h"

#include <windows.h>
#include <sddl.h>

#include <vector>

namespace {

using UniqueDesktop = UniqueAny<CloseWith<HDESK, decltype(&CloseDesktop), CloseDesktop>>;
using UniqueLocal = UniqueAny<CloseWith<HLOCAL, decltype(&LocalFree), LocalFree>>;

std::string TokenUserSid() {
    UniqueHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return std::string();
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::string();
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size))
        return std::string();
    char* text = nullptr;
    if (!ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return std::string();
    // Frees the system's text only after the returned string has been built from it.
    UniqueLocal owned(text);
    return text;
}

bool WindowStationIsVisible() {
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!GetUserObjectInformationA(GetProcessWindowStation(), UOI_FLAGS, &flags, sizeof flags,
                                   &needed))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The name of a window station or desktop; "" when it cannot be read.
std::string ObjectName(HANDLE object) {
    char name[256] = {};
    DWORD needed = 0;
    // One byte is held back so that the name stays zero-terminated.
    if (!GetUserObjectInformationA(object, UOI_NAME, name, sizeof name - 1, &needed))
        return std::string();
    return name;
}

// Desktops are compared by name, ignoring case, because two handles to the same desktop can
// differ. A name that cannot be read counts as a match.
bool IsOnInputDesktop() {
    UniqueDesktop input(OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS));
    if (!input) return false;
    const std::string inputName = ObjectName(input.get());
    // The handle from GetThreadDesktop must not be closed, unlike the one opened above.
    const std::string ownName = ObjectName(GetThreadDesktop(GetCurrentThreadId()));
    return inputName.empty() || ownName.empty() ||
           lstrcmpiA(inputName.c_str(), ownName.c_str()) == 0;
}

} // namespace

// The values fill RunSurroundings by position, so their order must follow its fields.
RunSurroundings ThisRunsSurroundings() {
    return {TokenUserSid(), WindowStationIsVisible(), IsOnInputDesktop()};
}
