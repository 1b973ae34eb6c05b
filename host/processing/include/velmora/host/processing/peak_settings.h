#pragma once
// The host's peak-finding settings (PeakParameters) as a PeakSearch, for the host's
// own peak display as well as for the object model.

#include <string>

#include "velmora/host/processing/chromatographic_peaks.h"

namespace velmora::processing {

struct PeakSettings {
  bool useEstimatedThresholds = true;
  double threshold1 = 1000.0;
  double threshold2 = 500.0;
  int setting0 = 5;
  double setting1 = 0.0;
  double setting2 = 3.0;
  double setting3 = 0.001;
  double setting4 = 0.0;
  double setting5 = 0.0;
};

// The user's settings from the host's settings store (application "Velmora",
// section "Peak Finding"); a missing or unreadable value, or no store, gives the
// default above.
PeakSettings CurrentPeakSettings();
void SavePeakSettings(const PeakSettings& settings);

// The search the host runs for a chromatogram with the current settings (thresholds
// estimated from it when so set), as the peak display draws it.
PeakSearch HostPeakSearch(const Series& chromatogram, double valleyRatio = 1.0);

}  // namespace velmora::processing
