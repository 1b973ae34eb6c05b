// The mass-defect rule and the result title, case by case, without a host.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "mass_defect.h"
#include "velmora/framework/testing/locale_text.h"

namespace velmora::defectsieve {
namespace {

using velmora::testing::InUserLocale;

struct RuleCase {
  const char* what;
  double mz;
  double defect;  // Da, or Da per Da
  bool dynamic;
  double tolerance;
  double nominal;
  bool kept;
};

TEST(MassDefectRule, KeepsWhatLiesWithinTheToleranceOfTheTarget) {
  const RuleCase cases[] = {
      {"fixed 150 mDa: 2 mDa off", 300.148, 0.15, false, 0.005, 300, true},
      {"fixed 150 mDa: 10 mDa off", 300.160, 0.15, false, 0.005, 300, false},
      {"exactly the tolerance above", 300.155, 0.15, false, 0.005, 300, true},
      {"exactly the tolerance below", 300.145, 0.15, false, 0.005, 300, true},
      {"just beyond the tolerance", 300.1551, 0.15, false, 0.005, 300, false},
      // a parent of nominal mass 400 and defect 200 mDa: 0.5 mDa per Da
      {"dynamic: N = 300 expected at 300.150", 300.150, 0.0005, true, 0.005, 300, true},
      {"dynamic: N = 600 expected at 600.300", 600.296, 0.0005, true, 0.005, 600, true},
      {"dynamic: 600.150 is 150 mDa off", 600.150, 0.0005, true, 0.005, 600, false},
      // without a defect the nominal mass is the nearest whole number, halves to even
      {"half to the even neighbour below", 250.5, 0.0, false, 0.6, 250, true},
      {"half to the even neighbour above", 251.5, 0.0, false, 0.6, 252, true},
      // a defect above half a dalton keeps its own ions: a phospholipid of the real
      // run at m/z 785.5924 against a target of +592.4 mDa (rounding the m/z itself
      // would give 786 and a miss of 1 Da)
      {"defect above half a dalton", 785.5924, 0.5924, false, 0.005, 785, true},
      {"its 13C isotope", 786.5956, 0.5924, false, 0.005, 786, true},
      {"dynamic above half a dalton", 1201.8413, 0.8413 / 1201.0, true, 0.005, 1201, true},
      // a parent below its nominal mass (C6Cl6, defect -186.9 mDa)
      {"negative defect", 281.8131, -0.1869, false, 0.005, 282, true},
      {"negative defect, ion on the wrong side", 282.1869, -0.1869, false, 0.005, 282, false},
      // a dynamic target of -1 Da per Da puts every ion at mass 0: no whole number fits
      {"dynamic -1 Da per Da", 300.0, -1.0, true, 0.005, std::numeric_limits<double>::infinity(), false},
  };
  for (const auto& c : cases) {
    const DefectTarget target{c.defect, c.dynamic};
    EXPECT_EQ(NominalMassFor(c.mz, target), c.nominal) << c.what;
    EXPECT_EQ(MatchesTarget(c.mz, target, c.tolerance), c.kept) << c.what;
  }
}

TEST(MassDefectRule, ResultTitleListsWhatWasUsed) {
  const std::string source = "+MS (4.199 min) from Sample 1 (A45_181_11) of run.mzML";
  EXPECT_EQ(ResultTitle(source, 287.574394, 0.02, 300, 700, 15000, false),
            "DefectSieveed: " + source +
                InUserLocale("Mass Defect: 287.57439 mDa\tTolerance: 20.00 mDa\tStart Mass: 300.00 m/z\t"
                             "Stop Mass: 700.00 m/z\tResolution Factor: 15000.00"));
  // The whole spectrum, no resolution limit, dynamic: neither range nor resolution.
  EXPECT_EQ(ResultTitle("TIC", 0.704839, 0.005, -1, -1, 0, true),
            InUserLocale("DefectSieveed: TICMass Defect: 0.70484 mDa\tTolerance: 5.00 mDa\t"
                         "Dynamic Mass Defect Calculation Used"));
  EXPECT_EQ(ResultTitle("S", -186.9, 0.001, -1, 500, 0, false),
            InUserLocale("DefectSieveed: SMass Defect: -186.90000 mDa\tTolerance: 1.00 mDa\tStop Mass: 500.00 m/z"));
}

}  // namespace
}  // namespace velmora::defectsieve
