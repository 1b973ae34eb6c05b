/*
 * Turns the REGEDIT4 text of a registry store file into a RegFile and back again. A RegFile holds
 * the comments that come before the first key, then the keys in file order, each with its values
 * and comments in order. Parse first joins hex data that runs on over several lines, then reads
 * one line at a time. At the first line it cannot accept it throws Error 321 through Damaged, so a
 * file either loads whole or not at all. Serialize writes every key with CR LF line ends, choosing
 * each value's form from its type, and all lookups compare names with SameName.
 */
#include "reg_file.h"

#include <cctype>
#include <cstdio>

#include "velmora/framework/error.h"
#include "velmora/framework/names.h"

namespace velmora::host {
namespace {

// The first non-blank line must be exactly this text once its blanks are trimmed.
constexpr std::string_view kHeader = "REGEDIT4";

// Only spaces and tabs are trimmed here, unlike the profile reader, so other control characters
// stay part of the text.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

[[noreturn]] void Damaged(const std::string& fileName, std::size_t line, const std::string& what) {
  // The message states what RegistryStore does with a damaged file: readers get the defaults and
  // writers are refused.
  throw Error(321, "Invalid file format: the registry file '" + fileName + "' is damaged at line " +
                       std::to_string(line) + ": " + what +
                       ". Until that line is corrected or removed, the settings in this file read as their "
                       "defaults and changes to them are refused; the file has not been changed.");
}

// Reads a quoted string starting at text[pos] == '"'; advances pos past the closing
// quote. False when the string does not end.
bool ReadQuoted(std::string_view text, std::size_t& pos, std::string& out) {
  out.clear();
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out.push_back(text[++i]);
    } else if (c == '"') {
      pos = i + 1;
      return true;
    } else {
      out.push_back(c);
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "aa,bb,cc" (blanks allowed around bytes) into bytes.
bool ParseHexBytes(std::string_view text, std::string& bytes) {
  // For example, " 0a, ff ,1" gives the bytes 0x0a, 0xff and 0x01; one-digit items are accepted.
  // An empty item, as in "0a,,ff" or after a trailing comma, fails.
  bytes.clear();
  text = Trim(text);
  // An empty list is valid and gives no bytes.
  if (text.empty()) return true;
  std::size_t pos = 0;
  // After the last item pos becomes size + 1, which ends the loop. A trailing comma leaves pos
  // equal to size, so one more, empty, item is read and fails.
  while (pos <= text.size()) {
    std::size_t comma = text.find(',', pos);
    if (comma == std::string_view::npos) comma = text.size();
    const std::string_view item = Trim(text.substr(pos, comma - pos));
    if (item.empty() || item.size() > 2) return false;
    int value = 0;
    for (const char c : item) {
      const int digit = HexDigit(c);
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    bytes.push_back(static_cast<char>(value));
    pos = comma + 1;
  }
  return true;
}

bool NeedsHexString(const std::string& text) {
  for (const char c : text) {
    // Only bytes below 0x20 and 0x7F count; bytes from 0x80 up, as in UTF-8 text, are kept inside
    // quotes.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// This writes the escapes that ReadQuoted reads back.
std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string HexList(const std::string& bytes) {
  std::string out;
  char item[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Each byte becomes two lowercase digits; item has room for those two and the NUL.
    std::snprintf(item, sizeof item, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i > 0) out.push_back(',');
    out += item;
  }
  return out;
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool UnderRoot(std::string_view path, std::string_view root) {
  // For example, with root "HKEY_CURRENT_USER", "hkey_current_user\Software" and the root itself
  // are under it, while "HKEY_CURRENT_USERX" is not.
  if (path.size() < root.size() || !SameName(path.substr(0, root.size()), root)) return false;
  return path.size() == root.size() || path[root.size()] == '\\';
}

// A value's data after the '=': string, dword or hex bytes.
bool ParseData(std::string_view data, RegistryValue& value, std::string& problem) {
  data = Trim(data);
  if (data.starts_with('"')) {
    std::size_t pos = 0;
    std::string text;
    if (!ReadQuoted(data, pos, text)) {
      problem = "the string has no closing quote";
      return false;
    }
    if (!Trim(data.substr(pos)).empty()) {
      problem = "unexpected text after the closing quote";
      return false;
    }
    value = RegistryValue::String(std::move(text));
    return true;
  }
  // The prefix is matched without regard to case. For example, "dword:0000001f" gives 31, and the
  // limit of eight digits keeps the number within 32 bits.
  if (data.size() >= 6 && Upper(data.substr(0, 6)) == "DWORD:") {
    const std::string_view digits = Trim(data.substr(6));
    if (digits.empty() || digits.size() > 8) {
      problem = "a dword needs 1 to 8 hexadecimal digits";
      return false;
    }
    uint32_t number = 0;
    for (const char c : digits) {
      const int digit = HexDigit(c);
      if (digit < 0) {
        problem = "a dword needs 1 to 8 hexadecimal digits";
        return false;
      }
      number = number * 16 + static_cast<uint32_t>(digit);
    }
    value = RegistryValue::Dword(number);
    return true;
  }
  // "hex:" keeps the binary type, and "hex(n):" takes n as the type in hexadecimal digits;
  // "hex():" gives type 0.
  if (data.size() >= 3 && Upper(data.substr(0, 3)) == "HEX") {
    int32_t type = reg::kBinary;
    std::size_t pos = 3;
    if (pos < data.size() && data[pos] == '(') {
      const std::size_t close = data.find(')', pos);
      if (close == std::string_view::npos) {
        problem = "hex( has no closing parenthesis";
        return false;
      }
      type = 0;
      for (std::size_t i = pos + 1; i < close; ++i) {
        const int digit = HexDigit(data[i]);
        // The type is stored as a signed 32-bit number: refuse what would not fit.
        if (digit < 0 || type > (0x7FFFFFFF - digit) / 16) {
          problem = "the type in hex(...) is not a hexadecimal number";
          return false;
        }
        type = type * 16 + digit;
      }
      pos = close + 1;
    }
    if (pos >= data.size() || data[pos] != ':') {
      problem = "expected ':' after hex";
      return false;
    }
    std::string bytes;
    if (!ParseHexBytes(data.substr(pos + 1), bytes)) {
      problem = "hex data must be two-digit hexadecimal bytes separated by commas";
      return false;
    }
    // A string stored as bytes becomes text again once its final NUL is dropped.
    if (type == reg::kSz) {
      // A string written as bytes (because it holds line breaks): drop the final NUL.
      if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
      value = RegistryValue::String(std::move(bytes));
    } else if (type == reg::kDword && bytes.size() == 4) {
      value = RegistryValue::Dword(static_cast<uint32_t>(static_cast<unsigned char>(bytes[0])) |
                                   static_cast<uint32_t>(static_cast<unsigned char>(bytes[1])) << 8 |
                                   static_cast<uint32_t>(static_cast<unsigned char>(bytes[2])) << 16 |
                                   static_cast<uint32_t>(static_cast<unsigned char>(bytes[3])) << 24);
    } else {
      // The value is reset so that its text and number hold their defaults and only the type and
      // bytes carry data.
      value = RegistryValue{};
      value.type = type;
      value.bytes = std::move(bytes);
    }
    return true;
  }
  if (data == "-") {
    problem = "deleting a value is not possible in a store file";
    return false;
  }
  problem = "the value must be a quoted string, dword:, hex: or hex(n):";
  return false;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) { return EqualsIgnoreCase(a, b); }

RegFile RegFile::Parse(std::string_view text, const std::string& fileName, const std::string& rootName) {
  RegFile file;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

  // Split into lines, joining hex continuations (a line ending in '\').
  std::vector<std::pair<std::size_t, std::string>> lines;
  // number counts physical lines. A joined line keeps the number of its first physical line, so an
  // error names the line where the value starts.
  std::size_t number = 0;
  std::size_t pos = 0;
  bool continuing = false;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    pos = end + 1;
    if (continuing) {
      // Each continuation line is trimmed and added to the line it continues.
      lines.back().second += std::string(Trim(line));
    } else {
      lines.emplace_back(number, std::string(line));
    }
    std::string& joined = lines.back().second;
    const std::string_view trimmed = Trim(joined);
    // For example, "\"b\"=hex:01,02,\" followed by "  03" joins to "\"b\"=hex:01,02,03". Only
    // non-comment lines that hold "=hex" in lowercase and end in '\' continue, and the backslash
    // is cut off the joined text.
    continuing = !trimmed.starts_with(';') && trimmed.ends_with('\\') && trimmed.find("=hex") != std::string::npos;
    if (continuing) joined = std::string(trimmed.substr(0, trimmed.size() - 1));
  }
  if (continuing) Damaged(fileName, number, "the hex data continues past the end of the file");

  bool header_seen = false;
  Key* current = nullptr;
  for (const auto& [line_number, raw] : lines) {
    const std::string_view line = Trim(raw);
    if (line.empty()) continue;
    // Blank lines before the header are allowed.
    if (!header_seen) {
      if (line != kHeader) Damaged(fileName, line_number, "the file must start with REGEDIT4");
      header_seen = true;
      continue;
    }
    if (line.starts_with(';')) {
      if (current != nullptr) {
        // A comment after a key line stays among that key's entries, so Serialize writes it back
        // under the same key.
        current->entries.push_back(Entry{true, std::string(line), {}, {}});
      } else {
        file.preamble_.emplace_back(line);
      }
      continue;
    }
    if (line.starts_with('[')) {
      if (!line.ends_with(']')) Damaged(fileName, line_number, "a key name must end with ']'");
      const std::string_view path = line.substr(1, line.size() - 2);
      if (path.starts_with('-')) Damaged(fileName, line_number, "deleting a key is not possible in a store file");
      if (!UnderRoot(path, rootName)) Damaged(fileName, line_number, "this file holds only keys under " + rootName);
      // For example, "[HKEY_CURRENT_USER\\Software]" and "[HKEY_CURRENT_USER\Software\]" are both
      // refused.
      if (path.ends_with('\\') || path.find("\\\\") != std::string_view::npos) {
        Damaged(fileName, line_number, "a key name has an empty part");
      }
      // A key line repeating an earlier key, in any case, adds to the first key of that name.
      current = &file.FindOrAdd(path);
      continue;
    }
    std::string name;
    std::size_t name_end = 0;
    // '@' names the key's default value, which is stored under an empty name.
    if (line.starts_with('@')) {
      name_end = 1;
    } else if (line.starts_with('"')) {
      // name_end starts on the opening quote; ReadQuoted moves it past the closing quote.
      if (!ReadQuoted(line, name_end, name)) Damaged(fileName, line_number, "the value name has no closing quote");
    } else {
      Damaged(fileName, line_number, "expected a [key], a \"name\"=value line, a ; comment or an empty line");
    }
    const std::string_view rest = Trim(line.substr(name_end));
    if (!rest.starts_with('=')) Damaged(fileName, line_number, "expected '=' after the value name");
    // This check follows the name and '=' checks, so a malformed line that comes before any key
    // reports its form first.
    if (current == nullptr) Damaged(fileName, line_number, "a value comes before any [key]");
    RegistryValue value;
    std::string problem;
    if (!ParseData(rest.substr(1), value, problem)) Damaged(fileName, line_number, problem);
    // A value name given twice keeps its first place, and the later data replaces the earlier.
    SetValue(*current, name, value);
  }
  // Empty text, or text of only spaces and tabs, gives an empty file. Text of blank lines with
  // line breaks fails here, since Trim leaves the breaks.
  if (!header_seen && !Trim(text).empty()) Damaged(fileName, 1, "the file must start with REGEDIT4");
  return file;
}

std::string RegFile::Serialize() const {
  std::string out(kHeader);
  out += "\r\n";
  for (const auto& comment : preamble_) out += comment + "\r\n";
  for (const Key& key : keys_) {
    out += "\r\n[" + key.path + "]\r\n";
    for (const Entry& entry : key.entries) {
      if (entry.isComment) {
        out += entry.comment + "\r\n";
        continue;
      }
      out += entry.name.empty() ? std::string("@") : Quote(entry.name);
      out += '=';
      const RegistryValue& value = entry.value;
      if (value.type == reg::kSz) {
        // A string with control characters becomes hex(1) bytes with a final NUL, which ParseData
        // drops again when the type is kSz.
        out += NeedsHexString(value.text) ? "hex(1):" + HexList(value.text + std::string(1, '\0')) : Quote(value.text);
      } else if (value.type == reg::kDword) {
        char digits[9];
        // A dword is written as eight lowercase hex digits; the buffer holds those and the NUL.
        std::snprintf(digits, sizeof digits, "%08x", value.number);
        out += std::string("dword:") + digits;
      } else if (value.type == reg::kBinary) {
        out += "hex:" + HexList(value.bytes);
      } else {
        char type[16];
        // Any other type writes its number in hex, so type 7 is written as "hex(7):".
        std::snprintf(type, sizeof type, "hex(%x):", static_cast<unsigned>(value.type));
        out += type + HexList(value.bytes);
      }
      out += "\r\n";
    }
  }
  return out;
}

const RegFile::Key* RegFile::Find(std::string_view path) const {
  for (const Key& key : keys_) {
    // Only a key that is written down matches, and the first match wins, unlike Exists.
    if (SameName(key.path, path)) return &key;
  }
  return nullptr;
}

bool RegFile::Exists(std::string_view path) const {
  for (const Key& key : keys_) {
    // True for the key itself or any key below it: Exists("A\B") holds when only "A\B\C" is
    // written down.
    if (UnderRoot(key.path, path)) return true;
  }
  return false;
}

RegFile::Key& RegFile::FindOrAdd(std::string_view path) {
  for (Key& key : keys_) {
    if (SameName(key.path, path)) return key;
  }
  // New keys go at the end, so Serialize writes them last. The returned reference lasts only until
  // keys_ grows again.
  keys_.push_back(Key{std::string(path), {}});
  return keys_.back();
}

void RegFile::SetValue(Key& key, std::string_view name, const RegistryValue& value) {
  for (Entry& entry : key.entries) {
    if (!entry.isComment && SameName(entry.name, name)) {
      entry.value = value;
      return;
    }
  }
  // A new value is added after every existing entry, comments included.
  key.entries.push_back(Entry{false, {}, std::string(name), value});
}

const RegistryValue* RegFile::FindValue(const Key& key, std::string_view name) {
  for (const Entry& entry : key.entries) {
    // Comment entries are skipped, and null means that no value has the name.
    if (!entry.isComment && SameName(entry.name, name)) return &entry.value;
  }
  return nullptr;
}

}  // namespace velmora::host
