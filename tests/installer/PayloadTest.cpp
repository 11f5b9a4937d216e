// The installer's payload archive as the build makes it: read back field by
// field with our own directory reader, then extracted into an empty folder.
// PAYLOAD_* name the archive and its sources (host paths).
#include "EntryInfo.h"
#include "TestFolder.h"
#include "TqUnzip.h"
#include "ZipRead.h"
#include "TestCrc32.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <set>

namespace {

// A host path as the library wants it: under Wine, the Z: drive maps the
// unix root.
std::string LibraryPath(const std::string& hostPath) {
    std::string path = hostPath;
    for (char& c : path)
        if (c == '/') c = '\\';
#if defined(_WIN32)
    return "Z:" + path;
#else
    return path;
#endif
}

struct Expected {
    std::string name;
    std::uint16_t method;
    std::string source; // host path
};

const std::vector<Expected>& Entries() {
    static const std::vector<Expected> entries = {
        {"Palvex.exe", 8, PAYLOAD_CLIENT},
        {"adresse_serveur.txt", 0, PAYLOAD_SERVER_FILE},
        {"active.bat", 0, PAYLOAD_SOURCE_DIR "/active.bat"},
        {"desactive.bat", 0, PAYLOAD_SOURCE_DIR "/desactive.bat"},
        {"disques.txt", 0, PAYLOAD_SOURCE_DIR "/disques.txt"},
    };
    return entries;
}

std::string ReadHostFile(const std::string& libraryPath) {
    return TestFolderFixture::ReadAll(TestFolderFixture::Host(libraryPath));
}

// The file's modification time read in local time, as MS-DOS date (high
// half) and time: what the extraction gives back for the archive's time.
std::uint32_t DosTimeOf(const std::string& libraryPath) {
    struct stat st {};
    if (stat(TestFolderFixture::Host(libraryPath).string().c_str(), &st) != 0) return 0;
    std::time_t t = st.st_mtime;
    const std::tm* local = std::localtime(&t);
    if (!local) return 0;
    return std::uint32_t(((local->tm_year - 80) << 25) | ((local->tm_mon + 1) << 21) |
                         (local->tm_mday << 16) | (local->tm_hour << 11) | (local->tm_min << 5) |
                         (local->tm_sec / 2));
}

// The one time every entry carries: the build's source date in UTC.
std::uint32_t SourceDateAsDosTime() {
    const std::time_t t = std::time_t(PAYLOAD_SOURCE_DATE_EPOCH);
    const std::tm* utc = std::gmtime(&t);
    if (!utc) return 0;
    return std::uint32_t(((utc->tm_year - 80) << 25) | ((utc->tm_mon + 1) << 21) |
                         (utc->tm_mday << 16) | (utc->tm_hour << 11) | (utc->tm_min << 5) |
                         (utc->tm_sec / 2));
}

class PayloadTest : public TestFolderFixture {};

TEST_F(PayloadTest, DirectoryListsTheFiveEntriesFieldByField) {
    const std::string archive = LibraryPath(PAYLOAD_ZIP);
    ASSERT_TRUE(IsArchiveFile(archive.c_str()));
    DirectoryCursor cursor{};
    int result = ReadFirstEntry(archive.c_str(), &cursor);
    std::uint32_t previousOffset = 0;
    for (std::size_t i = 0; i < Entries().size(); ++i) {
        const Expected& e = Entries()[i];
        SCOPED_TRACE(e.name);
        ASSERT_EQ(result, 0);
        const std::string content = ReadHostFile(LibraryPath(e.source));
        EXPECT_EQ(std::string(cursor.Name), e.name);
        // The tools, which decode names, read the same ASCII names, and no
        // extra field gives another time than the one Setup stamps.
        EXPECT_EQ(DecodedEntryName(cursor, DefaultNameCodePage), e.name);
        std::int64_t exactTime = 0;
        EXPECT_FALSE(ExactEntryTime(cursor, &exactTime));
        EXPECT_EQ(cursor.Method, e.method);
        EXPECT_EQ(cursor.Flags, 0);
        EXPECT_EQ(cursor.Attributes, 0x20); // archive bit, made on MS-DOS
        EXPECT_EQ(cursor.Size, content.size());
        EXPECT_EQ(cursor.Checksum, storedarchive::Crc32(content));
        if (e.method == 0) {
            EXPECT_EQ(cursor.PackedSize, cursor.Size);
        } else {
            EXPECT_LT(cursor.PackedSize, cursor.Size);
        }
        EXPECT_EQ(cursor.DosDateTime, SourceDateAsDosTime());
        if (i == 0) {
            EXPECT_EQ(cursor.HeaderOffset, 0u);
        } else {
            EXPECT_GT(cursor.HeaderOffset, previousOffset);
        }
        previousOffset = cursor.HeaderOffset;
        result = ReadNextEntry(&cursor);
    }
    EXPECT_EQ(result, 1) << "more than five entries";
    CloseDirectory(&cursor);
}

TEST_F(PayloadTest, ExtractsIntoAnEmptyFolderAsTheSourcesWithTheArchiveTimes) {
    const std::string dest = Root() + "Palvex\\";
    ExtractArchiveToFolder(LibraryPath(PAYLOAD_ZIP), dest);

    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(Host(dest)))
        names.insert(item.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"Palvex.exe", "adresse_serveur.txt", "active.bat",
                                            "desactive.bat", "disques.txt"}));
    for (const Expected& e : Entries()) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(ReadHostFile(dest + e.name), ReadHostFile(LibraryPath(e.source)));
        EXPECT_EQ(DosTimeOf(dest + e.name), SourceDateAsDosTime());
    }
    EXPECT_EQ(ReadHostFile(dest + "adresse_serveur.txt"), PAYLOAD_SERVER_NAME);
    EXPECT_EQ(ReadHostFile(dest + "disques.txt"), "p:\r\nq:");
}

} // namespace
