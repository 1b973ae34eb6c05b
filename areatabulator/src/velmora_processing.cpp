#include "velmora_processing.h"

#include "velmora/framework/components.h"
#include "velmora/framework/host/processing.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/ui.h"

namespace velmora::areatabulator {
namespace {

constexpr int32_t kExploreMode = 8;
constexpr const char* kNoChromatogram =
    "The active Velmora Explore pane must contain chromatogram data. Please adjust and re-start the script.";

struct Region {
  double start;
  double end;
};

// Inclusive on both borders; a peak inside several regions is still one peak.
bool InsideAnyRegion(double time, const std::vector<Region>& regions) {
  for (const auto& r : regions) {
    if (r.start <= time && time <= r.end) return true;
  }
  return false;
}

std::string BaselineText(int16_t code) {
  switch (code) {
    case baseline_type::kBaseToBase: return "Base to Base";
    case baseline_type::kValley: return "Valley";
    default: return " ";
  }
}

}  // namespace

void ShowErrorMessage(const std::string& text) { MsgBox(text, mb::kOKOnly, "AreaTabulator Error"); }

MVelmoraProcessing::MVelmoraProcessing() {
  try {
    host_app_ = As<HostApplication>(GetObject("Velmora.Application"));
    if (host_app_->CurrentMode() != kExploreMode) throw Error(err::kInvalidCall, "Explore is not active");
    document_info_ = host_app_->ActiveDocumentInfo();
  } catch (const Error&) {
    MsgBox("Please launch Velmora Explore and call the script again.", mb::kOKOnly, {});
    host_app_.Reset();
    document_info_.Reset();
  }
}

void MVelmoraProcessing::GetAndProcess() {
  Ref<GraphWindow> graph;
  try {
    // No host, no active pane, or a pane that is not a graph: all mean there is no
    // chromatogram to work on.
    Ref<Object> control = host_app_->ActiveControl();
    graph = As<GraphWindow>(control);
    if (!graph) throw Error::ObjectNotSet();
  } catch (const Error&) {
    ShowErrorMessage(kNoChromatogram);
    return;
  }
  try {
    Process(graph);
  } catch (const Error& e) {
    ShowErrorMessage(e.description());
  }
}

void MVelmoraProcessing::Process(const Ref<GraphWindow>& graph) {
  if (graph->graphArea()->XAxis()->TitleText1().find("min") == std::string::npos) {
    throw Error(553, "Please select chromatogram and start the script again.");
  }
  auto selections = graph->Selections();
  if (selections->Count() == 0) {
    throw Error(554, "Please make at least one selection in the chromatogram and start the script again.");
  }
  std::vector<Region> regions;
  for (int32_t i = 1; i <= selections->Count(); ++i) {
    if (auto item = selections->Item(i)) regions.push_back({item->StartX(), item->EndX()});
  }
  DoEvents();

  auto trace = graph->SeriesColl()->Item(1);
  Ref<SpectrumData> chromatogram = trace->DataObject();

  auto parameters = New<PeakParameters>();
  auto defaults = New<ThresholdDefaults>();
  double threshold1 = 0;
  double threshold2 = 0;
  if (parameters->UseEstimatedThresholds()) {
    defaults->EstimateThresholds(chromatogram, threshold1, threshold2);
  } else {
    threshold1 = parameters->Threshold1(true);
    threshold2 = parameters->Threshold2(true);
  }
  const int16_t smoothing = parameters->Setting0(true);
  auto peaks = defaults->FindPeaks(chromatogram, smoothing, threshold1, threshold2, parameters->Setting1(),
                                   parameters->Setting2(), parameters->Setting3(), parameters->Setting4(),
                                   parameters->Setting5(), 0.0, 1.0);

  // Showing the found peaks is a courtesy; a trace that cannot show them still gets
  // its table.
  try {
    trace->PeakDisplay(true);
  } catch (const Error&) {
  }
  DoEvents();

  if (!peaks) {
    MsgBox("No peaks were found in the selected region on chromatogram.", mb::kOKOnly, "AreaTabulator");
    return;
  }

  double total_area = 0;
  double total_height = 0;
  for (int32_t i = 1; i <= peaks->Count(); ++i) {
    if (InsideAnyRegion(peaks->GetPeakTime(i, -1), regions)) {
      total_area += peaks->GetPeakArea(i);
      total_height += peaks->GetPeakHeight(i);
    }
  }
  DoEvents();
  WriteHeader();
  // The shares are relative to the kept peaks. With peaks found but none inside the
  // selections there is nothing to share: the user is told so (after the header, as
  // the table is already on its way) rather than left with an empty table.
  if (total_area == 0.0 || total_height == 0.0) throw Error::DivisionByZero();

  int32_t row_number = 0;
  for (int32_t i = 1; i <= peaks->Count(); ++i) {
    const double time = peaks->GetPeakTime(i, -1);
    if (!InsideAnyRegion(time, regions)) continue;
    ++row_number;
    const double area = peaks->GetPeakArea(i);
    const double height = peaks->GetPeakHeight(i);
    double start = 0;
    double end = 0;
    peaks->GetPeakBounds(i, -1, start, end);
    AppendRow({
        std::to_string(row_number),
        Format(time, "0.00"),
        Format(area, "Scientific"),
        Format(CheckedDivide(area * 100.0, total_area), "0.00"),
        Format(height, "Scientific"),
        Format(CheckedDivide(height * 100.0, total_height), "0.00"),
        Format(end - start, "0.00"),
        BaselineText(peaks->GetBaselineType(i)),
    });
  }
  DoEvents();
  FinishText();
  DoEvents();
}

void MVelmoraProcessing::WriteHeader() {
  const std::string header =
      " \tTime(min)\tArea (counts)\t% Area\tHeight (cps)\t% Height\tWidth (min)\tBaseline Type\r\n\r\n";
  // A pane that cannot be made is not reported here: the first row then fails and
  // says why.
  try {
    document_info_->AddTextPaneBelowActive();
    text_pane_ = As<TextPane>(host_app_->ActiveControl());
    text_pane_->ClearText();
    for (int32_t stop : {3, 9, 16, 21, 28, 35, 42, 51}) text_pane_->SetTabStop(stop, true);
    text_pane_->AppendText("     ");
    text_pane_->SetCaret(1, 1);
    text_pane_->AppendText(header);
  } catch (const Error&) {
  }
}

void MVelmoraProcessing::AppendRow(const std::vector<std::string>& row) {
  std::string line;
  for (size_t i = 0; i < row.size(); ++i) {
    if (i > 0) line += '\t';
    line += row[i];
  }
  text_pane_->AppendText(line + "\r\n");
}

void MVelmoraProcessing::FinishText() { text_pane_->SetCaret(1, 1); }

}  // namespace velmora::areatabulator
