#pragma once

namespace velmora::host {

// Registers PeakFinderFactory, PeakFinder, CentroidList, Centroider (also as
// "Curvetta.Centroider"), CentroidOptions, PeakParameters, ThresholdDefaults and
// PeakList in velmora::Components.
void RegisterProcessingComponents();

}  // namespace velmora::host
