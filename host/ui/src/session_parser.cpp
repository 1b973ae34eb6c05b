#include <cctype>

#include "velmora/framework/error.h"
#include "velmora/host/ui/session.h"
#include "velmora/host/ui/session_verbs.h"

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

namespace {

// `$NAME`: '$' and one or more capital letters, digits or '_', nothing else.
bool IsValueWord(const std::string& word) {
  if (word.size() < 2 || word[0] != '$') return false;
  for (size_t i = 1; i < word.size(); ++i) {
    const char ch = word[i];
    if (!((ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
  }
  return true;
}

}  // namespace

void SubstituteValues(std::vector<SessionLine>& lines, const std::map<std::string, std::string>& given) {
  // `default NAME VALUE`: the value NAME has when the player is not given one, so a
  // template also plays on its own. These lines do nothing else and are dropped.
  std::map<std::string, std::string> values = given;
  const SessionVerb& default_verb = *FindSessionVerb("default");
  std::vector<SessionLine> kept;
  for (auto& line : lines) {
    std::string verb = line.words[0];
    for (char& ch : verb) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (verb != default_verb.name) {
      kept.push_back(std::move(line));
      continue;
    }
    if (auto fault = default_verb.ArityFault(line.words.size()); !fault.empty()) {
      throw Error(err::kInvalidCall, line.origin + ": " + fault);
    }
    if (!IsValueWord("$" + line.words[1])) {
      throw Error(err::kInvalidCall, line.origin + ": 'default' takes a NAME in capitals and its VALUE " +
                                         "(default RUN data/a.mzML)");
    }
    values.emplace(line.words[1], line.words[2]);
  }
  lines = std::move(kept);
  for (auto& line : lines) {
    // The verb itself is never a value: a line does what its first word says.
    for (size_t i = 1; i < line.words.size(); ++i) {
      std::string& word = line.words[i];
      if (!IsValueWord(word)) continue;
      const auto found = values.find(word.substr(1));
      if (found == values.end()) {
        throw Error(err::kInvalidCall, line.origin + ": '" + word + "' has no value: `velmora batch` gives $RUN " +
                                           "for each run, and `velmora play` takes it as --set " + word.substr(1) +
                                           "=VALUE");
      }
      word = found->second;
    }
  }
}

}  // namespace velmora::host
