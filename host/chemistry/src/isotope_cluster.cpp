#include "velmora/host/chemistry/isotope_cluster.h"

#include <IsoSpec++/isoSpec++.h>

#include <algorithm>
#include <cmath>

#include "velmora/framework/error.h"

namespace velmora::chemistry {

std::vector<IsotopePeak> ComputeIsotopeCluster(const std::vector<FormulaTerm>& composition,
                                               const ElementData& elements,
                                               const ClusterOptions& options) {
  std::vector<int> isotope_numbers;
  std::vector<int> atom_counts;
  std::vector<std::vector<double>> masses;
  std::vector<std::vector<double>> probabilities;
  for (const auto& term : composition) {
    if (term.count <= 0) continue;
    const Element* element = elements.Find(term.symbol);
    if (element == nullptr) throw Error(10, "The formula is not valid: unknown element " + term.symbol + ".");
    isotope_numbers.push_back(static_cast<int>(element->isotopes.size()));
    atom_counts.push_back(static_cast<int>(term.count));
    auto& m = masses.emplace_back();
    auto& p = probabilities.emplace_back();
    for (const auto& iso : element->isotopes) {
      m.push_back(iso.mass);
      p.push_back(iso.abundance);
    }
  }
  if (atom_counts.empty()) return {};

  std::vector<const double*> mass_rows;
  std::vector<const double*> probability_rows;
  for (size_t i = 0; i < masses.size(); ++i) {
    mass_rows.push_back(masses[i].data());
    probability_rows.push_back(probabilities[i].data());
  }
  IsoSpec::Iso iso(static_cast<int>(atom_counts.size()), isotope_numbers.data(), atom_counts.data(),
                   mass_rows.data(), probability_rows.data());

  // Enumerate three decades below the cut (relative to the most probable
  // isotopologue): merging many small isotopologues can lift a peak over the cut, and
  // each merged peak's mass is their weighted mean, which needs its members.
  const double cut = std::max(options.minimumPercent, 0.0) / 100.0;
  const double enumerate_below = std::max(cut * 1e-3, 1e-12);
  IsoSpec::IsoThresholdGenerator generator(std::move(iso), enumerate_below, false);
  std::vector<IsotopePeak> raw;
  while (generator.advanceToNextConfiguration()) {
    raw.push_back({generator.mass(), generator.prob()});
  }
  std::sort(raw.begin(), raw.end(), [](const IsotopePeak& a, const IsotopePeak& b) { return a.mass < b.mass; });

  // Merge runs whose members lie within the width of the run's lightest member, so
  // a merged peak never spans more than the width.
  std::vector<IsotopePeak> merged;
  const double width = std::max(options.mergeWidth, 0.0);
  size_t i = 0;
  while (i < raw.size()) {
    const double first_mass = raw[i].mass;
    double weight = 0.0;
    double weighted_mass = 0.0;
    while (i < raw.size() && raw[i].mass - first_mass <= width) {
      weight += raw[i].intensity;
      weighted_mass += raw[i].intensity * raw[i].mass;
      ++i;
    }
    merged.push_back({weighted_mass / weight, weight});
  }

  double top = 0.0;
  for (const auto& p : merged) top = std::max(top, p.intensity);
  std::vector<IsotopePeak> result;
  for (const auto& p : merged) {
    if (p.intensity < cut * top) continue;
    result.push_back({p.mass, options.relativeIntensities ? p.intensity / top * 100.0 : p.intensity});
  }
  return result;
}

}  // namespace velmora::chemistry
