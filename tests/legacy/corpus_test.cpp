// Every entry of the archives that other ZIP programs wrote (the corpus's
// legacy/ and bench/ folders) extracts through ExtractZipEntry with the
// CRC-32 and size that independent decoders agreed on: all methods present
// (stored, shrunk, reduced 1 to 4, imploded in its four forms, deflated),
// folders, data descriptors, and a local header whose flags differ from the
// central directory's.
#include "LegacyTestSupport.h"
#include "ZipRead.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace legacytest;

// The corpus as this process names it: under Wine a Unix path is reached
// through drive Z:.
std::string CorpusFolder() {
    std::string folder = BREVALIS_CORPUS_DIR;
#ifdef _WIN32
    if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
#endif
    return folder;
}

struct ManifestEntry {
    std::string Archive;
    int Index = 0;
    std::string Name;
    int Method = 0;
    std::uint32_t Size = 0;
    std::uint32_t Crc = 0;
};

std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        fields.push_back(field);
    return fields;
}

std::vector<ManifestEntry> ReadManifest(const std::string& path) {
    std::vector<ManifestEntry> entries;
    std::ifstream in(path);
    std::string line;
    std::map<std::string, std::size_t> column;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> fields = SplitTabs(line);
        if (column.empty()) {
            for (std::size_t i = 0; i < fields.size(); ++i)
                column[fields[i]] = i;
            continue;
        }
        ManifestEntry e;
        e.Archive = fields.at(column.at("file"));
        e.Index = std::stoi(fields.at(column.at("entry_no")));
        e.Name = fields.at(column.at("entry_name"));
        e.Method = std::stoi(fields.at(column.at("method")));
        e.Size = std::uint32_t(std::stoul(fields.at(column.at("usize"))));
        const std::string crc = fields.at(column.at("crc32"));
        e.Crc = crc == "-" ? 0 : std::uint32_t(std::stoul(crc, nullptr, 16));
        entries.push_back(e);
    }
    return entries;
}

// The directory records of one archive, in order: offset and name.
std::vector<std::pair<std::uint32_t, std::string>> ListDirectory(const std::string& archive) {
    std::vector<std::pair<std::uint32_t, std::string>> records;
    DirectoryCursor cursor{};
    int result = ReadFirstEntry(archive.c_str(), &cursor);
    while (result == 0) {
        records.emplace_back(cursor.HeaderOffset, cursor.Name);
        result = ReadNextEntry(&cursor);
    }
    CloseDirectory(&cursor);
    return records;
}

void ExtractEveryEntry(const std::string& set) {
    const std::string folder = CorpusFolder() + "/" + set;
    const std::vector<ManifestEntry> manifest = ReadManifest(folder + "/MANIFEST.tsv");
    if (manifest.empty()) GTEST_SKIP() << "no corpus at " << folder;

    ScratchFolder scratch;
    std::string listed;
    std::vector<std::pair<std::uint32_t, std::string>> records;
    std::map<int, int> perMethod;
    for (const ManifestEntry& entry : manifest) {
        SCOPED_TRACE(entry.Archive + " #" + std::to_string(entry.Index) + " " + entry.Name);
        const std::string archive = folder + "/" + entry.Archive;
        if (listed != archive) {
            records = ListDirectory(archive);
            listed = archive;
        }
        ASSERT_LT(std::size_t(entry.Index), records.size());
        const std::string& name = records[std::size_t(entry.Index)].second;
        const std::int32_t offset = std::int32_t(records[std::size_t(entry.Index)].first);

        if (!name.empty() && name.back() == '\\') {
            const std::string target = scratch / "FOLDER\\";
            EXPECT_EQ(ExtractZipEntry(archive.c_str(), target.c_str(), 0, offset, 0, 0), uzOk);
            EXPECT_TRUE(std::filesystem::is_directory(scratch.Path() / "FOLDER"));
            continue;
        }
        const std::string target = scratch / "OUT.BIN";
        const int result = ExtractZipEntry(archive.c_str(), target.c_str(), 0, offset, 0, 0);
        EXPECT_EQ(result, uzOk);
        if (result != uzOk) continue;
        const Bytes output = ReadFile(target);
        EXPECT_EQ(output.size(), entry.Size);
        EXPECT_EQ(Crc32Of(output), entry.Crc);
        ++perMethod[entry.Method];
    }
    // The archives cover every method the driver decodes.
    if (set == "legacy") {
        for (int method : {0, 1, 2, 3, 4, 5, 6, 8})
            EXPECT_GT(perMethod[method], 0) << "method " << method;
    }
}

TEST(Corpus, LegacyArchivesExtractWithTheirChecksums) {
    ExtractEveryEntry("legacy");
}

TEST(Corpus, BenchArchivesExtractWithTheirChecksums) {
    ExtractEveryEntry("bench");
}

} // namespace
