#pragma once
// Isotope clusters of a composition, computed with IsoSpec.

#include <cstdint>
#include <vector>

#include "velmora/host/chemistry/formula.h"

namespace velmora::chemistry {

struct IsotopePeak {
  double mass = 0.0;       // neutral, Da
  double intensity = 0.0;  // percent of the most intense peak, or fraction
};

struct ClusterOptions {
  double mergeWidth = 0.01;      // Da; isotopologues of one nominal mass this close form one peak
  bool relativeIntensities = true;
  double minimumPercent = 0.1;   // of the most intense peak
};

// What the calculator takes: IsoSpec refuses more than 10,485,758 atoms of one
// element, and a cluster is refused before it is computed when its isotopologues
// above the enumeration threshold would number more than this (about a second and
// 50 MB; a 60 kDa protein is near it).
inline constexpr int64_t kMaxAtomsOfOneElement = 10'000'000;
inline constexpr int64_t kMaxClusterIsotopologues = 2'000'000;

// Peaks by ascending mass. The isotopologues are enumerated down to well below the
// cut, so a peak that only passes the cut after merging is still complete. Within
// each nominal mass shell, isotopologues whose neighbours lie within the merge width
// form one peak at their intensity-weighted mass. Peak 1 is always the lightest
// isotopologue (every element's lightest isotope), even below the cut.
// Raises 10 "The formula is not valid: ..." for a composition without atoms, an
// unknown element, an element with more isotopes than kMaxIsotopesOfAnElement (a
// table not read by ReadElementFile may hold one), more atoms of one element than
// kMaxAtomsOfOneElement, or a cluster too large to compute (the description says which).
std::vector<IsotopePeak> ComputeIsotopeCluster(const std::vector<FormulaTerm>& composition,
                                               const ElementData& elements,
                                               const ClusterOptions& options);

}  // namespace velmora::chemistry
