#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ConnectionFailure.h"

namespace {

const std::string Lead = "Une erreur s'est produite \xE0 la connexion\nVeuillez recommencer.\n";
const std::string WrongCredentials = "Identifiant ou mot de passe incorrect.";
const std::string AccountLocked = "Ce compte est verrouill\xE9 ou d\xE9sactiv\xE9.";
const std::string ServerOutOfReach = "Le serveur ou le partage est inaccessible pour le moment.";
const std::string DriveLetterInUse = "La lettre de lecteur est d\xE9j\xE0 utilis\xE9"
                                     "e sur ce poste.";

// Stands for FormatMessageA, which a native test cannot call: says which
// code it was asked about, on two lines with the system's CR LF.
int wordingCalls = 0;
std::string FakeWording(std::uint32_t code) {
    ++wordingCalls;
    return "Syst\xE8me, code " + std::to_string(code) + ".\r\nSecond line.\r\n";
}

// Answers whatever the test put in cannedWording.
std::string cannedWording;
std::string CannedWording(std::uint32_t) {
    return cannedWording;
}

TEST(ConnectionFailedMessage, NamesTheCauseOnAThirdLine) {
    struct Case {
        std::uint32_t code;
        std::string line;
    };
    const Case cases[] = {
        // Wrong password or unknown account.
        {86, WrongCredentials},   // ERROR_INVALID_PASSWORD
        {1317, WrongCredentials}, // ERROR_NO_SUCH_USER
        {1326, WrongCredentials}, // ERROR_LOGON_FAILURE
        {2202, WrongCredentials}, // ERROR_BAD_USERNAME
        // Account locked or disabled.
        {1331, AccountLocked}, // ERROR_ACCOUNT_DISABLED
        {1793, AccountLocked}, // ERROR_ACCOUNT_EXPIRED
        {1909, AccountLocked}, // ERROR_ACCOUNT_LOCKED_OUT
        // Server or share out of reach.
        {51, ServerOutOfReach},   // ERROR_REM_NOT_LIST
        {53, ServerOutOfReach},   // ERROR_BAD_NETPATH
        {54, ServerOutOfReach},   // ERROR_NETWORK_BUSY
        {59, ServerOutOfReach},   // ERROR_UNEXP_NET_ERR
        {64, ServerOutOfReach},   // ERROR_NETNAME_DELETED
        {67, ServerOutOfReach},   // ERROR_BAD_NET_NAME: the share is missing
        {121, ServerOutOfReach},  // ERROR_SEM_TIMEOUT
        {1203, ServerOutOfReach}, // ERROR_NO_NET_OR_BAD_PATH
        {1222, ServerOutOfReach}, // ERROR_NO_NETWORK
        {1225, ServerOutOfReach}, // ERROR_CONNECTION_REFUSED
        {1231, ServerOutOfReach}, // ERROR_NETWORK_UNREACHABLE
        {1232, ServerOutOfReach}, // ERROR_HOST_UNREACHABLE
        {1256, ServerOutOfReach}, // ERROR_HOST_DOWN
        // Drive letter in use.
        {85, DriveLetterInUse},   // ERROR_ALREADY_ASSIGNED
        {1202, DriveLetterInUse}, // ERROR_DEVICE_ALREADY_REMEMBERED
        // Anything else: the system's wording, on one line.
        {5, "Syst\xE8me, code 5. Second line."},       // ERROR_ACCESS_DENIED
        {1219, "Syst\xE8me, code 1219. Second line."}, // ERROR_SESSION_CREDENTIAL_CONFLICT
        {1330, "Syst\xE8me, code 1330. Second line."}, // ERROR_PASSWORD_EXPIRED
        {0xFFFFFFFFu, "Syst\xE8me, code 4294967295. Second line."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        EXPECT_EQ(ConnectionFailedMessage(c.code, FakeWording), Lead + c.line);
    }
}

TEST(ConnectionFailedMessage, AsksTheSystemOnlyForCodesWithoutALine) {
    wordingCalls = 0;
    ConnectionFailedMessage(1326, FakeWording);
    ConnectionFailedMessage(67, FakeWording);
    EXPECT_EQ(wordingCalls, 0);
    ConnectionFailedMessage(5, FakeWording);
    EXPECT_EQ(wordingCalls, 1);
}

TEST(ConnectionFailedMessage, SystemWordingIsFoldedOntoOneLine) {
    struct Case {
        const char* wording;
        const char* line;
    };
    const Case cases[] = {
        {"Acc\xE8s refus\xE9.\r\n", "Acc\xE8s refus\xE9."},
        {"  Two\r\n\r\nparts \n", "Two parts"},
        {"\tTabbed\ttext", "Tabbed text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wording);
        cannedWording = c.wording;
        EXPECT_EQ(ConnectionFailedMessage(5, CannedWording), Lead + c.line);
    }
}

TEST(ConnectionFailedMessage, KeepsTheTwoLinesWhenTheSystemHasNoWords) {
    cannedWording = "\r\n";
    EXPECT_EQ(ConnectionFailedMessage(5, CannedWording), Lead.substr(0, Lead.size() - 1));
    EXPECT_EQ(ConnectionFailedMessage(5, nullptr), Lead.substr(0, Lead.size() - 1));
}

} // namespace
