#include "Registry.h"

#include <vector>

std::string SystemMessageText(std::uint32_t code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty()) text = "Erreur syst\xE8me " + std::to_string(code) + ".";
    return text;
}

ClientError SystemError(std::uint32_t code, const std::string& context) {
    const std::string text = SystemMessageText(code);
    return ClientError(context.empty() ? text : context + "\n" + text);
}

LONG CreateKeyWithFullAccess(HKEY root, const char* path, UniqueRegKey& key) {
    HKEY opened = nullptr;
    const LONG status = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    key.reset(status == ERROR_SUCCESS ? opened : nullptr);
    return status;
}

UniqueRegKey OpenKeyOrThrow(HKEY root, const char* path) {
    UniqueRegKey key;
    const LONG status = CreateKeyWithFullAccess(root, path, key);
    if (status != ERROR_SUCCESS) throw SystemError(static_cast<std::uint32_t>(status));
    return key;
}

std::string ReadStringValue(HKEY key, const char* name) {
    // The value may grow between the size query and the read: ask again
    // until the buffer holds it.
    std::vector<BYTE> data(MAX_PATH);
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG status = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
        if (status == ERROR_FILE_NOT_FOUND) return std::string();
        if (status == ERROR_MORE_DATA) {
            data.resize(size + 1);
            continue;
        }
        if (status != ERROR_SUCCESS) throw SystemError(static_cast<std::uint32_t>(status));
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            throw SystemError(ERROR_INVALID_DATATYPE, name);
        // Stored strings need not end with a zero byte; stop at the first one.
        std::string value(reinterpret_cast<const char*>(data.data()), size);
        const std::size_t end = value.find('\0');
        if (end != std::string::npos) value.resize(end);
        return value;
    }
}

void WriteStringValue(HKEY key, const char* name, const std::string& data) {
    const LONG status =
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>(data.size() + 1));
    if (status != ERROR_SUCCESS) throw SystemError(static_cast<std::uint32_t>(status));
}
