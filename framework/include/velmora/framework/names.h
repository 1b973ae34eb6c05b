#pragma once
// Names as the platform compares them: member and control names, programmatic
// identifiers, registry keys and values, settings sections and keys all match
// without regard to (ASCII) letter case.

#include <string>
#include <string_view>

namespace velmora {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) noexcept;
bool LessIgnoreCase(std::string_view a, std::string_view b) noexcept;
std::string ToLowerAscii(std::string_view text);

// For ordered containers keyed by such names.
struct IgnoreCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept { return LessIgnoreCase(a, b); }
};

}  // namespace velmora
