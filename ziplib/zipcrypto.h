// Decryption of entries encrypted the traditional PKWARE way, for the tools:
// the installer's own archive is never encrypted, so it never links this
// file.
#pragma once

#include <cstddef>
#include <cstdint>

// Gives ExtractZipEntry the password for encrypted entries; it keeps a copy
// (at most MaxPasswordLength bytes) until ForgetEntryPassword. With an empty
// password, or none at all, an encrypted entry answers uzEncrypted.
constexpr std::size_t MaxPasswordLength = 255;
void UseEntryPassword(const char* password);

// A password typed as text reaches the cipher as the bytes its writer made
// of it, which depend on the entry: the rule answers, for the entry whose
// local header (with these flags) stands at headerOffset, true for
// utf8Form and false for codePageForm. Both copies are kept, as with
// UseEntryPassword, until ForgetEntryPassword.
using PasswordFormRule = bool (*)(std::int64_t headerOffset, std::uint16_t flags);
void UseEntryPasswordForms(const char* utf8Form, const char* codePageForm, PasswordFormRule rule);

// Overwrites the copy of the password and the decryption keys.
void ForgetEntryPassword();

// Overwrites memory that held a secret, in a way the compiler keeps.
void WipeSecret(void* memory, std::size_t size);

// The cipher itself, for tests that encrypt: three keys, set up from the
// password, that every plain byte moves on.
struct ZipCryptoKeys {
    std::uint32_t Key[3];
};
ZipCryptoKeys ZipCryptoStart(const std::uint8_t* password, std::size_t length);
// The byte that the next plain byte is XORed with.
std::uint8_t ZipCryptoMask(const ZipCryptoKeys& keys);
void ZipCryptoAdvance(ZipCryptoKeys& keys, std::uint8_t plain);
