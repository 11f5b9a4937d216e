// What the logon panel tells the pupil when the file server refuses a drive:
// the two lines every refusal shows, then one line that names the cause, so
// that a pupil does not retype a good password while the server is down and
// the teacher can tell a locked account from a taken drive letter. Kept free
// of Windows headers so that the wording is tested natively.
#pragma once

#include <cstdint>
#include <string>

// The results of the system's connection call that have a line of their own,
// as the system defines them.
namespace codes {
// Wrong password or unknown account.
constexpr std::uint32_t kInvalidPassword = 86;
constexpr std::uint32_t kNoSuchUser = 1317;
constexpr std::uint32_t kLogonFailure = 1326;
constexpr std::uint32_t kBadUserName = 2202;
// Account locked or disabled.
constexpr std::uint32_t kAccountDisabled = 1331;
constexpr std::uint32_t kAccountExpired = 1793;
constexpr std::uint32_t kAccountLockedOut = 1909;
// Server or share out of reach.
constexpr std::uint32_t kRemoteNotListening = 51;
constexpr std::uint32_t kBadNetPath = 53;
constexpr std::uint32_t kNetworkBusy = 54;
constexpr std::uint32_t kUnexpectedNetError = 59;
constexpr std::uint32_t kNetNameDeleted = 64;
constexpr std::uint32_t kBadNetName = 67; // the share does not exist (now)
constexpr std::uint32_t kSemaphoreTimeout = 121;
constexpr std::uint32_t kNoNetOrBadPath = 1203;
constexpr std::uint32_t kNoNetwork = 1222;
constexpr std::uint32_t kConnectionRefused = 1225;
constexpr std::uint32_t kNetworkUnreachable = 1231;
constexpr std::uint32_t kHostUnreachable = 1232;
constexpr std::uint32_t kHostDown = 1256;
// Drive letter in use.
constexpr std::uint32_t kAlreadyAssigned = 85;
constexpr std::uint32_t kDeviceAlreadyRemembered = 1202;
} // namespace codes

// The system's own wording of a result code, on one or more lines.
using SystemWording = std::string (*)(std::uint32_t code);

// The whole message for a refused connection with this result code: the two
// lines of every refusal and a third that names the cause. A code without a
// line of its own gets the system's wording, folded onto one line; only then
// is `systemWording` called.
std::string ConnectionFailedMessage(std::uint32_t code, SystemWording systemWording);
