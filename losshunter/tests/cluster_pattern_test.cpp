#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "cluster_pattern.h"
#include "recording_ui.h"
#include "velmora/host/chemistry/register.h"
#include "velmora/host/platform/scoped_home.h"

namespace velmora::losshunter {
namespace {

// The host as a plug-in finds it: its registry (AppLocation of the shipped element
// file), its chemistry components and a Ui for the error boxes.
class ClusterPatternTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host::RegisterChemistryComponents(); }
  void SetUp() override {
    ui_ = std::make_shared<RecordingUi>();
    SetCurrentUi(ui_);
  }
  void TearDown() override { SetCurrentUi(nullptr); }

  std::shared_ptr<RecordingUi> ui_;
};

// Independent monoisotopic masses (12C, 1H, 16O, 31P atomic masses summed by hand
// from the atomic mass evaluation).
TEST_F(ClusterPatternTest, FirstPeakIsTheMonoisotopicMassShiftedByElectronsForTheCharge) {
  host::ScopedVelmoraHome home;
  MClusterPattern cluster;
  ASSERT_TRUE(ui_->boxes.empty()) << ui_->boxes.front().text;

  struct Case {
    const char* formula;
    double monoisotopic;
  } cases[] = {
      {"H2O", 18.010565},
      {"H3PO4", 97.976896},
      {"C6H10O5", 162.052824},  // anhydrohexose, the loss of a glucuronide's sugar
  };
  const double e = MClusterPattern::kElectronMass;
  for (const auto& c : cases) {
    struct {
      int32_t charge;
      double mz;
    } charges[] = {
        {0, c.monoisotopic},
        {1, c.monoisotopic - e},
        {-1, c.monoisotopic + e},
        {2, (c.monoisotopic - 2 * e) / 2},
        {-2, (c.monoisotopic + 2 * e) / 2},
    };
    for (const auto& z : charges) {
      cluster.SetIsotopePattern(c.formula, z.charge);
      EXPECT_NEAR(cluster.ClMass(1), z.mz, 2e-6) << c.formula << " charge " << z.charge;
      EXPECT_GT(cluster.ClPeakCount(), 1) << c.formula;
    }
    EXPECT_NEAR(cluster.GetMWForFormula(c.formula), c.monoisotopic, 2e-6) << c.formula;
  }
  // The monoisotopic peak of these is the most intense one.
  cluster.SetIsotopePattern("C6H10O5", 0);
  EXPECT_DOUBLE_EQ(cluster.ClInt(1), 100.0);
  EXPECT_LT(cluster.ClInt(2), 100.0);
}

// A second calculation of the cluster: every isotopologue of the formula enumerated
// with its multinomial probability, grouped by nominal mass (all the formulas below
// have only fine structure narrower than the 0.01 Da merge width), abundances from
// the IUPAC table, independent of the host's file and of IsoSpec.
struct OracleIsotope {
  int mass_number;
  double mass;
  double abundance;
};
const std::map<std::string, std::vector<OracleIsotope>> kOracleElements = {
    {"Cl", {{35, 34.968852682, 0.7576}, {37, 36.965902602, 0.2424}}},
    {"Br", {{79, 78.9183376, 0.5069}, {81, 80.9162897, 0.4931}}},
    {"P", {{31, 30.973761998, 1.0}}},
    {"F", {{19, 18.998403163, 1.0}}},
};

struct OraclePeak {
  double mass;
  double intensity;
};

std::vector<OraclePeak> OracleCluster(const std::vector<std::pair<std::string, int>>& composition) {
  std::map<int, std::pair<double, double>> by_nominal{{0, {0.0, 1.0}}};  // nominal -> (mass x p, p)
  for (const auto& [symbol, atoms] : composition) {
    for (int atom = 0; atom < atoms; ++atom) {
      std::map<int, std::pair<double, double>> next;
      for (const auto& [nominal, weighted] : by_nominal) {
        const double mean_mass = weighted.first / weighted.second;
        for (const auto& iso : kOracleElements.at(symbol)) {
          auto& slot = next[nominal + iso.mass_number];
          const double p = weighted.second * iso.abundance;
          slot.first += (mean_mass + iso.mass) * p;
          slot.second += p;
        }
      }
      by_nominal = std::move(next);
    }
  }
  double top = 0.0;
  for (const auto& [nominal, weighted] : by_nominal) top = std::max(top, weighted.second);
  std::vector<OraclePeak> peaks;
  for (const auto& [nominal, weighted] : by_nominal) {
    const double relative = weighted.second / top * 100.0;
    if (relative >= 0.1) peaks.push_back({weighted.first / weighted.second, relative});
  }
  return peaks;
}

TEST_F(ClusterPatternTest, ChlorineAndBromineClustersAgreeWithASecondCalculation) {
  host::ScopedVelmoraHome home;
  MClusterPattern cluster;
  struct Case {
    const char* formula;
    std::vector<std::pair<std::string, int>> composition;
  } cases[] = {
      {"Cl2", {{"Cl", 2}}},
      {"Br", {{"Br", 1}}},
      {"PCl3", {{"P", 1}, {"Cl", 3}}},
      {"BrCl2F", {{"Br", 1}, {"Cl", 2}, {"F", 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    const auto expected = OracleCluster(c.composition);
    cluster.SetIsotopePattern(c.formula, 0);
    ASSERT_EQ(cluster.ClPeakCount(), static_cast<int32_t>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
      const int32_t peak = static_cast<int32_t>(i) + 1;
      EXPECT_NEAR(cluster.ClMass(peak), expected[i].mass, 2e-5) << "peak " << peak;
      // The abundances of the two tables differ in the fourth digit.
      EXPECT_NEAR(cluster.ClInt(peak), expected[i].intensity, 0.1) << "peak " << peak;
    }
    EXPECT_TRUE(cluster.HasClOrBr(c.formula));
  }
  // The well-known 100 : 64 : 10 of two chlorines and 1 : 1 of one bromine.
  cluster.SetIsotopePattern("Cl2", 0);
  EXPECT_NEAR(cluster.ClInt(2), 64.0, 0.1);
  EXPECT_NEAR(cluster.ClInt(3), 10.2, 0.1);
  cluster.SetIsotopePattern("Br", -1);
  EXPECT_NEAR(cluster.ClInt(2), 97.3, 0.1);
  EXPECT_NEAR(cluster.ClMass(1), 78.9183376 + MClusterPattern::kElectronMass, 2e-6);
}

TEST_F(ClusterPatternTest, PeakNumbersBeyondTheClusterRaise3219) {
  host::ScopedVelmoraHome home;
  MClusterPattern cluster;
  try {
    cluster.ClPeakCount();
    FAIL() << "no cluster yet";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kSubscriptOutOfRange);
  }
  cluster.SetIsotopePattern("Br", 0);
  ASSERT_EQ(cluster.ClPeakCount(), 2);
  struct {
    int32_t peak;
    int32_t number;
    const char* mass_message;
    const char* intensity_message;
  } cases[] = {
      {3, 3219, "The cluster m/z is not defined.", "The cluster intensity is not defined."},
      {0, err::kSubscriptOutOfRange, "Subscript out of range", "Subscript out of range"},
  };
  for (const auto& c : cases) {
    try {
      cluster.ClMass(c.peak);
      ADD_FAILURE() << c.peak;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.description(), c.mass_message);
    }
    try {
      cluster.ClInt(c.peak);
      ADD_FAILURE() << c.peak;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_EQ(e.description(), c.intensity_message);
    }
  }
  // A formula the chemistry rejects leaves the cluster as it was.
  EXPECT_THROW(cluster.SetIsotopePattern("Xx2", 0), Error);
  EXPECT_EQ(cluster.ClPeakCount(), 2);
}

// The dialog takes peak 1 as the formula's m/z: a formula without atoms must not
// leave the previous formula's peaks behind, and peak 1 is the lightest
// isotopologue even where it lies below the 0.1 % cut.
TEST_F(ClusterPatternTest, ZeroAtomsRaiseAndPeakOneIsAlwaysTheLightestIsotopologue) {
  host::ScopedVelmoraHome home;
  MClusterPattern cluster;
  for (const char* empty : {"C0", "(H2O)0"}) {
    cluster.SetIsotopePattern("H2O", 0);
    try {
      cluster.SetIsotopePattern(empty, 0);
      ADD_FAILURE() << empty;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 10) << empty;
    }
  }
  const double c12 = 12.0, hg196 = 195.965832, cl35 = 34.968852682;
  struct {
    const char* formula;
    double lightest;
  } cases[] = {{"C900", 900 * c12}, {"Hg2Cl2", 2 * hg196 + 2 * cl35}};
  for (const auto& c : cases) {
    cluster.SetIsotopePattern(c.formula, 1);
    EXPECT_NEAR(cluster.ClMass(1), c.lightest - MClusterPattern::kElectronMass, 2e-5) << c.formula;
    EXPECT_GT(cluster.ClInt(1), 0.0) << c.formula;
    EXPECT_LT(cluster.ClInt(1), 0.1) << c.formula;
    EXPECT_GT(cluster.ClMass(2), cluster.ClMass(1) + 0.9) << c.formula;
  }
}

TEST_F(ClusterPatternTest, FormulaTextRules) {
  struct Case {
    const char* formula;
    std::vector<std::pair<std::string, int64_t>> counts;
  } cases[] = {
      {"CHCl3", {{"C", 1}, {"H", 1}, {"Cl", 3}}},  // the C of Cl is not a carbon
      {"C2H5OH", {{"C", 2}, {"H", 6}, {"O", 1}}},
      {"C6H12O6", {{"C", 6}, {"H", 12}, {"O", 6}}},
      {"2H2O", {{"H", 2}, {"O", 1}}},               // a leading count is ignored
      {"CoC", {{"Co", 1}, {"C", 1}}},
      {"C6H5B", {{"C", 6}, {"H", 5}, {"B", 1}}},
      {"C10H16N5O13P3", {{"C", 10}, {"H", 16}, {"N", 5}, {"O", 13}, {"P", 3}}},
  };
  for (const auto& c : cases) {
    const auto elements = MClusterPattern::CountElements(c.formula);
    ASSERT_EQ(elements.size(), c.counts.size()) << c.formula;
    for (size_t i = 0; i < elements.size(); ++i) {
      EXPECT_EQ(elements[i].symbol, c.counts[i].first) << c.formula;
      EXPECT_EQ(elements[i].atoms, c.counts[i].second) << c.formula << " " << c.counts[i].first;
    }
  }
  struct Bad {
    const char* formula;
    int32_t number;
    const char* message;
  } bad[] = {
      {"", 10, "The formula is not valid."},
      {"C6H5 Br", 11, "The formula contains an invalid character."},
      {"Ca(OH)2", 11, "The formula contains an invalid character."},
      {"C2H5+", 11, "The formula contains an invalid character."},
  };
  for (const auto& b : bad) {
    try {
      MClusterPattern::CountElements(b.formula);
      ADD_FAILURE() << b.formula;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), b.number) << b.formula;
      EXPECT_EQ(e.description(), b.message) << b.formula;
    }
  }
}

TEST_F(ClusterPatternTest, FormulaMassAndHalogens) {
  host::ScopedVelmoraHome home;
  MClusterPattern cluster;
  const double c = 12.0, h = 1.00782503223, cl = 34.968852682, o = 15.99491461957;
  struct {
    const char* formula;
    double mass;
  } cases[] = {
      {"CHCl3", c + h + 3 * cl},
      {"C2H5OH", 2 * c + 6 * h + o},
      {"C6H5 Br", 0.0},   // a blank
      {"Ca(OH)2", 0.0},   // parentheses are not part of these formulas
      {"", 0.0},
      {"Xx", 0.0},        // no such element
      {"c6h6", 0.0},      // lower-case symbols are no elements
  };
  for (const auto& t : cases) {
    EXPECT_NEAR(cluster.GetMWForFormula(t.formula), t.mass, 2e-6) << t.formula;
  }
  // Each element counts its most abundant isotope: 56Fe, not the lighter 54Fe.
  EXPECT_NEAR(cluster.GetMWForFormula("Fe"), 55.934936, 2e-6);

  struct {
    const char* formula;
    bool halogen;
  } halogens[] = {
      {"C6H5B", false}, {"C6H5Br", true}, {"CHCl3", true}, {"CCl4", true},
      {"C2H6", false},  {"", false},      {"C6H5 Br", false},
  };
  for (const auto& t : halogens) EXPECT_EQ(cluster.HasClOrBr(t.formula), t.halogen) << t.formula;
  EXPECT_TRUE(ui_->boxes.empty());
}

TEST_F(ClusterPatternTest, MassAccuracyAgainstAMeasuredMass) {
  host::ScopedVelmoraHome home;
  MClusterPattern cluster;
  cluster.SetIsotopePattern("C6H10O5", 1);
  const double expected = cluster.ClMass(1);
  EXPECT_EQ(cluster.GetMassAccWithMass(expected, true), 0.0);
  EXPECT_EQ(cluster.GetMassAccWithMass(expected, false), 0.0);
  EXPECT_NEAR(cluster.GetMassAccWithMass(expected + 0.0005, false), 0.5, 1e-9);
  EXPECT_NEAR(cluster.GetMassAccWithMass(expected - 0.0005, true), 0.0005 * 1e6 / expected, 1e-9);
}

TEST_F(ClusterPatternTest, ElementFileComesFromTheRegistrysInstallFolder) {
  // An install folder whose element table makes hydrogen 1.5 Da: only the file named
  // by the registry can give that mass.
  const auto folder = std::filesystem::path(::testing::TempDir()) / "losshunter_install";
  std::filesystem::create_directories(folder / "bin");
  std::ofstream(folder / "bin" / "Elementa.ini") << "[Element Table]\r\nH=1:1.5:1\r\nO=16:16:1\r\n";
  {
    host::ScopedVelmoraHome home(host::PlatformOptions{folder.string(), {}});
    MClusterPattern cluster;
    EXPECT_EQ(MClusterPattern::ElementFilePath(), folder.string() + "\\bin\\Elementa.ini");
    EXPECT_NEAR(cluster.GetMWForFormula("H2O"), 19.0, 1e-12);
    EXPECT_TRUE(ui_->boxes.empty());
  }
  {
    // No element file there: the user is told, the object still exists, and its
    // calculations fail in the chemistry.
    host::ScopedVelmoraHome home(host::PlatformOptions{(folder / "nowhere").string(), {}});
    MClusterPattern cluster;
    ASSERT_EQ(ui_->boxes.size(), 1u);
    EXPECT_EQ(ui_->boxes[0].title, "Loss Hunter");
    EXPECT_EQ(ui_->boxes[0].style, mb::kOKOnly);
    EXPECT_EQ(ui_->boxes[0].text.rfind("Error:  ", 0), 0u) << ui_->boxes[0].text;
    EXPECT_GT(ui_->boxes[0].text.size(), std::string("Error:  ").size());
    EXPECT_THROW(cluster.SetIsotopePattern("H2O", 0), Error);
    EXPECT_EQ(cluster.GetMWForFormula("H2O"), 0.0);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora::losshunter
