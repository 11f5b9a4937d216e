// Extraction of a whole ZIP archive into a folder, recreating the archive's
// folder tree below it. Lists the entries with the directory reader, makes
// folder entries itself and hands each file entry to ExtractZipEntry.
// Nothing is shown: whatever fails is passed over and counted. Portable, so
// that the command-line tools use the same code as the installer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One entry of the central directory, in directory order.
struct ArchiveEntryItem {
    std::string Name;           // as the reader gives it, with '\' separators
    std::uint32_t HeaderOffset; // offset of the entry's local header
};
using ArchiveEntryList = std::vector<ArchiveEntryItem>;

// What became of one entry during ExtractArchiveToFolder.
enum class EntryOutcome {
    FolderMade,     // a folder entry: its folders were made, no driver call
    Extracted,      // the driver answered uzOk
    Failed,         // the driver answered anything else (see Result)
    SkippedUnsafe,  // the name would leave the destination folder
    SkippedTooLong, // the output path would exceed MaxPathLength
};

struct EntryReport {
    const ArchiveEntryItem& Item;
    const std::string& OutputPath; // destination folder + name
    EntryOutcome Outcome;
    int Result; // the driver's uz code for Extracted and Failed, else 0
};

using EntryObserver = std::function<void(const EntryReport&)>;

// Extracts every entry of the archive into destFolder (which ends with '\').
// The folder is made first, so it exists afterwards even when the archive
// is missing or empty. The observer, when given, hears of every entry in
// order. Returns the number of failures: entries that failed or were
// skipped (0 when everything listed arrived); the caller decides whether
// that matters. An exception from the driver is passed on to the caller.
int ExtractArchiveToFolder(const std::string& archivePath, const std::string& destFolder);
int ExtractArchiveToFolder(const std::string& archivePath, const std::string& destFolder,
                           const EntryObserver& observer);

// Appends one item per directory entry; leaves the list unchanged when the
// file is missing or not an archive.
void ListArchiveEntries(const std::string& archivePath, ArchiveEntryList& list);

// Creates the folder named by path (ending with '\') and its missing
// parents. A drive root, or a path ending with two '\', creates nothing.
// Failures are ignored.
void CreateFolderPath(const std::string& path);

// True when path names an existing folder.
bool FolderExists(const std::string& path);

// True when an entry of this name, written below a destination folder,
// stays inside it: not absolute, no drive, no parent-folder component.
bool EntryNameStaysInside(const std::string& name);
