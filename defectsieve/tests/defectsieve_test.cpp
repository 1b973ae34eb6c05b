// DefectSieve as a user meets it: a real data-dependent run open in the host, the
// script run from the Script menu, the settings typed into its dialog, the filtered
// pane read back. Every kept and refused peak is checked against the test's own
// reading of the rule, applied to the centroid list the host's peak finder gives for
// the same spectrum, and every point of a filtered TIC against filtering each survey
// spectrum here.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/host/processing.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::defectsieve {
namespace {

using host::testing::DataFile;
using host::testing::MessageBoxes;
using host::testing::MessageTexts;
using velmora::testing::InUserLocale;

constexpr const char* kRun = "qexactive_dda_metabolomics.mzML";
constexpr double kCholicAcidApex = 4.199;  // minutes

// Cholic acid, C24H40O5, from the IUPAC isotope masses: the target a chemist takes.
constexpr double kCholicAcidMonoisotopic = 24 * 12.0 + 40 * 1.00782503223 + 5 * 15.99491461957;
constexpr int kCholicAcidNominal = 408;

// The filtered spectrum as this test reads the rule: the raw points of every centroid
// inside [start, stop] whose m/z lies within `tolerance` Da of the target, the target
// being the parent's defect `defect` (Da) on some whole number, or in dynamic mode
// `defect` Da per Da of a whole number.
struct OwnFilter {
  double defect = 0.0;
  bool dynamic = false;
  double tolerance = 0.0;
  double start = -1e300;
  double stop = 1e300;

  bool Keeps(double mz) const {
    if (mz < start || mz > stop) return false;
    const double miss = dynamic ? mz - (1.0 + defect) * std::nearbyint(mz / (1.0 + defect))
                                : std::remainder(mz - defect, 1.0);
    return std::fabs(miss) <= tolerance + 1e-9;
  }
};

struct Filtered {
  std::vector<double> x, y;
  std::vector<double> kept, refused;  // centroid m/z
};

Filtered FilterHere(const Ref<SpectrumData>& spectrum, const OwnFilter& filter) {
  Filtered out;
  if (spectrum->PointCount() == 0) return out;
  std::string settings;
  auto finder = New<PeakFinderFactory>()->CreateFinder(DataFile(kRun).string(), 1, 1, settings);
  auto centroids = finder->FindCentroids(1, spectrum, 0, 0.0, 0.0, settings);
  for (int32_t i = 1; i <= centroids->Count(); ++i) {
    const double mz = centroids->Value(i, centroid_value::kMz).ToDouble();
    if (!filter.Keeps(mz)) {
      out.refused.push_back(mz);
      continue;
    }
    out.kept.push_back(mz);
    const int32_t first = centroids->Value(i, centroid_value::kFirstPoint).ToInt32();
    const int32_t last = centroids->Value(i, centroid_value::kLastPoint).ToInt32();
    for (int32_t k = first; k <= last; ++k) {
      out.x.push_back(spectrum->XValue(k));
      out.y.push_back(spectrum->YValue(k));
    }
  }
  return out;
}

bool Near(const std::vector<double>& masses, double mz) {
  for (double m : masses) {
    if (std::fabs(m - mz) < 0.001) return true;
  }
  return false;
}

class DefectSieveTest : public ::testing::Test {
 public:  // the failure table's cases prepare the fixture from outside
  ScriptedUi& ui() { return host_->ui(); }
  ScriptedUi::FormActions& Dialog() { return ui().On("frmDisplay"); }

  Ref<MassSpectrum> SurveyScan(double minutes) {
    auto spectrum = New<MassSpectrum>();
    spectrum->VdatFileName(DataFile(kRun).string());
    const auto seconds = static_cast<float>(minutes * 60.0);
    spectrum->SelectSpectrum(1, 0, 0, seconds, seconds);
    return spectrum;
  }

  // The run's TIC, then the survey spectrum at `minutes` in a pane below it (active).
  Ref<MassSpectrum> ShowSpectrum(double minutes) {
    document_ = host_->Open(kRun);
    auto spectrum = SurveyScan(minutes);
    Ref<Object> window;
    host_->workspace().ActiveDocumentInfo()->ShowDataInWindow(spectrum, 0, window);
    return spectrum;
  }

  // The cholic acid target typed the way a chemist does: the formula, a tolerance.
  ScriptedUi::FormActions& TypeCholicAcid(const std::string& toleranceMda, bool dynamic) {
    return Dialog()
        .Set("txtParentFormula", "C24H40O5")
        .Set("txtTolerance", toleranceMda)
        .Check("chkUseDynamic", dynamic ? 1 : 0);
  }

  void Run() {
    host_->Run("DefectSieve");
    ui().ExpectFinished();
  }

  Ref<SpectrumData> ActiveData() { return host_->ActiveGraph()->SeriesColl()->Item(1)->DataObject(); }

  // The mass defect the dialog stored for the formula (mDa).
  double StoredDefect() { return ToDouble(GetAppSetting("DefectSieve", "Parameters", "Mass Defect", "")); }

  void ExpectNoMessages() {
    const auto boxes = MessageBoxes(ui());
    EXPECT_TRUE(boxes.empty()) << boxes.front().title << ": " << boxes.front().text;
  }

  // A fresh host and $VELMORA_HOME for the next case of a table.
  void Restart() {
    document_.reset();
    host_.reset();
    host_ = std::make_unique<host::testing::ScriptTestHost>();
  }

  std::shared_ptr<host::Document> document_;
  std::unique_ptr<host::testing::ScriptTestHost> host_ = std::make_unique<host::testing::ScriptTestHost>();
};

TEST_F(DefectSieveTest, EachCentroidOfARealSpectrumIsKeptOrRefusedByTheRule) {
  auto source = ShowSpectrum(kCholicAcidApex);
  const std::string source_title = source->DataTitle();
  TypeCholicAcid("20", false)
      .Check("chkUseMassRange", 1)
      .Set("txtStartMass", "300")
      .Set("txtStopMass", "700")
      .Click("cmdOk");
  Run();
  ExpectNoMessages();

  // The formula gave the parent's defect.
  const double defect_mda = StoredDefect();
  EXPECT_NEAR(defect_mda, (kCholicAcidMonoisotopic - kCholicAcidNominal) * 1000.0, 1e-4);

  const auto expected = FilterHere(source, {defect_mda / 1000.0, false, 0.020, 300.0, 700.0});
  ASSERT_GE(expected.kept.size(), 5u);
  ASSERT_GE(expected.refused.size(), 100u);
  // The bile acid's in-source water losses stay, the phospholipids and the ions of
  // other defects go.
  EXPECT_TRUE(Near(expected.kept, 373.2737) && Near(expected.kept, 391.2843));
  EXPECT_TRUE(Near(expected.refused, 817.5821) && Near(expected.refused, 355.2632));

  auto filtered = ActiveData();
  ASSERT_EQ(filtered->PointCount(), static_cast<int32_t>(expected.x.size()));
  for (int32_t i = 1; i <= filtered->PointCount(); ++i) {
    ASSERT_EQ(filtered->XValue(i), expected.x[i - 1]) << "point " << i;
    ASSERT_EQ(filtered->YValue(i), expected.y[i - 1]) << "point " << i;
  }
  EXPECT_EQ(filtered->DataTitle(), "DefectSieveed: " + source_title + "Mass Defect: " + Format(defect_mda, "0.00000") +
                                       InUserLocale(" mDa\tTolerance: 20.00 mDa\tStart Mass: 300.00 m/z\t"
                                                    "Stop Mass: 700.00 m/z"));
  // The source is left as it was; the result is a pane of its own below it.
  EXPECT_EQ(source->DataTitle(), source_title);
  EXPECT_EQ(document_->panes().size(), 3u);
  EXPECT_EQ(document_->ActivePaneIndex(), std::optional<size_t>(2));
}

TEST_F(DefectSieveTest, TicInDynamicModeIsEachSurveySpectrumFilteredAtItsTime) {
  document_ = host_->Open(kRun);
  auto tic = ActiveData();
  TypeCholicAcid("20", true).Click("cmdOk");
  Run();
  ExpectNoMessages();

  const double per_da = StoredDefect() / kCholicAcidNominal / 1000.0;
  auto filtered = ActiveData();
  ASSERT_EQ(filtered->PointCount(), tic->PointCount());
  ASSERT_EQ(filtered->PointCount(), 106);
  double kept_total = 0.0;
  for (int32_t k = 1; k <= tic->PointCount(); ++k) {
    ASSERT_EQ(filtered->XValue(k), tic->XValue(k)) << "point " << k;
    const auto own = FilterHere(SurveyScan(tic->XValue(k)), {per_da, true, 0.020});
    double sum = 0.0;
    for (double y : own.y) sum += y;
    ASSERT_DOUBLE_EQ(filtered->YValue(k), sum) << "point " << k << " at " << tic->XValue(k) << " min";
    EXPECT_LT(filtered->YValue(k), tic->YValue(k)) << "point " << k;
    kept_total += sum;
  }
  EXPECT_GT(kept_total, 0.0);
  EXPECT_NE(filtered->DataTitle().find("\tDynamic Mass Defect Calculation Used"), std::string::npos);
  EXPECT_EQ(host_->ActiveGraph()->graphArea()->XAxis()->TitleText1(), "Time, min");
}

TEST_F(DefectSieveTest, DefectSieveGraphFiltersForOtherProgramsWithoutShowingAnything) {
  document_ = host_->Open(kRun);
  auto graph = host_->ActiveGraph();
  auto tic = ActiveData();
  const std::string tic_title = tic->DataTitle();
  auto script = As<Automation>(CreateObject("DefectSieve.ProcessClass"));
  EXPECT_EQ(script->MemberNames(), (std::vector<std::string>{"ProcessActive", "defectSieveGraph"}));
  EXPECT_FALSE(script->HasMember("ShowDesc"));

  // The five required arguments: dynamic by default, every point recomputed.
  std::vector<Variant> args = {Variant(graph), 0.02, 0.70484, -1.0, -1.0};
  auto all = As<GraphWindow>(script->Invoke("defectSieveGraph", Args(args)).ToObject());
  auto all_data = all->SeriesColl()->Item(1)->DataObject();
  EXPECT_EQ(all_data->PointCount(), tic->PointCount());
  EXPECT_EQ(all_data->DataTitle(), "DefectSieveed: " + tic_title +
                                       InUserLocale("Mass Defect: 0.70484 mDa\tTolerance: 20.00 mDa\t"
                                                    "Dynamic Mass Defect Calculation Used"));
  EXPECT_EQ(all->graphArea()->XAxis()->TitleText1(), "Time, min");

  // Every optional argument: every second point, fixed mode, no progress window.
  std::vector<host::ProgressEvent> progress;
  host::SetProgressObserver([&](const host::ProgressEvent& e) {
    progress.push_back(e);
    return false;
  });
  args = {Variant(graph), 0.02, 287.57439, 300.0, 700.0, 0.0, false, int16_t{2}, true};
  auto every_second = As<GraphWindow>(script->Invoke("defectSieveGraph", Args(args)).ToObject());
  host::SetProgressObserver({});
  EXPECT_TRUE(progress.empty());
  auto second = every_second->SeriesColl()->Item(1)->DataObject();
  ASSERT_EQ(second->PointCount(), (tic->PointCount() + 1) / 2);
  for (int32_t i = 1; i <= second->PointCount(); ++i) {
    const int32_t k = 2 * i - 1;
    ASSERT_EQ(second->XValue(i), tic->XValue(k)) << "point " << k;
    const auto own = FilterHere(SurveyScan(tic->XValue(k)), {0.28757439, false, 0.020, 300.0, 700.0});
    double sum = 0.0;
    for (double y : own.y) sum += y;
    ASSERT_DOUBLE_EQ(second->YValue(i), sum) << "point " << k;
  }

  // Nothing was shown and the source graph is unchanged.
  EXPECT_EQ(document_->panes().size(), 1u);
  EXPECT_EQ(graph->SeriesColl()->Count(), 1);
  EXPECT_EQ(tic->DataTitle(), tic_title);

  // Failures come back to the caller as they are.
  args = {Variant(graph), 0.0, 287.57439, -1.0, -1.0};
  try {
    script->Invoke("defectSieveGraph", Args(args));
    ADD_FAILURE() << "a tolerance of 0 was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kInvalidCall);
    EXPECT_EQ(e.description(), "The mass defect tolerance must be greater than zero.");
  }
  args = {Variant(graph), 0.02, 287.57439, -1.0, -1.0, 0.0, true, int16_t{0}};
  EXPECT_THROW(script->Invoke("defectSieveGraph", Args(args)), Error);
}

TEST_F(DefectSieveTest, ASpectrumWithNothingLeftIsEmptyAndItsTitleStillListsEverything) {
  auto source = ShowSpectrum(kCholicAcidApex);
  auto graph = host_->ActiveGraph();
  auto script = As<Automation>(CreateObject("DefectSieve.ProcessClass"));
  // Centroided data carries no peak width, so a resolution limit keeps nothing.
  std::vector<Variant> args = {Variant(graph), 0.02, 287.57439, 300.0, 700.0, 10000.0, false, int16_t{1}, true};
  auto result = As<GraphWindow>(script->Invoke("defectSieveGraph", Args(args)).ToObject());
  auto data = result->SeriesColl()->Item(1)->DataObject();
  EXPECT_EQ(data->PointCount(), 0);
  EXPECT_EQ(data->DataTitle(), "DefectSieveed: " + source->DataTitle() +
                                   InUserLocale("Mass Defect: 287.57439 mDa\tTolerance: 20.00 mDa\tStart Mass: "
                                                "300.00 m/z\tStop Mass: 700.00 m/z\tResolution Factor: 10000.00"));
  EXPECT_EQ(result->graphArea()->XAxis()->TitleText1(), "m/z, Da");
}

TEST_F(DefectSieveTest, ATargetAboveHalfADaltonKeepsItsOwnIons) {
  // The phospholipid at m/z 785.5924 of the scan at 4.855 min carries +592.4 mDa.
  auto source = ShowSpectrum(4.855);
  Dialog()
      .Set("txtNomialMass", "785")
      .Set("txtMassDefect", InUserLocale("592.4"))
      .Set("txtTolerance", "5")
      .Check("chkUseDynamic", 0)
      .Click("cmdOk");
  Run();
  ExpectNoMessages();
  const auto expected = FilterHere(source, {0.5924, false, 0.005});
  EXPECT_TRUE(Near(expected.kept, 785.5924) && Near(expected.kept, 786.5956));
  EXPECT_TRUE(Near(expected.refused, 357.2788));
  auto filtered = ActiveData();
  ASSERT_EQ(filtered->PointCount(), static_cast<int32_t>(expected.x.size()));
  for (int32_t i = 1; i <= filtered->PointCount(); ++i) ASSERT_EQ(filtered->XValue(i), expected.x[i - 1]);
}

TEST_F(DefectSieveTest, ASpectrumIsFilteredAsASpectrumWhateverItsTitleSays) {
  // A sample named "Static" puts "TIC" into the upper-cased title of each of its spectra.
  auto source = ShowSpectrum(kCholicAcidApex);
  source->DataTitle("+MS (4.199 min) from Sample 1 (Static_01) of run.mzML");
  TypeCholicAcid("20", false).Click("cmdOk");
  Run();
  ExpectNoMessages();
  auto filtered = ActiveData();
  EXPECT_TRUE(Is<MassSpectrum>(filtered));
  EXPECT_EQ(filtered->PointCount(),
            static_cast<int32_t>(FilterHere(source, {StoredDefect() / 1000.0, false, 0.020}).x.size()));
}

TEST_F(DefectSieveTest, WhatCannotBeFilteredIsRefusedBeforeTheDialogOpens) {
  struct Case {
    const char* what;
    std::function<void(DefectSieveTest&)> setUp;
    const char* message;
  };
  const Case cases[] = {
      {"no document", [](DefectSieveTest&) {}, "1. No controls active in Velmora!"},
      {"a text pane",
       [](DefectSieveTest& t) {
         t.document_ = t.host_->Open(kRun);
         t.host_->workspace().ActiveDocumentInfo()->AddTextPaneBelowActive();
       },
       "2. Current control is not a graph!"},
      {"the TIC of all experiments summed",
       [](DefectSieveTest& t) { t.document_ = t.host_->workspace().OpenSample(DataFile(kRun).string(), 1, -1); },
       "1. TIC cannot have mutliple experiments"},
      {"an XIC",
       [](DefectSieveTest& t) {
         t.document_ = t.host_->Open(kRun);
         auto xic = New<PaneData>();
         xic->VdatFileName(DataFile(kRun).string());
         xic->SetToXIC(1, 0, 0, 373.27, 373.28);
         Ref<Object> window;
         t.host_->workspace().ActiveDocumentInfo()->ShowDataInWindow(xic, 0, window);
       },
       "13. Only a spectrum or a TIC can be filtered by mass defect; the active trace is another chromatogram"},
      {"an empty spectrum",
       [](DefectSieveTest& t) {
         t.document_ = t.host_->Open(kRun);
         auto empty = New<MassSpectrum>();
         empty->VdatFileName(DataFile(kRun).string());
         Ref<Object> window;
         t.host_->workspace().ActiveDocumentInfo()->ShowDataInWindow(empty, 0, window);
       },
       "1. The spectrum holds no points: there is nothing to filter by mass defect."},
  };
  for (const auto& c : cases) {
    Restart();
    c.setUp(*this);
    Run();  // no dialog action queued: the dialog must not open
    const auto boxes = MessageBoxes(ui());
    ASSERT_EQ(boxes.size(), 1u) << c.what;
    EXPECT_EQ(boxes[0].title, "DefectSieve") << c.what;
    EXPECT_EQ(boxes[0].icon, "Critical") << c.what;
    EXPECT_EQ(boxes[0].text.rfind(std::string("The following error occured while processing: ") + c.message, 0), 0u)
        << c.what << ": " << boxes[0].text;
    if (document_) {
      EXPECT_LE(document_->panes().size(), 2u) << c.what;
    }
  }
}

TEST_F(DefectSieveTest, CancelTheCloseBoxAndACancelledProgressWindowFilterNothing) {
  ShowSpectrum(kCholicAcidApex);
  Dialog().Set("txtTolerance", "20").Click("cmdCancel");
  Run();
  EXPECT_EQ(document_->panes().size(), 2u);
  EXPECT_EQ(GetAppSetting("DefectSieve", "Parameters", "Tolerance", "unset"), "unset");

  // The close box is a cancel too, also after an earlier run that was confirmed.
  TypeCholicAcid("20", false).Click("cmdOk");
  Run();
  EXPECT_EQ(document_->panes().size(), 3u);
  Dialog().Close();
  Run();
  EXPECT_EQ(document_->panes().size(), 3u);

  // The user's cancel in the progress window ends the run without a message.
  document_->Activate(0);
  int updates = 0;
  host::SetProgressObserver([&](const host::ProgressEvent& e) {
    return e.kind == host::ProgressEvent::Kind::kUpdate && ++updates == 10;
  });
  Dialog().Click("cmdOk");
  Run();
  host::SetProgressObserver({});
  EXPECT_EQ(updates, 10);
  EXPECT_EQ(document_->panes().size(), 3u);
  ExpectNoMessages();
}

}  // namespace
}  // namespace velmora::defectsieve
