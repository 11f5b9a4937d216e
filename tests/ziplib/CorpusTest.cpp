// Archives made by other programs, read-only from the shared corpus: stored
// entries whose sizes follow the data in a descriptor.
#include "TempFolder.h"
#include "ZipRead.h"
#include "ZipWriter.h"
#include "unzip.h"

#include <gtest/gtest.h>

using namespace ziptest;

namespace {

TEST(Corpus, StoredEntriesWithDataDescriptors) {
    std::filesystem::path source = std::filesystem::path(BREVALIS_CORPUS_DIR) / "legacy" /
                                   "sharpcompress__Zip.none.datadescriptors.zip";
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "corpus not available: " << source;
    TempFolder temp;
    std::filesystem::copy_file(source, temp / "archive.zip");
    std::string archive = temp.LibraryPath("archive.zip");

    DirectoryCursor cursor{};
    int result = ReadFirstEntry(archive.c_str(), &cursor);
    int stored = 0;
    for (int index = 0; result == 0; ++index, result = ReadNextEntry(&cursor)) {
        SCOPED_TRACE(cursor.Name);
        if (cursor.Method != 0 || (cursor.Flags & 0x0008) == 0) continue;
        ++stored;
        // The output name is ours: archive data never choose a path.
        std::string output = temp.LibraryPath("entry" + std::to_string(index));
        ASSERT_EQ(ExtractZipEntry(archive.c_str(), output.c_str(), 0,
                                  static_cast<std::int32_t>(cursor.HeaderOffset), 0, 0),
                  uzOk);
        Bytes data = ReadFileBytes(temp / ("entry" + std::to_string(index)));
        EXPECT_EQ(data.size(), cursor.Size);
        EXPECT_EQ(Crc32(data), cursor.Checksum);
    }
    CloseDirectory(&cursor);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(stored, 2);
}

} // namespace
