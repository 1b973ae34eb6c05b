// CAnProcessing on synthetic data-dependent runs whose ground truth is planted (each
// rule of the search and of the survey traces shown once), on bad input, and driven
// by name through the automation boundary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unistd.h>

#include "an_processing.h"
#include "preferences.h"
#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/numbers.h"
#include "velmora/host/data/synthetic_run.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::losshunter {
namespace {

using host::testing::ScriptTestHost;

std::filesystem::path ScratchFile(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("losshunter-test-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir / name;
}

data::SyntheticCompound Compound(double mz, double apex, std::vector<double> losses,
                                 data::Polarity polarity = data::Polarity::kPositive) {
  data::SyntheticCompound c;
  c.mz = mz;
  c.apex_minutes = apex;
  c.sigma_minutes = 0.05;
  c.area = 2.0e5;
  c.polarity = polarity;
  c.neutral_losses = std::move(losses);
  return c;
}

void SetLoss(CPreferences& prefs, int32_t slot, double start, double end, bool positive) {
  prefs.MassValue(slot, true, true, start);
  prefs.MassValue(slot, true, false, end);
  prefs.PositivePolarity(slot, true, positive);
}

void CommonPreferences(CPreferences& prefs, const Ref<SpectrumData>& tic) {
  prefs.UseMasses(true);
  prefs.MinRelSpecInt(0.5);  // the synthetic product spectra hold no noise peaks
  prefs.LabelThr(5);
  prefs.fromTime(tic->XValue(1));
  prefs.ToTime(tic->XValue(tic->PointCount()));
  prefs.DisplayDependent(true);
  prefs.DisplaySurvey(true);
}

std::vector<Ref<GraphWindow>> Graphs(const host::Document& document) {
  std::vector<Ref<GraphWindow>> graphs;
  for (const auto& pane : document.panes()) {
    if (Is<GraphWindow>(pane)) graphs.push_back(As<GraphWindow>(pane));
  }
  return graphs;
}

std::vector<std::string> TraceTitles(const Ref<GraphWindow>& graph) {
  std::vector<std::string> titles;
  auto traces = graph->SeriesColl();
  for (int32_t t = 1; t <= traces->Count(); ++t) titles.push_back(traces->Item(t)->DataObject()->DataTitle());
  return titles;
}

bool AnyTitleHas(const std::vector<std::string>& titles, const std::string& text) {
  return std::any_of(titles.begin(), titles.end(), [&](const std::string& t) { return t.find(text) != std::string::npos; });
}

// Both polarities, two survey windows, an orbitrap: the rules of the search.
TEST(LossHunterSynthetic, EachSearchRuleOnAPlantedRun) {
  data::SyntheticRunOptions options;
  options.both_polarities = true;
  options.second_survey = true;
  const std::vector<data::SyntheticCompound> compounds{
      Compound(300.10, 1.0, {18.0106}),
      Compound(300.40, 3.0, {18.0106}),  // closer than 0.5 to 300.10: the same found mass
      Compound(250.50, 2.0, {18.0106}, data::Polarity::kNegative),
      Compound(252.516, 2.0, {}),  // the same molecule as [M+H]+: no loss of its own
      Compound(100.50, 4.0, {50.3}),  // product 50.2 lies in the spectrum; its window does not
  };
  const auto path = ScratchFile("planted.mzML");
  data::WriteSyntheticMzml(data::MakeSyntheticRun(compounds, options), path);

  ScriptTestHost host;
  const auto document = host.Open(path.string());
  CPreferences prefs;
  CommonPreferences(prefs, host.ActiveGraph()->SeriesColl()->Item(1)->DataObject());
  prefs.TraceWidth(0.02);
  SetLoss(prefs, 1, 18.000, 18.020, true);
  SetLoss(prefs, 2, 18.000, 18.020, false);
  SetLoss(prefs, 3, 50.0, 50.6, true);  // [p - 50.6, p - 50.0] starts below the product range (50)
  CAnProcessing run(prefs);
  EXPECT_TRUE(run.ValidateOpenFile());
  EXPECT_TRUE(run.posPolarity());
  EXPECT_TRUE(run.NegPolarity());
  run.DoIt(true, nullptr);

  auto hits_at = [&](double mz) {
    return std::count_if(run.Hits().begin(), run.Hits().end(), [&](const PrecursorHit& h) { return h.mz == mz; });
  };
  EXPECT_GT(hits_at(300.10), 0);
  EXPECT_GT(hits_at(300.40), 0);  // its own hits, though not its own found mass
  EXPECT_GT(hits_at(250.50), 0);  // found in negative mode by the negative entry
  EXPECT_EQ(hits_at(100.50), 0);
  EXPECT_EQ(hits_at(252.516), 0);
  for (const auto& hit : run.Hits()) EXPECT_EQ(hit.entry, 1);  // the third entry never matches
  for (const auto& hit : run.Hits()) {
    const double apex = hit.mz == 300.10 ? 1.0 : hit.mz == 300.40 ? 3.0 : 2.0;
    EXPECT_NEAR(hit.time, apex, 0.5);
  }

  // 300.40 joined 300.10; sorted for the survey traces, 250.50 keeps its polarity.
  ASSERT_EQ(run.FoundMasses().NumEntries(), 2);
  EXPECT_EQ(run.FoundMasses().GetMZForPolarity(1, false), 250.50);
  EXPECT_EQ(run.FoundMasses().GetMZForPolarity(1, true), 250.50 + 2.016);
  EXPECT_EQ(run.FoundMasses().GetMZForPolarity(2, true), 300.10);
  EXPECT_EQ(run.TitlePrefix(), "Neutral loss of " + Format(18.01, "0.00") + ", " + Format(50.3, "0.00"));

  // Panes: TIC, the positive and the negative slot-1 dependent traces, then both
  // positive survey experiments (100-1000 and 100-400).
  const auto graphs = Graphs(*document);
  ASSERT_EQ(graphs.size(), 5u);
  const auto positive_dependent = TraceTitles(graphs[1]);
  ASSERT_EQ(positive_dependent.size(), 2u);  // one trace per positive entry
  EXPECT_EQ(positive_dependent[0], "planted.mzML, 1, Exp: 5, Neutral Loss of " + Format(18.01, "0.00"));
  EXPECT_EQ(positive_dependent[1], "planted.mzML, 1, Exp: 5, Neutral Loss of " + Format(50.3, "0.00"));
  double low = 0, high = 0;
  graphs[1]->SeriesColl()->Item(2)->DataObject()->YRange(low, high);
  EXPECT_EQ(high, 0.0);  // the window outside the product range counts nothing
  const auto negative_dependent = TraceTitles(graphs[2]);
  ASSERT_EQ(negative_dependent.size(), 1u);
  EXPECT_NE(negative_dependent[0].find("Neutral Loss of " + Format(18.01, "0.00")), std::string::npos);
  // The dependent peaks are labelled with the m/z of the hit nearest their apex.
  auto labels = graphs[1]->SeriesColl()->Item(1)->Labels();
  std::vector<std::string> texts;
  for (int32_t l = 1; l <= labels->Count(); ++l) texts.push_back(labels->Item(l)->Text());
  EXPECT_NE(std::find(texts.begin(), texts.end(), Format(300.1, "0.0")), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), Format(300.4, "0.0")), texts.end());

  for (size_t g : {3u, 4u}) {
    SCOPED_TRACE(g);
    const auto titles = TraceTitles(graphs[g]);
    ASSERT_EQ(titles.size(), 2u);
    // The negative precursor is traced on the positive survey as [M+H]+.
    EXPECT_TRUE(AnyTitleHas(titles, Format(252.506, "0.000") + " to " + Format(252.526, "0.000") + " Da"));
    EXPECT_TRUE(AnyTitleHas(titles, Format(300.09, "0.000") + " to " + Format(300.11, "0.000") + " Da"));
    for (const auto& t : titles) EXPECT_TRUE(t.ends_with("\r\n" + run.TitlePrefix()));
  }
  EXPECT_NE(TraceTitles(graphs[3])[0].find("XIC of +MS: " + Format(252.506, "0.000")), std::string::npos);
}

// A quadrupole survey: the precursor's chromatogram is that of the survey ranges
// starting at it, and with confirmed peaks only, a peak no dependent scan saw is
// flattened.
TEST(LossHunterSynthetic, QuadrupoleSurveyFlattensAnUnconfirmedPeak) {
  data::SyntheticRunOptions options;
  options.analyzer = data::Analyzer::kQuadrupole;
  options.survey_window = {299.9, 300.9};
  options.background_ions = 0;
  const std::vector<data::SyntheticCompound> compounds{
      Compound(300.10, 1.0, {18.0106}),
      Compound(300.60, 3.0, {}),  // in the same survey range, never losing water
  };
  const auto path = ScratchFile("quadrupole.mzML");
  data::WriteSyntheticMzml(data::MakeSyntheticRun(compounds, options), path);

  ScriptTestHost host;
  const auto document = host.Open(path.string());
  CPreferences prefs;
  CommonPreferences(prefs, host.ActiveGraph()->SeriesColl()->Item(1)->DataObject());
  prefs.TraceWidth(1.0);  // the range start 299.9 lies within 0.5 of 300.10
  prefs.ConfirmedPeaks(true);
  SetLoss(prefs, 1, 18.000, 18.020, true);
  CAnProcessing run(prefs);
  run.DoIt(true, nullptr);

  ASSERT_EQ(run.FoundMasses().NumEntries(), 1);
  const auto graphs = Graphs(*document);
  ASSERT_EQ(graphs.size(), 3u);
  auto trace = graphs[2]->SeriesColl()->Item(1)->DataObject();
  EXPECT_NE(trace->DataTitle().find("XIC of +MS: " + Format(299.9, "0.000") + " to " + Format(300.9, "0.000") + " Da"),
            std::string::npos);
  auto raw = New<PaneData>();
  raw->VdatFileName(path.string());
  raw->SetToRangeXIC(1, 0, 0, 1);
  ASSERT_EQ(raw->PointCount(), trace->PointCount());
  const int32_t at1 = trace->XToIndex(1.0, 1), at3 = trace->XToIndex(3.0, 1);
  EXPECT_EQ(trace->YValue(at1), raw->YValue(at1));  // confirmed: kept
  EXPECT_LT(trace->YValue(at3), 0.05 * raw->YValue(at3));  // unconfirmed: flattened
  EXPECT_EQ(graphs[2]->SeriesColl()->Item(1)->Labels()->Item(1)->Text(), Format(300.4, "0.0"));  // the centre of the range
}

// A hybrid run: orbitrap surveys, ion-trap MS2 (scan type 9, whose product range is
// its own low and high limit) and MS3 scans of the water-loss product (type 12),
// which are no dependent experiment: a loss only an MS3 spectrum shows is not found.
TEST(LossHunterSynthetic, TrapProductScansAreSearchedAndMs3ScansAreNot) {
  data::SyntheticRunOptions options;
  options.product_analyzer = data::Analyzer::kIonTrap;
  options.ms3_on_first_loss = true;
  auto compound = Compound(300.10, 1.0, {18.0106});
  compound.fragments = {150.0};
  const auto path = ScratchFile("hybrid.mzML");
  data::WriteSyntheticMzml(data::MakeSyntheticRun({compound}, options), path);

  ScriptTestHost host;
  host.Open(path.string());
  auto info = New<DataFileAccess>()->OpenSample(path.string(), 1);
  std::vector<int16_t> types;
  for (int32_t e = 0; e < info->ExperimentCount(1, 0); ++e) types.push_back(info->Experiment(1, 0, e)->ScanType());
  ASSERT_NE(std::find(types.begin(), types.end(), 9), types.end());
  ASSERT_NE(std::find(types.begin(), types.end(), 12), types.end());

  CPreferences prefs;
  CommonPreferences(prefs, host.ActiveGraph()->SeriesColl()->Item(1)->DataObject());
  prefs.TraceWidth(0.02);
  prefs.DisplaySurvey(false);
  SetLoss(prefs, 1, 18.000, 18.020, true);
  SetLoss(prefs, 2, 132.08, 132.10, true);  // 282.09 -> 150.0: seen in the MS3 scans only
  CAnProcessing run(prefs);
  run.DoIt(true, nullptr);
  ASSERT_FALSE(run.Hits().empty());
  for (const auto& hit : run.Hits()) {
    EXPECT_EQ(hit.mz, 300.10);
    EXPECT_EQ(hit.entry, 1);
  }
}

// The control sample: a usable control (same experiments) is subtracted from every
// survey chromatogram, so a control holding the very same compound leaves no survey
// peak; a control acquired differently is silently not used.
TEST(LossHunterSynthetic, ControlSampleIsSubtractedOnlyWhenCompatible) {
  data::SyntheticRunOptions options;
  const auto path = ScratchFile("sample.mzML");
  data::WriteSyntheticMzml(data::MakeSyntheticRun({Compound(300.10, 1.0, {18.0106})}, options), path);
  struct Case {
    std::string control;
    size_t graphs;  // TIC, dependent pane, survey pane when not subtracted away
  };
  for (const auto& c : {Case{path.string(), 2}, Case{host::testing::DataFile("lcms_ms1_centroided.mzML").string(), 3}}) {
    SCOPED_TRACE(c.control);
    ScriptTestHost host;
    const auto document = host.Open(path.string());
    CPreferences prefs;
    CommonPreferences(prefs, host.ActiveGraph()->SeriesColl()->Item(1)->DataObject());
    prefs.TraceWidth(0.02);
    SetLoss(prefs, 1, 18.000, 18.020, true);
    prefs.UseControl(true);
    prefs.ControlName(c.control);
    prefs.ControlIndex(1);
    CAnProcessing run(prefs);
    run.DoIt(true, nullptr);
    EXPECT_EQ(run.FoundMasses().NumEntries(), 1);
    EXPECT_EQ(Graphs(*document).size(), c.graphs);
    EXPECT_TRUE(host::testing::MessageTexts(host.ui()).empty());
  }
}

// Bad input: the message the user sees, and a workspace left as it was.
TEST(LossHunterBadInput, EachGivesItsMessageAndChangesNothing) {
  struct Case {
    std::string name;
    std::function<void(ScriptTestHost&, CPreferences&)> prepare;
    int32_t error;            // 0: no error
    std::string message;      // the message box, empty: none
  };
  auto qexactive = [](ScriptTestHost& host, CPreferences& prefs) {
    host.Open(host::testing::DataFile("qexactive_dda_metabolomics.mzML").string());
    CommonPreferences(prefs, host.ActiveGraph()->SeriesColl()->Item(1)->DataObject());
    prefs.TraceWidth(0.02);
    SetLoss(prefs, 1, 18.005, 18.017, true);
  };
  const std::vector<Case> cases{
      {"chromatogram not from a data file",
       [](ScriptTestHost& host, CPreferences& prefs) {
         auto computed = New<PaneData>();
         for (int i = 0; i < 20; ++i) computed->AddPoint(i * 0.1, i % 5);
         host.workspace().NewDocument("computed");
         Ref<Object> window;
         host.workspace().ActiveDocumentInfo()->ShowDataInWindow(computed, 0, window);
         SetLoss(prefs, 1, 18.0, 18.02, true);
         prefs.ToTime(1.0);
       },
       45, ""},
      {"spectrum in pane 1",
       [](ScriptTestHost& host, CPreferences& prefs) {
         auto spectrum = New<MassSpectrum>();
         spectrum->VdatFileName(host::testing::DataFile("qexactive_dda_metabolomics.mzML").string());
         spectrum->SelectSpectrum(1, 0, 0, 180.0f, 180.0f);
         host.workspace().NewDocument("spectrum");
         Ref<Object> window;
         host.workspace().ActiveDocumentInfo()->ShowDataInWindow(spectrum, 0, window);
         SetLoss(prefs, 1, 18.0, 18.02, true);
         prefs.ToTime(1.0);
       },
       45, ""},
      {"file without dependent experiments",
       [](ScriptTestHost& host, CPreferences& prefs) {
         host.Open(host::testing::DataFile("lcms_ms1_centroided.mzML").string());
         CommonPreferences(prefs, host.ActiveGraph()->SeriesColl()->Item(1)->DataObject());
         SetLoss(prefs, 1, 18.0, 18.02, true);
       },
       0, CAnProcessing::kNothingFoundText},
      {"time range of one cycle",
       [&](ScriptTestHost& host, CPreferences& prefs) {
         qexactive(host, prefs);
         prefs.fromTime(3.0);
         prefs.ToTime(3.001);
       },
       0, ""},
      {"no precursor shows the loss",
       [&](ScriptTestHost& host, CPreferences& prefs) {
         qexactive(host, prefs);
         SetLoss(prefs, 1, 500.0, 500.001, true);
       },
       0, CAnProcessing::kNothingFoundText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTestHost host;
    CPreferences prefs;
    c.prepare(host, prefs);
    const auto document = host.workspace().documents().back();
    const size_t panes = document->panes().size();
    CAnProcessing run(prefs);
    if (c.error != 0) {
      try {
        run.DoIt(true, nullptr);
        ADD_FAILURE() << "no error";
      } catch (const Error& e) {
        EXPECT_EQ(e.number(), c.error);
        EXPECT_EQ(e.description(), CAnProcessing::kNoChromatogramText);
      }
    } else {
      run.DoIt(true, nullptr);
    }
    const auto texts = host::testing::MessageTexts(host.ui());
    EXPECT_EQ(texts, c.message.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.message});
    EXPECT_EQ(document->panes().size(), panes);
  }
}

TEST(LossHunterTimeRange, FromTheChromatogramOrItsFirstSelection) {
  ScriptTestHost host;
  host.Open(host::testing::DataFile("qexactive_dda_metabolomics.mzML").string());
  auto tic = host.ActiveGraph()->SeriesColl()->Item(1)->DataObject();
  CAnProcessing run;
  EXPECT_EQ(run.GetFromTime(), tic->XValue(1));
  EXPECT_EQ(run.GetToTime(), tic->XValue(tic->PointCount()));
  host.ActiveGraph()->Selections()->AddSelection(4.2, 3.1);
  host.ActiveGraph()->Selections()->AddSelection(1.0, 2.0);  // only the first counts
  EXPECT_EQ(run.GetFromTime(), 3.1);
  EXPECT_EQ(run.GetToTime(), 4.2);
  host.ActiveGraph()->Selections()->ClearSelections();
  host.ActiveGraph()->Selections()->AddSelection(3.0, 3.0001);  // within one point: the whole trace
  EXPECT_EQ(run.GetFromTime(), tic->XValue(1));
}

TEST(LossHunterTitles, MassFromTitle) {
  // Titles carry the user's decimal separator, as the host formats them.
  for (const char separator : {'.', ','}) {
    ScopedDecimalSeparator scoped(separator);
    const std::vector<std::pair<std::string, std::string>> cases{
        {"XIC of +MS: " + Format(300.09, "0.000") + " to " + Format(300.11, "0.000") +
             " Da from Sample 1 (run) of run.mzML",
         Format(300.1, "0.0")},
        {"XIC of +MS: " + Format(300.0, "0.000") + " to " + Format(301.0, "0.000") + " amu", Format(300.5, "0.0")},
        {"Precursor " + Format(455.2, "0.0") + "/" + Format(457.2, "0.0") + " Da", Format(456.2, "0.0")},
        {"Extracted " + Format(612.33, "0.00"), Format(612.3, "0.0")},  // no unit: the number after the last blank
    };
    for (const auto& [title, mass] : cases) EXPECT_EQ(CAnProcessing::MassFromTitle(title), mass) << title;
  }
}

// Another program drives a run by name: the preferences from a settings file, then
// the driver.
TEST(LossHunterAutomation, ARunDrivenByNameThroughThePlugIn) {
  ScriptTestHost host;
  const auto document = host.Open(host::testing::DataFile("qexactive_dda_metabolomics.mzML").string());
  CPreferences prefs;
  CommonPreferences(prefs, host.ActiveGraph()->SeriesColl()->Item(1)->DataObject());
  prefs.TraceWidth(0.02);
  SetLoss(prefs, 1, 18.005, 18.017, true);
  const auto settings = ScratchFile("water.txt");
  prefs.SavePrefs(settings.string());

  std::vector<Variant> path{Variant(settings.string())};
  As<Automation>(CreateObject("LossHunter.CPreferences"))->Invoke("LoadPrefs", path);
  auto driver = As<Automation>(CreateObject("LossHunter.CAnProcessing"));
  EXPECT_TRUE(driver->Invoke("ValidateOpenFile").ToBool());
  EXPECT_TRUE(driver->Invoke("posPolarity").ToBool());
  EXPECT_FALSE(driver->Invoke("NegPolarity").ToBool());
  std::vector<Variant> neutral_loss{Variant(true)};
  driver->Invoke("DoIt", neutral_loss);
  EXPECT_GE(document->panes().size(), 3u);  // dependent traces and survey traces
  EXPECT_TRUE(host::testing::MessageTexts(host.ui()).empty());
}

}  // namespace
}  // namespace velmora::losshunter
