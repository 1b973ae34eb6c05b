// TopIonTracer on the real orbitrap run with its UV trace attached: the base peaks of
// a TIC peak region recomputed from the raw spectra, every XIC against the host's own
// extraction, the labels, the ADC scaling; then each bad input in a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "an_processing.h"
#include "velmora/framework/components.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/testing/error_capture.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/detector_traces.h"
#include "velmora/host/data/vdat.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

using velmora::testing::ErrorText;
using velmora::testing::InUserLocale;

constexpr double kStartMass = 150.0;
constexpr double kStopMass = 1000.0;
constexpr double kTolerance = 0.02;
constexpr double kThreshold = 1e6;
constexpr double kRegionStart = 4.60;
constexpr double kRegionEnd = 4.95;

// The run imported with the UV trace (or the given channels) attached, in the host's home.
std::string RunWithTraces(ScriptTestHost& host, std::vector<data::AdcChannel> channels = {}) {
  const auto run = data::OpenDataFile(DataFile("qexactive_dda_metabolomics.mzML").string());
  if (channels.empty()) channels = data::DetectorTracesFor(*run, {DataFile("uv_280nm_absorbance.mzML").string()}).channels;
  const auto vdat = host.home() / "run.vdat";
  data::AppendSample(*run, 0, vdat, {}, {}, channels);
  return vdat.string();
}

void StoreSettings(double threshold = kThreshold, bool overlay = true, int channel = 1) {
  SaveAppSettings("Top Ion Tracer", "Script Settings",
                  {{"Start Mass", GeneralNumber(kStartMass)},
                   {"Stop Mass", GeneralNumber(kStopMass)},
                   {"Mass Tolerance", GeneralNumber(kTolerance)},
                   {"Threshold (counts)", GeneralNumber(threshold)},
                   {"ADC Channel", std::to_string(channel)},
                   {"Overlay ADC", overlay ? "1" : "0"}});
}

// The base peaks as a chemist would list them from the raw file: every survey
// spectrum of the region, its most intense point in the window (the first on a tie),
// kept above the threshold unless within half the tolerance of a mass already listed.
std::vector<double> BasePeaksFromRawSpectra(double from, double to) {
  const auto file = data::DataFile::Open(DataFile("qexactive_dda_metabolomics.mzML"));
  const auto& sample = file->GetSample(0);
  std::vector<double> listed;
  for (size_t scan = 0; scan < sample.Scans().size(); ++scan) {
    const auto& info = sample.Scans()[scan];
    if (info.ms_level != 1 || info.time_minutes < from || info.time_minutes > to) continue;
    const auto spectrum = file->ReadSpectrum(0, scan);
    double mz = 0, top = -1;
    for (size_t p = 0; p < spectrum->mz.size(); ++p) {
      if (spectrum->mz[p] >= kStartMass && spectrum->mz[p] <= kStopMass && spectrum->intensity[p] > top) {
        top = spectrum->intensity[p];
        mz = spectrum->mz[p];
      }
    }
    if (top <= kThreshold) continue;
    if (std::none_of(listed.begin(), listed.end(), [&](double e) { return std::abs(mz - e) < kTolerance / 2; })) {
      listed.push_back(mz);
    }
  }
  std::sort(listed.begin(), listed.end());
  return listed;
}

double ApexIn(SpectrumData& data, double from, double to) {
  int32_t low = 0, high = 0;
  data.FindMinMaxInRange(from, to, low, high);
  return high ? data.YValue(high) : 0.0;
}

TEST(TopIonTracer, BasePeakXicsOfARegionWithTheUvTraceScaledOverThem) {
  ScriptTestHost host;
  host.Open(RunWithTraces(host));
  StoreSettings();
  host.ActiveGraph()->Selections()->AddSelection(kRegionStart, kRegionEnd);
  host.ActiveGraph()->Selections()->AddSelection(3.8, 4.3);  // only the first region counts

  topiontracer::MAnProcessing processing;
  processing.DoIt();
  const auto masses = processing.basePeakMasses();
  EXPECT_EQ(masses, BasePeaksFromRawSpectra(kRegionStart, kRegionEnd));
  ASSERT_GE(masses.size(), 3u);

  const auto graph = host.ActiveGraph();
  auto traces = graph->SeriesColl();
  ASSERT_EQ(traces->Count(), static_cast<int32_t>(masses.size()) + 1);  // + the UV trace
  EXPECT_DOUBLE_EQ(graph->graphArea()->XAxis()->RangeStart(), kRegionStart);
  EXPECT_DOUBLE_EQ(graph->graphArea()->XAxis()->RangeEnd(), kRegionEnd);

  // Each XIC is the host's own extraction of m +- tol/2, point for point.
  double most_intense = 0;
  std::vector<std::pair<std::string, double>> expected_labels;
  for (size_t i = 0; i < masses.size(); ++i) {
    const double start = masses[i] - kTolerance / 2, end = masses[i] + kTolerance / 2;
    auto shown = traces->Item(static_cast<int32_t>(i + 1))->DataObject();
    auto oracle = New<PaneData>();
    oracle->VdatFileName(host.home() / "run.vdat");
    oracle->SetToXIC(1, 0, 0, start, end);
    ASSERT_EQ(shown->PointCount(), oracle->PointCount());
    for (int32_t p = 1; p <= oracle->PointCount(); ++p) {
      ASSERT_EQ(shown->XValue(p), oracle->XValue(p));
      ASSERT_EQ(shown->YValue(p), oracle->YValue(p)) << masses[i] << " point " << p;
    }
    EXPECT_EQ(traces->Item(static_cast<int32_t>(i + 1))->PaneTitle()->TitleText(),
              "XIC " + Format(start, "0.00") + " to " + Format(end, "0.00") +
                  " amu from Sample 1 (A45_181_11) of run.vdat");
    most_intense = std::max(most_intense, ApexIn(*oracle, kRegionStart, kRegionEnd));
  }
  EXPECT_DOUBLE_EQ(processing.maxXicIntensity(), most_intense);

  // Labels, all on trace 1: the centre of each range over its XIC's apex in the
  // region, 5 per cent above it, for XICs above 5 per cent of the most intense.
  auto labels = traces->Item(1)->Labels();
  int32_t label = 0;
  for (size_t i = 0; i < masses.size(); ++i) {
    auto xic = traces->Item(static_cast<int32_t>(i + 1))->DataObject();
    int32_t low = 0, high = 0;
    xic->FindMinMaxInRange(kRegionStart, kRegionEnd, low, high);
    if (xic->YValue(high) <= 0.05 * most_intense) continue;
    ASSERT_LT(label, labels->Count());
    auto shown = labels->Item(++label);
    EXPECT_EQ(shown->Text(), Format((masses[i] - kTolerance / 2 + masses[i] + kTolerance / 2) / 2, "0.0"));
    EXPECT_DOUBLE_EQ(shown->X(), xic->XValue(high));
    EXPECT_DOUBLE_EQ(shown->Y(), xic->YValue(high) * 1.05);
    EXPECT_EQ(shown->Orientation(), 1);
  }
  EXPECT_EQ(label, labels->Count());

  // The UV trace: the raw channel shifted and scaled so that inside the region it
  // runs from 0 to the most intense XIC; the same scale everywhere else.
  auto uv = traces->Item(traces->Count())->DataObject();
  auto raw = New<PaneData>();
  raw->VdatFileName(host.home() / "run.vdat");
  raw->SetToADC(1, 0, 0);
  int32_t low = 0, high = 0;
  raw->FindMinMaxInRange(kRegionStart, kRegionEnd, low, high);
  const double scale = most_intense / (raw->YValue(high) - raw->YValue(low));
  ASSERT_EQ(uv->PointCount(), raw->PointCount());
  for (int32_t p = 1; p <= raw->PointCount(); ++p) {
    ASSERT_NEAR(uv->YValue(p), (raw->YValue(p) - raw->YValue(low)) * scale, 1e-6 * most_intense);
  }
  uv->FindMinMaxInRange(kRegionStart, kRegionEnd, low, high);
  EXPECT_NEAR(uv->YValue(low), 0.0, 1e-9 * most_intense);
  EXPECT_NEAR(uv->YValue(high), most_intense, 1e-9 * most_intense);
  EXPECT_NE(traces->Item(traces->Count())->PaneTitle()->TitleText().find("ADC UV WVL:280 nm"), std::string::npos);
}

// Every way the run can meet bad input, through the Script menu: what the user is
// told and how many panes the document has afterwards.
TEST(TopIonTracer, BadInputGetsItsMessageAndLeavesTheWorkspaceAsTheFailurePathDoes) {
  // A UV-like trace that is flat across the region (a detector that saw nothing).
  data::AdcChannel flat{"Flat", {}, {}, "mAU"};
  for (int i = 0; i <= 600; ++i) {
    flat.time_minutes.push_back(i * 0.01);
    flat.value.push_back(i * 0.01 > 4.5 && i * 0.01 < 5.0 ? 7.0 : 7.0 + i);
  }
  struct Case {
    const char* name;
    std::function<void(ScriptTestHost&)> prepare;
    std::string error;             // what reaches the host, "number: description"
    std::vector<std::string> boxes;  // the script's own message boxes
    size_t panes;
    int32_t traces;                // in the active graph afterwards; -1 unchecked
  };
  const Case cases[] = {
      {"no selection", [](ScriptTestHost& h) { h.Open(RunWithTraces(h)); }, InUserLocale("88: Please make a selection in the chromatogram and start the script again."), {}, 1, 1},
      {"a selection of one point",
       [](ScriptTestHost& h) {
         // Without the overlay: in a region this narrow no ADC trace has a range to
         // scale by (the flat-trace case below).
         StoreSettings(kThreshold, false);
         h.Open(RunWithTraces(h));
         auto tic = h.ActiveGraph()->SeriesColl()->Item(1)->DataObject();
         const double t = tic->XValue(tic->XToIndex(4.855, 1));
         h.ActiveGraph()->Selections()->AddSelection(t - 1e-4, t + 1e-4);
       },
       "no error", {}, 2, -1},
      {"a spectrum in the active pane",
       [](ScriptTestHost& h) {
         h.Open(RunWithTraces(h));
         auto spectrum = New<MassSpectrum>();
         spectrum->VdatFileName(h.home() / "run.vdat");
         spectrum->SelectSpectrum(1, 0, 0, 4.855f * 60, 4.855f * 60);
         Ref<Object> window;
         h.workspace().ActiveDocumentInfo()->ShowDataInWindow(spectrum, 0, window);
         As<GraphWindow>(window)->Selections()->AddSelection(300, 400);
       },
       "2: Check the data you entered!", {}, 2, 1},
      {"a TIC summed over every experiment",
       [](ScriptTestHost& h) {
         h.workspace().OpenSample(RunWithTraces(h), 1, -1);
         h.ActiveGraph()->Selections()->AddSelection(kRegionStart, kRegionEnd);
       },
       "33: The script can be called from a single-period single-experiment MS chromatogram.", {}, 1, 1},
      {"no base peak above the threshold",
       [](ScriptTestHost& h) {
         h.Open(RunWithTraces(h));
         StoreSettings(1e12);
         h.ActiveGraph()->Selections()->AddSelection(kRegionStart, kRegionEnd);
       },
       "33: No base peaks were found. Please adjust the intensity threshold and start agin.", {}, 2, 1},
      {"a region without data points",
       [](ScriptTestHost& h) {
         h.Open(RunWithTraces(h));
         h.ActiveGraph()->Selections()->AddSelection(6.0, 7.0);
       },
       "33: No base peaks were found. Please adjust the intensity threshold and start agin.", {}, 2, 1},
      {"the user's Cancel in the progress window",
       [](ScriptTestHost& h) {
         h.Open(RunWithTraces(h));
         h.ActiveGraph()->Selections()->AddSelection(kRegionStart, kRegionEnd);
         SetProgressObserver([](const ProgressEvent& event) {
           return event.kind == ProgressEvent::Kind::kUpdate && event.percent > 20;
         });
       },
       "no error", {}, 2, 1},
      {"an ADC trace flat in the region",
       [&](ScriptTestHost& h) {
         h.Open(RunWithTraces(h, {flat}));
         h.ActiveGraph()->Selections()->AddSelection(kRegionStart, kRegionEnd);
       },
       "11: Division by zero", {}, 2, -1},
      {"an ADC channel the sample does not have",
       [](ScriptTestHost& h) {
         h.Open(RunWithTraces(h));
         StoreSettings(kThreshold, true, 5);
         h.ActiveGraph()->Selections()->AddSelection(kRegionStart, kRegionEnd);
       },
       "no error",
       {"The ADC trace of channel 5 could not be loaded (Subscript out of range); the XIC traces are shown without it."},
       2, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTestHost host;
    StoreSettings();
    c.prepare(host);
    EXPECT_EQ(ErrorText([&] { host.Run("TopIonTracer"); }), c.error);
    SetProgressObserver({});
    EXPECT_EQ(MessageTexts(host.ui()), c.boxes);
    EXPECT_EQ(host.workspace().ActiveDocument()->panes().size(), c.panes);
    if (c.traces >= 0) {
      EXPECT_EQ(host.ActiveGraph()->SeriesColl()->Count(), c.traces);
    }
    // The XICs stand without the missing ADC trace; the flat one stopped the run
    // before it was added.
    if (c.traces < 0) {
      auto traces = host.ActiveGraph()->SeriesColl();
      const std::string last = traces->Item(traces->Count())->PaneTitle()->TitleText();
      EXPECT_EQ(last.find("ADC"), std::string::npos) << last;
      EXPECT_NE(last.find("XIC"), std::string::npos) << last;
    }
  }
}

}  // namespace
}  // namespace velmora::host::testing
