// A throwaway folder for one test, named the way the library names paths
// (with '\' separators and a final '\'), plus the host form of such paths.
// The process's current folder is moved into it for the test and restored
// afterwards, because the extraction driver moves it while making folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

class TestFolderFixture : public ::testing::Test {
  public:
    // A library path as the host's file functions want it.
    static fs::path Host(const std::string& libraryPath) {
#if defined(_WIN32)
        return fs::path(libraryPath);
#else
        std::string host = libraryPath;
        for (char& c : host)
            if (c == '\\') c = '/';
        return fs::path(host);
#endif
    }

    static std::string ReadAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

  protected:
    void SetUp() override {
        savedCurrent_ = fs::current_path();
#if defined(_WIN32)
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(MAX_PATH, temp);
        static int counter = 0;
        root_ = std::string(temp) + "tqunzip-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(++counter) + "\\";
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
#else
        char pattern[] = "/tmp/tqunzip-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = std::string(pattern) + "/";
        for (char& c : root_)
            if (c == '/') c = '\\';
#endif
        fs::current_path(Host(root_));
    }

    void TearDown() override {
        fs::current_path(savedCurrent_);
        std::error_code ignored;
        fs::remove_all(Host(root_), ignored);
    }

    // The folder, in library form: ends with '\'.
    const std::string& Root() const {
        return root_;
    }

  private:
    std::string root_;
    fs::path savedCurrent_;
};
