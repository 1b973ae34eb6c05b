#pragma once
// CAnProcessing: one LossHunter run.
//
// The run reads the chromatogram of the first trace of the active graph, walks every
// data-dependent experiment of its sample cycle by cycle over the chosen time range
// and looks in each dependent spectrum for the product ions that the chosen neutral
// losses (precursor - loss) or fragments (fixed m/z) predict. A precursor whose
// spectrum shows one becomes a hit and an entry of the found-mass list; each loss or
// fragment entry gets a dependent trace holding, per cycle, the summed intensity of
// its matching product ions. The found precursors are then extracted from the survey
// data in one pass of the fast extractor, cleaned of peaks that the survey spectrum
// does not support (or, on request, that no dependent spectrum confirms), optionally
// with a control sample subtracted, shown and labelled, and recorded one line each in
// the result file; the result tools turn a result file into the extracted-chromatogram
// and quantitation import tables (result_file.h).
//
// Creatable by other programs as "LossHunter.CAnProcessing", so a run can be driven
// without the preferences dialog; it reads the plug-in's shared CPreferences.
//
// Cycles are the points of the sample's survey chromatogram (1-based, the host's TIC
// point index); experiments count from 0, as the host's object model does.

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "found_mz.h"
#include "preferences.h"
#include "result_file.h"
#include "velmora/framework/automation.h"
#include "velmora/framework/host/data.h"
#include "velmora/framework/host/explore.h"
#include "velmora/framework/host/processing.h"

namespace velmora {
class ProgressBar;
}

namespace velmora::losshunter {

// One precursor whose dependent spectrum showed a wanted product ion.
struct PrecursorHit {
  double mz = 0.0;         // the cycle's precursor m/z
  double time = 0.0;       // minutes, the dependent trace's time of that cycle
  int16_t entry = 0;       // 1-based entry number within the group and polarity
};

class CAnProcessing : public Dispatchable<CAnProcessing> {
 public:
  // Error 45: GetFromTime/GetToTime (and a run) need a chromatogram of a data file
  // in the first trace of the active graph.
  static constexpr int32_t kNoChromatogramError = 45;
  static constexpr const char* kNoChromatogramText =
      "Please activate the chromatogram to be processed and select the script again.";
  static constexpr const char* kNothingFoundText = "No selected precursor masses were found.";
  // Make Quant Input without the quantitation product that imports the table.
  static constexpr int32_t kNoQuantProductError = 46;
  static constexpr const char* kNoQuantProductText =
      "Make Quant Input needs Numerra 2.0 or later, which is not installed on this computer; no quantitation "
      "table was written.";
  // Make Quant Input on a result file without a single peak time.
  static constexpr int32_t kNoPeakTimesError = 47;

  // Reads the plug-in's shared preferences.
  CAnProcessing();
  // Reads `preferences` (tests and programs that keep their own).
  explicit CAnProcessing(CPreferences& preferences);
  ~CAnProcessing();
  CAnProcessing(const CAnProcessing&) = delete;
  CAnProcessing& operator=(const CAnProcessing&) = delete;

  // Polarities seen by ValidateOpenFile.
  bool posPolarity() const noexcept { return posPolarity_; }
  bool NegPolarity() const noexcept { return negPolarity_; }
  // True when the sample of the active chromatogram has a dependent (product-ion)
  // experiment; notes the polarities of the experiments up to the first such one.
  bool ValidateOpenFile();

  // The time range of the active chromatogram, or of its first selection when that
  // spans more than one point (minutes). Raises 45 when pane 1 holds no chromatogram.
  double GetFromTime();
  double GetToTime();

  // The whole run: search, dependent traces, survey traces. `progress` (may be null)
  // receives 5..100. Errors of the host are raised again with their number and text.
  void DoIt(bool isNeutralLoss, ProgressBar* progress);

  // The result tools. MakeXICTable writes "<result file without extension>_XIC.txt",
  // MakeQuantInput "..._Peaks.txt" (only when IsNumerraV2; else it removes an old
  // table and raises kNoQuantProductError), each whole through a temporary file.
  // A missing, empty or unreadable result file raises 53, 44 or 75 naming it.
  void MakeXICTable(const std::string& resultFile);
  void MakeQuantInput(const std::string& resultFile);
  // Appends one line of the import table to `importFile` (the header before it when
  // `isFirstLine`): masses in "0.0000", the peak time in "0.00" (minutes).
  void AddOneNRTestToImport(double startMass, double endMass, int32_t experiment, const std::string& name,
                            bool isFirstLine, double peakTime, const std::string& importFile);
  // True when the machine registry names version 2.0 or later of the quantitation
  // product; false when it is older, absent or unreadable.
  static bool IsNumerraV2();

  // What the run found (in the order found), for the caller to read after DoIt.
  const std::vector<PrecursorHit>& Hits() const noexcept { return hits_; }
  const FoundMZ& FoundMasses() const noexcept { return foundMasses_; }
  // The dependent traces of the last dependent experiment searched (1..n as 0..n-1).
  const std::vector<Ref<PaneData>>& DependentTraces() const noexcept { return dependentTraces_; }
  const std::string& TitlePrefix() const noexcept { return titlePrefix_; }
  int32_t FirstCycle() const noexcept { return firstCycle_; }
  int32_t LastCycle() const noexcept { return lastCycle_; }

  // "XIC of +MS: 300.000 to 301.000 Da ..." gives "300.5": the centre of the range a
  // title names, in "0.0"; a single mass after the last blank when there is no range.
  static std::string MassFromTitle(const std::string& title);

  static std::span<const Member<CAnProcessing>> Members();

 private:
  // --- attaching to the host
  void AttachToActiveChromatogram();
  void GetTimeRange(double& start, double& end);

  // --- the search (precursor search)
  // Scan types 1, 3 and 4 (the host's codes: quadrupole full scan, SIM, MRM): a
  // survey that scans its mass ranges one after the other, so a precursor is traced
  // by the ranges that start at it, and there is no spectrum to check a peak in.
  static bool IsQuadrupoleSurvey(int16_t type) {
    return type == scan_type::kQuadrupoleFullScan || type == scan_type::kSelectedIon ||
           type == scan_type::kReactionMonitoring;
  }
  int32_t CountSurveyExperiments(int32_t experimentCount);
  void TimeRangeToCycles(const Ref<PaneData>& survey);
  void FindPrecursors(int32_t experimentCount, bool isNeutralLoss, ProgressBar* progress);
  bool ClassifyExperiment(int32_t experiment);
  void CollectCyclePrecursors(int32_t experiment);

  // --- traces, peaks and labels
  void PrepareDependentTraces(int32_t experiment, bool isNeutralLoss, int32_t n);
  void ShowDependentTraces(ProgressBar* progress);
  void LabelDependentTrace(const Ref<Pane>& trace, int32_t t);
  // With `display` false the chromatograms are built, filtered and written to the
  // result file without a pane: a run that saves without showing.
  void ShowSurveyTraces(const Ref<PaneData>& survey, bool controlUsable, ProgressBar* progress, bool display);
  Ref<SpectrumData> QuadrupoleSurveyChromatogram(int32_t experiment, double mz, bool controlUsable);
  // A peak of a survey chromatogram inside the time range, and the verdict on it.
  struct SurveyPeak {
    int32_t trace = 0;       // 1-based found-mass index
    double mz = 0.0;         // the precursor as traced in this survey's polarity
    double start = 0.0, end = 0.0;  // minutes
    int32_t checkPoint = 0;  // point whose survey spectrum is checked (not for quadrupoles)
    double checkTime = 0.0;  // minutes
    bool removed = false;
    bool judged = true;      // false: outside the time range, the peak stays as it is
  };
  // Appends the peaks of one chromatogram (step 2 of the filter, and the verdict of
  // a quadrupole survey, which has no spectrum to check).
  void FindSurveyPeaks(const Ref<SpectrumData>& chromatogram, int32_t trace, double mz, int16_t scanType,
                       const Ref<PaneData>& survey, std::vector<SurveyPeak>& peaks);
  // The verdict on each peak from the survey spectrum at its check point; each
  // spectrum is read and centroided once, in file order.
  void CheckSurveyPeaks(std::vector<SurveyPeak>& peaks, int32_t experiment);
  static void Flatten(const Ref<SpectrumData>& chromatogram, double start, double end);
  int32_t CheckPoint(const Ref<SpectrumData>& chromatogram, const Ref<PaneData>& survey, int16_t scanType,
                     double apex, double start, double end);
  bool IsConfirmed(double mz, double start, double end);
  // Indices into hits_, by time (the order found where times are equal): the label
  // and confirmation look-ups only visit the hits near a peak.
  const std::vector<size_t>& HitsByTime();
  // The hits with time in [from, to]: a range of HitsByTime().
  std::pair<std::vector<size_t>::const_iterator, std::vector<size_t>::const_iterator> HitsBetween(double from,
                                                                                                  double to);
  std::vector<double> PeakTimes(const Ref<SpectrumData>& chromatogram);
  void LabelSurveyTrace(double axisMaximum, const Ref<Pane>& trace, int32_t t);
  Ref<PeakList> FindPeaksOf(const Ref<SpectrumData>& chromatogram);

  // --- control sample and result file (an_result_files.cpp)
  // Opens the control sample when one is to be subtracted; raises, naming it, when it
  // cannot be opened (missing or damaged file, no such sample).
  void OpenControlSample();
  // Whether the opened control was acquired like the sample (same scan types, same
  // quadrupole survey ranges); any doubt means no subtraction.
  bool CheckControlCompatible();
  // Checks the result file can be written and, when appending, reads the masses it
  // holds; raises before the search when it cannot.
  void PrepareResultFile();
  void WriteResultRow(double mz, const std::vector<double>& peakTimes);
  // The run ended normally: a replaced result file takes this run's lines.
  void CommitResultFile();

  void SetProgress(ProgressBar* progress, double value);
  Ref<GraphWindow> AddPaneBelowActive();

  CPreferences& prefs_;

  Ref<HostApplication> hostApp_;
  Ref<GraphWindow> graph_;
  Ref<SampleInfo> sampleInfo_;
  Ref<SampleInfo> controlInfo_;
  std::unique_ptr<ResultFileWriter> resultFile_;
  std::string dataFile_;
  int32_t sample_ = 0;

  std::vector<double> cyclePrecursors_;
  std::vector<int16_t> cycleCharges_;
  FoundMZ foundMasses_;
  std::vector<Ref<PaneData>> dependentTraces_;
  std::vector<Ref<SpectrumData>> surveyTraces_;
  double traceMaximum_ = 0.0;
  int32_t firstCycle_ = 0;
  int32_t lastCycle_ = 0;
  double productRangeStart_ = 0.0;
  double productRangeEnd_ = 0.0;
  bool experimentIsPositive_ = false;
  std::vector<PrecursorHit> hits_;
  std::vector<size_t> hitsByTime_;
  // Start m/z of each mass range of each quadrupole-type survey experiment.
  std::map<int32_t, std::vector<double>> surveyRangeStarts_;
  bool posPolarity_ = false;
  bool negPolarity_ = false;
  // The fast extractions of the sample and of the control; they keep their
  // chromatograms (control-subtracted ones are put back).
  Ref<FastXicExtraction> sampleExtractor_;
  Ref<FastXicExtraction> controlExtractor_;
  Ref<PeakFinder> peakFinder_;
  std::string peakFinderText_;
  std::string titlePrefix_;
  bool firstDependentExperiment_ = false;
};

}  // namespace velmora::losshunter
