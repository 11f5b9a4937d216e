/*
 * Turns the status codes of the shared registry functions into ClientError exceptions, so that a
 * failed step stops where it fails. The throwing functions all build their exception with
 * SystemError, which takes its text from SystemMessageText.
 */
#include "Registry.h"

std::string SystemMessageText(std::uint32_t code) {
    char* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 as written, since
    // no arguments are passed for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    // Reached for a code the system has no text for: 99999 gives a line ending in "99999.", so a
    // message is never empty.
    if (text.empty()) text = "Erreur syst\xE8me " + std::to_string(code) + ".";
    return text;
}

ClientError SystemError(std::uint32_t code, const std::string& context) {
    const std::string text = SystemMessageText(code);
    return ClientError(context.empty() ? text : context + "\n" + text);
}

UniqueRegKey OpenKeyOrThrow(HKEY root, const char* path) {
    UniqueRegKey key;
    const LONG status = CreateKeyWithFullAccess(root, path, key);
    if (status != ERROR_SUCCESS) throw SystemError(static_cast<std::uint32_t>(status));
    return key;
}

std::string ReadStringValue(HKEY key, const char* name) {
    std::string value;
    const LONG status = QueryStringValue(key, name, value);
    // A missing value reads as empty, but a value of the wrong type is an error that names it.
    if (status == ERROR_FILE_NOT_FOUND) return std::string();
    if (status == ERROR_INVALID_DATATYPE) throw SystemError(ERROR_INVALID_DATATYPE, name);
    if (status != ERROR_SUCCESS) throw SystemError(static_cast<std::uint32_t>(status));
    return value;
}

void WriteStringValue(HKEY key, const char* name, const std::string& data) {
    const LONG status = SetStringValue(key, name, data);
    if (status != ERROR_SUCCESS) throw SystemError(static_cast<std::uint32_t>(status));
}
