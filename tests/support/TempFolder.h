// A throwaway folder for one test: made fresh, entered, and on the way out
// left (the previous current folder comes back) and removed with everything
// in it. Paths for the library come out with '\' separators.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace ziptest {

class TempFolder {
  public:
    TempFolder() : previous_(std::filesystem::current_path()) {
        std::random_device random;
        std::filesystem::path base = std::filesystem::temp_directory_path();
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path candidate = base / ("brevalis-test-" + std::to_string(random()));
            if (std::filesystem::create_directory(candidate)) {
                root_ = std::filesystem::canonical(candidate);
                break;
            }
        }
        std::filesystem::current_path(root_);
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
        MakeWritable(root_);
        std::filesystem::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Root() const { return root_; }
    std::filesystem::path operator/(const std::string& relative) const { return root_ / relative; }

    // The path as the library writes it: '\' between the components.
    static std::string ToLibraryPath(const std::filesystem::path& path) {
        std::string text = path.string();
        for (char& c : text) {
            if (c == '/') c = '\\';
        }
        return text;
    }
    std::string LibraryPath(const std::string& relative) const {
        return ToLibraryPath(root_ / relative);
    }

  private:
    // Read-only files and folders a test made must not outlive it.
    static void MakeWritable(const std::filesystem::path& root) {
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }

    std::filesystem::path previous_;
    std::filesystem::path root_;
};

inline void WriteFileBytes(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

} // namespace ziptest
