#include "an_processing.h"

#include <algorithm>

#include "base_peak.h"
#include "velmora/framework/components.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/ui.h"

namespace velmora::topiontracer {
namespace {

constexpr int32_t kNotInExplore = 334;
constexpr int32_t kNoSelection = 88;
constexpr int32_t kNotSingleExperiment = 33;
constexpr int32_t kNoBasePeaks = 33;

// The label of an XIC must stand out of the noise of the others: above 5 per cent of
// the most intense XIC in the region.
constexpr double kLabelFraction = 0.05;

// An error the run raises itself, in its own words; the translation of the host's
// low-level failures leaves it alone.
struct OwnError : Error {
  using Error::Error;
};

// The index of the highest point with x in [from, to]; 0 when none lies there.
int32_t HighestIn(SpectrumData& data, double from, double to) {
  int32_t lowest = 0;
  int32_t highest = 0;
  data.FindMinMaxInRange(from, to, lowest, highest);
  return highest;
}

}  // namespace

MAnProcessing::MAnProcessing() {
  try {
    hostApp_ = As<HostApplication>(GetObject(HostApplication::kComponentName));
    documentInfo_ = hostApp_->ActiveDocumentInfo();
  } catch (const Error&) {
    hostApp_.Reset();
    documentInfo_.Reset();
    throw Error(kNotInExplore, "Script processing can be started only from the Velmora PX Explore module.");
  }
}

MAnProcessing::~MAnProcessing() = default;

MScriptPrefs& MAnProcessing::prefs() {
  if (!prefs_) prefs_ = std::make_unique<MScriptPrefs>();
  return *prefs_;
}

void MAnProcessing::DoIt() {
  try {
    if (!progress_) progress_ = New<PercentProgress>();
    progress_->ShowProgress(0, kDisplayName, "Getting base peak masses");
    ReadActiveData();
    CollectBasePeakMasses();
    progress_->UpdateProgress("Getting XIC data", 50, 10);
    xicGraph_->SetRedraw(false);
    GetXIC();
    progress_->UpdateProgress("Labelling XIC traces", 80, 10);
    ProcessXICs();
    xicGraph_->SetRedraw(true);
    xicGraph_->RefreshGraph();
    progress_->CloseProgress();
  } catch (const Error& e) {
    try {
      if (progress_) progress_->CloseProgress();
      if (paneAdded_) hostApp_->ReleaseGraph(hostApp_->ActiveControl());
    } catch (const Error&) {
      // The run's own failure is what the user must learn of.
    }
    if (e.number() == err::kAbort) return;
    throw;
  }
  // The ADC overlay was asked for but could not be loaded: the XICs stand on their
  // own, and the user learns why the trace is missing rather than looking for it.
  if (adcFailure_) ShowErrorMessage(*adcFailure_);
}

void MAnProcessing::ReadActiveData() {
  try {
    sourceGraph_ = As<GraphWindow>(hostApp_->ActiveControl());
    auto selections = sourceGraph_->Selections();
    if (selections->Count() == 0) {
      throw OwnError(kNoSelection, "Please make a selection in the chromatogram and start the script again.");
    }
    auto region = selections->Item(1);
    selStart_ = region->StartX();
    selEnd_ = region->EndX();
    traceData_ = As<PaneData>(sourceGraph_->SeriesColl()->Item(1)->DataObject());
    firstIndex_ = traceData_->XToIndex(selStart_, 2);
    lastIndex_ = traceData_->XToIndex(selEnd_, 0);
    sampleInfo_ = traceData_->SampleInfo();
    dataFilePath_ = sampleInfo_->FilePath();
    sampleNumber_ = traceData_->SampleIndex();
    // Narrowed as the platform does: a value beyond 16 bits is an overflow (6).
    periodNumber_ = ToInt16(traceData_->PeriodIndex());
    experimentNumber_ = ToInt16(traceData_->ExperimentIndex());
    if (periodNumber_ == -1 || experimentNumber_ == -1) {
      throw OwnError(kNotSingleExperiment, "The script can be called from a single-period single-experiment MS chromatogram.");
    }
    fastXic_ = New<FastXicExtraction>();
    fastXic_->KeepChromatograms(false);
    fastXic_->DataFile(dataFilePath_);
    fastXic_->Sample(sampleNumber_);
    fastXic_->Period(periodNumber_);
    fastXic_->Experiment(experimentNumber_);

    documentInfo_->AddPaneBelowActive();
    paneAdded_ = true;
    xicGraph_ = As<GraphWindow>(hostApp_->ActiveControl());
    traceData_ = As<PaneData>(xicGraph_->SeriesColl()->Item(1)->DataObject());
    traceData_->SetToTIC(sampleNumber_, periodNumber_, experimentNumber_);
  } catch (const OwnError& e) {
    throw Error(e.number(), e.description());
  } catch (const Error& e) {
    switch (e.number()) {
      case err::kTypeMismatch:
        throw Error(2, "Check the data you entered!");
      case err::kObjectNotSet:
        throw Error(3, "Application cannot be started without data file!");
      case err::kCannotCreate:
        throw Error(1, "Application cannot be started without an 'Velmora'!");
      default:
        throw;
    }
  }

  // The overlay is optional: whatever keeps the ADC trace from loading leaves the run
  // to go on without it.
  if (prefs().UseADC()) {
    try {
      if (!adcTrace_) adcTrace_ = New<PaneData>();
      adcTrace_->VdatFileName(dataFilePath_);
      adcTrace_->SetToADC(sampleNumber_, 0, prefs().ADCChannel() - 1);
      adcLoaded_ = true;
    } catch (const Error& e) {
      adcLoaded_ = false;
      adcFailure_ = "The ADC trace of channel " + std::to_string(prefs().ADCChannel()) +
                    " could not be loaded (" + e.description() + "); the XIC traces are shown without it.";
    }
  }
}

void MAnProcessing::CollectBasePeakMasses() {
  auto spectrum = New<MassSpectrum>();
  spectrum->VdatFileName(dataFilePath_);
  auto tic = New<PaneData>();
  tic->VdatFileName(dataFilePath_);
  tic->SetToTIC(sampleNumber_, periodNumber_, experimentNumber_);

  basePeakMasses_.clear();
  for (int32_t i = firstIndex_; i <= lastIndex_; ++i) {
    const double t = tic->XValue(i);
    const float seconds = static_cast<float>(t * 60.0);
    spectrum->SelectSpectrum(sampleNumber_, periodNumber_, experimentNumber_, seconds, seconds);
    // A cycle without a scan of this experiment, or a spectrum with nothing inside the
    // mass window, has no base peak there; it adds nothing rather than ending the run.
    const int32_t k = HighestIn(*spectrum, prefs().MinMass(), prefs().MaxMass());
    if (k > 0) {
      const double m = spectrum->XValue(k);
      const double y = spectrum->YValue(k);
      if (y > prefs().BPCThreshold()) {
        // The first mass found for an ion stays as it is; later ones within half the
        // tolerance of any listed mass are the same ion and are dropped.
        const double half = prefs().massTol() / 2.0;
        const bool listed = std::any_of(basePeakMasses_.begin(), basePeakMasses_.end(),
                                        [&](double e) { return e - half < m && m < e + half; });
        if (!listed) basePeakMasses_.push_back(m);
      }
    }
    // One point in the region: its spectrum is all there is, half the run's progress.
    const double percent = lastIndex_ == firstIndex_
                               ? 50.0
                               : static_cast<double>((i - firstIndex_) * 50) / (lastIndex_ - firstIndex_);
    progress_->UpdateProgress("Getting base peak masses", percent, 10);
  }
  if (basePeakMasses_.empty()) {
    throw Error(kNoBasePeaks, "No base peaks were found. Please adjust the intensity threshold and start agin.");
  }
  std::sort(basePeakMasses_.begin(), basePeakMasses_.end());
}

void MAnProcessing::GetXIC() {
  // Until the first trace receives its XIC a failure numbered 1 to 13 skips its step
  // (the pane keeps what it has); from then on a failure is shown and the traces built
  // so far go on to be labelled.
  bool shown_rule = false;
  auto step = [&](auto&& action) -> bool {
    try {
      action();
      return true;
    } catch (const Error& e) {
      if (shown_rule) {
        MsgBox(e.description(), mb::kOKOnly, {});
        return false;
      }
      if (e.number() >= 1 && e.number() <= 13) return true;
      throw;
    }
  };

  const size_t n = basePeakMasses_.size();
  startMasses_.clear();
  endMasses_.clear();
  if (!step([&] {
        if (n >= 1 && basePeakMasses_.front() > 0) {
          const double half = prefs().massTol() / 2.0;
          for (double mass : basePeakMasses_) {
            startMasses_.push_back(mass - half);
            endMasses_.push_back(mass + half);
          }
          fastXic_->SetMassRanges(startMasses_, endMasses_);
          fastXic_->UpdateXIC(true, false, 0);
        }
      })) {
    return;
  }

  std::string title;
  size_t from_at = std::string::npos;  // where "from" starts in the title
  if (!step([&] {
        title = xicGraph_->SeriesColl()->Item(1)->PaneTitle()->TitleText();
        title = "XI" + (title.size() > 2 ? title.substr(2) : std::string());
        from_at = title.find("from");
      })) {
    return;
  }

  for (size_t index = 1; index <= n; ++index) {
    const auto i = static_cast<int32_t>(index);
    Ref<ChromatogramData> xic;
    if (!step([&] { xic = fastXic_->ReturnXIC(i); })) return;
    if (i > 1 && !step([&] {
          auto traces = xicGraph_->SeriesColl();
          traces->AddTrace();
          traces->Item(i)->DataObject(traces->Item(1)->DataObject()->CopyData());
        })) {
      return;
    }
    shown_rule = true;
    if (!step([&] {
          auto trace = xicGraph_->SeriesColl()->Item(i);
          auto data = As<PaneData>(trace->DataObject());
          DoEvents();
          data->AssignData(xic->CopyData());
          DoEvents();
          DoEvents();

          const int32_t k = HighestIn(*xic, selStart_, selEnd_);
          const double apex = xic->YValue(k);
          if (apex > maxXicIntensity_) maxXicIntensity_ = apex;
          DoEvents();

          // A title without "from" has no place for the range: that is a failure here.
          if (from_at == std::string::npos) throw Error::InvalidCall();
          trace->PaneTitle()->TitleText(title.substr(0, from_at) + Format(startMasses_.at(index - 1), "0.00") +
                                        " to " + Format(endMasses_.at(index - 1), "0.00") + " amu " +
                                        title.substr(from_at));
          trace->DisplayMode(1);
        })) {
      return;
    }
  }
  if (!step([&] { xicGraph_->SeriesColl()->Item(1)->DisplayMode(1); })) return;
  step([&] {
    auto axis = xicGraph_->graphArea()->XAxis();
    axis->RangeStart(selStart_);
    axis->RangeEnd(selEnd_);
  });
}

void MAnProcessing::ProcessXICs() {
  hostApp_->ActiveControl(xicGraph_);
  const int32_t m = xicGraph_->SeriesColl()->Count();
  for (int32_t i = 1; i <= m; ++i) LabelTrace(i);
  fastXic_.Reset();
  if (prefs().UseADC() && adcLoaded_) OverlayADCTrace();
}

void MAnProcessing::LabelTrace(int32_t traceIndex) {
  try {
    auto traces = xicGraph_->SeriesColl();
    currentTrace_ = traces->Item(traceIndex);
    FastXicExtraction::MassRange range;
    try {
      range = fastXic_->ReturnMassRange(traceIndex);
    } catch (const Error& e) {
      // A range that cannot be read back is shown with its number; the trace stays
      // unlabelled.
      ShowErrorMessage(std::to_string(e.number()) + " " + e.description());
      return;
    }
    const double centre = (range.start + range.end) / 2.0;
    auto data = currentTrace_->DataObject();
    DoEvents();
    const int32_t k = HighestIn(*data, selStart_, selEnd_);
    const double x = data->XValue(k);
    const double y = data->YValue(k);
    if (y > kLabelFraction * maxXicIntensity_) {
      // Every label goes on trace 1, over the apex of its own XIC.
      currentTrace_ = traces->Item(1);
      auto labels = currentTrace_->Labels();
      const int32_t label = labels->AddLabel(Format(centre, "0.0"), x, y * 1.05);
      labels->Item(label)->Orientation(1);
      DoEvents();
    }
    DoEvents();
  } catch (const Error&) {
    // An XIC that cannot be labelled stays unlabelled; the others still are.
  }
}

void MAnProcessing::OverlayADCTrace() {
  const int32_t c = adcTrace_->PointCount();
  int32_t a = 0;
  int32_t b = 0;
  adcTrace_->FindMinMaxInRange(selStart_, selEnd_, a, b);
  if (a == 0) {
    throw Error(err::kSubscriptOutOfRange, "The ADC trace has no points in the selected region (" +
                                               Format(selStart_, "0.00") + " to " + Format(selEnd_, "0.00") +
                                               " min), so it cannot be scaled to the XIC traces.");
  }
  const double low = adcTrace_->YValue(a);
  const double high = adcTrace_->YValue(b);
  // A trace that is flat in the region cannot be scaled: division by zero (11).
  const double scale = CheckedDivide(maxXicIntensity_, high - low);
  // The whole trace is rescaled, so it reads on beyond the region as well.
  for (int32_t j = 1; j <= c; ++j) adcTrace_->SetYValue(j, (adcTrace_->YValue(j) - low) * scale);
  auto traces = xicGraph_->SeriesColl();
  traces->AddTrace();
  traces->Item(traces->Count())->DataObject(adcTrace_);
}

}  // namespace velmora::topiontracer
