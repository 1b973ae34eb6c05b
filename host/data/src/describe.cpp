/*
 * Builds the plain-text account of an opened data file. ScanTypeName turns a scan-type code into a
 * label. CheckSpectra reads every spectrum of one sample and counts those that fail to decode and
 * those whose recorded total ion current disagrees with the sum of their stored intensities.
 * DescribeDataFile writes one block per sample: scan counts by MS level, time span, cycles, TIC
 * source and experiments. It can also take one SpectraCheck per sample, at the sample's index, to
 * add those findings, and it ends with the file's warnings.
 */
#include "velmora/host/data/describe.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "velmora/framework/error.h"

namespace velmora::data {

// Any code not listed, including negative ones, gives "unknown"; every result is a string literal,
// so the pointer never dangles.
const char* ScanTypeName(int16_t t) noexcept {
  switch (t) {
    case scan_type::kQuadrupoleFullScan: return "quadrupole full scan";
    case scan_type::kSelectedIon: return "selected-ion monitoring";
    case scan_type::kReactionMonitoring: return "MRM/SRM";
    case scan_type::kQuadrupoleProductIon: return "quadrupole product-ion scan";
    case scan_type::kTrapFullScan: return "trap full scan";
    case scan_type::kTrapProductIon: return "trap product-ion scan";
    case scan_type::kHighResProductIon: return "high-resolution product-ion scan";
    case scan_type::kMultiStage: return "MSn";
    case scan_type::kHighResFullScan: return "high-resolution full scan";
    default: return "unknown";
  }
}

SpectraCheck CheckSpectra(const DataFile& file, size_t sample) {
  SpectraCheck check;
  const Sample& s = file.GetSample(sample);
  for (size_t i = 0; i < s.Scans().size(); ++i) {
    std::shared_ptr<const Spectrum> spectrum;
    // Only an Error is counted as an unreadable spectrum; any other exception leaves CheckSpectra.
    try {
      spectrum = file.ReadSpectrum(sample, i);
    } catch (const Error& e) {
      // The counter goes up on every failure, but the description is kept only for the first.
      if (check.unreadable++ == 0) check.first_unreadable = e.description();
      continue;
    }
    // Scans without a recorded TIC have nothing to compare against and are left out of the
    // disagreement count.
    if (!s.Scans()[i].tic_recorded) continue;
    double sum = 0;
    for (double y : spectrum->intensity) sum += y;
    const double recorded = s.Scans()[i].total_ion_current;
    const double larger = std::max(std::abs(recorded), std::abs(sum));
    // The tolerance is 1% of the larger magnitude: recorded 1000 against a sum of 980 differs by
    // 20, more than 10, so it counts, with a ratio of about 1.02. When both are zero, larger is 0
    // and nothing is counted.
    if (larger > 0 && std::abs(recorded - sum) > 0.01 * larger) {
      ++check.tic_disagreements;
      // The ratio is taken only when the sum is positive, so a scan with no stored intensity
      // cannot divide by zero.
      if (sum > 0) check.largest_tic_ratio = std::max(check.largest_tic_ratio, recorded / sum);
    }
  }
  return check;
}

std::string DescribeDataFile(const DataFile& file, const std::vector<SpectraCheck>* checks) {
  std::string out = fmt::format("File: {} ({})\n", file.Path().string(),
                                file.Format() == FileFormat::kMzml ? "mzML" : "vdat");
  out += fmt::format("Samples: {}\n", file.SampleCount());
  for (size_t i = 0; i < file.SampleCount(); ++i) {
    const Sample& s = file.GetSample(i);
    size_t levels[3] = {0, 0, 0};
    // The readers refuse a level below 1; the clamp keeps a Sample built elsewhere
    // from indexing outside the counts.
    for (const auto& scan : s.Scans()) levels[std::clamp(scan.ms_level, 1, 3) - 1]++;
    out += fmt::format("Sample {}: {}\n", i + 1, s.Name());
    if (!s.AcquisitionMethodName().empty()) out += fmt::format("  Acquisition method: {}\n", s.AcquisitionMethodName());
    out += fmt::format("  Spectra: {} ({} MS1, {} MS2, {} MSn)\n", s.Scans().size(), levels[0], levels[1], levels[2]);
    if (auto span = s.TimeSpan()) {
      out += fmt::format("  Time span: {:.3f} to {:.3f} min\n", span->first_minutes, span->last_minutes);
    }
    out += fmt::format("  Cycles: {} (one per survey scan)\n", s.CycleCount());
    if (s.ScansOutsideCycles() > 0) {
      out += fmt::format("  {} dependent scans before the first survey scan (readable spectra, in no cycle)\n",
                         s.ScansOutsideCycles());
    }
    // Scans with no points do not count against a recorded TIC. A sample without scans gives
    // false, and the TIC line is then left out.
    const bool recorded = !s.Scans().empty() && std::all_of(s.Scans().begin(), s.Scans().end(), [](const ScanInfo& x) {
      return x.tic_recorded || x.point_count == 0;
    });
    if (!s.Scans().empty()) {
      out += recorded ? "  TIC: the total ion current the file records for each scan\n"
                      : "  TIC: the sum of each scan's stored intensities (the file does not record it for every scan)\n";
    }
    // A null pointer, or a vector shorter than the sample count, leaves out the check lines for
    // the samples it does not cover.
    if (checks && i < checks->size()) {
      const SpectraCheck& check = (*checks)[i];
      if (check.unreadable > 0) {
        out += fmt::format("  Unreadable spectra: {} of {} (first: {})\n", check.unreadable, s.Scans().size(),
                           check.first_unreadable);
      }
      if (check.tic_disagreements > 0) {
        out += fmt::format("  Note: in {} of {} scans the recorded TIC differs from the sum of the stored peaks by more "
                           "than 1 % (up to {:.3g} times the sum); the file's peaks may have been filtered\n",
                           check.tic_disagreements, s.Scans().size(), check.largest_tic_ratio);
      }
    }
    
    out += fmt::format("  Experiments (period 0): {}\n", s.Experiments().size());
    for (size_t e = 0; e < s.Experiments().size(); ++e) {
      const Experiment& x = s.Experiments()[e];
      size_t scans = 0;
      // An experiment's scan count is the number of cycles in which it has a scan.
      for (size_t c = 0; c < s.CycleCount(); ++c) scans += s.ScanIndex(e, c).has_value();
      // The tests run in order, so an experiment that is both dependent and survey is described as
      // dependent.
      std::string role = x.IsDependent() ? fmt::format("dependent {} of experiment {}", x.dependent_slot, *x.survey_experiment)
                         : x.IsSurvey()  ? std::string("survey")
                         : x.parent_experiment ? fmt::format("MSn {} of experiment {}", x.dependent_slot, *x.parent_experiment)
                                         : std::string("other");
      std::string ranges;
      // Ranges are joined with commas, each bound to three decimals; with none, the line says
      // "unknown".
      for (const MzRange& r : x.mass_ranges) ranges += fmt::format("{}{:.3f}-{:.3f}", ranges.empty() ? "" : ", ", r.low, r.high);
      out += fmt::format("    {:>2}  {:<5} scan type {:>2} ({}), {}, setting {}, m/z {}, {} scans\n", e,
                         x.scan_description, x.scan_type, ScanTypeName(x.scan_type), role, x.scan_setting,
                         ranges.empty() ? "unknown" : ranges, scans);
    }
    if (!s.AdcChannels().empty()) {
      out += fmt::format("  ADC channels: {}\n", s.AdcChannels().size());
      for (size_t c = 0; c < s.AdcChannels().size(); ++c) {
        const AdcChannel& channel = s.AdcChannels()[c];
        out += fmt::format("    {}  {} ({} points{})\n", c, channel.name, channel.time_minutes.size(),
                           channel.unit.empty() ? "" : ", " + channel.unit);
      }
    }
  }
  const auto warnings = file.Warnings();
  for (const auto& w : warnings) out += "Warning: " + w + "\n";
  return out;
}

}  // namespace velmora::data
