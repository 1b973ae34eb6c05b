// SampleSplitter as a user meets it: data files in the project's Data folder, the
// window driven tab by tab, and the files it leaves read back with the host's own
// reader and export. Every copy is checked against the source sample through
// `velmora export`'s writer: the two mzML texts must be the same bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "three_injections.h"
#include "velmora/framework/forms.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

namespace fs = std::filesystem;

// Caption every test passes to host_.ui().On to reach SampleSplitter's window and its controls.
constexpr const char* kForm = "Sample Splitter";
// Bundled runs, indexed by the tests: kRuns[1] is the centroided MS1 run, and kRuns[3] is the UV
// run whose trace is read as one ADC channel.
const char* const kRuns[] = {"qexactive_dda_metabolomics.mzML", "lcms_ms1_centroided.mzML",
                             "qexactive_dda_metabolomics.zlib.mzML", "uv_280nm_absorbance.mzML"};

// The mzML text `velmora export` writes for a sample (from 0).
std::string Exported(const fs::path& file, size_t sample) {
  // concat extends the file name itself rather than adding a path part, so four.vdat with sample 2
  // gives four.vdat.sample2.mzML beside it.
  const fs::path out = fs::path(file).concat(".sample" + std::to_string(sample) + ".mzML");
  data::ExportMzml(*data::DataFile::Open(file), sample, out);
  std::string text = ReadFileText(out);
  // The export is deleted once read, so repeated calls and later checks on the folder never find
  // it.
  fs::remove(out);
  return text;
}

// Reopens the file on each call, so the count is whatever is on disk at that moment.
size_t SamplesIn(const fs::path& file) { return data::DataFile::Open(file)->SampleCount(); }

class SampleSplitterTest : public ::testing::Test {
 protected:
  // Each progress event is recorded as one text: a show as "show title: message", a close as
  // "close", and an update as "message percent" with the percent truncated, so 33.3 gives "...
  // 33".
  void SetUp() override {
    SetProgressObserver([this](const ProgressEvent& e) {
      progress_.push_back(e.kind == ProgressEvent::Kind::kShow    ? "show " + e.title + ": " + e.message
                          : e.kind == ProgressEvent::Kind::kClose ? "close"
                                                                  : e.message + " " + std::to_string(static_cast<int>(e.percent)));
      // True means Cancel was pressed. Show and close events never count, because of the &&. With
      // cancel_at_update_ = 5, updates take it to 4, 3, 2, 1 and 0, so only the fifth one cancels.
      // At 0 the first update takes it to -1, so it never cancels.
      return e.kind == ProgressEvent::Kind::kUpdate && --cancel_at_update_ == 0;
    });
  }
  // Clears the observer so the lambda capturing this cannot outlive the fixture.
  void TearDown() override { SetProgressObserver({}); }

  fs::path DataFolder() const { return host_.home() / "Projects" / "Default" / "Data"; }

  // A .vdat of the project holding one sample per run, in order.
  fs::path ProjectFile(const std::string& name, const std::vector<std::string>& runs) {
    // A fresh home may have no Data folder yet.
    fs::create_directories(DataFolder());
    const fs::path path = DataFolder() / name;
    // Runs are appended in the order given, so sample i of the file comes from sample 0 of
    // runs[i].
    for (const auto& run : runs) data::AppendSample(*data::DataFile::Open(DataFile(run)), 0, path);
    return path;
  }

  // The long acquisition of three injections, in the project.
  fs::path JoinedFile(const std::string& name) {
    fs::create_directories(DataFolder());
    const fs::path path = DataFolder() / name;
    samplesplitter::testing::WriteThreeInjections(path);
    return path;
  }

  // Returns a copy, taken after the script's run has finished.
  std::vector<std::string> ProgressTexts() const { return progress_; }

  ScriptTestHost host_;
  // One text per progress event, in the order the events arrive.
  std::vector<std::string> progress_;
  // The user presses Cancel in the progress window at this update (from 1; 0: never).
  int cancel_at_update_ = 0;
};

TEST_F(SampleSplitterTest, TheWindowListsTheProjectFilesAndMovesSamplesKeepingTheirIndexes) {
  // b_three.vdat is written first, yet the window lists a_one.vdat at index 0 and selects it.
  ProjectFile("b_three.vdat", {kRuns[0], kRuns[1], kRuns[2]});
  ProjectFile("a_one.vdat", {kRuns[1]});
  // Default destinations are built as the folder, a slash and a name derived from the chosen file.
  const std::string folder = DataFolder().string() + "/";
  auto& window = host_.ui().On(kForm);
  window.Expect("lstFileDisp", "ListCount", "2")
      .Expect("lstFileDisp", "List(0)", "a_one.vdat")
      .Expect("lstFileDisp", "ListIndex", "0")
      .Expect("lstTransferAvail", "ListCount", "1")
      .Choose("lstFileDisp", "b_three.vdat")
      .Expect("lstTransferAvail", "ListCount", "3")
      .Expect("lstTransferAvail", "List(1)", "ru_0")
      .Expect("txtTransferFileName", "Text", folder + "Transfered_From_b_three.vdat")
      .Expect("dirUnpackDirTree", "Path", DataFolder().string())
      .Expect("txtUnpackFileName", "Text", "Unpacked_From_b_three")
      .Expect("txtDecomposeFileName", "Text", folder + "Decomposed_From_b_three.vdat")
      .Click("cmdTransferAdd");  // nothing selected
  // "#1" chooses by position. Add moves ru_0 to the excluded list. The next "#1" is then the third
  // sample, which the double-click moves across too.
  window.Choose("lstTransferAvail", "#1")
      .Click("cmdTransferAdd")
      .Expect("lstTransferExcl", "List(0)", "ru_0")
      .Choose("lstTransferAvail", "#1")
      .DoubleClick("lstTransferAvail")
      .Click("cmdTransferRemove")  // nothing selected on the right
      .Click("cmdTransferAddAll")  // [ru_0, A45_181_11 (3)] come back last first
      .Inspect("indexes after Add All", [](Form& f) {
        // ItemData keeps each sample's own number, so after Add All the order is 1, 3, 2: the
        // unmoved sample first, then the last one moved out.
        auto& avail = f.Get<ListBox>("lstTransferAvail");
        ASSERT_EQ(avail.ListCount(), 3);
        EXPECT_EQ(avail.ItemData(0), 1);
        EXPECT_EQ(avail.ItemData(1), 3);
        EXPECT_EQ(avail.ItemData(2), 2);
      })
      .Choose("sstMain", "Decompose")
      .Check("chkDecomposeDefaults")
      .Expect("txtDecomposeNoise", "Enabled", "False")
      .Check("chkDecomposeDefaults", 0)
      .Expect("txtDecomposeWidth", "Enabled", "True")
      .Menu("mnuExit");
  // The actions and expectations queued on the window above are played only when the script runs
  // here. Messages are read back afterwards.
  host_.Run("SampleSplitter");
  // In click order: Add with nothing selected shows the "exclude" text, then Remove with nothing
  // selected shows the "add" text.
  EXPECT_EQ(MessageTexts(host_.ui()),
            (std::vector<std::string>{"Please select a sample to exclude", "Please select a sample to add"}));
}

TEST_F(SampleSplitterTest, TransferAndUnpackKeepEverySampleByteForByte) {
  // Survey and dependent scans with precursors, a centroided MS1 run, and a detector
  // trace (an ADC channel).
  const fs::path source = ProjectFile("four.vdat", {kRuns[0], kRuns[1], kRuns[2], kRuns[3]});
  // The UV run's detector trace is read as an ADC channel.
  ASSERT_EQ(data::DataFile::Open(source)->GetSample(3).AdcChannels().size(), 1u);
  // The destination is never typed, so the transfer writes to the default derived from the source
  // name.
  const fs::path transferred = DataFolder() / "Transfered_From_four.vdat";
  const fs::path unpack_folder = DataFolder() / "Output";
  // Excluding position 1, the second sample, leaves samples 1, 3 and 4 to transfer.
  host_.ui()
      .On(kForm)
      .Choose("lstTransferAvail", "#1")
      .Click("cmdTransferAdd")  // transfer samples 1, 3 and 4, in that order
      .Click("cmdTransferExtract")
      .Choose("sstMain", "Unpack")
      .RightClick("dirUnpackDirTree");
  // Answers the new-folder prompt raised by the right-click queued above. The unpack then writes
  // into the Output folder.
  host_.ui().Input("Please enter the name of the new directory", "Output");
  // Unpacked files are named from the typed base and numbered from 1, giving X(1).vdat to
  // X(4).vdat.
  host_.ui().On(kForm).Set("txtUnpackFileName", "X").Click("cmdUnpackExtrack").Close();
  host_.Run("SampleSplitter");
  EXPECT_EQ(MessageTexts(host_.ui()), (std::vector<std::string>{"Transfer Completed", "Unpack Completed"}));

  ASSERT_EQ(SamplesIn(transferred), 3u);
  // Transferred samples 0, 1 and 2 must equal source samples 0, 2 and 3 as exported mzML bytes.
  EXPECT_EQ(Exported(transferred, 0), Exported(source, 0));
  EXPECT_EQ(Exported(transferred, 1), Exported(source, 2));
  EXPECT_EQ(Exported(transferred, 2), Exported(source, 3));
  for (size_t i = 0; i < 4; ++i) {
    const fs::path one = unpack_folder / ("X(" + std::to_string(i + 1) + ").vdat");
    ASSERT_EQ(SamplesIn(one), 1u) << one;
    EXPECT_EQ(Exported(one, 0), Exported(source, i)) << one;
  }
  // Percents are the share of the chosen samples done and are truncated: three transfers give 33,
  // 66, 100 and four unpacks give 25, 50, 75, 100.
  const std::vector<std::string> expected = {
      "show TRANSFERING SAMPLES FROMfour.vdat TO Transfered_From_four.vdat: Initializing",
      "Transfered sample #1 33", "Transfered sample #3 66", "Transfered sample #4 100", "Transfer Completed 100",
      "close", "show UNPACKING SAMPLES FROM four.vdat: Inializing", "Unpacked Sample #1 25", "Unpacked Sample #2 50",
      "Unpacked Sample #3 75", "Unpacked Sample #4 100", "Unpack Completed 100", "close"};
  EXPECT_EQ(ProgressTexts(), expected);
}

// The long acquisition is cut back into its injections; each new sample holds exactly
// the spectra whose time lies in its region, found here from the raw scans' currents.
TEST_F(SampleSplitterTest, DecomposeCutsALongAcquisitionAtItsInjections) {
  const fs::path joined_path = JoinedFile("injections.vdat");
  const fs::path out = DataFolder() / "Decomposed_From_injections.vdat";
  // Mirrors the 100000 and 1 typed into the window, so the regions found here use the script's
  // thresholds.
  const double noise = 1e5;
  const double width = 1.0;

  host_.ui()
      .On(kForm)
      .Choose("sstMain", "Decompose")
      .Set("txtDecomposeNoise", "100000")
      .Set("txtDecomposeWidth", "1")
      .Click("cmdDecomposeExtrack")
      .Close();
  host_.Run("SampleSplitter");
  // Only the last message is checked. The run may raise others first, such as questions from the
  // save dialog.
  EXPECT_EQ(MessageTexts(host_.ui()).back(), "Decompose Completed");

  // Regions from the raw scans: a cycle opens at each survey scan and its current is
  // the sum of its scans' currents; a region runs from the first cycle above the
  // noise to the first below it.
  const auto joined = data::DataFile::Open(joined_path);
  const auto& scans = joined->GetSample(0).Scans();
  std::vector<std::pair<double, double>> cycles;  // time, current
  for (const auto& s : scans) {
    // Scans before the first survey scan belong to no cycle and are skipped by the empty check.
    if (s.ms_level == 1) cycles.push_back({s.time_minutes, 0.0});
    // A cycle sums its survey scan and every dependent scan up to the next survey scan: 1e4 plus
    // two 5e4 scans gives 1.1e5, which is above the noise.
    if (!cycles.empty()) cycles.back().second += s.total_ion_current;
  }
  std::vector<std::pair<double, double>> regions;
  bool inside = false;
  double start = 0;
  for (const auto& [t, current] : cycles) {
    // Both comparisons are strict, so a cycle exactly at the noise neither opens nor closes a
    // region.
    if (!inside && current > noise) {
      inside = true;
      start = t;
    } else if (inside && current < noise) {
      inside = false;
      // A region no longer than the width is dropped. A region still open after the last cycle is
      // never recorded.
      if (t - start > width) regions.push_back({start, t});
    }
  }
  ASSERT_EQ(regions.size(), 3u);

  // An injection's scans from its first survey scan onwards: each region holds them all.
  const auto run = data::DataFile::Open(DataFile("qexactive_dda_metabolomics.mzML"));
  const auto& injection = run->GetSample(0);
  // Scans outside cycles are left out, giving a lower bound on each region's size.
  const size_t injection_scans = injection.Scans().size() - injection.ScansOutsideCycles();

  const auto decomposed = data::DataFile::Open(out);
  ASSERT_EQ(decomposed->SampleCount(), 3u);
  for (size_t r = 0; r < regions.size(); ++r) {
    std::vector<size_t> expected;
    for (size_t i = 0; i < scans.size(); ++i) {
      // Both ends are inclusive. The indexes point into the joined sample, and its spectra are
      // compared with the decomposed ones in order.
      if (scans[i].time_minutes >= regions[r].first && scans[i].time_minutes <= regions[r].second) expected.push_back(i);
    }
    const auto& got = decomposed->GetSample(r);
    EXPECT_EQ(got.Name(), joined->GetSample(0).Name());
    ASSERT_EQ(got.Scans().size(), expected.size()) << "region " << r;
    for (size_t k = 0; k < expected.size(); ++k) {
      ASSERT_EQ(*decomposed->ReadSpectrum(r, k), *joined->ReadSpectrum(0, expected[k])) << "region " << r << " scan " << k;
    }
    EXPECT_GE(got.Scans().size(), injection_scans) << "region " << r;

    // The sample's TIC chromatogram is its own injection's: every point is one of that
    // run's own points moved by the injection's offset, in time order.
    const auto own_run = data::DataFile::Open(DataFile(samplesplitter::testing::kInjectionRuns[r]));
    const std::string tag = " injection=" + std::to_string(r + 1);
    const auto first = std::find_if(scans.begin(), scans.end(), [&](const data::ScanInfo& s) {
      // The length check requires something before the tag, so a native id that is only "
      // injection=1" does not match.
      return s.native_id.size() > tag.size() && s.native_id.ends_with(tag);
    });
    ASSERT_NE(first, scans.end()) << tag;
    // Offset is the joined time of the injection's first scan minus the run's own first scan time,
    // e.g. 13.5 - 0.5 = 13.0 min.
    const double offset = first->time_minutes - own_run->GetSample(0).Scans().front().time_minutes;
    ASSERT_EQ(got.Chromatograms().size(), 1u) << "region " << r;
    const auto& tic = got.Chromatograms()[0];
    const auto& own = own_run->GetSample(0).Chromatograms().at(0);
    ASSERT_FALSE(tic.time_minutes.empty()) << "region " << r;
    for (size_t j = 0; j < tic.time_minutes.size(); ++j) {
      if (j > 0) {
        // Times may repeat but never go back.
        ASSERT_GE(tic.time_minutes[j], tic.time_minutes[j - 1]) << "region " << r << " point " << j;
      }
      const double source_time = tic.time_minutes[j] - offset;
      // Searching from 1e-9 below the shifted time finds a point within that tolerance. The run's
      // chromatogram times must be sorted for lower_bound.
      const auto at = std::lower_bound(own.time_minutes.begin(), own.time_minutes.end(), source_time - 1e-9);
      const bool found = at != own.time_minutes.end() && std::abs(*at - source_time) < 1e-9 &&
                         own.intensity[static_cast<size_t>(at - own.time_minutes.begin())] == tic.intensity[j];
      ASSERT_TRUE(found) << "region " << r << ": point " << j << " at " << tic.time_minutes[j]
                         << " min is not one of injection " << r + 1 << "'s own";
    }
  }
  // The host's save dialog was answered by the keys the script sent.
  size_t typed = 0;
  // Every save dialog in the transcript must have been answered with the output path.
  for (const auto& e : host_.ui().Transcript()) {
    if (e.kind == TranscriptEntry::Kind::SaveFile) {
      EXPECT_EQ(e.answer, out.string());
      // "sent keys" records that the script typed the answer itself, not the test.
      EXPECT_EQ(e.origin, "sent keys");
      ++typed;
    }
  }
  // Three save dialogs, the same count as the regions found.
  EXPECT_EQ(typed, 3u);
  const auto texts = ProgressTexts();
  // The progress window's first text names the source file being cut.
  EXPECT_EQ(texts.front(), "show DECOMPOSING injections.vdat: Intializing");
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Decomposed 4 samples so far 100"), texts.end());
}

// Bad destinations: the message the user sees, the destination as it was, and the
// lists and entries still in the window.
TEST_F(SampleSplitterTest, BadTransferDestinationsAreRefusedWithTheDestinationUnchanged) {
  const fs::path source = ProjectFile("three.vdat", {kRuns[0], kRuns[1], kRuns[2]});
  const fs::path existing = ProjectFile("existing.vdat", {kRuns[1]});
  const fs::path read_only = ProjectFile("read_only.vdat", {kRuns[1]});
  ::chmod(read_only.c_str(), 0444);
  // An mzML copied under a .vdat name, so only its content tells it apart from a data file.
  const fs::path mzml_inside = DataFolder() / "mzml_inside.vdat";
  fs::copy_file(DataFile("lcms_ms1_centroided.mzML"), mzml_inside);
  // A folder named like a data file.
  const fs::path folder = DataFolder() / "folder.vdat";
  fs::create_directories(folder);
  // Expected for the first two cases, a path with no extension and an mzML path.
  const std::string format = "Transfer Failed! Please ensure you have specified the path in the correct format.";
  struct Case {
    std::string destination;
    std::string message;
  };
  const std::vector<Case> cases = {
      {(DataFolder() / "no_extension").string(), format},
      {DataFile("lcms_ms1_centroided.mzML").string(), format},
      {source.string(), "Transfer Failed!\r\nPath/File access error: '" + source.string() +
                            "' cannot be written (it is the file being read"},
      {folder.string(), "Transfer Failed!\r\nPath/File access error: '" + folder.string() +
                            "' cannot be written (it is a folder)."},
      {mzml_inside.string(), "Transfer Failed!\r\nPath/File access error: '" + mzml_inside.string() +
                                 "' cannot be written (it is an mzML run, not a Velmora data file"},
      {read_only.string(), "Transfer Failed!\r\nPath/File access error: '" + read_only.string() +
                               "' cannot be written (the file is read-only)."},
  };
  // Exported before any attempt and compared afterwards, to show the refusals left the source as
  // it was.
  const std::string before_source = Exported(source, 0);
  auto& window = host_.ui().On(kForm);
  window.Choose("lstFileDisp", "three.vdat");
  for (const Case& c : cases) {
    // After each refusal the three samples stay listed, the typed destination is kept and the tabs
    // stay enabled.
    window.Set("txtTransferFileName", c.destination)
        .Click("cmdTransferExtract")
        .Expect("lstTransferAvail", "ListCount", "3")
        .Expect("txtTransferFileName", "Text", c.destination)
        .Expect("sstMain", "Enabled", "True");
  }
  window.Close();
  host_.Run("SampleSplitter");
  const auto boxes = MessageBoxes(host_.ui());
  // One box per case. On failure the transcript is printed to show what was raised instead.
  ASSERT_EQ(boxes.size(), cases.size()) << host_.ui().TranscriptText();
  for (size_t i = 0; i < cases.size(); ++i) {
    // rfind at 0 checks only that the text starts with the expected message.
    EXPECT_EQ(boxes[i].text.rfind(cases[i].message, 0), 0u) << cases[i].destination << ": " << boxes[i].text;
    EXPECT_EQ(boxes[i].title, "SAMPLE SPLITTER");
  }
  // Only the format message carries the example-path line.
  EXPECT_NE(boxes[0].text.find("\r\n\te.g. C:\\Norvane Data\\Projects\\MyProject\\Data\\MyData.vdat"), std::string::npos);
  EXPECT_EQ(SamplesIn(source), 3u);
  EXPECT_EQ(Exported(source, 0), before_source);
  EXPECT_EQ(SamplesIn(read_only), 1u);
  // None of the refused destinations gained or lost anything.
  EXPECT_TRUE(fs::is_empty(folder));
  EXPECT_FALSE(fs::exists(DataFolder() / "no_extension"));
  EXPECT_EQ(SamplesIn(existing), 1u);
  EXPECT_EQ(ReadFileText(mzml_inside), ReadFileText(DataFile("lcms_ms1_centroided.mzML")));
}

TEST_F(SampleSplitterTest, DecomposeInputChecksAndRunsThatYieldNothing) {
  JoinedFile("injections.vdat");
  const fs::path out = DataFolder() / "Decomposed_From_injections.vdat";
  auto& window = host_.ui().On(kForm);
  // A single click with both the noise and the file name empty raises both warnings, one after the
  // other.
  window.Choose("sstMain", "Decompose")
      .Set("txtDecomposeNoise", "")
      .Set("txtDecomposeFileName", "")
      .Click("cmdDecomposeExtrack")  // both warnings, one after the other
      .Set("txtDecomposeNoise", "100000")
      .Set("txtDecomposeWidth", "")
      .Set("txtDecomposeFileName", out.string())
      .Click("cmdDecomposeExtrack")
      .Set("txtDecomposeNoise", "0")
      .Set("txtDecomposeWidth", "1")
      .Click("cmdDecomposeExtrack")
      .Set("txtDecomposeNoise", "1E15")  // the TIC never rises above it
      .Click("cmdDecomposeExtrack")
      .Set("txtDecomposeNoise", "100000")
      .Set("txtDecomposeWidth", "1000")  // longer than the run
      .Click("cmdDecomposeExtrack")
      .Set("txtDecomposeWidth", "1")
      .Set("txtDecomposeFileName", (DataFolder() / "missing" / "x.vdat").string())
      .Click("cmdDecomposeExtrack")
      .Set("txtDecomposeFileName", (DataFolder() / "x.mzML").string())
      .Click("cmdDecomposeExtrack")
      .Expect("txtDecomposeNoise", "Text", "100000")
      .Close();
  host_.Run("SampleSplitter");
  const auto boxes = MessageBoxes(host_.ui());
  // One message per click: blank width; noise 0, refused as not above 0; 1E15 noise and width
  // 1000, where nothing qualifies and the values are quoted in the script's number format; a
  // missing folder; an .mzML destination.
  const std::vector<std::string> expected = {
      "Please ensure there is a noise threshold",
      "Please ensure there is a output file name",
      "Please ensure there is a width threshold",
      "Please ensure the noise and width thresholds are numbers greater than 0",
      "Decompose found no sample: the TIC never stays above 1E+15 CPS for longer than 1 MIN.",
      "Decompose found no sample: the TIC never stays above 100000 CPS for longer than 1000 MIN.",
      "Decompose Failed! The following directory does not exists:\r\n\t" + (DataFolder() / "missing").string() + "/",
      "Decompose Failed! Please ensure you have specified the path in the correct format.\r\n\t"
      "e.g. C:\\Norvane Data\\Projects\\MyProject\\Data\\MyData.vdat"};
  ASSERT_EQ(MessageTexts(host_.ui()), expected);
  // The missing-folder box has a title of its own, unlike the transfer boxes.
  EXPECT_EQ(boxes[6].title, "SAMPLE SPLITER");
  // No click wrote the output file.
  EXPECT_FALSE(fs::exists(out));
}

// The Open button, the host's default thresholds, a folder that cannot be made and a
// cancel in the progress window.
TEST_F(SampleSplitterTest, OpenDefaultsNewFolderAndCancel) {
  const fs::path elsewhere = host_.home() / "elsewhere";
  fs::create_directories(elsewhere);
  // A data file outside the project, reachable only through the Open button or menu.
  data::AppendSample(*data::DataFile::Open(DataFile(kRuns[1])), 0, elsewhere / "one.vdat");
  JoinedFile("injections.vdat");
  const fs::path out = DataFolder() / "Decomposed_From_injections.vdat";
  auto& window = host_.ui().On(kForm);
  // Command1 and mnuOpen raise the same file dialog. A missing file is reported, and an empty
  // answer does nothing.
  window.Click("Command1");
  host_.ui().File((elsewhere / "missing.vdat").string(), "SELECT FILE...");
  window.Click("Command1");
  host_.ui().File("", "SELECT FILE...");  // cancelled: nothing happens
  window.Menu("mnuOpen");
  host_.ui().File((elsewhere / "one.vdat").string(), "SELECT FILE...");
  // The opened file joins the list at index 1 and becomes the selected file.
  window.Expect("lstFileDisp", "ListCount", "2")
      .Expect("lstFileDisp", "ListIndex", "1")
      .Expect("lstTransferAvail", "List(0)", "ru_0")
      .Choose("lstFileDisp", "injections.vdat")
      .Choose("sstMain", "Unpack")
      .RightClick("dirUnpackDirTree");
  // "a/b" cannot be made as one folder, so the tree stays on the Data folder.
  host_.ui().Input("Please enter the name of the new directory", "a/b");
  window.Expect("dirUnpackDirTree", "Path", DataFolder().string())
      .Choose("sstMain", "Decompose")
      .Check("chkDecomposeDefaults")
      .Click("cmdDecomposeExtrack");  // the host's default noise (1000 CPS) and 0.07 min
  host_.ui().Answer("Decompose Completed", MsgBoxResult::OK);
  // Inspect runs while the script plays, so counting starts here and the fifth update of the next
  // decompose presses Cancel.
  window.Inspect("cancel the next run at its fifth step", [this](Form&) { cancel_at_update_ = 5; })
      .Click("cmdDecomposeExtrack")
      .Expect("sstMain", "Enabled", "True")
      .Expect("Command1", "Enabled", "True")
      .Close();
  host_.Run("SampleSplitter");
  const std::vector<std::string> expected = {
      "Error! Could not open the file: \r\n" + (elsewhere / "missing.vdat").string() + "\r\nPlease ensure that it exists.",
      "There was an error creating the directory: a/b. Please ensure its a valid name and try again.",
      "Decompose Completed"};
  // The host's question about the existing file, answered by the sent keys, aside.
  std::vector<std::string> texts;
  // The second run writes to the same file, so the host asks about the existing file. That
  // question is left out of the comparison.
  for (const auto& text : MessageTexts(host_.ui())) {
    if (text.find("already exists") == std::string::npos) texts.push_back(text);
  }
  EXPECT_EQ(texts, expected);
  // Three samples come from the first run. The cancelled run stopped before adding any.
  EXPECT_EQ(SamplesIn(out), 3u);  // the cancelled run added nothing before its first region
  const auto boxes = MessageBoxes(host_.ui());
  // The open error is shown with the Information icon and the folder error with Exclamation.
  EXPECT_EQ(boxes[0].icon, "Information");
  EXPECT_EQ(boxes[1].icon, "Exclamation");
}

TEST_F(SampleSplitterTest, TheHostKnowsProcessActiveAlone) {
  const host::LoadedPlugin* plugin = host_.runtime().loader().FindScript("SampleSplitter");
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->libraryName, "SampleSplitter");
  ASSERT_EQ(plugin->classes.size(), 1u);
  // ProcessActive is the only member the host can call.
  EXPECT_EQ(plugin->classes[0].members, std::vector<std::string>{"ProcessActive"});
  // Any other member, such as ShowDesc, is refused with an Error.
  EXPECT_THROW(host_.runtime().RunScript("SampleSplitter", "ShowDesc"), Error);
}

}  // namespace
}  // namespace velmora::host::testing
