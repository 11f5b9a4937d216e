// Extraction of a whole ZIP archive into a folder, recreating the archive's
// folder tree below it. Lists the entries with the directory reader, makes
// folder entries itself and hands each file entry to ExtractZipEntry.
// Nothing is shown: whatever fails is passed over and counted. Portable, so
// that the command-line tools use the same code as the installer.
#pragma once

#include "packdefs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One entry of the central directory, in directory order.
struct ArchiveEntryItem {
    std::string Name;           // as the reader or the namer gives it, with '\' separators;
                                // a folder by its attributes (RecordMarksFolder) ends with '\'
    std::uint64_t HeaderOffset; // offset of the entry's local header
};
using ArchiveEntryList = std::vector<ArchiveEntryItem>;

// What became of one entry during ExtractArchiveToFolder.
enum class EntryOutcome {
    FolderMade,         // a folder entry: its folders were made, no driver call
    Extracted,          // the driver answered uzOk and the file is in place
    KeptExisting,       // the rules keep the file that is there: not extracted
    Failed,             // the driver answered anything else (see Result), or
                        // the file could not be put in place (uzOutputError);
                        // what the target held stays either way
    SkippedUnsafe,      // the name would leave the destination folder, or names
                        // a device or an alternate data stream
    SkippedTooLong,     // the output path would exceed MaxPathLength (OutputPathFits)
    SkippedThroughLink, // a folder of the path below the destination is a link
                        // (EntryPathRunsThroughLink)
    DirectoryDamaged,   // after the entries: the directory broke off, so
                        // entries behind the damage are missing (Item has an
                        // empty name; Result is the number of entries listed)
    NotAnArchive,       // alone: the file is missing or IsArchiveFile refuses
                        // it, so nothing was extracted (Item has an empty name)
    EntriesOverlap,     // alone: entries share bytes of the archive or reach
                        // into its directory (CheckEntrySpans), so the whole
                        // archive is refused before anything is made
};

struct EntryReport {
    const ArchiveEntryItem& Item;
    const std::string& OutputPath; // destination folder + name
    EntryOutcome Outcome;
    int Result; // the driver's uz code for Extracted and Failed, else 0
                // (DirectoryDamaged: the entries listed before the damage)
    // The entry's directory record, valid while the report is heard; null
    // for DirectoryDamaged and NotAnArchive.
    const DirectoryCursor* Record = nullptr;
};

using EntryObserver = std::function<void(const EntryReport&)>;

// The name, with '\' separators, that the entry the cursor holds is written
// under. Without one the name is the reader's, its bytes as stored: the
// installer's archive has ASCII names; the tools decode them.
using EntryNamer = std::string (*)(const DirectoryCursor& cursor);

// How each entry's file takes its place. The driver leaves a complete,
// checked file under a temporary name beside the target (unzip.h) and
// reports its path; Place then puts that file over the target: true when it
// is there, false when the target is as it was and the temporary file gone;
// the default renames it. KeepExisting, when given, answers true for an
// output path whose existing file stays: that entry is not extracted. Both
// get Context.
bool PlaceByRename(const std::string& temporaryPath, const std::string& outputPath,
                   void* context); // PutExtractedFileInPlace

// HoldArchive: the archive is opened once for all the entries' data and
// held open (the driver's entry points on a held archive) instead of once
// per entry. TestOnly: every entry goes through the same checks and the
// driver's decoding and CRC-32 check, into nothing: no folder or file is
// made, Place and KeepExisting are not asked, and Extracted and FolderMade
// stand for an entry that would have been extracted or made.
struct ExtractionRules {
    bool (*Place)(const std::string& temporaryPath, const std::string& outputPath,
                  void* context) = &PlaceByRename;
    bool (*KeepExisting)(const std::string& outputPath, void* context) = nullptr;
    void* Context = nullptr;
    bool HoldArchive = false;
    bool TestOnly = false;
};

// Extracts every entry of the archive into destFolder (which ends with '\').
// No file is ever left half written under its own name: an entry that fails
// leaves the file that was there. An archive whose entries overlap is
// refused whole before anything is made (EntriesOverlap). Each entry is held
// to its directory record (ExpectRecord): a local header with another name,
// or data of other sizes or CRC-32, fail it; so do an empty name (or
// separators only) and a folder whose record gives it data.
// The folder is made first, so it exists afterwards even when the archive
// is missing or empty. The observer, when given, hears of every entry in
// order, and of a damaged directory last. Returns the number of failures:
// entries that failed or were skipped, and one more for a damaged directory
// or for a file that is missing or not an archive (0 when the whole archive
// arrived); the caller decides whether that matters. An exception from the
// driver is passed on to the caller. The unsafe-name checks apply to the
// names the namer gives.
int ExtractArchiveToFolder(const std::string& archivePath, const std::string& destFolder);
int ExtractArchiveToFolder(const std::string& archivePath, const std::string& destFolder,
                           const EntryObserver& observer, EntryNamer namer = nullptr,
                           const ExtractionRules& rules = ExtractionRules());

// Appends one item per directory entry; leaves the list unchanged when the
// file is missing or not an archive. False then, and when the archive's
// directory is damaged or missing: the list holds the entries before the
// damage.
bool ListArchiveEntries(const std::string& archivePath, ArchiveEntryList& list,
                        EntryNamer namer = nullptr);

// Creates the folder named by path (ending with '\') and its missing
// parents. A drive root, or a path ending with two '\', creates nothing.
// Failures are ignored.
void CreateFolderPath(const std::string& path);

// True when path names an existing folder.
bool FolderExists(const std::string& path);

// True when the path is at most MaxPathLength long as Windows counts it
// (PathLengthInCharacters: UTF-16 units of a UTF-8 path, bytes of an ANSI
// one), so that the driver can write it.
bool OutputPathFits(const std::string& outputPath);

// True when an entry of this name, written below a destination folder,
// stays inside it: not absolute, no drive, no parent-folder component.
bool EntryNameStaysInside(const std::string& name);

// True when a folder that the entry's path runs through below destFolder
// already stands there as a symbolic link or a junction: written through it,
// the entry would land wherever the link points, outside the destination.
// A link at the entry's own name is no matter: the finished file is renamed
// over it and replaces the link itself.
bool EntryPathRunsThroughLink(const std::string& destFolder, const std::string& name);

// True when a component of the name is a DOS device (CON, PRN, AUX, NUL,
// COM1 to COM9, LPT1 to LPT9, COM and LPT with a superscript 1, 2 or 3 in
// UTF-8 or in code page 1252, in any case, with or without an extension) or
// the name holds a ':' (an alternate data stream): Windows would open the
// device or the stream instead of a file in the destination folder.
bool EntryNameIsDeviceOrStream(const std::string& name);
