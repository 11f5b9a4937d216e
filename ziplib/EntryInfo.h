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

// An entry name as UTF-8 with '\' separators, from its bytes as stored
// (up to a zero byte): UTF-8 when flag bit 11 says so and they are valid
// UTF-8; else the Unicode Path extra field (0x7075) when the CRC-32 it holds
// is that of the stored bytes; else the bytes read in codePage (one of
// IsKnownNameCodePage; any other is read as 850).
std::string DecodeEntryName(const std::uint8_t* name, std::size_t length, std::uint16_t flags,
                            const std::uint8_t* extra, std::uint32_t extraLength, int codePage);

// The same for the entry the cursor holds (after a result of 0 and before
// the next read).
std::string DecodedEntryName(const DirectoryCursor& cursor, int codePage);

// The exact modification time that an extra field gives, in 100-nanosecond
// units since 1601-01-01 UTC: the NTFS field (0x000a) first, else the
// extended timestamp (0x5455). False when it gives none.
bool ExactTimeOfExtra(const std::uint8_t* extra, std::uint32_t length, std::int64_t* ticks);

// The exact modification time of the entry the cursor holds, from its
// central directory record.
bool ExactEntryTime(const DirectoryCursor& cursor, std::int64_t* ticks);

// Makes ExtractZipEntry stamp every file with the exact time of its local
// header's extra field where there is one, the MS-DOS time otherwise.
void UseExactTimes();
