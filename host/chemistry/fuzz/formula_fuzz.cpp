// libFuzzer target for elemental formulas as users type them (the formula parser,
// masses and the isotope cluster). Seeds: corpus/formula (formulas of the tests and
// the examples; one formula per file, the whole input is the text).
//
// Any velmora::Error is an accepted outcome. The isotope cluster is computed only
// when an estimate of its isotopologues stays below kClusterConfigurations: its cost
// grows with their number (Sn31Br2, 33 atoms, takes 90 s and 1 GB), and one slow
// input would stall the fuzzer while telling nothing new about parsing; the cost
// bound of the cluster itself belongs in the library and its tests. Besides "no
// crash" it checks what every caller relies on: peaks by ascending mass, the most
// intense at 100 %, none below the cut but the first (the lightest isotopologue is
// always kept, below the cut or not).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/host/chemistry/element_data.h"
#include "velmora/host/chemistry/formula.h"
#include "velmora/host/chemistry/isotope_cluster.h"
#include "velmora/host/testing/fuzz_support.h"

namespace {

constexpr double kClusterConfigurations = 1e5;

// Isotopologues near the top of the distribution, roughly: per element, the values
// within 4 standard deviations of each minor isotope's count, at most the number of
// ways to share its atoms among its isotopes.
double EstimatedConfigurations(const std::vector<velmora::chemistry::FormulaTerm>& terms,
                               const velmora::chemistry::ElementData& elements) {
  double total = 1.0;
  for (const auto& term : terms) {
    const auto* element = elements.Find(term.symbol);
    if (element == nullptr || term.count <= 0) continue;
    const double n = static_cast<double>(term.count);
    const double k = static_cast<double>(element->isotopes.size());
    const double& major = element->MostAbundant().abundance;
    double spread = 1.0;
    for (const auto& isotope : element->isotopes) {
      if (&isotope.abundance == &major) continue;
      spread *= 1.0 + 8.0 * std::sqrt(n * isotope.abundance * (1.0 - isotope.abundance));
    }
    const double shares = std::exp(std::lgamma(n + k) - std::lgamma(k) - std::lgamma(n + 1.0));
    total *= std::min(spread, shares);
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velmora::chemistry;
  static const auto elements = HostElementData();
  try {
    const auto terms = ParseFormula(velmora::testing::AsText(data, size), *elements);
    const FormulaMasses masses = ComputeFormulaMasses(terms, *elements);
    int64_t atoms = 0;
    for (const auto& term : terms) {
      if (term.count < 0) std::abort();
      atoms += term.count;
    }
    if (atoms > 0 && !(masses.monoisotopic > 0.0 && masses.average > 0.0 && masses.nominal > 0)) std::abort();
    if (EstimatedConfigurations(terms, *elements) > kClusterConfigurations) return 0;

    ClusterOptions options;
    const auto peaks = ComputeIsotopeCluster(terms, *elements, options);
    double top = 0.0;
    for (size_t i = 0; i < peaks.size(); ++i) {
      if (!std::isfinite(peaks[i].mass) || !std::isfinite(peaks[i].intensity)) std::abort();
      if (i > 0 && peaks[i].mass < peaks[i - 1].mass) std::abort();
      if (i > 0 && peaks[i].intensity < options.minimumPercent * (1 - 1e-9)) std::abort();
      top = std::max(top, peaks[i].intensity);
    }
    if (!peaks.empty() && std::abs(top - 100.0) > 1e-9) std::abort();
  } catch (const velmora::Error&) {
  }
  return 0;
}
