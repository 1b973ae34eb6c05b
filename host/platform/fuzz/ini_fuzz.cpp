// libFuzzer target for profile (INI) files: the private-profile reading and writing
// of the settings service (profile_file.h), and the element files that scripts load
// with ElementTableLoader (same shape, read by the chemistry area). Seeds: corpus/ini
// (the shipped element table, cut, and profile files as scripts write them).
//
// Besides "no crash", it checks that a write loses nothing: after SetProfileValue
// the value reads back, and every other value that read before reads the same. An
// element file that loads gives the isotope cluster of a few of its elements, so a
// table that passes the loader's checks yet makes the calculation run away (memory,
// time) shows here.

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "profile_file.h"
#include "velmora/framework/error.h"
#include "velmora/host/chemistry/element_data.h"
#include "velmora/host/chemistry/isotope_cluster.h"
#include "velmora/host/testing/fuzz_support.h"

namespace {

// Names the seeds use, one that needs Windows-1252 ("Größe"), one it cannot hold.
constexpr std::array<const char*, 5> kSections = {"Element Table", "StartUp", "Settings", "Gr\xC3\xB6\xC3\x9F" "e",
                                                  "\xE4\xB8\xAD"};
constexpr std::array<const char*, 5> kKeys = {"C", "numMasses", "Key", "Gr\xC3\xB6\xC3\x9F" "e", "StartMass( 3 )"};

bool SameNameAscii(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velmora::host::FindProfileValue;
  using velmora::host::SetProfileValue;
  const std::string content(velmora::testing::AsText(data, size));

  std::optional<std::string> before[kSections.size()][kKeys.size()];
  for (size_t s = 0; s < kSections.size(); ++s) {
    for (size_t k = 0; k < kKeys.size(); ++k) before[s][k] = FindProfileValue(content, kSections[s], kKeys[k]);
  }

  // One write per input (which one follows the input), checked against every read.
  const size_t pick = size % (kSections.size() * kKeys.size());
  const size_t ws = pick / kKeys.size();
  const size_t wk = pick % kKeys.size();
  const std::string value = "fuzz value 1";
  std::string updated = content;
  if (SetProfileValue(updated, kSections[ws], kKeys[wk], value)) {
    for (size_t s = 0; s < kSections.size(); ++s) {
      for (size_t k = 0; k < kKeys.size(); ++k) {
        const auto now = FindProfileValue(updated, kSections[s], kKeys[k]);
        const bool written = SameNameAscii(kSections[s], kSections[ws]) && SameNameAscii(kKeys[k], kKeys[wk]);
        if (written ? now != value : now != before[s][k]) std::abort();
      }
    }
  } else if (updated != content) {
    std::abort();  // a refused write must leave the text alone
  }

  // The same bytes as an element file.
  const auto path = velmora::testing::WriteFuzzInput("fuzz.ini", data, size);
  try {
    const auto table = velmora::chemistry::ReadElementFile(path.string(), "Element Table");
    for (size_t i = 0; i < table.elements().size() && i < 4; ++i) {
      try {
        (void)velmora::chemistry::ComputeIsotopeCluster({{table.elements()[i].symbol, 6}}, table, {});
      } catch (const velmora::Error&) {
      }
    }
  } catch (const velmora::Error&) {
  }
  return 0;
}
