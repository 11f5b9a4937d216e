// Small fixtures for the client's Windows tests: a throwaway folder and
// direct registry reads and writes that do not go through the code under
// test.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace testsupport {

// A fresh folder under the temporary folder, removed with its files at the
// end. path() ends with a backslash.
class TempFolder {
  public:
    // The name search starts at the tick count and counts up: if "brevalis-5000\" is taken, 5001
    // is tried. CreateDirectoryA both tests and claims a name, so two test processes cannot end up
    // with the same folder.
    TempFolder() {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        for (unsigned n = GetTickCount();; ++n) {
            path_ = std::string(base) + "brevalis-" + std::to_string(n) + "\\";
            if (CreateDirectoryA(path_.c_str(), nullptr)) break;
            // Only a taken name is worth another try; any other error could repeat forever, as the
            // loop has no limit of its own.
            if (GetLastError() != ERROR_ALREADY_EXISTS) {
                ADD_FAILURE() << "cannot create " << path_;
                break;
            }
        }
    }
    ~TempFolder() { RemoveTree(path_); }
    // A copy would remove the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }

  private:
    // The folder must end with a backslash, because the pattern and the names found are appended
    // directly.
    static void RemoveTree(const std::string& folder) {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                // Following ".." would climb out and delete the parent. In this loop, continue
                // still runs FindNextFileA.
                if (name == "." || name == "..") continue;
                const std::string full = folder + name;
                // DeleteFileA refuses read-only files, so the attributes are reset first; the
                // folder test below uses those already fetched.
                SetFileAttributesA(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(full + "\\");
                else
                    DeleteFileA(full.c_str());
            } while (FindNextFileA(search, &found));
            // An open search keeps the folder in use, so it is closed before RemoveDirectoryA.
            FindClose(search);
        }
        SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryA(folder.c_str());
    }

    std::string path_;
};

// Replaces an existing file. A failed ASSERT returns from this helper only; the calling test runs
// on.
inline void WriteBytes(const std::string& fileName, const std::string& bytes) {
    HANDLE file = CreateFileA(fileName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << fileName;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

// The whole file, or "<missing>" when it cannot be opened.
inline std::string ReadBytes(const std::string& fileName) {
    HANDLE file = CreateFileA(fileName.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string bytes;
    char chunk[4096];
    DWORD got = 0;
    // Success with zero bytes marks the end: a 5000-byte file gives 4096, 904, then 0.
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got != 0)
        bytes.append(chunk, got);
    CloseHandle(file);
    return bytes;
}

// True for folders as well.
inline bool FileExists(const std::string& fileName) {
    return GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A registry value as the test sees it: whether it exists, its type and its
// string data (without the final zero byte).
struct RegValue {
    bool exists = false;
    DWORD type = REG_NONE;
    std::string data;
};

inline RegValue ReadValue(HKEY root, const char* keyPath, const char* name) {
    RegValue value;
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
    char buffer[4096];
    DWORD size = sizeof buffer;
    // Data over 4096 bytes fails here too, leaving exists false.
    if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(buffer), &size) ==
        ERROR_SUCCESS) {
        value.exists = true;
        value.data.assign(buffer, size);
        // Drops at most one zero, so data stored without one stays whole.
        if (!value.data.empty() && value.data.back() == '\0') value.data.pop_back();
    }
    RegCloseKey(key);
    return value;
}

inline bool KeyExists(HKEY root, const char* keyPath) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

inline void WriteValue(HKEY root, const char* keyPath, const char* name, const std::string& data,
                       DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(root, keyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the final zero, whatever the type: "abc" is stored as 4 bytes, and ReadValue
    // gives back 3.
    const LONG status =
        RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>(data.size() + 1));
    // Closed before the check, since a failing ASSERT would return with the key open.
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
}

// A missing key or value is accepted silently; the key itself stays.
inline void DeleteValue(HKEY root, const char* keyPath, const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, keyPath, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    RegDeleteValueA(key, name);
    RegCloseKey(key);
}

} // namespace testsupport
