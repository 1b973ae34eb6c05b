// Formula parsing and formula masses against published monoisotopic masses.

#include <gtest/gtest.h>

#include "velmora/framework/error.h"
#include "velmora/host/chemistry/formula.h"

namespace velmora::chemistry {
namespace {

using Terms = std::vector<FormulaTerm>;

// Every test here uses the host element data, as FormulaValidator does.
const ElementData& Table() { return *HostElementData(); }

// Repeated symbols are summed in order of first appearance (C2H5OH gives H6), group counts
// multiply (Ca(OH)2), letter case separates Co from CO, and a zero count stays as a term.
TEST(ParseFormula, ReadsSymbolsCountsAndGroups) {
  struct Case {
    const char* formula;
    Terms expected;
  } cases[] = {
      {"H2O", {{"H", 2}, {"O", 1}}},
      {"CHCl3", {{"C", 1}, {"H", 1}, {"Cl", 3}}},
      {"C2H5OH", {{"C", 2}, {"H", 6}, {"O", 1}}},
      {"Ca(OH)2", {{"Ca", 1}, {"O", 2}, {"H", 2}}},
      {"Co", {{"Co", 1}}},
      {"CO", {{"C", 1}, {"O", 1}}},
      {"C0H4", {{"C", 0}, {"H", 4}}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseFormula(c.formula, Table()), c.expected) << c.formula;
}

// Invalid characters give number 11, all other faults give 10; a lowercase start or a leading
// digit gets only the bare description.
TEST(ParseFormula, RejectsBadFormulasWithTheirNumbers) {
  struct Case {
    const char* formula;
    int32_t number;
    const char* description;
  } cases[] = {
      {"", 10, "The formula is not valid."},
      {"C6 H6", 11, "The formula contains an invalid character."},
      {"C6H5-", 11, "The formula contains an invalid character."},
      {"C6.5", 11, "The formula contains an invalid character."},
      {"Xx2", 10, "The formula is not valid: unknown element Xx."},
      {"cH4", 10, "The formula is not valid."},
      {"2H2O", 10, "The formula is not valid."},
      {"Ca(OH2", 10, "The formula is not valid: unbalanced parenthesis."},
      {"CaOH)2", 10, "The formula is not valid: unbalanced parenthesis."},
      {"()", 10, "The formula is not valid: empty parentheses."},
      {"C999999999", 10, "The formula is not valid: count too large."},
  };
  for (const auto& c : cases) {
    try {
      ParseFormula(c.formula, Table());
      ADD_FAILURE() << c.formula << " was accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number) << c.formula;
      EXPECT_EQ(e.description(), c.description) << c.formula;
    }
  }
}

// The nominal mass sums mass numbers, for example H3PO4 = 3 + 31 + 64 = 98, not the rounded
// monoisotopic mass.
TEST(FormulaMasses, MatchPublishedMonoisotopicMasses) {
  struct Case {
    const char* formula;
    double monoisotopic;  // Da, published
    int64_t nominal;
  } cases[] = {
      {"H2O", 18.010565, 18},
      {"H3PO4", 97.976896, 98},
      {"C6H10O5", 162.052824, 162},
      {"C6H12O6", 180.063388, 180},
      {"CHCl3", 117.914383, 118},
  };
  for (const auto& c : cases) {
    const auto masses = ComputeFormulaMasses(ParseFormula(c.formula, Table()), Table());
    EXPECT_NEAR(masses.monoisotopic, c.monoisotopic, 1e-6) << c.formula;
    EXPECT_EQ(masses.nominal, c.nominal) << c.formula;
  }
  // Average mass of water from the standard atomic weights (H 1.00794, O 15.9994).
  EXPECT_NEAR(ComputeFormulaMasses(ParseFormula("H2O", Table()), Table()).average, 18.01528, 2e-4);
}

}  // namespace
}  // namespace velmora::chemistry
