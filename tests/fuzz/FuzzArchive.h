// What the archive fuzzer does with one input, shared with the native test
// that replays the inputs it once found: the bytes become an archive file in
// a private folder, which goes through IsArchiveFile, the directory walk and
// ExtractZipEntry of every entry, as ziptool runs it: names decoded, exact
// times taken, and encrypted entries decrypted with a fixed password (the
// seeds' own), so that the decryption path meets any bytes too. The output
// name is fixed here and never comes from the archive; the output and the
// archive are deleted afterwards.
#pragma once

#include "EntryInfo.h"
#include "ZipRead.h"
#include "unzip.h"
#include "zipcrypto.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace fuzzarchive {

// A directory may list up to 65535 entries that all point at the same data;
// a handful shows every code path.
constexpr int MaxEntriesPerInput = 64;

// The password of the encrypted seeds (tests/fuzz/make_seeds.py).
constexpr const char* FuzzPassword = "fuzz";

inline void ExtractEveryEntry(const std::uint8_t* data, std::size_t size,
                              const std::filesystem::path& folder) {
    const std::filesystem::path archive = folder / "in.zip";
    const std::filesystem::path output = folder / "out.bin";
    {
        std::ofstream out(archive, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const std::string archivePath = archive.string();
    const std::string outputPath = output.string();
    UseEntryPassword(FuzzPassword);
    UseExactTimes();

    // The installer asks first and walks only archives; the walk itself must
    // hold up against any bytes, so it runs either way.
    (void)IsArchiveFile(archivePath.c_str());
    // The folder extraction's pass over the spans, then each entry held to
    // its record and its bound as the folder extraction holds it, whatever
    // the pass said,
    // so that the driver's checks meet overlapping records too.
    EntryBounds bounds;
    (void)bounds.Open(archivePath.c_str());
    DirectoryCursor cursor{};
    if (ReadFirstEntry(archivePath.c_str(), &cursor) == 0) {
        int entries = 0;
        do {
            (void)DecodedEntryName(cursor, entries % 2 ? 437 : DefaultNameCodePage);
            std::int64_t ticks = 0;
            (void)ExactEntryTime(cursor, &ticks);
            (void)RecordMarksFolder(cursor);
            RecordedEntry record = RecordedEntryOf(cursor);
            record.BytesEnd = bounds.EndFor(cursor.HeaderOffset);
            ExpectRecord(&record);
            (void)ExtractZipEntry(archivePath.c_str(), outputPath.c_str(), 0,
                                  static_cast<std::int32_t>(cursor.HeaderOffset), 0, 0);
            ExpectRecord(nullptr);
            std::error_code ignored;
            std::filesystem::remove(output, ignored);
            // The driver may have changed the current folder on its walk.
            std::filesystem::current_path(folder, ignored);
        } while (++entries < MaxEntriesPerInput && ReadNextEntry(&cursor) == 0);
    }
    CloseDirectory(&cursor);
    std::error_code ignored;
    std::filesystem::remove(archive, ignored);
}

} // namespace fuzzarchive
