// The traditional PKWARE encryption for test archives, written from the
// format's description and independent of the library: it turns an entry's
// data into the 12-byte header and the encrypted bytes that a writer stores.
#pragma once

#include "ZipWriter.h"

#include <cstdint>
#include <string>

namespace ziptest {

class ZipCryptoEncryptor {
  public:
    explicit ZipCryptoEncryptor(const std::string& password) {
        for (char c : password)
            Advance(static_cast<std::uint8_t>(c));
    }
    // The header (11 bytes of filler, then checkByte) and the data, encrypted.
    Bytes Encrypt(const Bytes& data, std::uint8_t checkByte) {
        Bytes out;
        for (int i = 0; i < 11; ++i)
            out.push_back(Encrypted(static_cast<std::uint8_t>(0x5A + 17 * i)));
        out.push_back(Encrypted(checkByte));
        for (std::uint8_t b : data)
            out.push_back(Encrypted(b));
        return out;
    }

    // The 12th byte of an encrypted header as this password decrypts it:
    // what a reader compares with the check byte. A wrong password gives
    // the right one for about one header in 256.
    std::uint8_t CheckByteOf(const Bytes& encrypted) {
        std::uint8_t plain = 0;
        for (int i = 0; i < 12 && i < static_cast<int>(encrypted.size()); ++i) {
            const std::uint32_t t = (keys_[2] & 0xFFFF) | 2;
            plain = static_cast<std::uint8_t>(encrypted[i] ^ ((t * (t ^ 1)) >> 8));
            Advance(plain);
        }
        return plain;
    }

  private:
    static std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t byte) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        return crc;
    }
    void Advance(std::uint8_t plain) {
        keys_[0] = CrcStep(keys_[0], plain);
        keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
        keys_[2] = CrcStep(keys_[2], static_cast<std::uint8_t>(keys_[1] >> 24));
    }
    std::uint8_t Encrypted(std::uint8_t plain) {
        const std::uint32_t t = (keys_[2] & 0xFFFF) | 2;
        const std::uint8_t out = static_cast<std::uint8_t>(plain ^ ((t * (t ^ 1)) >> 8));
        Advance(plain);
        return out;
    }
    std::uint32_t keys_[3] = {0x12345678, 0x23456789, 0x34567890};
};

// Makes the entry an encrypted one: flag bit 0, the data encrypted with the
// check byte that its flags call for (the MS-DOS time's high byte with a
// descriptor, the CRC-32's top byte without). Set Data (the plain data as
// stored), Method, Descriptor and DosTime first; the CRC-32 and sizes are
// those of the plain data unless set.
inline void EncryptEntry(ZipEntry& entry, const std::string& password) {
    const std::uint32_t crc = entry.ExpectedCrc();
    const std::uint32_t size = entry.Size();
    const std::uint8_t check =
        static_cast<std::uint8_t>(entry.Descriptor ? entry.DosTime >> 8 : crc >> 24);
    entry.Crc = crc;
    entry.UncompressedSize = size;
    entry.Flags |= 0x0001;
    entry.Data = ZipCryptoEncryptor(password).Encrypt(entry.Data, check);
}

// The first of "faux0", "faux1", ... that the header of an entry made by
// EncryptEntry lets through although it is not the entry's password: the
// search is over fixed bytes, so every run finds the same one.
inline std::string WrongPasswordPassingTheCheck(const ZipEntry& encrypted) {
    const std::uint8_t check = static_cast<std::uint8_t>(
        encrypted.Descriptor ? encrypted.DosTime >> 8 : encrypted.ExpectedCrc() >> 24);
    for (int n = 0; n < 100000; ++n) {
        const std::string candidate = "faux" + std::to_string(n);
        if (ZipCryptoEncryptor(candidate).CheckByteOf(encrypted.Data) == check) return candidate;
    }
    return std::string();
}

} // namespace ziptest
