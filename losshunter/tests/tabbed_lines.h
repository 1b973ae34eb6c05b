#pragma once
// The lines of a text file LossHunter writes (result file, "_XIC.txt", "_Peaks.txt"),
// split as a reader in another tool splits them: CR LF ends a line, a tab ends a
// field, so a line ending in a tab has an empty last field.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::losshunter {

inline std::vector<std::vector<std::string>> TabbedLines(const std::string& bytes) {
  std::vector<std::vector<std::string>> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t end = bytes.find("\r\n", at);
    EXPECT_NE(end, std::string::npos) << "a line without CR LF at the end of the file";
    if (end == std::string::npos) end = bytes.size();
    std::vector<std::string> fields;
    const std::string line = bytes.substr(at, end - at);
    size_t from = 0;
    for (size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1) {
      fields.push_back(line.substr(from, tab - from));
    }
    fields.push_back(line.substr(from));
    lines.push_back(fields);
    at = end + 2;
  }
  return lines;
}

}  // namespace velmora::losshunter
