// CAnProcessing: attaching to the active chromatogram, the run's steps and the
// precursor search. The traces it shows are built in an_traces.cpp.
#include "an_processing.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "loss_hunter_messages.h"
#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/product_search.h"
#include "velmora/framework/ui.h"

namespace velmora::losshunter {
namespace {

// Product-ion experiments whose product range is the span of their mass ranges.
bool HasMassRangeProducts(int16_t type) {
  return type == scan_type::kQuadrupoleProductIon || type == scan_type::kHighResProductIon ||
         type == scan_type::kHighResProductIonOther;
}
bool IsDependentScanType(int16_t type) { return HasMassRangeProducts(type) || type == scan_type::kTrapProductIon; }
bool EndsSurveyRun(int16_t type) { return IsDependentScanType(type) || type == scan_type::kMultiStage; }

constexpr int32_t kCentroidFinder = 1;

}  // namespace

CAnProcessing::CAnProcessing() : CAnProcessing(CPreferences::Shared()) {}

CAnProcessing::CAnProcessing(CPreferences& preferences) : prefs_(preferences) {}

CAnProcessing::~CAnProcessing() = default;

void CAnProcessing::AttachToActiveChromatogram() {
  hostApp_ = As<HostApplication>(GetObject("Velmora.Application"));
  graph_ = As<GraphWindow>(hostApp_->ActiveControl());
  if (!graph_) throw Error::ObjectNotSet();
  Ref<SpectrumData> data = graph_->SeriesColl()->Item(1)->DataObject();
  // A spectrum, or a chromatogram a script computed, has no sample to search: say
  // which pane the run needs rather than fail later on an empty file name.
  if (!Is<PaneData>(data)) throw Error(kNoChromatogramError, kNoChromatogramText);
  auto chromatogram = As<PaneData>(data);
  dataFile_ = chromatogram->VdatFileName();
  sample_ = chromatogram->SampleIndex();
  if (dataFile_.empty()) throw Error(kNoChromatogramError, kNoChromatogramText);
  sampleInfo_ = New<DataFileAccess>()->OpenSample(dataFile_, sample_);
}

bool CAnProcessing::ValidateOpenFile() {
  AttachToActiveChromatogram();
  const int32_t count = sampleInfo_->ExperimentCount(sample_, 0);
  for (int32_t e = 0; e < count; ++e) {
    auto experiment = sampleInfo_->Experiment(sample_, 0, e);
    const int16_t polarity = experiment->Polarity();
    if (polarity == 0) posPolarity_ = true;
    if (polarity == 1) negPolarity_ = true;
    if (IsDependentScanType(experiment->ScanType())) return true;
  }
  return false;
}

void CAnProcessing::GetTimeRange(double& start, double& end) {
  try {
    hostApp_ = As<HostApplication>(GetObject("Velmora.Application"));
    graph_ = As<GraphWindow>(hostApp_->ActiveControl());
    Ref<SpectrumData> data = graph_->SeriesColl()->Item(1)->DataObject();
    // Times are read from a chromatogram only; a spectrum's m/z are no time range.
    if (!Is<PaneData>(data)) throw Error::TypeMismatch();
    start = data->XValue(1);
    end = data->XValue(data->PointCount());
    auto selections = graph_->Selections();
    if (selections->Count() >= 1) {
      auto first = selections->Item(1);
      if (first && first->StartIndex() < first->EndIndex()) {
        start = first->StartX();
        end = first->EndX();
      }
    }
  } catch (const Error&) {
    throw Error(kNoChromatogramError, kNoChromatogramText);
  }
}

double CAnProcessing::GetFromTime() {
  double start = 0.0, end = 0.0;
  GetTimeRange(start, end);
  return start;
}

double CAnProcessing::GetToTime() {
  double start = 0.0, end = 0.0;
  GetTimeRange(start, end);
  return end;
}

void CAnProcessing::SetProgress(ProgressBar* progress, double value) {
  if (progress == nullptr) return;
  progress->SetValue(std::clamp(value, progress->Min(), progress->Max()));
}

void CAnProcessing::DoIt(bool isNeutralLoss, ProgressBar* progress) {
  AttachToActiveChromatogram();
  // What the user named (control sample, result file) is checked before the search,
  // so that a long search does not end in an error about either, and a run that
  // cannot write leaves an earlier result file as it was.
  OpenControlSample();
  if (prefs_.SaveMasses()) PrepareResultFile();

  auto all = New<PaneData>();
  all->VdatFileName(dataFile_);
  all->SetToTIC(sample_, -1, -1);
  auto survey = New<PaneData>();
  survey->VdatFileName(dataFile_);
  survey->SetToTIC(sample_, 0, 0);
  const int32_t experimentCount = all->ExperimentCount(0);

  const int32_t surveyCount = CountSurveyExperiments(experimentCount);
  Ref<PaneData> secondSurvey;
  if (surveyCount > 1) {
    secondSurvey = New<PaneData>();
    secondSurvey->VdatFileName(dataFile_);
    secondSurvey->SetToTIC(sample_, 0, 1);
  }

  peakFinder_ = New<PeakFinderFactory>()->CreateFinder(dataFile_, sample_, kCentroidFinder, peakFinderText_);

  TimeRangeToCycles(survey);
  if (firstCycle_ == lastCycle_) {
    CommitResultFile();
    return;
  }

  SetProgress(progress, 5);
  DoEvents();
  FindPrecursors(experimentCount, isNeutralLoss, progress);

  const bool controlUsable = CheckControlCompatible();

  if (foundMasses_.NumEntries() >= 1) {
    // Saving without showing still builds the survey chromatograms: their peaks are
    // what the result file records.
    if (prefs_.DisplaySurvey() || prefs_.SaveMasses()) {
      ShowSurveyTraces(survey, controlUsable, progress, prefs_.DisplaySurvey());
      if (surveyCount > 1) ShowSurveyTraces(secondSurvey, controlUsable, progress, prefs_.DisplaySurvey());
    }
  } else {
    MsgBox(kNothingFoundText, mb::kOKOnly, kLossHunterTitle);
    if (progress != nullptr) {
      SetProgress(progress, 1);
      progress->SetVisible(false);
    }
    DoEvents();
  }
  CommitResultFile();
}

int32_t CAnProcessing::CountSurveyExperiments(int32_t experimentCount) {
  // The first experiment is always a survey; the leading run of surveys ends at the
  // first dependent (or MSn) experiment.
  for (int32_t i = 1; i < experimentCount; ++i) {
    if (EndsSurveyRun(sampleInfo_->Experiment(sample_, 0, i)->ScanType())) return i;
  }
  return experimentCount;
}

void CAnProcessing::TimeRangeToCycles(const Ref<PaneData>& survey) {
  firstCycle_ = survey->XToIndex(prefs_.fromTime(), 1);
  lastCycle_ = survey->XToIndex(prefs_.ToTime(), 1);
}

bool CAnProcessing::ClassifyExperiment(int32_t experiment) {
  auto info = sampleInfo_->Experiment(sample_, 0, experiment);
  const int16_t type = info->ScanType();
  if (HasMassRangeProducts(type)) {
    CollectCyclePrecursors(experiment);
    productRangeStart_ = info->MassRange(0)->StartMass();
    productRangeEnd_ = info->MassRange(info->MassRangeCount() - 1)->StopMass();
    experimentIsPositive_ = info->Polarity() == 0;
    return true;
  }
  if (type == scan_type::kTrapProductIon) {
    CollectCyclePrecursors(experiment);
    productRangeStart_ = info->LowLimit();
    productRangeEnd_ = info->HighLimit();
    experimentIsPositive_ = info->Polarity() == 0;
    return true;
  }
  if (IsQuadrupoleSurvey(type)) {
    auto& starts = surveyRangeStarts_[experiment];
    starts.clear();
    for (int32_t j = 0; j < info->MassRangeCount(); ++j) starts.push_back(info->MassRange(j)->StartMass());
  }
  return false;
}

void CAnProcessing::CollectCyclePrecursors(int32_t experiment) {
  cyclePrecursors_.clear();
  cycleCharges_.clear();
  for (int32_t index = firstCycle_; index <= lastCycle_; ++index) {
    const CycleValueSet values = sampleInfo_->CycleValues(sample_, 0, experiment, index - 1);
    cyclePrecursors_.push_back(values.precursorMz);
    cycleCharges_.push_back(values.chargeState);
  }
}

void CAnProcessing::FindPrecursors(int32_t experimentCount, bool isNeutralLoss, ProgressBar* progress) {
  titlePrefix_ = isNeutralLoss ? "Neutral loss of " : "Precursors of ";
  firstDependentExperiment_ = true;
  double base = 0.0;
  const double minRelSpecInt = prefs_.MinRelSpecInt();

  for (int32_t e = 0; e < experimentCount; ++e) {
    if (!ClassifyExperiment(e)) continue;
    auto spectrum = New<MassSpectrum>();
    spectrum->VdatFileName(dataFile_);
    const int32_t n = prefs_.NumEntriesForPolarity(isNeutralLoss, experimentIsPositive_);
    if (n == 0) continue;
    PrepareDependentTraces(e, isNeutralLoss, n);

    // The product windows of the entries: for a loss, [p - end, p - start] moves with
    // the precursor; a fragment's window is fixed.
    std::vector<std::array<double, 2>> entryMasses;
    for (int32_t k = 1; k <= n; ++k) {
      entryMasses.push_back({prefs_.MassValueForPolarity(k, isNeutralLoss, true, experimentIsPositive_),
                             prefs_.MassValueForPolarity(k, isNeutralLoss, false, experimentIsPositive_)});
    }

    for (int32_t c = firstCycle_; c <= lastCycle_; ++c) {
      const double t = dependentTraces_[0]->XValue(c);
      const double p = cyclePrecursors_[static_cast<size_t>(c - firstCycle_)];
      if (p > 0) {
        spectrum->SelectSpectrum(sample_, 0, e, static_cast<float>(t * 60.0), static_cast<float>(t * 60.0));
        base = SpectrumBaseIntensity(*spectrum);
        // The product ions are summed from the spectrum's own points; its centroids
        // above the threshold would not change the sums, so they are not computed.
      }
      for (int32_t k = 1; k <= n; ++k) {
        double sum = 0.0;
        if (p > 0) {
          const auto& [startMass, endMass] = entryMasses[static_cast<size_t>(k - 1)];
          // The loss is searched at charge 1, whatever charge the precursor has.
          const ProductWindow window =
              isNeutralLoss ? LossWindow(p, startMass, endMass) : FragmentWindow(startMass, endMass);
          // A window reaching outside the scanned product range could only ever be
          // seen in part: such an entry counts nothing in this experiment.
          if (window.low >= productRangeStart_ && window.high < productRangeEnd_) {
            if (const auto match = MatchProducts(*spectrum, window, minRelSpecInt * base)) sum = match->summedIntensity;
          }
        }
        DoEvents();
        if (sum > 0) {
          const auto& trace = dependentTraces_[static_cast<size_t>(k - 1)];
          trace->SetYValue(c, trace->YValue(c) + sum);
          foundMasses_.AddFoundMZ(p, experimentIsPositive_);
          hits_.push_back({p, t, static_cast<int16_t>(k)});
        }
      }
      if (progress != nullptr) {
        SetProgress(progress, std::round(10.0 + 40.0 * CheckedDivide(c - firstCycle_, lastCycle_ - firstCycle_)));
      }
      DoEvents();
    }
    if (prefs_.DisplayDependent()) ShowDependentTraces(progress);
  }
}

std::span<const Member<CAnProcessing>> CAnProcessing::Members() {
  static const std::array<Member<CAnProcessing>, 9> members{{
      {"posPolarity", [](CAnProcessing& self, Args) { return Variant(self.posPolarity()); }},
      {"NegPolarity", [](CAnProcessing& self, Args) { return Variant(self.NegPolarity()); }},
      {"ValidateOpenFile", [](CAnProcessing& self, Args) { return Variant(self.ValidateOpenFile()); }},
      {"DoIt",
       [](CAnProcessing& self, Args args) {
         // A caller outside the plug-in has no progress control to hand over; the
         // optional second argument is accepted and not used.
         self.DoIt(Arg(args, 0).ToBool(), nullptr);
         return Variant();
       }},
      {"GetFromTime", [](CAnProcessing& self, Args) { return Variant(self.GetFromTime()); }},
      {"GetToTime", [](CAnProcessing& self, Args) { return Variant(self.GetToTime()); }},
      {"MakeXICTable",
       [](CAnProcessing& self, Args args) {
         self.MakeXICTable(Arg(args, 0).ToString());
         return Variant();
       }},
      {"MakeQuantInput",
       [](CAnProcessing& self, Args args) {
         self.MakeQuantInput(Arg(args, 0).ToString());
         return Variant();
       }},
      {"AddOneNRTestToImport",
       [](CAnProcessing& self, Args args) {
         self.AddOneNRTestToImport(Arg(args, 0).ToDouble(), Arg(args, 1).ToDouble(), Arg(args, 2).ToInt32(),
                                   Arg(args, 3).ToString(), Arg(args, 4).ToBool(), Arg(args, 5).ToDouble(),
                                   Arg(args, 6).ToString());
         return Variant();
       }},
  }};
  return members;
}

}  // namespace velmora::losshunter
