// examples/losshunter_control.session: a water loss typed as a formula, searched in a
// run whose compounds are known, with a control run that holds some of them.
//
// The two runs in examples/data/ come from the synthetic run generator. The sample
// holds three compounds: one that loses water and is in the control too (a
// background compound, subtracted), one that loses water and is not in the control
// (the finding), and one that loses carbon dioxide (not a water loss at all). The
// control is the same acquisition without the last two. The first test keeps the
// files what the generator makes (VELMORA_REWRITE_EXAMPLES=1 writes them anew).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora/host/data/synthetic_run.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

namespace fs = std::filesystem;

constexpr double kWater = 18.010565;
constexpr double kCarbonDioxide = 43.989829;

struct Planted {
  double mz;
  double apex;
  double loss;
  bool inControl;
};
// m/z of [M+H]+, apex minutes, the loss its product-ion spectra show.
const Planted kCompounds[] = {
    {302.1442, 1.0, kWater, true},          // background: the control has it as well
    {356.1860, 2.0, kWater, false},         // the finding
    {410.2330, 3.0, kCarbonDioxide, false},  // fragments, but loses no water
};

fs::path ExampleData() { return fs::path(VELMORA_SOURCE_DIR) / "examples" / "data"; }

data::SyntheticRun MakeRun(bool control) {
  data::SyntheticRunOptions options;
  options.name = control ? "Control" : "Treated";
  options.end_minutes = 3.6;
  options.cycle_seconds = 2.0;
  options.background_ions = 10;
  options.seed = control ? 11 : 7;
  std::vector<data::SyntheticCompound> compounds;
  for (const Planted& p : kCompounds) {
    if (control && !p.inControl) continue;
    data::SyntheticCompound c;
    c.mz = p.mz;
    c.apex_minutes = p.apex;
    c.sigma_minutes = 0.05;
    c.area = 2.0e5;
    c.neutral_losses = {p.loss};
    compounds.push_back(c);
  }
  return data::MakeSyntheticRun(compounds, options);
}

TEST(LossHunterControlExample, TheExampleRunsAreTheGeneratorsOwn) {
  const char* rewrite = std::getenv("VELMORA_REWRITE_EXAMPLES");
  for (const bool control : {false, true}) {
    const fs::path checked_in = ExampleData() / (control ? "losshunter_control.mzML" : "losshunter_sample.mzML");
    const fs::path made = fs::temp_directory_path() / ("velmora-" + std::to_string(::getpid()) + checked_in.filename().string());
    data::WriteSyntheticMzml(MakeRun(control), made);
    if (rewrite != nullptr && std::string(rewrite) == "1") {
      fs::create_directories(ExampleData());
      fs::copy_file(made, checked_in, fs::copy_options::overwrite_existing);
    }
    EXPECT_EQ(ReadFileText(made), ReadFileText(checked_in)) << checked_in << " is not what the generator makes";
    fs::remove(made);
  }
}

TEST(LossHunterControlExample, FormulaAndControlLeaveOnlyTheCompoundTheControlLacks) {
  const auto out = PlayExampleSession("losshunter_control");
  const auto workspace = nlohmann::json::parse(ReadFileText(out / "workspace.json"));
  const auto& panes = workspace["documents"][0]["panes"];
  ASSERT_EQ(panes.size(), 3u);  // the TIC, the dependent experiment's traces, the survey
  // The formula became the water loss: the dependent trace names it.
  const std::string dependent = panes[1]["traces"][0]["title"];
  EXPECT_NE(dependent.find("H2O"), std::string::npos) << dependent;

  // Both water-losing compounds were found in the sample's own spectra (the dependent
  // trace labels their precursors), the carbon dioxide loss was not ...
  std::set<std::string> labelled;
  for (const auto& label : panes[1]["traces"][0]["labels"]) labelled.insert(label["text"].get<std::string>());
  EXPECT_EQ(labelled, (std::set<std::string>{"302.1", "356.2"}));
  // ... the control's compound was subtracted away, so one survey chromatogram is left
  const auto& survey = panes[2]["traces"];
  ASSERT_EQ(survey.size(), 1u);
  const std::string title = survey[0]["title"];
  EXPECT_NE(title.find("XIC of +MS: 356.176 to 356.196 Da"), std::string::npos) << title;

  // ... and the result file keeps only the one the control lacks, at its apex.
  const std::string result = ReadFileText(out / "treated_minus_control.txt");
  ASSERT_FALSE(result.empty());
  EXPECT_EQ(result.find("302."), std::string::npos) << result;
  EXPECT_EQ(result.find("410."), std::string::npos) << result;
  const size_t at = result.find("356.");
  ASSERT_NE(at, std::string::npos) << result;
  EXPECT_NE(result.find("\t2.0", at), std::string::npos) << result;  // apex 2.0 minutes (2.00 or 2.01)
  EXPECT_EQ(ReadFileText(out / "transcript.txt").find("msgbox"), std::string::npos);
}

}  // namespace
}  // namespace velmora::host::testing
