#include "velmora/host/data/experiment.h"

namespace velmora::data {

bool IsHighResolution(Analyzer analyzer) noexcept {
  return analyzer == Analyzer::kTimeOfFlight || analyzer == Analyzer::kOrbitrap ||
         analyzer == Analyzer::kFourierTransform;
}

int16_t ScanTypeOf(const ScanInfo& scan) noexcept {
  if (scan.mode == ScanMode::kSelectedReaction) return scan_type::kReactionMonitoring;
  if (scan.ms_level >= 3) return scan_type::kMultiStage;
  if (scan.ms_level == 2) {
    if (scan.analyzer == Analyzer::kIonTrap) return scan_type::kTrapProductIon;
    if (scan.analyzer == Analyzer::kQuadrupole) return scan_type::kQuadrupoleProductIon;
    // Unknown analyzers are most often modern high-resolution instruments whose
    // converter left the configuration out; their product-ion range is the window.
    return scan_type::kHighResProductIon;
  }
  if (scan.mode == ScanMode::kSelectedIon) return scan_type::kSelectedIon;
  if (scan.analyzer == Analyzer::kIonTrap) return scan_type::kTrapFullScan;
  if (scan.analyzer == Analyzer::kQuadrupole) return scan_type::kQuadrupoleFullScan;
  return scan_type::kHighResFullScan;
}

bool IsSurveyScanType(int16_t type) noexcept {
  return type == scan_type::kQuadrupoleFullScan || type == scan_type::kSelectedIon ||
         type == scan_type::kReactionMonitoring || type == scan_type::kTrapFullScan ||
         type == scan_type::kHighResFullScan;
}

}  // namespace velmora::data
