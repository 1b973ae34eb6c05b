// IsotopeCalculator and the IsotopePattern it fills.

#include "velmora/framework/components.h"
#include "velmora/host/chemistry/element_table_object.h"
#include "velmora/host/chemistry/isotope_cluster.h"

namespace velmora::chemistry {

namespace {

// Holds the peaks the calculator assigned last; both getters copy them into new vectors in the
// same order, so masses[i] pairs with intensities[i].
class IsotopePatternObject : public IsotopePattern {
 public:
  int32_t PeakCount() override { return static_cast<int32_t>(peaks_.size()); }
  std::vector<double> GetMasses() override {
    std::vector<double> masses;
    for (const auto& p : peaks_) masses.push_back(p.mass);
    return masses;
  }
  std::vector<double> GetIntensities() override {
    std::vector<double> intensities;
    for (const auto& p : peaks_) intensities.push_back(p.intensity);
    return intensities;
  }
  // Replaces the earlier peaks entirely: a cluster of three peaks assigned after one of seven
  // leaves PeakCount at three.
  void Assign(std::vector<IsotopePeak> peaks) { peaks_ = std::move(peaks); }

 private:
  std::vector<IsotopePeak> peaks_;
};

class IsotopeCalculatorObject : public IsotopeCalculator {
 public:
  void SetElementTable(const Ref<ElementTable>& table) override { table_ = table; }

  void CalculatePattern(const std::string& formula, double mergeWidth, bool relativeIntensities,
                        double minimumPercent, const Ref<IsotopePattern>& pattern,
                        int32_t& count) override {
    // Only a pattern created by this module's factory can be filled; any other IsotopePattern
    // implementation is refused before parsing.
    auto* target = dynamic_cast<IsotopePatternObject*>(&*pattern);
    if (target == nullptr) throw Error::TypeMismatch();
    const auto data = DataOf(table_);
    const auto composition = ParseFormula(formula, *data);
    // A parse or cluster error is thrown before count and the pattern are touched, so both keep
    // their earlier values; the options are given in the order mergeWidth, relativeIntensities,
    // minimumPercent.
    auto peaks = ComputeIsotopeCluster(composition, *data,
                                       {mergeWidth, relativeIntensities, minimumPercent});
    count = static_cast<int32_t>(peaks.size());
    target->Assign(std::move(peaks));
  }

 private:
  Ref<ElementTable> table_;
};

}  // namespace

void RegisterIsotopeComponents() {
  Components::Register(IsotopePattern::kComponentName,
                       [] { return std::make_shared<IsotopePatternObject>(); });
  Components::Register(IsotopeCalculator::kComponentName,
                       [] { return std::make_shared<IsotopeCalculatorObject>(); });
}

}  // namespace velmora::chemistry
