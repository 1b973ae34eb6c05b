/*
 * Compares and lowercases text one byte at a time through std::tolower, so only single-byte
 * letters fold, following the current C locale.
 */
#include "velmora/framework/names.h"

#include <algorithm>
#include <cctype>

namespace velmora {
namespace {

// The unsigned char cast keeps bytes above 127 valid arguments for std::tolower.
char Lower(char c) noexcept { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return Lower(x) == Lower(y); });
}

// A prefix sorts first: "ab" is less than "ABC".
bool LessIgnoreCase(std::string_view a, std::string_view b) noexcept {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return Lower(x) < Lower(y); });
}

std::string ToLowerAscii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

}  // namespace velmora
