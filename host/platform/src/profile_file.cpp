/*
 * Reads and edits INI text held in memory. SplitLines records each line as byte offsets into the
 * content, SectionName and KeyValue classify a line, and the two public functions walk those lines
 * while tracking whether the wanted section is open. Names and values are first converted to
 * Windows-1252 by Encode, so every match is made on the file's own bytes, with SameText ignoring
 * ASCII case. SetProfileValue makes one edit at offsets from a single SplitLines pass and returns
 * straight after it, so the offsets never go out of date.
 */
#include "profile_file.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "velmora/framework/codepage.h"
#include "velmora/framework/error.h"

namespace velmora::host {
namespace {

// Offsets let lines be viewed without copying and let an edit replace a line's text while keeping
// its line end.
struct Line {
  std::size_t begin;  // first byte of the line
  std::size_t end;    // one past its last byte, before any CR LF
  std::size_t next;   // first byte of the next line
};

// For example, "a\r\nb" gives {0,1,3} and {3,4,4}. Empty content gives no lines, and a final
// newline adds no empty last line.
std::vector<Line> SplitLines(const std::string& content) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t newline = content.find('\n', pos);
    const std::size_t next = newline == std::string::npos ? content.size() : newline + 1;
    std::size_t end = newline == std::string::npos ? content.size() : newline;
    // Only a CR at the very end of a line is dropped; a CR anywhere else stays in the text.
    if (end > pos && content[end - 1] == '\r') --end;
    lines.push_back({pos, end, next});
    pos = next;
  }
  return lines;
}

// isspace also strips tabs, CR and other control blanks, not just spaces.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// The section named by a "[name]" line; nothing for other lines.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (!line.starts_with('[')) return std::nullopt;
  line.remove_prefix(1);
  const std::size_t close = line.find(']');
  // For example, "  [ Main ] x" names "Main", and "[Main" without a ']' still opens section
  // "Main".
  return Trim(close == std::string_view::npos ? line : line.substr(0, close));
}

// Key and value of a "key=value" line; nothing for other lines.
std::optional<std::pair<std::string_view, std::string_view>> KeyValue(std::string_view line) {
  const std::string_view trimmed = Trim(line);
  // A line whose first non-blank character is ';' is a comment and never a pair.
  if (trimmed.empty() || trimmed.starts_with(';')) return std::nullopt;
  const std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  // The split is at the first '=', so the value may hold further '=': "a = b=c" gives "a" and
  // "b=c".
  return std::make_pair(Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1)));
}

// Nothing comes back when the text has no Windows-1252 form (the conversion throws) or when its
// bytes hold a CR or LF, which would split the line in two.
std::optional<std::string> Encode(const std::string& text) {
  try {
    std::string bytes = Utf8ToCp1252(text);
    if (bytes.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    return bytes;
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> FindProfileValue(const std::string& content, const std::string& section,
                                            const std::string& key) {
  const auto wanted_section = Encode(section);
  const auto wanted_key = Encode(key);
  if (!wanted_section || !wanted_key) return std::nullopt;
  bool inside = false;
  for (const Line& line : SplitLines(content)) {
    const std::string_view text(content.data() + line.begin, line.end - line.begin);
    if (const auto name = SectionName(text)) {
      // Every section line resets inside, so reading also searches any later section with the same
      // name.
      inside = SameText(*name, *wanted_section);
      continue;
    }
    if (!inside) continue;
    const auto pair = KeyValue(text);
    if (!pair || !SameText(pair->first, *wanted_key)) continue;
    std::string_view value = pair->second;
    // Quotes go only when both ends carry the same kind: 'x' gives x, but "x' is kept as it
    // stands.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return Cp1252ToUtf8(value);
  }
  return std::nullopt;
}

bool SetProfileValue(std::string& content, const std::string& section, const std::string& key,
                     const std::string& value) {
  const auto section_bytes = Encode(section);
  const auto key_bytes = Encode(key);
  const auto value_bytes = Encode(value);
  // A key that is empty or blank is refused. An empty section is allowed and is written as "[]".
  if (!section_bytes || !key_bytes || !value_bytes || Trim(*key_bytes).empty()) return false;
  // A ']' would end the section line early, and an '=' would split the key.
  if (section_bytes->find(']') != std::string::npos || key_bytes->find('=') != std::string::npos) return false;

  // New lines follow the file's own line ends; a new file gets CR LF.
  const bool lf_only = !content.empty() && content.find("\r\n") == std::string::npos &&
                       content.find('\n') != std::string::npos;
  const std::string eol = lf_only ? "\n" : "\r\n";
  const std::string entry = *key_bytes + "=" + *value_bytes;

  const std::vector<Line> lines = SplitLines(content);
  bool inside = false;
  bool found_section = false;
  // The new key goes after the last non-blank line, so the blank lines that separate sections stay
  // below it.
  std::size_t insert_at = 0;  // after the section's last non-blank line
  for (const Line& line : lines) {
    const std::string_view text(content.data() + line.begin, line.end - line.begin);
    if (const auto name = SectionName(text)) {
      // The next section line after the wanted one stops the scan, so a write only ever searches
      // and extends the first matching section.
      if (found_section && inside) break;  // the wanted section has ended
      inside = SameText(*name, *section_bytes);
      if (inside) {
        found_section = true;
        insert_at = line.next;
      }
      continue;
    }
    if (!inside) continue;
    // Comments and non-INI lines count as non-blank, so a new key lands after them.
    if (!Trim(text).empty()) insert_at = line.next;
    const auto pair = KeyValue(text);
    if (pair && SameText(pair->first, *key_bytes)) {
      // Only the text between begin and end is replaced, so the line keeps its own line end.
      content.replace(line.begin, line.end - line.begin, entry);
      return true;
    }
  }
  if (found_section) {
    // The section's last line may lack its line end (end of file).
    std::string insertion = entry + eol;
    // For example, "[S]\r\na=1" with no final line end gives insert_at equal to the size, and the
    // result is "[S]\r\na=1\r\nb=2\r\n".
    if (insert_at == content.size() && !content.empty() && content.back() != '\n') insertion = eol + insertion;
    content.insert(insert_at, insertion);
    return true;
  }
  // The new section is started on a line of its own.
  if (!content.empty() && content.back() != '\n') content += eol;
  content += "[" + *section_bytes + "]" + eol + entry + eol;
  return true;
}

}  // namespace velmora::host
