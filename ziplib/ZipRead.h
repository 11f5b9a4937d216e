// The archive directory reader: tells whether a file is a ZIP archive and
// walks its central directory one record at a time through a caller-owned
// DirectoryCursor. It keeps no state of its own, never raises and never
// shows anything.
#pragma once

#include "packdefs.h"

#include <cstdint>
#include <vector>

// True when the file starts with a local header, is an executable whose
// image is directly followed by one, or holds behind other bytes an archive
// that ends the file and whose directory lists an entry or is empty as its
// end record says, or is a part of a split archive (which ReadFirstEntry
// then refuses as SplitArchive). False on every error, for folders, for paths without a
// '.' and for paths longer than MaxPathLength.
bool IsArchiveFile(const char* path);

// True when the file is an empty archive: an end record that ends the file,
// alone or behind other bytes, counts no entries and an empty directory.
// IsArchiveFile takes such a file only behind other bytes; the tools report
// both alike.
bool IsEmptyArchive(const char* path);

// The path rules of IsArchiveFile, before it opens anything.
enum class ArchivePathRule {
    Kept,          // the path may name an archive
    TooLong,       // longer than MaxPathLength characters (PathLengthInCharacters)
    HoldsNoPeriod, // no '.' anywhere in it
};
ArchivePathRule CheckArchivePath(const char* path);

// The walk broke off: a record without its signature or longer than what
// could be read, a directory that is not where the end record says (nor,
// behind a stub, where its size says), or fewer records than the end record
// counts. The entries before it stand, and the
// cursor's EntriesRead says how many there were.
constexpr int DirectoryDamaged = 2;

// The file is one part of an archive split over several files ("disks"):
// the cursor's Disk says which, from 0. Only whole archives are read.
constexpr int SplitArchive = 3;

// The spans of two entries overlap, or one reaches into the directory (see
// CheckEntrySpans): the same bytes under several names.
constexpr int EntriesOverlap = 4;

// Opens the archive, finds its central directory and reads the first record.
//   0  the first entry is in the cursor (cursor open)
//   1  the directory lists no entry
//   DirectoryDamaged  the directory breaks off before its first record
//   SplitArchive  the file is a part of a split archive (cursor's Disk)
//  -1  the file cannot be opened or read, is empty, or has no end record
//  -2  the end record starts less than 46 bytes into the file
// A directory whose end record cannot be right (its offset and size do not
// meet the record after the directory, or it counts more records than its
// size holds) is DirectoryDamaged before its first record.
// Every result but 0 leaves the cursor closed.
int ReadFirstEntry(const char* path, DirectoryCursor* cursor);

// 0 = the next entry is in the cursor; 1 = the directory ended as its end
// record says (cursor closed); DirectoryDamaged = it broke off (cursor
// closed); -2 = the cursor was already closed.
int ReadNextEntry(DirectoryCursor* cursor);

// Releases the cursor's memory and file. Harmless on a closed cursor.
void CloseDirectory(DirectoryCursor* cursor);

// Walks the directory alone, reading no local header, and checks that each
// entry's span (its local header and name, its packed data and, with flag
// bit 3, a descriptor, as its record gives them) starts behind the end of
// the one before it in the file and that the last ends before the
// directory. Constant memory while the offsets ascend; spans that do not
// are sorted, 16 bytes an entry. 0 when they lie apart, and when the walk
// cannot start or breaks off (ReadFirstEntry and the walk say so: the spans
// read until then were checked); EntriesOverlap; -1 when the memory to sort
// is missing.
int CheckEntrySpans(const char* path);

// Where each entry's bytes must have ended, for a walk that extracts them:
// the start of the span that follows the entry in the file, or of the
// directory. The spans check leaves the local extra field out (its length
// is the local header's own), so a local header whose extra field is longer
// than the room before the next span puts its data among another entry's
// bytes; the driver refuses an entry that reaches its bound. While the
// offsets ascend, the bound comes from a second walk one record ahead
// (constant memory); otherwise the starts are kept sorted, 8 bytes an
// entry.
class EntryBounds {
  public:
    EntryBounds() = default;
    EntryBounds(const EntryBounds&) = delete;
    EntryBounds& operator=(const EntryBounds&) = delete;
    ~EntryBounds();

    // Checks the spans (CheckEntrySpans, with its results) and, on 0,
    // makes ready to answer EndFor.
    int Open(const char* path);

    // The bound of the entry whose local header is at headerOffset; asked
    // for the entries in the directory's order. UINT64_MAX when Open did
    // not get that far.
    std::uint64_t EndFor(std::uint64_t headerOffset);

  private:
    DirectoryCursor ahead_{}; // one record ahead of the asking walk
    bool aheadOpen_ = false;
    bool ready_ = false;
    std::vector<std::uint64_t> sortedStarts_; // only for offsets that do not ascend
    std::uint64_t directoryStart_ = 0;
};

// What the record the cursor holds says of its entry, for the driver to
// hold the entry to (ExpectRecord); valid until the cursor's next read.
// It bounds nothing (BytesEnd UINT64_MAX) until the caller sets the bound.
RecordedEntry RecordedEntryOf(const DirectoryCursor& cursor);

// True when the record the cursor holds marks a folder by its external
// attributes: the MS-DOS directory bit (0x10) from a host whose attributes
// are MS-DOS ones (0 MS-DOS, 10 Windows NTFS, 14 VFAT, and 11, which some
// Windows writers give), whatever its name ends with.
bool RecordMarksFolder(const DirectoryCursor& cursor);
