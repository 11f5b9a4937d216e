// Traditional PKWARE encryption ("ZipCrypto").
//
// Format notes:
// - Three 32-bit keys start at 0x12345678, 0x23456789, 0x34567890 and are
//   moved on by every byte of the password, then by every plain byte:
//   key0 = CRC-32 step of key0 with the byte; key1 = (key1 + low byte of
//   key0) * 134775813 + 1; key2 = CRC-32 step of key2 with key1's top byte.
// - Each byte is XORed with the top byte of t * (t ^ 1), where t is the low
//   16 bits of key2 with bit 1 set.
// - The encrypted data start with a 12-byte header of random bytes whose
//   last byte, once decrypted, is the check byte: the top byte of the CRC-32
//   or, for an entry with a data descriptor (flag bit 3), the high byte of
//   the MS-DOS time. One wrong password in 256 passes that check; the CRC-32
//   of the data then tells.
#include "zipcrypto.h"

#include "crc32.h"
#include "packdefs.h"
#include "unzip.h"

#include <cstring>

namespace {

constexpr std::size_t HeaderSize = 12;

// The password in the forms an entry may take, and the rule that picks one.
struct PasswordBytes {
    char Bytes[MaxPasswordLength + 1];
    std::size_t Length;
};
PasswordBytes utf8Password;     // also the only form UseEntryPassword gives
PasswordBytes codePagePassword; // used where the rule answers false
PasswordFormRule formRule = nullptr;
ZipCryptoKeys keys;      // moved on by the entry's data
ZipCryptoKeys startKeys; // just behind the entry's header, for a second pass

std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t byte) {
    return (crc >> 8) ^ Crc32Table[(crc ^ byte) & 0xFF];
}

void Keep(PasswordBytes& kept, const char* given) {
    std::size_t length = given ? std::strlen(given) : 0;
    if (length > MaxPasswordLength) length = MaxPasswordLength;
    if (length > 0) std::memcpy(kept.Bytes, given, length);
    kept.Length = length;
}

int StartDecryption(const std::uint8_t* header, std::uint8_t checkByte, std::int64_t headerOffset,
                    std::uint16_t flags) {
    const PasswordBytes& password =
        !formRule || formRule(headerOffset, flags) ? utf8Password : codePagePassword;
    if (password.Length == 0) return uzEncrypted;
    keys = ZipCryptoStart(reinterpret_cast<const std::uint8_t*>(password.Bytes), password.Length);
    std::uint8_t last = 0;
    for (std::size_t i = 0; i < HeaderSize; ++i) {
        last = static_cast<std::uint8_t>(header[i] ^ ZipCryptoMask(keys));
        ZipCryptoAdvance(keys, last);
    }
    startKeys = keys;
    return last == checkByte ? uzOk : uzWrongPassword;
}

void Decrypt(std::uint8_t* bytes, std::uint32_t count) {
    ZipCryptoKeys k = keys;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t plain = static_cast<std::uint8_t>(bytes[i] ^ ZipCryptoMask(k));
        ZipCryptoAdvance(k, plain);
        bytes[i] = plain;
    }
    keys = k;
}

void RewindDecryption() {
    keys = startKeys;
}

} // namespace

ZipCryptoKeys ZipCryptoStart(const std::uint8_t* text, std::size_t length) {
    ZipCryptoKeys start = {{0x12345678, 0x23456789, 0x34567890}};
    for (std::size_t i = 0; i < length; ++i)
        ZipCryptoAdvance(start, text[i]);
    return start;
}

std::uint8_t ZipCryptoMask(const ZipCryptoKeys& k) {
    const std::uint32_t t = (k.Key[2] & 0xFFFF) | 2;
    return static_cast<std::uint8_t>((t * (t ^ 1)) >> 8);
}

void ZipCryptoAdvance(ZipCryptoKeys& k, std::uint8_t plain) {
    k.Key[0] = CrcStep(k.Key[0], plain);
    k.Key[1] = (k.Key[1] + (k.Key[0] & 0xFF)) * 134775813u + 1;
    k.Key[2] = CrcStep(k.Key[2], static_cast<std::uint8_t>(k.Key[1] >> 24));
}

void WipeSecret(void* memory, std::size_t size) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(memory);
    while (size-- > 0)
        *p++ = 0;
}

void UseEntryPassword(const char* given) {
    UseEntryPasswordForms(given, nullptr, nullptr);
}

void UseEntryPasswordForms(const char* utf8Form, const char* codePageForm, PasswordFormRule rule) {
    ForgetEntryPassword();
    Keep(utf8Password, utf8Form);
    Keep(codePagePassword, codePageForm);
    formRule = rule;
    Extensions.StartDecryption = &StartDecryption;
    Extensions.Decrypt = &Decrypt;
    Extensions.RewindDecryption = &RewindDecryption;
}

void ForgetEntryPassword() {
    WipeSecret(&utf8Password, sizeof utf8Password);
    WipeSecret(&codePagePassword, sizeof codePagePassword);
    WipeSecret(&keys, sizeof keys);
    WipeSecret(&startKeys, sizeof startKeys);
    formRule = nullptr;
}
