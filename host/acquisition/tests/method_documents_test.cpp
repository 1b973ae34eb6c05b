// The host's method and batch documents: what the files hold, what a script reaches
// through the object model, what is refused and how, and what a save does to the
// files around it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/host/acquisition.h"
#include "velmora/framework/paths.h"
#include "velmora/host/acquisition/import_method.h"
#include "velmora/host/acquisition/method_command.h"
#include "velmora/host/acquisition/method_file.h"
#include "velmora/host/acquisition/register.h"
#include "velmora/host/platform/scoped_home.h"

namespace velmora::host {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Returns the file's bytes unchanged, or an empty string if the file cannot be opened.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds a valid method with an autosampler (type 2) holding an unknown "tray", a mass
// spectrometer holding unknown "experiments" and a top-level "column"; the unknown members test
// that they are kept.
json Method(json exclusion_list = json::array()) {
  return json{{"format", "Velmora acquisition method"},
              {"schema_version", 1},
              {"duration_ms", 600000},
              {"column", "C18, 150 mm"},
              {"devices",
               {{{"type", 2}, {"name", "Autosampler"}, {"tray", 54}},
                {{"type", 0},
                 {"name", "Mass spectrometer"},
                 {"experiments", {{{"scan", "survey"}}}},
                 {"data_dependent",
                  {{"mass_tolerance", 5},
                   {"mass_tolerance_unit", 1},
                   {"exclusion_enabled", false},
                   {"exclusion_window_seconds", 45},
                   {"exclusion_list", std::move(exclusion_list)}}}}}}};
}

class MethodDocumentsTest : public ::testing::Test {
 protected:
  // Registration runs before each test so New can create the components.
  void SetUp() override { RegisterAcquisitionComponents(); }
  fs::path Write(const std::string& name, const std::string& text) {
    // Files go under home_'s folder, so the tests write nowhere else.
    const auto path = fs::path(home_.path()) / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  ScopedVelmoraHome home_;
};

TEST_F(MethodDocumentsTest, ObjectModelWalksDevicesAndEditsTheExclusionList) {
  const auto path = Write("Run.vmth", Method({{500.123456789012, 3.25}, {600.5, 4.0}}).dump());
  const std::string original = Slurp(path);
  auto method = New<MethodDocuments>()->OpenMethod(path.string());
  EXPECT_EQ(method->Duration(), 600000.0);
  int32_t type = 99;
  // The first device is the autosampler, type 2, and it is not a MassSpecMethod.
  EXPECT_FALSE(Is<MassSpecMethod>(method->GetFirstDevice(type)));
  EXPECT_EQ(type, 2);
  const Ref<Object> ms = method->GetNextDevice(type);
  EXPECT_EQ(type, device_type::kMassSpectrometer);
  // The walk ends after the two devices.
  EXPECT_TRUE(method->GetNextDevice(type).IsNothing());
  EXPECT_EQ(type, device_type::kEndOfList);

  // By name, as scripts ask for it.
  auto settings = As<DataDependSettings>(As<Automation>(ms)->Invoke("GetDataDependSvr").ToObject());
  ASSERT_TRUE(settings);
  double tolerance = 0;
  int16_t unit = 0;
  settings->MassTolerance(tolerance, unit);
  EXPECT_EQ(tolerance, 5.0);
  EXPECT_EQ(unit, tolerance_unit::kMmu);
  EXPECT_FALSE(settings->ExclusionEnabled());
  EXPECT_EQ(settings->ExclusionWindow(), 45.0);
  ASSERT_EQ(settings->ExclusionCount(0), 2);
  // Setting entry 1, appending (700, 5) and deleting entry 0 leaves [[601.25, 4.5], [700, 5]],
  // which the saved copy is checked against.
  settings->SetExclusionEntry(0, 1, 601.25, 4.5);
  settings->AppendExclusionEntry(0, 700.0, 5.0);
  settings->DeleteExclusionEntry(0, 0);
  settings->ExclusionEnabled(true);
  // After those edits the list has two entries, so index 2 is out of range.
  EXPECT_THROW(settings->GetExclusionEntry(0, 2, tolerance, tolerance), Error);
  EXPECT_THROW(settings->ExclusionCount(1), Error);
  // Unit code 3 is neither mmu nor ppm.
  EXPECT_THROW(settings->SetMassTolerance(5, 3), Error);

  const auto copy = fs::path(home_.path()) / "Copy.vmth";
  method->SaveAs(copy.string());
  EXPECT_EQ(Slurp(path), original) << "saving under another name never touches the original";
  const json saved = json::parse(Slurp(copy));
  EXPECT_EQ(saved["devices"][1]["data_dependent"]["exclusion_list"], json::parse("[[601.25, 4.5], [700.0, 5.0]]"));
  EXPECT_EQ(saved["devices"][1]["data_dependent"]["exclusion_enabled"], true);
  // What the host does not interpret is kept as it was.
  EXPECT_EQ(saved["column"], "C18, 150 mm");
  EXPECT_EQ(saved["devices"][0]["tray"], 54);
  EXPECT_EQ(saved["devices"][1]["experiments"][0]["scan"], "survey");
  // Masses and times survive a save bit for bit.
  auto reopened = New<MethodDocuments>()->OpenMethod(copy.string());
  reopened->GetFirstDevice(type);
  auto again = As<MassSpecMethod>(reopened->GetNextDevice(type))->GetDataDependSvr();
  double mass = 0, time = 0;
  again->GetExclusionEntry(0, 0, mass, time);
  EXPECT_EQ(mass, 601.25);
  EXPECT_EQ(reopened->FileName(), copy.string());
  // Reading the saved copy and writing it again gives the same text, so the output is stable.
  EXPECT_EQ(acquisition::MethodText(acquisition::ReadMethodFile(copy.string())), Slurp(copy));
}

TEST_F(MethodDocumentsTest, DocumentsThatCannotBeReadAreRefusedNamingTheFile) {
  json newer = Method();
  newer["schema_version"] = 2;
  json bad_unit = Method();
  bad_unit["devices"][1]["data_dependent"]["mass_tolerance_unit"] = 3;
  // The single exclusion entry holds one number instead of a pair.
  json bad_entry = Method(json::array({json::array({500.0})}));
  json huge_list = json::array();
  // 100000 entries exceed the instrument limit, so the size check refuses the list.
  for (int i = 0; i < 100000; ++i) huge_list.push_back({500.0 + i * 1e-3, 1.0});
  json no_devices = Method();
  no_devices.erase("devices");
  json batch{{"format", "Velmora acquisition batch"}, {"schema_version", 1}, {"rows", json::array()}};
  struct Case {
    const char* what;
    std::string text;
    int32_t number;
    const char* says;
  };
  // Every case fails in document checking and is expected to carry error number 321.
  const Case cases[] = {
      {"empty", "", 321, "the file is empty"},
      {"blank", " \r\n", 321, "the file is empty"},
      {"not JSON", "{\"format\": ", 321, "it is not JSON"},
      {"not an object", "[1, 2]", 321, "not a JSON object"},
      {"a batch", batch.dump(), 321, "\"format\" is not \"Velmora acquisition method\""},
      {"newer schema", newer.dump(), 321, "newer Velmora (acquisition method schema version 2)"},
      {"no devices", no_devices.dump(), 321, "has no \"devices\""},
      {"unknown unit", bad_unit.dump(), 321, "neither 1 (mmu) nor 2 (ppm)"},
      {"half an entry", bad_entry.dump(), 321, "exclusion entry 0 is not a pair"},
      {"100000 entries", Method(huge_list).dump(), 321, "holds 100000 entries; an instrument's list holds at most"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = Write("Bad.vmth", c.text);
    try {
      New<MethodDocuments>()->OpenMethod(path.string());
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
      // Each message must also name the file that was refused.
      EXPECT_NE(e.description().find(path.string()), std::string::npos) << e.description();
    }
  }
  try {
    New<MethodDocuments>()->OpenMethod((fs::path(home_.path()) / "missing.vmth").string());
    ADD_FAILURE();
  } catch (const Error& e) {
    // A missing file fails before parsing, with the not-found number 53.
    EXPECT_EQ(e.number(), 53);
  }
}

TEST_F(MethodDocumentsTest, SavesThatCannotBeDoneChangeNothing) {
  const auto path = Write("Run.vmth", Method().dump());
  auto method = New<MethodDocuments>()->OpenMethod(path.string());
  try {
    // The folder does not exist; the save must fail with 76, name the folder, and not create it.
    method->SaveAs((fs::path(home_.path()) / "no folder" / "x.vmth").string());
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 76);
    EXPECT_NE(e.description().find("no folder"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(fs::path(home_.path()) / "no folder"));
  const auto locked = Write("Locked.vmth", "old");
  // The target is made read-only; the failed save must leave its old contents.
  fs::permissions(locked, fs::perms::owner_read);
  EXPECT_THROW(method->SaveAs(locked.string()), Error);
  EXPECT_EQ(Slurp(locked), "old");
  EXPECT_EQ(method->FileName(), path.string()) << "a failed save leaves the document where it was";
}

TEST_F(MethodDocumentsTest, BatchRowsAndTheirMethods) {
  const json doc{{"format", "Velmora acquisition batch"},
                 {"schema_version", 1},
                 {"rows",
                  {{{"sample_name", "Blank"}, {"method", "Wash.vmth"}, {"data_file", "C:\\Data\\b.vdat"}},
                   {{"sample_name", "QC 1"}, {"method", "DDA top5.vmth"}, {"data_file", "C:\\Data\\b.vdat"}}}}};
  const auto path = Write("Day.vbat", doc.dump());
  auto batch = New<BatchDocument>();
  batch->Open(path.string());
  EXPECT_EQ(batch->RowCount(), 2);
  // Batch rows are numbered from 1, so row 2 is the second row.
  EXPECT_EQ(batch->MethodName(2), "DDA top5.vmth");
  EXPECT_EQ(batch->SampleName(1), "Blank");
  // With two rows, 0 and 3 are both out of range.
  EXPECT_THROW(batch->MethodName(0), Error);
  EXPECT_THROW(batch->MethodName(3), Error);
  // The parsed JSON is compared rather than the text, since member order and spacing differ from
  // doc.dump().
  EXPECT_EQ(json::parse(acquisition::BatchText(acquisition::ReadBatchFile(path.string()))), doc);
}

TEST_F(MethodDocumentsTest, MethodCommandMakesAndShowsAMethod) {
  const std::string created = acquisition::RunMethodCommand(
      {"new", "DDA top5", "--tolerance", "5", "--unit", "ppm", "--exclusion-window", "20", "--duration", "12.5"});
  // A bare name lands in the default project's method folder under the home folder.
  const fs::path path = fs::path(home_.path()) / "Projects" / "Default" / "Acquisition Methods" / "DDA top5.vmth";
  EXPECT_EQ(created, "Created " + path.string() + "\n");
  const json doc = json::parse(Slurp(path));
  EXPECT_EQ(doc["schema_version"], 1);
  EXPECT_EQ(doc["duration_ms"], 750000.0);
  EXPECT_EQ(doc["devices"][0]["type"], 0);
  EXPECT_EQ(doc["devices"][0]["data_dependent"]["mass_tolerance_unit"], 2);
  EXPECT_EQ(doc["devices"][0]["data_dependent"]["exclusion_window_seconds"], 20.0);
  // Giving the name with its extension finds the same file.
  const std::string shown = acquisition::RunMethodCommand({"show", "DDA top5.vmth"});
  EXPECT_NE(shown.find("Data-dependent: mass tolerance 5 ppm, exclusion on, window 20 s"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Duration: 12.5 min"), std::string::npos) << shown;

  struct Refusal {
    std::vector<std::string> words;
    int32_t number;
    const char* says;
  };
  const Refusal refusals[] = {
      {{"new", "DDA top5"}, 58, "File already exists"},
      {{"new"}, 5, "method new needs a NAME"},
      {{"new", "x", "--tolerance", "-1"}, 5, "--tolerance takes a number of 0 or more"},
      {{"new", "x", "--unit", "da"}, 5, "--unit takes mmu or ppm"},
      {{"new", "x", "--colour"}, 5, "does not take '--colour'"},
      {{"show", "nothing here"}, 53, "File not found"},
      {{"delete", "x"}, 5, "method takes new or show"},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.words.front());
    try {
      acquisition::RunMethodCommand(r.words);
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), r.number);
      EXPECT_NE(e.description().find(r.says), std::string::npos) << e.description();
    }
  }
  // None of the refused "x" commands left a file behind.
  EXPECT_FALSE(fs::exists(path.parent_path() / "x.vmth"));
  // --replace is accepted like --overwrite, and --no-data-dependent writes no data_dependent
  // member.
  acquisition::RunMethodCommand({"new", "DDA top5", "--no-data-dependent", "--replace"});
  EXPECT_FALSE(json::parse(Slurp(path))["devices"][0].contains("data_dependent"));
}

TEST_F(MethodDocumentsTest, ImportMethodNames) {
  // An empty name gives no method, a bare name gains ".vmth", an existing extension keeps its
  // case, and names with a folder are refused.
  EXPECT_EQ(acquisition::ImportMethodName(""), std::nullopt);
  EXPECT_EQ(acquisition::ImportMethodName("DDA top5"), "DDA top5.vmth");
  EXPECT_EQ(acquisition::ImportMethodName("Run.VMTH"), "Run.VMTH");
  EXPECT_THROW(acquisition::ImportMethodName("C:\\Methods\\Run.vmth"), Error);
  EXPECT_THROW(acquisition::ImportMethodName("sub/Run"), Error);
  ASSERT_TRUE(acquisition::MissingMethodWarning(std::string("Nope.vmth")));
  EXPECT_NE(acquisition::MissingMethodWarning(std::string("Nope.vmth"))->find("Nope.vmth"), std::string::npos);
  // Once "Here" has been created, no missing-method warning is given for it.
  acquisition::RunMethodCommand({"new", "Here"});
  EXPECT_EQ(acquisition::MissingMethodWarning(std::string("Here.vmth")), std::nullopt);
}

}  // namespace
}  // namespace velmora::host
