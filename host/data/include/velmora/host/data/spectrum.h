#pragma once
// One acquired scan as the host holds it: what the instrument recorded about the
// scan (ScanInfo) and, when decoded, its points (Spectrum).
//
// Units: m/z in Th ("m/z"), scan times in minutes, collision energy in eV,
// intensities in the detector's counts as the file gives them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::data {

// Polarity codes of the host's object model: 0 positive, 1 negative.
enum class Polarity : int16_t { kPositive = 0, kNegative = 1 };

// The mass analyzer that produced the spectrum (the last analyzer of the
// instrument configuration). It decides the scan type code of an experiment.
enum class Analyzer : int16_t {
  kUnknown = 0,
  kQuadrupole,
  kIonTrap,        // 3D or linear (radial/axial ejection) trap
  kTimeOfFlight,
  kOrbitrap,
  kFourierTransform,  // FT-ICR
};

// True for analyzers the host files under "high resolution" (TOF, orbitrap, FT).
bool IsHighResolution(Analyzer analyzer) noexcept;

// An inclusive m/z interval, low <= high.
struct MzRange {
  double low = 0.0;
  double high = 0.0;
  friend bool operator==(const MzRange&, const MzRange&) = default;
};

// A controlled-vocabulary term as a file states it (accession, name, value and the
// value's unit), kept where the host does not interpret the term but must write it
// back unchanged.
struct CvTerm {
  std::string accession;
  std::string name;
  std::string value;
  std::string unit_accession{};  // empty when the term names no unit
  std::string unit_name{};
  friend bool operator==(const CvTerm&, const CvTerm&) = default;
};

// The ion a dependent scan fragmented.
struct Precursor {
  double mz = 0.0;                       // selected ion m/z (isolation target if none)
  double intensity = 0.0;                // 0 when the file does not say
  int16_t charge = 0;                    // 0 when unknown
  std::optional<MzRange> isolation;      // absolute m/z bounds of the isolation window
  std::optional<double> isolation_target;  // the window's target m/z, when the file states it
  double collision_energy = 0.0;         // eV; 0 when the file does not say
  // How the ion was fragmented (beam-type CID, trap CID, ETD, ...), every term of
  // the file's activation except the collision energy.
  std::vector<CvTerm> activation;
  // The id of the scan the ion was selected from (mzML precursor/@spectrumRef);
  // empty when the file does not say. An MSn scan names its MSn-1 parent here.
  std::string spectrum_ref;
  friend bool operator==(const Precursor&, const Precursor&) = default;
};

// Special MS1 acquisition kinds that the scan type table tells apart.
enum class ScanMode : int16_t { kFullScan = 0, kSelectedIon, kSelectedReaction };

// Which of a scan's kind fields its file stated (ScanInfo::stated, a set of bits).
namespace stated {
constexpr uint8_t kPolarity = 1;        // positive or negative scan
constexpr uint8_t kRepresentation = 2;  // centroid or profile
constexpr uint8_t kSpectrumType = 4;    // MS1, MSn, SIM or SRM spectrum
constexpr uint8_t kObservedRange = 8;   // lowest and highest observed m/z
constexpr uint8_t kAll = 15;
}  // namespace stated

// Everything about a scan except its points. Cheap to keep for every scan of a
// run; the sample's experiments and cycles are built from these.
struct ScanInfo {
  std::string native_id;                 // the file's spectrum id (mzML "id")
  int ms_level = 1;                      // 1 survey, 2 product ion, 3+ MSn
  Polarity polarity = Polarity::kPositive;
  bool centroided = false;               // false: profile
  ScanMode mode = ScanMode::kFullScan;
  double time_minutes = 0.0;             // scan start time
  Analyzer analyzer = Analyzer::kUnknown;
  std::optional<MzRange> scan_window;    // the scanned range, when the file says
  std::optional<MzRange> observed_range; // lowest..highest m/z with signal (file or data)
  std::optional<Precursor> precursor;    // dependent scans; may be absent in bad files
  std::string description;               // filter string or scan description; may be empty
  // The scan's total ion current as the host shows it: the file's recorded value when
  // the file records one for every scan, else the sum of the stored intensities
  // (one rule per file, never a mixture; tic_recorded says which).
  double total_ion_current = 0.0;
  bool tic_recorded = false;
  double base_peak_mz = 0.0;
  double base_peak_intensity = 0.0;
  size_t point_count = 0;                // points the file declares for the arrays
  // The kind fields the file stated (stated::k...). A file that leaves polarity, the
  // representation or the spectrum type unsaid reads as positive, profile and typed by
  // its MS level, and an observed range it does not record is taken from the points;
  // those are the host's defaults, not the file's word, and an export leaves them
  // unsaid. Scans this host makes state everything.
  uint8_t stated = stated::kAll;
  // The file's own terms for a kind it names only in general ("mass spectrum",
  // "spectrum representation"), written back as they are.
  std::vector<CvTerm> kind_terms;
  friend bool operator==(const ScanInfo&, const ScanInfo&) = default;
};

// A binary array of a spectrum besides m/z and intensity (a peak picker's widths,
// signal-to-noise and the like), with the terms that say what it holds.
struct DataArray {
  std::vector<CvTerm> terms;     // what the array holds and its unit, as the file states them; no encoding terms
  std::vector<double> values;
  friend bool operator==(const DataArray&, const DataArray&) = default;
};

// A decoded scan. Value type: copy it, move it, compare it.
// Invariants kept by every reader: mz.size() == intensity.size(); m/z ascending
// (readers sort unsorted input and say so in a warning).
struct Spectrum {
  ScanInfo info;
  std::vector<double> mz;          // m/z, ascending
  std::vector<double> intensity;   // same length as mz
  std::vector<DataArray> extra_arrays;  // each as long as mz, point for point
  friend bool operator==(const Spectrum&, const Spectrum&) = default;
};

}  // namespace velmora::data
