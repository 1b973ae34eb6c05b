#pragma once
// MClusterPattern: the isotope cluster of a formula as m/z values, on the host's
// chemistry.
//
// The preferences dialog turns each neutral loss or fragment typed as a formula into
// the m/z of its first (monoisotopic) cluster peak. The host's isotope calculator
// reports neutral masses; this class turns them into m/z for a charge by removing
// (positive) or adding (negative) electrons. It also gives a formula mass from the
// formula text, tells whether a formula holds chlorine or bromine, and measures the
// mass accuracy of a spectrum against the first cluster peak.
//
// Cluster peaks are numbered from 1, lightest first; the most intense is 100.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/framework/host/chemistry.h"
#include "velmora/framework/host/explore.h"

namespace velmora::losshunter {

class MClusterPattern {
 public:
  // Mass of the electron, Da.
  static constexpr double kElectronMass = 0.00054858;
  // Registry value naming the host's install folder, and the element file below it.
  static constexpr const char* kInstallKey = "SOFTWARE\\Norvane\\Velmora\\Install";
  static constexpr const char* kInstallValue = "AppLocation";
  static constexpr const char* kElementFile = "\\bin\\Elementa.ini";
  static constexpr const char* kElementSection = "Element Table";

  // Loads the host's element table once for this object. A failure is shown to the
  // user ("Error:  " and the description, titled "Loss Hunter") and the object is
  // still made; its calculations then fail in the host's chemistry.
  MClusterPattern();

  // The element file: the registry's AppLocation followed by \bin\Elementa.ini.
  static std::string ElementFilePath();

  // Fills the cluster of `formula` at `charge` (0: the neutral molecule). A formula
  // the chemistry rejects raises its error (10, 11), and so does one whose pattern
  // has no peaks (raised as 10); either way the previous cluster stays as it was.
  void SetIsotopePattern(const std::string& formula, int32_t charge);

  // Number of cluster peaks; raises 9 while no cluster has been filled.
  int32_t ClPeakCount() const;
  // m/z and relative intensity of peak i. Raise 3219 beyond the last peak, 9 below 1
  // or while no cluster has been filled.
  double ClMass(int32_t i) const;
  double ClInt(int32_t i) const;

  // Sum over the formula's elements of atom count x mass of the element's most
  // abundant isotope (the monoisotopic mass for the usual organic elements). 0 for
  // an empty or invalid formula or any other failure. Leaves the last element's
  // cluster in the cluster.
  double GetMWForFormula(const std::string& formula);
  // True when one of the formula's element symbols is "Cl" or "Br"; false on any
  // failure.
  bool HasClOrBr(const std::string& formula);

  // |first cluster peak - measured| in ppm (ppm true) or mDa. GetMassAccuracy takes
  // as measured the most intense spectrum point within 0.1 of the first cluster peak.
  double GetMassAccuracy(const Ref<SpectrumData>& spectrum, bool ppm);
  double GetMassAccWithMass(double measured, bool ppm);

  // The formula text rules of GetMWForFormula and HasClOrBr, usable on their own.
  struct ElementCount {
    std::string symbol;
    int64_t atoms = 0;
  };
  // Distinct element symbols in order of first appearance with their atom counts.
  // Raises 10 "The formula is not valid." for empty text and 11 "The formula
  // contains an invalid character." for anything but ASCII letters and digits.
  static std::vector<ElementCount> CountElements(const std::string& formula);

 private:
  struct Peak {
    double mz;
    double intensity;
  };
  const Peak& PeakAt(int32_t i, const char* undefinedMessage) const;

  Ref<ElementTable> table_;
  // Nothing until the first pattern with peaks: asking for the count before that is
  // a caller's mistake, not an empty cluster.
  std::optional<std::vector<Peak>> cluster_;
};

}  // namespace velmora::losshunter
