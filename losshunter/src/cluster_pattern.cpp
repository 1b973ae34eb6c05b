#include "cluster_pattern.h"

#include <cmath>
#include <cstdint>
#include <string_view>

#include "loss_hunter_messages.h"
#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/settings.h"

namespace velmora::losshunter {

namespace {

constexpr int32_t kClusterUndefined = 3219;

// What the isotope calculator is asked for on every call: isotopologues within
// 0.01 Da merged (no spectrometer the users run resolves finer), intensities relative
// to the most intense peak, peaks below 0.1 % of it dropped.
constexpr double kMergeWidth = 0.01;
constexpr bool kRelativeIntensities = true;
constexpr double kMinimumPercent = 0.1;

// Half-width of the window in which GetMassAccuracy looks for the measured peak.
constexpr double kAccuracyWindow = 0.1;

bool IsUpper(char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string MClusterPattern::ElementFilePath() {
  return GetSettingValue(HKEY_LOCAL_MACHINE, kInstallKey, kInstallValue) + kElementFile;
}

MClusterPattern::MClusterPattern() {
  try {
    const std::string path = ElementFilePath();
    table_ = New<ElementTable>();
    New<ElementTableLoader>()->LoadFromProfile(path, kElementSection, table_);
  } catch (const Error& e) {
    ShowDescriptionError(e);
  }
}

void MClusterPattern::SetIsotopePattern(const std::string& formula, int32_t charge) {
  auto calculator = New<IsotopeCalculator>();
  calculator->SetElementTable(table_);
  auto pattern = New<IsotopePattern>();
  int32_t count = 0;
  calculator->CalculatePattern(formula, kMergeWidth, kRelativeIntensities, kMinimumPercent, pattern, count);
  // A pattern without peaks (a formula of no atoms, "C0") must not leave the previous
  // formula's peaks standing in for this one.
  if (count <= 0) throw Error(10, "The formula is not valid.");

  const std::vector<double> masses = pattern->GetMasses();
  const std::vector<double> intensities = pattern->GetIntensities();
  if (masses.size() < static_cast<size_t>(count) || intensities.size() < static_cast<size_t>(count)) {
    throw Error::SubscriptOutOfRange();
  }
  std::vector<Peak> cluster;
  cluster.reserve(static_cast<size_t>(count));
  for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
    // A positive charge means electrons taken away, a negative one electrons added.
    const double mz = charge == 0 ? masses[i]
                                  : (masses[i] - charge * kElectronMass) / std::abs(static_cast<double>(charge));
    cluster.push_back({mz, intensities[i]});
  }
  cluster_ = std::move(cluster);
}

int32_t MClusterPattern::ClPeakCount() const {
  if (!cluster_) throw Error::SubscriptOutOfRange();
  return static_cast<int32_t>(cluster_->size());
}

const MClusterPattern::Peak& MClusterPattern::PeakAt(int32_t i, const char* undefinedMessage) const {
  if (i > ClPeakCount()) throw Error(kClusterUndefined, undefinedMessage);
  if (i < 1) throw Error::SubscriptOutOfRange();
  return (*cluster_)[static_cast<size_t>(i - 1)];
}

double MClusterPattern::ClMass(int32_t i) const { return PeakAt(i, "The cluster m/z is not defined.").mz; }

double MClusterPattern::ClInt(int32_t i) const {
  return PeakAt(i, "The cluster intensity is not defined.").intensity;
}

std::vector<MClusterPattern::ElementCount> MClusterPattern::CountElements(const std::string& formula) {
  if (formula.empty()) throw Error(10, "The formula is not valid.");
  for (char c : formula) {
    if (!IsUpper(c) && !IsLower(c) && !IsDigit(c)) throw Error(11, "The formula contains an invalid character.");
  }

  // Symbols: an upper-case letter, or the first letter after a digit or at the start,
  // followed by its lower-case letters.
  std::vector<ElementCount> elements;
  for (size_t i = 0; i < formula.size();) {
    if (IsDigit(formula[i])) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < formula.size() && IsLower(formula[end])) ++end;
    const std::string symbol = formula.substr(i, end - i);
    bool known = false;
    for (const auto& e : elements) known = known || e.symbol == symbol;
    if (!known) elements.push_back({symbol, 0});
    i = end;
  }

  // Counts: every place the symbol's text occurs. Digits after it are its count; a
  // lower-case letter after it means the text is the head of a longer symbol (the C
  // of Cl), which counts nothing; anything else counts one atom.
  for (auto& element : elements) {
    for (size_t at = formula.find(element.symbol); at != std::string::npos;
         at = formula.find(element.symbol, at + 1)) {
      size_t next = at + element.symbol.size();
      if (next < formula.size() && IsDigit(formula[next])) {
        int64_t atoms = 0;
        while (next < formula.size() && IsDigit(formula[next])) {
          atoms = atoms * 10 + (formula[next] - '0');
          if (atoms > INT32_MAX) throw Error::Overflow();
          ++next;
        }
        element.atoms += atoms;
      } else if (next >= formula.size() || !IsLower(formula[next])) {
        element.atoms += 1;
      }
    }
  }
  return elements;
}

double MClusterPattern::GetMWForFormula(const std::string& formula) {
  try {
    double total = 0.0;
    for (const auto& element : CountElements(formula)) {
      SetIsotopePattern(element.symbol, 0);
      // The element's most abundant isotope is the peak the calculator scaled to 100.
      for (const Peak& peak : *cluster_) {
        if (peak.intensity == 100.0) {
          total += static_cast<double>(element.atoms) * peak.mz;
          break;
        }
      }
    }
    return total;
  } catch (const Error&) {
    return 0.0;
  }
}

bool MClusterPattern::HasClOrBr(const std::string& formula) {
  try {
    for (const auto& element : CountElements(formula)) {
      if (element.symbol == "Cl" || element.symbol == "Br") return true;
    }
  } catch (const Error&) {
    // Not a formula: it holds no chlorine or bromine either.
  }
  return false;
}

double MClusterPattern::GetMassAccuracy(const Ref<SpectrumData>& spectrum, bool ppm) {
  const double expected = ClMass(1);
  int32_t lowest = 0;
  int32_t highest = 0;
  spectrum->FindMinMaxInRange(expected - kAccuracyWindow, expected + kAccuracyWindow, lowest, highest);
  return GetMassAccWithMass(spectrum->XValue(highest), ppm);
}

double MClusterPattern::GetMassAccWithMass(double measured, bool ppm) {
  const double expected = ClMass(1);
  const double difference = std::abs(expected - measured);
  return ppm ? CheckedDivide(difference * 1'000'000.0, expected) : difference * 1000.0;
}

}  // namespace velmora::losshunter
