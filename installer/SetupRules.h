// Setup's decisions as pure functions of plain values, portable so that they
// are tested natively: the command line, whether anyone can answer, the lines of the run's log and
// how the log is kept small, the names of files set aside while in use, and the log's words for
// each entry of the archive.
#pragma once

#include "TqUnzip.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- Command line -----------------------------------------------------------
// Only exact, lower-case words count: "auto" as the first argument installs
// without asking; "activer" as the first argument installs and activates the
// workstation itself, "activer auto" without asking; "uninstall" as the first
// argument removes the installation, "uninstall auto" without asking.
// Anything else asks before installing.

enum class SetupMode { Install, Uninstall };

struct SetupCommand {
    SetupMode Mode;
    bool AskFirst;
    bool Activate = false; // "activer": the workstation, not the panel
};

// args: the arguments after the program's own name.
SetupCommand ParseSetupCommand(const std::vector<std::string>& args);

// ---- Where nobody can answer -------------------------------------------------
// A computer startup script, a deployment service or a scheduled task runs
// Setup as one of the machine's own accounts, or on a window station or
// desktop that no person sees: a question or the installation panel would
// wait there for ever. Such a run never starts active.bat and never shows a
// box: "activer auto" and "uninstall auto" go as asked; "auto" alone
// installs without the panel and says how to activate; a run that would ask
// stops before any change. The machine's own accounts are SYSTEM,
// LocalService and NetworkService (S-1-5-18, -19, -20).

struct RunSurroundings {
    std::string UserSid;       // the token's user, as text ("S-1-5-18"); "" unknown
    bool WindowStationVisible; // the process's window station has WSF_VISIBLE
    bool OnInputDesktop;       // the thread's desktop is the one that takes input
};

enum class RunPlan {
    AsAsked,             // someone can answer, or nothing needs anyone
    StopBeforeAsking,    // nobody can answer the question: exit 1, nothing changed
    InstallWithoutPanel, // nobody can answer the panel: exit 2, not activated
};

RunPlan PlanRun(const SetupCommand& command, const RunSurroundings& where);

// ---- Log --------------------------------------------------------------------
// One line per step: "AAAA-MM-JJ HH:MM:SS text" in local time, ended by CR LF.
// The file never grows past LogLimit bytes: when a line would pass it, the
// oldest lines go so that at most LogKeep bytes of them stay.

const std::size_t LogLimit = 64 * 1024;
const std::size_t LogKeep = 48 * 1024;

struct LogTime {
    int Year, Month, Day, Hour, Minute, Second;
};

std::string FormatLogLine(const LogTime& time, const std::string& text);

// The number in that base (10 or 16, capital letters), with leading zeros up
// to `width` digits. Setup formats its numbers itself: the C library's
// formatted printing would cost the installer some 20 KiB.
std::string Digits(std::uint32_t value, int width = 1, unsigned base = 10);

// The newest whole lines of log, at most room bytes of them.
std::string NewestLogLines(const std::string& log, std::size_t room);

// What the log file holds once line is appended to existing.
std::string LogWithLine(const std::string& existing, const std::string& line);

// ---- Files set aside --------------------------------------------------------
// A file that is in use (a running program) cannot be rewritten or deleted,
// but it can be renamed: it is moved aside as "<name>.ancien<n>" and goes at
// the next restart, or at the next run of Setup.

std::string AsideName(const std::string& fileName, int number);

// True for a name that AsideName makes.
bool IsAsideName(const std::string& fileName);

// The name a file had before it was set aside: fileName less its
// ".ancien<n>" (IsAsideName must hold).
std::string NameBeforeAside(const std::string& fileName);

// ---- Workstation settings ---------------------------------------------------
// The files an administrator edits on a workstation (the server's name, the
// drives to map). An upgrade keeps them where they exist: the archive's copy
// goes only where there is none.

// True for such a file's name, in any case, or a path that ends in one.
bool IsWorkstationSetting(const std::string& path);

// ---- Settings given beside Setup.exe ----------------------------------------
// An administrator deploys one Setup.exe with the school's
// adresse_serveur.txt and disques.txt beside it; each one given is installed
// instead of the archive's copy and of the workstation's own. A file that
// fails its check stops the run before anything changes.
//
// Format notes: the lines are those the client reads (SettingsLines.h) once
// a UTF-8 byte-order mark (EF BB BF) at the start is dropped.
//  - adresse_serveur.txt: its first line, less trailing spaces and tabs, is a
//    host name of 1 to 253 bytes of ASCII letters, digits, '-' and '.', each
//    label between the dots 1 to 63 bytes long, or a dotted IPv4 address
//    (four numbers 0 to 255). A name of digits and dots only is taken for an
//    address, so "10.0.300.1" is refused rather than looked up as a name.
//  - disques.txt: its first two lines are drive names, a letter and ':' and
//    nothing else, of two different letters, neither that of the Windows
//    drive (in any case).
// A file is installed as it is given, less its byte-order mark.

const char ServerSettingName[] = "adresse_serveur.txt";
const char DrivesSettingName[] = "disques.txt";

std::string WithoutByteOrderMark(const std::string& bytes);

// True for a host name or a dotted IPv4 address, as above.
bool IsServerName(const std::string& name);

// True for "x:", x an ASCII letter in either case.
bool IsDriveName(const std::string& name);

// The rule that a given file's bytes break, in the French of the error box,
// or "" when they keep it. fileName is one of the two names above (any
// case); windowsDrive the Windows drive's letter.
std::string BrokenSettingRule(const std::string& fileName, const std::string& bytes,
                              char windowsDrive);

// Kilobytes (1024 bytes) that hold bytes, rounded up.
std::uint32_t KilobytesFor(std::uint64_t bytes);

// ---- Entries ----------------------------------------------------------------

// The log's words for what became of one entry of the archive.
std::string DescribeEntry(EntryOutcome outcome, const std::string& name, int result);
