/*
 * Builds, writes, reads, deletes and recognises a single Run value. RunValueNames strips the
 * quotes that RunValueData adds and compares what is left as a path. OpenRunKey can create the
 * key, while reading and deleting open an existing one with just the right they need.
 */
#include "RunRegistration.h"

#include "LongPath.h"

const char RunKeyPath[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const char RunValueName[] = "BREVALIS";

std::string RunValueData(const std::string& programPath) {
    return "\"" + programPath + "\"";
}

LONG OpenRunKey(UniqueRegKey& key) {
    return CreateKeyWithFullAccess(HKEY_LOCAL_MACHINE, RunKeyPath, key);
}

LONG WriteRunValue(HKEY runKey, const std::string& programPath) {
    return SetStringValue(runKey, RunValueName, RunValueData(programPath));
}

LONG ReadRunValue(std::string& data) {
    data.clear();
    UniqueRegKey key;
    const LONG status =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, RunKeyPath, 0, KEY_QUERY_VALUE, key.put());
    if (status != ERROR_SUCCESS) return status;
    return QueryStringValue(key.get(), RunValueName, data);
}

LONG DeleteRunValue() {
    UniqueRegKey key;
    const LONG status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, RunKeyPath, 0, KEY_SET_VALUE, key.put());
    if (status != ERROR_SUCCESS) return status;
    return RegDeleteValueA(key.get(), RunValueName);
}

bool RunValueNames(const std::string& data, const std::string& programPath) {
    // Three characters is the least that leaves a path between the quotes.
    if (data.size() < 3 || data.front() != '"' || data.back() != '"') return false;
    const std::string quoted = data.substr(1, data.size() - 2);
    // Data such as "C:\a.exe" "x" also starts and ends with a quote, but is not one path.
    if (quoted.find('"') != std::string::npos) return false;
    return IsSamePath(quoted, programPath);
}
