// The line rules shared by the client's small text files (server name, drive
// names, the saved documents path).
//
// Format notes: bytes are taken as they are (Windows-1252, nothing trimmed,
// no case change). A line ends at LF, at CR LF or at the end of the file; a
// CR not followed by LF ends nothing and is dropped; Ctrl+Z (26) ends the
// file. An empty file has no lines; a line end at the very end of the file
// does not start another line.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

std::vector<std::string> SplitSettingsLines(const std::string& bytes);

// The line at index (0 = first), or "" when the file has no such line.
std::string SettingsLine(const std::vector<std::string>& lines, std::size_t index);
