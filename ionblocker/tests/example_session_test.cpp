// The example session plays as `velmora play examples/ionblocker.session` does for a
// user; each exclusion list is then checked against the spectrum the host shows
// after the export, recomputed here from its points.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "velmora/host/data/data_file.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::ionblocker {
namespace {

namespace fs = std::filesystem;
using host::testing::ReadFileText;

// The exported m/z of a list: every other field of its one line.
std::vector<double> ListedMasses(const std::string& text) {
  EXPECT_EQ(text.size() >= 2 ? text.substr(text.size() - 2) : text, "\r\n");
  EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line only";
  std::vector<double> masses;
  std::istringstream in(text.substr(0, text.size() - 2));
  std::string mz, zero;
  while (std::getline(in, mz, '\t') && std::getline(in, zero, '\t')) {
    EXPECT_EQ(zero, "0.0");
    EXPECT_EQ(mz.size() - mz.find('.'), 5u) << mz;  // four decimals
    masses.push_back(std::stod(mz));
  }
  return masses;
}

// The spectrum of pane 2 as the saved workspace holds it.
nlohmann::json SpectrumPane(const fs::path& folder) {
  const auto workspace = nlohmann::json::parse(ReadFileText(folder / "workspace.json"));
  const auto& documents = workspace.at("documents");
  return documents.at(documents.size() - 1).at("panes").at(1).at("traces").at(0).at("data");
}

TEST(IonBlockerExample, SessionPlaysAndEachListHoldsTheCentroidsAboveTheThreshold) {
  host::ScopedVelmoraHome home;
  const fs::path out = fs::path(home.path()) / "out";
  host::testing::PlayExampleSession("ionblocker", out);
  const fs::path drive = fs::path(home.path()) / "drive_c";

  const struct {
    const char* folder;
    const char* list;
    double threshold;
    size_t at_least;
  } cases[] = {{"profile", "Exclusion List.txt", 1000, 20}, {"dda", "dda survey exclusion list.txt", 200000, 20}};
  for (const auto& c : cases) {
    const auto data = SpectrumPane(out / c.folder);
    EXPECT_EQ(data.at("kind"), "spectrum") << c.folder;
    EXPECT_EQ(data.at("centroid"), 1) << c.folder;
    const auto& x = data.at("x");
    const auto& y = data.at("y");
    std::vector<double> expected;
    for (size_t i = 0; i < x.size(); ++i) {
      if (y[i].get<double>() > c.threshold) expected.push_back(std::round(x[i].get<double>() * 1e4) / 1e4);
    }
    const auto listed = ListedMasses(ReadFileText(drive / c.list));
    ASSERT_EQ(listed.size(), expected.size()) << c.folder;
    EXPECT_GE(listed.size(), c.at_least) << c.folder;
    for (size_t k = 0; k < listed.size(); ++k) EXPECT_NEAR(listed[k], expected[k], 1e-9) << c.folder << " " << k;
  }

  // The profile spectrum was centroided: far fewer points than the 120,544 it had,
  // and its strongest centroids lie within 5 ppm of the independent peak picker's.
  const auto profile = SpectrumPane(out / "profile");
  EXPECT_LT(profile.at("x").size(), 120544u / 4);
  const auto reference = data::DataFile::Open(host::testing::DataFile("ms1_profile_spectra.openms_picked.mzML"))
                             ->ReadSpectrum(0, 0);
  const auto listed = ListedMasses(ReadFileText(drive / "Exclusion List.txt"));
  size_t near_reference = 0;
  for (double mz : listed) {
    for (double r : reference->mz) near_reference += std::fabs(mz - r) <= r * 5e-6 + 5e-5;
  }
  EXPECT_GE(near_reference * 2, listed.size()) << near_reference << " of " << listed.size();

  // The refused folder was not created (example_sessions_golden holds the transcript
  // that names the path typed).
  EXPECT_FALSE(fs::exists(drive / "Exclusion Lists"));
}

}  // namespace
}  // namespace velmora::ionblocker
