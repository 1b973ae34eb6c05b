// The precursor search on the bundled orbitrap run, checked against a search written
// here from the run's scans alone: the survey scans open the cycles, the k-th MS2
// scan after a survey scan is dependent experiment k of that cycle (MS2 scans before
// the first survey scan belong to no cycle), and each dependent spectrum is searched
// for the water loss with the base-intensity rule. None of the host's chromatogram,
// cycle or search code takes part in the recomputation: only the decoded scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "an_processing.h"
#include "preferences.h"
#include "velmora/framework/components.h"
#include "velmora/framework/numbers.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::losshunter {
namespace {

using host::testing::ScriptTestHost;

constexpr double kLossStart = 18.005;  // water, 18.0106
constexpr double kLossEnd = 18.017;
constexpr double kMinRelSpecInt = 3.0;

struct ExpectedHit {
  double mz;
  double time;
};

// Expected hits and per-cycle sums of each dependent slot (1-based k), in the order
// the search meets them: slot by slot, cycle by cycle.
struct Recomputed {
  size_t cycles = 0;
  std::vector<ExpectedHit> hits;
  std::map<int, std::vector<double>> traces;  // slot -> one sum per cycle
};

Recomputed RecomputeWaterLoss(const std::filesystem::path& path) {
  const auto file = data::DataFile::Open(path);
  const auto& scans = file->GetSample(0).Scans();
  // cycle -> dependent scans in order (index into scans)
  std::vector<std::vector<size_t>> cycles;
  for (size_t i = 0; i < scans.size(); ++i) {
    if (scans[i].ms_level == 1) {
      cycles.emplace_back();
    } else if (scans[i].ms_level == 2 && !cycles.empty()) {
      cycles.back().push_back(i);
    }
  }
  size_t slots = 0;
  for (const auto& c : cycles) slots = std::max(slots, c.size());

  Recomputed result;
  result.cycles = cycles.size();
  for (size_t k = 1; k <= slots; ++k) {
    // The product range of slot k: the span of its scans' windows.
    double range_low = 1e300, range_high = -1e300;
    for (const auto& c : cycles) {
      if (c.size() < k) continue;
      const auto& window = *scans[c[k - 1]].scan_window;
      range_low = std::min(range_low, window.low);
      range_high = std::max(range_high, window.high);
    }
    auto& trace = result.traces[static_cast<int>(k)];
    trace.assign(cycles.size(), 0.0);
    for (size_t c = 0; c < cycles.size(); ++c) {
      if (cycles[c].size() < k) continue;
      const size_t scan = cycles[c][k - 1];
      const double p = scans[scan].precursor ? scans[scan].precursor->mz : 0.0;
      if (p <= 0) continue;
      const auto spectrum = file->ReadSpectrum(0, scan);
      const auto [lowest, highest] = std::minmax_element(spectrum->intensity.begin(), spectrum->intensity.end());
      const double base = spectrum->intensity.empty() ? 0.0 : (*lowest == 0.0 ? *highest * 0.02 : *lowest);
      const double low = p - kLossEnd, high = p - kLossStart;
      if (!(low >= range_low && high < range_high)) continue;
      double sum = 0.0;
      for (size_t i = 0; i < spectrum->mz.size(); ++i) {
        if (spectrum->mz[i] >= low && spectrum->mz[i] <= high && spectrum->intensity[i] > kMinRelSpecInt * base) {
          sum += spectrum->intensity[i];
        }
      }
      if (sum > 0) {
        trace[c] = sum;
        result.hits.push_back({p, scans[scan].time_minutes});
      }
    }
  }
  return result;
}

void WaterLossPreferences(CPreferences& prefs, double from, double to) {
  prefs.UseMasses(true);
  prefs.MassValue(1, true, true, kLossStart);
  prefs.MassValue(1, true, false, kLossEnd);
  prefs.PositivePolarity(1, true, true);
  prefs.MinRelSpecInt(kMinRelSpecInt);
  prefs.TraceWidth(0.02);
  prefs.LabelThr(5);
  prefs.fromTime(from);
  prefs.ToTime(to);
  prefs.DisplayDependent(true);
  prefs.DisplaySurvey(true);
}

// The graphs of the active document, top to bottom.
std::vector<Ref<GraphWindow>> Graphs(const std::shared_ptr<host::Document>& document) {
  std::vector<Ref<GraphWindow>> graphs;
  for (const auto& pane : document->panes()) {
    if (Is<GraphWindow>(pane)) graphs.push_back(As<GraphWindow>(pane));
  }
  return graphs;
}

TEST(LossHunterRealData, WaterLossSearchEqualsTheRecomputationHitForHitAndPointForPoint) {
  const auto path = host::testing::DataFile("qexactive_dda_metabolomics.mzML");
  const Recomputed expected = RecomputeWaterLoss(path);
  ASSERT_GT(expected.hits.size(), 100u);  // water is the commonest loss of this run

  ScriptTestHost host;
  const auto document = host.Open(path.string());
  auto tic = host.ActiveGraph()->SeriesColl()->Item(1)->DataObject();
  ASSERT_EQ(static_cast<size_t>(tic->PointCount()), expected.cycles);  // one point per survey scan
  CPreferences prefs;
  WaterLossPreferences(prefs, tic->XValue(1), tic->XValue(tic->PointCount()));
  CAnProcessing run(prefs);
  run.DoIt(true, nullptr);

  EXPECT_EQ(run.FirstCycle(), 1);
  EXPECT_EQ(static_cast<size_t>(run.LastCycle()), expected.cycles);
  ASSERT_EQ(run.Hits().size(), expected.hits.size());
  for (size_t i = 0; i < expected.hits.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(run.Hits()[i].mz, expected.hits[i].mz);
    EXPECT_EQ(run.Hits()[i].time, expected.hits[i].time);
    EXPECT_EQ(run.Hits()[i].entry, 1);
  }
  EXPECT_EQ(run.TitlePrefix(), "Neutral loss of " + Format(18.011, "0.00"));

  // Below the TIC: one dependent pane per experiment with a hit, then the survey pane.
  const auto graphs = Graphs(document);
  std::map<int, Ref<SpectrumData>> shown;
  for (const auto& graph : graphs) {
    auto data = graph->SeriesColl()->Item(1)->DataObject();
    const std::string title = data->DataTitle();
    const auto exp = title.find(", Exp: ");
    if (exp == std::string::npos || title.find("Neutral Loss of " + Format(18.011, "0.00")) == std::string::npos) continue;
    EXPECT_EQ(title.substr(0, title.find(',')), "qexactive_dda_metabolomics.mzML");
    shown[std::stoi(title.substr(exp + 7)) - 1] = data;  // experiment e + 1 is slot e
    EXPECT_EQ(graph->SeriesColl()->Item(1)->DisplayMode(), 1);
  }
  for (const auto& [slot, trace] : expected.traces) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const bool any = std::any_of(trace.begin(), trace.end(), [](double y) { return y > 0; });
    ASSERT_EQ(shown.count(slot) == 1, any);
    if (!any) continue;
    const auto& data = shown.at(slot);
    ASSERT_EQ(static_cast<size_t>(data->PointCount()), trace.size());
    for (size_t c = 0; c < trace.size(); ++c) EXPECT_EQ(data->YValue(static_cast<int32_t>(c + 1)), trace[c]) << c;
  }

  // The survey pane: every trace is a found precursor's chromatogram, zero outside
  // the range, titled with the prefix; the labels name m/z values.
  ASSERT_EQ(graphs.size(), 1 + shown.size() + 1);
  auto survey = graphs.back()->SeriesColl();
  ASSERT_GE(survey->Count(), 1);
  for (int32_t t = 1; t <= survey->Count(); ++t) {
    auto data = survey->Item(t)->DataObject();
    const std::string title = data->DataTitle();
    EXPECT_NE(title.find("XIC of"), std::string::npos);
    EXPECT_TRUE(title.ends_with("\r\n" + run.TitlePrefix())) << title;
    const double mz = ToDouble(CAnProcessing::MassFromTitle(title));
    EXPECT_TRUE(std::any_of(run.Hits().begin(), run.Hits().end(),
                            [&](const PrecursorHit& hit) { return std::fabs(hit.mz - mz) < 0.5; }))
        << title;
    auto labels = survey->Item(t)->Labels();
    for (int32_t l = 1; l <= labels->Count(); ++l) {
      EXPECT_EQ(labels->Item(l)->Orientation(), 1);
      EXPECT_EQ(labels->Item(l)->Text(), CAnProcessing::MassFromTitle(title));
    }
  }
}

}  // namespace
}  // namespace velmora::losshunter
