#include "SettingsLines.h"

namespace {

constexpr char kEndOfFile = '\x1A'; // Ctrl+Z

} // namespace

std::vector<std::string> SplitSettingsLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::string line;
    bool lineStarted = false; // a byte of the current line was seen, even a dropped CR
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == kEndOfFile) break;
        if (c == '\n') {
            lines.push_back(std::move(line));
            line.clear();
            lineStarted = false;
            continue;
        }
        lineStarted = true;
        if (c != '\r') line += c; // CR LF ends the line at the LF; a lone CR is dropped
    }
    if (lineStarted) lines.push_back(std::move(line));
    return lines;
}

std::string SettingsLine(const std::vector<std::string>& lines, std::size_t index) {
    return index < lines.size() ? lines[index] : std::string();
}
