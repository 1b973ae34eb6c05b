#pragma once
// For tests: the suite runs once in the machine's locale and once in a comma locale,
// so expected numbers are written with '.' and converted to what the user sees.

#include <cctype>
#include <string>

#include "velmora/framework/numbers.h"

namespace velmora::testing {

// `text` with the decimal point of every number (a '.' between two digits) replaced
// by the user's decimal separator; a full stop ending a sentence stays.
inline std::string InUserLocale(std::string text) {
  const char separator = DecimalSeparator();
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      text[i] = separator;
    }
  }
  return text;
}

}  // namespace velmora::testing
