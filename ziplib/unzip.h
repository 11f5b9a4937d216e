// The entry extraction driver and the decoder state that every decoder
// shares: input buffer and bit reader, the 32 KB window through which all
// output passes, the entry's sizes, the running CRC and the progress and
// abort flags.
#pragma once

#include "TextError.h"
#include "packdefs.h"
#include "platform.h"

#include <cstddef>
#include <cstdint>

constexpr int InBufSize = 2048;
constexpr int WindowSize = 32768;
constexpr std::int32_t ReadAheadSize = 65536;
constexpr std::uint32_t WriteBehindSize = 4 * WindowSize;

// One record for the whole process; the driver sets it up for each entry and
// the decoders read and write it directly. One extraction runs at a time.
struct DecoderState {
    // Input
    std::uint8_t InBuf[InBufSize]; // filled from the archive in 2048-byte chunks
    std::int16_t InPos;            // next byte of InBuf to deliver
    std::int32_t InLast;           // last valid byte of InBuf; -1 = empty

    // Bit reader: bits are taken from the least significant end
    std::uint32_t BitBuf; // bits above BitCount are zero
    std::uint8_t BitCount;

    // Output and history
    std::uint8_t* Window;    // 32768 bytes, zero-filled for every entry
    std::uint32_t WindowDirty; // bytes at Window's start a kept window must clear
    std::uint16_t WinPos;    // next write position; 32768 triggers a flush
    std::int64_t Written;    // bytes FlushWindow has written for this entry
    std::int64_t WriteLimit; // most bytes the entry may give; -1 = no limit
    bool LimitPassed;        // a flush would have gone beyond WriteLimit

    // The entry
    std::int32_t CompressedSize;   // archive bytes that belong to the entry
    std::int32_t BytesRead;        // archive bytes taken so far
    std::int32_t UncompressedSize; // bytes to produce (explode, unreduce)
    std::uint16_t EntryFlags;      // general purpose flags of the local header
    std::uint32_t Crc;             // running CRC-32 register
    bool Stamped;                  // the file got the entry's time (see ExtractZipEntry)

    // Progress and control
    std::int16_t LastPercent;    // last percentage reported
    std::uintptr_t NotifyWindow; // window that gets WM_COMMAND; 0 = none
    std::int16_t NotifyId;       // command id, or the abort key without a window
    bool AbortRequested;         // set by ReportProgress, polled by the decoders
    bool InputExhausted;         // set by RefillInput when no more input can be had
    bool Busy;                   // an extraction is running
    bool ArchiveBorrowed;        // ArchiveFile is the caller's: left open at the end
    bool Sink;                   // output is only counted and checked: no file is made
    bool Decrypting;             // the entry's data pass through Extensions.Decrypt
    std::uint32_t LastPumpTick;  // tick count at the last PumpMessages

    // Files
    PlatformFile ArchiveFile; // read only
    PlatformFile OutputFile;  // being written

    // The driver's block input and output (the decoders never see them)
    bool ReadingDescriptor;                    // RefillInput neither limits nor reports progress
    std::int32_t ReadAheadPosition;            // next byte of ReadAhead to hand out
    std::int32_t ReadAheadLength;              // bytes the last archive read fetched
    std::int64_t ReadAheadOffset;              // held archive: offset of ReadAhead[0]; -1 = none
    PlatformFile ReadAheadFile;                // the held archive whose bytes ReadAhead keeps
    std::uint32_t WriteBehindLength;           // flushed bytes waiting in WriteBehind
    std::uint8_t ReadAhead[ReadAheadSize];     // archive bytes fetched ahead of InBuf
    std::uint8_t WriteBehind[WriteBehindSize]; // flushed bytes not yet written to the file

    // The directory's word on the entry (ExpectRecord); null: none
    const RecordedEntry* Expected;
};

extern DecoderState Decoder;

// What the driver can do beyond the installer's needs, kept out of its
// program: each member is installed by a tool that wants it
// (UseEntryPassword in zipcrypto.h, UseExactTimes in EntryInfo.h). Without
// them an encrypted entry answers uzEncrypted and every file gets the
// MS-DOS time of its header.
struct DriverExtensions {
    // Decrypts the 12-byte header in front of an encrypted entry's data and
    // compares its last byte with checkByte: uzOk (decryption of the data
    // readied), uzWrongPassword, or uzEncrypted when no password is at hand.
    // The entry is the one whose local header, with these flags, stands at
    // headerOffset: the bytes of its password may depend on it.
    int (*StartDecryption)(const std::uint8_t* header, std::uint8_t checkByte,
                           std::int64_t headerOffset, std::uint16_t flags);
    // Decrypts the entry's next bytes in place.
    void (*Decrypt)(std::uint8_t* bytes, std::uint32_t count);
    // Goes back to the first byte behind the header.
    void (*RewindDecryption)();
    // Sets the open file's last-write time from an exact time in the local
    // header's extra field; false when the field gives none.
    bool (*StampExactTime)(PlatformFile file, const std::uint8_t* extra, std::uint32_t length);
};
extern DriverExtensions Extensions;

// 2^n - 1 for n = 0..16.
extern const std::uint16_t BitMask[17];
extern const std::uint32_t Crc32Table[256];

// Raised only when a failed entry's partial output (its temporary file)
// cannot be deleted.
class ZipOutputDeleteError : public TextError {
  public:
    using TextError::TextError;
};

// ---- Replacing, never destroying ------------------------------------------
// An entry's file is written beside its target under a temporary name and
// renamed over the target only once it is complete and its CRC-32 checked:
// whatever fails, the target keeps what it held, byte for byte, and no
// partial file ever stands under its name.
//
// The temporary name is "~tq", 8 random capital hexadecimal digits, then
// ".tmp", in the target's folder. It is drawn afresh for every file from
// the system's random source and the file is created new: a name at which
// something already stands (a file, a link) is left alone and another one
// drawn, so that nobody can make an extraction fail or write elsewhere by
// planting something at the name first. The name is therefore not known in
// advance: the functions that leave the file under it report it. A killed
// run leaves its file beside the target; IsTemporaryName knows the form, so
// that a sweep of the folder finds it. Its fixed length keeps a long file
// name near MaxPathLength within the limit.

// True for a file name of the temporary form.
bool IsTemporaryName(const char* fileName);

// Creates a new, empty file beside path (in its folder, up to the last
// '\') under a fresh temporary name, for a caller that writes a file of its
// own before it renames it over path, and writes that file's path to
// temporaryPath. On failure NoFile, temporaryPath empty and the OS error in
// *osError: 0 when the path would pass MaxPathLength or the system gives no
// random bytes.
PlatformFile CreateTemporaryFileBeside(const char* path, char (&temporaryPath)[MaxPathBytes + 1],
                                       int* osError);

// Extracts the entry whose local header is at headerOffset into outputPath.
// A path ending in '\' (or attributes with 0x10) makes folders only.
// notifyWindow gets WM_COMMAND progress notifications with notifyId; without
// a window, notifyId is the virtual-key code of an abort key (0 = none).
//
// The folder walk changes the process's current folder, so a relative
// archivePath names another file, or none, from the second entry on: give
// an absolute one. The entry gives at most the uncompressed size its local
// header declares (the data descriptor's, with flag bit 3); more or fewer
// bytes answer uzCorrupt and leave no new file. The file goes to its
// temporary name first and replaces outputPath only on uzOk (see above);
// a rename that fails answers uzOutputError. Sizes from a ZIP64 extra field
// are read; one of 2 GB or more answers uzTooLarge. An encrypted entry is
// decrypted with the password of UseEntryPassword (uzEncrypted without one,
// uzWrongPassword when its header refuses the password: no file is made);
// one encrypted with AES answers uzAesEncrypted. The file gets the exact
// time of UseExactTimes where it has one, else the MS-DOS time read by
// SetLastWriteTime (a time that the clock skips is the time it shows after
// the jump); after uzOk Decoder.Stamped says whether it did. A time that
// cannot be set (31 February) is no failure: the file keeps the time it was
// written.
int ExtractZipEntry(const char* archivePath, const char* outputPath, std::uint16_t attributes,
                    std::int32_t headerOffset, std::uintptr_t notifyWindow, std::uint16_t notifyId);

// The first half of ExtractZipEntry, for a caller with something to do
// before the swap (moving a running program aside): the same checks and
// results, but the complete, checked file stays under its temporary name
// beside outputPath (absolute, since the folder walk may change the current
// folder), whose path goes to temporaryPath, and attributes are left to
// PutExtractedFileInPlace. On any result but uzOk there is no temporary
// file and temporaryPath is empty.
int ExtractZipEntryToTemporary(const char* archivePath, const char* outputPath,
                               std::int32_t headerOffset, std::uintptr_t notifyWindow,
                               std::uint16_t notifyId, char (&temporaryPath)[MaxPathBytes + 1]);

// The second half: renames the temporary file that the first half reported
// over outputPath and gives it the attributes. False when the rename fails:
// the temporary file is deleted (ZipOutputDeleteError when it cannot be) and
// outputPath stays as it was.
bool PutExtractedFileInPlace(const char* temporaryPath, const char* outputPath,
                             std::uint16_t attributes);

// ---- Holding an entry to its directory record -------------------------------
// The local header and the data are the entry; the directory record is what
// a walk lists. With a record given, an extraction answers uzNameMismatch
// when the local header's name is not the record's (byte for byte, '/' and
// '\' alike), and uzRecordMismatch when the decoded data do not have the
// record's CRC-32 and size, or were packed in another size (a descriptor's
// sizes, too, must be the record's) or in more bytes than the record gives
// them. An entry whose local header leaves its sizes to a ZIP64 field it
// does not have (0xFFFFFFFF, flag bit 3) takes them from the record, as
// streaming writers mean it.

// Holds the following extractions to record (null: to none). The record
// must outlive them; the folder extraction gives each entry its own.
void ExpectRecord(const RecordedEntry* record);

// ---- Many entries of one archive ---------------------------------------------
// For a caller that works through many entries of one archive: it opens the
// archive once (OpenFileForReading) and keeps it open across the calls,
// which close nothing of it. The archive is read in blocks of ReadAheadSize
// that are kept from one call to the next on the same held file, so that
// entries that follow each other in the archive, headers and data, mostly
// come from a block already fetched. The file must not change while it is
// held. The decoding window is kept too, and cleared again where the last
// entry wrote (every entry still starts from a zero-filled window); it is
// released when an extraction from an archive that is not held ends. Each
// call otherwise has the contract of the function it follows.

// ExtractZipEntry on the held archive, without progress notifications.
int ExtractZipEntryFrom(PlatformFile archive, const char* outputPath, std::uint16_t attributes,
                        std::int32_t headerOffset);

// ExtractZipEntryToTemporary on the held archive.
int ExtractZipEntryToTemporaryFrom(PlatformFile archive, const char* outputPath,
                                   std::int32_t headerOffset,
                                   char (&temporaryPath)[MaxPathBytes + 1]);

// Decodes the entry as ExtractZipEntryFrom would, with the same checks and
// results (local header, method, password, declared sizes, descriptor,
// CRC-32), into nothing: its bytes are counted and their CRC-32 computed,
// and no file or folder is made.
int TestZipEntryFrom(PlatformFile archive, std::int32_t headerOffset);

// Operations the decoders use; all act on Decoder. The three input helpers
// run for every byte and bit, so they live here to be inlined.
void RefillInput();

// The next byte of compressed input; refills InBuf when it has run dry.
inline std::uint8_t ReadInputByte() {
    if (Decoder.InPos > Decoder.InLast) RefillInput();
    return Decoder.InBuf[Decoder.InPos++];
}

// Makes BitBuf hold at least n bits (n = 0..16).
inline void NeedBits(int n) {
    while (Decoder.BitCount < n) {
        Decoder.BitBuf |= static_cast<std::uint32_t>(ReadInputByte()) << Decoder.BitCount;
        Decoder.BitCount = static_cast<std::uint8_t>(Decoder.BitCount + 8);
    }
}

// Removes n bits from the bottom of BitBuf.
inline void DropBits(int n) {
    Decoder.BitBuf >>= n;
    Decoder.BitCount = static_cast<std::uint8_t>(Decoder.BitCount - n);
}

// Writes Window[0..n-1] (through the driver's write-behind, which it writes
// out when full) and folds it into Crc. False when a write fails,
// or when it would pass WriteLimit: then only the bytes up to the limit are
// written and LimitPassed is set, so the decoder stops.
bool FlushWindow(std::uint16_t n);
void UpdateCrc32(const std::uint8_t* bytes, std::size_t count);
void PumpMessages();
void ReportProgress();

// An MS-DOS time stamp (time in the low half, date in the high half) as the
// local date and time it stands for.
LocalDateTime SplitDosDateTime(std::uint32_t dosDateTime);
