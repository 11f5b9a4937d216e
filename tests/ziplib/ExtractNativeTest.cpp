// The driver's conversation with its caller, natively: the progress observer
// stands in for the notification window and the key probe for the keyboard
// (there is neither on a POSIX host). Also the time stamp, the read-only
// attribute, the clean-up when a failed output cannot be deleted, and the
// temporary name drawn again when the one drawn is taken (the random source
// stood in for, so that the test knows the names in advance).
#include "TempFolder.h"
#include "TemporaryNames.h"
#include "UtcSeconds.h"
#include "ZipWriter.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <set>
#include <sys/stat.h>

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// Masked to the width of uintptr_t: a 64-bit build keeps all 48 bits, a 32-bit one is left with
// 0x56789ABC. Either value is non-zero, so Extract takes the id as a notification id and not as a
// key code.
constexpr std::uintptr_t FakeWindow = 0x123456789ABCULL & UINTPTR_MAX;

struct Notification {
    std::uintptr_t Window;
    // Signed, while ExtractZipEntry takes the id unsigned: 0xFFFE passed in is recorded here as
    // -2.
    std::int16_t Id;
    std::uint16_t Percent;
};

// Records every notification and lets the test answer it.
class Observer {
  public:
    // The address of this object is what Receive gets back as its context, so the object must not
    // be copied or moved while it is registered. The destructor takes the registration back, or a
    // later extraction would call into a dead object.
    Observer() { SetProgressObserver(&Observer::Receive, this); }
    ~Observer() { SetProgressObserver(nullptr, nullptr); }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    std::vector<Notification> Seen;
    std::function<void(std::uint16_t* percent)> Answer;

  private:
    static void Receive(std::uintptr_t window, std::int16_t id, std::uint16_t* percent,
                        void* context) {
        auto* self = static_cast<Observer*>(context);
        // Recorded before Answer runs, for two reasons: Percent keeps what the driver reported and
        // not an answer such as 0xFFFF written over it, and inside Answer the index of the current
        // notification is Seen.size() - 1.
        self->Seen.push_back({window, id, *percent});
        if (self->Answer) self->Answer(percent);
    }
};

// The term i / 251 breaks the period of 256 that i * 7 alone would have. Two bytes 32768 apart
// differ by 130 or 131 modulo 256, so a chunk of 32768 bytes written twice, left out or swapped
// with its neighbour shows up in a comparison.
Bytes Pattern(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

class ExtractNativeTest : public ::testing::Test {
  protected:
    // The archive holds a single entry, which therefore starts at offset 0, the offset that
    // Extract passes. The default time is a valid date, so tests that don't care about time stamps
    // take the ordinary path.
    void Store(const Bytes& data, std::uint32_t dosTime = DosDateTime(2020, 6, 15, 13, 45, 30)) {
        ZipWriter writer;
        writer.Add("entry", data).DosTime = dosTime;
        WriteFileBytes(temp_ / "archive.zip", writer.Build());
    }
    // The meaning of id depends on window: with a window it comes back in each notification, with
    // window 0 it is the code of the key that aborts, and 0 for both means neither notifications
    // nor polling.
    int Extract(std::uintptr_t window, std::uint16_t id, std::uint16_t attributes = 0) {
        return ExtractZipEntry(temp_.LibraryPath("archive.zip").c_str(), Output().c_str(),
                               attributes, 0, window, id);
    }
    std::string Output() const { return temp_.LibraryPath("out.bin"); }
    // Runs after every test, so each way out of the driver, failures and the exception included,
    // has to release the busy mark and the decoder's window buffer. The probe is global and is
    // cleared here because tests install their own and leave it set.
    void TearDown() override {
        SetKeyProbe(nullptr);
        EXPECT_FALSE(Decoder.Busy);
        EXPECT_EQ(Decoder.Window, nullptr);
    }
    TempFolder temp_;
};

TEST_F(ExtractNativeTest, NotificationsGoZeroEachNewPercentageHundred) {
    // The five odd bytes give the percentages their values: after one chunk 32768 of 327685 bytes
    // are done, 9.99 percent, cut to 9. The eleventh chunk has only those five bytes and brings
    // the first 100.
    Bytes data = Pattern(10 * 32768 + 5);
    Store(data);
    Observer observer;
    ASSERT_EQ(Extract(FakeWindow, 0xFFFE), uzOk);
    ASSERT_GE(observer.Seen.size(), 4u);
    EXPECT_EQ(observer.Seen.front().Percent, 0);
    EXPECT_EQ(observer.Seen.back().Percent, 100);
    // The last notification is left out of the comparison because it repeats the 100 of the last
    // chunk and so does not rise.
    for (std::size_t i = 1; i + 1 < observer.Seen.size(); ++i) {
        EXPECT_GT(observer.Seen[i].Percent, observer.Seen[i - 1].Percent) << i;
    }
    for (const Notification& n : observer.Seen) {
        EXPECT_EQ(n.Window, FakeWindow) << "the window handle keeps its full width";
        EXPECT_EQ(n.Id, -2);
    }
    // One report per 32768-byte chunk: 9, 19, ... 99, then 100 twice.
    EXPECT_EQ(observer.Seen[1].Percent, 9);
    // The opening 0, then eleven chunks (ten full ones and one of five bytes), then the closing
    // 100: 13 in all.
    EXPECT_EQ(observer.Seen.size(), 1u + 11u + 1u);
    EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), data);
}

TEST_F(ExtractNativeTest, AbortAnswers) {
    struct Case {
        const char* label;
        std::size_t abortAtCall; // the notification answered with 0xFFFF
    } cases[] = {
        {"abort at the start does not count", 0},
        {"abort during the copy", 2},
        {"abort at the final 100", 12},
    };
    // The same size as in the test above, so 13 notifications come with indexes 0 to 12. Case 12
    // therefore hits the closing 100, when all the data have been copied, and the output must
    // still go.
    Store(Pattern(10 * 32768 + 5));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Observer observer;
        observer.Answer = [&](std::uint16_t* percent) {
            if (observer.Seen.size() - 1 == c.abortAtCall) *percent = 0xFFFF;
        };
        int result = Extract(FakeWindow, 1);
        if (c.abortAtCall == 0) {
            EXPECT_EQ(result, uzOk);
            // An answer to the opening 0 is ignored and the file gets written. It is removed here
            // so that the check shared by all cases below holds, and so that the next case starts
            // without an output file.
            fs::remove(temp_ / "out.bin");
        } else {
            EXPECT_EQ(result, uzAborted);
            EXPECT_EQ(observer.Seen.size(), c.abortAtCall + 1)
                << "nothing is reported after an abort";
        }
        EXPECT_FALSE(fs::exists(temp_ / "out.bin"));
    }
}

TEST_F(ExtractNativeTest, AbortKey) {
    Store(Pattern(5 * 32768));
    // Static, because the lambda is passed without captures and can use only variables of static
    // storage. They outlive the test, hence the assignments that follow the declarations.
    static int polled;
    static int keyDownAfter;
    polled = 0;
    keyDownAfter = 2;
    SetKeyProbe([](int key) {
        EXPECT_EQ(key, 0x1B);
        // With keyDownAfter at 2 the polls give false, false, true, so the third one aborts and
        // polled ends at exactly 3: no poll follows the one that found the key down.
        return ++polled > keyDownAfter;
    });
    EXPECT_EQ(Extract(0, 0x1B), uzAborted);
    EXPECT_EQ(polled, 3);
    EXPECT_FALSE(fs::exists(temp_ / "out.bin"));

    polled = 0;
    EXPECT_EQ(Extract(0, 0), uzOk) << "no key code, no polling";
    EXPECT_EQ(polled, 0);
}

TEST_F(ExtractNativeTest, DescriptorScanReportsProgressAndHonoursAbort) {
    // A stored entry whose sizes follow the data is scanned for its
    // descriptor before it is copied; the scan may cross a whole archive.
    const Bytes data = Pattern(10 * 32768 + 5);
    // Built by hand and not with Store, which has no way to ask for a descriptor. LocalSizes is
    // not set, so the header says zero and the end of the data has to be searched for.
    ZipWriter writer;
    writer.Add("entry", data).Descriptor = true;
    WriteFileBytes(temp_ / "archive.zip", writer.Build());

    Observer whole;
    ASSERT_EQ(Extract(FakeWindow, 7), uzOk);
    EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), data);
    fs::remove(temp_ / "out.bin");
    ASSERT_GE(whole.Seen.size(), 10u) << "the scan reports as it goes";
    // The percentages must go on rising across the whole extraction, so the scan and the copy
    // after it share one scale; a copy that started again at 0 would fail here.
    for (std::size_t i = 1; i + 1 < whole.Seen.size(); ++i)
        EXPECT_GT(whole.Seen[i].Percent, whole.Seen[i - 1].Percent) << i;
    EXPECT_EQ(whole.Seen.back().Percent, 100);

    struct Case {
        const char* label;
        std::size_t abortAtCall;
    } cases[] = {{"abort at the first report of the scan", 1}, {"abort later in the scan", 3}};
    // Index 0 is the opening notification, whose answer does not count, so index 1 is the first
    // one at which the scan can be stopped. The size check below then shows that neither the scan
    // nor a copy reported anything further.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Observer observer;
        observer.Answer = [&](std::uint16_t* percent) {
            if (observer.Seen.size() - 1 == c.abortAtCall) *percent = 0xFFFF;
        };
        EXPECT_EQ(Extract(FakeWindow, 7), uzAborted);
        EXPECT_EQ(observer.Seen.size(), c.abortAtCall + 1);
        EXPECT_FALSE(fs::exists(temp_ / "out.bin"));
    }

    static int polled;
    polled = 0;
    // The key counts as down from the second poll on, so polled must end at 2.
    SetKeyProbe([](int) { return ++polled > 1; });
    EXPECT_EQ(Extract(0, 0x1B), uzAborted);
    EXPECT_EQ(polled, 2);
    EXPECT_FALSE(fs::exists(temp_ / "out.bin"));
}

TEST_F(ExtractNativeTest, NestedExtractionIsRefused) {
    Bytes data = Pattern(3 * 32768);
    Store(data);
    Observer observer;
    std::vector<int> nested;
    observer.Answer = [&](std::uint16_t*) {
        // Called from inside the running extraction, with window 0 and id 0 so that the nested
        // call could not notify and recurse if it were let through. It has to return uzBusy
        // without touching the state of the outer extraction, whose output is compared below.
        nested.push_back(ExtractZipEntry(temp_.LibraryPath("archive.zip").c_str(),
                                         temp_.LibraryPath("nested.bin").c_str(), 0, 0, 0, 0));
    };
    EXPECT_EQ(Extract(FakeWindow, 7), uzOk);
    // One uzBusy for each notification: the vector is built from a count and a value, so a nested
    // call that got any other result, or a missing one, makes the two differ.
    EXPECT_EQ(nested, std::vector<int>(observer.Seen.size(), uzBusy));
    EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), data);
    EXPECT_FALSE(fs::exists(temp_ / "nested.bin"));
}

TEST_F(ExtractNativeTest, UndeletableOutputRaisesAfterCleaningUp) {
    // The observer puts a non-empty folder where the output's temporary file
    // was, so that deleting the aborted output must fail.
    Store(Pattern(3 * 32768));
    fs::path partial;
    Observer observer;
    observer.Answer = [&](std::uint16_t* percent) {
        // The second notification is the first one after data have been copied, so the temporary
        // file exists by then. Later calls must not repeat the exchange.
        if (observer.Seen.size() != 2) return;
        // The one file of the temporary form is the output being written.
        const std::set<std::string> names = TemporaryNamesIn(temp_.Root());
        // A failed ASSERT leaves only this lambda, not the test. The percentage is then not
        // answered with 0xFFFF, the extraction runs to its end, and EXPECT_THROW reports the
        // failure as well.
        ASSERT_EQ(names.size(), 1u);
        partial = temp_ / *names.begin();
        fs::remove(partial);
        fs::create_directory(partial);
        // The file inside matters: an empty folder could still be removed, while a non-empty one
        // resists both the deletion of a file and that of a folder.
        WriteFileBytes(partial / "keep", ToBytes("x"));
        *percent = 0xFFFF;
    };
    EXPECT_THROW(Extract(FakeWindow, 1), ZipOutputDeleteError);
    EXPECT_FALSE(Decoder.Busy) << "released before the exception left";
    EXPECT_EQ(Decoder.Window, nullptr);

    observer.Answer = nullptr;
    // The driver could not delete the folder, so the test does it, and the extraction that follows
    // starts from a clean place.
    fs::remove_all(partial);
    EXPECT_EQ(Extract(0, 0), uzOk) << "the next extraction runs at once";
}

// Answers FillRandomBytes with the values given, one per call, and then
// fails; restores the system's source when it goes.
class ScriptedRandom {
  public:
    // The values and the position are static because the random source is a plain function without
    // a context argument. So only one ScriptedRandom may exist at a time, and both are set before
    // the source is installed.
    explicit ScriptedRandom(std::vector<std::uint32_t> values) {
        Values = std::move(values);
        Next = 0;
        SetRandomSource(&ScriptedRandom::Give);
    }
    ~ScriptedRandom() { SetRandomSource(nullptr); }
    ScriptedRandom(const ScriptedRandom&) = delete;
    ScriptedRandom& operator=(const ScriptedRandom&) = delete;

    static std::size_t Taken() { return Next; }

  private:
    static bool Give(void* buffer, std::size_t count) {
        // A request for anything but four bytes fails too, so the tests also hold the driver to
        // drawing one 32-bit value per name. Failed requests do not advance Next, so Taken counts
        // only the values handed out.
        if (count != sizeof(std::uint32_t) || Next >= Values.size()) return false;
        std::memcpy(buffer, &Values[Next++], count);
        return true;
    }
    static inline std::vector<std::uint32_t> Values;
    static inline std::size_t Next = 0;
};

// The temporary name that the value gives.
std::string NameOfValue(std::uint32_t value) {
    // Exactly enough: three characters, eight hexadecimal digits, four characters and the
    // terminating null make 16. The value 0x0123ABCD gives ~tq0123ABCD.tmp, and small values are
    // padded with zeros.
    char name[16] = {};
    std::snprintf(name, sizeof name, "~tq%08X.tmp", static_cast<unsigned>(value));
    return name;
}

TEST_F(ExtractNativeTest, ATakenTemporaryNameIsLeftAloneAndAnotherDrawn) {
    const Bytes data = ToBytes("the entry's data");
    Store(data);
    const std::vector<std::uint32_t> planted = {0x0123ABCD, 0xFFFFFFFF};
    struct Case {
        const char* label;
        std::vector<std::uint32_t> values;
        int result;
        std::size_t taken; // values the extraction drew
    };
    const Case cases[] = {
        {"the first name is free", {0x00000001}, uzOk, 1},
        {"two names taken, the third free", {planted[0], planted[1], 0x00000002}, uzOk, 3},
        {"every try meets a taken name", std::vector<std::uint32_t>(16, planted[0]), uzOutputError,
         16},
        {"the seventeenth name would have been free",
         [&] {
             // The driver gives up after 16 taken names. The free name in seventeenth place would
             // turn the result into uzOk if it tried once more, and taken would then be 17 and not
             // 16.
             std::vector<std::uint32_t> values(16, planted[1]);
             values.push_back(0x00000003);
             return values;
         }(),
         uzOutputError, 16},
        {"the system gives no random bytes", {}, uzOutputError, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A file and a link to a file outside, each at a name drawn.
        WriteFileBytes(temp_ / NameOfValue(planted[0]), ToBytes("planted"));
        WriteFileBytes(temp_ / "outside", ToBytes("outside"));
        // An output opened without insisting on a new file would follow this link and overwrite
        // the file it points to. The check of "outside" below would catch that.
        fs::create_symlink(temp_ / "outside", temp_ / NameOfValue(planted[1]));
        {
            // The block ends the scripted source before the checks and the next case. Taken can
            // still be read afterwards, but is compared here while the values belong to this case.
            ScriptedRandom random(c.values);
            EXPECT_EQ(Extract(0, 0), c.result);
            EXPECT_EQ(ScriptedRandom::Taken(), c.taken);
        }
        if (c.result == uzOk)
            EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), data);
        else
            EXPECT_FALSE(fs::exists(temp_ / "out.bin"));
        EXPECT_EQ(ReadFileBytes(temp_ / NameOfValue(planted[0])), ToBytes("planted"));
        EXPECT_TRUE(fs::is_symlink(temp_ / NameOfValue(planted[1])));
        EXPECT_EQ(ReadFileBytes(temp_ / "outside"), ToBytes("outside"));
        EXPECT_EQ(TemporaryNamesIn(temp_.Root()),
                  (std::set<std::string>{NameOfValue(planted[0]), NameOfValue(planted[1])}))
            << "the extraction left no temporary file of its own";
        // Everything is removed because the next case plants it again and create_symlink throws
        // when the name exists. Removing a missing out.bin is no error, and removing the link
        // leaves its target alone, which is why "outside" is listed by itself.
        for (const char* name : {"out.bin", "outside"})
            fs::remove(temp_ / name);
        fs::remove(temp_ / NameOfValue(planted[0]));
        fs::remove(temp_ / NameOfValue(planted[1]));
    }
}

TEST_F(ExtractNativeTest, TimeStampIsTheDosTimeReadAsLocalTime) {
    struct Case {
        std::uint32_t dosTime;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {DosDateTime(2020, 6, 15, 13, 45, 30), 2020, 6, 15, 13, 45, 30},
        {DosDateTime(1999, 12, 31, 23, 59, 58), 1999, 12, 31, 23, 59, 58},
        {DosDateTime(1980, 1, 1, 0, 0, 0), 1980, 1, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.year);
        Store(ToBytes("stamped"), c.dosTime);
        ASSERT_EQ(Extract(0, 0), uzOk);
        std::tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        // Lets mktime decide whether summer time held on that date, so the expected value is right
        // in whatever zone the test runs. The seconds in the cases are even because an MS-DOS time
        // counts them in steps of two.
        local.tm_isdst = -1;
        struct stat info;
        ASSERT_EQ(stat((temp_ / "out.bin").c_str(), &info), 0);
        EXPECT_EQ(info.st_mtime, std::mktime(&local));
    }
}

TEST_F(ExtractNativeTest, ImpossibleDateLeavesTheTimeAsItWas) {
    // The day field can hold 31 in any month, so the date is storable but not in the calendar. The
    // extraction still succeeds, and the file keeps the time at which it was written.
    Store(ToBytes("undated"), DosDateTime(2020, 2, 31, 10, 0, 0));
    std::time_t before = std::time(nullptr);
    ASSERT_EQ(Extract(0, 0), uzOk);
    EXPECT_FALSE(Decoder.Stamped);
    struct stat info;
    ASSERT_EQ(stat((temp_ / "out.bin").c_str(), &info), 0);
    EXPECT_GE(info.st_mtime, before - 2);
}

// The process's time zone for one test; the former one comes back after.
class ProcessTimeZone {
  public:
    explicit ProcessTimeZone(const char* zone) {
        // An unset TZ and an empty one are different settings, so hadOne_ records which it was.
        // The text is copied before setenv, which may make the pointer from getenv invalid.
        const char* former = std::getenv("TZ");
        hadOne_ = former != nullptr;
        if (hadOne_) former_ = former;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ProcessTimeZone() {
        if (hadOne_)
            setenv("TZ", former_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ProcessTimeZone(const ProcessTimeZone&) = delete;
    ProcessTimeZone& operator=(const ProcessTimeZone&) = delete;

  private:
    bool hadOne_ = false;
    std::string former_;
};

// In Paris the clock goes from 02:00 to 03:00 on 28 March 2021: a time in
// between is the time the clock shows after the jump. Only dates and times
// that the calendar lacks are left unset (Decoder.Stamped false), and they
// are no failure.
TEST_F(ExtractNativeTest, MsDosTimesAreReadByTheRulesOfTheirDate) {
    ProcessTimeZone paris("Europe/Paris");
    constexpr std::time_t Unset = -1;
    // The impossible values all fit their MS-DOS fields: four bits hold month 13, five bits hour
    // 24, six bits minute 60, and second 60 is stored as 30. So it is the driver's own check that
    // has to refuse them. For valid times Paris is one hour ahead of UTC in winter and two in
    // summer.
    struct Case {
        const char* what;
        std::uint32_t dosTime;
        std::time_t utc;
    } cases[] = {
        {"skipped: 03:30 summer time", DosDateTime(2021, 3, 28, 2, 30, 0),
         UtcSeconds(2021, 3, 28, 1, 30, 0)},
        {"before the jump", DosDateTime(2021, 3, 28, 1, 59, 58),
         UtcSeconds(2021, 3, 28, 0, 59, 58)},
        {"after the jump", DosDateTime(2021, 3, 28, 3, 0, 0), UtcSeconds(2021, 3, 28, 1, 0, 0)},
        {"winter", DosDateTime(2021, 12, 25, 12, 0, 0), UtcSeconds(2021, 12, 25, 11, 0, 0)},
        {"29 February", DosDateTime(2020, 2, 29, 12, 0, 0), UtcSeconds(2020, 2, 29, 11, 0, 0)},
        {"29 February of a common year", DosDateTime(2021, 2, 29, 12, 0, 0), Unset},
        {"31 April", DosDateTime(2021, 4, 31, 12, 0, 0), Unset},
        {"month 13", DosDateTime(2021, 13, 1, 12, 0, 0), Unset},
        {"day 0", DosDateTime(2021, 5, 0, 12, 0, 0), Unset},
        {"24:00", DosDateTime(2021, 5, 1, 24, 0, 0), Unset},
        {"minute 60", DosDateTime(2021, 5, 1, 12, 60, 0), Unset},
        {"second 60", DosDateTime(2021, 5, 1, 12, 0, 60), Unset},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Store(ToBytes("stamped"), c.dosTime);
        const std::time_t before = std::time(nullptr) - 2; // file times lag by a tick
        ASSERT_EQ(Extract(0, 0), uzOk);
        EXPECT_EQ(Decoder.Stamped, c.utc != Unset);
        struct stat info;
        ASSERT_EQ(stat((temp_ / "out.bin").c_str(), &info), 0);
        if (c.utc != Unset)
            EXPECT_EQ(info.st_mtime, c.utc);
        else
            EXPECT_GE(info.st_mtime, before);
    }
}

TEST_F(ExtractNativeTest, ReadOnlyAttributeRemovesWritePermissions) {
    Store(ToBytes("read only"));
    // 0x21 is the read-only bit 0x01 together with the archive bit 0x20, so the driver must test
    // the bit and not compare the whole value.
    ASSERT_EQ(Extract(0, 0, 0x21), uzOk);
    struct stat info;
    ASSERT_EQ(stat((temp_ / "out.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    // The way back: from the missing write permissions the platform layer must report the
    // read-only bit again.
    EXPECT_EQ(QueryFileAttributes(Output().c_str()) & 0x01, 0x01);
}

TEST_F(ExtractNativeTest, PlatformFolderHelpers) {
    EXPECT_TRUE(MakeFolder(temp_.LibraryPath("made").c_str()));
    EXPECT_FALSE(MakeFolder(temp_.LibraryPath("made").c_str())) << "already there";
    EXPECT_FALSE(MakeFolder(temp_.LibraryPath("no\\such\\parent").c_str())) << "one level only";
    EXPECT_EQ(QueryFileAttributes(temp_.LibraryPath("made").c_str()) & FolderAttribute,
              FolderAttribute);
    WriteFileBytes(temp_ / "file", ToBytes("f"));
    EXPECT_EQ(QueryFileAttributes(temp_.LibraryPath("file").c_str()) & FolderAttribute, 0);
    // The value -1 has every bit set, so a missing path would pass for a folder if a caller tested
    // FolderAttribute without comparing with -1 first.
    EXPECT_EQ(QueryFileAttributes(temp_.LibraryPath("missing").c_str()), -1);
    int error = 0;
    EXPECT_EQ(CreateFileForWriting(temp_.LibraryPath("no\\such\\file").c_str(), &error), NoFile);
    EXPECT_EQ(error, PathNotFoundError);
    // Here a part of the path exists but is a file. That must give the same error as a missing
    // folder.
    EXPECT_EQ(CreateFileForWriting(temp_.LibraryPath("file\\below\\a\\file").c_str(), &error),
              NoFile);
    EXPECT_EQ(error, PathNotFoundError);
}

} // namespace
