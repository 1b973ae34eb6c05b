#pragma once
// FoundMZ: the distinct precursor m/z values found during one LossHunter run, each
// with the polarity of the experiment it was found in.
//
// The precursor search records a precursor every time one of its dependent spectra
// shows a wanted product ion, so the same precursor arrives many times, with the
// small m/z scatter of the instrument. The list keeps one entry per precursor: a new
// m/z closer than 0.5 to an entry of the same polarity is that entry. The survey
// chromatograms are later extracted once per entry (sorted by mass), in the polarity
// of the survey experiment at hand.
//
// Public class of the plug-in, creatable by other programs as "LossHunter.FoundMZ".
// Entries are numbered from 1.

#include <cstdint>
#include <span>
#include <vector>

#include "velmora/framework/automation.h"

namespace velmora::losshunter {

class FoundMZ : public Dispatchable<FoundMZ> {
 public:
  // Two precursors of one polarity whose m/z differ by less than this are one.
  static constexpr double kSameMassWindow = 0.5;
  // The m/z of [M+H]+ minus that of [M-H]-: two proton masses (1.008 each), used to
  // look for a precursor found in one polarity in the survey data of the other.
  static constexpr double kPolarityShift = 2.016;

  // Appends (aMZ, posPolarity) unless an entry of the same polarity lies less than
  // kSameMassWindow away.
  void AddFoundMZ(double aMZ, bool posPolarity);
  int32_t NumEntries() const noexcept { return static_cast<int32_t>(entries_.size()); }
  // The mass of entry `index` as an ion of the asked polarity: the stored mass when
  // the polarities agree, else shifted by kPolarityShift (up when a negative-mode
  // mass is asked for in positive mode, down the other way). 0 when index is beyond
  // the last entry, as the caller's loop bound is NumEntries; raises 9 below 1.
  double GetMZForPolarity(int32_t index, bool posPolarity) const;
  // Ascending mass; every entry keeps its polarity; equal masses keep their order.
  void Sort();

  static std::span<const Member<FoundMZ>> Members();

 private:
  struct Entry {
    double mass;
    bool positive;
  };
  std::vector<Entry> entries_;
};

}  // namespace velmora::losshunter
