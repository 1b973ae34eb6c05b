// ReacquireBuilder as a user meets it: a data-dependent run imported with the method
// it was acquired with, the script run from the Script menu (or by another program
// without dialogs), and the new method read back from disk. The exclusion list is
// checked pair for pair against the cycles read straight from the raw mzML.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "an_method.h"
#include "an_processing.h"
#include "proc_prefs.h"
#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/forms.h"
#include "velmora/framework/host/explore.h"
#include "velmora/framework/paths.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

namespace fs = std::filesystem;
using reacquirebuilder::AnMethodCls;
using reacquirebuilder::CProcPrefs;
using reacquirebuilder::MAnProcessing;

// The data-dependent run that every whole-run test imports; the oracle reads its precursors, so
// the expected list size follows from this file alone.
constexpr const char* kRun = "qexactive_dda_metabolomics.mzML";

// ---------------------------------------------------------------------------
// The oracle: precursors per cycle from the raw mzML, with the duplicate rule.

struct Pair {
  // Precursor m/z, compared against tolerances given in mmu divided by 1000.
  double mass;
  // Retention time in minutes; the method file's entries are compared against it in the same unit.
  double time;
};

// Returns the value of the first direct child cvParam with the given accession, or an empty string
// when none matches.
std::string CvValue(const pugi::xml_node& node, const char* accession) {
  for (auto p : node.children("cvParam")) {
    if (std::string(p.attribute("accession").as_string()) == accession) return p.attribute("value").as_string();
  }
  return {};
}

// Each survey scan opens a cycle; the k-th product-ion scan after it belongs to
// dependent experiment k of that cycle. Scans before the first survey belong to none.
// Candidates go experiment by experiment, cycle by cycle, as the script collects them.
std::vector<Pair> ExpectedPairs(const fs::path& mzml, double tolerance_mmu, double window_minutes) {
  pugi::xml_document doc;
  EXPECT_TRUE(doc.load_file(mzml.c_str()));
  struct Cycle {
    double time;
    std::vector<double> precursors;
  };
  std::vector<Cycle> cycles;
  for (auto spectrum : doc.select_nodes("//spectrum")) {
    const auto node = spectrum.node();
    const auto scan = node.child("scanList").child("scan");
    // The scan start time is read first and divided by 60 if its unit is seconds, so 90 seconds
    // becomes 1.5 minutes; other units are kept as given.
    double time = std::stod(CvValue(scan, "MS:1000016"));
    for (auto p : scan.children("cvParam")) {
      if (std::string(p.attribute("accession").as_string()) == "MS:1000016" &&
          std::string(p.attribute("unitName").as_string()) == "second") {
        time /= 60.0;
      }
    }
    // MS level 1 is a survey scan and opens a cycle at its own time; level 2 adds a precursor to
    // the latest cycle.
    const int level = std::stoi(CvValue(node, "MS:1000511"));
    if (level == 1) {
      cycles.push_back({time, {}});
    } else if (level == 2 && !cycles.empty()) {
      const auto ion = node.child("precursorList").child("precursor").child("selectedIonList").child("selectedIon");
      // MS:1000744 is the PSI-MS accession for the selected ion m/z.
      cycles.back().precursors.push_back(std::stod(CvValue(ion, "MS:1000744")));
    }
  }
  size_t experiments = 0;
  // The number of dependent experiments is the largest count of product-ion scans in any cycle;
  // shorter cycles are skipped at the higher indexes.
  for (const auto& c : cycles) experiments = std::max(experiments, c.precursors.size());
  std::vector<Pair> pairs;
  // The experiment index is the outer loop, so every first precursor comes before any second one:
  // cycles holding {a,b} and then {c} give a, c, b.
  for (size_t k = 0; k < experiments; ++k) {
    for (const auto& c : cycles) {
      // Missing or non-positive precursor masses never enter the list.
      if (k >= c.precursors.size() || c.precursors[k] <= 0) continue;
      const double m = c.precursors[k];
      bool duplicate = false;
      for (const auto& p : pairs) {
        // A candidate is a duplicate when any kept pair is strictly closer than the window in time
        // and strictly closer than tolerance/1000 in m/z; with 5 mmu that is 0.005, so 500.004
        // within half a minute of 500.000 is dropped.
        duplicate = duplicate || (std::fabs(c.time - p.time) < window_minutes &&
                                  std::fabs(m - p.mass) < tolerance_mmu / 1000.0);
      }
      // Only the first of a cluster is kept, with its own cycle time.
      if (!duplicate) pairs.push_back({m, c.time});
    }
  }
  return pairs;
}

// The exclusion list as the file holds it, read without the host's reader.
std::vector<Pair> ListInFile(const fs::path& method) {
  // The bytes on disk are parsed as JSON directly, so the check does not depend on the host's
  // method reader.
  const auto doc = nlohmann::json::parse(ReadFileText(method));
  std::vector<Pair> pairs;
  for (const auto& device : doc["devices"]) {
    // Only devices of type 0 contribute; in MethodJson that is the mass spectrometer, while the
    // pump has type 3.
    if (device["type"] != 0) continue;
    // Each entry is a two-element array, m/z first and time second.
    for (const auto& e : device["data_dependent"]["exclusion_list"]) pairs.push_back({e[0], e[1]});
  }
  return pairs;
}

void ExpectSamePairs(const std::vector<Pair>& actual, const std::vector<Pair>& expected) {
  // The sizes must match before any index is compared, so a short list stops the test instead of
  // being read past its end.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    // Entries are compared in order, so the right set in another order fails; 1e-9 allows for text
    // conversion of doubles, not for a different value.
    EXPECT_NEAR(actual[i].mass, expected[i].mass, 1e-9) << "entry " << i;
    EXPECT_NEAR(actual[i].time, expected[i].time, 1e-9) << "entry " << i;
  }
}

// ---------------------------------------------------------------------------
// Fixtures

// The script keeps its settings beside itself: the real plug-in in the build's one
// plug-in folder, the code this test links beside the test program. Tests hold a lock
// on each (so the suite's second, comma-locale run waits) and start and end without a
// settings file.
class PluginSettings {
 public:
  // With no argument the file is the plug-in folder's settings file, named by
  // CProcPrefs::kFileName.
  explicit PluginSettings(fs::path path = fs::path(VELMORA_PLUGIN_DIR) / CProcPrefs::kFileName)
      : path_(std::move(path)) {
    // The lock file sits beside the settings file; LOCK_EX blocks until any other holder closes
    // it, and a failed open just runs without a lock.
    lock_ = ::open((path_.string() + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock_ >= 0) ::flock(lock_, LOCK_EX);
    // Removing the file at the start means each test begins from the defaults.
    fs::remove(path_);
  }
  ~PluginSettings() {
    std::error_code ignored;
    // Errors are ignored because a destructor must not throw and the file may already be gone.
    fs::remove(path_, ignored);
    // Closing the descriptor releases the flock taken in the constructor.
    if (lock_ >= 0) ::close(lock_);
  }
  // Binary mode writes the text byte for byte, so "\r\n" stays as two characters.
  void Write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }
  std::string Read() const { return ReadFileText(path_); }

 private:
  fs::path path_;
  int lock_ = -1;
};

// The pump comes first and the mass spectrometer second, so in these methods devices[1] is the
// data-dependent device; unit 1 reads back as mmu and unit 2 as not mmu.
std::string MethodJson(double tolerance, int unit, double window_seconds, const std::vector<Pair>& list = {},
                       bool exclusion = true) {
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& p : list) entries.push_back({p.mass, p.time});
  nlohmann::json doc{
      {"format", "Velmora acquisition method"},
      {"schema_version", 1},
      {"duration_ms", 300000.0},
      {"devices",
       {{{"type", 3}, {"name", "Pump"}},
        {{"type", 0},
         {"name", "Mass spectrometer"},
         {"data_dependent",
          {{"mass_tolerance", tolerance},
           {"mass_tolerance_unit", unit},
           {"exclusion_enabled", exclusion},
           {"exclusion_window_seconds", window_seconds},
           {"exclusion_list", entries}}}}}}};
  return doc.dump(2);
}

class ReacquireBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The project's method folder, where the script also writes its new methods.
    methods_ = fs::path(New<ProjectPaths>()->MethodFolder(""));
  }

  // Writes a method into the project's method folder.
  fs::path WriteMethod(const std::string& name, const std::string& text) {
    const auto path = methods_ / name;
    // An existing file of the same name is overwritten; the keep test relies on this when it
    // rewrites Keep.vmth.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Imports a run as acquired with `method` and opens it.
  fs::path ImportAndOpen(const std::string& run, const std::string& method) {
    // The .vdat is named after the run's stem, e.g. qexactive_dda_metabolomics.vdat, inside the
    // host's home.
    const auto vdat = host_.home() / (fs::path(run).stem().string() + ".vdat");
    const auto source = data::DataFile::Open(DataFile(run));
    // Sample 0 of the raw file is appended with the method's file name recorded, which is how the
    // script later finds the method.
    data::AppendSampleWithMethod(*source, 0, vdat, method);
    // Opening it makes it the active Explore window that ProcessActive reads.
    host_.Open(vdat.string());
    return vdat;
  }

  void RunWithPreferences(bool keep) {
    // The dialog actions are queued before Run because the preferences form is modal: when it
    // appears, the host sets Keep Previous and clicks OK, which saves and lets the run go on.
    host_.ui().On("ScriptPreferences").Check("KeepExclChck", keep ? 1 : 0).Click("SaveBtn");
    host_.Run("ReacquireBuilder");
  }

  std::vector<fs::path> MethodFiles() const {
    std::vector<fs::path> files;
    // Only names are kept, and they are sorted, so comparisons do not depend on directory order.
    for (const auto& entry : fs::directory_iterator(methods_)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
  }

  // Constructed before host_ and destroyed after it, so no settings file exists when the host
  // starts, and none outlives the test.
  PluginSettings settings_;
  // The settings file that the code linked into this test reads; a CProcPrefs used directly here
  // reads this one, not settings_.
  PluginSettings linked_settings_{CProcPrefs::SettingsFile()};
  ScriptTestHost host_;
  fs::path methods_;
};

// ---------------------------------------------------------------------------
// The whole run

TEST_F(ReacquireBuilderTest, ExclusionListHoldsEveryPrecursorTheRunFragmentedOnce) {
  // 5 with unit 1 means 5 mmu; the window is 30 seconds.
  const auto original = WriteMethod("DDA.vmth", MethodJson(5, 1, 30));
  // The bytes are kept so the end of the test can show that the source method is untouched.
  const std::string original_bytes = ReadFileText(original);
  ImportAndOpen(kRun, "DDA.vmth");
  RunWithPreferences(false);

  // 30 s reads as 0 whole minutes, which the run takes as half a minute.
  const auto expected = ExpectedPairs(DataFile(kRun), 5, 0.5);
  // Guards against a vacuous pass: two empty lists would otherwise match.
  ASSERT_GT(expected.size(), 100u);
  // The new name is the source stem, then "_", the entry count and "_excluded", e.g.
  // DDA_150_excluded.vmth for 150 entries.
  const auto saved = methods_ / ("DDA_" + std::to_string(expected.size()) + "_excluded.vmth");
  ASSERT_TRUE(fs::exists(saved)) << saved;
  ExpectSamePairs(ListInFile(saved), expected);
  EXPECT_EQ(ReadFileText(original), original_bytes) << "the method it started from is never changed";

  // Exactly one message appears; it gives the count and the full saved path.
  const auto texts = MessageTexts(host_.ui());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0], std::to_string(expected.size()) +
                          " m/z : retention times added to exclusion list and saved as " + saved.string());
  // Everything else of the method survives: the other device, the tolerance.
  const auto doc = nlohmann::json::parse(ReadFileText(saved));
  // The pump keeps index 0, and the mass spectrometer's settings are carried over.
  EXPECT_EQ(doc["devices"][0]["name"], "Pump");
  EXPECT_EQ(doc["devices"][1]["data_dependent"]["mass_tolerance"], 5.0);
  EXPECT_EQ(doc["devices"][1]["data_dependent"]["exclusion_enabled"], true);
}

TEST_F(ReacquireBuilderTest, KeepPreviousAppendsAfterTheOldEntriesOtherwiseReplacesThem) {
  const std::vector<Pair> old{{100.1, 1.0}, {200.2, 2.0}, {300.3, 3.0}};
  // A 0 s window reads as 0 minutes, which the run takes as half a minute, as in the first test;
  // the tolerance here is 10 mmu.
  const auto expected = ExpectedPairs(DataFile(kRun), 10, 0.5);
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    // Rewritten on each pass, so both passes start from the same three old entries.
    const auto original = WriteMethod("Keep.vmth", MethodJson(10, 1, 0, old));
    ImportAndOpen(kRun, "Keep.vmth");
    RunWithPreferences(keep);
    // The count in the name includes any kept old entries: the expected count plus 3 when keeping.
    const size_t n = expected.size() + (keep ? old.size() : 0);
    const auto saved = methods_ / ("Keep_" + std::to_string(n) + "_excluded.vmth");
    auto want = expected;
    // Old entries come first and new ones follow in the oracle's order.
    if (keep) want.insert(want.begin(), old.begin(), old.end());
    ExpectSamePairs(ListInFile(saved), want);
    // The source method still holds exactly its old list.
    ExpectSamePairs(ListInFile(original), old);
    // The settings file written by OK records the flag as 1 or 0 on its own tab-separated,
    // CRLF-ended line.
    EXPECT_NE(settings_.Read().find("Keep previous exclusion list:\t" + std::string(keep ? "1" : "0") + "\r\n"),
              std::string::npos);
  }
}

TEST_F(ReacquireBuilderTest, CancelInThePreferencesStopsTheRun) {
  WriteMethod("DDA.vmth", MethodJson(5, 1, 30));
  ImportAndOpen(kRun, "DDA.vmth");
  // Keep Previous is ticked but never saved, because Cancel is clicked instead of OK.
  host_.ui().On("ScriptPreferences").Check("KeepExclChck", 1).Click("theCancel");
  host_.Run("ReacquireBuilder");
  // Only the source method is in the folder, so no repeat method was built.
  EXPECT_EQ(MethodFiles(), std::vector<fs::path>{"DDA.vmth"});
  EXPECT_TRUE(MessageBoxes(host_.ui()).empty());
  // Cancel leaves the plug-in settings file without content.
  EXPECT_EQ(settings_.Read(), "") << "Cancel saves nothing";
}

// Another program (here the test, as a second plug-in would) calls the member by
// name through the automation boundary: no dialog, no message, the name it gives.
TEST_F(ReacquireBuilderTest, NoDialogRunThroughTheAutomationBoundary) {
  const auto original = WriteMethod("DDA.vmth", MethodJson(5, 1, 30));
  const std::string original_bytes = ReadFileText(original);
  const auto vdat = host_.home() / "dda.vdat";
  data::AppendSampleWithMethod(*data::DataFile::Open(DataFile(kRun)), 0, vdat, "DDA.vmth");
  // A different file is made active, so the call must work from its arguments alone.
  host_.Open("lcms_ms1_centroided.mzML");  // whatever the user looks at meanwhile

  auto script = As<Automation>(CreateObject("ReacquireBuilder.ProcessClass"));
  // The arguments go across as Variants of the member's types; sample index 1 is the first sample,
  // the one appended from sample 0 of the raw file.
  std::vector<Variant> args{Variant(vdat.string()), Variant(int16_t{1}), Variant("Second injection.vmth")};
  script->Invoke("ProcessWithNoDialog", Args(args));

  EXPECT_TRUE(MessageBoxes(host_.ui()).empty());
  // The new method gets exactly the given name, extension included, and the oracle's list.
  ExpectSamePairs(ListInFile(methods_ / "Second injection.vmth"), ExpectedPairs(DataFile(kRun), 5, 0.5));
  EXPECT_EQ(ReadFileText(original), original_bytes);

  // A failure reaches the caller instead of a message box nobody would answer.
  std::vector<Variant> missing{Variant(vdat.string()), Variant(int16_t{1}), Variant("x.vmth")};
  // Deleting the source makes the second call fail at the method lookup.
  fs::remove(original);
  try {
    script->Invoke("ProcessWithNoDialog", Args(missing));
    FAIL() << "a missing method is a failure";
  } catch (const Error& e) {
    // The failure arrives as an exception with number 55 rather than as a message box.
    EXPECT_EQ(e.number(), 55);
    EXPECT_EQ(e.description(), "The acquisition method file for this sample could not be found in this project.");
  }
  EXPECT_TRUE(MessageBoxes(host_.ui()).empty());
  // The failed call writes no method under the requested name.
  EXPECT_FALSE(fs::exists(methods_ / "x.vmth"));
}

// Bad input: each case names what is wrong, and no method is written.
TEST_F(ReacquireBuilderTest, BadMethodsAndSamplesAreRefusedWithoutWritingAnything) {
  std::string huge = MethodJson(5, 1, 30);
  {
    // 100000 identical entries make a very large method file; the vector lives only inside this
    // block.
    std::vector<Pair> many(100000, Pair{500.0, 1.0});
    huge = MethodJson(5, 1, 30, many);
  }
  nlohmann::json no_ms = nlohmann::json::parse(MethodJson(5, 1, 30));
  // Erasing index 1 leaves only the pump, so no device of type 0 remains.
  no_ms["devices"].erase(1);
  nlohmann::json no_dd = nlohmann::json::parse(MethodJson(5, 1, 30));
  // The mass spectrometer stays, but without its data_dependent object.
  no_dd["devices"][1].erase("data_dependent");
  nlohmann::json newer = nlohmann::json::parse(MethodJson(5, 1, 30));
  // A schema version above the 1 that MethodJson writes.
  newer["schema_version"] = 7;
  struct Case {
    const char* what;
    std::string text;
    std::string message;  // what the user finally sees (prefix)
  };
  // Each message is a prefix naming the step that failed; prefixes ending in a quote are expected
  // to go on to quote the file path.
  const Case cases[] = {
      {"empty", "", "GetDocInfoFromCurrentExplorePane: '"},
      {"not JSON", "<method/>", "GetDocInfoFromCurrentExplorePane: '"},
      {"newer schema", newer.dump(), "GetDocInfoFromCurrentExplorePane: '"},
      {"no mass spectrometer", no_ms.dump(), "GetDocInfoFromCurrentExplorePane: The acquisition method could not be loaded."},
      {"no data-dependent settings", no_dd.dump(), "MakeRepeatMethod: The acquisition method "},
      {"100000 entries", huge, "GetDocInfoFromCurrentExplorePane: '"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh host per case keeps one case's files and messages out of the next.
    ScriptTestHost host;
    const auto methods = fs::path(New<ProjectPaths>()->MethodFolder(""));
    std::ofstream(methods / "Bad.vmth", std::ios::binary) << c.text;
    const auto vdat = host.home() / "run.vdat";
    data::AppendSampleWithMethod(*data::DataFile::Open(DataFile(kRun)), 0, vdat, "Bad.vmth");
    host.Open(vdat.string());
    // OK with default preferences lets the run reach the method.
    host.ui().On("ScriptPreferences").Click("SaveBtn");
    try {
      // Some cases also raise an error after the message; it is caught so the messages can still
      // be checked.
      host.Run("ReacquireBuilder");
    } catch (const Error&) {
      // what the host shows next; the script's own message came first
    }
    const auto texts = MessageTexts(host.ui());
    ASSERT_FALSE(texts.empty());
    // rfind(prefix, 0) == 0 tests that the text starts with the prefix.
    EXPECT_EQ(texts[0].rfind(c.message, 0), 0u) << texts[0];
    // For the quoted-path messages, the full path of Bad.vmth must appear.
    if (c.message.ends_with("'")) {
      EXPECT_NE(texts[0].find((methods / "Bad.vmth").string()), std::string::npos) << "names the file: " << texts[0];
    }
    size_t files = 0;
    // Only Bad.vmth may be in the method folder afterwards.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(methods)) ++files;
    EXPECT_EQ(files, 1u) << "nothing written beside the method";
    // The bad method is left byte for byte as it was written.
    EXPECT_EQ(ReadFileText(methods / "Bad.vmth"), c.text);
  }
  // The newer-schema case runs again on its own to check that Run throws and that the message
  // mentions a newer Velmora.
  const auto newer_texts = [&] {
    ScriptTestHost host;
    const auto methods = fs::path(New<ProjectPaths>()->MethodFolder(""));
    std::ofstream(methods / "N.vmth", std::ios::binary) << newer.dump();
    const auto vdat = host.home() / "run.vdat";
    data::AppendSampleWithMethod(*data::DataFile::Open(DataFile(kRun)), 0, vdat, "N.vmth");
    host.Open(vdat.string());
    host.ui().On("ScriptPreferences").Click("SaveBtn");
    EXPECT_THROW(host.Run("ReacquireBuilder"), Error);
    return MessageTexts(host.ui());
  }();
  ASSERT_FALSE(newer_texts.empty());
  EXPECT_NE(newer_texts[0].find("newer Velmora"), std::string::npos) << newer_texts[0];
}

TEST_F(ReacquireBuilderTest, SampleWithoutAMethodNameAndARunWithoutDependentScans) {
  // The run's own mzML records no method: the method cannot be found.
  host_.Open(kRun);
  host_.ui().On("ScriptPreferences").Click("SaveBtn");
  try {
    host_.Run("ReacquireBuilder");
    FAIL() << "a sample without a method is a failure";
  } catch (const Error& e) {
    // The same number 55 as in the no-dialog test, but this description lacks "in this project".
    EXPECT_EQ(e.number(), 55);
    EXPECT_EQ(e.description(), "The acquisition method file for this sample could not be found.");
  }

  // A survey-only run: the method is saved unchanged under "_0_excluded".
  ScriptTestHost host;
  const auto methods = fs::path(New<ProjectPaths>()->MethodFolder(""));
  // One old entry is already in the list.
  std::ofstream(methods / "Survey.vmth", std::ios::binary) << MethodJson(5, 1, 30, {{123.4, 1.5}});
  const auto vdat = host.home() / "ms1.vdat";
  data::AppendSampleWithMethod(*data::DataFile::Open(DataFile("lcms_ms1_centroided.mzML")), 0, vdat, "Survey.vmth");
  host.Open(vdat.string());
  host.ui().On("ScriptPreferences").Click("SaveBtn");
  host.Run("ReacquireBuilder");
  const auto texts = MessageTexts(host.ui());
  ASSERT_EQ(texts.size(), 1u) << texts.front();
  EXPECT_EQ(texts[0].rfind("0 m/z : retention times added to exclusion list and saved as ", 0), 0u) << texts[0];
  // Keep Previous is clear because no settings file exists, yet with no candidates the old entry
  // is still in the saved method.
  ExpectSamePairs(ListInFile(methods / "Survey_0_excluded.vmth"), {{123.4, 1.5}});
}

// ---------------------------------------------------------------------------
// The method editor

TEST_F(ReacquireBuilderTest, SaveMethodNameRules) {
  struct Case {
    const char* opened;
    const char* added;
    const char* saved;
  };
  const Case cases[] = {
      {"C:\\P\\Methods\\Run.vmth", "_12_excluded", "C:\\P\\Methods\\Run_12_excluded.vmth"},
      {"C:\\P\\Methods\\Run_12_excluded.vmth", "_30_excluded", "C:\\P\\Methods\\Run_30_excluded.vmth"},
      {"C:\\P\\Methods\\my.run.vmth", "_3_excluded", "C:\\P\\Methods\\my.run_3_excluded.vmth"},
      {"C:\\P\\Methods\\top_5_DDA.vmth", "_0_excluded", "C:\\P\\Methods\\top_5_DDA_0_excluded.vmth"},
      {"C:\\P\\Methods\\Run", "_1_excluded", "C:\\P\\Methods\\Run_1_excluded.vmth"},
      {"C:\\P\\Methods\\Run_2_excluded.VMTH", "_4_excluded", "C:\\P\\Methods\\Run_4_excluded.vmth"},
      // The ending is looked for in the file name, never in a folder name.
      {"C:\\P\\My_Lab\\Run_excluded.vmth", "_5_excluded", "C:\\P\\My_Lab\\Run_excluded.vmth_5_excluded.vmth"},
      {"C:\\P\\My_Lab\\Run_1_excluded.vmth", "_6_excluded", "C:\\P\\My_Lab\\Run_6_excluded.vmth"},
  };
  // ResolvePath maps these Windows-style paths to real folders, which must exist before files are
  // written.
  fs::create_directories(ResolvePath("C:\\P\\Methods"));
  fs::create_directories(ResolvePath("C:\\P\\My_Lab"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    std::ofstream(ResolvePath(c.opened), std::ios::binary) << MethodJson(5, 1, 30);
    // A fresh method object for each case, so no name carries over.
    AnMethodCls method;
    ASSERT_TRUE(method.LoadEVQMethod(c.opened));
    // SaveMethod returns the path it wrote. A trailing "_<number>_excluded" is replaced, so
    // Run_12_excluded plus _30_excluded gives Run_30_excluded. .VMTH becomes .vmth and a missing
    // extension is added. Run_excluded.vmth, which has no number, keeps .vmth and gets the suffix
    // after it.
    EXPECT_EQ(method.SaveMethod(c.added), c.saved);
    EXPECT_TRUE(fs::exists(ResolvePath(c.saved)));
  }
  // SaveMethod2 takes the name exactly; a missing folder is refused and names it.
  AnMethodCls method;
  ASSERT_TRUE(method.LoadEVQMethod("C:\\P\\Methods\\Run.vmth"));
  // SaveMethod2 writes to the given path without adding any suffix.
  method.SaveMethod2("C:\\P\\Methods\\Exactly this.vmth");
  EXPECT_TRUE(fs::exists(ResolvePath("C:\\P\\Methods\\Exactly this.vmth")));
  try {
    method.SaveMethod2("C:\\Nowhere\\x.vmth");
    FAIL();
  } catch (const Error& e) {
    // Error 76, with a description that names the missing folder.
    EXPECT_EQ(e.number(), 76);
    EXPECT_NE(e.description().find("Nowhere"), std::string::npos) << e.description();
  }
  // A read-only target is refused and stays as it was.
  const auto locked = ResolvePath("C:\\P\\Methods\\Locked.vmth");
  std::ofstream(locked) << "old";
  // Read permission only, so the write must fail.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_THROW(method.SaveMethod2("C:\\P\\Methods\\Locked.vmth"), Error);
  // The refused save leaves the old content in place.
  EXPECT_EQ(ReadFileText(locked), "old");
}

TEST_F(ReacquireBuilderTest, UpdateExclListOverwritesDeletesOrAppends) {
  std::vector<Pair> ten;
  // Ten entries, m/z 100 to 109 at 1 to 10 minutes.
  for (int i = 0; i < 10; ++i) ten.push_back({100.0 + i, 1.0 + i});
  const std::vector<double> masses{501.0, 502.0, 503.0};
  const std::vector<double> times{5.1, 5.2, 5.3};
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const auto path = WriteMethod("Ten.vmth", MethodJson(5, 1, 30, ten));
    AnMethodCls method;
    ASSERT_TRUE(method.LoadEVQMethod(path.string()));
    // Returns the list length afterwards: 3 when replacing, 10 + 3 when keeping.
    EXPECT_EQ(method.UpdateExclList(masses, times, keep), keep ? 13 : 3);
    // Saved to Out.vmth so the list can be read back from disk.
    method.SaveMethod2((methods_ / "Out.vmth").string());
    auto want = keep ? ten : std::vector<Pair>{};
    for (size_t i = 0; i < masses.size(); ++i) want.push_back({masses[i], times[i]});
    ExpectSamePairs(ListInFile(methods_ / "Out.vmth"), want);
    // AnMethodCls writes a trace of its list operations to kTraceFile.
    const std::string trace = ReadFileText(ResolvePath(AnMethodCls::kTraceFile));
    // The trace must begin with these lines, with one update line for each new entry, in the order
    // 0, 1, 2.
    EXPECT_EQ(trace.rfind("getsurv\r\nget ionsl\r\nupdate 0:2\r\nupdate 1:2\r\nupdate 2:2\r\n", 0), 0u) << trace;
    // "delete 10" and "delete 4" appear only when old entries are replaced; "delete 3" must never
    // appear.
    EXPECT_EQ(trace.find("delete 10\r\n") != std::string::npos, !keep) << trace;
    EXPECT_EQ(trace.find("delete 4\r\n") != std::string::npos, !keep) << trace;
    EXPECT_EQ(trace.find("delete 3\r\n"), std::string::npos) << trace;
  }
}

TEST_F(ReacquireBuilderTest, GetMethodForIndexReadsTheBatchRow) {
  const nlohmann::json batch{{"format", "Velmora acquisition batch"},
                             {"schema_version", 1},
                             {"rows", {{{"method", "Wash.vmth"}}, {{"method", "DDA top5.vmth"}}}}};
  // The batch file lives in the project's batch folder.
  const auto path = fs::path(New<ProjectPaths>()->BatchFolder("")) / "Day.vbat";
  std::ofstream(path, std::ios::binary) << batch.dump();
  AnMethodCls method;
  // Row indexes count from 1, so index 2 is the second row.
  EXPECT_EQ(method.GetMethodForIndex(path.string(), 2), "DDA top5.vmth");
  // Index 3 is past the two rows and throws.
  EXPECT_THROW(method.GetMethodForIndex(path.string(), 3), Error);
}

TEST_F(ReacquireBuilderTest, ToleranceAndExclusionWindowFromTheMethod) {
  struct Case {
    double seconds;
    bool enabled;
    int32_t minutes;
  };
  // The cases fit seconds/60 rounded to the nearest whole minute, with halves going to the even
  // number: 45 s is 0.75 → 1, 30 s is 0.5 → 0, 90 s is 1.5 → 2, 150 s is 2.5 → 2.
  for (const Case& c : {Case{45, true, 1}, Case{30, true, 0}, Case{90, false, 2}, Case{150, true, 2},
                        Case{0, true, 0}, Case{120, true, 2}}) {
    SCOPED_TRACE(c.seconds);
    // Tolerance 7.5 with unit 2, which reads back as not mmu.
    const auto path = WriteMethod("W.vmth", MethodJson(7.5, 2, c.seconds, {}, c.enabled));
    AnMethodCls method;
    ASSERT_TRUE(method.LoadEVQMethod(path.string()));
    EXPECT_EQ(method.ExclTimeWidth(), c.minutes);
    // The start values are the opposite of what is expected, so the test sees GetMassTol set both.
    double tolerance = 0;
    bool mmu = true;
    method.GetMassTol(tolerance, mmu);
    EXPECT_EQ(tolerance, 7.5);
    EXPECT_FALSE(mmu);
    // duration_ms is read back unchanged.
    EXPECT_EQ(method.Duration(), 300000.0);
    // Reading the window switched the exclusion on; the saved method says so.
    method.SaveMethod2((methods_ / "W2.vmth").string());
    // This holds even for the case written with exclusion off.
    EXPECT_EQ(nlohmann::json::parse(ReadFileText(methods_ / "W2.vmth"))["devices"][1]["data_dependent"]
                                   ["exclusion_enabled"],
              true);
  }
  // Without data-dependent settings: 100 mmu and 0 minutes.
  nlohmann::json no_dd = nlohmann::json::parse(MethodJson(5, 1, 30));
  no_dd["devices"][1].erase("data_dependent");
  const auto path = WriteMethod("NoDD.vmth", no_dd.dump());
  AnMethodCls method;
  // Loading reports false without data-dependent settings, yet the object still answers with
  // defaults.
  EXPECT_FALSE(method.LoadEVQMethod(path.string()));
  double tolerance = 0;
  bool mmu = false;
  method.GetMassTol(tolerance, mmu);
  EXPECT_EQ(tolerance, 100.0);
  EXPECT_TRUE(mmu);
  EXPECT_EQ(method.ExclTimeWidth(), 0);
}

TEST_F(ReacquireBuilderTest, DuplicateRule) {
  struct Case {
    const char* what;
    double tolerance;
    bool mmu;
    double window;
    std::vector<Pair> triggers;
    size_t kept;
  };
  // 500.004 - 500.000 is 4 mmu, which is under 5 but not under 2. From 1.0 to 1.5 is exactly the
  // 0.5 window, so it is outside; 1.49 is inside. 0.004 at 500 is 8 ppm. In the last case, 300.0
  // at 3.0 is 2 minutes from the first and is kept, while 300.001 at 2.5 lies within 1 minute and
  // 1 mmu of a kept entry and is dropped.
  const Case cases[] = {
      {"within 5 mmu and 0.3 min", 5, true, 0.5, {{500.000, 1.0}, {500.004, 1.3}}, 1},
      {"outside 2 mmu", 2, true, 0.5, {{500.000, 1.0}, {500.004, 1.3}}, 2},
      {"again after the window", 5, true, 0.5, {{500.000, 1.0}, {500.000, 1.5}}, 2},
      {"just inside the window", 5, true, 0.5, {{500.000, 1.0}, {500.000, 1.49}}, 1},
      {"ppm: 8 ppm apart, 10 ppm tolerance", 10, false, 0.5, {{500.000, 1.0}, {500.004, 1.1}}, 1},
      {"ppm: 8 ppm apart, 5 ppm tolerance", 5, false, 0.5, {{500.000, 1.0}, {500.004, 1.1}}, 2},
      {"the first duplicate decides", 5, true, 1.0, {{300.0, 1.0}, {300.0, 3.0}, {300.001, 2.5}}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MAnProcessing processing;
    // The arguments are the tolerance, whether it is in mmu, and the window in minutes.
    processing.SetTolerance(c.tolerance, c.mmu, c.window);
    for (const auto& t : c.triggers) processing.AddCandidate(t.mass, t.time);
    // Only the kept candidates appear in CandidateMasses.
    EXPECT_EQ(processing.CandidateMasses().size(), c.kept);
  }
}

// ---------------------------------------------------------------------------
// Preferences

TEST_F(ReacquireBuilderTest, PreferencesDialogShowsAndKeepsTheFile) {
  // No file: "Not set", an empty name, both boxes clear.
  host_.ui()
      .On("ScriptPreferences")
      .Expect("BatchTxt", "Text", "Not set")
      .Expect("NewNameTxt", "Text", "")
      .Expect("NewBatchChck", "Value", "0")
      .Expect("KeepExclChck", "Value", "0")
      .Inspect("captions",
               [](Form& form) {
                 // The form caption is the script title plus " Preferences".
                 EXPECT_EQ(form.Caption(), "Build EVQ Repeat Method Preferences");
                 EXPECT_EQ(form.Get<Label>("Label3").Caption(), "Prefernces:");
                 EXPECT_EQ(form.Get<Label>("text1").Caption().rfind("The 'Build EVQ Repeat Method' script", 0), 0u);
               })
      .Set("NewNameTxt", "Second batch")
      .Check("NewBatchChck")
      .Check("KeepExclChck")
      .Click("SetBatchBtn");
  // Answers the file dialog that the Set... click opens, matched by its title, with this path.
  host_.ui().File("C:\\Batches\\Starter.vbat", "Choose a control *.vbat file");
  host_.ui().On("ScriptPreferences").Click("SaveBtn");
  // Runs only the ShowPrefs member, which shows the dialog that the queued actions fill in.
  host_.Run("ReacquireBuilder", "ShowPrefs");
  // Four tab-separated, CRLF-ended lines in a fixed order; the full batch path is stored even
  // though the box shows only the file name.
  const std::string four_lines =
      "Build new batch?\t1\r\nStarter Name:\tC:\\Batches\\Starter.vbat\r\nNew Name:\tSecond batch\r\n"
      "Keep previous exclusion list:\t1\r\n";
  // Read from settings_, the plug-in folder's file that the host's run uses.
  EXPECT_EQ(settings_.Read(), four_lines);

  // Opened again: the file's values; saved again: still exactly four lines.
  host_.ui().On("ScriptPreferences").Expect("BatchTxt", "Text", "Starter.vbat").Expect("KeepExclChck", "Value", "1")
      .Click("SaveBtn");
  // A second save must not add or repeat lines.
  host_.Run("ReacquireBuilder", "ShowPrefs");
  EXPECT_EQ(settings_.Read(), four_lines);

  // Lines in any order, unknown and short lines skipped, "2" is not yes.
  linked_settings_.Write("junk\r\nKeep previous exclusion list:\t2\r\nNew Name:\tB\r\nother\tvalue\r\n");
  // Reads linked_settings_, the file the in-process code uses.
  CProcPrefs prefs;
  prefs.LoadPrefs();
  // Only "1" counts as yes.
  EXPECT_FALSE(prefs.KeepExclList());
  EXPECT_EQ(prefs.NewBatch(), "B");
}

TEST_F(ReacquireBuilderTest, DamagedSettingsFileStopsARunWith334) {
  WriteMethod("DDA.vmth", MethodJson(5, 1, 30));
  ImportAndOpen(kRun, "DDA.vmth");
  // An empty file and a non-numeric flag are both treated as damage.
  for (const char* text : {"", "Keep previous exclusion list:\tyes\r\n"}) {
    SCOPED_TRACE(text);
    linked_settings_.Write(text);
    CProcPrefs prefs;
    // LoadPrefs throws on either text.
    EXPECT_THROW(prefs.LoadPrefs(), Error);
    try {
      // Constructing MAnProcessing fails by itself, so a run stops before any work is done.
      MAnProcessing processing;
      FAIL();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), 334);
      // In both cases the error is number 334 with this fixed text.
      EXPECT_EQ(e.description(), "Script can be started only from the Velmora PX Explore module.");
    }
  }
  // No method was written.
  EXPECT_EQ(MethodFiles(), std::vector<fs::path>{"DDA.vmth"});
}

TEST(ReacquireBuilder, DeclaresTheContractAndProcessWithNoDialog) {
  ScriptTestHost host;
  auto script = As<Automation>(CreateObject("ReacquireBuilder.ProcessClass"));
  // The member names come back in exactly this order, with ProcessWithNoDialog last.
  EXPECT_EQ(script->MemberNames(),
            (std::vector<std::string>{"ProcessActive", "ShowDesc", "BatchStart", "BatchEnd", "SampleStart", "ShowPrefs",
                                      "SampleEnd", "ProcessWithNoDialog"}));
  // The description form is found by its caption, the title plus " Description"; clicking Command1
  // closes it.
  host.ui().On("Build EVQ Repeat Method Description")
      .Inspect("text", [](Form& form) {
        EXPECT_EQ(form.Get<TextBox>("Text1").Text().rfind(
                      "The 'Build EVQ Repeat Method' script will make a new(subsequent) EVQ method", 0),
                  0u);
        EXPECT_NE(form.Get<TextBox>("Text1").Text().find("\r\n\r\nThis script is compatible with Velmora RX.\r\n"),
                  std::string::npos);
      })
      .Click("Command1");
  host.Run("ReacquireBuilder", "ShowDesc");
  // The batch hooks run without showing any message.
  for (const char* hook : {"BatchStart", "BatchEnd"}) host.Run("ReacquireBuilder", hook);
  EXPECT_TRUE(MessageBoxes(host.ui()).empty());
}

// The example a user reads is the fixture: method new, import --method, the run,
// method show. Its list is the oracle's.
TEST(ReacquireBuilderExample, BuildsTheRepeatMethodFromTheCommandLineToTheNewMethod) {
  // Takes the lock and clears the plug-in folder's settings file for this free-standing test too.
  PluginSettings settings;
  // A temporary Velmora home, so the example's project folders belong to this test alone.
  ScopedVelmoraHome home;
  const auto out = fs::path(home.path()) / "out";
  // Replays the example session and writes what it showed into out.
  PlayExampleSession("reacquirebuilder", out);
  // The default project's method folder inside that home.
  const auto methods = fs::path(home.path()) / "Projects" / "Default" / "Acquisition Methods";
  const auto expected = ExpectedPairs(DataFile(kRun), 5, 0.5);
  ExpectSamePairs(ListInFile(methods / ("DDA top5_" + std::to_string(expected.size()) + "_excluded.vmth")), expected);
  // The starting method still has an empty exclusion list.
  EXPECT_TRUE(ListInFile(methods / "DDA top5.vmth").empty());
  // The shown method's text, read from the session's output.
  const std::string shown = ReadFileText(out / "document1_pane3.txt");
  EXPECT_NE(shown.find("Exclusion list: " + std::to_string(expected.size()) + " entries"), std::string::npos) << shown;
  // The summary line gives the tolerance, the exclusion state and the window as the method holds
  // them.
  EXPECT_NE(shown.find("mass tolerance 5 mmu, exclusion on, window 30 s"), std::string::npos) << shown;
}

}  // namespace
}  // namespace velmora::host::testing
