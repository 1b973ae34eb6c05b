#include "selection_class.h"

#include <cmath>
#include <utility>

#include "velmora/framework/components.h"
#include "velmora/framework/numbers.h"

namespace velmora::noisegauge {
namespace {

// The figures are rounded to what the labels show before they are used further, so
// that the ratio on the graph is computed from the numbers printed beside it.
double Rounded(double value, const char* mask) { return ToDouble(Format(value, mask)); }

// The graph the user works on. Without one (no document open, a text pane active) the
// platform's bare "Object variable or With block variable not set" tells the user
// nothing: the number stays, the description says what is missing.
Ref<GraphWindow> ActiveGraphOf(HostApplication& app) {
  auto control = app.ActiveControl();
  if (!Is<GraphWindow>(control)) {
    throw Error(err::kObjectNotSet, "There is no active graph: open a sample in the Explore window first.");
  }
  return As<GraphWindow>(control);
}

}  // namespace

SelectionClass::SelectionClass() { host_app_ = As<HostApplication>(GetObject("Velmora.Application")); }

void SelectionClass::StartProcessing(int16_t thesigma) {
  sigma_ = thesigma;
  CountRegions();
  GetTraceIndex();
  ReadRegions();
  ComputeSignalToNoise();
}

void SelectionClass::CountRegions() {
  graph_ = ActiveGraphOf(*host_app_);
  auto selections = graph_->Selections();
  region_count_ = 0;
  for (int32_t i = 1; i <= selections->Count(); ++i) {
    if (selections->Item(i)) ++region_count_;
  }
}

void SelectionClass::GetTraceIndex() { trace_index_ = ToInt16(graph_->SeriesColl()->ActivePaneIndex()); }

void SelectionClass::ReadRegions() {
  trace_ = graph_->SeriesColl()->Item(trace_index_);
  trace_data_ = trace_->DataObject();
  if (region_count_ <= 1) {
    throw Error(1,
                "There must be at least two regions selected. One for the background region and one for the "
                "peak of interest.");
  }
  regions_.assign(region_count_, SelectedRegion{});
  auto selections = graph_->Selections();
  for (int32_t i = 1; i <= region_count_; ++i) {
    auto item = selections->Item(i);
    if (!item) continue;
    SelectedRegion& r = regions_[i - 1];
    r.maxY = item->MaxY();
    r.xAtMax = trace_data_->XValue(item->MaxIndex());
    r.endX = item->EndX();
    r.startX = item->StartX();
    r.endIndex = item->EndIndex();
    r.startIndex = item->StartIndex();
  }
  // Exchange sort on maxY: equal maxima keep the user's selection order, so which of
  // two equally high regions counts as the noise does not depend on the sort.
  for (size_t pass = 0; pass + 1 < regions_.size(); ++pass) {
    for (size_t j = 0; j + 1 < regions_.size() - pass; ++j) {
      if (regions_[j].maxY > regions_[j + 1].maxY) std::swap(regions_[j], regions_[j + 1]);
    }
  }
}

void SelectionClass::ComputeSignalToNoise() {
  for (size_t k = 0; k < regions_.size(); ++k) {
    if (k == 0) {
      const SelectedRegion& noise_region = regions_[0];
      const int32_t n = noise_region.endIndex - noise_region.startIndex;
      if (n <= 1) {
        throw Error(1,
                    "The area selected as a noise doesn't have any data points. Standard deviation cannot be "
                    "calculated.");
      }
      double sum = 0;
      double sum_of_squares = 0;
      for (int32_t i = noise_region.startIndex + 1; i <= noise_region.endIndex; ++i) {
        const double y = trace_data_->YValue(i);
        sum += y;
        sum_of_squares += y * y;
      }
      mean_ = Rounded(sum / n, "#0.0");
      const double variance = (n * sum_of_squares - sum * sum) / (static_cast<double>(n) * (n - 1));
      noise_ = variance > 0 ? sigma_ * Rounded(std::sqrt(variance), "#0.00") : variance;
      graph_->Selections()->ClearSelections();
      MarkNoiseRegion(noise_region);
    } else {
      if (!(noise_ > 0)) throw Error(1, "Standard Deviation equals to 0. Please make another selections.");
      LabelPeakRegion(regions_[k]);
    }
  }
}

void SelectionClass::MarkNoiseRegion(const SelectedRegion& region) {
  const double h = 1.3 * region.maxY;
  trace_->Markers()->AddMarker(region.xAtMax);
  auto labels = trace_->Labels();
  labels->AddLabel("!", region.startX, h);
  labels->AddLabel("!", region.endX, h);
  labels->AddLabel("- Noise -", (region.startX + region.endX) / 2, h);
}

void SelectionClass::LabelPeakRegion(const SelectedRegion& region) {
  const double subtracted = Rounded(region.maxY - mean_, "#0.00");
  const double ratio = Rounded(CheckedDivide(subtracted, noise_), "#0.0");
  trace_->Markers()->AddMarker(region.xAtMax);
  auto labels = trace_->Labels();
  labels->AddLabel("S/N = " + GeneralNumber(ratio), region.xAtMax, 0.9 * region.maxY);
  labels->AddLabel("Peak Int.(Subt.)=" + Format(subtracted, "#.0e+"), region.xAtMax, 0.8 * region.maxY);
  labels->AddLabel(std::to_string(sigma_) + "xStd.Dev.(Noise)=" + Format(noise_, "#.0e+"), region.xAtMax,
                   0.7 * region.maxY);
}

void SelectionClass::RemoveMarkers() {
  auto app = As<HostApplication>(GetObject("Velmora.Application"));
  auto graph = ActiveGraphOf(*app);
  auto traces = graph->SeriesColl();
  for (int32_t i = 1; i <= traces->Count(); ++i) {
    auto trace = traces->Item(i);
    trace->Markers()->Clear();
    trace->Labels()->RemoveAll();
    graph->Selections()->ClearSelections();
  }
}

}  // namespace velmora::noisegauge
