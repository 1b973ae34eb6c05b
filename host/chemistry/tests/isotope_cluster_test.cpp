// Isotope clusters from IsoSpec against an independent binomial calculation.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "velmora/framework/error.h"
#include "velmora/host/chemistry/isotope_cluster.h"
#include "velmora/host/testing/child_process.h"

namespace velmora::chemistry {
namespace {

std::vector<IsotopePeak> Cluster(const char* formula, ClusterOptions options = {}) {
  const auto& table = *HostElementData();
  return ComputeIsotopeCluster(ParseFormula(formula, table), table, options);
}

// Runs `work` in a child process and gives what it returned, or why it did not finish:
// the child is killed once its resident memory passes `limit_mb`, so a calculation
// that runs away takes this test down, not the machine.
std::string InBoundedChild(const std::function<std::string()>& work, long limit_mb) {
  return velmora::testing::RunInChild(work, 120, limit_mb).text;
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
}

// A second calculation that enumerates every isotopologue from the multinomial
// counts of each element (no IsoSpec), with the host table's isotopes, and groups
// them by nominal mass shell. Each formula below has, in every shell, fine structure
// whose neighbours lie within 0.01 Da (checked here), so each shell is one peak.
struct OracleMember {
  int shell;
  double mass;
  double probability;
};

void EnumerateElement(const std::vector<IsotopeEntry>& isotopes, size_t isotope, int atoms_left, double log_p,
                      double mass, int shell, std::vector<OracleMember>& out) {
  const IsotopeEntry& iso = isotopes[isotope];
  const int neutrons = iso.massNumber - isotopes.front().massNumber;
  if (isotope + 1 == isotopes.size()) {
    const double n = atoms_left;
    out.push_back({shell + atoms_left * neutrons, mass + n * iso.mass,
                   log_p + n * std::log(iso.abundance) - std::lgamma(n + 1)});
    return;
  }
  for (int k = 0; k <= atoms_left; ++k) {
    EnumerateElement(isotopes, isotope + 1, atoms_left - k,
                     log_p + k * std::log(iso.abundance) - std::lgamma(k + 1.0), mass + k * iso.mass,
                     shell + k * neutrons, out);
  }
}

std::vector<OracleMember> EnumerateIsotopologues(const std::vector<std::pair<std::string, int>>& composition) {
  std::vector<OracleMember> all{{0, 0.0, 1.0}};
  for (const auto& [symbol, atoms] : composition) {
    std::vector<OracleMember> element;
    EnumerateElement(HostElementData()->Find(symbol)->isotopes, 0, atoms, std::lgamma(atoms + 1.0), 0.0, 0, element);
    std::vector<OracleMember> next;
    for (const auto& a : all) {
      for (const auto& b : element) next.push_back({a.shell + b.shell, a.mass + b.mass, a.probability * std::exp(b.probability)});
    }
    all = std::move(next);
  }
  return all;
}

TEST(IsotopeCluster, OnePeakPerNominalShellAndTheLightestAlwaysFirst) {
  struct Case {
    const char* formula;
    std::vector<std::pair<std::string, int>> composition;
  } cases[] = {
      // M+2 spans 15N2 (+1.9941) to 2H2 (+2.0126): more than the width from end to end.
      {"C20H25N3O", {{"C", 20}, {"H", 25}, {"N", 3}, {"O", 1}}},
      // The lightest isotopologue lies below the 0.1 % cut in both.
      {"C900", {{"C", 900}}},
      {"Hg2Cl2", {{"Hg", 2}, {"Cl", 2}}},
      {"C6H12O6", {{"C", 6}, {"H", 12}, {"O", 6}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    auto members = EnumerateIsotopologues(c.composition);
    double mode = 0.0;
    for (const auto& m : members) mode = std::max(mode, m.probability);
    std::map<int, std::pair<double, double>> shells;  // shell -> (sum p x mass, sum p)
    for (const auto& m : members) {
      shells[m.shell].first += m.probability * m.mass;
      shells[m.shell].second += m.probability;
    }
    // Precondition of "one peak per shell": the members that matter are chained
    // within 0.01 Da.
    std::sort(members.begin(), members.end(), [](auto& a, auto& b) {
      return a.shell != b.shell ? a.shell < b.shell : a.mass < b.mass;
    });
    const OracleMember* previous = nullptr;
    for (const auto& m : members) {
      if (m.probability < 1e-6 * mode) continue;
      if (previous != nullptr && previous->shell == m.shell) {
        ASSERT_LE(m.mass - previous->mass, 0.01) << "shell " << m.shell;
      }
      previous = &m;
    }
    double top = 0.0;
    for (const auto& [shell, sums] : shells) top = std::max(top, sums.second);
    std::vector<IsotopePeak> expected;
    for (const auto& [shell, sums] : shells) {
      const double percent = sums.second / top * 100.0;
      if (percent >= 0.1 || shell == 0) expected.push_back({sums.first / sums.second, percent});
    }

    const auto peaks = Cluster(c.formula);
    ASSERT_EQ(peaks.size(), expected.size());
    for (size_t i = 0; i < peaks.size(); ++i) {
      EXPECT_NEAR(peaks[i].mass, expected[i].mass, 1e-6) << "peak " << i;
      // Members far below the cut are left out of the enumeration: 1e-6 of the top each.
      EXPECT_NEAR(peaks[i].intensity, expected[i].intensity, 1e-4 + 1e-3 * expected[i].intensity) << "peak " << i;
    }
    double lightest = 0.0;
    for (const auto& [symbol, atoms] : c.composition) lightest += atoms * HostElementData()->Find(symbol)->isotopes.front().mass;
    EXPECT_NEAR(peaks.front().mass, lightest, 1e-7);
    EXPECT_GT(peaks.front().intensity, 0.0);
  }
}

// Formulas the calculator cannot take are refused before any work, with a
// description that says why; none may end the host (IsoSpec's length_error) or
// exhaust memory.
TEST(IsotopeCluster, RefusesEmptyAndOversizedFormulasBeforeComputing) {
  struct Case {
    const char* formula;
    const char* says;
  } cases[] = {
      {"C0", "it holds no atoms"},
      {"(H2O)0", "it holds no atoms"},
      {"C10485759", "10485759 C atoms are more than the isotope calculator takes of one element (10000000)"},
      {"C20000000", "20000000 C atoms"},
      {"C1000000H2000000O1000000N100000", "isotopologues to calculate"},
      {"C100000H200000O100000", "the isotope cluster of C100000H200000O100000 would take about"},
      {"Sn100", "isotopologues"},
  };
  for (const auto& c : cases) {
    try {
      Cluster(c.formula);
      ADD_FAILURE() << c.formula;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 10) << c.formula;
      EXPECT_EQ(e.description().rfind("The formula is not valid: ", 0), 0u) << e.description();
      EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
    }
  }
  // Large but reasonable molecules still compute.
  EXPECT_GT(Cluster("C1000000").size(), 10u);
  EXPECT_GT(Cluster("C2000H3000N500O600S10").size(), 10u);
}

// Whatever table the calculator is given, its work stays bounded. An element with more
// isotopes than any element has (carbon with 300, which once grew to 23 GB until the
// kernel killed the host) is refused before any of it is calculated; an element with
// the most isotopes allowed, all equally abundant (the shape furthest from real
// elements), is calculated or refused within bounded memory, from a small molecule
// to a large one.
TEST(IsotopeCluster, AnyElementTableIsCalculatedWithinBoundedMemory) {
  const auto with_carbon = [](size_t isotopes) {
    ElementData table = *HostElementData();
    Element carbon{"C", {}};
    for (size_t i = 0; i < isotopes; ++i) {
      carbon.isotopes.push_back({static_cast<int32_t>(12 + i), 12.0 + 1.0034 * static_cast<double>(i),
                                 1.0 / static_cast<double>(isotopes)});
    }
    table.Set(carbon);
    return table;
  };
  const char* const kTooMany =
      "The formula is not valid: the element table gives C 300 isotopes, more than the 12 an element has.";
  const struct {
    size_t isotopes;
    const char* formula;
    const char* says;  // the refusal, or empty when either outcome is right
  } cases[] = {
      {300, "C6H12O6", kTooMany},
      {300, "C", kTooMany},
      {kMaxIsotopesOfAnElement, "C", ""},
      {kMaxIsotopesOfAnElement, "C6H12O6", ""},
      {kMaxIsotopesOfAnElement, "C12", ""},
      {kMaxIsotopesOfAnElement, "C60", ""},
      {kMaxIsotopesOfAnElement, "C600H1000", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.isotopes) + " isotopes, " + c.formula);
    const ElementData table = with_carbon(c.isotopes);
    const std::string outcome = InBoundedChild(
        [&] {
          try {
            const auto peaks = ComputeIsotopeCluster(ParseFormula(c.formula, table), table, {});
            return "peaks " + std::to_string(peaks.size());
          } catch (const Error& e) {
            return "refused " + std::to_string(e.number()) + " " + e.description();
          }
        },
        1024);
    if (*c.says != '\0') {
      EXPECT_EQ(outcome, std::string("refused 10 ") + c.says);
    } else {
      EXPECT_TRUE(outcome.rfind("peaks ", 0) == 0 || outcome.rfind("refused 10 ", 0) == 0) << outcome;
    }
  }
}

}  // namespace
}  // namespace velmora::chemistry
