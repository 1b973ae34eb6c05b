// The chemistry components as scripts reach them: created by name, element table
// loaded from the shipped file, clusters and masses through the object model.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "velmora/framework/components.h"
#include "velmora/framework/host/chemistry.h"
#include "velmora/host/chemistry/register.h"

namespace velmora {
namespace {

// VELMORA_SOURCE_DIR must be defined at compile time, so the tests read the element file in the
// source tree rather than an installed copy.
const std::string kElementFile = std::string(VELMORA_SOURCE_DIR) + "/host/chemistry/bin/Elementa.ini";

class ChemistryComponents : public ::testing::Test {
 protected:
  // Runs before each test so that New can create the chemistry components by name.
  void SetUp() override { host::RegisterChemistryComponents(); }

  // Loading errors propagate as Error; the refusal test below relies on this to compare
  // descriptions.
  Ref<ElementTable> LoadedTable(const std::string& path = kElementFile) {
    auto table = New<ElementTable>();
    New<ElementTableLoader>()->LoadFromProfile(path, "Element Table", table);
    return table;
  }
};

TEST_F(ChemistryComponents, ClusterOfLossHunterCall) {
  auto table = LoadedTable();
  EXPECT_GT(table->ElementCount(), 80);
  auto calculator = New<IsotopeCalculator>();
  calculator->SetElementTable(table);
  auto pattern = New<IsotopePattern>();
  int32_t count = -1;
  // Merge width 0.01 Da, relative intensities, 0.1 percent cut.
  calculator->CalculatePattern("CHCl3", 0.01, true, 0.1, pattern, count);
  ASSERT_EQ(count, 7);  // M to M+6: chlorine steps of 2, 13C between them
  const auto masses = pattern->GetMasses();
  const auto intensities = pattern->GetIntensities();
  EXPECT_NEAR(masses[0], 117.914383, 1e-6);
  EXPECT_DOUBLE_EQ(intensities[0], 100.0);  // 35Cl3 is the most intense here
  // M+2 is mostly one 37Cl with two 35Cl: 3 × 0.2424/0.7576 × 100 ≈ 96.0 percent, and the
  // tolerance allows for the 13C and 2H contributions.
  EXPECT_NEAR(intensities[2], 3 * 0.24240515 / 0.75759485 * 100.0, 0.5);
  // The merged M+2 lies within 2 mDa of the 37Cl–35Cl difference, about 1.997 Da, because its mass
  // is a probability-weighted mean dominated by that isotopologue.
  EXPECT_NEAR(masses[2] - masses[0], 36.96590259 - 34.96885268, 2e-3);
}

// Each loader failure has its own number: a missing file, a missing section, and a malformed
// entry, which gives 10 and names the element.
TEST_F(ChemistryComponents, ElementFileFailures) {
  auto table = New<ElementTable>();
  auto loader = New<ElementTableLoader>();
  try {
    loader->LoadFromProfile("/nonexistent/bin/Elementa.ini", "Element Table", table);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kFileNotFound);
  }
  try {
    loader->LoadFromProfile(kElementFile, "No Such Section", table);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kInvalidCall);
  }
  const auto bad = std::filesystem::temp_directory_path() / "velmora_bad_elementa.ini";
  // "abc" stands where the 13C mass should be, and the lines end in CRLF as in the shipped file.
  std::ofstream(bad) << "[Element Table]\r\nC=12:12.0:0.99;13:abc:0.01\r\n";
  try {
    loader->LoadFromProfile(bad.string(), "Element Table", table);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 10);
    EXPECT_NE(e.description().find("entry C"), std::string::npos);
  }
  std::filesystem::remove(bad);

  // A calculator on an empty table knows no element.
  auto calculator = New<IsotopeCalculator>();
  // An empty table knows no C, so the calculation throws before it produces any pattern.
  calculator->SetElementTable(New<ElementTable>());
  int32_t count = 0;
  EXPECT_THROW(calculator->CalculatePattern("C", 0.01, true, 0.1, New<IsotopePattern>(), count), Error);
}

// An element file edited by hand or damaged: an element whose entries cannot be an
// element's isotopes is refused when the table is loaded, naming file, element and
// fault, before any calculation trusts it. Abundances rounded as published still load.
TEST_F(ChemistryComponents, ElementsThatCannotBeIsotopesAreRefusedAtLoading) {
  std::string carbon_300;
  // Three hundred abundances of 0.0033333333333 sum to nearly 1, so the isotope count is the only
  // check that refuses this carbon.
  for (int i = 0; i < 300; ++i) {
    carbon_300 += (i ? ";" : "") + std::to_string(12 + i) + ":" + std::to_string(12 + i) + ".0:0.0033333333333";
  }
  const struct {
    const char* name;
    std::string entry;
    const char* says;  // empty: the table loads
  } cases[] = {
      {"carbon with 300 isotopes", "C=" + carbon_300, "300 isotopes, more than the 12 an element has"},
      {"percentages", "C=12:12.0:98.93;13:13.0033548352:1.07", "its abundances sum to 100, not 1"},
      {"an isotope lost", "Cl=35:34.96885273:0.7576", "its abundances sum to 0.7576, not 1"},
      {"an infinite mass", "C=12:inf:0.9893;13:13.0033548352:0.0107",
       "the isotope 12 has a mass or abundance that is not a finite number"},
      {"an infinite abundance", "C=12:12.0:inf;13:13.0033548352:0.0107",
       "the isotope 12 has a mass or abundance that is not a finite number"},
      {"out of order", "C=13:13.0033548352:0.0107;12:12.0:0.9893",
       "the isotope 12 does not follow the isotope 13 in mass"},
      {"an isotope twice", "C=12:12.0:0.9893;13:13.0033548352:0.0107;13:13.0033548352:0",
       "the isotope 13 does not follow the isotope 13 in mass"},
      {"three decimals", "Cl=35:34.969:0.758;37:36.966:0.242", ""},
      {"tin's ten", "Sn=112:111.90482:0.0097;114:113.90278:0.0066;115:114.90334:0.0034;116:115.90174:0.1454;"
                    "117:116.90295:0.0768;118:117.90161:0.2422;119:118.90331:0.0859;120:119.90220:0.3258;"
                    "122:121.90344:0.0463;124:123.90527:0.0579", ""},
  };
  // The process id keeps concurrent test runs from writing to the same file.
  const auto file =
      std::filesystem::temp_directory_path() / ("velmora_elementa_" + std::to_string(::getpid()) + ".ini");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Binary mode keeps the CRLF line endings; each case has only H and its own element, so a
    // loaded table holds exactly two.
    std::ofstream(file, std::ios::binary)
        << "[Element Table]\r\nH=1:1.0078250323:0.99988429;2:2.0141017782:0.00011570984\r\n" << c.entry << "\r\n";
    try {
      auto table = LoadedTable(file.string());
      EXPECT_STREQ(c.says, "") << "loaded";
      EXPECT_EQ(table->ElementCount(), 2);
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 10);
      // The symbol is the text before '=', for example "Cl" from "Cl=35:…".
      const std::string symbol = c.entry.substr(0, c.entry.find('='));
      EXPECT_EQ(e.description(),
                "The element file entry " + symbol + " in " + file.string() + " is not valid: " + c.says + ".");
    }
  }
  std::filesystem::remove(file);
  // The shipped table passes the same checks.
  EXPECT_GT(LoadedTable()->ElementCount(), 80);
}

// The validator needs no table because it always uses the host data; the space and the empty
// string are both invalid.
TEST_F(ChemistryComponents, ValidatorAndMassCalculatorForDefectSieve) {
  auto validator = New<FormulaValidator>();
  EXPECT_TRUE(validator->IsValid("C6H10O5"));
  EXPECT_FALSE(validator->IsValid("C6H1O5Q"));
  EXPECT_EQ(validator->LastError(), "The formula is not valid: unknown element Q.");
  EXPECT_FALSE(validator->IsValid("C6 H10"));
  EXPECT_FALSE(validator->IsValid(""));

  auto calculator = New<FormulaMassCalculator>();
  double mono = 0, average = 0;
  int32_t nominal = 0;
  calculator->CalculateMasses("C6H10O5", mono, average, nominal);
  EXPECT_NEAR(mono, 162.052824, 1e-6);
  EXPECT_EQ(nominal, 162);
  // (162.052824 − 162) × 1000 = 52.824 mDa.
  EXPECT_NEAR((mono - nominal) * 1000, 52.824, 1e-3);  // the mass defect DefectSieve shows, mDa
  // The trailing '+' is an invalid character, so parsing throws before any mass is computed.
  EXPECT_THROW(calculator->MonoisotopicMass("C6H10O5+"), Error);
}

}  // namespace
}  // namespace velmora
