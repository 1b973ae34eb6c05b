// IonBlocker as a user meets it: a real spectrum shown in the host, the dialog driven
// by the scripted user, the exclusion list, the stored settings and the messages read
// afterwards; every list is recomputed here from the points the host shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "make_exclusion_list_form.h"
#include "velmora/framework/components.h"
#include "velmora/framework/forms.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::ionblocker {
namespace {

namespace fs = std::filesystem;
using host::testing::MessageBoxes;
using host::testing::ReadFileText;
using velmora::testing::InUserLocale;

// The scripted user's actions are keyed by this name, so it must match the name the form's
// constructor passes to Form.
const std::string kForm = "MakeExclusionListForm";

class IonBlockerTest : public ::testing::Test {
 protected:
  ScriptedUi& ui() { return host_.ui(); }
  // Each call appends to the actions the scripted user plays on the form; they accumulate until
  // the next Run opens it, so one Run can play several Dialog() chains.
  ScriptedUi::FormActions& Dialog() { return ui().On(kForm); }

  // The run's TIC, and below it the spectrum at `minutes` as the active pane.
  Ref<SpectrumData> ShowSpectrum(const std::string& run, double minutes) {
    // The document is kept in document_ for the whole test; the TIC shown with it is not a
    // spectrum, so FormLoad only finds one once the spectrum below is shown.
    document_ = host_.workspace().OpenSample(host::testing::DataFile(run).string(), 1, 0);
    auto spectrum = New<MassSpectrum>();
    spectrum->VdatFileName(host::testing::DataFile(run).string());
    // Minutes become seconds, for example 4.855 min gives 291.3 s, and the same time is passed as
    // both ends so a single scan is selected.
    const auto seconds = static_cast<float>(minutes * 60.0);
    spectrum->SelectSpectrum(1, 0, 0, seconds, seconds);
    Ref<Object> window;
    // Shown in a window, the spectrum becomes the active pane, whose first series FormLoad takes
    // as spectrum_.
    document_->ShowDataInWindow(spectrum, 0, window);
    return spectrum;
  }

  // Runs the script by the name the host knows it under; the queued dialog actions are played
  // during this call.
  void Run() { host_.Run("IonBlocker"); }

  // Maps a path typed on drive C to where the test host keeps that drive, so files can be prepared
  // and read back directly.
  fs::path DriveC(const std::string& name) const { return fs::path(ResolvePath("C:\\" + name)); }

  // What the list must hold for the spectrum as the host now shows it.
  static std::string Expected(SpectrumData& spectrum, double threshold) {
    // The same rule as ExclusionListText, repeated here: strictly above the threshold, points 1 to
    // PointCount, four decimals in the user's locale, and one CR LF at the end, so an empty
    // selection gives just "\r\n".
    std::string text;
    for (int32_t i = 1; i <= spectrum.PointCount(); ++i) {
      if (spectrum.YValue(i) > threshold) text += Format(spectrum.XValue(i), "0.0000") + "\t0.0\t";
    }
    return text + "\r\n";
  }

  host::testing::ScriptTestHost host_;
  std::shared_ptr<host::Document> document_;
};

constexpr const char* kDda = "qexactive_dda_metabolomics.mzML";
constexpr const char* kProfile = "ms1_profile_spectra.mzML";

TEST_F(IonBlockerTest, TheDialogAsItOpensAndItsSettingsKeptForTheNextRun) {
  ShowSpectrum(kDda, 4.855);
  Dialog()
      .Inspect("layout",
               [](Form& form) {
                 EXPECT_EQ(form.Caption(), "IonBlocker");
                 // The six hidden centroid rows take 750 from each height and top: the client area
                 // goes from 3570 to 2820, the frame from 1695 to 945 and the buttons from 3000 to
                 // 2250.
                 EXPECT_EQ(form.ClientHeight(), 3570 - 750);
                 EXPECT_EQ(form.Get<Frame>("Frame1").Height(), 1695 - 750);
                 EXPECT_EQ(form.Get<CommandButton>("OK").Top(), 3000 - 750);
                 EXPECT_EQ(form.Get<CommandButton>("OK").Caption(), "Export");
                 EXPECT_EQ(form.Get<CommandButton>("Cancel").Top(), 3000 - 750);
                 EXPECT_EQ(form.Get<Label>("Label2").Caption(), "Exclusion List File Name:");
                 for (const char* name : {"CentroidHeightTitle", "CentroidHeightEdit", "CentroidHeightUnits",
                                          "CentroidMergeTitle", "CentroidMergeEdit", "CentroidMergeUnits"}) {
                   EXPECT_FALSE(form.Find(name)->Visible()) << name;
                   // A centroided spectrum: nothing to centroid, the options are off too.
                   EXPECT_FALSE(form.Find(name)->Enabled()) << name;
                 }
               })
      .Expect("TextFileName", "Text", "C:\\Exclusion List.txt")
      .Expect("ThresholdEdit", "Text", "1")
      .Expect("CentroidHeightEdit", "Text", "50")
      .Expect("CentroidMergeEdit", "Text", InUserLocale("0.1"))
      .Set("TextFileName", "C:\\kept.txt")
      .Set("ThresholdEdit", InUserLocale("12345.5"))
      .Click("OK");
  Run();
  // No message box means every field passed its check and the list was written.
  EXPECT_TRUE(MessageBoxes(ui()).empty());
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, "TextFileName"), "C:\\kept.txt");
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, "ThresholdEdit"), InUserLocale("12345.5"));
  // The hidden centroid fields are saved too, still holding their defaults.
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, "CentroidHeightEdit"), "50");
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, "CentroidMergeEdit"), InUserLocale("0.1"));
  // The second run loads the values the first one saved; Cancel closes it without exporting.
  Dialog().Expect("TextFileName", "Text", "C:\\kept.txt").Expect("ThresholdEdit", "Text", InUserLocale("12345.5")).Click(
      "Cancel");
  Run();
}

TEST_F(IonBlockerTest, ThePointsAboveTheThresholdStrictlyInOneLine) {
  auto spectrum = ShowSpectrum(kDda, 4.855);
  ASSERT_EQ(spectrum->CentroidFlag(), 1);
  const int32_t points_before = spectrum->PointCount();
  // The threshold equal to one point's intensity (the strongest a threshold can
  // reach): that point is not exported, the ones just above it are.
  double at = 0.0;
  for (int32_t i = 1; i <= spectrum->PointCount(); ++i) {
    // The strongest intensity that is not above 1e6, so that it still lies within the threshold
    // field's range of 0 to 1000000.
    if (spectrum->YValue(i) > at && spectrum->YValue(i) <= 1e6) at = spectrum->YValue(i);
  }
  ASSERT_GT(at, 0.0);
  // The typed text must read back as exactly `at`, or the equal-threshold case would not test the
  // strict comparison.
  ASSERT_EQ(ToDouble(GeneralNumber(at)), at);
  const struct {
    std::string threshold;
    double value;
  } cases[] = {{"0", 0.0}, {GeneralNumber(at), at}, {GeneralNumber(at / 2), at / 2}, {"1000000", 1e6}};
  for (const auto& c : cases) {
    Dialog().Set("ThresholdEdit", c.threshold).Click("OK");
    Run();
    // Each case replaces the same list whole, so only the last export is read.
    const std::string list = ReadFileText(DriveC("Exclusion List.txt"));
    EXPECT_EQ(list, Expected(*spectrum, c.value)) << c.threshold;
    EXPECT_EQ(list.find('\n'), list.size() - 1) << c.threshold;
  }
  // A centroided spectrum is written as it is.
  EXPECT_EQ(spectrum->PointCount(), points_before);
  EXPECT_TRUE(MessageBoxes(ui()).empty());
}

TEST_F(IonBlockerTest, AProfileSpectrumIsCentroidedOnceAndShownAsItsCentroids) {
  auto spectrum = ShowSpectrum(kProfile, 6.4);
  ASSERT_EQ(spectrum->CentroidFlag(), 0);
  ASSERT_EQ(spectrum->PointCount(), 120544);
  // The first Export centroids, then fails on a read-only list; the second, after
  // the list is writable again, does not centroid the centroids again.
  const fs::path list = DriveC("Exclusion List.txt");
  // The list already exists and is made read-only, so the first Export centroids the spectrum and
  // then fails on the write.
  fs::create_directories(list.parent_path());
  std::ofstream(list) << "the previous list\r\n";
  fs::permissions(list, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  int32_t after_first = 0;
  Dialog()
      .Inspect("options enabled for a profile spectrum",
               [](Form& form) { EXPECT_TRUE(form.Find("CentroidHeightEdit")->Enabled()); })
      .Set("ThresholdEdit", "1000")
      .Click("OK")
      .Inspect("after the failed export", [&](Form&) {
        // The point count after centroiding is taken while the dialog is still open, because
        // ExportClick does not unload on an error; write permission is then given back.
        after_first = spectrum->PointCount();
        fs::permissions(list, fs::perms::owner_write, fs::perm_options::add);
      });
  // A second click on the same open form: the centroid flag is now 1, so the points are left as
  // they are and only the write is repeated.
  Dialog().Click("OK");
  Run();
  const auto boxes = MessageBoxes(ui());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, "Error");
  // rfind at position 0 tests that the message starts with the name as the user typed it, not the
  // resolved path.
  EXPECT_EQ(boxes[0].text.rfind("The exclusion list cannot be written to \"C:\\Exclusion List.txt\".", 0), 0u)
      << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("read-only"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(spectrum->CentroidFlag(), 1);
  EXPECT_LT(after_first, 120544 / 4);
  // An unchanged count shows that the second Export did not centroid the centroids.
  EXPECT_EQ(spectrum->PointCount(), after_first);
  EXPECT_EQ(ReadFileText(list), Expected(*spectrum, 1000));
}

TEST_F(IonBlockerTest, BadFieldsAndPlacesAreRefusedTheDialogKeepsWhatWasTyped) {
  ShowSpectrum(kDda, 4.855);
  const fs::path existing = DriveC("existing.txt");
  fs::create_directories(existing.parent_path());
  std::ofstream(existing) << "kept\r\n";
  fs::create_directories(DriveC("a folder"));
  // The suite runs as root, whom the system lets write anything: the bits decide.
  fs::create_directories(DriveC("read-only folder"));
  ::chmod(DriveC("read-only folder").c_str(), 0555);
  // A copied run stands at the typed path, so refusing to overwrite it can be checked against the
  // original bytes.
  fs::copy_file(host::testing::DataFile(kDda), DriveC("run.mzML"));
  const std::string range = "This field must be a number between ";
  const struct {
    const char* name;
    std::string file;
    std::string threshold;
    std::string text;  // the message starts with it
  } cases[] = {
      {"no file name", "", "1", kNoFileNameText},
      {"threshold not a number", "C:\\existing.txt", "abc", range + "0 and 1000000."},
      {"threshold above the range", "C:\\existing.txt", "1000001", range + "0 and 1000000."},
      {"threshold negative", "C:\\existing.txt", "-1", range + "0 and 1000000."},
      {"folder missing", "C:\\No Such Folder\\list.txt", "1",
       "The exclusion list cannot be written to \"C:\\No Such Folder\\list.txt\": its folder does not exist."},
      {"a folder, not a file", "C:\\a folder", "1", "The exclusion list cannot be written to \"C:\\a folder\"."},
      {"a new list in a read-only folder", "C:\\read-only folder\\list.txt", "1",
       "The exclusion list cannot be written to \"C:\\read-only folder\\list.txt\". Path/File access error: '" +
           DriveC("read-only folder/list.txt").string() + "' cannot be written (its folder"},
      {"a run in place of a list", "C:\\run.mzML", "1",
       "The exclusion list cannot be written to \"C:\\run.mzML\". Path/File access error: '" +
           DriveC("run.mzML").string() + "' cannot be written (it is an mzML run;"},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    // After each refused Export the dialog stays open with the fields as typed; Cancel then ends
    // that run.
    Dialog()
        .Set("TextFileName", c.file)
        .Set("ThresholdEdit", c.threshold)
        .Click("OK")
        .Expect("TextFileName", "Text", c.file)
        .Expect("ThresholdEdit", "Text", c.threshold)
        .Click("Cancel");
    Run();
    const auto boxes = MessageBoxes(ui());
    // Message boxes accumulate over the runs, so each case must add exactly one.
    ASSERT_EQ(boxes.size(), ++seen) << c.name;
    EXPECT_EQ(boxes.back().title, "Error") << c.name;
    EXPECT_EQ(boxes.back().text.substr(0, c.text.size()), c.text) << c.name << ": " << boxes.back().text;
  }
  // None of the refused exports left a file behind or changed one.
  EXPECT_EQ(ReadFileText(existing), "kept\r\n");
  EXPECT_FALSE(fs::exists(DriveC("No Such Folder")));
  EXPECT_TRUE(fs::is_empty(DriveC("read-only folder")));
  EXPECT_EQ(ReadFileText(DriveC("run.mzML")), ReadFileText(host::testing::DataFile(kDda)));
  // Fields that pass their checks are kept even when the list cannot be written:
  // the user corrects the place, not the threshold, next time.
  EXPECT_EQ(GetAppSetting(kSettingsApp, kSettingsSection, "TextFileName"), "C:\\run.mzML");
}

TEST_F(IonBlockerTest, WithoutASpectrumTheDialogSaysSoAndCloses) {
  // No document at all, then a run's TIC active.
  Run();
  document_ = host_.workspace().OpenSample(host::testing::DataFile(kDda).string(), 1, 0);
  Run();
  const auto boxes = MessageBoxes(ui());
  ASSERT_EQ(boxes.size(), 2u);
  for (const auto& box : boxes) {
    EXPECT_EQ(box.text, kNoSpectrumText);
    EXPECT_EQ(box.title, "Error");
  }
  // FormLoad unloads the form on its error, so no export is ever reached.
  EXPECT_FALSE(fs::exists(DriveC("Exclusion List.txt")));
}

TEST_F(IonBlockerTest, TheHostKnowsProcessActiveAlone) {
  const host::LoadedPlugin* plugin = host_.runtime().loader().FindScript("IonBlocker");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->libraryName, "Project1");
  ASSERT_EQ(plugin->classes.size(), 1u);
  // The class lists only ProcessActive, as ProcessClass::Members declares.
  EXPECT_EQ(plugin->classes[0].members, std::vector<std::string>{"ProcessActive"});
}

}  // namespace
}  // namespace velmora::ionblocker
