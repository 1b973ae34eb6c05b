#include "velmora/host/chemistry/isotope_cluster.h"

#include <IsoSpec++/isoSpec++.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "velmora/framework/error.h"

namespace velmora::chemistry {

namespace {

constexpr int32_t kInvalidFormula = 10;

struct Isotopologue {
  int64_t shell;  // extra neutrons over the lightest isotopologue
  double mass;
  double probability;
};

struct Term {
  const Element* element;
  int64_t count;
};

// The number of isotopologues whose probability lies within a factor exp(-depth) of
// the most probable one, estimated without enumerating them. The isotope counts of
// n atoms of an element are multinomial, close to a Gaussian of covariance
// n (diag p - p p^T), whose determinant is n^(k-1) times the product of the p.
// Configurations above the threshold fill the ellipsoid of squared radius 2 depth
// in that metric; its lattice points number about its volume. Each semi-axis is
// widened by half a lattice step, because a rare isotope (2H, 17O, 36S) still takes
// counts 0, 1 and maybe 2 where the Gaussian gives it less than one step. The
// estimate meets IsoSpec's own count within a factor of about two for organic
// molecules and errs high for elements with many isotopes (Sn, Hg).
double EstimatedIsotopologues(const std::vector<Term>& terms, double depth) {
  const double radius = std::sqrt(2.0 * depth);
  auto log_ball = [](int dimensions) {
    const double d = dimensions;
    return d / 2.0 * std::log(std::numbers::pi) - std::lgamma(d / 2.0 + 1.0);
  };
  int dimensions = 0;
  double log_axes = 0.0;
  double largest_marginal = 0.0;
  for (const auto& term : terms) {
    const auto& isotopes = term.element->isotopes;
    const auto main = std::max_element(isotopes.begin(), isotopes.end(), [](const auto& a, const auto& b) {
      return a.abundance < b.abundance;
    });
    const auto n = static_cast<double>(term.count);
    double log_element = 0.5 * std::log(main->abundance);
    int element_dimensions = 0;
    for (auto it = isotopes.begin(); it != isotopes.end(); ++it) {
      if (it == main) continue;
      log_element += std::log(radius * std::sqrt(n * it->abundance) + 0.5);
      ++element_dimensions;
    }
    dimensions += element_dimensions;
    log_axes += log_element;
    // IsoSpec first tabulates each element on its own; that table is bounded too.
    largest_marginal = std::max(largest_marginal, std::exp(log_ball(element_dimensions) + log_element));
  }
  return std::max(std::exp(log_ball(dimensions) + log_axes), largest_marginal);
}

std::string FormulaText(const std::vector<Term>& terms) {
  std::string text;
  for (const auto& term : terms) text += term.element->symbol + (term.count == 1 ? "" : std::to_string(term.count));
  return text;
}

[[noreturn]] void TooLarge(const std::vector<Term>& terms, double isotopologues) {
  throw Error(kInvalidFormula,
              fmt::format("The formula is not valid: the isotope cluster of {} would take about {:.0f} "
                          "isotopologues to calculate; the isotope calculator takes at most {}.",
                          FormulaText(terms), isotopologues, kMaxClusterIsotopologues));
}

}  // namespace

std::vector<IsotopePeak> ComputeIsotopeCluster(const std::vector<FormulaTerm>& composition,
                                               const ElementData& elements,
                                               const ClusterOptions& options) {
  std::vector<Term> terms;
  for (const auto& term : composition) {
    if (term.count <= 0) continue;
    const Element* element = elements.Find(term.symbol);
    if (element == nullptr) {
      throw Error(kInvalidFormula, "The formula is not valid: unknown element " + term.symbol + ".");
    }
    // Whatever table the caller holds: the work below grows as a power of the number
    // of isotopes, and the estimate that bounds it assumes an element's few.
    if (element->isotopes.size() > kMaxIsotopesOfAnElement) {
      throw Error(kInvalidFormula, fmt::format("The formula is not valid: the element table gives {} {} isotopes, "
                                               "more than the {} an element has.",
                                               term.symbol, element->isotopes.size(), kMaxIsotopesOfAnElement));
    }
    if (term.count > kMaxAtomsOfOneElement) {
      throw Error(kInvalidFormula, fmt::format("The formula is not valid: {} {} atoms are more than the isotope "
                                               "calculator takes of one element ({}).",
                                               term.count, term.symbol, kMaxAtomsOfOneElement));
    }
    terms.push_back({element, term.count});
  }
  // A formula whose counts are all zero ("C0", "(H2O)0") describes no molecule: an
  // empty cluster would let a caller keep the previous formula's peaks unawares.
  if (terms.empty()) throw Error(kInvalidFormula, "The formula is not valid: it holds no atoms.");

  // Enumerate three decades below the cut (relative to the most probable
  // isotopologue): merging many small isotopologues can lift a peak over the cut, and
  // each merged peak's mass is their weighted mean, which needs its members.
  const double cut = std::max(options.minimumPercent, 0.0) / 100.0;
  const double enumerate_below = std::max(cut * 1e-3, 1e-12);
  // Big molecules have astronomically many isotopologues above any useful threshold;
  // refuse them before IsoSpec allocates, rather than exhausting memory on the way.
  const double estimate = EstimatedIsotopologues(terms, -std::log(enumerate_below));
  if (estimate > kMaxClusterIsotopologues) TooLarge(terms, estimate);

  std::vector<int> isotope_numbers;
  std::vector<int> atom_counts;
  std::vector<std::vector<double>> masses;
  std::vector<std::vector<double>> probabilities;
  std::vector<int64_t> extra_neutrons;  // per isotope over the element's lightest, signature order
  double lightest_mass = 0.0;
  double lightest_log_probability = 0.0;
  for (const auto& [element, count] : terms) {
    const auto& isotopes = element->isotopes;  // ascending mass
    isotope_numbers.push_back(static_cast<int>(isotopes.size()));
    atom_counts.push_back(static_cast<int>(count));
    auto& m = masses.emplace_back();
    auto& p = probabilities.emplace_back();
    for (const auto& iso : isotopes) {
      m.push_back(iso.mass);
      p.push_back(iso.abundance);
      extra_neutrons.push_back(iso.massNumber - isotopes.front().massNumber);
    }
    lightest_mass += static_cast<double>(count) * isotopes.front().mass;
    lightest_log_probability += static_cast<double>(count) * std::log(isotopes.front().abundance);
  }

  std::vector<const double*> mass_rows;
  std::vector<const double*> probability_rows;
  for (size_t i = 0; i < masses.size(); ++i) {
    mass_rows.push_back(masses[i].data());
    probability_rows.push_back(probabilities[i].data());
  }
  IsoSpec::Iso iso(static_cast<int>(atom_counts.size()), isotope_numbers.data(), atom_counts.data(),
                   mass_rows.data(), probability_rows.data());
  IsoSpec::IsoThresholdGenerator generator(std::move(iso), enumerate_below, false);
  std::vector<Isotopologue> raw;
  std::vector<int> signature(extra_neutrons.size());
  bool has_lightest = false;
  while (generator.advanceToNextConfiguration()) {
    // The estimate errs high, so this only guards against an element table whose
    // abundances fool it.
    if (raw.size() >= static_cast<size_t>(2 * kMaxClusterIsotopologues)) TooLarge(terms, 2.0 * kMaxClusterIsotopologues);
    generator.get_conf_signature(signature.data());
    int64_t shell = 0;
    for (size_t j = 0; j < signature.size(); ++j) shell += signature[j] * extra_neutrons[j];
    has_lightest = has_lightest || shell == 0;
    raw.push_back({shell, generator.mass(), generator.prob()});
  }
  // The lightest isotopologue is the cluster's first (monoisotopic) peak even when it
  // is far below the threshold (C900, Hg2Cl2): callers take peak 1 as the formula's mass.
  if (!has_lightest) raw.push_back({0, lightest_mass, std::exp(lightest_log_probability)});
  std::sort(raw.begin(), raw.end(), [](const Isotopologue& a, const Isotopologue& b) {
    return a.shell != b.shell ? a.shell < b.shell : a.mass < b.mass;
  });

  // Merge within each nominal mass shell: neighbours closer than the width cannot be
  // told apart, so a run of them is one peak at its intensity-weighted mass. Runs are
  // cut at gaps wider than the width, never anchored at their lightest member, which
  // would split a shell's fine structure (15N2 against 13C2 at M+2) and let the cut
  // drop the smaller part.
  std::vector<IsotopePeak> merged;
  const double width = std::max(options.mergeWidth, 0.0);
  for (size_t i = 0; i < raw.size();) {
    double weight = 0.0;
    double weighted_mass = 0.0;
    size_t j = i;
    do {
      weight += raw[j].probability;
      weighted_mass += raw[j].probability * raw[j].mass;
      ++j;
    } while (j < raw.size() && raw[j].shell == raw[i].shell && raw[j].mass - raw[j - 1].mass <= width);
    merged.push_back({weight > 0.0 ? weighted_mass / weight : raw[i].mass, weight});
    i = j;
  }

  double top = 0.0;
  for (const auto& p : merged) top = std::max(top, p.intensity);
  std::vector<IsotopePeak> result;
  for (size_t i = 0; i < merged.size(); ++i) {
    const auto& p = merged[i];
    if (i > 0 && p.intensity < cut * top) continue;  // merged[0] is the lightest isotopologue
    result.push_back({p.mass, options.relativeIntensities ? p.intensity / top * 100.0 : p.intensity});
  }
  return result;
}

}  // namespace velmora::chemistry
