#include "SystemTestSupport.h"

#include "Drives.h"

namespace {

// A letter that names no drive of this prefix, in upper case.
char FreeDriveLetter() {
    const DWORD drives = GetLogicalDrives();
    for (int bit = 25; bit >= 3; --bit)
        if ((drives & (1u << bit)) == 0) return static_cast<char>('A' + bit);
    return 0;
}

TEST(DriveExists, TellsPresentFromMissingInEitherCase) {
    const char missing = FreeDriveLetter();
    ASSERT_NE(missing, 0);
    struct Case {
        char letter;
        bool present;
    };
    const Case cases[] = {
        {'c', true},
        {'C', true},
        {missing, false},
        {static_cast<char>(missing + ('a' - 'A')), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "letter " << c.letter);
        EXPECT_EQ(DriveExists(c.letter), c.present);
    }
}

TEST(DriveExists, NonLettersAreNoDrive) {
    // "" would name the current drive and "[" or "{" no drive at all.
    for (char c : {'\0', '1', '[', '{', '@', '`', ':', '\\', '\xE9'}) {
        SCOPED_TRACE(testing::Message() << "code " << int(static_cast<unsigned char>(c)));
        EXPECT_FALSE(DriveExists(c));
    }
}

TEST(DriveExists, RestoresTheErrorMode) {
    SetErrorMode(SEM_NOOPENFILEERRORBOX);
    DriveExists('c');
    DriveExists(FreeDriveLetter());
    EXPECT_EQ(SetErrorMode(0), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
}

// Wine has no network provider here: the system refuses the connection
// (ERROR_NO_NETWORK, 1222), which is what a refused logon looks like.
TEST(ConnectDrive, WithoutNetworkReturnsTheSystemsCode) {
    const std::string local = std::string(1, FreeDriveLetter()) + ":";
    EXPECT_NE(ConnectDrive(local, "\\\\srv-test\\eleve", "eleve", "secret", false), 0u);
    EXPECT_NE(ConnectDrive(local, "\\\\srv-test\\mes_partages", "", "", false), 0u);
    EXPECT_FALSE(DriveExists(local[0]));
}

// Wine's own library knows no network drive: a local disk, a free letter
// and a connection that it refused are connected to no share.
TEST(DriveConnectedTo, OnlyANetworkDriveOfThatShareIs) {
    const std::string free = std::string(1, FreeDriveLetter()) + ":";
    EXPECT_FALSE(DriveConnectedTo("c:", "\\\\srv-test\\eleve"));
    EXPECT_FALSE(DriveConnectedTo("c:", ""));
    EXPECT_FALSE(DriveConnectedTo(free, "\\\\srv-test\\eleve"));
    EXPECT_FALSE(DriveConnectedTo(free, ""));
}

TEST(ConnectDriveOrKeep, RefusalOfAFreeLetterIsTheSystemsCode) {
    const std::string local = std::string(1, FreeDriveLetter()) + ":";
    const std::uint32_t direct = ConnectDrive(local, "\\\\srv-test\\eleve", "eleve", "pw", false);
    EXPECT_NE(direct, 0u);
    EXPECT_EQ(ConnectDriveOrKeep(local, "\\\\srv-test\\eleve", "eleve", "pw"), direct);
    EXPECT_FALSE(DriveExists(local[0]));
}

TEST(DisconnectDrive, DriveThatIsNotConnectedIsReportedNotThrown) {
    const std::string local = std::string(1, FreeDriveLetter()) + ":";
    EXPECT_NE(DisconnectDrive(local), 0u);
}

} // namespace
