// The driver's conversation with a real window, the keyboard and the file
// system of Windows: WM_COMMAND progress notifications and their abort
// answer, a nested extraction from the window procedure, the abort key, the
// last-write time read back as local time, the attributes, and the folder
// walk from a drive letter.
#include "TempFolder.h"
#include "TemporaryNames.h"
#include "ZipWriter.h"
#include "unzip.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cctype>
#include <functional>
#include <set>

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

struct Notification {
    WPARAM Command;
    std::uint16_t Percent;
};

// A hidden top-level window that records every WM_COMMAND and lets the test
// answer it.
class NotifyWindow {
  public:
    NotifyWindow() {
        static const char* className = [] {
            WNDCLASSA windowClass = {};
            windowClass.lpfnWndProc = &NotifyWindow::Procedure;
            windowClass.hInstance = GetModuleHandleA(nullptr);
            windowClass.lpszClassName = "BrevalisNotifyTest";
            RegisterClassA(&windowClass);
            return "BrevalisNotifyTest";
        }();
        handle_ = CreateWindowExA(0, className, "notify", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                                  nullptr, nullptr, GetModuleHandleA(nullptr), this);
    }
    ~NotifyWindow() { DestroyWindow(handle_); }
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;

    HWND Handle() const { return handle_; }
    std::uintptr_t Value() const { return reinterpret_cast<std::uintptr_t>(handle_); }

    std::vector<Notification> Seen;
    std::function<void(std::uint16_t* percent)> Answer;

  private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
            SetWindowLongPtrA(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<NotifyWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
        if (message == WM_COMMAND && self && lParam != 0) {
            auto* percent = reinterpret_cast<std::uint16_t*>(lParam);
            self->Seen.push_back({wParam, *percent});
            if (self->Answer) self->Answer(percent);
            return 0;
        }
        if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        return DefWindowProcA(window, message, wParam, lParam);
    }

    HWND handle_ = nullptr;
};

Bytes Pattern(std::size_t count) {
    Bytes bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
    return bytes;
}

class ExtractWindowsTest : public ::testing::Test {
  protected:
    void Store(const Bytes& data, std::uint32_t dosTime = DosDateTime(2019, 3, 4, 5, 6, 8)) {
        ZipWriter writer;
        writer.Add("entry", data).DosTime = dosTime;
        WriteFileBytes(temp_ / "archive.zip", writer.Build());
    }
    int Extract(std::uintptr_t window, std::uint16_t id, std::uint16_t attributes = 0) {
        return ExtractZipEntry(Archive().c_str(), Output().c_str(), attributes, 0, window, id);
    }
    std::string Archive() const { return temp_.LibraryPath("archive.zip"); }
    std::string Output() const { return temp_.LibraryPath("out.bin"); }
    void TearDown() override {
        EXPECT_FALSE(Decoder.Busy);
        EXPECT_EQ(Decoder.Window, nullptr);
    }
    TempFolder temp_;
};

TEST_F(ExtractWindowsTest, WindowGetsZeroEachNewPercentageAndHundred) {
    Bytes data = Pattern(10 * 32768 + 5);
    Store(data);
    NotifyWindow window;
    ASSERT_NE(window.Handle(), nullptr);
    ASSERT_EQ(Extract(window.Value(), 0xFFFE), uzOk);
    ASSERT_EQ(window.Seen.size(), 13u);
    EXPECT_EQ(window.Seen.front().Percent, 0);
    for (std::size_t i = 1; i + 1 < window.Seen.size(); ++i) {
        EXPECT_GT(window.Seen[i].Percent, window.Seen[i - 1].Percent) << i;
    }
    EXPECT_EQ(window.Seen[11].Percent, 100);
    EXPECT_EQ(window.Seen.back().Percent, 100);
    for (const Notification& n : window.Seen) {
        EXPECT_EQ(n.Command, static_cast<WPARAM>(static_cast<INT_PTR>(-2))) << "id sign-extended";
    }
    EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), data);
}

TEST_F(ExtractWindowsTest, WindowAbortsDuringTheCopyAndAtHundred) {
    Store(Pattern(10 * 32768 + 5));
    for (std::size_t abortAt : {std::size_t{3}, std::size_t{12}}) {
        SCOPED_TRACE(abortAt);
        NotifyWindow window;
        window.Answer = [&](std::uint16_t* percent) {
            if (window.Seen.size() - 1 == abortAt) *percent = 0xFFFF;
        };
        EXPECT_EQ(Extract(window.Value(), 40), uzAborted);
        EXPECT_EQ(window.Seen.size(), abortAt + 1);
        EXPECT_FALSE(fs::exists(temp_ / "out.bin"));
    }
}

TEST_F(ExtractWindowsTest, NestedExtractionFromTheWindowIsRefused) {
    Bytes data = Pattern(2 * 32768);
    Store(data);
    NotifyWindow window;
    std::vector<int> nested;
    std::string other = temp_.LibraryPath("nested.bin");
    window.Answer = [&](std::uint16_t*) {
        nested.push_back(ExtractZipEntry(Archive().c_str(), other.c_str(), 0, 0, 0, 0));
    };
    EXPECT_EQ(Extract(window.Value(), 1), uzOk);
    EXPECT_EQ(nested, std::vector<int>(window.Seen.size(), uzBusy));
    EXPECT_FALSE(fs::exists(temp_ / "nested.bin"));
    EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), data);
}

TEST_F(ExtractWindowsTest, UndeletableOutputRaisesAfterCleaningUp) {
    // A read-only file cannot be deleted: the window asks for an abort and
    // makes the output's temporary file read-only, through its name, as it
    // does. The driver changes nothing more through its handle after an
    // abort (a file that is about to go gets no time), so the attribute
    // holds until the driver deletes the file.
    Store(Pattern(3 * 32768));
    NotifyWindow window;
    std::string output;
    window.Answer = [&](std::uint16_t* percent) {
        if (window.Seen.size() != 2) return;
        // The one file of the temporary form is the output being written.
        const std::set<std::string> names = TemporaryNamesIn(temp_.Root());
        ASSERT_EQ(names.size(), 1u);
        output = temp_.LibraryPath(*names.begin());
        EXPECT_TRUE(SetFileAttributesA(output.c_str(), FILE_ATTRIBUTE_READONLY));
        *percent = 0xFFFF;
    };
    EXPECT_THROW(Extract(window.Value(), 1), ZipOutputDeleteError);
    EXPECT_FALSE(Decoder.Busy) << "released before the exception left";
    EXPECT_EQ(Decoder.Window, nullptr);

    SetFileAttributesA(output.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_TRUE(DeleteFileA(output.c_str()));
    window.Answer = nullptr;
    EXPECT_EQ(Extract(0, 0), uzOk) << "the next extraction runs at once";
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void PressKey(WORD key, bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof input);
}

TEST_F(ExtractWindowsTest, HeldAbortKeyStopsTheCopy) {
    Store(Pattern(4 * 32768));
    PressKey(VK_F9, true);
    ASSERT_LT(GetAsyncKeyState(VK_F9), 0) << "the injected key must be seen as held";
    EXPECT_EQ(Extract(0, VK_F9), uzAborted);
    EXPECT_FALSE(fs::exists(temp_ / "out.bin"));
    EXPECT_EQ(Extract(0, 0), uzOk) << "no key code, no abort";
    PressKey(VK_F9, false);
    EXPECT_GE(GetAsyncKeyState(VK_F9), 0);
    ASSERT_TRUE(DeleteFileA(Output().c_str()));
    EXPECT_EQ(Extract(0, VK_F9), uzOk) << "released key";
}

TEST_F(ExtractWindowsTest, DescriptorScanAnswersTheWindowAndTheKey) {
    // A stored entry whose sizes follow the data is scanned for its
    // descriptor first; the scan reports and can be stopped like the copy.
    ZipWriter writer;
    writer.Add("entry", Pattern(10 * 32768 + 5)).Descriptor = true;
    WriteFileBytes(temp_ / "archive.zip", writer.Build());
    {
        NotifyWindow window;
        window.Answer = [&](std::uint16_t* percent) {
            if (window.Seen.size() == 3) *percent = 0xFFFF;
        };
        EXPECT_EQ(Extract(window.Value(), 40), uzAborted);
        EXPECT_EQ(window.Seen.size(), 3u);
        EXPECT_FALSE(fs::exists(temp_ / "out.bin"));
    }
    PressKey(VK_F9, true);
    ASSERT_LT(GetAsyncKeyState(VK_F9), 0);
    EXPECT_EQ(Extract(0, VK_F9), uzAborted);
    PressKey(VK_F9, false);
    EXPECT_FALSE(fs::exists(temp_ / "out.bin"));
    EXPECT_EQ(Extract(0, VK_F9), uzOk);
}

// The test runs in Paris (brevalis_test_time_zone). Each date is read by its
// own rules, summer time or not, as Windows shows it; a time that the clock
// skips (02:00 to 03:00 on 28 March 2021) is the time it shows after the
// jump; a date that the calendar lacks is left unset, and is no failure.
TEST_F(ExtractWindowsTest, LastWriteTimeIsTheDosTimeAsLocalTime) {
    struct Case {
        int year, month, day, hour, minute, second; // stored
        int shownHour, shownMinute;                 // read back; -1: left unset
    } cases[] = {
        {2019, 3, 4, 5, 6, 8, 5, 6},     {1999, 12, 31, 23, 59, 58, 23, 59},
        {2024, 7, 1, 12, 0, 0, 12, 0},   {2021, 3, 28, 1, 59, 58, 1, 59},
        {2021, 3, 28, 2, 30, 0, 3, 30},  {2021, 3, 28, 3, 0, 0, 3, 0},
        {2021, 2, 29, 12, 0, 0, -1, -1}, {2021, 4, 31, 12, 0, 0, -1, -1},
        {2021, 5, 1, 24, 0, 0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                     std::to_string(c.day) + " " + std::to_string(c.hour) + ":" +
                     std::to_string(c.minute));
        Store(ToBytes("stamped"), DosDateTime(c.year, c.month, c.day, c.hour, c.minute, c.second));
        // File times may lag the system clock by a timer tick: a margin.
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        ULARGE_INTEGER earlier = {{now.dwLowDateTime, now.dwHighDateTime}};
        earlier.QuadPart -= 2 * 10000000ULL;
        const FILETIME before = {earlier.LowPart, earlier.HighPart};
        ASSERT_EQ(Extract(0, 0), uzOk);
        EXPECT_EQ(Decoder.Stamped, c.shownHour >= 0);
        HANDLE file = CreateFileA(Output().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME written;
        ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &written));
        CloseHandle(file);
        if (c.shownHour < 0) {
            EXPECT_GE(CompareFileTime(&written, &before), 0) << "the time of the writing";
            continue;
        }
        SYSTEMTIME utc;
        SYSTEMTIME time;
        ASSERT_TRUE(FileTimeToSystemTime(&written, &utc));
        ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(nullptr, &utc, &time));
        EXPECT_EQ(time.wYear, c.year);
        EXPECT_EQ(time.wMonth, c.month);
        EXPECT_EQ(time.wDay, c.day);
        EXPECT_EQ(time.wHour, c.shownHour);
        EXPECT_EQ(time.wMinute, c.shownMinute);
        EXPECT_EQ(time.wSecond, c.second);
        EXPECT_EQ(time.wMilliseconds, 0);
    }
}

TEST_F(ExtractWindowsTest, AttributesAreApplied) {
    // Wine reports the archive bit on every file whatever was set, and a
    // plain file as archive rather than normal: those two bits may come
    // extra, nothing else may.
    const DWORD mayComeExtra = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL;
    struct Case {
        std::uint16_t given;
        DWORD expected;
    } cases[] = {
        {FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE,
         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
        {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_HIDDEN},
        {0, 0},
    };
    Store(ToBytes("attributes"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        ASSERT_EQ(Extract(0, 0, c.given), uzOk);
        DWORD attributes = GetFileAttributesA(Output().c_str());
        ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
        EXPECT_EQ(attributes & ~mayComeExtra, c.expected & ~mayComeExtra);
        EXPECT_EQ(attributes & c.expected, c.expected);
        SetFileAttributesA(Output().c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(DeleteFileA(Output().c_str()));
    }
}

TEST_F(ExtractWindowsTest, WalkFromADriveLetter) {
    Store(ToBytes("walked"));
    std::string root = temp_.LibraryPath("");
    ASSERT_GE(root.size(), 3u);
    ASSERT_EQ(root[1], ':');
    root[0] = static_cast<char>(root[0] == 'C' ? 'c' : root[0]);
    std::string output = root + "one\\two\\file.txt";

    int error = 0;
    EXPECT_EQ(CreateFileForWriting(output.c_str(), &error), NoFile);
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);

    // Start from a current folder that has nothing to do with the path.
    ASSERT_TRUE(SetCurrentDirectoryA("c:\\windows"));
    ASSERT_EQ(ExtractZipEntry(Archive().c_str(), output.c_str(), 0, 0, 0, 0), uzOk);
    EXPECT_EQ(ReadFileBytes(temp_ / "one" / "two" / "file.txt"), ToBytes("walked"));
    EXPECT_EQ(Lower(fs::current_path().string()),
              Lower(fs::canonical(temp_ / "one" / "two").string()));
}

} // namespace
