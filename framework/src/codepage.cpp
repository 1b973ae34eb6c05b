/*
 * Converts text between UTF-8 and the Windows-1252 code page, where bytes 0x80..0x9F take their
 * code points from a 32-entry table and every other byte equals its code point. Encoding decodes
 * UTF-8 strictly, raising the invalid-call error with a 1-based byte position for malformed input.
 * It scans the whole text first, so a character the code page lacks raises before any output is
 * built. Decoding cannot fail, since every byte has a code point.
 */
#include "velmora/framework/codepage.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "velmora/framework/error.h"

namespace velmora {

namespace {

// Code points of bytes 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePointOf(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? kHighControls[byte - 0x80] : char32_t{byte};
}

// Code points below 0x80 and from 0xA0 to 0xFF are their own byte; anything else is searched in
// the table, where a match at index i gives 0x80 + i and no match gives -1.
int ByteOf(char32_t code_point) {
  if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return static_cast<int>(code_point);
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == code_point) return 0x80 + i;
  }
  return -1;
}

[[noreturn]] void RaiseInvalidUtf8(size_t offset) {
  throw Error(err::kInvalidCall,
              "The text is not valid UTF-8 (byte " + std::to_string(offset + 1) + ").");
}

// The code point that starts at utf8[i] and its length in bytes; raises 5 for
// anything that is not a UTF-8 character.
char32_t DecodeUtf8(std::string_view utf8, size_t i, size_t& length) {
  const auto lead = static_cast<unsigned char>(utf8[i]);
  char32_t code_point = 0;
  length = 1;
  if (lead < 0x80) {
    code_point = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    code_point = lead & 0x1Fu;
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    code_point = lead & 0x0Fu;
    length = 3;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    code_point = lead & 0x07u;
    length = 4;
  } else {
    RaiseInvalidUtf8(i);
  }
  // A sequence cut off by the end of the text raises at its lead byte.
  if (i + length > utf8.size()) RaiseInvalidUtf8(i);
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(utf8[i + k]);
    if ((next & 0xC0u) != 0x80u) RaiseInvalidUtf8(i + k);
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  // Overlong forms, surrogates and values beyond Unicode are not characters.
  if ((length == 3 && code_point < 0x800) || (length == 4 && code_point < 0x10000) ||
      (code_point >= 0xD800 && code_point <= 0xDFFF) || code_point > 0x10FFFF) {
    RaiseInvalidUtf8(i);
  }
  return code_point;
}

// The index of the first character Windows-1252 lacks; nothing when it has them all.
std::optional<size_t> FirstCharacterOutsideCp1252(std::string_view utf8) {
  size_t length = 0;
  // DecodeUtf8 sets length each time, so i moves one whole character per step.
  for (size_t i = 0; i < utf8.size(); i += length) {
    if (ByteOf(DecodeUtf8(utf8, i, length)) < 0) return i;
  }
  return std::nullopt;
}

}  // namespace

std::string Utf8ToCp1252(std::string_view utf8) {
  if (const auto at = FirstCharacterOutsideCp1252(utf8)) {
    size_t length = 0;
    const char32_t code_point = DecodeUtf8(utf8, *at, length);
    char name[16];
    // %04X pads to at least four hex digits; code points above U+FFFF print with five or six.
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(code_point));
    throw Error(err::kInvalidCall, "The character \"" + std::string(utf8.substr(*at, length)) + "\" (" + name +
                                       ") cannot be written in the Windows-1252 code page.");
  }
  std::string out;
  out.reserve(utf8.size());
  size_t length = 0;
  // The scan above has passed every character, so this loop cannot raise.
  for (size_t i = 0; i < utf8.size(); i += length) {
    out.push_back(static_cast<char>(ByteOf(DecodeUtf8(utf8, i, length))));
  }
  return out;
}

std::string Utf8ToTextFile(std::string_view utf8) {
  // Invalid UTF-8 raises from the scan; text with a character the code page lacks stays UTF-8
  // behind a byte order mark.
  if (!FirstCharacterOutsideCp1252(utf8)) return Utf8ToCp1252(utf8);
  return std::string(kUtf8ByteOrderMark) + std::string(utf8);
}

std::string Cp1252ToUtf8(std::string_view cp1252) {
  std::string out;
  out.reserve(cp1252.size());
  for (const char c : cp1252) {
    const char32_t code_point = CodePointOf(static_cast<unsigned char>(c));
    // Every code point CodePointOf gives is below 0x10000, so at most three bytes are written.
    if (code_point < 0x80) {
      out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
  }
  return out;
}

}  // namespace velmora
