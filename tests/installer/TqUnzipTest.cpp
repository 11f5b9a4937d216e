// Folder extraction: directory order, folder entries, missing folders,
// archives that yield nothing, folder-path creation, and names that would
// leave the destination folder.
#include "StoredArchive.h"
#include "TemporaryNames.h"
#include "TestFolder.h"
#include "TqUnzip.h"
#include "UntrustedArchives.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using storedarchive::Entry;

// The name, in UTF-8, of the file that a stored name gives: the installer
// hands the stored bytes to the system as they are, which on Windows reads
// them in the ANSI code page.
std::string NamedOnThisSystem(const std::string& stored) {
#ifdef _WIN32
    wchar_t wide[MAX_PATH];
    // The length is passed instead of -1, so no final null is converted and the counts returned
    // are those of the name alone.
    const int units = MultiByteToWideChar(CP_ACP, 0, stored.data(), static_cast<int>(stored.size()),
                                          wide, MAX_PATH);
    // One UTF-16 unit takes at most three bytes in UTF-8. In code page 1252 the stored bytes C2 BC
    // are two characters of two bytes each, so the 9-byte "lpt\xC2\xBC.txt" comes out as 11 bytes.
    char utf8[MAX_PATH * 3];
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, wide, units, utf8, sizeof utf8, nullptr, nullptr);
    return std::string(utf8, static_cast<std::size_t>(bytes));
#else
    return stored;
#endif
}

// Tests build an archive with MakeArchive, run it through Extract, and compare the collected
// reports and the tree on disk. Paths stay in library form with '\' and go through Host only where
// the host's own file functions need them.
class TqUnzipTest : public TestFolderFixture {
  protected:
    // Writes the archive into the test folder and answers its library path.
    std::string MakeArchive(const std::vector<Entry>& entries) {
        // The name is fixed, so a second archive in the same test replaces the first, and
        // "test.zip" appears when Root() itself is listed.
        const std::string path = Root() + "test.zip";
        storedarchive::WriteFile(Host(path).string(), storedarchive::Build(entries));
        return path;
    }

    // The parts of a report that tests compare, copied so that they outlast the callback.
    struct Seen {
        std::string name;
        EntryOutcome outcome;
        int result;
    };

    // Gives one element for each report, in the order the reports arrive. The count of failures
    // that the extraction returns is dropped here; tests of that count call ExtractArchiveToFolder
    // themselves.
    std::vector<Seen> Extract(const std::string& archive, const std::string& dest) {
        std::vector<Seen> seen;
        ExtractArchiveToFolder(archive, dest, [&](const EntryReport& report) {
            seen.push_back({report.Item.Name, report.Outcome, report.Result});
        });
        return seen;
    }

    // Extracts entries whose content says "safe" or "unsafe" and checks that
    // exactly the unsafe ones are skipped, and that isUnsafe agrees.
    void ExpectUnsafeNamesSkipped(const std::vector<Entry>& entries, const std::string& dest,
                                  bool (*isUnsafe)(const std::string&)) {
        const auto seen = Extract(MakeArchive(entries), dest);
        // Reports and entries are matched by index below, so differing lengths must end the check
        // here.
        ASSERT_EQ(seen.size(), entries.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(entries[i].name);
            // The content serves as the expected verdict, which keeps name and expectation
            // together in one list.
            const bool isSafe = entries[i].content == "safe";
            EXPECT_EQ(seen[i].outcome,
                      isSafe ? EntryOutcome::Extracted : EntryOutcome::SkippedUnsafe);
            // The predicate gets the name as reported, with '\' for a stored '/', and not the
            // spelling in the archive.
            EXPECT_EQ(isUnsafe(seen[i].name), !isSafe);
        }
    }

    // Every file and folder below the host path, relative to it, '/'-joined.
    static std::set<std::string> TreeOf(const fs::path& folder) {
        // A set makes the comparison independent of the order in which the system lists a folder.
        // The iterator throws when the folder is absent, so callers rely on the destination being
        // made even if nothing is extracted. Links to folders are listed but not entered.
        std::set<std::string> found;
        for (const auto& item : fs::recursive_directory_iterator(folder))
            found.insert(fs::relative(item.path(), folder).generic_string());
        return found;
    }
};

TEST_F(TqUnzipTest, ExtractsInDirectoryOrderAndTheLaterSameNameWins) {
    const std::string dest = Root() + "dest\\";
    // The repeated name is reported twice, not merged; the second file then replaces the first on
    // disk.
    const auto seen =
        Extract(MakeArchive({{"a.txt", "first"}, {"b.txt", "bee"}, {"a.txt", "second"}}), dest);

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].name, "a.txt");
    EXPECT_EQ(seen[1].name, "b.txt");
    EXPECT_EQ(seen[2].name, "a.txt");
    for (const Seen& s : seen) {
        EXPECT_EQ(s.outcome, EntryOutcome::Extracted) << s.name;
        EXPECT_EQ(s.result, uzOk) << s.name;
    }
    EXPECT_EQ(ReadAll(Host(dest + "a.txt")), "second");
    EXPECT_EQ(ReadAll(Host(dest + "b.txt")), "bee");
}

TEST_F(TqUnzipTest, FolderEntriesMakeFoldersWithoutTheDriver) {
    const std::string dest = Root() + "dest\\";
    const auto seen = Extract(MakeArchive({{"empty/", ""}, {"tree/inner/", ""}}), dest);

    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.outcome, EntryOutcome::FolderMade);
        EXPECT_EQ(s.result, 0);
    }
    // The archive lists "tree/inner/" but not "tree", so the parent has to be made along the way.
    EXPECT_EQ(TreeOf(Host(dest)), (std::set<std::string>{"empty", "tree", "tree/inner"}));
    EXPECT_TRUE(FolderExists(dest + "tree\\inner"));
}

TEST_F(TqUnzipTest, FileInsideAnUnlistedFolderStillArrives) {
    const std::string dest = Root() + "dest\\";
    const auto seen =
        Extract(MakeArchive({{"sub/deeper/file.txt", "deep"}, {"top.txt", "top"}}), dest);

    ASSERT_EQ(seen.size(), 2u);
    // The archive stores '/', while reports give names with '\'.
    EXPECT_EQ(seen[0].name, "sub\\deeper\\file.txt");
    EXPECT_EQ(seen[0].outcome, EntryOutcome::Extracted);
    EXPECT_EQ(ReadAll(Host(dest + "sub\\deeper\\file.txt")), "deep");
    EXPECT_EQ(ReadAll(Host(dest + "top.txt")), "top");
}

TEST_F(TqUnzipTest, WhatIsNotAnArchiveFailsAndLeavesOnlyTheDestinationFolder) {
    // Nothing extracted is a failure, never an empty success: the caller
    // hears of it and counts it.
    const std::string payload = storedarchive::Build({{"a.txt", "alpha"}});
    struct Case {
        const char* what;
        std::string path; // absolute, or relative to the test folder, which is current
        std::string bytes;
        bool write;
    };
    // The last path has 264 characters however long the test folder's name is: with a root of 20
    // characters it is 20 + 240 letters + 4 for ".zip".
    const Case cases[] = {
        {"archive without entries (only an end record)", "empty.zip", storedarchive::Build({}),
         true},
        {"text file", "note.txt", "PK but not an archive at all", true},
        {"missing path", "absent.zip", "", false},
        {"archive whose path holds no '.'", "payload", payload, true},
        {"archive whose path is longer than 259 characters",
         Root() + std::string(264 - Root().size() - 4, 'p') + ".zip", payload, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two new levels for each case show that the destination is made, with its parent, before
        // the archive is found wanting.
        const std::string dest = Root() + "dest" + std::to_string(++n) + "\\inner\\";
        if (c.write) storedarchive::WriteFile(Host(c.path).string(), c.bytes);
        const auto seen = Extract(c.path, dest);
        // The failure arrives as a single report without a name, since no entry was reached.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].outcome, EntryOutcome::NotAnArchive);
        EXPECT_EQ(seen[0].name, "");
        EXPECT_EQ(ExtractArchiveToFolder(c.path, dest), 1);
        ArchiveEntryList list;
        // Listing tells the same failure by its result and adds nothing to the list.
        EXPECT_FALSE(ListArchiveEntries(c.path, list));
        EXPECT_TRUE(list.empty());
        EXPECT_TRUE(FolderExists(dest));
        EXPECT_TRUE(fs::is_empty(Host(dest)));
    }
}

TEST_F(TqUnzipTest, AnEmptyArchiveBehindAStubIsASoundArchiveWithNothingInIt) {
    // The stub is 600 bytes that begin with "MZ". The offsets in the end record behind it still
    // count from the start of the archive part, because Build knows nothing of the stub.
    std::string sfx(600, 's');
    sfx[0] = 'M';
    sfx[1] = 'Z';
    sfx += storedarchive::Build({});
    const std::string archive = Root() + "empty.exe";
    storedarchive::WriteFile(Host(archive).string(), sfx);
    const std::string dest = Root() + "dest\\";
    // No report at all, where the same 22 bytes without a stub give NotAnArchive and a failure
    // count of 1.
    EXPECT_TRUE(Extract(archive, dest).empty());
    EXPECT_EQ(ExtractArchiveToFolder(archive, dest), 0);
    EXPECT_TRUE(fs::is_empty(Host(dest)));
}

TEST_F(TqUnzipTest, CreateFolderPathMakesMissingParentsOnly) {
    struct Case {
        const char* path;
        std::set<std::string> expected; // the test folder's tree afterwards
    };
    // The paths are relative and land in the test folder, which is current. Cases build on each
    // other: the second adds only "gamma" to what the first made, and the last four must leave the
    // tree unchanged.
    const Case cases[] = {
        {"alpha\\beta\\", {"alpha", "alpha/beta"}},
        {"alpha\\beta\\gamma\\", {"alpha", "alpha/beta", "alpha/beta/gamma"}},
        {"C:\\", {"alpha", "alpha/beta", "alpha/beta/gamma"}},      // a drive root
        {"delta\\\\", {"alpha", "alpha/beta", "alpha/beta/gamma"}}, // two final '\'
        {"ab\\", {"alpha", "alpha/beta", "alpha/beta/gamma"}},      // fewer than 3 left
        {"", {"alpha", "alpha/beta", "alpha/beta/gamma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        CreateFolderPath(c.path);
        EXPECT_EQ(TreeOf(Host(Root())), c.expected);
    }
}

TEST_F(TqUnzipTest, CreateFolderPathWithAbsolutePathMakesEveryLevel) {
    const std::string path = Root() + "one\\two\\three\\";
    CreateFolderPath(path);
    EXPECT_TRUE(FolderExists(Root() + "one"));
    EXPECT_TRUE(FolderExists(Root() + "one\\two\\three"));
    // A level that was not named must not appear.
    EXPECT_FALSE(FolderExists(Root() + "one\\two\\three\\four"));
}

TEST_F(TqUnzipTest, FolderExistsOnlyForFolders) {
    storedarchive::WriteFile(Host(Root() + "file.txt").string(), "x");
    EXPECT_TRUE(FolderExists(Root()));
    // Something that exists but is a file gets the same answer as a missing path.
    EXPECT_FALSE(FolderExists(Root() + "file.txt"));
    EXPECT_FALSE(FolderExists(Root() + "nothing"));
}

TEST_F(TqUnzipTest, NamesThatLeaveTheDestinationAreSkipped) {
    // Every unsafe name points back into this test's own folder, so that a
    // name that slipped through would still land inside it.
    const std::string root = Root();
    // A root such as "C:\Temp\x\" becomes "\Temp\x\", which is absolute but names no drive. A root
    // without a drive already begins with '\' and is used whole.
    const std::string rootWithoutDrive = root.size() > 1 && root[1] == ':' ? root.substr(2) : root;
    const std::string dest = root + "dest\\";
    // These leave the destination by a leading separator, by a drive, or by a part that climbs
    // upwards, also when that part is hidden behind another folder or has trailing dots and
    // spaces. The last climbs only back to the destination itself, which is no place for a file
    // either.
    const std::vector<std::string> unsafe = {
        rootWithoutDrive + "absolute.txt", // leading '\'
        "c:" + rootWithoutDrive + "drive.txt",
        "c:drive-relative.txt",
        "../up.txt",
        "sub/../../up2.txt",
        "..\\up3.txt",
        ".. /up4.txt",  // Windows drops the trailing space
        "... /up5.txt", // and the trailing dots
        "sub/..",
    };
    // Dots count only when they make up a whole part of the name: "a..b.txt" and "..hidden" are
    // plain files, and "." stays in the same folder.
    const std::vector<std::string> safe = {"ok.txt", "a..b.txt", "..hidden", "sub/./x.txt"};

    std::vector<Entry> entries;
    // The two kinds alternate while both last, so each skipped name among the first four is
    // followed by one that must still be extracted.
    for (std::size_t i = 0; i < std::max(unsafe.size(), safe.size()); ++i) {
        if (i < unsafe.size()) entries.push_back({unsafe[i], "unsafe"});
        if (i < safe.size()) entries.push_back({safe[i], "safe"});
    }
    // EntryNameStaysInside answers the opposite question, hence the negation. The lambda captures
    // nothing, so it converts to the plain function pointer the helper takes.
    ExpectUnsafeNamesSkipped(entries, dest,
                             [](const std::string& name) { return !EntryNameStaysInside(name); });
    // The whole test folder is listed and not just the destination, because an escaped file would
    // land beside it.
    EXPECT_EQ(TreeOf(Host(root)),
              (std::set<std::string>{"test.zip", "dest", "dest/ok.txt", "dest/a..b.txt",
                                     "dest/..hidden", "dest/sub", "dest/sub/x.txt"}));
}

TEST_F(TqUnzipTest, DeviceAndStreamNamesAreSkipped) {
    const std::string dest = Root() + "dest\\";
    // A device name counts in upper or lower case, in any folder, as a folder itself, and with
    // whatever follows the first dot, even after a space. A ':' marks a stream wherever it stands.
    const std::vector<std::string> unsafe = {
        "CON",
        "con.txt",
        "sub/NUL",
        "Aux.dat",
        "PRN",
        "COM1",
        "com9.log",
        "LPT1",
        "lpt9.txt",
        "NUL/inside.txt",
        "con .txt",
        "nul.tar.gz",
        "CoM5",
        "file.txt:stream",
        "sub:alt/x.txt",
        "text.txt::$DATA",
        // Superscript digits name ports too: in UTF-8 and in code page 1252.
        "COM\xC2\xB9.TXT",
        "lpt\xC2\xB2",
        "sub/Com\xC2\xB3.log",
        "LPT\xB9.txt",
        "com\xB2",
        "LPT\xB3",
    };
    // Near misses: longer words that begin with a device name, ports outside 1 to 9, a missing
    // digit, two superscripts instead of one, and a character that is no superscript digit.
    const std::vector<std::string> safe = {
        "CONSOLE.txt",    "com10.txt", "LPT0.txt",      "com.txt",
        "nullish",        "auxiliary", "sub/con_x.txt", "COM\xC2\xB9\xC2\xB9.txt",
        "lpt\xC2\xBC.txt"};

    std::vector<Entry> entries;
    for (const std::string& name : unsafe)
        entries.push_back({name, "unsafe"});
    for (const std::string& name : safe)
        entries.push_back({name, "safe"});
    // The predicate already answers true for names to be skipped, so it is passed without a
    // wrapper.
    ExpectUnsafeNamesSkipped(entries, dest, EntryNameIsDeviceOrStream);
    // The two names with bytes beyond ASCII are compared in the form this system gives them on
    // disk.
    EXPECT_EQ(TreeOf(Host(dest)),
              (std::set<std::string>{"CONSOLE.txt", "com10.txt", "LPT0.txt", "com.txt", "nullish",
                                     "auxiliary", "sub", "sub/con_x.txt",
                                     NamedOnThisSystem("COM\xC2\xB9\xC2\xB9.txt"),
                                     NamedOnThisSystem("lpt\xC2\xBC.txt")}));
}

TEST_F(TqUnzipTest, DamagedDirectoryIsReportedAfterTheEntries) {
    const std::string intact = storedarchive::Build({{"a.txt", "1"}, {"b.txt", "2"}});
    // An end record without a comment has 22 bytes. The archive here has 196, so its end record
    // starts at 174.
    const std::size_t end = intact.size() - 22;
    // A directory record is 46 bytes and its name, 5 for "a.txt". Two of them take 102 bytes, so
    // the directory starts at 174 - 102 = 72, right behind two local entries of 36 bytes each.
    const std::size_t directory = end - 2 * (46 + 5);
    // (An end record that counts more records than its directory's size
    // holds is refused before the first record.)
    std::string secondBroken = intact;
    // The last byte of the second record's signature, at 72 + 51 + 3 = 126. The first record stays
    // intact and must still be extracted.
    secondBroken[directory + 46 + 5 + 3] = 9;
    std::string firstBroken = intact;
    firstBroken[directory + 3] = 9;
    // Keeps both local entries whole but drops the directory and the end record. Neither entry is
    // extracted, so local headers alone are not enough.
    const std::string cutShort = intact.substr(0, directory);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> extracted;
        bool damaged;
    };
    const Case cases[] = {
        {"intact", intact, {"a.txt", "b.txt"}, false},
        {"second record broken", secondBroken, {"a.txt"}, true},
        {"first record broken", firstBroken, {}, true},
        {"archive cut before its directory", cutShort, {}, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = Root() + "case" + std::to_string(++n) + ".zip";
        storedarchive::WriteFile(Host(archive).string(), c.bytes);
        const auto seen = Extract(archive, Root() + "dest" + std::to_string(n) + "\\");
        // Damage adds one report behind those of the entries.
        ASSERT_EQ(seen.size(), c.extracted.size() + (c.damaged ? 1 : 0));
        for (std::size_t i = 0; i < c.extracted.size(); ++i) {
            EXPECT_EQ(seen[i].name, c.extracted[i]);
            EXPECT_EQ(seen[i].outcome, EntryOutcome::Extracted);
        }
        if (c.damaged) {
            EXPECT_EQ(seen.back().outcome, EntryOutcome::DirectoryDamaged);
            EXPECT_EQ(seen.back().name, "");
            // For this outcome the result is the number of entries that came before the damage: 1
            // when the second record is broken, 0 when the first is.
            EXPECT_EQ(seen.back().result, static_cast<int>(c.extracted.size()));
        }
        ArchiveEntryList list;
        // Listing fails on damage but keeps the entries read up to it.
        EXPECT_EQ(ListArchiveEntries(archive, list), !c.damaged);
        EXPECT_EQ(list.size(), c.extracted.size());
        // Setup's failure count holds the damage as one failure.
        EXPECT_EQ(ExtractArchiveToFolder(archive, Root() + "again" + std::to_string(n) + "\\"),
                  c.damaged ? 1 : 0);
    }
}

// Archives made by hand that a reader must not believe, or must read as
// other readers do: what becomes of each entry, and what the folder holds.
TEST_F(TqUnzipTest, EntriesAreHeldToTheirRecordsAndOverlapsRefuseTheArchive) {
    struct Expected {
        std::string name;
        EntryOutcome outcome;
        int result;
    };
    struct Case {
        const char* what;
        ziptest::Bytes bytes;
        std::vector<Expected> seen;
        std::set<std::string> tree; // what the folder holds afterwards
    };
    // Overlapping entries refuse the archive as a whole: one report without a name, and no file
    // written, not even for an entry that is sound by itself.
    const Expected overlap{"", EntryOutcome::EntriesOverlap, 0};
    // Apart from overlaps and an impossible count, a bad entry fails alone and its neighbours are
    // still extracted. The reports follow the directory, so in the fourth case "second.txt" comes
    // first although the file holds it behind "first.txt".
    const Case cases[] = {
        {"a record pointing at another entry's bytes",
         untrusted::MisdirectedRecord(),
         {overlap},
         {}},
        {"a record copied under another name",
         untrusted::RecordCopiedUnderAnotherName(),
         {overlap},
         {}},
        {"a local extra field that reaches the next entry's bytes",
         untrusted::DataPushedIntoTheNextSpan(),
         {{"first.txt", EntryOutcome::Failed, uzOutOfSpan},
          {"second.txt", EntryOutcome::Extracted, uzOk}},
         {"second.txt"}},
        {"the same, its directory not in the order of the file",
         untrusted::DataPushedIntoTheNextSpan(true),
         {{"second.txt", EntryOutcome::Extracted, uzOk},
          {"first.txt", EntryOutcome::Failed, uzOutOfSpan}},
         {"second.txt"}},
        {"records disagreeing with their entries",
         untrusted::RecordsDisagreeingWithTheirEntries(),
         {{"good.txt", EntryOutcome::Extracted, uzOk},
          {"other.txt", EntryOutcome::Failed, uzNameMismatch},
          {"crc.txt", EntryOutcome::Failed, uzRecordMismatch}},
         {"good.txt"}},
        {"a stub in front and bytes behind",
         untrusted::StubAndTrailingBytes(),
         {{"a.txt", EntryOutcome::Extracted, uzOk}},
         {"a.txt"}},
        {"folders by their attributes",
         untrusted::FoldersByAttribute(),
         {{"dir\\", EntryOutcome::FolderMade, 0},
          {"dir\\file.txt", EntryOutcome::Extracted, uzOk},
          {"full\\", EntryOutcome::Failed, uzFolderWithData}},
         {"dir", "dir/file.txt"}},
        {"strong encryption",
         untrusted::StrongEncryption(),
         {{"secret.txt", EntryOutcome::Failed, uzStrongEncrypted}},
         {}},
        {"sizes only in the directory",
         untrusted::SizesOnlyInTheDirectory(),
         {{"stream.txt", EntryOutcome::Extracted, uzOk}},
         {"stream.txt"}},
        {"a count the directory cannot hold",
         untrusted::ImpossibleCount(),
         {{"", EntryOutcome::DirectoryDamaged, 0}},
         {}},
        {"an entry without a name",
         untrusted::EmptyName(),
         {{"", EntryOutcome::Failed, uzNameless}, {"b.txt", EntryOutcome::Extracted, uzOk}},
         {"b.txt"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string archive = Root() + "case" + std::to_string(++n) + ".zip";
        const std::string dest = Root() + "dest" + std::to_string(n) + "\\";
        // The builders give a container of bytes, while WriteFile takes a string.
        storedarchive::WriteFile(Host(archive).string(),
                                 std::string(c.bytes.begin(), c.bytes.end()));
        const auto seen = Extract(archive, dest);
        ASSERT_EQ(seen.size(), c.seen.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            SCOPED_TRACE(c.seen[i].name);
            EXPECT_EQ(seen[i].name, c.seen[i].name);
            EXPECT_EQ(seen[i].outcome, c.seen[i].outcome);
            EXPECT_EQ(seen[i].result, c.seen[i].result);
        }
        // Also shows that a failed entry leaves no partial or temporary file behind.
        EXPECT_EQ(TreeOf(Host(dest)), c.tree);
    }
    // The ninth case is the one with sizes only in the directory; the folder number follows the
    // position in the list, so it changes if a case is put in before it.
    EXPECT_EQ(ReadAll(Host(Root() + "dest9\\stream.txt")), "streamed without knowing its size");
}

TEST_F(TqUnzipTest, OutputPathsOverTheDriverLimitAreSkipped) {
    const std::string dest = Root() + "dest\\";
    // The limit is 259 characters for folder and name together. With a destination of 40
    // characters the room is 219: a name of 219 is extracted, one of 220 is skipped.
    const std::size_t room = 259 - dest.size();
    const std::string fits(room, 'f');
    const std::string tooLong(room + 1, 'g');
    // The long name comes first, to show that skipping it does not stop the next entry.
    const auto seen = Extract(MakeArchive({{tooLong, "long"}, {fits, "fits"}}), dest);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].outcome, EntryOutcome::SkippedTooLong);
    EXPECT_EQ(seen[1].outcome, EntryOutcome::Extracted);
    EXPECT_EQ(TreeOf(Host(dest)), (std::set<std::string>{fits}));
    EXPECT_EQ(ReadAll(Host(dest + fits)), "fits");
}

TEST_F(TqUnzipTest, ListArchiveEntriesAppendsInDirectoryOrder) {
    const std::string archive =
        MakeArchive({{"one.txt", "1"}, {"dir/", ""}, {"dir/two.txt", "22"}});
    // An element that is already there must stay in front, since entries are appended and the list
    // is not cleared.
    ArchiveEntryList list{{"kept", 7}};
    ListArchiveEntries(archive, list);

    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].Name, "kept");
    EXPECT_EQ(list[1].Name, "one.txt");
    EXPECT_EQ(list[1].HeaderOffset, 0u);
    EXPECT_EQ(list[2].Name, "dir\\");
    EXPECT_EQ(list[3].Name, "dir\\two.txt");
    // The first entry takes 30 bytes of fixed header, 7 for "one.txt" and 1 of content, so the
    // second header starts at 38.
    EXPECT_EQ(list[2].HeaderOffset, 30u + 7 + 1);
}

TEST_F(TqUnzipTest, TheResultCountsEntriesThatFailedOrWereSkipped) {
    const std::string dest = Root() + "dest\\";
    // One character more than fits, so the full path has 260.
    const std::string tooLong(259 - dest.size() + 1, 'g');
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        int failures;
    };
    // Only entries that are not delivered count, and made folders are successes. In the third case
    // "blocked/" becomes a folder first, and the file of the same name cannot take its place. An
    // archive without entries counts as one failure, although it has no entry to fail.
    const Case cases[] = {
        {"everything arrives", {{"a.txt", "a"}, {"dir/", ""}, {"dir/b.txt", "b"}}, 0},
        {"one unsafe, one too long", {{"../up.txt", "x"}, {tooLong, "x"}, {"c.txt", "c"}}, 2},
        {"one the driver refuses", {{"blocked/", ""}, {"blocked", "in the folder's way"}}, 1},
        {"no entries: nothing taken for an archive", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removed before each case so that files from the one before cannot influence it.
        fs::remove_all(Host(dest));
        // Counted from the reports, independently of the returned number, so that the two can be
        // held against each other.
        int failed = 0;
        const int result =
            ExtractArchiveToFolder(MakeArchive(c.entries), dest, [&](const EntryReport& report) {
                if (report.Outcome != EntryOutcome::Extracted &&
                    report.Outcome != EntryOutcome::FolderMade)
                    ++failed;
            });
        EXPECT_EQ(result, c.failures);
        EXPECT_EQ(failed, c.failures);
        // Runs the archive that MakeArchive has just written over the files of the first run;
        // replacing those is no failure, so the count stays the same.
        EXPECT_EQ(ExtractArchiveToFolder(Root() + "test.zip", dest), c.failures)
            << "the same without an observer";
    }
}

} // namespace

namespace {

// Adds helpers that take library paths, for tests that prepare files in the destination before
// extracting over them.
class TqUnzipRulesTest : public TqUnzipTest {
  protected:
    void WriteText(const std::string& path, const std::string& text) {
        storedarchive::WriteFile(Host(path).string(), text);
    }
    std::string ReadText(const std::string& path) {
        std::ifstream in(Host(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(TqUnzipRulesTest, KeptFilesAreNotExtractedAndARefusedPlaceKeepsTheFormerFile) {
    const std::string archive =
        MakeArchive({{"keep.txt", "new keep"}, {"refuse.txt", "new refuse"}, {"take.txt", "new"}});
    const std::string dest = Root() + "dest\\";
    CreateFolderPath(dest);
    // Each former file has a text of its own, which shows afterwards whether it was kept or
    // replaced.
    for (const char* name : {"keep.txt", "refuse.txt", "take.txt"})
        WriteText(dest + name, std::string("old ") + name);

    // Keeps keep.txt, refuses to put refuse.txt in place, takes the rest.
    struct Placements {
        std::vector<std::string> Placed;
        std::string Refused;
    } placements;
    ExtractionRules rules;
    // The rules' lambdas capture nothing; what Place records reaches it through this pointer,
    // which must stay valid until the extraction ends.
    rules.Context = &placements;
    // Gets the finished temporary file and the path it is meant for. True means that the file is
    // in place; false makes the entry fail.
    rules.Place = [](const std::string& temporary, const std::string& path, void* context) {
        auto& seen = *static_cast<Placements*>(context);
        seen.Placed.push_back(path);
        if (path.find("refuse.txt") == std::string::npos)
            return PlaceByRename(temporary, path, nullptr);
        {
            // The block closes the stream before the file is deleted, because Windows does not
            // delete a file that is still open this way.
            std::ifstream in(Host(temporary), std::ios::binary);
            seen.Refused = std::string(std::istreambuf_iterator<char>(in), {});
        }
        // Turns a successful deletion into a refusal, so the entry fails and no temporary file
        // stays behind.
        return !DeleteNamedFile(temporary.c_str());
    };
    rules.KeepExisting = [](const std::string& path, void*) {
        // The size is checked first, because size() - 8 would wrap around for a shorter path.
        return path.size() >= 8 && path.compare(path.size() - 8, 8, "keep.txt") == 0;
    };
    std::vector<Seen> seen;
    const int failures = ExtractArchiveToFolder(
        archive, dest,
        [&](const EntryReport& report) {
            seen.push_back({report.Item.Name, report.Outcome, report.Result});
        },
        nullptr, rules);
    // Only the refused file counts; a kept one is no failure.
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].outcome, EntryOutcome::KeptExisting);
    EXPECT_EQ(seen[1].outcome, EntryOutcome::Failed);
    // A refusal by Place is reported like any other failure to write the output.
    EXPECT_EQ(seen[1].result, uzOutputError);
    EXPECT_EQ(seen[2].outcome, EntryOutcome::Extracted);
    // "keep.txt" is missing here because the question of keeping is settled before anything is
    // placed.
    EXPECT_EQ(placements.Placed,
              (std::vector<std::string>{dest + "refuse.txt", dest + "take.txt"}));
    EXPECT_EQ(placements.Refused, "new refuse") << "complete before it is placed";
    EXPECT_EQ(ReadText(dest + "keep.txt"), "old keep.txt");
    EXPECT_EQ(ReadText(dest + "refuse.txt"), "old refuse.txt");
    EXPECT_EQ(ReadText(dest + "take.txt"), "new");
    EXPECT_EQ(TreeOf(Host(dest)), (std::set<std::string>{"keep.txt", "refuse.txt", "take.txt"}));
}

} // namespace

#ifndef _WIN32
// What a pupil can plant in a destination before an extraction: a link to
// a folder of theirs where the archive has a folder, and links at the names
// the extraction writes. Only natively: Wine's CreateSymbolicLinkA makes
// nothing, so the Windows run has no links to meet.
void WriteAll(const fs::path& path, const std::string& text) {
    // Takes a host path, unlike WriteText, since these tests also prepare files outside the
    // destination.
    std::ofstream(path, std::ios::binary) << text;
}

TEST_F(TqUnzipTest, NothingIsWrittenThroughALinkThatStandsInTheDestination) {
    const std::string dest = Root() + "dest\\";
    const fs::path outside = Host(Root() + "outside");
    fs::create_directories(outside / "deep");
    fs::create_directories(Host(dest) / "plain");
    WriteAll(outside / "victim.txt", "the pupil's file");
    WriteAll(outside / "temporary.txt", "another of theirs");
    // The links stand at three depths: "sub" directly in the destination, "inner" one level down
    // inside the real folder "plain", and "f.txt" at the very name of a file to be written.
    fs::create_directory_symlink(outside, Host(dest) / "sub");
    fs::create_directory_symlink(outside / "deep", Host(dest) / "plain" / "inner");
    fs::create_symlink(outside / "victim.txt", Host(dest) / "f.txt");
    // A link at the temporary name the driver once wrote first, known in
    // advance from the target's name.
    const fs::path temporary = Host(dest) / ziptest::FormerTemporaryName("g.txt");
    fs::create_symlink(outside / "temporary.txt", temporary);

    // The folder entry "sub\" is refused as well, although a folder can be reached under that
    // name.
    const auto seen = Extract(MakeArchive({{"sub\\f.txt", "through the link"},
                                           {"sub\\", ""},
                                           {"plain\\inner\\x.txt", "through the inner link"},
                                           {"f.txt", "over the link"},
                                           {"g.txt", "beside a planted temporary name"}}),
                              dest);
    struct Expected {
        const char* name;
        EntryOutcome outcome;
    };
    const Expected expected[] = {
        {"sub\\f.txt", EntryOutcome::SkippedThroughLink},
        {"sub\\", EntryOutcome::SkippedThroughLink},
        {"plain\\inner\\x.txt", EntryOutcome::SkippedThroughLink},
        {"f.txt", EntryOutcome::Extracted},
        {"g.txt", EntryOutcome::Extracted},
    };
    ASSERT_EQ(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(seen[i].name, expected[i].name);
        EXPECT_EQ(seen[i].outcome, expected[i].outcome);
    }
    // Outside the destination nothing changed; the links at the names
    // written were replaced by the files.
    EXPECT_EQ(TreeOf(outside), (std::set<std::string>{"deep", "temporary.txt", "victim.txt"}));
    EXPECT_EQ(ReadAll(outside / "victim.txt"), "the pupil's file");
    EXPECT_EQ(ReadAll(outside / "temporary.txt"), "another of theirs");
    // The link itself gave way to a plain file; had it been followed, "victim.txt" would hold the
    // new text.
    EXPECT_FALSE(fs::is_symlink(Host(dest) / "f.txt"));
    EXPECT_EQ(ReadAll(Host(dest + "f.txt")), "over the link");
    EXPECT_EQ(ReadAll(Host(dest + "g.txt")), "beside a planted temporary name");
    EXPECT_TRUE(fs::is_symlink(temporary)) << "left as it was: the driver drew another name";
}

TEST_F(TqUnzipTest, OnlyFoldersBelowTheDestinationAreAskedWhetherTheyAreLinks) {
    const fs::path outside = Host(Root() + "outside");
    fs::create_directories(outside / "real");
    fs::create_directory_symlink(outside / "real", Host(Root() + "linked"));
    // Made through the link, so "in" is a real folder that lies in "outside/real".
    fs::create_directories(Host(Root() + "linked") / "in");
    const std::string dest = Root() + "linked\\";
    struct Case {
        const char* name;
        bool throughLink;
    };
    // No case here runs through a link below the destination, so each answer is false; a folder
    // that does not exist yet is no link either. The test above covers the links that must be
    // found.
    const Case cases[] = {
        {"f.txt", false},     // the destination itself may be a link: it is the caller's
        {"in\\f.txt", false}, // a plain folder inside it
        {"in\\", false},
        {"absent\\f.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EntryPathRunsThroughLink(dest, c.name), c.throughLink);
    }
}
#endif
