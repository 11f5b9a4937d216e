// The one kind of error the client's operations raise: a file, registry or
// other operating-system failure. The window's handlers catch it, end the
// step at that point and show what() in an error box, so the text is meant
// for the user (Windows-1252, as the system or the client words it).
#pragma once

#include <cstdint>
#include <string>

#include "TextError.h"

class ClientError : public TextError {
  public:
    using TextError::TextError;
};

#ifdef _WIN32
// The system's own wording of a Win32 error code (FormatMessage, in the
// system's language), without its trailing line end; never empty.
std::string SystemMessageText(std::uint32_t code);
// The system's own wording of a Win32 error code, without its trailing line
// end, optionally preceded by a line that says what was being done.
ClientError SystemError(std::uint32_t code, const std::string& context = std::string());
#endif
