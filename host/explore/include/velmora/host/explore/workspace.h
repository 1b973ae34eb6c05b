#pragma once
// The Explore workspace: the host application object, its documents and panes.
//
// One Workspace is the running "Velmora.Application". Documents are vertical
// stacks of panes; a pane is a Graph (traces, selections, axes) or a TextPaneObject.
// The classes below implement the interfaces of framework/host/explore.h; front ends
// (session player, renderer, JSON dump) read them through the extra accessors.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "velmora/framework/host/explore.h"

namespace velmora::host {

class Graph;
class Document;
class Workspace;

class LabelObject final : public GraphLabel {
 public:
  LabelObject(std::string text, double x, double y) : text_(std::move(text)), x_(x), y_(y) {}
  std::string Text() override { return text_; }
  void Text(const std::string& text) override { text_ = text; }
  double X() override { return x_; }
  double Y() override { return y_; }
  int16_t Orientation() override { return orientation_; }
  void Orientation(int16_t orientation) override { orientation_ = orientation; }

 private:
  std::string text_;
  double x_;
  double y_;
  int16_t orientation_ = 0;
};

class LabelListObject final : public LabelList {
 public:
  int32_t AddLabel(const std::string& text, double x, double y) override;
  int32_t Count() override { return static_cast<int32_t>(labels_.size()); }
  Ref<GraphLabel> Item(int32_t index) override;
  void RemoveAll() override { labels_.clear(); }
  const std::vector<std::shared_ptr<LabelObject>>& labels() const noexcept { return labels_; }

 private:
  std::vector<std::shared_ptr<LabelObject>> labels_;
};

class MarkerListObject final : public MarkerList {
 public:
  int32_t AddMarker(double x) override;
  int32_t Count() override { return static_cast<int32_t>(markers_.size()); }
  double Item(int32_t index) override;
  void Clear() override { markers_.clear(); }
  const std::vector<double>& markers() const noexcept { return markers_; }

 private:
  std::vector<double> markers_;
};

class Trace;

class TraceTitle final : public PaneTitle {
 public:
  explicit TraceTitle(std::weak_ptr<Trace> trace) : trace_(std::move(trace)) {}
  std::string TitleText() override;
  void TitleText(const std::string& title) override;

 private:
  std::weak_ptr<Trace> trace_;
};

class Trace final : public Pane, public std::enable_shared_from_this<Trace> {
 public:
  Ref<SpectrumData> DataObject() override { return data_; }
  void DataObject(const Ref<SpectrumData>& data) override { data_ = data; }
  Ref<velmora::PaneTitle> PaneTitle() override;
  Ref<LabelList> Labels() override { return labels_; }
  Ref<MarkerList> Markers() override { return markers_; }
  int16_t DisplayMode() override { return display_mode_; }
  void DisplayMode(int16_t mode) override { display_mode_ = mode; }
  bool PeakDisplay() override { return peak_display_; }
  void PeakDisplay(bool show) override { peak_display_ = show; }
  int32_t PaneDisplayFlag() override { return display_flag_; }
  void PaneDisplayFlag(int32_t flag) override { display_flag_ = flag; }

  // The title shown: the data object's title, or the trace's own without data.
  std::string Title();
  void SetTitle(const std::string& title);
  const LabelListObject& labels() const noexcept { return *labels_.get(); }
  const MarkerListObject& markers() const noexcept { return *markers_.get(); }

 private:
  Ref<SpectrumData> data_;
  std::string own_title_;
  Ref<LabelListObject> labels_ = MakeRef<LabelListObject>();
  Ref<MarkerListObject> markers_ = MakeRef<MarkerListObject>();
  int16_t display_mode_ = 0;
  bool peak_display_ = false;
  int32_t display_flag_ = 0;
};

class TraceList final : public PaneList {
 public:
  int32_t Count() override { return static_cast<int32_t>(traces_.size()); }
  Ref<Pane> Item(int32_t index) override;
  int32_t AddTrace() override;
  int32_t ActivePaneIndex() override { return active_; }
  void ActivePaneIndex(int32_t index) override;

  const std::vector<std::shared_ptr<Trace>>& traces() const noexcept { return traces_; }
  // The trace at ActivePaneIndex, if there is one.
  std::shared_ptr<Trace> ActiveTrace() const;
  std::shared_ptr<Trace> Append(Ref<SpectrumData> data);

 private:
  std::vector<std::shared_ptr<Trace>> traces_;
  int32_t active_ = 1;
};

// A selected region; indices and maximum are computed on read (see SelectionItem).
class SelectionObject final : public SelectionItem {
 public:
  SelectionObject(std::weak_ptr<Graph> graph, double x1, double x2);
  double StartX() override { return start_; }
  double EndX() override { return end_; }
  int32_t StartIndex() override;
  int32_t EndIndex() override;
  double MaxY() override;
  int32_t MaxIndex() override;

 private:
  struct Computed {
    int32_t start_index = 0;
    int32_t end_index = 0;
    int32_t max_index = 0;
    double max_y = 0.0;
  };
  Computed Compute();

  std::weak_ptr<Graph> graph_;
  double start_;
  double end_;
};

class SelectionList final : public SelectionSet {
 public:
  explicit SelectionList(std::weak_ptr<Graph> graph) : graph_(std::move(graph)) {}
  int32_t Count() override { return static_cast<int32_t>(items_.size()); }
  Ref<SelectionItem> Item(int32_t index) override;
  Ref<SelectionItem> AddSelection(double x1, double x2) override;
  void ClearSelections() override { items_.clear(); }
  const std::vector<std::shared_ptr<SelectionObject>>& items() const noexcept { return items_; }

 private:
  std::weak_ptr<Graph> graph_;
  std::vector<std::shared_ptr<SelectionObject>> items_;
};

class AxisObject final : public GraphAxis {
 public:
  AxisObject(std::weak_ptr<Graph> graph, bool is_x) : graph_(std::move(graph)), is_x_(is_x) {}
  std::string TitleText1() override;
  void TitleText1(const std::string& title) override { title_ = title; }
  double RangeStart() override;
  void RangeStart(double x) override;
  double RangeEnd() override;
  void RangeEnd(double x) override;
  double MaxValue() override;
  double MinValue() override;

  bool HasFixedRange() const noexcept { return start_.has_value() || end_.has_value(); }
  // Sets the range without passing it on to linked graphs.
  void SetRange(std::optional<double> start, std::optional<double> end);

 private:
  std::weak_ptr<Graph> graph_;
  bool is_x_;
  std::optional<std::string> title_;
  std::optional<double> start_;
  std::optional<double> end_;
};

class AreaObject final : public GraphArea {
 public:
  AreaObject(Ref<AxisObject> x, Ref<AxisObject> y) : x_(std::move(x)), y_(std::move(y)) {}
  Ref<GraphAxis> XAxis() override { return x_; }
  Ref<GraphAxis> YAxis() override { return y_; }

 private:
  Ref<AxisObject> x_;
  Ref<AxisObject> y_;
};

class Graph final : public GraphWindow, public std::enable_shared_from_this<Graph> {
 public:
  // A graph with one trace showing `data` (an empty trace when nothing).
  static std::shared_ptr<Graph> Create(Ref<SpectrumData> data = {});

  Ref<PaneList> SeriesColl() override { return traces_; }
  Ref<SelectionSet> Selections() override { return selections_; }
  Ref<GraphArea> graphArea() override { return area_; }
  int32_t ActivePaneIndex() override { return traces_->ActivePaneIndex(); }
  void ActivePaneIndex(int32_t index) override { traces_->ActivePaneIndex(index); }
  void SetRedraw(bool redraw) override { redraw_ = redraw; }
  void RefreshGraph() override { ++refreshes_; }

  TraceList& traces() const { return *traces_.get(); }
  SelectionList& selections() const { return *selections_.get(); }
  AxisObject& xAxis() const { return *x_axis_.get(); }
  AxisObject& yAxis() const { return *y_axis_.get(); }
  bool redraw() const noexcept { return redraw_; }
  int refreshes() const noexcept { return refreshes_; }
  int32_t placement() const noexcept { return placement_; }
  void SetPlacement(int32_t placement) noexcept { placement_ = placement; }

  // Graphs whose x range follows this one's (LinkGraphs).
  void Link(const std::shared_ptr<Graph>& other);
  std::vector<std::shared_ptr<Graph>> LinkedGraphs() const;

  // The x extent of all traces' data; nothing without points.
  std::optional<std::pair<double, double>> DataXExtent() const;

 private:
  Graph() = default;

  Ref<TraceList> traces_ = MakeRef<TraceList>();
  Ref<SelectionList> selections_;
  Ref<AxisObject> x_axis_;
  Ref<AxisObject> y_axis_;
  Ref<AreaObject> area_;
  std::vector<std::weak_ptr<Graph>> links_;
  bool redraw_ = true;
  int refreshes_ = 0;
  int32_t placement_ = 0;
};

class TextPaneObject final : public TextPane {
 public:
  void ClearText() override { text_.clear(); }
  void AppendText(const std::string& text) override { text_ += text; }
  void SetTabStop(int32_t position, bool set) override;
  void SetCaret(int32_t line, int32_t column) override;
  std::string Text() override { return text_; }

  const std::string& text() const noexcept { return text_; }
  const std::set<int32_t>& tabStops() const noexcept { return tab_stops_; }
  std::pair<int32_t, int32_t> caret() const noexcept { return caret_; }

 private:
  std::string text_;
  std::set<int32_t> tab_stops_;
  std::pair<int32_t, int32_t> caret_{1, 1};
};

class Document final : public DocumentInfo, public std::enable_shared_from_this<Document> {
 public:
  Document(std::weak_ptr<Workspace> workspace, std::string name)
      : workspace_(std::move(workspace)), name_(std::move(name)) {}

  Ref<GraphWindow> AddPaneBelowActive() override;
  Ref<TextPane> AddTextPaneBelowActive() override;
  void ShowDataInWindow(const Ref<SpectrumData>& data, int32_t placement, Ref<Object>& window) override;
  void OpenSampleWindow(const std::string& path, int32_t sample) override;

  const std::string& name() const noexcept { return name_; }
  // Graphs and text panes, top to bottom.
  const std::vector<Ref<Object>>& panes() const noexcept { return panes_; }
  Ref<Object> ActivePane() const;
  std::optional<size_t> ActivePaneIndex() const noexcept { return active_; }
  // Makes pane i (0-based) active; 9 out of range.
  void Activate(size_t index);
  std::optional<size_t> IndexOf(const Object* pane) const;
  // Inserts below the active pane (at the end when none) and makes it active.
  void InsertBelowActive(Ref<Object> pane);
  // Closes pane i (0-based; 9 out of range). The pane below it becomes the active
  // one (the one above when it was the last); none when no pane is left.
  void ClosePane(size_t index);
  // Keeps a data file open for as long as the document lives: the scripts run on
  // the document's data read it again and again by path, and a file that nobody
  // holds would be opened (its scan index read) anew each time.
  void KeepOpen(std::shared_ptr<const void> file) { open_files_.push_back(std::move(file)); }

 private:
  void MakeCurrent();

  std::weak_ptr<Workspace> workspace_;
  std::string name_;
  std::vector<Ref<Object>> panes_;
  std::optional<size_t> active_;
  std::vector<std::shared_ptr<const void>> open_files_;
};

class Workspace final : public HostApplication, public std::enable_shared_from_this<Workspace> {
 public:
  static std::shared_ptr<Workspace> Create() { return std::shared_ptr<Workspace>(new Workspace()); }

  Ref<Object> ActiveControl() override;
  void ActiveControl(const Ref<Object>& control) override;
  Ref<DocumentInfo> ActiveDocumentInfo() override;
  int32_t CurrentMode() override { return mode_; }
  int32_t ControlCount() override;
  void LinkGraphs(const Ref<Object>& graph, const Ref<Object>& other, int16_t mode) override;
  void ReleaseGraph(const Ref<Object>& control) override;

  void SetCurrentMode(int32_t mode) noexcept { mode_ = mode; }
  // A new, empty document that becomes the active one.
  std::shared_ptr<Document> NewDocument(const std::string& name);
  // Opens the chromatogram of a sample (1-based) in a new document: the TIC of
  // `experiment` (0-based; -1 all summed). Returns the document. `warnings`, when
  // given, receives what the reader found wrong with the file as it opened it (a run
  // cut short, a missing index): the file still opens, and the caller tells the user.
  std::shared_ptr<Document> OpenSample(const std::string& path, int32_t sample, int32_t experiment = 0,
                                       std::vector<std::string>* warnings = nullptr);
  const std::vector<std::shared_ptr<Document>>& documents() const noexcept { return documents_; }
  std::shared_ptr<Document> ActiveDocument() const;
  void Activate(const std::shared_ptr<Document>& document);

 private:
  Workspace() = default;

  std::vector<std::shared_ptr<Document>> documents_;
  std::weak_ptr<Document> active_;
  int32_t mode_ = 8;
};

// The running workspace ("Velmora.Application"); 429 when none is running.
std::shared_ptr<Workspace> RunningWorkspace();

}  // namespace velmora::host
