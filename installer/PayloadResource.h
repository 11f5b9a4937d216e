// The archive that Setup carries as its resource (type "ZIP", identifier 1)
// and Setup's own executable.
#pragma once

#include <string>

// A failed create, write or close of the file that receives the archive,
// with the OS error captured at once.
class InOutError {
  public:
    explicit InOutError(unsigned long code) : Code(code) {}
    unsigned long Code;
};

// The full path of the running executable.
std::string OwnExecutablePath();

// Copies the archive resource to path in one write; throws InOutError. A
// missing resource writes an empty file, in which an extraction then finds
// nothing.
void WriteArchiveResource(const std::string& path);
