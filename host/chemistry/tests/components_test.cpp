// The chemistry components as scripts reach them: created by name, element table
// loaded from the shipped file, clusters and masses through the object model.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "velmora/framework/components.h"
#include "velmora/framework/host/chemistry.h"
#include "velmora/host/chemistry/register.h"

namespace velmora {
namespace {

const std::string kElementFile = std::string(VELMORA_SOURCE_DIR) + "/host/chemistry/bin/Elementa.ini";

class ChemistryComponents : public ::testing::Test {
 protected:
  void SetUp() override { host::RegisterChemistryComponents(); }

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
  calculator->CalculatePattern("CHCl3", 0.01, true, 0.1, pattern, count);
  ASSERT_EQ(count, 7);  // M to M+6: chlorine steps of 2, 13C between them
  const auto masses = pattern->GetMasses();
  const auto intensities = pattern->GetIntensities();
  EXPECT_NEAR(masses[0], 117.914383, 1e-6);
  EXPECT_DOUBLE_EQ(intensities[0], 100.0);  // 35Cl3 is the most intense here
  EXPECT_NEAR(intensities[2], 3 * 0.24240515 / 0.75759485 * 100.0, 0.5);
  EXPECT_NEAR(masses[2] - masses[0], 36.96590259 - 34.96885268, 2e-3);
}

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
  calculator->SetElementTable(New<ElementTable>());
  int32_t count = 0;
  EXPECT_THROW(calculator->CalculatePattern("C", 0.01, true, 0.1, New<IsotopePattern>(), count), Error);
}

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
  EXPECT_NEAR((mono - nominal) * 1000, 52.824, 1e-3);  // the mass defect DefectSieve shows, mDa
  EXPECT_THROW(calculator->MonoisotopicMass("C6H10O5+"), Error);
}

}  // namespace
}  // namespace velmora
