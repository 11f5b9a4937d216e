#include "RegistryKey.h"

#include <vector>

LONG CreateKeyWithFullAccess(HKEY root, const char* path, UniqueRegKey& key) {
    HKEY opened = nullptr;
    const LONG status = RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    key.reset(status == ERROR_SUCCESS ? opened : nullptr);
    return status;
}

LONG QueryStringValue(HKEY key, const char* name, std::string& value) {
    value.clear();
    // The value may grow between the size query and the read: ask again
    // until the buffer holds it.
    std::vector<BYTE> data(MAX_PATH);
    for (;;) {
        DWORD type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        const LONG status = RegQueryValueExA(key, name, nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            data.resize(size + 1);
            continue;
        }
        if (status != ERROR_SUCCESS) return status;
        if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_DATATYPE;
        // Stored strings need not end with a zero byte; stop at the first one.
        value.assign(reinterpret_cast<const char*>(data.data()), size);
        const std::size_t end = value.find('\0');
        if (end != std::string::npos) value.resize(end);
        return ERROR_SUCCESS;
    }
}

LONG SetStringValue(HKEY key, const char* name, const std::string& data) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>(data.size() + 1));
}
