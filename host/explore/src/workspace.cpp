/*
 * Implements the explore object model. A Workspace owns Documents, and each Document holds a list
 * of panes (graphs or text panes) with an optional 0-based active index. A Graph holds traces,
 * selections and axes. Selections and axes reach back to the graph through a weak pointer, so once
 * the graph is gone they throw ObjectNotSet or return a default. Selection indices, axis defaults
 * and data extents are computed from each trace's data through PointsOf on every call, not cached.
 * Script-facing list methods are 1-based. An x range set on one graph is copied to the x axes of
 * its linked graphs.
 */
#include "velmora/host/explore/workspace.h"

#include <algorithm>
#include <limits>

#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/data_sources.h"

namespace velmora::host {

// --- labels and markers ------------------------------------------------------

int32_t LabelListObject::AddLabel(const std::string& text, double x, double y) {
  labels_.push_back(std::make_shared<LabelObject>(text, x, y));
  // The count after the push is the new label's 1-based index.
  return Count();
}

Ref<GraphLabel> LabelListObject::Item(int32_t index) {
  // An index out of range gives an empty Ref here, whereas MarkerListObject::Item throws for the
  // same case.
  if (index < 1 || index > Count()) return {};
  return Ref<GraphLabel>(labels_[static_cast<size_t>(index - 1)]);
}

int32_t MarkerListObject::AddMarker(double x) {
  markers_.push_back(x);
  return Count();
}

double MarkerListObject::Item(int32_t index) {
  if (index < 1 || index > Count()) throw Error::SubscriptOutOfRange();
  return markers_[static_cast<size_t>(index - 1)];
}

// --- traces ------------------------------------------------------------------

std::string TraceTitle::TitleText() {
  // The trace is held weakly; once it is destroyed, this title object throws ObjectNotSet.
  auto trace = trace_.lock();
  if (!trace) throw Error::ObjectNotSet();
  return trace->Title();
}

void TraceTitle::TitleText(const std::string& title) {
  auto trace = trace_.lock();
  if (!trace) throw Error::ObjectNotSet();
  trace->SetTitle(title);
}

Ref<velmora::PaneTitle> Trace::PaneTitle() {
  // Holds only a weak pointer, so the title object never keeps the trace alive.
  return MakeRef<TraceTitle>(weak_from_this());
}

// With data attached, the title lives in the data object, and SetTitle writes there too. A title
// stored before data is attached is therefore hidden afterwards.
std::string Trace::Title() { return data_ ? data_->DataTitle() : own_title_; }

void Trace::SetTitle(const std::string& title) {
  if (data_) {
    data_->DataTitle(title);
  } else {
    own_title_ = title;
  }
}

Ref<Pane> TraceList::Item(int32_t index) {
  if (index < 1 || index > Count()) return {};
  return Ref<Pane>(traces_[static_cast<size_t>(index - 1)]);
}

int32_t TraceList::AddTrace() {
  traces_.push_back(std::make_shared<Trace>());
  return Count();
}

std::shared_ptr<Trace> TraceList::Append(Ref<SpectrumData> data) {
  auto trace = std::make_shared<Trace>();
  trace->DataObject(data);
  traces_.push_back(trace);
  return trace;
}

void TraceList::ActivePaneIndex(int32_t index) {
  if (index < 1 || index > Count()) throw Error::SubscriptOutOfRange();
  // active_ is 1-based, matching Item.
  active_ = index;
}

std::shared_ptr<Trace> TraceList::ActiveTrace() const {
  // Returns null whenever active_ lies outside 1..size, so callers must check the result.
  if (active_ < 1 || active_ > static_cast<int32_t>(traces_.size())) return nullptr;
  return traces_[static_cast<size_t>(active_ - 1)];
}

// --- selections --------------------------------------------------------------

SelectionObject::SelectionObject(std::weak_ptr<Graph> graph, double x1, double x2)
    : graph_(std::move(graph)), start_(std::min(x1, x2)), end_(std::max(x1, x2)) {}

// Recomputes from the active trace's data on each call, and each of the four getters below calls
// it. Returns a default-valued Computed when there is no trace, no data or no points.
SelectionObject::Computed SelectionObject::Compute() {
  auto graph = graph_.lock();
  if (!graph) throw Error::ObjectNotSet();
  auto trace = graph->traces().ActiveTrace();
  Computed c;
  if (!trace || !trace->DataObject()) return c;
  const PointSeries points = PointsOf(*trace->DataObject());
  if (points.Empty()) return c;
  // The points nearest to the borders: a region drawn between two points still
  // covers the points the user sees at its edges.
  c.start_index = points.XToIndex(start_, 1);
  c.end_index = points.XToIndex(end_, 1);
  // The constructor orders start_ <= end_, so with x ascending start_index <= end_index. With xs
  // {1,2,3,4} and a selection from 1.4 to 3.6, the max is searched over points 1..4.
  if (auto found = points.FindMinMaxInIndices(c.start_index, c.end_index)) {
    c.max_index = found->max_index;
    c.max_y = points.Y(found->max_index);
  }
  return c;
}

int32_t SelectionObject::StartIndex() { return Compute().start_index; }
int32_t SelectionObject::EndIndex() { return Compute().end_index; }
double SelectionObject::MaxY() { return Compute().max_y; }
int32_t SelectionObject::MaxIndex() { return Compute().max_index; }

Ref<SelectionItem> SelectionList::Item(int32_t index) {
  if (index < 1 || index > Count()) return {};
  return Ref<SelectionItem>(items_[static_cast<size_t>(index - 1)]);
}

Ref<SelectionItem> SelectionList::AddSelection(double x1, double x2) {
  // Each selection gets the graph handle, which SelectionObject holds as a weak pointer.
  items_.push_back(std::make_shared<SelectionObject>(graph_, x1, x2));
  return Ref<SelectionItem>(items_.back());
}

// --- axes --------------------------------------------------------------------

std::string AxisObject::TitleText1() {
  // An explicit title wins over the title of any data.
  if (title_) return *title_;
  auto graph = graph_.lock();
  if (!graph) return {};
  // Untitled axes take the title of the data they show.
  for (const auto& trace : graph->traces().traces()) {
    if (!trace->DataObject()) continue;
    // Only the first trace that has data is consulted.
    return is_x_ ? trace->DataObject()->XAxisTitle() : trace->DataObject()->YAxisTitle();
  }
  return {};
}

// A fixed start wins. A y axis otherwise starts at min(0, lowest y): a lowest y of 3 gives 0, and
// -5 gives -5. An x axis starts at the data's lowest x, or at 0 when there is no graph or no data.
double AxisObject::RangeStart() {
  if (start_) return *start_;
  if (!is_x_) return std::min(0.0, MinValue());
  auto graph = graph_.lock();
  auto extent = graph ? graph->DataXExtent() : std::nullopt;
  return extent ? extent->first : 0.0;
}

double AxisObject::RangeEnd() {
  if (end_) return *end_;
  // Unless fixed, the y axis ends at the highest y within the current x range.
  if (!is_x_) return MaxValue();
  auto graph = graph_.lock();
  auto extent = graph ? graph->DataXExtent() : std::nullopt;
  return extent ? extent->second : 0.0;
}

// Only the ends that are given change, so a link that sets the start leaves a fixed end alone. It
// does not propagate, so mutual links cannot loop.
void AxisObject::SetRange(std::optional<double> start, std::optional<double> end) {
  if (start) start_ = start;
  if (end) end_ = end;
}

void AxisObject::RangeStart(double x) {
  start_ = x;
  if (!is_x_) return;
  if (auto graph = graph_.lock()) {
    // Pushed to linked graphs only; their own links are not followed further.
    for (auto& linked : graph->LinkedGraphs()) linked->xAxis().SetRange(x, std::nullopt);
  }
}

void AxisObject::RangeEnd(double x) {
  end_ = x;
  if (!is_x_) return;
  if (auto graph = graph_.lock()) {
    for (auto& linked : graph->LinkedGraphs()) linked->xAxis().SetRange(std::nullopt, x);
  }
}

namespace {

// Lowest or highest y of every trace over the graph's x range.
double YExtreme(Graph& graph, bool highest) {
  // Uses the current x range, including any fixed ends.
  const double lo = graph.xAxis().RangeStart();
  const double hi = graph.xAxis().RangeEnd();
  bool any = false;
  double value = 0.0;
  for (const auto& trace : graph.traces().traces()) {
    if (!trace->DataObject()) continue;
    const PointSeries points = PointsOf(*trace->DataObject());
    auto found = points.FindMinMaxInRange(lo, hi);
    if (!found) continue;
    const double y = points.Y(highest ? found->max_index : found->min_index);
    // The first trace with a point in range seeds the value. When no trace has one, the result
    // stays 0.
    if (!any || (highest ? y > value : y < value)) value = y;
    any = true;
  }
  return value;
}

}  // namespace

double AxisObject::MaxValue() {
  auto graph = graph_.lock();
  // A missing graph throws even for the x axis, which would not otherwise need it.
  if (!graph) throw Error::ObjectNotSet();
  if (is_x_) return RangeEnd();
  return YExtreme(*graph, true);
}

double AxisObject::MinValue() {
  auto graph = graph_.lock();
  if (!graph) throw Error::ObjectNotSet();
  if (is_x_) return RangeStart();
  return YExtreme(*graph, false);
}

// --- graphs ------------------------------------------------------------------

std::shared_ptr<Graph> Graph::Create(Ref<SpectrumData> data) {
  std::shared_ptr<Graph> graph(new Graph());
  // The child objects get the graph before the first trace is appended.
  graph->selections_ = MakeRef<SelectionList>(graph);
  graph->x_axis_ = MakeRef<AxisObject>(graph, true);
  graph->y_axis_ = MakeRef<AxisObject>(graph, false);
  graph->area_ = MakeRef<AreaObject>(graph->x_axis_, graph->y_axis_);
  // Always appends one trace, with no data when data is empty, so every graph starts with a trace.
  graph->traces_->Append(std::move(data));
  return graph;
}

void Graph::Link(const std::shared_ptr<Graph>& other) {
  // Ignores null, self and graphs already linked. The link is one-way; LinkGraphs calls this in
  // both directions.
  if (!other || other.get() == this) return;
  for (auto& weak : links_) {
    if (weak.lock() == other) return;
  }
  links_.push_back(other);
}

std::vector<std::shared_ptr<Graph>> Graph::LinkedGraphs() const {
  std::vector<std::shared_ptr<Graph>> graphs;
  for (const auto& weak : links_) {
    // Entries for graphs that have been destroyed stay in links_ but are skipped here.
    if (auto g = weak.lock()) graphs.push_back(std::move(g));
  }
  return graphs;
}

// Takes min and max over every x of every trace without assuming order; returns nullopt when no
// trace has points.
std::optional<std::pair<double, double>> Graph::DataXExtent() const {
  std::optional<std::pair<double, double>> extent;
  for (const auto& trace : traces_->traces()) {
    if (!trace->DataObject()) continue;
    const PointSeries points = PointsOf(*trace->DataObject());
    for (double x : points.xs()) {
      if (!extent) extent = std::pair{x, x};
      extent->first = std::min(extent->first, x);
      extent->second = std::max(extent->second, x);
    }
  }
  return extent;
}

// --- text panes --------------------------------------------------------------

void TextPaneObject::SetTabStop(int32_t position, bool set) {
  if (set) {
    // A set, so adding a position that is already there changes nothing.
    tab_stops_.insert(position);
  } else {
    tab_stops_.erase(position);
  }
}

void TextPaneObject::SetCaret(int32_t line, int32_t column) {
  // Line and column are 1-based.
  if (line < 1 || column < 1) throw Error::InvalidCall();
  caret_ = {line, column};
}

// --- documents ---------------------------------------------------------------

Ref<Object> Document::ActivePane() const {
  if (!active_) return {};
  return panes_[*active_];
}

void Document::Activate(size_t index) {
  if (index >= panes_.size()) throw Error::SubscriptOutOfRange();
  active_ = index;
}

std::optional<size_t> Document::IndexOf(const Object* pane) const {
  for (size_t i = 0; i < panes_.size(); ++i) {
    if (static_cast<const Object*>(panes_[i].get()) == pane) return i;
  }
  return std::nullopt;
}

void Document::InsertBelowActive(Ref<Object> pane) {
  // Inserts after the active pane, or at the end when none is active: with three panes and active
  // 0 it inserts at 1. The new pane becomes active, and the document becomes the workspace's
  // active one.
  const size_t at = active_ ? *active_ + 1 : panes_.size();
  panes_.insert(panes_.begin() + static_cast<std::ptrdiff_t>(at), std::move(pane));
  active_ = at;
  MakeCurrent();
}

// With panes {A,B,C}, active 2, closing 0 leaves active 1, still C. Closing the active last pane
// moves active to the new last pane. Closing the active middle pane makes the next pane active.
void Document::ClosePane(size_t index) {
  if (index >= panes_.size()) throw Error::SubscriptOutOfRange();
  panes_.erase(panes_.begin() + static_cast<std::ptrdiff_t>(index));
  if (panes_.empty()) {
    active_.reset();
  } else if (active_ && *active_ > index) {
    active_ = *active_ - 1;
  } else if (active_ && *active_ >= panes_.size()) {
    active_ = panes_.size() - 1;
  }
}

void Document::MakeCurrent() {
  // The workspace is held weakly; when it is gone, nothing is activated.
  if (auto workspace = workspace_.lock()) workspace->Activate(shared_from_this());
}

Ref<GraphWindow> Document::AddPaneBelowActive() {
  Ref<SpectrumData> copy;
  // Only when the active pane is a graph is its active trace's data copied. Otherwise the new
  // graph holds one trace with no data.
  if (auto graph = std::dynamic_pointer_cast<Graph>(ActivePane().shared())) {
    auto trace = graph->traces().ActiveTrace();
    if (trace && trace->DataObject()) copy = trace->DataObject()->CopyData();
  }
  auto graph = Graph::Create(copy);
  InsertBelowActive(Ref<Object>(graph));
  return Ref<GraphWindow>(graph);
}

Ref<TextPane> Document::AddTextPaneBelowActive() {
  auto pane = std::make_shared<TextPaneObject>();
  InsertBelowActive(Ref<Object>(pane));
  return Ref<TextPane>(pane);
}

void Document::ShowDataInWindow(const Ref<SpectrumData>& data, int32_t placement, Ref<Object>& window) {
  if (!data) throw Error::ObjectNotSet();
  auto graph = Graph::Create(data);
  graph->SetPlacement(placement);
  InsertBelowActive(Ref<Object>(graph));
  // The new graph is also handed back through the window out-parameter.
  window = Ref<Object>(graph);
}

void Document::OpenSampleWindow(const std::string& path, int32_t sample) {
  auto workspace = workspace_.lock();
  if (!workspace) throw Error::ObjectNotSet();
  workspace->OpenSample(path, sample);
}

// --- the application ---------------------------------------------------------

std::shared_ptr<Document> Workspace::ActiveDocument() const { return active_.lock(); }

void Workspace::Activate(const std::shared_ptr<Document>& document) { active_ = document; }

Ref<Object> Workspace::ActiveControl() {
  auto document = ActiveDocument();
  return document ? document->ActivePane() : Ref<Object>();
}

void Workspace::ActiveControl(const Ref<Object>& control) {
  const Object* pane = &*control;  // 91 when nothing
  // Panes are matched by pointer identity; the first document that holds the pane is activated
  // along with it.
  for (auto& document : documents_) {
    if (auto index = document->IndexOf(pane)) {
      document->Activate(*index);
      Activate(document);
      return;
    }
  }
  // A graph made by a script (New<GraphWindow>) is not part of any document.
  throw Error::InvalidCall();
}

Ref<DocumentInfo> Workspace::ActiveDocumentInfo() {
  auto document = ActiveDocument();
  return document ? Ref<DocumentInfo>(document) : Ref<DocumentInfo>();
}

int32_t Workspace::ControlCount() {
  auto document = ActiveDocument();
  return document ? static_cast<int32_t>(document->panes().size()) : 0;
}

void Workspace::LinkGraphs(const Ref<Object>& graph, const Ref<Object>& other, int16_t mode) {
  auto a = std::dynamic_pointer_cast<Graph>(graph.shared());
  auto b = std::dynamic_pointer_cast<Graph>(other.shared());
  if (!a || !b) throw Error::TypeMismatch();
  (void)mode;  // every mode links the x axes: the only link the host offers
  a->Link(b);
  // Linked both ways, so a range change on either graph reaches the other.
  b->Link(a);
}

void Workspace::ReleaseGraph(const Ref<Object>& control) {
  if (auto graph = std::dynamic_pointer_cast<Graph>(control.shared())) {
    // Redraw is turned back on before the refresh; a control that is not a graph is ignored.
    graph->SetRedraw(true);
    graph->RefreshGraph();
  }
}

std::shared_ptr<Document> Workspace::NewDocument(const std::string& name) {
  auto document = std::make_shared<Document>(weak_from_this(), name);
  documents_.push_back(document);
  // The new document becomes the active one.
  active_ = document;
  return document;
}

std::shared_ptr<Document> Workspace::OpenSample(const std::string& path, int32_t sample, int32_t experiment,
                                                std::vector<std::string>* warnings) {
  auto file = OpenDataFile(path);
  // A file with nothing to show is named with what it lacks, rather than with the
  // subscript error a script's SetToTIC raises for it.
  if (file->SampleCount() == 0) {
    throw Error(err::kSubscriptOutOfRange, "Cannot open " + file->Path().string() + ": it holds no sample");
  }
  // The sample number is mapped to an index in the file before the experiment check.
  const size_t index = data::SampleNumberToIndex(*file, sample);
  if (file->GetSample(index).Experiments().empty()) {
    throw Error(err::kSubscriptOutOfRange, "Cannot open sample " + std::to_string(sample) + " of " +
                                               file->Path().string() +
                                               ": it holds no spectra, so there is no chromatogram to show");
  }
  auto tic = MakeRef<ChromatogramObject>();
  tic->VdatFileName(path);
  tic->SetToTIC(sample, experiment == -1 ? -1 : 0, experiment);
  auto document = NewDocument(tic->DataTitle());
  // Taken after the TIC, whose scans' metadata had to be read for it.
  if (warnings) *warnings = file->Warnings();
  document->KeepOpen(std::move(file));
  document->InsertBelowActive(Ref<Object>(Graph::Create(Ref<SpectrumData>(tic))));
  return document;
}

std::shared_ptr<Workspace> RunningWorkspace() {
  // Throws CannotCreate when nothing is registered as running or the registered object is not a
  // Workspace.
  auto running = Components::Running(HostApplication::kComponentName);
  auto workspace = std::dynamic_pointer_cast<Workspace>(running.shared());
  if (!workspace) throw Error::CannotCreate();
  return workspace;
}

}  // namespace velmora::host
