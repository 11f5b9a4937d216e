// Replays, under the sanitizers, every input the archive fuzzer once failed
// on (tests/fuzz/regressions) and its seeds, through the fuzzer's own
// harness: none may crash, leak or trip a sanitizer again.
#include "FuzzArchive.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

std::vector<std::filesystem::path> InputsUnder(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> inputs;
    for (const auto& item : std::filesystem::directory_iterator(folder))
        if (item.is_regular_file() && item.path().extension() != ".md")
            inputs.push_back(item.path());
    return inputs;
}

TEST(FuzzRegressions, EveryKeptInputRunsCleanly) {
    const std::filesystem::path root =
        std::filesystem::path(BREVALIS_SOURCE_DIR) / "tests" / "fuzz";
    std::vector<std::filesystem::path> inputs = InputsUnder(root / "regressions");
    const auto seeds = InputsUnder(root / "seeds");
    inputs.insert(inputs.end(), seeds.begin(), seeds.end());
    ASSERT_FALSE(seeds.empty());
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.filename().string());
        const std::vector<std::uint8_t> bytes = ziptest::ReadFileBytes(input);
        ziptest::TempFolder folder;
        fuzzarchive::ExtractEveryEntry(bytes.data(), bytes.size(), folder.Root());
        EXPECT_TRUE(std::filesystem::is_empty(folder.Root()));
    }
}

} // namespace
