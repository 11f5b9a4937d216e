// Reading one of the client's small text files whole, with the settings line
// rules.
#pragma once

#include <string>
#include <vector>

// Reads fileName (a bare name is looked up in the current folder) into
// lines. Returns false, leaving lines alone, when there is no such file (a
// folder of that name is no file). Throws ClientError when the file exists
// but cannot be opened or read.
bool ReadSettingsFile(const char* fileName, std::vector<std::string>& lines);
