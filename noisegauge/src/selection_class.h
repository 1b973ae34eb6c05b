#pragma once
// SelectionClass: signal-to-noise of the peaks selected on the active graph.
//
// The user selects one stretch of baseline noise and one or more peaks. The region
// whose highest point is lowest is the noise; its mean and standard deviation give
// the noise level (sigma x standard deviation), and every other region is labelled
// with its signal-to-noise ratio at its apex.

#include <cstdint>
#include <vector>

#include "velmora/framework/host/explore.h"

namespace velmora::noisegauge {

struct SelectedRegion {
  double maxY = 0;
  double xAtMax = 0;
  double endX = 0;
  double startX = 0;
  int32_t endIndex = 0;
  int32_t startIndex = 0;
};

class SelectionClass {
 public:
  // Attaches to the running host; a failure there is the caller's error.
  SelectionClass();

  // Labels the active graph. Raises error 1 with the user's message when fewer than
  // two regions are selected, the noise region has no points or its deviation is 0.
  void StartProcessing(int16_t thesigma);
  // Erases labels, markers and selections of every trace of the active graph.
  void RemoveMarkers();

 private:
  void CountRegions();
  void GetTraceIndex();
  void ReadRegions();
  void ComputeSignalToNoise();
  void MarkNoiseRegion(const SelectedRegion& region);
  void LabelPeakRegion(const SelectedRegion& region);

  Ref<HostApplication> host_app_;
  Ref<GraphWindow> graph_;
  Ref<Pane> trace_;
  Ref<SpectrumData> trace_data_;
  int16_t sigma_ = 1;
  int16_t trace_index_ = 0;
  int16_t region_count_ = 0;
  std::vector<SelectedRegion> regions_;  // regions_[0] is record 1
  double mean_ = 0;
  double noise_ = 0;
};

}  // namespace velmora::noisegauge
