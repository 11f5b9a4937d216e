// The run's log: what each run of Setup did, one line per step with its
// outcome, appended to a plain-text file (Windows-1252, local times) that
// never grows past LogLimit bytes (SetupRules.h). Each line is written at
// once, the file opened and closed around it, so that a run that stops
// half-way still leaves its steps behind. Writing the log is never a reason
// for a run to fail: a line that cannot be written is lost.
#pragma once

#include <string>
#include <utility>

class SetupLog {
  public:
    // Lines go to path; nothing is written until the first line.
    explicit SetupLog(std::string path) : Path_(std::move(path)) {}

    const std::string& Path() const { return Path_; }
    void Write(const std::string& text);
    // True once this run has written a line.
    bool Started() const { return Started_; }

    // Writes the next lines to newPath; what was written stays where it is.
    void Redirect(std::string newPath) { Path_ = std::move(newPath); }

    // Moves what the log holds so far to the end of the log at newPath
    // (kept as small as any log), and writes the next lines there.
    void MoveTo(const std::string& newPath);

  private:
    std::string Path_;
    bool Started_ = false;
};

// The whole file, or "" when it does not exist or cannot be read.
std::string ReadTextFile(const std::string& path);

// The system's description of an error code, without its line end.
std::string SystemDescription(unsigned long code);

// "code N : description", for the log.
std::string ErrorText(unsigned long code);
