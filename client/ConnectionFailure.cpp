// Messages are Windows-1252 bytes, written as octal escapes.
#include "ConnectionFailure.h"

namespace {

// No line break at the end: ConnectionFailedMessage adds one only when it has a cause line to
// append.
const char* const ConnectionFailed =
    "Une erreur s'est produite \340 la connexion\nVeuillez recommencer.";

const char* const WrongCredentials = "Identifiant ou mot de passe incorrect.";
const char* const AccountLocked = "Ce compte est verrouill\351 ou d\351sactiv\351.";
const char* const ServerOutOfReach = "Le serveur ou le partage est inaccessible pour le moment.";
// An octal escape ends after three digits, so the e that follows \351 stays a letter; a
// hexadecimal escape would take it in as another digit.
const char* const DriveLetterInUse =
    "La lettre de lecteur est d\351j\340 utilis\351e sur ce poste.";

// The line of a common result, or null for any other.
const char* CauseLine(std::uint32_t code) {
    using namespace codes;
    // Several codes share one line: 53 (kBadNetPath) and 67 (kBadNetName) both give
    // ServerOutOfReach. Null tells the caller to ask the system for its wording instead.
    switch (code) {
    case kInvalidPassword:
    case kNoSuchUser:
    case kLogonFailure:
    case kBadUserName:
        return WrongCredentials;
    case kAccountDisabled:
    case kAccountExpired:
    case kAccountLockedOut:
        return AccountLocked;
    case kRemoteNotListening:
    case kBadNetPath:
    case kNetworkBusy:
    case kUnexpectedNetError:
    case kNetNameDeleted:
    case kBadNetName:
    case kSemaphoreTimeout:
    case kNoNetOrBadPath:
    case kNoNetwork:
    case kConnectionRefused:
    case kNetworkUnreachable:
    case kHostUnreachable:
    case kHostDown:
        return ServerOutOfReach;
    case kAlreadyAssigned:
    case kDeviceAlreadyRemembered:
        return DriveLetterInUse;
    default:
        return nullptr;
    }
}

// Every run of line ends and blanks becomes one blank; none at either end.
std::string OneLine(const std::string& text) {
    std::string line;
    bool blank = false;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t') {
            // The blank is only noted here and written before the next visible character, so a run
            // gives one blank and a trailing run gives none. While line is still empty nothing is
            // noted, which drops leading blanks: " a\r\n b " becomes "a b".
            blank = !line.empty();
            continue;
        }
        if (blank) line += ' ';
        blank = false;
        line += c;
    }
    return line;
}

} // namespace

std::string ConnectionFailedMessage(std::uint32_t code, SystemWording systemWording) {
    std::string message = ConnectionFailed;
    const char* cause = CauseLine(code);
    // A null systemWording counts as empty text, and the message then keeps its two fixed lines.
    const std::string line = cause ? cause : OneLine(systemWording ? systemWording(code) : "");
    if (!line.empty()) message += "\n" + line;
    return message;
}
