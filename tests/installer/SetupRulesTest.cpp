// Setup's pure rules: the command line, the log's lines and its size limit,
// the names of files set aside, the check of the settings given beside
// Setup.exe, and the log's words for an entry.
#include "SetupRules.h"

#include "packdefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The first word alone picks the action, and "auto" silences the questions when it stands first or
// directly after "uninstall" or "activer". An unknown or differently cased first word falls back
// to an installation that asks, so a mistyped command line cannot start a silent run. For example
// {"auto", "uninstall"} installs silently, because the second word is not looked at as an action.
TEST(SetupCommandTest, OnlyExactLowerCaseWordsCount) {
    struct Case {
        std::vector<std::string> args;
        SetupMode mode;
        bool askFirst;
        bool activate;
    };
    // The columns after the words are Mode, AskFirst and Activate. Activation is an installation
    // with an extra flag, not a third mode: {"activer", "auto"} gives Install, no question,
    // Activate set.
    const Case cases[] = {
        {{}, SetupMode::Install, true, false},
        {{"auto"}, SetupMode::Install, false, false},
        {{"AUTO"}, SetupMode::Install, true, false},
        {{"x", "auto"}, SetupMode::Install, true, false},
        {{"auto", "uninstall"}, SetupMode::Install, false, false},
        {{"uninstall"}, SetupMode::Uninstall, true, false},
        {{"uninstall", "auto"}, SetupMode::Uninstall, false, false},
        {{"uninstall", "Auto"}, SetupMode::Uninstall, true, false},
        {{"uninstall", "x", "auto"}, SetupMode::Uninstall, true, false},
        {{"Uninstall", "auto"}, SetupMode::Install, true, false},
        {{"/uninstall"}, SetupMode::Install, true, false},
        {{"activer"}, SetupMode::Install, true, true},
        {{"activer", "auto"}, SetupMode::Install, false, true},
        {{"activer", "AUTO"}, SetupMode::Install, true, true},
        {{"activer", "x", "auto"}, SetupMode::Install, true, true},
        {{"auto", "activer"}, SetupMode::Install, false, false},
        {{"Activer", "auto"}, SetupMode::Install, true, false},
        {{"activate", "auto"}, SetupMode::Install, true, false},
        {{"activer", "uninstall"}, SetupMode::Install, true, true},
    };
    for (const Case& c : cases) {
        std::string line;
        // Brackets keep the word boundaries visible in a failure message, so {"x", "auto"} shows
        // as [x][auto]; the run without arguments shows as an empty trace.
        for (const std::string& arg : c.args)
            line += "[" + arg + "]";
        SCOPED_TRACE(line);
        const SetupCommand command = ParseSetupCommand(c.args);
        EXPECT_EQ(command.Mode, c.mode);
        EXPECT_EQ(command.AskFirst, c.askFirst);
        EXPECT_EQ(command.Activate, c.activate);
    }
}

// Who may be asked: a person's account on the visible window station and
// the desktop that takes input; the machine's own accounts, an invisible
// window station (a service's) or another desktop (the logon screen's, a
// locked workstation's) have nobody in front of them.
TEST(RunPlanTest, WhereNobodyCanAnswerNoQuestionNorPanelWaits) {
    // An ordinary account's identifier, used wherever a case must fail on the window station or
    // the desktop alone. The two flags after the identifier are the visible station and the input
    // desktop, in that order.
    const char User[] = "S-1-5-21-1004336348-1177238915-682003330-1001";
    const RunSurroundings person{User, true, true};
    const RunSurroundings system{"S-1-5-18", true, true};
    const RunSurroundings localService{"S-1-5-19", true, true};
    const RunSurroundings networkService{"S-1-5-20", true, true};
    const RunSurroundings serviceStation{User, false, true};
    const RunSurroundings otherDesktop{User, true, false};
    // An empty identifier stands for an account that could not be determined. It is treated as a
    // person, so the question is still asked rather than the run stopped.
    const RunSurroundings unknownUser{"", true, true};
    // This identifier begins with the whole text of SYSTEM's "S-1-5-18", so a comparison by prefix
    // would wrongly class it as a machine account. The match has to cover the full string.
    const RunSurroundings longerRid{"S-1-5-180", true, true};
    const SetupCommand ask{SetupMode::Install, true, false};
    const SetupCommand quiet{SetupMode::Install, false, false};
    const SetupCommand activateAsking{SetupMode::Install, true, true};
    const SetupCommand activateQuiet{SetupMode::Install, false, true};
    const SetupCommand uninstallAsking{SetupMode::Uninstall, true, false};
    const SetupCommand uninstallQuiet{SetupMode::Uninstall, false, false};
    struct Case {
        const char* name;
        SetupCommand command;
        RunSurroundings where;
        RunPlan plan;
    };
    // With a person present the plan is AsAsked whatever the command. With nobody there, a command
    // that would ask stops before asking, a silent plain installation goes on without the panel,
    // and a silent activation or uninstall runs as asked. One failing condition is enough:
    // account, station or desktop.
    const Case cases[] = {
        {"a person asked", ask, person, RunPlan::AsAsked},
        {"a person, auto", quiet, person, RunPlan::AsAsked},
        {"a person, activer", activateAsking, person, RunPlan::AsAsked},
        {"a person, activer auto", activateQuiet, person, RunPlan::AsAsked},
        {"a person, uninstall", uninstallAsking, person, RunPlan::AsAsked},
        {"an unknown user counts as a person", ask, unknownUser, RunPlan::AsAsked},
        {"S-1-5-180 is no machine account", ask, longerRid, RunPlan::AsAsked},
        {"SYSTEM asked", ask, system, RunPlan::StopBeforeAsking},
        {"SYSTEM, auto", quiet, system, RunPlan::InstallWithoutPanel},
        {"SYSTEM, activer", activateAsking, system, RunPlan::StopBeforeAsking},
        {"SYSTEM, activer auto", activateQuiet, system, RunPlan::AsAsked},
        {"SYSTEM, uninstall", uninstallAsking, system, RunPlan::StopBeforeAsking},
        {"SYSTEM, uninstall auto", uninstallQuiet, system, RunPlan::AsAsked},
        {"LocalService, auto", quiet, localService, RunPlan::InstallWithoutPanel},
        {"NetworkService asked", ask, networkService, RunPlan::StopBeforeAsking},
        {"NetworkService, activer auto", activateQuiet, networkService, RunPlan::AsAsked},
        {"invisible station asked", ask, serviceStation, RunPlan::StopBeforeAsking},
        {"invisible station, auto", quiet, serviceStation, RunPlan::InstallWithoutPanel},
        {"invisible station, activer auto", activateQuiet, serviceStation, RunPlan::AsAsked},
        {"other desktop, activer", activateAsking, otherDesktop, RunPlan::StopBeforeAsking},
        {"other desktop, auto", quiet, otherDesktop, RunPlan::InstallWithoutPanel},
        {"other desktop, uninstall auto", uninstallQuiet, otherDesktop, RunPlan::AsAsked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlanRun(c.command, c.where), c.plan);
    }
}

TEST(SetupLogTest, ALineIsTheLocalTimeAndTheTextEndedByCrLf) {
    // The fields are year, month, day, hour, minute and second. Each but the year is padded to two
    // digits, which keeps the text at the same column in every line. The accented letter is a
    // single byte, \xE9, not UTF-8.
    EXPECT_EQ(FormatLogLine({2026, 3, 7, 8, 5, 9}, "Fichier install\xE9 : Palvex.exe"),
              "2026-03-07 08:05:09 Fichier install\xE9 : Palvex.exe\r\n");
    // An empty text still leaves the blank that follows the time, so the line keeps its fixed
    // prefix.
    EXPECT_EQ(FormatLogLine({2026, 12, 31, 23, 59, 59}, ""), "2026-12-31 23:59:59 \r\n");
}

// The width is a minimum: shorter numbers get leading zeros, longer ones are never cut, as 12345
// at width 2 shows. Hexadecimal digits come in upper case, and the largest 32-bit value must not
// turn negative.
TEST(SetupLogTest, DigitsArePaddedInTheirBase) {
    struct Case {
        std::uint32_t value;
        int width;
        unsigned base;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, 10, "0"},
        {7, 2, 10, "07"},
        {2026, 4, 10, "2026"},
        {12345, 2, 10, "12345"},
        {0x80070005u, 8, 16, "80070005"},
        {0x1Fu, 8, 16, "0000001F"},
        {0xFFFFFFFFu, 1, 10, "4294967295"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Digits(c.value, c.width, c.base), c.text);
    }
}

// Builds equal lines whose length counts the closing CR LF, so 100 means 98 fill characters and
// two end bytes. The length must be at least 2, since the unsigned subtraction would wrap around
// below that.
std::string Lines(int count, std::size_t length, char fill) {
    std::string log;
    for (int i = 0; i < count; ++i)
        log += std::string(length - 2, fill) + "\r\n";
    return log;
}

TEST(SetupLogTest, NewestLinesKeepWholeLinesWithinTheRoom) {
    const std::string log = "un\r\ndeux\r\ntrois\r\n"; // 4 + 6 + 7 bytes
    struct Case {
        std::size_t room;
        std::string kept;
    };
    // A room that ends inside a line drops that line whole. With 16 bytes the full 17 do not fit,
    // so "un" goes and 13 remain; with 12 only the 7 bytes of "trois" stay; with 6 not even the
    // newest line fits and nothing is kept.
    const Case cases[] = {
        {100, log},
        {17, log},
        {16, "deux\r\ntrois\r\n"},
        {13, "deux\r\ntrois\r\n"},
        {12, "trois\r\n"},
        {7, "trois\r\n"},
        {6, ""},
        {0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        EXPECT_EQ(NewestLogLines(log, c.room), c.kept);
    }
}

TEST(SetupLogTest, ALineAppendsUntilTheLimitThenTheOldestLinesGo) {
    // The line is 100 bytes long. The log before it is made of whole lines plus LogLimit % 100
    // filler bytes, which comes to LogLimit - 100 whatever the limit is, so both together land
    // exactly on it.
    const std::string line = Lines(1, 100, 'n');
    // Up to the limit exactly, a line is only appended.
    const std::string full =
        Lines(int(LogLimit / 100) - 1, 100, 'o') + std::string(LogLimit % 100, 'x');
    // Guards the arithmetic above: if the constants changed so that the sum missed the limit, the
    // next check would no longer test the boundary.
    ASSERT_EQ(full.size() + line.size(), LogLimit);
    EXPECT_EQ(LogWithLine(full, line), full + line);

    // One byte more and only whole newest lines stay, within LogKeep.
    const std::string over = Lines(int(LogLimit / 100), 100, 'o');
    // The old log holds LogLimit / 100 whole lines, so one more 100-byte line passes the limit for
    // any value of LogLimit and forces the trimming.
    const std::string trimmed = LogWithLine(over, line);
    EXPECT_LE(trimmed.size(), LogKeep);
    // Only whole lines go and each is 100 bytes, so the result may fall short of LogKeep by less
    // than one line. A larger gap would mean that more was thrown away than needed.
    EXPECT_GT(trimmed.size(), LogKeep - 100);
    EXPECT_EQ(trimmed.substr(trimmed.size() - line.size()), line);
    // The first 100 bytes form one complete old line, which shows that the cut fell on a line
    // boundary and not inside a line.
    EXPECT_EQ(trimmed.substr(0, 100), Lines(1, 100, 'o'));

    // A run's whole log arriving at once never leaves more than the limit.
    const std::string many = Lines(1000, 100, 'm');
    // Here the added text is itself 100,000 bytes, not one line. The result must respect the limit
    // and still end with the newest line, since the end of a log tells how the run finished.
    const std::string moved = LogWithLine(over, many);
    EXPECT_LE(moved.size(), LogLimit);
    EXPECT_EQ(moved.substr(moved.size() - 100), Lines(1, 100, 'm'));
}

// AsideName and IsAsideName must agree, because a name wrongly recognised would make a user's own
// file look like one that Setup set aside. The suffix counts only in lower case, after a non-empty
// name, with nothing but digits up to the end: "a.ancien1x" and ".ancien1" are ordinary names.
TEST(SetAsideNameTest, NamesThatAsideNameMakesAndNoOthers) {
    EXPECT_EQ(AsideName("Palvex.exe", 1), "Palvex.exe.ancien1");
    EXPECT_EQ(AsideName("Setup.exe", 12), "Setup.exe.ancien12");
    struct Case {
        const char* name;
        bool aside;
    };
    const Case cases[] = {
        {"Palvex.exe.ancien1", true}, {"Setup.exe.ancien907", true}, {"Palvex.exe", false},
        {"Palvex.exe.ancien", false}, {".ancien1", false},           {"a.ancien1x", false},
        {"a.ancien-1", false},        {"notes.ancien1.txt", false},  {"x.ANCIEN1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsAsideName(c.name), c.aside);
    }
}

TEST(SetAsideNameTest, TheNameBeforeItWasSetAside) {
    // One suffix is taken off, the last: "a.ancien2.ancien3" gives back "a.ancien2", which is
    // itself a name of the set-aside form.
    const std::pair<const char*, const char*> cases[] = {
        {"Palvex.exe.ancien1", "Palvex.exe"},
        {"Setup.exe.ancien907", "Setup.exe"},
        {"a.ancien2.ancien3", "a.ancien2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(NameBeforeAside(c.first), c.second);
    }
}

TEST(WorkstationSettingTest, TheTwoSettingsFilesInAnyCaseAndNoOthers) {
    // The last component of a path decides, compared without regard to case. A full path to
    // disques.txt therefore counts, while a file inside a folder called disques.txt does not.
    const std::pair<const char*, bool> cases[] = {
        {"adresse_serveur.txt", true},
        {"disques.txt", true},
        {"DISQUES.TXT", true},
        {"Adresse_Serveur.txt", true},
        {"cle.txt", false},
        {"Palvex.exe", false},
        {"active.bat", false},
        {"disques.txt.bak", false},
        {"adresse_serveur", false},
        {"C:\\program files\\Palvex\\disques.txt", true},
        {"C:\\disques.txt\\x.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(IsWorkstationSetting(c.first), c.second);
    }
}

// What an administrator may write, and the slips the check is for.
TEST(GivenSettingsTest, AServerLineIsAHostNameOrADottedIpv4Address) {
    // Three labels of 63 letters, one of 61 and three dots make 253 characters, the longest name
    // accepted. Adding one letter leaves the last label at 62, within its own limit, so that case
    // is refused for the total length alone.
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                                std::string(63, 'c') + "." + std::string(61, 'd');
    ASSERT_EQ(longest.size(), 253u);
    // Text made of digits and dots only is held to the address form, four numbers from 0 to 255,
    // and cannot pass as a host name: "12" and "10.0.0" are refused. One letter anywhere makes it
    // a name, as in "2srv".
    const std::pair<std::string, bool> cases[] = {
        {"srv-ecole", true},
        {"SRV-Ecole.academie.fr", true},
        {"s", true},
        {"10.0.0.1", true},
        {"255.255.255.255", true},
        {"0.0.0.0", true},
        {"srv2", true},
        {"2srv", true},
        {"1.2.3.4a", true}, // a name: not all digits and dots
        {std::string(63, 'a'), true},
        {longest, true},
        {"", false},
        {std::string(64, 'a'), false},
        {longest + "d", false},
        {"srv ecole", false},
        {" srv", false},
        {"srv_ecole", false},
        {"\\\\srv", false},
        {"srv\\partage", false},
        {"srv..ecole", false},
        {".srv", false},
        {"srv.", false},
        {"s\xE9rveur", false},
        {"srv\tx", false},
        {"256.0.0.1", false},
        {"10.0.0", false},
        {"10.0.0.1.2", false},
        {"10..0.1", false},
        {"1000.0.0.1", false},
        {"12", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.first + "]");
        EXPECT_EQ(IsServerName(c.first), c.second);
    }
}

TEST(GivenSettingsTest, TheServerFileIsCheckedOnItsFirstLineLessMarkAndTrailingBlanks) {
    // Trailing blanks, a leading mark and whatever follows the first line or a \x1A byte do no
    // harm. Leading blanks do, and so does an empty first line, even with a good name on the
    // second. One mark is removed, so a second one stays in the name and spoils it. The UTF-16
    // case gives its length because the text contains zero bytes.
    const std::pair<std::string, bool> cases[] = {
        {"srv-ecole", true},
        {"srv-ecole\r\n", true},
        {"srv-ecole\n", true},
        {"\xEF\xBB\xBFsrv-ecole\r\n", true},
        {"srv-ecole  \t\r\n", true},
        {"srv-ecole\r\nanything else\r\n", true},
        {"srv-ecole\x1A garbage", true},
        {"", false},
        {"\r\nsrv-ecole\r\n", false},
        {"\xEF\xBB\xBF", false},
        {"\xEF\xBB\xBF\xEF\xBB\xBFsrv", false},
        {"  srv-ecole", false},
        {std::string("\xFF\xFEs\0r\0v\0", 8), false}, // UTF-16
        {"srv ecole\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("[" + c.first + "]");
        // BrokenSettingRule answers the text of the rule that was broken, so an empty answer means
        // the file is accepted.
        EXPECT_EQ(BrokenSettingRule("adresse_serveur.txt", c.first, 'C').empty(), c.second);
    }
}

TEST(GivenSettingsTest, TheDrivesFileNamesTwoDifferentDrivesOtherThanTheWindowsDrive) {
    struct Case {
        std::string bytes;
        char windows;
        bool kept;
    };
    // Letters are compared without case, both with each other and with the Windows drive, so "p:"
    // with "P:" is refused. Lines after the second are ignored. Unlike the server's line, a drive
    // line may not end in a blank: it is exactly one letter and a colon. "c:" passes when Windows
    // is on D.
    const Case cases[] = {
        {"p:\r\nq:\r\n", 'C', true},
        {"p:\nq:", 'C', true},
        {"H:\r\nm:\r\n", 'C', true},
        {"\xEF\xBB\xBFp:\r\nq:\r\n", 'C', true},
        {"p:\r\nq:\r\nr:\r\n", 'C', true},
        {"c:\r\nq:\r\n", 'D', true},
        {"p:\r\nq:\r\n", 'p', false},
        {"p:\r\nc:\r\n", 'C', false},
        {"C:\r\nq:\r\n", 'c', false},
        {"p:\r\nP:\r\n", 'C', false},
        {"p:\r\n", 'C', false},
        {"", 'C', false},
        {"p\r\nq\r\n", 'C', false},
        {"p: \r\nq:\r\n", 'C', false},
        {"p:\\\r\nq:\r\n", 'C', false},
        {"1:\r\nq:\r\n", 'C', false},
        {"\r\np:\r\nq:\r\n", 'C', false},
        {"pq:\r\nr:\r\n", 'C', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("[" + c.bytes + "] Windows on " + c.windows);
        EXPECT_EQ(BrokenSettingRule("disques.txt", c.bytes, c.windows).empty(), c.kept);
    }
}

// Only fragments of the messages are checked. The first call also shows that the file's name is
// matched in any case, the second that a Windows drive given as 'c' is written "C:" in the
// message.
TEST(GivenSettingsTest, TheRuleOfEachFileIsSaidInFrench) {
    EXPECT_NE(BrokenSettingRule("ADRESSE_SERVEUR.TXT", "srv ecole", 'C')
                  .find("premi\xE8re ligne doit \xEAtre le nom du serveur"),
              std::string::npos);
    EXPECT_NE(BrokenSettingRule("disques.txt", "c:\r\nq:\r\n", 'c')
                  .find("autres que le lecteur de Windows (C:)"),
              std::string::npos);
}

// A mark elsewhere in the text, or one cut to its first two bytes, is content and stays unchanged.
TEST(GivenSettingsTest, OnlyALeadingByteOrderMarkGoes) {
    EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB\xBFsrv\r\n"), "srv\r\n");
    EXPECT_EQ(WithoutByteOrderMark("srv\xEF\xBB\xBF"), "srv\xEF\xBB\xBF");
    EXPECT_EQ(WithoutByteOrderMark("\xEF\xBB"), "\xEF\xBB");
    EXPECT_EQ(WithoutByteOrderMark(""), "");
}

TEST(SetupSizeTest, KilobytesRoundUp) {
    // Any started kilobyte counts whole, so 200 * 1024 + 3 bytes give 201. The last case is 2^40
    // kilobytes, too many for 32 bits: the result stops at the largest value instead of wrapping
    // round to a small size.
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {{0, 0},
                                                             {1, 1},
                                                             {1024, 1},
                                                             {1025, 2},
                                                             {200 * 1024 + 3, 201},
                                                             {std::uint64_t(1) << 50, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(KilobytesFor(c.first), c.second);
    }
}

TEST(SetupEntryWordsTest, EachOutcomeNamesTheEntryAndAFailureItsCode) {
    struct Case {
        EntryOutcome outcome;
        int result;
        std::string words;
    };
    // The result's meaning depends on the outcome: for Failed it is the extraction's code, with a
    // general wording for one it does not know, such as 99; for DirectoryDamaged it is the number
    // of entries read before the damage. The literals are split after some \xE9 because a
    // following letter such as "c" or "e" would be read as part of the hexadecimal escape.
    const Case cases[] = {
        {EntryOutcome::Extracted, uzOk, "Fichier install\xE9 : a.txt"},
        {EntryOutcome::FolderMade, uzOk, "Dossier cr\xE9\xE9 : a.txt"},
        {EntryOutcome::KeptExisting, 0, "R\xE9glage du poste conserv\xE9 : a.txt"},
        {EntryOutcome::Failed, uzOutputError,
         "Fichier non install\xE9 : a.txt (fichier impossible \xE0 \xE9"
         "crire, code 2)"},
        {EntryOutcome::Failed, uzBusy,
         "Fichier non install\xE9 : a.txt (une autre extraction est en cours, code -1)"},
        {EntryOutcome::Failed, 99, "Fichier non install\xE9 : a.txt (erreur inconnue, code 99)"},
        {EntryOutcome::SkippedTooLong, 0,
         "Entr\xE9"
         "e ignor\xE9"
         "e (chemin trop long) : a.txt"},
        {EntryOutcome::DirectoryDamaged, 3,
         "R\xE9pertoire de l'archive endommag\xE9 apr\xE8s 3 entr\xE9"
         "es"},
        {EntryOutcome::NotAnArchive, 0,
         "Archive illisible ou endommag\xE9"
         "e : rien n'est install\xE9"},
        {EntryOutcome::EntriesOverlap, 0,
         "Archive endommag\xE9"
         "e (des entr\xE9"
         "es se recouvrent) : rien n'est install\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // The same entry name goes to every outcome, including those about the archive as a whole,
        // whose expected words leave it out.
        EXPECT_EQ(DescribeEntry(c.outcome, "a.txt", c.result), c.words);
    }
}

} // namespace
