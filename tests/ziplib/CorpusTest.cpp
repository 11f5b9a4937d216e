// Archives made by other programs: read-only from the shared corpus, stored
// entries whose sizes follow the data in a descriptor; checked in beside
// this file, archives of Python's zipfile with ZIP64 sizes and with the
// end-record signature inside the archive comment.
#include "TempFolder.h"
#include "ZipRead.h"
#include "ZipWriter.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

using namespace ziptest;

namespace {

// Walks the directory of a copied archive, unpacks the entries that are stored and have their
// sizes behind the data, and compares each output with the size and CRC-32 the directory gives.
// The copy is what the library opens, so the shared corpus file itself is not touched.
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
    // A result of 0 means the cursor stands on an entry. The step to the next one sits in the loop
    // header, so the continue below still advances; index counts the passed-over entries too and
    // stays unique as part of an output name.
    for (int index = 0; result == 0; ++index, result = ReadNextEntry(&cursor)) {
        SCOPED_TRACE(cursor.Name);
        // Flag bit 3 (0x0008) says that sizes and CRC-32 follow the data. Entries that are
        // compressed or lack that bit are not unpacked here.
        if (cursor.Method != 0 || (cursor.Flags & 0x0008) == 0) continue;
        ++stored;
        // The output name is ours: archive data never choose a path.
        std::string output = temp.LibraryPath("entry" + std::to_string(index));
        ASSERT_EQ(ExtractZipEntry(archive.c_str(), output.c_str(), 0,
                                  static_cast<std::int32_t>(cursor.HeaderOffset), 0, 0),
                  uzOk);
        Bytes data = ReadFileBytes(temp / ("entry" + std::to_string(index)));
        // The expected values come from the directory, because the local header of such an entry
        // may hold zeros for them.
        EXPECT_EQ(data.size(), cursor.Size);
        EXPECT_EQ(Crc32(data), cursor.Checksum);
    }
    CloseDirectory(&cursor);
    // The loop stops on any nonzero result; 1 is the end of the directory, so this tells a full
    // walk from one broken off by an error.
    EXPECT_EQ(result, 1);
    // Without this count the test would pass even if the filter matched no entry at all.
    EXPECT_EQ(stored, 2);
}

TEST(Corpus, PythonZipfileArchives) {
    struct Case {
        const char* file;
        // Names as the cursor gives them, with '\\' between folders, in directory order.
        std::vector<std::string> names;
    } cases[] = {
        {"python_zip64.zip", {"stored.bin", "docs\\deflated.txt"}},
        {"python_zip64_stream.zip", {"stored.bin", "docs\\deflated.txt"}},
        {"python_comment.zip", {"a.txt", "b.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A new folder for each archive lets every round use the same file names.
        TempFolder temp;
        std::filesystem::copy_file(std::filesystem::path(ZIPLIB_FIXTURES_DIR) / c.file,
                                   temp / "archive.zip");
        std::string archive = temp.LibraryPath("archive.zip");
        DirectoryCursor cursor{};
        std::vector<std::string> names;
        int result = ReadFirstEntry(archive.c_str(), &cursor);
        for (; result == 0; result = ReadNextEntry(&cursor)) {
            SCOPED_TRACE(cursor.Name);
            names.push_back(cursor.Name);
            // One output name serves all entries of an archive: each extraction replaces the file,
            // so it must be read back before the next.
            std::string output = temp.LibraryPath("entry");
            ASSERT_EQ(ExtractZipEntry(archive.c_str(), output.c_str(), 0,
                                      static_cast<std::int32_t>(cursor.HeaderOffset), 0, 0),
                      uzOk);
            Bytes data = ReadFileBytes(temp / "entry");
            EXPECT_EQ(data.size(), cursor.Size);
            EXPECT_EQ(Crc32(data), cursor.Checksum);
        }
        CloseDirectory(&cursor);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(names, c.names);
    }
}

struct ManifestEntry {
    std::string Name;
    unsigned Method;
    unsigned Flags;
    std::uint32_t PackedSize;
    std::uint32_t Size;
    std::uint32_t Checksum;
};

// The manifest lists every entry of every archive as other tools read it:
// file, ..., entry_no, entry_name, method, flags, csize, usize, crc32, ...
std::map<std::string, std::vector<ManifestEntry>> ReadManifest(const std::filesystem::path& path) {
    std::map<std::string, std::vector<ManifestEntry>> archives;
    // A file that can't be opened gives no lines and so an empty map, which the caller rejects
    // with ASSERT_FALSE.
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // rfind with start position 0 can match only at the front, so this drops the column header
        // row along with blank and '#' lines.
        if (line.empty() || line[0] == '#' || line.rfind("file\t", 0) == 0) continue;
        std::vector<std::string> fields;
        std::stringstream stream(line);
        std::string field;
        while (std::getline(stream, field, '\t'))
            fields.push_back(field);
        // fields[12] is the last column read, so a row needs at least 13 fields; shorter rows are
        // passed over.
        if (fields.size() < 13) continue;
        ManifestEntry entry;
        entry.Name = fields[7];
        // The cursor gives names with backslashes, so the manifest's are turned the same way
        // before they are compared.
        for (char& c : entry.Name) {
            if (c == '/') c = '\\';
        }
        entry.Method = static_cast<unsigned>(std::stoul(fields[8]));
        // Flags and CRC-32 are hexadecimal in the manifest, the method and sizes decimal: "0800"
        // here gives 2048. stoul throws on text that is no number, which fails the test.
        entry.Flags = static_cast<unsigned>(std::stoul(fields[9], nullptr, 16));
        entry.PackedSize = static_cast<std::uint32_t>(std::stoul(fields[10]));
        entry.Size = static_cast<std::uint32_t>(std::stoul(fields[11]));
        entry.Checksum = static_cast<std::uint32_t>(std::stoul(fields[12], nullptr, 16));
        // Rows keep their manifest order within each archive; the test below pairs them with
        // directory entries by position.
        archives[fields[0]].push_back(entry);
    }
    return archives;
}

TEST(Corpus, DirectoriesListWhatOtherToolsList) {
    std::filesystem::path folder = std::filesystem::path(BREVALIS_CORPUS_DIR) / "legacy";
    if (!std::filesystem::exists(folder / "MANIFEST.tsv")) GTEST_SKIP() << "corpus not available";
    auto archives = ReadManifest(folder / "MANIFEST.tsv");
    ASSERT_FALSE(archives.empty());
    for (const auto& [file, expected] : archives) {
        SCOPED_TRACE(file);
        std::string path = TempFolder::ToLibraryPath(folder / file);
        EXPECT_TRUE(IsArchiveFile(path.c_str()));
        DirectoryCursor cursor{};
        std::size_t index = 0;
        int result = ReadFirstEntry(path.c_str(), &cursor);
        for (; result == 0; result = ReadNextEntry(&cursor), ++index) {
            // Stops before expected[index] could read past the end when the reader finds more
            // entries than the manifest lists.
            ASSERT_LT(index, expected.size()) << cursor.Name;
            const ManifestEntry& e = expected[index];
            // The manifest shows names decoded by other tools; the reader
            // keeps the stored bytes, so only plain ASCII names compare.
            bool ascii = true;
            // The unsigned type matters: as a signed char, a byte such as 0xE9 would be negative
            // and pass for ASCII.
            for (unsigned char c : e.Name)
                ascii = ascii && c < 0x80;
            if (ascii) {
                EXPECT_EQ(cursor.Name, e.Name.substr(0, MaxPathLength));
            }
            EXPECT_EQ(cursor.Method, e.Method);
            EXPECT_EQ(cursor.Flags, e.Flags);
            EXPECT_EQ(cursor.PackedSize, e.PackedSize);
            EXPECT_EQ(cursor.Size, e.Size);
            EXPECT_EQ(cursor.Checksum, e.Checksum);
        }
        CloseDirectory(&cursor);
        EXPECT_EQ(result, 1);
        // The bound inside the loop catches surplus entries, this catches missing ones.
        EXPECT_EQ(index, expected.size());
    }
}

} // namespace
