// The data file classes as scripts reach them: created by name through the
// component registry, indices as the host's contract counts them.

#include <gtest/gtest.h>

#include "test_support.h"
#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/data.h"
#include "velmora/framework/testing/error_capture.h"
#include "velmora/host/data/describe.h"
#include "velmora/host/data/register.h"
#include "velmora/host/data/vdat.h"

namespace velmora {
namespace {

using data::testing::DataPath;
using data::testing::ScratchDir;

// Registers the data components once, before any test of the suite, so New<> can create each class
// by name.
class DataObjectModel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDataComponents(); }
};

using velmora::testing::ErrorNumberOf;

TEST_F(DataObjectModel, SampleAndExperimentsOfTheDataDependentRun) {
  const std::string path = DataPath("qexactive_dda_metabolomics.mzML");
  // Samples are counted from 1 here, unlike the 0-based GetSample of the reader.
  Ref<SampleInfo> info = New<DataFileAccess>()->OpenSample(path, 1);
  EXPECT_EQ(info->SampleCount(), 1);
  EXPECT_EQ(info->SampleName(1), "A45_181_11");
  EXPECT_EQ(info->SampleDetails(1)->SampleName(), "A45_181_11");
  EXPECT_EQ(info->SampleDetails(1)->AcquisitionMethodName(), "");
  EXPECT_EQ(info->FilePath(), path);
  // The second index is counted from 0. Four experiments means one survey plus three dependent
  // slots.
  ASSERT_EQ(info->ExperimentCount(1, 0), 4);

  Ref<ExperimentInfo> survey = info->Experiment(1, 0, 0);
  // The numbers 13 and 11 are the host's codes for a high-resolution full scan and a
  // high-resolution product-ion scan, as the describe test below also expects.
  EXPECT_EQ(survey->ScanType(), 13);
  EXPECT_EQ(survey->Polarity(), 0);
  ASSERT_EQ(survey->MassRangeCount(), 1);
  EXPECT_DOUBLE_EQ(survey->MassRange(0)->StartMass(), 200.0);
  EXPECT_DOUBLE_EQ(survey->MassRange(0)->StopMass(), 1200.0);
  EXPECT_EQ(survey->ScanDescription(), "+MS");
  for (int32_t e = 1; e < 4; ++e) {
    Ref<ExperimentInfo> dependent = info->Experiment(1, 0, e);
    EXPECT_EQ(dependent->ScanType(), 11);
    EXPECT_EQ(dependent->ScanSetting(), 30);
    EXPECT_DOUBLE_EQ(dependent->LowLimit(), 50.0);
  }

  // CycleValues counts cycles from 0; DependentScanInfo by TIC point, from 1.
  Ref<DependentScanInfo> dependent = New<DependentScanInfo>();
  // Arguments are path, sample 1, index 0 and experiment 2, matching CycleValues(1, 0, 2, c)
  // below.
  dependent->Load(path, 1, 0, 2);
  ASSERT_EQ(dependent->CycleCount(), info->CycleCount(1, 0));
  int with_precursor = 0;
  for (int32_t c = 0; c < info->CycleCount(1, 0); ++c) {
    const CycleValueSet v = info->CycleValues(1, 0, 2, c);
    // Cycle c of CycleValues is TIC point c + 1 of DependentScanInfo.
    EXPECT_EQ(v.precursorMz, dependent->PrecursorMass(c + 1));
    EXPECT_EQ(v.chargeState, dependent->ChargeState(c + 1));
    EXPECT_EQ(v.time, dependent->ScanTime(c + 1));
    with_precursor += v.precursorMz > 0;
  }
  EXPECT_EQ(with_precursor, 106);  // experiment 2 has a scan in every cycle
  // Cycle 1 of experiment 0 is a survey scan, so its precursor reads 0.
  EXPECT_EQ(info->CycleValues(1, 0, 0, 1).precursorMz, 0.0);  // survey scans have none
}

TEST_F(DataObjectModel, FailuresCarryTheHostsNumbers) {
  const std::string path = DataPath("lcms_ms1_centroided.mzML");
  Ref<DataFileAccess> access = New<DataFileAccess>();
  EXPECT_EQ(ErrorNumberOf([&] { access->OpenSample(DataPath("missing.mzML"), 1); }), err::kFileNotFound);
  // This file holds one sample, so only sample 1 exists; 0 and 2 both fall outside.
  EXPECT_EQ(ErrorNumberOf([&] { access->OpenSample(path, 2); }), err::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorNumberOf([&] { access->OpenSample(path, 0); }), err::kSubscriptOutOfRange);
  Ref<SampleInfo> info = access->OpenSample(path, 1);
  EXPECT_EQ(ErrorNumberOf([&] { info->ExperimentCount(1, 1); }), err::kSubscriptOutOfRange);
  EXPECT_EQ(ErrorNumberOf([&] { info->Experiment(1, 0, 1); }), err::kSubscriptOutOfRange);
  // The file has 112 cycles, numbered 0 to 111.
  EXPECT_EQ(ErrorNumberOf([&] { info->CycleValues(1, 0, 0, 112); }), err::kSubscriptOutOfRange);
  // Asking for a value before Load has given the object a file is an invalid call.
  EXPECT_EQ(ErrorNumberOf([&] { New<DependentScanInfo>()->PrecursorMass(1); }), err::kInvalidCall);
  info->Close();
  // After Close, every query reports that the object is not set.
  EXPECT_EQ(ErrorNumberOf([&] { info->SampleCount(); }), err::kObjectNotSet);
}

TEST_F(DataObjectModel, ExtractCopiesSamplesIntoADataFile) {
  const auto dir = ScratchDir("om_extract");
  const std::string destination = (dir / "Transfered_From_run.vdat").string();
  Ref<IExtractVdatFile> extract = New<IExtractVdatFile>();
  // Each call appends sample 1 of its source to the destination, so two calls leave it with two
  // samples in call order.
  extract->ExtractVdatFileEx(DataPath("qexactive_dda_metabolomics.mzML"), destination, 1, -1, -1);
  extract->ExtractVdatFileEx(DataPath("lcms_ms1_centroided.mzML"), destination, 1, -1, -1);
  Ref<SampleInfo> info = New<DataFileAccess>()->OpenSample(destination, 1);
  ASSERT_EQ(info->SampleCount(), 2);
  EXPECT_EQ(info->SampleName(1), "A45_181_11");
  EXPECT_EQ(info->SampleName(2), "ru_0");
  EXPECT_EQ(info->ExperimentCount(1, 0), 4);
  // The destination holds two samples, so sample 3 is out of range.
  EXPECT_EQ(ErrorNumberOf([&] { extract->ExtractVdatFileEx(destination, destination, 3, -1, -1); }),
            err::kSubscriptOutOfRange);
  // The source is only read, so it may not be its own destination.
  EXPECT_EQ(ErrorNumberOf([&] { extract->ExtractVdatFileEx(destination, destination, 1, -1, -1); }),
            data::kCannotWrite);
  // The failed self-extraction leaves the destination intact, still with both samples.
  EXPECT_EQ(New<DataFileAccess>()->OpenSample(destination, 1)->SampleCount(), 2);
}

TEST_F(DataObjectModel, InfoTextOfTheDataDependentRun) {
  const std::string text = data::DescribeDataFile(*data::OpenDataFile(DataPath("qexactive_dda_metabolomics.mzML")));
  for (const char* expected : {"Sample 1: A45_181_11", "Spectra: 425 (106 MS1, 319 MS2, 0 MSn)",
                               "Time span: 3.339 to 4.995 min", "Cycles: 106 (one per survey scan)",
                               "2 dependent scans before the first survey scan",
                               "0  +MS   scan type 13 (high-resolution full scan), survey, setting 0, m/z 200.000-1200.000",
                               "3  +MS2  scan type 11 (high-resolution product-ion scan), dependent 3 of experiment 0"}) {
    // On a miss, prints the expected line and the whole text so the difference can be seen.
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

}  // namespace
}  // namespace velmora
