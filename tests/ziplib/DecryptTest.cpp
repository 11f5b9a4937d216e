// Traditionally encrypted entries through the driver: every way an entry's
// data can end (sizes in the header, a descriptor, a stored entry whose
// sizes only the descriptor gives), the check byte from the CRC-32 or the
// time, and what a missing or wrong password, or AES, leaves behind (no
// file). Runs natively and under Wine.
#include "BitWriter.h"
#include "TempFolder.h"
#include "ZipCryptoWriter.h"
#include "ZipWriter.h"
#include "unzip.h"
#include "zipcrypto.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

using namespace ziptest;
namespace fs = std::filesystem;

namespace {

// The standard fixes the output of mt19937, so a given seed yields the same lowercase letters on
// every platform and a failure can be repeated. A count of 0 gives an empty result.
Bytes RandomText(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>('a' + random() % 26);
    return bytes;
}

// A deflate stream of one fixed-code block with literals only: it ends in
// the middle of a byte, so the descriptor starts behind a partial byte.
Bytes DeflateWithFixedCodes(const Bytes& data) {
    deflatetest::BitWriter bits;
    bits.Bits(1, 1).Bits(1, 2); // BFINAL, BTYPE 01
    for (std::uint8_t b : data) {
        // Deflate's fixed code gives literals 0 to 143 eight bits from 0x30 up and 144 to 255 nine
        // bits from 0x190 up. 'a' (97) becomes 0x30 + 97 = 0x91; the letters of RandomText all
        // take the first branch.
        if (b < 144)
            bits.Code(0x30 + b, 8);
        else
            bits.Code(0x190 + (b - 144), 9);
    }
    bits.Code(0, 7); // end of block
    // With n letters the stream has 3 + 8n + 7 bits, which is always 2 bits into its last byte:
    // 5000 letters make 40010 bits, so 5002 bytes.
    return bits.Finish();
}

// Store has to run before Extract, which finds entries by the offsets Store kept. Extract writes
// to the same out.bin each time, so a file left by one call is still there for the next check.
class DecryptTest : public ::testing::Test {
  protected:
    // The password and Extensions outlive a single test, so both are reset here. The two Decoder
    // flags must be down after every test, whether its extractions succeeded or failed.
    void TearDown() override {
        ForgetEntryPassword();
        Extensions = DriverExtensions{};
        EXPECT_FALSE(Decoder.Busy);
        EXPECT_FALSE(Decoder.Decrypting);
    }
    // Writes the archive; entry 0 is extracted by Extract.
    void Store(ZipWriter& writer) {
        WriteFileBytes(temp_ / "archive.zip", writer.Build());
        offsets_ = writer.LocalOffsets();
    }
    int Extract(std::size_t entry = 0) {
        // at() throws for an entry the archive doesn't have instead of reading past the vector.
        return ExtractZipEntry(archive_.c_str(), temp_.LibraryPath("out.bin").c_str(), 0,
                               static_cast<std::int32_t>(offsets_.at(entry)), 0, 0);
    }
    bool OutputExists() const { return fs::exists(temp_ / "out.bin"); }

    // Must stay declared before archive_, whose initializer already uses it; members are
    // initialized in order of declaration.
    TempFolder temp_;
    std::string archive_ = temp_.LibraryPath("archive.zip");
    std::vector<std::uint32_t> offsets_;
};

TEST_F(DecryptTest, EveryKindOfEntryOpensWithItsPassword) {
    struct Case {
        const char* label;
        std::uint16_t method;
        bool fixedCodes;
        bool descriptor;
        bool localSizes;
        std::size_t size;
    } cases[] = {
        {"stored", 0, false, false, false, 3000},
        {"stored, empty", 0, false, false, false, 0},
        {"stored, several window loads", 0, false, false, false, 100000},
        {"stored, descriptor with sizes in the header", 0, false, true, true, 5000},
        {"stored, sizes only in the descriptor", 0, false, true, false, 70000},
        {"stored, empty, sizes only in the descriptor", 0, false, true, false, 0},
        {"deflated in stored blocks", 8, false, false, false, 90000},
        {"deflated, fixed codes", 8, true, false, false, 5000},
        {"deflated, fixed codes, descriptor", 8, true, true, false, 150000},
        {"deflated, stored blocks, descriptor", 8, false, true, false, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Bytes plain = RandomText(c.size, static_cast<unsigned>(c.size) + 7);
        ZipWriter writer;
        // The writer gets the data already packed, so the CRC-32 and size of the plain text are
        // set by hand below. All changes through this reference come before the next Add, so
        // nothing depends on whether it survives that call.
        ZipEntry& entry =
            writer.Add("secret.txt", c.method == 0 ? plain
                                                   : (c.fixedCodes ? DeflateWithFixedCodes(plain)
                                                                   : DeflateInStoredBlocks(plain)));
        entry.Method = c.method;
        entry.Crc = Crc32(plain);
        entry.UncompressedSize = static_cast<std::uint32_t>(plain.size());
        entry.Descriptor = c.descriptor;
        entry.LocalSizes = c.localSizes;
        // In traditional encryption the check byte is the high byte of the CRC-32 or, with a
        // descriptor, of the DOS time. 17:46:40 packs to 0x8DD4, so it is 0x8D here. EncryptEntry
        // therefore comes after these fields are set.
        entry.DosTime = DosDateTime(2001, 9, 8, 17, 46, 40);
        EncryptEntry(entry, "S3cret mot de passe");
        writer.Add("after.txt", "plain entry behind");
        Store(writer);

        UseEntryPassword("S3cret mot de passe");
        ASSERT_EQ(Extract(), uzOk);
        EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), plain);
        // The entry behind it is read as it stands, without decryption.
        ASSERT_EQ(Extract(1), uzOk);
        EXPECT_EQ(ReadFileBytes(temp_ / "out.bin"), ToBytes("plain entry behind"));
        // Removed so that the next row can't pass on output from this one.
        fs::remove(temp_ / "out.bin");
    }
}

TEST_F(DecryptTest, MissingOrWrongPasswordLeavesNoFile) {
    // The two rounds cover both sources of the check byte: the CRC-32 without a descriptor, the
    // time with one.
    for (bool descriptor : {false, true}) {
        ZipWriter writer;
        ZipEntry& entry = writer.Add("secret.txt", RandomText(40000, 3));
        entry.Descriptor = descriptor;
        EncryptEntry(entry, "right");
        Store(writer);
        struct Case {
            const char* label;
            bool install;
            const char* password;
            int expected;
        } cases[] = {
            {"no decryption at all (the installer)", false, nullptr, uzEncrypted},
            {"no password", true, nullptr, uzEncrypted},
            {"empty password", true, "", uzEncrypted},
            {"wrong password", true, "wrong", uzWrongPassword},
            {"right password, other case", true, "Right", uzWrongPassword},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (descriptor ? ", descriptor" : ""));
            // Puts back the state without decryption, since the UseEntryPassword of an earlier row
            // would otherwise still be in force. Only then does the first row test what it says.
            Extensions = DriverExtensions{};
            if (c.install) UseEntryPassword(c.password);
            EXPECT_EQ(Extract(), c.expected);
            EXPECT_FALSE(OutputExists());
        }
    }
}

TEST_F(DecryptTest, WrongPasswordThatPassesTheCheckByteFailsOnTheData) {
    // One wrong password in 256 gives the right check byte; the CRC-32 (or
    // the compressed data) tell, and nothing stays.
    ZipWriter writer;
    const Bytes plain = RandomText(3000, 5);
    ZipEntry& entry = writer.Add("secret.txt", DeflateWithFixedCodes(plain));
    entry.Method = 8;
    entry.Crc = Crc32(plain);
    entry.UncompressedSize = static_cast<std::uint32_t>(plain.size());
    EncryptEntry(entry, "right");
    Store(writer);
    int tried = 0;
    int result = uzWrongPassword;
    // Each guess has about 1 chance in 256 of passing, so 5000 misses in a row have a probability
    // of some 3 in a billion. The loop ends at the first result other than uzWrongPassword.
    for (; tried < 5000 && result == uzWrongPassword; ++tried) {
        UseEntryPassword(("guess" + std::to_string(tried)).c_str());
        result = Extract();
    }
    ASSERT_NE(result, uzWrongPassword) << "no guess passed the check byte";
    // Wrong keys turn the data into noise: either the deflate stream breaks, or it unpacks to
    // something with another CRC-32. Both outcomes are right, success is not.
    EXPECT_TRUE(result == uzCrcMismatch || result == uzCorrupt) << result;
    EXPECT_FALSE(OutputExists());
}

TEST_F(DecryptTest, AesEntriesAreNamed) {
    ZipWriter writer;
    ZipEntry& aes = writer.Add("aes.bin", RandomText(100, 1));
    aes.Method = AesMethod;
    aes.Flags = EncryptedEntryFlag;
    // Same method number but without the encryption flag: the method alone must not make an entry
    // count as AES encrypted.
    ZipEntry& unknown = writer.Add("m99.bin", RandomText(100, 2));
    unknown.Method = AesMethod;
    Store(writer);
    // The round without a password has to come first, because the one set in the second round
    // stays until TearDown.
    for (bool password : {false, true}) {
        SCOPED_TRACE(password ? "with a password" : "without");
        if (password) UseEntryPassword("any");
        EXPECT_EQ(Extract(0), uzAesEncrypted);
        EXPECT_EQ(Extract(1), uzMethodUnsupported);
        EXPECT_FALSE(OutputExists());
    }
}

TEST_F(DecryptTest, ForgottenPasswordOpensNothing) {
    ZipWriter writer;
    EncryptEntry(writer.Add("secret.txt", "text"), "pw");
    Store(writer);
    UseEntryPassword("pw");
    EXPECT_EQ(Extract(), uzOk);
    ForgetEntryPassword();
    // The first extraction left its out.bin behind, so only the result code can show that the
    // password is gone.
    EXPECT_EQ(Extract(), uzEncrypted);
}

TEST(ZipCryptoCipher, MatchesTheTestEncryptor) {
    // Both sides of the cipher, written apart, agree on every byte.
    const std::string password = "\xE9t\xE9 2024";
    const Bytes plain = RandomText(1000, 9);
    const Bytes encrypted = ZipCryptoEncryptor(password).Encrypt(plain, 0x42);
    ZipCryptoKeys keys =
        ZipCryptoStart(reinterpret_cast<const std::uint8_t*>(password.data()), password.size());
    Bytes decrypted;
    for (std::uint8_t b : encrypted) {
        // The mask comes from the keys as they stand, and the keys then advance with the plain
        // byte, not the encrypted one. With either changed, the bytes after the first would no
        // longer decrypt.
        const std::uint8_t p = static_cast<std::uint8_t>(b ^ ZipCryptoMask(keys));
        ZipCryptoAdvance(keys, p);
        decrypted.push_back(p);
    }
    // A 12-byte header goes ahead of the data, so 1000 bytes become 1012; its last byte, at index
    // 11, is the check byte 0x42 passed to Encrypt.
    ASSERT_EQ(decrypted.size(), plain.size() + 12);
    EXPECT_EQ(decrypted[11], 0x42);
    EXPECT_EQ(Bytes(decrypted.begin() + 12, decrypted.end()), plain);
}

} // namespace
