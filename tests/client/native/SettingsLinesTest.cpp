/*
 * Checks how a byte string is cut into settings lines and how a line is then fetched by its index.
 * A table pairs raw bytes with the expected lines, and two further tests cover an index past the
 * end and a very long line. It all happens on strings in memory, so no file has to be prepared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SettingsLines.h"

namespace {

using Lines = std::vector<std::string>;

struct LinesCase {
    const char* name;
    std::string bytes;
    Lines expected;
};

TEST(SettingsLines, SplitsByTheFileRules) {
    // A final line end opens no further line: "srv\nq:\n" gives two lines, not three. The
    // zero-byte row passes explicit lengths, since a std::string built from a plain literal stops
    // at the first zero.
    const LinesCase cases[] = {
        {"empty file has no lines", "", {}},
        {"LF ends a line", "srv\nq:\n", {"srv", "q:"}},
        {"CR LF ends a line", "p:\r\nq:\r\n", {"p:", "q:"}},
        {"mixed line ends", "a\r\nb\nc", {"a", "b", "c"}},
        {"lone CR is dropped and ends nothing", "p:\rq:\r\nx", {"p:q:", "x"}},
        {"CR at the end of the file is dropped", "srv\r", {"srv"}},
        {"CR CR LF drops the first CR", "srv\r\r\n", {"srv"}},
        {"one line without a line end", "srv-ecole", {"srv-ecole"}},
        {"Ctrl+Z in mid-line ends the file",
         "srv\x1A"
         "garbage\nq:",
         {"srv"}},
        {"Ctrl+Z at the start of a line ends the file",
         "p:\r\n\x1A"
         "q:\r\n",
         {"p:"}},
        {"Ctrl+Z as the first byte: no lines",
         "\x1A"
         "p:\r\n",
         {}},
        {"blanks are kept", "  p: \r\n\tq:\t", {"  p: ", "\tq:\t"}},
        {"blank lines are kept", "\r\n\r\nq:", {"", "", "q:"}},
        {"a line end alone is one empty line", "\r\n", {""}},
        {"letter case is kept", "SrV-Ecole", {"SrV-Ecole"}},
        {"bytes from 0x80 up are kept",
         "D:\\Mes documents\\\xC9l\xE8ve\xFF\r\n",
         {"D:\\Mes documents\\\xC9l\xE8ve\xFF"}},
        {"a zero byte is part of the line", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
    };
    for (const LinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitSettingsLines(c.bytes), c.expected);
    }
}

TEST(SettingsLines, MissingLinesReadAsEmpty) {
    const Lines one = SplitSettingsLines("p:");
    EXPECT_EQ(SettingsLine(one, 0), "p:");
    // Index 1 is past the end here and has to read as an empty string, so a caller can ask for a
    // line without checking the count first.
    EXPECT_EQ(SettingsLine(one, 1), "");
    EXPECT_EQ(SettingsLine(SplitSettingsLines(""), 0), "");
    EXPECT_EQ(SettingsLine(SplitSettingsLines("p:\r\nq:\r\nignored"), 1), "q:");
}

TEST(SettingsLines, VeryLongLineIsKeptWhole) {
    const std::string line(100000, 'x');
    const Lines lines = SplitSettingsLines(line + "\r\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], line);
}

} // namespace
