#pragma once
// The example range file for tests that load it through the dialog: as it is in a
// '.' locale, and as a user of a comma locale keeps it (the same table written with
// their separator), since the dialog rightly refuses the other separator.
#include <filesystem>
#include <fstream>
#include <string>

#include "velmora/framework/numbers.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::rangetracer {

inline std::filesystem::path ExampleRanges() {
  return std::filesystem::path(VELMORA_SOURCE_DIR) / "examples" / "rangetracer_metabolites.txt";
}

// The example in the user's separator, written into `folder` when that is not '.'.
inline std::filesystem::path ExampleRangesInUserLocale(const std::filesystem::path& folder) {
  if (DecimalSeparator() == '.') return ExampleRanges();
  const std::filesystem::path copy = folder / "rangetracer_metabolites_user_locale.txt";
  std::ofstream(copy, std::ios::binary) << testing::InUserLocale(host::testing::ReadFileText(ExampleRanges()));
  return copy;
}

}  // namespace velmora::rangetracer
