#pragma once
// Peaks of chromatograms: smoothing, apex detection, bounds, baseline, area.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "velmora/host/processing/series.h"

namespace velmora::processing {

// The meaning of each value is documented with PeakParameters
// (framework/host/processing.h); the defaults here are the host's defaults.
struct PeakSearch {
  int smoothingPoints = 5;
  double noiseLevel = 1000.0;        // threshold 1: apex above it
  double minimumHeight = 500.0;      // threshold 2: prominence and height above baseline
  double minimumWidth = 0.0;         // minutes
  double minimumPoints = 3.0;
  double baselineReturn = 0.001;     // fraction of the apex height
  double minimumArea = 0.0;          // counts
  double maximumWidth = 0.0;         // minutes, 0 unlimited
  double minimumRelativeHeight = 0.0;  // percent of the highest peak
  double valleyRatio = 1.0;
};

struct ChromatographicPeak {
  std::size_t start = 0, apex = 0, end = 0;  // points, 0-based
  double startTime = 0.0, apexTime = 0.0, endTime = 0.0;  // minutes
  double height = 0.0;                        // above the baseline at the apex
  double area = 0.0;                          // counts: intensity x seconds
  int16_t baselineType = 0;                   // 0 base to base, 5 valley
  double baselineStart = 0.0, baselineEnd = 0.0;  // baseline at startTime / endTime
};

// Peaks in time order. A peak whose apex is the first or last point (a compound cut
// off by the start or end of the run) is found with its one side: it starts or ends on
// that point, and its baseline runs level from its other side. A border maximum that
// takes more than an eighth of the run to fall to half its height is the baseline
// drifting towards the border, not a peak.
std::vector<ChromatographicPeak> FindChromatographicPeaks(const Series& chromatogram,
                                                          const PeakSearch& search);

struct Thresholds {
  double noiseLevel = 0.0;     // baseline level + 3 sigma
  double minimumHeight = 0.0;  // 3 sigma
};
// Nothing for an empty chromatogram.
std::optional<Thresholds> EstimateThresholds(const Series& chromatogram);

}  // namespace velmora::processing
