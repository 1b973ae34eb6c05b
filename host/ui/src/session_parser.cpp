#include "velmora/framework/error.h"
#include "velmora/host/ui/session.h"

namespace velmora::host {

std::vector<SessionLine> ParseSession(std::string_view text, const std::string& file_name) {
  std::vector<SessionLine> lines;
  size_t number = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    const std::string origin = file_name + ":" + std::to_string(number);
    SessionLine line{{}, origin};
    size_t i = 0;
    while (i < raw.size()) {
      const char ch = raw[i];
      if (ch == ' ' || ch == '\t' || ch == '\r') {
        ++i;
        continue;
      }
      if (ch == '#') break;  // a comment runs to the end of the line
      std::string word;
      if (ch == '"') {
        // Quoted: blanks and # are part of the word; "" stands for one quote.
        ++i;
        bool closed = false;
        while (i < raw.size()) {
          if (raw[i] == '"') {
            if (i + 1 < raw.size() && raw[i + 1] == '"') {
              word += '"';
              i += 2;
              continue;
            }
            closed = true;
            ++i;
            break;
          }
          word += raw[i++];
        }
        if (!closed) throw Error(err::kInvalidCall, origin + ": a quote is not closed");
      } else {
        while (i < raw.size() && raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r') word += raw[i++];
      }
      line.words.push_back(std::move(word));
    }
    if (!line.words.empty()) lines.push_back(std::move(line));
    if (end == text.size()) break;
  }
  return lines;
}

}  // namespace velmora::host
