// What the tools show and use of an entry beyond what the installer needs:
// its name decoded to Unicode and its exact modification time. The
// installer's own archive has plain ASCII names and no extra fields, so it
// never links this file.
#pragma once

#include "packdefs.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The code page of names written without UTF-8 by DOS and by the Windows
// console (French, and Western Europe): 850.
constexpr int DefaultNameCodePage = 850;

// Code pages built in for such names: 437 (US DOS), 850 (Western Europe
// DOS), 858 (850 with the euro sign) and 1252 (Windows ANSI, Western).
bool IsKnownNameCodePage(int codePage);

// In place of a code page: every name that is valid UTF-8 is read as UTF-8.
constexpr int ForcedUtf8Names = 65001;

// The "version made by" host systems whose names are UTF-8 bytes: Unix (3)
// and OS X (19). The classic Macintosh (7) wrote its own code page.
bool HostWritesUtf8Names(std::uint8_t host);

// An entry name as UTF-8 with '\' separators, from its bytes as stored
// (up to a zero byte), by the first rule that holds:
//   1. flag bit 11 is set and the bytes are valid UTF-8: UTF-8;
//   2. the Unicode Path extra field (0x7075) holds the CRC-32 of the stored
//      bytes: the field's name;
//   3. the entry was made on a host whose names are UTF-8 (host, the high
//      byte of "version made by": HostWritesUtf8Names), or codePage is
//      ForcedUtf8Names, and the bytes are valid UTF-8: UTF-8;
//   4. the bytes read in codePage (one of IsKnownNameCodePage; any other is
//      read as 850).
// DOS and Windows writers name their host 0 or 10 (11 for NTFS), so their
// code-page names keep rule 4 even where their bytes happen to be valid UTF-8.
std::string DecodeEntryName(const std::uint8_t* name, std::size_t length, std::uint16_t flags,
                            const std::uint8_t* extra, std::uint32_t extraLength, int codePage,
                            std::uint8_t host = 0);

// The same for the entry the cursor holds (after a result of 0 and before
// the next read).
std::string DecodedEntryName(const DirectoryCursor& cursor, int codePage);

// Text typed by a person (UTF-8) in the bytes a writer of the code page
// stores: each character as the code page holds it, '?' for one it lacks
// (as Windows converts); ForcedUtf8Names keeps the text as it is.
std::string EncodeInCodePage(const std::string& utf8, int codePage);

// The password rule: an entry's password was encrypted in the form its
// writer used for names. UTF-8 (true) where the entry has flag bit 11, or
// was made on a host whose names are UTF-8 (HostWritesUtf8Names: Info-ZIP
// on Unix takes the typed bytes of a UTF-8 system and sets no flag), or
// codePage is ForcedUtf8Names; else the code page (false,
// EncodeInCodePage). For the entry the cursor holds.
bool EntryPasswordIsUtf8(const DirectoryCursor& cursor, int codePage);

// The exact modification time that an extra field gives, in 100-nanosecond
// units since 1601-01-01 UTC, from the first of these fields it holds: NTFS
// (0x000a), the extended timestamp (0x5455), the old Unix field (0x5855),
// PKWARE's Unix field (0x000d). The one rule for which field wins. False
// when it gives none.
bool ExactTimeOfExtra(const std::uint8_t* extra, std::uint32_t length, std::int64_t* ticks);

// The exact modification time of the entry the cursor holds, from its
// central directory record.
bool ExactEntryTime(const DirectoryCursor& cursor, std::int64_t* ticks);

// Makes ExtractZipEntry stamp every file with the exact time of its local
// header's extra field where there is one, the MS-DOS time otherwise.
void UseExactTimes();
