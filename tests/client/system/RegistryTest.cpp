/*
 * Checks the registry wrapper and the texts of system errors. OpenKeyOrThrow opens a key or
 * creates it when missing, and strings then pass through ReadStringValue and WriteStringValue. The
 * test helpers and plain API calls reach the same key directly, so the wrapper is not measured
 * against itself alone. A missing value reads as an empty string, while a value of another type
 * raises ClientError.
 */
#include "SystemTestSupport.h"

#include <string>

#include "Registry.h"

namespace {

constexpr const char* kKey = "Software\\BrevalisTest";

TEST(SystemErrorText, IsTheSystemWordingWithoutLineEnd) {
    const std::string text = SystemError(ERROR_ACCESS_DENIED).what();
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');

    const std::string withContext = SystemError(ERROR_ACCESS_DENIED, "Ecriture").what();
    EXPECT_EQ(withContext, "Ecriture\n" + text);
}

TEST(SystemErrorText, UnknownCodeStillGivesAText) {
    const std::string text = SystemError(0x2FFFFFFFu).what();
    // With no system wording for the code, the text falls back to the number in decimal:
    // 0x2FFFFFFF is 805306367.
    EXPECT_EQ(text, "Erreur syst\xE8me 805306367.");
}

TEST(RegistryValues, KeyIsCreatedWhenMissingAndStringsRoundTrip) {
    ASSERT_FALSE(testsupport::KeyExists(HKEY_CURRENT_USER, kKey));
    {
        UniqueRegKey key = OpenKeyOrThrow(HKEY_CURRENT_USER, kKey);
        EXPECT_EQ(ReadStringValue(key.get(), "missing"), "");
        WriteStringValue(key.get(), "value", "C:\\\xC9l\xE8ve");
        WriteStringValue(key.get(), "empty", "");
        // Value names in the registry ignore letter case, so VALUE finds what was written as
        // value.
        EXPECT_EQ(ReadStringValue(key.get(), "VALUE"), "C:\\\xC9l\xE8ve");
        EXPECT_EQ(ReadStringValue(key.get(), "empty"), "");
    }
    const testsupport::RegValue value = testsupport::ReadValue(HKEY_CURRENT_USER, kKey, "value");
    EXPECT_TRUE(value.exists);
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ));
}

TEST(RegistryValues, LongAndExpandableStringsAreRead) {
    // 3003 characters, far more than MAX_PATH, so a buffer of that size would not be enough for
    // the reader.
    const std::string longPath = "C:\\" + std::string(3000, 'd');
    testsupport::WriteValue(HKEY_CURRENT_USER, kKey, "long", longPath);
    testsupport::WriteValue(HKEY_CURRENT_USER, kKey, "expand", "%USERPROFILE%\\Docs",
                            REG_EXPAND_SZ);
    UniqueRegKey key = OpenKeyOrThrow(HKEY_CURRENT_USER, kKey);
    EXPECT_EQ(ReadStringValue(key.get(), "long"), longPath);
    // The variable comes back as stored: reading does not expand it.
    EXPECT_EQ(ReadStringValue(key.get(), "expand"), "%USERPROFILE%\\Docs");
}

TEST(RegistryValues, ValueOfAnotherTypeIsAnError) {
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &raw,
                              nullptr),
              ERROR_SUCCESS);
    const DWORD number = 7;
    RegSetValueExA(raw, "number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                   sizeof number);
    RegCloseKey(raw);
    UniqueRegKey key = OpenKeyOrThrow(HKEY_CURRENT_USER, kKey);
    EXPECT_THROW(ReadStringValue(key.get(), "number"), ClientError);
}

} // namespace
