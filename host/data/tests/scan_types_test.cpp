// Scan types decided scan by scan, and MSn scans kept with their real parents.
//
// A hybrid instrument records orbitrap surveys and ion-trap product scans in one
// run; only the scan's own configuration reference or its filter string tells
// them apart. The fixtures are small hand-written mzML runs (no binary arrays) and
// a synthetic run with MS3 scans whose ground truth the generator knows.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/describe.h"
#include "velmora/host/data/synthetic_run.h"

namespace velmora::data {
namespace {

using testing::ScratchDir;

struct FixtureScan {
  std::string id;
  int level = 1;
  double minutes = 0;
  std::string configuration_ref;   // scan/@instrumentConfigurationRef, empty for none
  std::string filter;              // cvParam filter string, empty for none
  std::string filter_user_param;   // userParam "filter string", empty for none
  // (selected ion m/z, spectrumRef) per precursor, in file order
  std::vector<std::pair<double, std::string>> precursors;
  std::string isolation_offsets = "0.5";
};

// A plain (not indexed) mzML run whose default configuration is an orbitrap and
// whose second configuration is an ion trap.
std::string FixtureRun(const std::vector<FixtureScan>& scans) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<mzML xmlns=\"http://psi.hupo.org/ms/mzml\" version=\"1.1.0\">\n"
      "<instrumentConfigurationList count=\"2\">\n"
      "<instrumentConfiguration id=\"IC1\"><componentList count=\"1\"><analyzer order=\"2\">"
      "<cvParam cvRef=\"MS\" accession=\"MS:1000484\" name=\"orbitrap\" value=\"\"/></analyzer></componentList>"
      "</instrumentConfiguration>\n"
      "<instrumentConfiguration id=\"IC2\"><componentList count=\"1\"><analyzer order=\"2\">"
      "<cvParam cvRef=\"MS\" accession=\"MS:1000083\" name=\"radial ejection linear ion trap\" value=\"\"/></analyzer>"
      "</componentList></instrumentConfiguration>\n"
      "</instrumentConfigurationList>\n"
      "<run id=\"fixture\" defaultInstrumentConfigurationRef=\"IC1\">\n<spectrumList count=\"" +
      std::to_string(scans.size()) + "\">\n";
  for (size_t i = 0; i < scans.size(); ++i) {
    const FixtureScan& s = scans[i];
    x += "<spectrum index=\"" + std::to_string(i) + "\" id=\"" + s.id + "\" defaultArrayLength=\"0\">\n";
    x += "<cvParam cvRef=\"MS\" accession=\"MS:1000511\" name=\"ms level\" value=\"" + std::to_string(s.level) + "\"/>\n";
    x += "<cvParam cvRef=\"MS\" accession=\"MS:1000130\" name=\"positive scan\" value=\"\"/>\n";
    x += "<cvParam cvRef=\"MS\" accession=\"MS:1000127\" name=\"centroid spectrum\" value=\"\"/>\n";
    x += "<cvParam cvRef=\"MS\" accession=\"MS:1000285\" name=\"total ion current\" value=\"0\"/>\n";
    x += "<scanList count=\"1\"><scan";
    if (!s.configuration_ref.empty()) x += " instrumentConfigurationRef=\"" + s.configuration_ref + "\"";
    x += "><cvParam cvRef=\"MS\" accession=\"MS:1000016\" name=\"scan start time\" value=\"" +
         std::to_string(s.minutes) + "\" unitCvRef=\"UO\" unitAccession=\"UO:0000031\" unitName=\"minute\"/>";
    if (!s.filter.empty()) {
      x += "<cvParam cvRef=\"MS\" accession=\"MS:1000512\" name=\"filter string\" value=\"" + s.filter + "\"/>";
    }
    if (!s.filter_user_param.empty()) x += "<userParam name=\"filter string\" value=\"" + s.filter_user_param + "\"/>";
    x += "</scan></scanList>\n";
    if (!s.precursors.empty()) {
      x += "<precursorList count=\"" + std::to_string(s.precursors.size()) + "\">";
      for (const auto& [mz, ref] : s.precursors) {
        x += ref.empty() ? "<precursor>" : "<precursor spectrumRef=\"" + ref + "\">";
        x += "<isolationWindow><cvParam cvRef=\"MS\" accession=\"MS:1000827\" name=\"isolation window target m/z\" value=\"" +
             std::to_string(mz) + "\"/><cvParam cvRef=\"MS\" accession=\"MS:1000828\" name=\"isolation window lower offset\" value=\"" +
             s.isolation_offsets + "\"/><cvParam cvRef=\"MS\" accession=\"MS:1000829\" name=\"isolation window upper offset\" value=\"" +
             s.isolation_offsets + "\"/></isolationWindow>";
        x += "<selectedIonList count=\"1\"><selectedIon><cvParam cvRef=\"MS\" accession=\"MS:1000744\" "
             "name=\"selected ion m/z\" value=\"" + std::to_string(mz) + "\"/></selectedIon></selectedIonList>";
        x += "<activation><cvParam cvRef=\"MS\" accession=\"MS:1000133\" name=\"collision-induced dissociation\" value=\"\"/>"
             "</activation></precursor>";
      }
      x += "</precursorList>\n";
    }
    x += "</spectrum>\n";
  }
  x += "</spectrumList>\n</run>\n</mzML>\n";
  return x;
}

std::shared_ptr<const DataFile> OpenFixture(const std::string& name, const std::vector<FixtureScan>& scans) {
  const auto path = ScratchDir(name) / "run.mzML";
  std::ofstream(path, std::ios::binary) << FixtureRun(scans);
  return DataFile::Open(path);
}

bool AnyWarningHas(const DataFile& file, const std::string& text) {
  for (const auto& w : file.Warnings()) {
    if (w.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(ScanTypes, AnalyzerOfEachScanFromItsReferenceThenFilterThenTheDefault) {
  const auto file = OpenFixture(
      "types", {
                   {"s1", 1, 1.0, "", "FTMS + p NSI Full ms [350.00-1800.00]", "", {}},
                   // Filter string alone says ion trap although the run's default is an orbitrap.
                   {"s2", 2, 1.01, "", "ITMS + c NSI d Full ms2 445.12@cid35.00 [110.00-1000.00]", "", {{445.12, "s1"}}},
                   // The scan's own configuration reference wins over everything.
                   {"s3", 2, 1.02, "IC2", "", "", {{512.30, "s1"}}},
                   // A filter string given as a user parameter counts as well.
                   {"s4", 2, 1.03, "", "", "ITMS + c NSI d Full ms2 600.20@cid35.00 [160.00-1000.00]", {{600.20, "s1"}}},
                   // Nothing said per scan: the default configuration.
                   {"s5", 2, 1.04, "", "", "", {{700.40, "s1"}}},
               });
  const Sample& s = file->GetSample(0);
  const std::vector<int16_t> expected{scan_type::kHighResFullScan, scan_type::kTrapProductIon,
                                      scan_type::kTrapProductIon, scan_type::kTrapProductIon,
                                      scan_type::kHighResProductIon};
  ASSERT_EQ(s.Scans().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(ScanTypeOf(s.Scans()[i]), expected[i]) << "scan " << i;
  EXPECT_EQ(s.Experiments()[1].scan_type, scan_type::kTrapProductIon);
  EXPECT_EQ(s.Experiments()[4].scan_type, scan_type::kHighResProductIon);
}

TEST(ScanTypes, Ms3ScansKeepTheirOwnPrecursorAndParent) {
  const std::string ms3_filter = "ITMS + c NSI d Full ms3 445.12@cid35.00 326.98@cid35.00 [90.00-1000.00]";
  const auto file = OpenFixture(
      "ms3", {
                 {"s1", 1, 1.0, "", "FTMS + p NSI Full ms [350.00-1800.00]", "", {}},
                 {"s2", 2, 1.01, "IC2", "ITMS + c NSI d Full ms2 445.12@cid35.00 [110.00-1000.00]", "", {{445.12, "s1"}}},
                 {"s3", 2, 1.02, "IC2", "ITMS + c NSI d Full ms2 512.30@cid35.00 [140.00-1000.00]", "", {{512.30, "s1"}}},
                 // The chain as some writers give it: survey ion first, then the MS2 product.
                 {"s4", 3, 1.03, "IC2", ms3_filter, "", {{445.12, "s1"}, {326.98, "s2"}}},
                 {"s5", 2, 1.04, "IC2", "ITMS + c NSI d Full ms2 600.20@cid35.00 [160.00-1000.00]", "", {{600.20, "s1"}}},
                 // No usable reference (it names nothing): the filter chain finds the parent.
                 {"s6", 3, 1.05, "IC2", "ITMS + c NSI d Full ms3 512.30@cid35.00 400.10@cid35.00 [100.00-1000.00]", "",
                  {{400.10, "missing-scan"}}},
             });
  const Sample& s = file->GetSample(0);
  ASSERT_EQ(s.Scans().size(), 6u);
  EXPECT_EQ(ScanTypeOf(s.Scans()[3]), scan_type::kMultiStage);
  ASSERT_TRUE(s.Scans()[3].precursor);
  EXPECT_DOUBLE_EQ(s.Scans()[3].precursor->mz, 326.98);
  EXPECT_EQ(s.ParentScan(3), std::optional<size_t>(1));
  EXPECT_EQ(s.ParentScan(5), std::optional<size_t>(2));
  EXPECT_EQ(s.ParentScan(1), std::optional<size_t>(0));
  EXPECT_TRUE(AnyWarningHas(*file, "refers to spectrum \"missing-scan\""));

  // MS3 scans do not take MS2 slots: the third MS2 scan after the survey is dependent
  // experiment 3, and the MS3 experiments are neither survey nor dependent.
  const auto& e = s.Experiments();
  size_t dependents = 0, multistage = 0;
  for (const Experiment& x : e) {
    if (x.IsDependent()) {
      ++dependents;
      EXPECT_EQ(x.scan_type, scan_type::kTrapProductIon);
    }
    if (x.scan_type == scan_type::kMultiStage) {
      ++multistage;
      EXPECT_FALSE(x.IsDependent());
      EXPECT_FALSE(x.IsSurvey());
      ASSERT_TRUE(x.parent_experiment);
      EXPECT_EQ(e[*x.parent_experiment].ms_level, 2);
    }
  }
  EXPECT_EQ(dependents, 3u);
  EXPECT_EQ(multistage, 2u);
  EXPECT_DOUBLE_EQ(s.GetCycleValues(*s.ExperimentOfScan(4), 0).precursor_mz, 600.20);
  EXPECT_DOUBLE_EQ(s.GetCycleValues(*s.ExperimentOfScan(3), 0).precursor_mz, 326.98);
}

TEST(ScanTypes, DamagedNewFieldsAreReportedAndTheRestIsRead) {
  const std::string long_filter(1 << 20, 'x');
  const auto file = OpenFixture(
      "damaged", {
                     {"s1", 1, 1.0, "", long_filter, "", {}},
                     {"s2", 2, 1.01, "", "", "", {{445.12, "nowhere"}}, "-7"},
                     {"s3", 2, 1.02, "", "", "", {{512.30, "s1"}}, "1e300"},
                 });
  const Sample& s = file->GetSample(0);
  ASSERT_EQ(s.Scans().size(), 3u);
  EXPECT_EQ(s.Scans()[0].description.size(), 1024u);
  EXPECT_FALSE(s.Scans()[1].precursor->isolation);
  EXPECT_FALSE(s.Scans()[2].precursor->isolation);
  EXPECT_DOUBLE_EQ(s.Scans()[2].precursor->mz, 512.30);
  for (const char* text : {"spectrum 0 (s1): the filter string is 1048576 bytes long",
                           "2 spectra: the isolation window offsets are not a window", "(spectrum 1 (s2), spectrum 2 (s3))",
                           "spectrum 1 (s2): the precursor refers to spectrum \"nowhere\""}) {
    EXPECT_TRUE(AnyWarningHas(*file, text)) << text;
  }
}

// The same finding in many spectra is said once, with the file, the count and the
// first spectra; what is about the file as a whole is said on its own.
TEST(ReaderFindings, RepeatedFindingsAreGroupedAndNameTheFile) {
  const auto file = OpenFixture("grouped", {
                                               {"a", 2, 1.0, "", "", "", {}},
                                               {"b", 2, 1.1, "", "", "", {}},
                                               {"c", 2, 1.2, "", "", "", {}},
                                               {"d", 2, 1.3, "", "", "", {}},
                                               {"e", 1, 1.4, "", "", "", {}},
                                           });
  const auto warnings = file->Warnings();
  ASSERT_EQ(warnings.size(), 1u) << warnings.front();
  EXPECT_EQ(warnings[0], file->Path().string() +
                             ": 4 spectra: an MS2 spectrum without a precursor; its precursor m/z reads as 0 "
                             "(spectrum 0 (a), spectrum 1 (b), spectrum 2 (c) and 1 more)");
}

TEST(ReaderFindings, WhatCannotBeOpenedSaysWhy) {
  const auto dir = ScratchDir("open_errors");
  std::filesystem::create_directories(dir / "folder.mzML");
  const std::string doctype_after_comment =
      "<?xml version=\"1.0\"?>\n<!-- an <mzML> example -->\n<!DOCTYPE mzML [<!ENTITY x \"y\">]>\n" +
      FixtureRun({{"s1", 1, 1.0, "", "", "", {}}}).substr(std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n").size());
  std::ofstream(dir / "doctype.mzML") << doctype_after_comment;
  std::ofstream(dir / "broken.vdat") << std::string("SQLite format 3\0", 16) << std::string(100, 'x');
  struct Case {
    const char* file;
    int32_t number;
    const char* says;
  };
  const Case cases[] = {
      {"missing.mzML", err::kFileNotFound, "File not found: "},
      {"folder.mzML", kCannotAccess, "it is a folder, not a data file"},
      {"doctype.mzML", kBadData, "declares a document type"},
      {"broken.vdat", kBadData, "broken.vdat: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      DataFile::Open(dir / c.file);
      ADD_FAILURE() << "opened";
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number);
      EXPECT_NE(e.description().find(c.says), std::string::npos) << e.description();
    }
  }
}

// A hybrid run from the generator: orbitrap surveys, ion-trap MS2, and an MS3 scan
// after each MS2 of a compound with a neutral loss.
TEST(ScanTypes, SyntheticHybridRunWithMs3) {
  std::vector<SyntheticCompound> compounds(3);
  compounds[0] = {.mz = 445.12, .apex_minutes = 1.0, .sigma_minutes = 0.2, .area = 5e6, .neutral_losses = {18.0106},
                  .fragments = {120.08, 300.5}};
  compounds[1] = {.mz = 512.30, .apex_minutes = 1.2, .sigma_minutes = 0.2, .area = 4e6, .neutral_losses = {}, .fragments = {200.1}};
  compounds[2] = {.mz = 600.20, .apex_minutes = 1.1, .sigma_minutes = 0.2, .area = 3e6, .neutral_losses = {79.9568},
                  .fragments = {150.0}};
  SyntheticRunOptions options;
  options.end_minutes = 2.0;
  options.product_analyzer = Analyzer::kIonTrap;
  options.ms3_on_first_loss = true;
  const SyntheticRun run = MakeSyntheticRun(compounds, options);
  const auto path = ScratchDir("hybrid") / "hybrid.mzML";
  WriteSyntheticMzml(run, path);
  const auto file = DataFile::Open(path);
  const Sample& s = file->GetSample(0);
  ASSERT_EQ(s.Scans().size(), run.spectra.size());

  size_t ms3 = 0;
  for (size_t i = 0; i < run.spectra.size(); ++i) {
    const ScanInfo& scan = s.Scans()[i];
    if (run.fragmented[i] < 0) {
      EXPECT_EQ(ScanTypeOf(scan), scan_type::kHighResFullScan) << i;
      continue;
    }
    const SyntheticCompound& c = compounds[static_cast<size_t>(run.fragmented[i])];
    const auto parent = s.ParentScan(i);
    ASSERT_TRUE(parent) << i;
    if (scan.ms_level == 2) {
      EXPECT_EQ(ScanTypeOf(scan), scan_type::kTrapProductIon) << i;
      EXPECT_DOUBLE_EQ(s.GetCycleValues(*s.ExperimentOfScan(i), *s.CycleOfScan(i)).precursor_mz, c.mz) << i;
      EXPECT_EQ(s.Scans()[*parent].ms_level, 1);
    } else {
      ++ms3;
      EXPECT_EQ(ScanTypeOf(scan), scan_type::kMultiStage) << i;
      EXPECT_NEAR(s.GetCycleValues(*s.ExperimentOfScan(i), *s.CycleOfScan(i)).precursor_mz,
                  c.mz - c.neutral_losses.front(), 1e-9);
      // Its parent is the MS2 scan of the same compound, never a survey.
      EXPECT_EQ(run.fragmented[*parent], run.fragmented[i]) << i;
      EXPECT_EQ(s.Scans()[*parent].ms_level, 2);
    }
  }
  EXPECT_GT(ms3, 5u);
  const std::string text = DescribeDataFile(*file);
  EXPECT_NE(text.find("scan type  9 (trap product-ion scan), dependent 1 of experiment 0"), std::string::npos) << text;
  EXPECT_NE(text.find("scan type 12 (MSn), MSn 1 of experiment"), std::string::npos) << text;
}

}  // namespace
}  // namespace velmora::data
