#include "main_form.h"

#include <cmath>
#include <limits>
#include <vector>

#include "about_form.h"
#include "com_utils.h"
#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/ui.h"

namespace velmora::rangetracer {

namespace {

constexpr int kStartCol = 1;
constexpr int kStopCol = 2;
constexpr const char* kFileFilter = "Text File(*.txt)|*.txt|Microsoft Excel Workbook(*.xls)|*.xls|";
constexpr int32_t kExclamationOK = mb::kOKOnly + mb::kExclamation;

// The end of a time range in seconds, as the host's spectrum selection takes it, from
// the chromatogram's last time in minutes. Rounded up to single precision so the last
// scan itself lies inside the range.
float EndSeconds(double minutes) {
  const double seconds = minutes * 60.0;
  float end = static_cast<float>(seconds);
  if (static_cast<double>(end) < seconds) end = std::nextafter(end, std::numeric_limits<float>::infinity());
  return end;
}

std::string RowKey(const char* name, int row) { return std::string(name) + "( " + GeneralNumber(row) + " )"; }

}  // namespace

std::string StartMassKey(int row) { return RowKey("StartMass", row); }
std::string StopMassKey(int row) { return RowKey("StopMass", row); }

MainForm::MainForm()
    : Form("frmMain"),
      gridMasses(Add<Grid>("gridMasses", {120, 120, 3975, 3615})),
      txtGridMassesEdit(Add<TextBox>("txtGridMassesEdit", {120, 120, 1215, 255})),
      chkOverlay(Add<CheckBox>("chkOverlay", {120, 3870, 1575, 255})),
      cmdExtract(Add<CommandButton>("cmdExtract", {1800, 3840, 1095, 375})),
      cmdCancel(Add<CommandButton>("cmdCancel", {3000, 3840, 1095, 375})),
      mnuFile(Add<Menu>("mnuFile")),
      mnuOpen(Add<Menu>("mnuOpen")),
      mnuSaveAs(Add<Menu>("mnuSaveAs")),
      mnuExit(Add<Menu>("mnuExit")),
      mnuTable(Add<Menu>("mnuTable")),
      mnuClearTable(Add<Menu>("mnuClearTable")),
      mnuAbout(Add<Menu>("mnuAbout")) {
  SetCaption("Range Tracer");
  SetBorderStyle(3);
  SetClientSize(4215, 4350);
  chkOverlay.SetCaption("Overlay  XICs");
  cmdExtract.SetCaption("&Extract");
  cmdCancel.SetCaption("&Cancel");
  txtGridMassesEdit.SetVisible(false);
  mnuFile.SetCaption("&File");
  mnuOpen.SetCaption("&Open ...");
  mnuOpen.SetParentMenu("mnuFile");
  mnuSaveAs.SetCaption("&Save As...");
  mnuSaveAs.SetParentMenu("mnuFile");
  mnuExit.SetCaption("&Exit");
  mnuExit.SetParentMenu("mnuFile");
  mnuTable.SetCaption("&Table");
  mnuClearTable.SetCaption("&Clear");
  mnuClearTable.SetParentMenu("mnuTable");
  mnuAbout.SetCaption("&About");

  gridMasses.SetCols(3);
  gridMasses.SetFixedRows(1);
  gridMasses.SetFixedCols(1);
  gridMasses.SetColWidth(0, 555);
  gridMasses.SetColWidth(kStartCol, 1560);
  gridMasses.SetColWidth(kStopCol, 1560);

  OnLoad = [this] { FormLoad(); };
  OnUnload = [this](bool&) { SaveMassesToTheRegesrty(); };
  cmdExtract.Click = [this] { Extract(); };
  cmdCancel.Click = [this] { Unload(); };
  mnuExit.Click = [this] { Unload(); };
  mnuOpen.Click = [this] { OpenFile(); };
  mnuSaveAs.Click = [this] { SaveFileAs(); };
  mnuClearTable.Click = [this] { ClearTable(); };
  mnuAbout.Click = [] { DefaultInstance<AboutForm>()->Show(kModal); };
}

void MainForm::FormLoad() {
  bool table_read = false;
  try {
    editGrid.Init(gridMasses, txtGridMassesEdit);
    editGrid.MakeColumnNotEditable(0);
    gridMasses.SetTextMatrix(0, 0, "#");
    gridMasses.SetTextMatrix(0, kStartCol, " Start Mass");
    gridMasses.SetTextMatrix(0, kStopCol, " Stop Mass");

    // A stored count outside what a table can hold was not written by this dialog;
    // reading it would build a table the user cannot use.
    const int16_t rows =
        ToInt16(std::string_view(GetAppSetting(kSettingsApp, kSettingsSection, kNumMassesKey, std::to_string(kDefaultRows))));
    if (rows < 2 || rows > kMaxRanges + 2) throw Error::Overflow();
    gridMasses.SetRows(rows);
    ApplyOverlayRule();
    std::vector<std::string> keys;
    for (int i = 1; i < rows; ++i) {
      keys.push_back(StartMassKey(i));
      keys.push_back(StopMassKey(i));
    }
    const std::vector<std::string> texts = GetAppSettings(kSettingsApp, kSettingsSection, keys);
    for (int i = 1; i < rows; ++i) {
      gridMasses.SetTextMatrix(i, 0, GeneralNumber(i));
      gridMasses.SetTextMatrix(i, kStartCol, texts[2 * static_cast<size_t>(i - 1)]);
      gridMasses.SetTextMatrix(i, kStopCol, texts[2 * static_cast<size_t>(i - 1) + 1]);
    }
    table_read = true;

    hostApp = As<HostApplication>(GetObject(HostApplication::kComponentName));
    documentInfo = hostApp->ActiveDocumentInfo();
  } catch (const Error&) {
    if (!table_read) tableShownInsteadOfStored_ = TableCells();
    MsgBox("Error loading!", kExclamationOK, "ERROR");
  }
}

std::vector<std::string> MainForm::TableCells() const {
  std::vector<std::string> cells{std::to_string(gridMasses.Rows())};
  for (int i = 1; i < gridMasses.Rows(); ++i) {
    cells.push_back(gridMasses.TextMatrix(i, kStartCol));
    cells.push_back(gridMasses.TextMatrix(i, kStopCol));
  }
  return cells;
}

void MainForm::SaveMassesToTheRegesrty() {
  // What the user saw after "Error loading!" is not their table: storing it would
  // lose the stored one for good.
  if (tableShownInsteadOfStored_ && *tableShownInsteadOfStored_ == TableCells()) return;
  // In one change of the store: a table of hundreds of rows is kept at once, and a
  // store that cannot be written keeps the previous table whole.
  try {
    std::vector<std::pair<std::string, std::string>> values;
    values.emplace_back(kNumMassesKey, std::to_string(gridMasses.Rows()));
    for (int i = 1; i < gridMasses.Rows(); ++i) {
      values.emplace_back(StartMassKey(i), gridMasses.TextMatrix(i, kStartCol));
      values.emplace_back(StopMassKey(i), gridMasses.TextMatrix(i, kStopCol));
    }
    SaveAppSettings(kSettingsApp, kSettingsSection, values);
  } catch (const Error& e) {
    // The dialog closes all the same; the user learns that the table was not kept.
    MsgBox("The table could not be kept for the next start." "\r\n\r\n" + e.description(), kExclamationOK, "ERROR");
  }
}

void MainForm::EmptyCells() {
  for (int i = 1; i < gridMasses.Rows(); ++i) {
    gridMasses.SetTextMatrix(i, kStartCol, "");
    gridMasses.SetTextMatrix(i, kStopCol, "");
  }
}

void MainForm::ApplyOverlayRule() {
  if (gridMasses.Rows() > kOverlayOnlyRows) {
    chkOverlay.SetValue(1);
    chkOverlay.SetEnabled(false);
  }
}

void MainForm::ClearTable() {
  EmptyCells();
  ComUtils::startMassList.clear();
  ComUtils::stopMassList.clear();
  gridMasses.SetRows(kClearedRows);
  // Numbered again, so rows the resize adds show their number like every other row.
  for (int i = 1; i < gridMasses.Rows(); ++i) gridMasses.SetTextMatrix(i, 0, GeneralNumber(i));
  chkOverlay.SetValue(0);
  chkOverlay.SetEnabled(true);
}

std::string MainForm::MethodFolder() {
  try {
    if (!projectPaths) projectPaths = New<ProjectPaths>();
    return projectPaths->MethodFolder("");
  } catch (const Error&) {
    return {};  // the dialog then opens where the system puts it
  }
}

void MainForm::OpenFile() {
  // The table is emptied only once a file has been read whole: a cancelled dialog or a
  // refused file leaves the user's table as it was.
  try {
    FileDialogRequest request;
    request.title = "Select file  ";
    request.filter = kFileFilter;
    request.initialFolder = MethodFolder();
    const std::string fileName = CurrentUi().OpenFileDialog(request);
    if (fileName.empty()) return;

    ComUtils::ReadRangeFile(fileName);
    const int n = static_cast<int>(ComUtils::startMassList.size());
    EmptyCells();
    gridMasses.SetRows(n + 2);  // one empty row stays below the ranges
    gridMasses.SetRedraw(false);
    ApplyOverlayRule();
    for (int k = n; k >= 1; --k) {
      const std::string& start = ComUtils::startMassList[static_cast<size_t>(k - 1)];
      const std::string& stop = ComUtils::stopMassList[static_cast<size_t>(k - 1)];
      gridMasses.SetTextMatrix(k, kStartCol, start);
      gridMasses.SetTextMatrix(k, kStopCol, start == stop ? std::string("0") : stop);
      gridMasses.SetTextMatrix(k, 0, GeneralNumber(k));
    }
    gridMasses.SetTextMatrix(n + 1, 0, GeneralNumber(n + 1));
    gridMasses.SetRedraw(true);
  } catch (const Error& e) {
    gridMasses.SetRedraw(true);
    MsgBox(e.number() == kWrongDataFile ? e.description() : kWrongDataFileText, kExclamationOK, "Wrong data file");
  }
}

void MainForm::SaveFileAs() {
  std::string fileName;
  try {
    FileDialogRequest request;
    request.title = "Save file ";
    request.filter = kFileFilter;
    request.initialFolder = MethodFolder();
    request.defaultName = "*.txt";
    fileName = CurrentUi().SaveFileDialog(request);

    // The table down to its first empty row; the cells as they are.
    ComUtils::startMassList.clear();
    ComUtils::stopMassList.clear();
    for (int i = 1; i < gridMasses.Rows(); ++i) {
      const std::string& start = gridMasses.TextMatrix(i, kStartCol);
      const std::string& stop = gridMasses.TextMatrix(i, kStopCol);
      if (start.empty() && stop.empty()) break;
      ComUtils::startMassList.push_back(start);
      // A single mass is written with its mass as the stop too, also when the row
      // shows the stop "0" it got from a file, so the file reads back as it was.
      ComUtils::stopMassList.push_back(ComUtils::IsSingleMassStop(stop) ? start : stop);
    }
    ComUtils::WriteRangeFile(fileName);
  } catch (const Error& e) {
    MsgBox("Unable to Export data to the file " + fileName + "\r\n\r\n" + e.description(), kExclamationOK,
           "Error saving");
  }
}

bool MainForm::Validate(double& startMass, double& stopMass) {
  const int rows = gridMasses.Rows();
  if (rows <= 1) return false;
  for (int i = 1; i < rows; ++i) {
    const std::string& s = gridMasses.TextMatrix(i, kStartCol);
    const std::string& typed_stop = gridMasses.TextMatrix(i, kStopCol);
    if (s.empty() && typed_stop.empty()) continue;
    // A single mass is checked as the range from the mass to itself, as it is
    // extracted; every filled cell must be a number, or the extraction would stop
    // half way with XICs of some rows drawn.
    const std::string& e = !s.empty() && ComUtils::IsSingleMassStop(typed_stop) ? s : typed_stop;
    bool ok = !s.empty() && IsNumeric(s) && IsNumeric(e);
    if (ok) {
      const double start = ParseNumber(s).value();
      const double stop = ParseNumber(e).value();
      ok = stop >= start && start >= startMass && start <= stopMass && stop >= startMass && stop <= stopMass;
    }
    if (!ok) {
      editGrid.ScrollIntoView(static_cast<int16_t>(i), kStartCol);
      MsgBox(" You have entered invalid data. Check the Row #" + GeneralNumber(i) + ". " + "\r\n" +
                 " Please enter a number between " + GeneralNumber(startMass) + " and " + GeneralNumber(stopMass),
             kExclamationOK, "ERROR");
      return false;
    }
  }
  return true;
}

void MainForm::Extract() {
  try {
    const BusyPointer busy;
    // 1. The ranges, in table order; empty rows are skipped.
    ComUtils::startMassList.clear();
    ComUtils::stopMassList.clear();
    for (int i = 1; i < gridMasses.Rows(); ++i) {
      const std::string& s = gridMasses.TextMatrix(i, kStartCol);
      const std::string& e = gridMasses.TextMatrix(i, kStopCol);
      if (s.empty() && e.empty()) continue;
      ComUtils::startMassList.push_back(s);
      ComUtils::stopMassList.push_back((e.empty() && !s.empty()) || e == "0" ? s : e);
    }

    // 2. The active pane must show a chromatogram of one period and one experiment.
    if (!hostApp) hostApp = As<HostApplication>(GetObject(HostApplication::kComponentName));
    graph = As<GraphWindow>(hostApp->ActiveControl());
    graphArea = graph->graphArea();
    if (graphArea->XAxis()->TitleText1() != kChromatogramAxisTitle) {
      MsgBox("You have to activate Chromatogram first.", kExclamationOK, "Wrong pane active");
      return;
    }
    documentInfo = hostApp->ActiveDocumentInfo();
    traceData = As<PaneData>(graph->SeriesColl()->Item(1)->DataObject());
    const int32_t period = traceData->PeriodIndex();
    const int32_t experiment = traceData->ExperimentIndex();
    const int32_t sample = traceData->SampleIndex();
    const std::string path = traceData->VdatFileName();
    if (period == -1 || experiment == -1) {
      MsgBox("The script should be called from a single-period single-experiment MS chromatogram.", kExclamationOK,
             "ERROR");
      return;
    }

    // 3. The mass limits: the first and last m/z of the experiment's spectrum summed
    // over the chromatogram's whole time range. The chromatogram's x is in minutes,
    // the spectrum selection takes seconds.
    const double last_time = traceData->XValue(traceData->PointCount());
    if (!spectrum) spectrum = New<MassSpectrum>();
    spectrum->VdatFileName(path);
    spectrum->SelectSpectrum(sample, period, experiment, 0.0f, EndSeconds(last_time));
    double lowest = spectrum->XValue(1);
    double highest = spectrum->XValue(spectrum->PointCount());

    // 4. The table against them.
    if (!Validate(lowest, highest)) return;
    const size_t n = ComUtils::startMassList.size();
    // An empty table draws nothing, in either mode.
    if (n == 0) return;
    auto range = [](size_t k, const std::vector<std::string>& list) { return ToDouble(list[k - 1]); };

    if (chkOverlay.Value() == 0) {
      // 5. One pane per XIC, each below the one before and linked to it.
      for (size_t k = 1; k <= n; ++k) {
        auto copy = As<PaneData>(traceData->CopyData());
        Ref<Object> window = hostApp->ActiveControl();
        documentInfo->ShowDataInWindow(copy, static_cast<int32_t>(k + 1), window);
        hostApp->LinkGraphs(hostApp->ActiveControl(), graph, 2);
        graph = As<GraphWindow>(hostApp->ActiveControl());
        copy->SetToXIC(sample, period, experiment, range(k, ComUtils::startMassList),
                       range(k, ComUtils::stopMassList));
        DoEvents();
      }
    } else {
      // 6. All XICs as traces of one new pane, in table order.
      auto copy = As<PaneData>(traceData->CopyData());
      documentInfo->AddPaneBelowActive();
      graph = As<GraphWindow>(hostApp->ActiveControl());
      auto traces = graph->SeriesColl();
      traces->Item(1)->DataObject(copy);
      copy->SetToXIC(sample, period, experiment, range(1, ComUtils::startMassList), range(1, ComUtils::stopMassList));
      DoEvents();
      for (size_t k = 2; k <= n; ++k) {
        traces->AddTrace();
        copy = As<PaneData>(traceData->CopyData());
        traces->Item(static_cast<int32_t>(k))->DataObject(copy);
        copy->SetToXIC(sample, period, experiment, range(k, ComUtils::startMassList),
                       range(k, ComUtils::stopMassList));
        DoEvents();
      }
    }
  } catch (const Error& e) {
    MsgBox("Error Extracting Ion Chromatograms" "\r\n\r\n" + e.description(), kExclamationOK, "RangeTracerError");
  }
}

}  // namespace velmora::rangetracer
