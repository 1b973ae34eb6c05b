#pragma once
// Isotope clusters of a composition, computed with IsoSpec.

#include <vector>

#include "velmora/host/chemistry/formula.h"

namespace velmora::chemistry {

struct IsotopePeak {
  double mass = 0.0;       // neutral, Da
  double intensity = 0.0;  // percent of the most intense peak, or fraction
};

struct ClusterOptions {
  double mergeWidth = 0.01;      // Da; isotopologues this close form one peak
  bool relativeIntensities = true;
  double minimumPercent = 0.1;   // of the most intense peak
};

// Peaks by ascending mass. The isotopologues are enumerated down to well below the
// cut, so a peak that only passes the cut after merging is still complete.
std::vector<IsotopePeak> ComputeIsotopeCluster(const std::vector<FormulaTerm>& composition,
                                               const ElementData& elements,
                                               const ClusterOptions& options);

}  // namespace velmora::chemistry
