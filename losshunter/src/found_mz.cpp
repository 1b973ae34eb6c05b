/*
 * Keeps (mass, polarity) entries. AddFoundMZ drops an m/z near a same-polarity entry,
 * GetMZForPolarity reads 1-based entries in either polarity, and Members exposes the four methods
 * to automation by name.
 */
#include "found_mz.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace velmora::losshunter {

void FoundMZ::AddFoundMZ(double aMZ, bool posPolarity) {
  for (const Entry& entry : entries_) {
    // Example: with 301.14 positive stored, 301.50 positive is dropped (0.36 < 0.5) and 301.50
    // negative is appended; the stored mass is kept, not averaged.
    if (entry.positive == posPolarity && std::abs(entry.mass - aMZ) < kSameMassWindow) return;
  }
  entries_.push_back({aMZ, posPolarity});
}

double FoundMZ::GetMZForPolarity(int32_t index, bool posPolarity) const {
  if (index > NumEntries()) return 0.0;
  if (index < 1) throw Error::SubscriptOutOfRange();
  const Entry& entry = entries_[static_cast<size_t>(index - 1)];
  if (entry.positive == posPolarity) return entry.mass;
  // Example: a negative entry of 299.13 asked for in positive mode gives 301.146.
  return posPolarity ? entry.mass + kPolarityShift : entry.mass - kPolarityShift;
}

void FoundMZ::Sort() {
  std::stable_sort(entries_.begin(), entries_.end(),
                   [](const Entry& a, const Entry& b) { return a.mass < b.mass; });
}

std::span<const Member<FoundMZ>> FoundMZ::Members() {
  static const std::array<Member<FoundMZ>, 4> members{{
      {"AddFoundMZ",
       [](FoundMZ& self, Args args) {
         self.AddFoundMZ(Arg(args, 0).ToDouble(), Arg(args, 1).ToBool());
         return Variant();
       }},
      {"NumEntries", [](FoundMZ& self, Args) { return Variant(self.NumEntries()); }},
      {"GetMZForPolarity",
       [](FoundMZ& self, Args args) {
         return Variant(self.GetMZForPolarity(Arg(args, 0).ToInt32(), Arg(args, 1).ToBool()));
       }},
      {"Sort",
       [](FoundMZ& self, Args) {
         self.Sort();
         return Variant();
       }},
  }};
  return members;
}

}  // namespace velmora::losshunter
