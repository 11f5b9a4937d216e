// The archive that Setup carries as its resource (type "ZIP", identifier 1)
// and Setup's own executable.
#pragma once

#include "UniqueFile.h"

#include <string>

class SetupLog;

// A failed create, write or close of the file that receives the archive,
// with the OS error captured at once.
class InOutError {
  public:
    explicit InOutError(unsigned long code) : Code(code) {}
    unsigned long Code;
};

// The full path of the running executable.
std::string OwnExecutablePath();

// The archive resource written to a file of its own and held, for as long
// as this object lives, by a handle that shares the file for reading only:
// nobody can change it while the extraction reads it by name. Whatever
// stood at the name first (a file, a folder, a link) is removed, never
// followed, and the file is created new, readable by administrators and
// SYSTEM only; its bytes are read back through the held handle and
// compared with the resource. When what stood there cannot be removed, the
// file is written under the same name in fallbackFolder instead (none when
// empty). A missing resource writes an empty file, in which an extraction
// then finds nothing. Each removal and the fallback are logged when log is given.
// Throws InOutError. The file is deleted when the object goes.
class TemporaryArchive {
  public:
    TemporaryArchive(const std::string& path, const std::string& fallbackFolder, SetupLog* log);
    ~TemporaryArchive();
    TemporaryArchive(const TemporaryArchive&) = delete;
    TemporaryArchive& operator=(const TemporaryArchive&) = delete;

    const std::string& Path() const { return Path_; }

  private:
    std::string Path_;
    UniqueFile Hold_;
};
