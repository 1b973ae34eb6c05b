#pragma once
// An experiment of a sample: one kind of scan repeated once per cycle.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/framework/host/data.h"
#include "velmora/host/data/spectrum.h"

namespace velmora::data {

// Scan type codes and the data-dependent scan setting are the object model's
// (velmora::scan_type and kDataDependentScanSetting, framework/host/data.h). Of the
// codes this host writes
//   survey (quadrupole-type): 1, 3, 4;  survey: 8, 13;  dependent: 6, 9, 11;  12 neither.

// The scan type code for a scan (level, analyzer, SIM/SRM mode).
int16_t ScanTypeOf(const ScanInfo& scan) noexcept;
// Survey scans open cycles: MS1 of every kind (codes 1, 3, 4, 8, 13).
bool IsSurveyScanType(int16_t scan_type) noexcept;

// What a scan's filter string says of its analyzer: "ITMS ..." an ion trap,
// "FTMS ..." an orbitrap; unknown for anything else.
Analyzer AnalyzerFromFilter(std::string_view filter) noexcept;
// The precursor m/z chain of a filter string, in order of isolation:
// "... Full ms3 445.12@cid35.00 326.98@cid35.00 [90.00-1000.00]" gives {445.12, 326.98}.
// Empty when the text holds none.
std::vector<double> FilterPrecursorChain(std::string_view filter);

struct Experiment {
  int16_t scan_type = scan_type::kHighResFullScan;
  Polarity polarity = Polarity::kPositive;
  Analyzer analyzer = Analyzer::kUnknown;
  int ms_level = 1;
  // Scanned ranges (from the scan windows). For a dependent experiment whose scans
  // scan different windows this is one range spanning all of them.
  std::vector<MzRange> mass_ranges;
  // Lowest and highest m/z the experiment scans (the span of mass_ranges).
  double low_limit = 0.0;
  double high_limit = 0.0;
  int16_t scan_setting = 0;
  // Short scan description used in titles: "+MS", "-MS2", "+SIM", ...
  std::string scan_description;
  // Dependent experiments: which survey experiment they follow (0-based) and which
  // dependent scan after that survey they are (1-based k). Survey experiments: none, 0.
  std::optional<size_t> survey_experiment;
  int dependent_slot = 0;
  // MSn experiments (scan type 12): the experiment their scans' parents mostly
  // belong to (an MS2 experiment for MS3). They are neither survey nor dependent.
  std::optional<size_t> parent_experiment;

  bool IsSurvey() const noexcept { return IsSurveyScanType(scan_type); }
  bool IsDependent() const noexcept { return survey_experiment.has_value(); }
  friend bool operator==(const Experiment&, const Experiment&) = default;
};

}  // namespace velmora::data
