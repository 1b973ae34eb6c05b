#pragma once
// Object model of the host's Explore workspace: the application, its documents,
// graph panes and their traces, selections, labels, markers, text panes, the data
// objects behind the traces, the fast XIC server and the extraction that drives it,
// the progress window and the project folders.
//
// Names are the host's member names, exactly as scripts call them. A property is a
// pair of overloads: `DataTitle()` reads it, `DataTitle(text)` writes it.
//
// Index bases follow the host's contract, which mixes them:
//   points of a data object       1-based (1..PointCount)
//   collections (PaneList, LabelList, SelectionSet, XIC ranges and results) 1-based
//   samples                       1-based
//   periods                       0 (a sample has one period); -1 = several
//   experiments                   0-based; -1 = several (all summed)
//   ADC channels                  0-based
//   mass ranges of an experiment  1-based in SetToRangeXIC
// Units: chromatogram x in minutes, spectrum x in m/z; SelectSpectrum takes seconds.
//
// Failures raise velmora::Error. The standard numbers: 5 an invalid argument (an
// unknown XToIndex mode), 9 a point index out of range, 53 a missing data file, 91 a
// data object with no source, 321 a damaged data file (from the data layer).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "velmora/framework/object.h"

namespace velmora {

class SampleInfo;  // framework/host/data.h
class GraphWindow;
class DocumentInfo;

// ---------------------------------------------------------------------------
// Data objects

// Points 1..PointCount with x ascending (XToIndex relies on it; AddPoint appends and
// SortPoints may reorder, after which only the index-based members are meaningful).
// Creatable as "SpectrumData": an empty point list.
class SpectrumData : public virtual Object {
 public:
  static constexpr const char* kComponentName = "SpectrumData";

  virtual int32_t PointCount() = 0;
  // x (minutes or m/z) and y of point i, 1 <= i <= PointCount; 9 otherwise.
  virtual double XValue(int32_t index) = 0;
  virtual double YValue(int32_t index) = 0;
  virtual void SetYValue(int32_t index, double y) = 0;
  // Appends (x, y) at the end; the caller keeps x ascending.
  virtual void AddPoint(double x, double y) = 0;

  // The index of a point for x (x ascending assumed):
  //   mode 0: the last point with x at or below; 0 when every point lies above.
  //   mode 1: the nearest point (on a tie the lower index); 0 for no points.
  //   mode 2: the first point with x at or above; PointCount + 1 when every point
  //           lies below.
  // So a window [a, b] holds the points XToIndex(a, 2)..XToIndex(b, 0), an empty loop
  // when it holds none. Any other mode raises 5.
  virtual int32_t XToIndex(double x, int16_t mode) = 0;
  // Indices of the lowest and of the highest y among the points with x in [x1, x2]
  // (both borders inclusive; the order of x1 and x2 does not matter). On equal y the
  // first such point wins. Both are 0 when no point lies in the range.
  virtual void FindMinMaxInRange(double x1, double x2, int32_t& minIndex, int32_t& maxIndex) = 0;
  // Lowest and highest y of all points; both 0 for no points.
  virtual void YRange(double& low, double& high) = 0;

  // An independent object of the same kind (chromatogram, spectrum, point list)
  // holding the same points, titles and source. `Copy` is the same call by another name.
  virtual Ref<SpectrumData> CopyData() = 0;
  virtual Ref<SpectrumData> Copy() = 0;
  // Point arithmetic on matching x: each point of `other` is matched to at most one
  // point of this object whose x differs by tol or less (nearest first, in x order).
  //   AddData: matched y are added; points of `other` without a match are inserted
  //            in x order (the result is the sum of both series).
  //   SubtractData: matched y are subtracted; points without a match are kept as
  //            they are, points of `other` without a match are ignored. mode 0 keeps
  //            negative differences; mode 1 sets them to 0.
  virtual void AddData(const Ref<SpectrumData>& other, double tolerance) = 0;
  virtual void SubtractData(const Ref<SpectrumData>& other, double tolerance, int16_t mode) = 0;
  // Reorders the points: key 0 sorts by y, key 1 by x; stable, so equal keys keep
  // their order.
  virtual void SortPoints(int16_t key, bool ascending) = 0;

  // Texts describing the data: its title and the titles its axes carry
  // ("Time, min" or "m/z, Da"; "Intensity, cps").
  virtual std::string DataTitle() = 0;
  virtual void DataTitle(const std::string& title) = 0;
  virtual std::string XAxisTitle() = 0;
  virtual void XAxisTitle(const std::string& title) = 0;
  virtual std::string YAxisTitle() = 0;
  virtual void YAxisTitle(const std::string& title) = 0;

  // 1 when the points are centroids, 0 for profile data.
  virtual int16_t CentroidFlag() = 0;
  virtual void CentroidFlag(int16_t flag) = 0;
};

// Where a data object's points come from. Sample 1-based, period 0, experiment
// 0-based; -1 in period or experiment means several (summed).
class DataSource : public virtual Object {
 public:
  virtual std::string VdatFileName() = 0;
  virtual void VdatFileName(const std::string& path) = 0;
  virtual int32_t SampleIndex() = 0;
  virtual void SampleIndex(int32_t sample) = 0;
  virtual int32_t PeriodIndex() = 0;
  virtual void PeriodIndex(int32_t period) = 0;
  virtual int32_t ExperimentIndex() = 0;
  virtual void ExperimentIndex(int32_t experiment) = 0;
  // The opened sample behind the data (its FilePath is VdatFileName). 91 when no
  // file is set, 53 when it is missing.
  virtual Ref<velmora::SampleInfo> SampleInfo() = 0;
  // Experiments of the sample in `period`.
  virtual int32_t ExperimentCount(int32_t period) = 0;
};

// A chromatogram of a data file. Creatable as "PaneData" and as "ChromatogramData".
// Every SetTo... takes VdatFileName (set it first; 91 when empty), replaces the
// points (one per cycle of the sample, x = cycle time in minutes), the source and the
// title (see DataTitle below).
class PaneData : public virtual SpectrumData, public virtual DataSource {
 public:
  static constexpr const char* kComponentName = "PaneData";

  // Total ion current per cycle of experiment `experiment`; -1 sums all experiments.
  // Title "TIC from Sample N (SampleName) of FileName".
  virtual void SetToTIC(int32_t sample, int32_t period, int32_t experiment) = 0;
  // Intensity summed over startMass <= m/z <= endMass of each scan of the experiment,
  // 0 in cycles where it has no scan. Title "XIC of SCAN: START to END Da from
  // Sample N (SampleName) of FileName", START/END as "0.000".
  virtual void SetToXIC(int32_t sample, int32_t period, int32_t experiment, double startMass,
                        double endMass) = 0;
  // The XIC of mass range `rangeNumber` (1-based) of the experiment's scanned ranges.
  virtual void SetToRangeXIC(int32_t sample, int32_t period, int32_t experiment,
                             int32_t rangeNumber) = 0;
  // ADC channel `channel` (0-based) of the sample; x in minutes. 9 when absent.
  // Title "ADC NAME from Sample N (SampleName) of FileName".
  virtual void SetToADC(int32_t sample, int32_t period, int32_t channel) = 0;
  // Makes this object a copy of `data`: points, titles, centroid flag and, when
  // `data` has one, its source. The object itself (and every trace showing it) stays.
  virtual void AssignData(const Ref<SpectrumData>& data) = 0;
};

// A chromatogram as such (what a TIC pane shows).
class ChromatogramData : public virtual PaneData {
 public:
  static constexpr const char* kComponentName = "ChromatogramData";
  // What the chromatogram holds: 0 TIC, 1 XIC, 2 ADC, 3 other (computed by a script).
  virtual int32_t ChromatogramType() = 0;
  virtual void ChromatogramType(int32_t type) = 0;
};

// A spectrum as such (x is m/z).
class SpectrumKind : public virtual SpectrumData {
 public:
  static constexpr const char* kComponentName = "SpectrumKind";
};

// A spectrum of a data file. Creatable as "MassSpectrum" (and "SpectrumKind").
class MassSpectrum : public virtual SpectrumKind, public virtual DataSource {
 public:
  static constexpr const char* kComponentName = "MassSpectrum";
  // The sum of the experiment's spectra whose scan time lies in
  // [startSeconds, endSeconds]. With start equal to end: the experiment's scan
  // nearest to that time when it lies within half a cycle of it, else no points.
  // Centroided spectra are merged on m/z within 1 ppm; CentroidFlag follows the data.
  // Title "SCAN (T min) from Sample N (SampleName) of FileName" (T "0.000"; a sum
  // gives "SCAN (T1 to T2 min) ..."). VdatFileName must be set first (91).
  virtual void SelectSpectrum(int32_t sample, int32_t period, int32_t experiment,
                              float startSeconds, float endSeconds) = 0;
};

// ---------------------------------------------------------------------------
// Graph panes

// An axis of a graph. Ranges follow the data unless a range was put.
class GraphAxis : public virtual Object {
 public:
  virtual std::string TitleText1() = 0;
  virtual void TitleText1(const std::string& title) = 0;
  virtual double RangeStart() = 0;
  virtual void RangeStart(double x) = 0;
  virtual double RangeEnd() = 0;
  virtual void RangeEnd(double x) = 0;
  // The largest value the axis shows: for the y axis the highest y of every trace
  // within the x range (0 for no data).
  virtual double MaxValue() = 0;
  virtual double MinValue() = 0;
};

class GraphArea : public virtual Object {
 public:
  virtual Ref<GraphAxis> XAxis() = 0;
  virtual Ref<GraphAxis> YAxis() = 0;
};

class PaneTitle : public virtual Object {
 public:
  // The trace's title: the DataTitle of its data object (writing it writes that).
  virtual std::string TitleText() = 0;
  virtual void TitleText(const std::string& title) = 0;
};

class GraphLabel : public virtual Object {
 public:
  virtual std::string Text() = 0;
  virtual void Text(const std::string& text) = 0;
  virtual double X() = 0;
  virtual double Y() = 0;
  // 0 horizontal, 1 vertical (read upwards).
  virtual int16_t Orientation() = 0;
  virtual void Orientation(int16_t orientation) = 0;
};

class LabelList : public virtual Object {
 public:
  // Adds a label at (x, y) in data units; returns its index (1-based).
  virtual int32_t AddLabel(const std::string& text, double x, double y) = 0;
  virtual int32_t Count() = 0;
  // The label at index 1..Count; nothing for any other index.
  virtual Ref<GraphLabel> Item(int32_t index) = 0;
  virtual void RemoveAll() = 0;
};

// Vertical markers at x positions.
class MarkerList : public virtual Object {
 public:
  // Returns the marker's index (1-based).
  virtual int32_t AddMarker(double x) = 0;
  virtual int32_t Count() = 0;
  // x of marker 1..Count; 9 otherwise.
  virtual double Item(int32_t index) = 0;
  virtual void Clear() = 0;
};

// A trace of a graph.
class Pane : public virtual Object {
 public:
  // The data object the trace shows; nothing for a trace just added by AddTrace.
  // Putting an object shows that very object (no copy).
  virtual Ref<SpectrumData> DataObject() = 0;
  virtual void DataObject(const Ref<SpectrumData>& data) = 0;
  virtual Ref<velmora::PaneTitle> PaneTitle() = 0;
  virtual Ref<LabelList> Labels() = 0;
  virtual Ref<MarkerList> Markers() = 0;
  // 0 line, 1 line with its points marked.
  virtual int16_t DisplayMode() = 0;
  virtual void DisplayMode(int16_t mode) = 0;
  // Whether found peaks are shown on the trace.
  virtual bool PeakDisplay() = 0;
  virtual void PeakDisplay(bool show) = 0;
  // Display options of the trace, kept and copied as a whole.
  virtual int32_t PaneDisplayFlag() = 0;
  virtual void PaneDisplayFlag(int32_t flag) = 0;
};

// The traces of a graph, in drawing order.
class PaneList : public virtual Object {
 public:
  virtual int32_t Count() = 0;
  // Trace 1..Count; nothing for any other index.
  virtual Ref<Pane> Item(int32_t index) = 0;
  // Appends an empty trace; returns the new Count.
  virtual int32_t AddTrace() = 0;
  // The trace selections and the script's "active trace" refer to (1-based).
  virtual int32_t ActivePaneIndex() = 0;
  virtual void ActivePaneIndex(int32_t index) = 0;
};

// A selected x region of a graph. The indices and the maximum are computed when
// read, on the trace at the graph's ActivePaneIndex: StartIndex and EndIndex are the
// points nearest to StartX and EndX; MaxY and MaxIndex the highest point from
// StartIndex to EndIndex inclusive (the first on a tie). With no data they are 0.
class SelectionItem : public virtual Object {
 public:
  virtual double StartX() = 0;   // the lower x border
  virtual double EndX() = 0;     // the upper x border
  virtual int32_t StartIndex() = 0;
  virtual int32_t EndIndex() = 0;
  virtual double MaxY() = 0;
  virtual int32_t MaxIndex() = 0;
};

class SelectionSet : public virtual Object {
 public:
  virtual int32_t Count() = 0;
  // Region 1..Count; nothing for any other index.
  virtual Ref<SelectionItem> Item(int32_t index) = 0;
  // Adds the region between x1 and x2 (either order).
  virtual Ref<SelectionItem> AddSelection(double x1, double x2) = 0;
  virtual void ClearSelections() = 0;
};

// A graph pane. Creatable as "GraphWindow": a graph that is not shown, holding one
// empty trace.
class GraphWindow : public virtual Object {
 public:
  static constexpr const char* kComponentName = "GraphWindow";
  virtual Ref<PaneList> SeriesColl() = 0;
  virtual Ref<SelectionSet> Selections() = 0;
  virtual Ref<GraphArea> graphArea() = 0;
  // Same as SeriesColl().ActivePaneIndex().
  virtual int32_t ActivePaneIndex() = 0;
  virtual void ActivePaneIndex(int32_t index) = 0;
  // While false, changes are kept but the graph is not redrawn.
  virtual void SetRedraw(bool redraw) = 0;
  virtual void RefreshGraph() = 0;
};
using PaneGraph = GraphWindow;

// A text pane of a document.
class TextPane : public virtual Object {
 public:
  virtual void ClearText() = 0;
  // Appends at the end of the text (CR LF line ends as given).
  virtual void AppendText(const std::string& text) = 0;
  // A tab stop at `position` characters; `set` false removes it.
  virtual void SetTabStop(int32_t position, bool set) = 0;
  // Moves the caret to line, column (1-based); the text is not changed.
  virtual void SetCaret(int32_t line, int32_t column) = 0;
  virtual std::string Text() = 0;
};

// A document: a vertical stack of panes (graphs and text panes).
class DocumentInfo : public virtual Object {
 public:
  // Adds a graph below the active pane holding a copy of the active graph's active
  // trace (an empty trace when the active pane is not a graph) and makes it active.
  virtual Ref<GraphWindow> AddPaneBelowActive() = 0;
  // Adds an empty text pane below the active pane and makes it active.
  virtual Ref<TextPane> AddTextPaneBelowActive() = 0;
  // Shows `data` itself (not a copy) in a new graph below the active pane and makes it
  // active. `placement` is kept with the pane; `window` receives the new graph.
  virtual void ShowDataInWindow(const Ref<SpectrumData>& data, int32_t placement,
                                Ref<Object>& window) = 0;
  // Opens the TIC of a sample (1-based) in a new document, which becomes the active one.
  virtual void OpenSampleWindow(const std::string& path, int32_t sample) = 0;
};

// The running host ("Velmora.Application", reached with GetObject).
class HostApplication : public virtual Object {
 public:
  static constexpr const char* kComponentName = "Velmora.Application";
  // The active pane of the active document: a GraphWindow or a TextPane; nothing
  // when no document is open. Putting a pane makes it (and its document) active.
  virtual Ref<Object> ActiveControl() = 0;
  virtual void ActiveControl(const Ref<Object>& control) = 0;
  // Nothing when no document is open.
  virtual Ref<DocumentInfo> ActiveDocumentInfo() = 0;
  // 8 while the Explore module is shown.
  virtual int32_t CurrentMode() = 0;
  // Panes of the active document (0 when none).
  virtual int32_t ControlCount() = 0;
  // Links the x axes of two graphs (mode 2): zooming one zooms the other.
  virtual void LinkGraphs(const Ref<Object>& graph, const Ref<Object>& other, int16_t mode) = 0;
  // Gives a graph back to the user after a script failed on it: drawing resumes.
  virtual void ReleaseGraph(const Ref<Object>& control) = 0;
};

// ---------------------------------------------------------------------------
// Components

// Fast XIC server ("Velmora.FastXIC"): every range of one experiment in one sweep.
class XicRange : public virtual Object {
 public:
  virtual double StartMass() = 0;
  virtual void StartMass(double mass) = 0;
  virtual double EndMass() = 0;
  virtual void EndMass(double mass) = 0;
};

class XicRangeList : public virtual Object {
 public:
  virtual int32_t Count() = 0;
  virtual void Clear() = 0;
  // Appends a range (0 to 0) and returns it for its masses to be put.
  virtual Ref<XicRange> Add() = 0;
  // Range 1..Count; 9 otherwise.
  virtual Ref<XicRange> Item(int32_t index) = 0;
};

class XicResultList : public virtual Object {
 public:
  virtual int32_t Count() = 0;
  virtual void Clear() = 0;
  // The chromatogram of range `index` (1..Count, range order); 9 otherwise.
  virtual Ref<ChromatogramData> Item(int32_t index) = 0;
};

class FastXicServer : public virtual Object {
 public:
  static constexpr const char* kComponentName = "Velmora.FastXIC";
  using ProgressHandler = std::function<void(int32_t nProgressPercent)>;

  virtual std::string DataFile() = 0;
  virtual void DataFile(const std::string& path) = 0;
  virtual int32_t Sample() = 0;       // 1-based
  virtual void Sample(int32_t sample) = 0;
  virtual int32_t Period() = 0;
  virtual void Period(int32_t period) = 0;
  virtual int32_t Experiment() = 0;   // 0-based, one experiment
  virtual void Experiment(int32_t experiment) = 0;
  virtual Ref<XicRangeList> Ranges() = 0;
  virtual Ref<XicResultList> Results() = 0;
  // Start the extraction of every range and return at once; the work runs on a
  // worker thread. Progress arrives as ReportProgress events, delivered on the
  // thread that calls DoEvents: rising percentages, then 100 when Results holds one
  // chromatogram per range, or -1 on failure (Results stays empty). Each result
  // equals SetToXIC of its range. ExtractFast and Extract give the same result.
  virtual void ExtractFast() = 0;
  virtual void Extract() = 0;
  // Calibration of the time axis (minutes = Slope x cycle time + Delay): 1 and 0.
  virtual double Slope() = 0;
  virtual double Delay() = 0;
  // The ReportProgress event: one handler, replaced by each call; empty to detach.
  virtual void OnReportProgress(ProgressHandler handler) = 0;
};

// Fast XIC extraction ("Velmora.FastXICExtraction"): many chromatograms of one
// experiment in one pass, for scripts that need the XIC of every mass of a list.
//
// Asking for one XIC per mass reads the whole data file once per mass; this drives
// the fast XIC server, which reads it once for all ranges, and waits for it while
// yielding to the host (the server's progress arrives only then), optionally under a
// progress window, then hands out the chromatograms in range order.
//
// Typical use: set DataFile, Sample, Period, Experiment; SetMassRanges;
// UpdateXIC(true, false, 0); then ReturnXIC or XIC for each index from 1.
class FastXicExtraction : public virtual Object {
 public:
  static constexpr const char* kComponentName = "Velmora.FastXICExtraction";
  using ProgressHandler = std::function<void(int32_t nProgressPercent)>;

  // Where to extract from: data file, sample (1-based), period (0), experiment
  // (0-based). They reach the server only when SetMassRanges, Slope or Delay
  // applies them.
  virtual std::string DataFile() = 0;
  virtual void DataFile(const std::string& path) = 0;
  virtual int32_t Sample() = 0;
  virtual void Sample(int32_t sample) = 0;
  virtual int32_t Period() = 0;
  virtual void Period(int32_t period) = 0;
  virtual int32_t Experiment() = 0;
  virtual void Experiment(int32_t experiment) = 0;
  // Keep the chromatograms after UpdateXIC for XIC get and put (the default); off,
  // XIC raises 5 and only ReturnXIC serves them.
  virtual bool KeepChromatograms() = 0;
  virtual void KeepChromatograms(bool keep) = 0;

  // The server's time calibration, after applying the settings.
  virtual double Slope() = 0;
  virtual double Delay() = 0;

  virtual int32_t NumRanges() = 0;
  // Replaces the server by a fresh one set to DataFile/Sample/Period/Experiment and
  // gives it the ranges startMasses[i]..endMasses[i] (m/z), in order. The two lists
  // must have equal lengths (5 otherwise).
  virtual void SetMassRanges(const std::vector<double>& startMasses, const std::vector<double>& endMasses) = 0;

  // Runs the extraction (ExtractFast when doFast, else Extract) and waits until the
  // server reports 100 (done: true) or -1 (failed: false). With showProgress a
  // progress window owned by ownerWindow shows the percentage, and its Cancel ends
  // the wait with false. Any error gives false. There is no time limit: the server
  // always ends with 100 or -1.
  virtual bool UpdateXIC(bool doFast, bool showProgress, int32_t ownerWindow) = 0;

  // The chromatogram of range index, straight from the server; nothing when index
  // is beyond the results or on any error.
  virtual Ref<ChromatogramData> ReturnXIC(int32_t index) = 0;
  // The kept chromatogram of range index (fetched from the server when its slot is
  // still empty). Raises 9 outside 1..NumRanges of the last UpdateXIC, and 5 when
  // the chromatograms are not kept.
  virtual Ref<ChromatogramData> XIC(int32_t index) = 0;
  // Makes data the value of kept chromatogram index. The kept object stays the same
  // object (traces showing it follow), so putting back the very object that XIC
  // returned is a no-op.
  virtual void XIC(int32_t index, const Ref<ChromatogramData>& data) = 0;

  // Start and end mass of range index; both 0 beyond NumRanges; 9 below 1.
  struct MassRange {
    double start = 0.0;
    double end = 0.0;
  };
  virtual MassRange ReturnMassRange(int32_t index) = 0;

  // The ReportProgress event: the server's percentages, passed on. One handler,
  // replaced by each call; empty to detach.
  virtual void OnReportProgress(ProgressHandler handler) = 0;
  // Percent last reported by the server (100 done, -1 failed).
  virtual int32_t Percent() = 0;
};

// The host's progress window. Creatable as "PercentProgress".
class PercentProgress : public virtual Object {
 public:
  static constexpr const char* kComponentName = "PercentProgress";
  // Opens the window over `ownerWindow` (0: the main window).
  virtual void ShowProgress(int32_t ownerWindow, const std::string& title,
                            const std::string& message) = 0;
  // percentage 0..100; `step` is accepted for compatibility and not used. Raises
  // E_ABORT "Cancel" when the user pressed Cancel in the window.
  virtual void UpdateProgress(const std::string& message, double percentage, int32_t step) = 0;
  virtual void CloseProgress() = 0;
};

// Folders of a project under $VELMORA_HOME/Projects/<name>/; an empty name means the
// current project. Folders end with a separator, ProjectPath does not.
class ProjectPaths : public virtual Object {
 public:
  static constexpr const char* kComponentName = "ProjectPaths";
  virtual std::string ProjectFolder(const std::string& projectName) = 0;
  virtual std::string ProjectPath(const std::string& projectName) = 0;
  virtual std::string DataFolder(const std::string& projectName) = 0;
  virtual std::string MethodFolder(const std::string& projectName) = 0;
  virtual std::string BatchFolder(const std::string& projectName) = 0;
};

}  // namespace velmora
