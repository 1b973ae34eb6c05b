#include "velmora/host/data/experiment.h"

#include <algorithm>
#include <charconv>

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

namespace velmora::data {
namespace {

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

Analyzer AnalyzerFromFilter(std::string_view filter) noexcept {
  // The first word of the first 64 characters that is not a scan-event prefix such
  // as "{1,2}" (some writers put one before the analyzer). Read in place: this runs
  // for every scan of a run when it opens.
  std::string_view text = filter.substr(0, 64);
  for (;;) {
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return Analyzer::kUnknown;
    text.remove_prefix(start);
    const size_t end = std::min(text.find_first_of(" \t"), text.size());
    const std::string_view w = text.substr(0, end);
    text.remove_prefix(end);
    if (w.starts_with('{')) continue;
    if (w == "ITMS") return Analyzer::kIonTrap;
    if (w == "FTMS") return Analyzer::kOrbitrap;
    return Analyzer::kUnknown;
  }
}

std::vector<double> FilterPrecursorChain(std::string_view filter) {
  std::vector<double> chain;
  const auto words = Words(filter);
  size_t i = 0;
  // The chain follows the "msN" word (N >= 2).
  for (; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w.size() >= 3 && w.starts_with("ms") &&
        std::all_of(w.begin() + 2, w.end(), [](char c) { return c >= '0' && c <= '9'; }) && w != "ms1") {
      break;
    }
  }
  for (++i; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const size_t at = w.find('@');
    if (at == std::string_view::npos || at == 0) break;
    double mz = 0;
    auto [p, ec] = std::from_chars(w.data(), w.data() + at, mz);
    if (ec != std::errc() || p != w.data() + at) break;
    chain.push_back(mz);
  }
  return chain;
}

}  // namespace velmora::data
