// libFuzzer entry point: every input is an archive, extracted entry by entry
// into a private temporary folder (see FuzzArchive.h). Built and run by
// scripts/fuzz.
#include "FuzzArchive.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::filesystem::path workFolder;

void RemoveWorkFolder() {
    std::error_code ignored;
    std::filesystem::current_path("/", ignored);
    std::filesystem::remove_all(workFolder, ignored);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brevalis-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    workFolder = pattern;
    std::filesystem::current_path(workFolder);
    std::atexit(RemoveWorkFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzarchive::ExtractEveryEntry(data, size, workFolder);
    return 0;
}
