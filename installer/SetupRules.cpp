/*
 * Takes the decisions of a run that need no system call: what the command line asks, what can go
 * on without a person, how log lines are built and trimmed, how files set aside are named, whether
 * a settings file is acceptable, and how results are worded. The functions share no changing state
 * and answer from their arguments alone. The command read by ParseSetupCommand goes into PlanRun,
 * and the lines made by FormatLogLine are later cut at their line ends by NewestLogLines.
 */
#include "SetupRules.h"

#include "SettingsLines.h"
#include "packdefs.h"

SetupCommand ParseSetupCommand(const std::vector<std::string>& args) {
    // A missing argument reads as "", so the comparisons below need no check of the count. Words
    // match exactly, case included, and "auto" counts only first or right after the mode: "auto
    // activer" is a plain installation without questions.
    const auto arg = [&](std::size_t i) { return i < args.size() ? args[i] : std::string(); };
    if (arg(0) == "uninstall") return {SetupMode::Uninstall, arg(1) != "auto"};
    if (arg(0) == "activer") return {SetupMode::Install, arg(1) != "auto", true};
    return {SetupMode::Install, arg(0) != "auto"};
}

namespace {

bool IsMachineAccount(const std::string& userSid) {
    // The well-known SIDs of Local System, Local Service and Network Service.
    return userSid == "S-1-5-18" || userSid == "S-1-5-19" || userSid == "S-1-5-20";
}

} // namespace

RunPlan PlanRun(const SetupCommand& command, const RunSurroundings& where) {
    const bool nobodyCanAnswer =
        IsMachineAccount(where.UserSid) || !where.WindowStationVisible || !where.OnInputDesktop;
    if (!nobodyCanAnswer) return RunPlan::AsAsked;
    // Tested before the mode, since an uninstall asks its question too. What passes both tests,
    // "uninstall auto" or "activer auto", needs no person and runs as asked.
    if (command.AskFirst) return RunPlan::StopBeforeAsking;
    if (command.Mode == SetupMode::Install && !command.Activate)
        return RunPlan::InstallWithoutPanel;
    return RunPlan::AsAsked;
}

std::string Digits(std::uint32_t value, int width, unsigned base) {
    std::string text;
    // The loop runs at least once, so that 0 gives "0" and not an empty text. The width only pads
    // and never cuts: 5 at width 2 gives "05", 2024 at width 2 stays "2024". The digit table
    // limits base to 16.
    do {
        text.insert(text.begin(), "0123456789ABCDEF"[value % base]);
        value /= base;
    } while (value != 0);
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), '0');
    return text;
}

// A line break inside text would count as a line end for NewestLogLines, which could then keep a
// remainder without its time; Stop replaces them with spaces for this reason.
std::string FormatLogLine(const LogTime& time, const std::string& text) {
    return Digits(time.Year, 4) + "-" + Digits(time.Month, 2) + "-" + Digits(time.Day, 2) + " " +
           Digits(time.Hour, 2) + ":" + Digits(time.Minute, 2) + ":" + Digits(time.Second, 2) +
           " " + text + "\r\n";
}

std::string NewestLogLines(const std::string& log, std::size_t room) {
    if (log.size() <= room) return log;
    // Start after a line end, so that no line is kept cut.
    const std::size_t from = log.size() - room;
    // With "ab\ncd\nef\n" (9 bytes) and room 6, from is 3 and the byte before it ends a line, so
    // "cd\nef\n" is kept whole. With room 4, from is 5, inside the second line, and the search
    // below moves on to "ef\n".
    if (from > 0 && log[from - 1] == '\n') return log.substr(from);
    const std::size_t lineEnd = log.find('\n', from);
    return lineEnd == std::string::npos ? std::string() : log.substr(lineEnd + 1);
}

std::string LogWithLine(const std::string& existing, const std::string& line) {
    if (existing.size() + line.size() <= LogLimit) return existing + line;
    // The old lines are cut to what LogKeep leaves beside the new ones, not to LogLimit. The
    // comparison comes first because the unsigned subtraction would wrap round for a line longer
    // than LogKeep.
    const std::size_t room = line.size() < LogKeep ? LogKeep - line.size() : 0;
    return NewestLogLines(existing, room) + NewestLogLines(line, LogLimit);
}

namespace {
const char AsideMark[] = ".ancien";
}

std::string AsideName(const std::string& fileName, int number) {
    return fileName + AsideMark + std::to_string(number);
}

bool IsAsideName(const std::string& fileName) {
    // The last mark counts, so a name that itself contains the mark can be set aside again. A mark
    // at the very start is refused, as no file name would be left before it.
    const std::size_t mark = fileName.rfind(AsideMark);
    if (mark == std::string::npos || mark == 0) return false;
    // The size less its final null: in "Setup.exe.ancien2" the mark is at 9 and the digits start
    // at 16.
    const std::size_t digits = mark + sizeof AsideMark - 1;
    if (digits == fileName.size()) return false;
    for (std::size_t i = digits; i < fileName.size(); ++i)
        if (fileName[i] < '0' || fileName[i] > '9') return false;
    return true;
}

std::string NameBeforeAside(const std::string& fileName) {
    // Meant for names that pass IsAsideName: "Setup.exe.ancien2" gives "Setup.exe". A name without
    // the mark comes back unchanged.
    return fileName.substr(0, fileName.rfind(AsideMark));
}

namespace {

// True when text is lowerCase, letters in any case.
bool SameLetters(const char* text, const char* lowerCase) {
    for (; *text && *lowerCase; ++text, ++lowerCase) {
        const char c = *text >= 'A' && *text <= 'Z' ? char(*text - 'A' + 'a') : *text;
        if (c != *lowerCase) return false;
    }
    // Both must have ended, or a name that merely begins like the other would match.
    return !*text && !*lowerCase;
}

} // namespace

bool IsWorkstationSetting(const std::string& path) {
    // Without a backslash find_last_of gives npos, and adding 1 wraps it to 0: a bare file name is
    // read from its start.
    const char* name = path.c_str() + (path.find_last_of('\\') + 1);
    return SameLetters(name, ServerSettingName) || SameLetters(name, DrivesSettingName);
}

std::string WithoutByteOrderMark(const std::string& bytes) {
    return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
}

namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char LowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

char UpperCase(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// The parts of text between the dots, empty ones too.
std::vector<std::string> Labels(const std::string& text) {
    // Starts with one label, so there is always one more label than dots: "a..b" gives "a", "" and
    // "b".
    std::vector<std::string> labels(1);
    for (char c : text) {
        if (c == '.')
            labels.emplace_back();
        else
            labels.back() += c;
    }
    return labels;
}

// Expects digits and dots only, which IsServerName has checked; any other character would spoil
// the value. At most three digits keep it within 999 before the comparison with 255.
bool IsDottedIpv4Address(const std::string& text) {
    const std::vector<std::string> labels = Labels(text);
    if (labels.size() != 4) return false;
    for (const std::string& number : labels) {
        if (number.empty() || number.size() > 3) return false;
        int value = 0;
        for (char digit : number)
            value = value * 10 + (digit - '0');
        if (value > 255) return false;
    }
    return true;
}

} // namespace

bool IsServerName(const std::string& name) {
    if (name.empty() || name.size() > 253) return false;
    bool digitsAndDotsOnly = true;
    for (char c : name) {
        if (!IsAsciiLetter(c) && !IsDigit(c) && c != '-' && c != '.') return false;
        if (!IsDigit(c) && c != '.') digitsAndDotsOnly = false;
    }
    if (digitsAndDotsOnly) return IsDottedIpv4Address(name);
    for (const std::string& label : Labels(name))
        if (label.empty() || label.size() > 63) return false;
    return true;
}

bool IsDriveName(const std::string& name) {
    return name.size() == 2 && IsAsciiLetter(name[0]) && name[1] == ':';
}

namespace {

std::string ServerLine(const std::string& bytes) {
    std::string line = SettingsLine(SplitSettingsLines(WithoutByteOrderMark(bytes)), 0);
    // Blanks after the name are forgiven; one left before it makes IsServerName refuse the line.
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

bool AreDrivesFor(const std::vector<std::string>& lines, char windowsDrive) {
    const std::string first = SettingsLine(lines, 0), second = SettingsLine(lines, 1);
    if (!IsDriveName(first) || !IsDriveName(second)) return false;
    const char a = LowerCase(first[0]), b = LowerCase(second[0]);
    // Case is ignored: with Windows on C:, "p:" and "q:" pass, while "p:" and "P:", or "c:" and
    // "q:", fail.
    return a != b && a != LowerCase(windowsDrive) && b != LowerCase(windowsDrive);
}

} // namespace

// An empty answer means that the file passes. Any name other than the server file's is checked as
// the drives file, so callers must pass one of these two.
std::string BrokenSettingRule(const std::string& fileName, const std::string& bytes,
                              char windowsDrive) {
    if (SameLetters(fileName.c_str(), ServerSettingName))
        return IsServerName(ServerLine(bytes))
                   ? std::string()
                   : "sa premi\xE8re ligne doit \xEAtre le nom du serveur (lettres, chiffres, "
                     "'-' et '.', 253 caract\xE8res au plus, de 1 \xE0 63 entre deux points) "
                     "ou son adresse IPv4 (quatre nombres de 0 \xE0 255 s\xE9par\xE9s par des "
                     "points)";
    const std::vector<std::string> lines = SplitSettingsLines(WithoutByteOrderMark(bytes));
    return AreDrivesFor(lines, windowsDrive)
               ? std::string()
               : std::string("ses deux premi\xE8res lignes doivent \xEAtre deux lecteurs "
                             "diff\xE9rents, chacun une lettre suivie de ':' (par exemple p: et "
                             "q:), autres que le lecteur de Windows (") +
                     UpperCase(windowsDrive) + ":)";
}

std::uint32_t KilobytesFor(std::uint64_t bytes) {
    // Rounds up: 1024 bytes give 1, 1025 give 2, and 0 stays 0. A result beyond 32 bits is held at
    // the largest value instead of being cut to its low bits.
    const std::uint64_t kilobytes = (bytes + 1023) / 1024;
    return kilobytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(kilobytes);
}

namespace {

const char* ResultWords(int result) {
    switch (result) {
    case uzBusy:
        return "une autre extraction est en cours";
    case uzCrcMismatch:
        return "CRC-32 incorrect";
    case uzOutputError:
        return "fichier impossible \xE0 \xE9"
               "crire";
    case uzInputError:
        return "archive illisible";
    case uzCorrupt:
        return "donn\xE9"
               "es endommag\xE9"
               "es";
    case uzAborted:
        return "interrompue";
    case uzMethodUnsupported:
        return "m\xE9thode de compression inconnue";
    case uzEncrypted:
        return "entr\xE9"
               "e chiffr\xE9"
               "e";
    case uzTooLarge:
        return "entr\xE9"
               "e trop grande";
    case uzStrongEncrypted:
        return "chiffrement fort non pris en charge";
    case uzNameMismatch:
        return "l'en-t\xEAte local nomme un autre fichier";
    case uzRecordMismatch:
        return "CRC-32 ou tailles diff\xE9rents du r\xE9pertoire";
    case uzNameless:
        return "entr\xE9"
               "e sans nom";
    case uzFolderWithData:
        return "dossier avec des donn\xE9"
               "es";
    case uzOutOfSpan:
        return "donn\xE9"
               "es hors de la place de l'entr\xE9"
               "e";
    default:
        return "erreur inconnue";
    }
}

} // namespace

// The meaning of result depends on outcome: an extraction code for Failed, the number of entries
// for DirectoryDamaged, and unused otherwise. The code is printed beside its words, so one that
// ResultWords does not know can still be told from the log.
std::string DescribeEntry(EntryOutcome outcome, const std::string& name, int result) {
    switch (outcome) {
    case EntryOutcome::FolderMade:
        return "Dossier cr\xE9\xE9 : " + name;
    case EntryOutcome::Extracted:
        return "Fichier install\xE9 : " + name;
    case EntryOutcome::KeptExisting:
        return "R\xE9glage du poste conserv\xE9 : " + name;
    case EntryOutcome::Failed:
        return "Fichier non install\xE9 : " + name + " (" + ResultWords(result) + ", code " +
               std::to_string(result) + ")";
    case EntryOutcome::SkippedUnsafe:
        return "Entr\xE9"
               "e ignor\xE9"
               "e (nom hors du dossier, p\xE9riph\xE9rique ou flux) : " +
               name;
    case EntryOutcome::SkippedTooLong:
        return "Entr\xE9"
               "e ignor\xE9"
               "e (chemin trop long) : " +
               name;
    case EntryOutcome::SkippedThroughLink:
        return "Entr\xE9"
               "e ignor\xE9"
               "e (chemin par un lien vers un dossier) : " +
               name;
    case EntryOutcome::DirectoryDamaged:
        return "R\xE9pertoire de l'archive endommag\xE9 apr\xE8s " + std::to_string(result) +
               " entr\xE9"
               "es";
    case EntryOutcome::NotAnArchive:
        return "Archive illisible ou endommag\xE9"
               "e : rien n'est install\xE9";
    case EntryOutcome::EntriesOverlap:
        return "Archive endommag\xE9"
               "e (des entr\xE9"
               "es se recouvrent) : rien n'est install\xE9";
    }
    // Reached only by a value that the switch does not list.
    return name;
}
