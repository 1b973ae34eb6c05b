// Isotope clusters from IsoSpec against an independent binomial calculation.

#include <gtest/gtest.h>

#include <cmath>

#include "velmora/host/chemistry/isotope_cluster.h"

namespace velmora::chemistry {
namespace {

std::vector<IsotopePeak> Cluster(const char* formula, ClusterOptions options = {}) {
  const auto& table = *HostElementData();
  return ComputeIsotopeCluster(ParseFormula(formula, table), table, options);
}

double Choose(int n, int k) { return std::tgamma(n + 1) / (std::tgamma(k + 1) * std::tgamma(n - k + 1)); }

// Cl2Br: the 35/37Cl and 79/81Br combinations of one nominal mass lie within 1 mDa
// of each other, so at a 0.01 Da width the cluster is the product of two binomials.
TEST(IsotopeCluster, Cl2BrMatchesBinomialProduct) {
  const double cl35 = 34.96885268, cl37 = 36.96590259, p37 = 0.24240515;
  const double br79 = 78.9183371, br81 = 80.9162906, p81 = 0.4931011;
  std::vector<double> probability(4, 0.0), mass_sum(4, 0.0);
  for (int k = 0; k <= 2; ++k) {      // number of 37Cl
    for (int j = 0; j <= 1; ++j) {    // number of 81Br
      const double p = Choose(2, k) * std::pow(p37, k) * std::pow(1 - p37, 2 - k) *
                       (j == 1 ? p81 : 1 - p81);
      const double m = k * cl37 + (2 - k) * cl35 + (j == 1 ? br81 : br79);
      probability[k + j] += p;
      mass_sum[k + j] += p * m;
    }
  }
  const double top = *std::max_element(probability.begin(), probability.end());

  const auto peaks = Cluster("Cl2Br");
  ASSERT_EQ(peaks.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(peaks[i].mass, mass_sum[i] / probability[i], 1e-5) << "peak " << i;
    EXPECT_NEAR(peaks[i].intensity, probability[i] / top * 100.0, 1e-3) << "peak " << i;
  }
  EXPECT_NEAR(peaks[0].mass, 2 * cl35 + br79, 1e-5);  // monoisotopic first
}

TEST(IsotopeCluster, MergesFineStructureAndCutsSmallPeaks) {
  // Glucose at 0.01 Da: M, M+1 (13C, 2H, 17O merged), M+2 (18O, 13C2 ...).
  const auto peaks = Cluster("C6H12O6");
  ASSERT_GE(peaks.size(), 3u);
  EXPECT_NEAR(peaks[0].mass, 180.063388, 1e-6);
  EXPECT_DOUBLE_EQ(peaks[0].intensity, 100.0);
  EXPECT_NEAR(peaks[1].intensity, 6 * 1.0906 + 12 * 0.0116 + 6 * 0.0382, 0.05);  // percent
  for (const auto& p : peaks) EXPECT_GE(p.intensity, 0.1);
  // Fine structure kept at a narrow width: M+1 splits into 13C, 17O, 2H.
  const auto fine = Cluster("C6H12O6", {0.0001, true, 0.001});
  EXPECT_GT(fine.size(), peaks.size());
  // Fractions instead of percent.
  const auto fractions = Cluster("C6H12O6", {0.01, false, 0.1});
  EXPECT_NEAR(fractions[0].intensity, std::pow(0.98921194, 6) * std::pow(0.99988429, 12) *
                                          std::pow(0.99756761, 6), 1e-6);
}

TEST(IsotopeCluster, MostIntensePeakIs100EvenWhenNotMonoisotopic) {
  const auto peaks = Cluster("C200H400");
  ASSERT_GE(peaks.size(), 4u);
  EXPECT_LT(peaks[0].intensity, 100.0);
  EXPECT_NEAR(peaks[0].mass, 200 * 12.0 + 400 * 1.00782503223, 1e-6);
  EXPECT_EQ(std::count_if(peaks.begin(), peaks.end(), [](auto& p) { return p.intensity == 100.0; }), 1);
  EXPECT_TRUE(Cluster("C0").empty());
}

}  // namespace
}  // namespace velmora::chemistry
