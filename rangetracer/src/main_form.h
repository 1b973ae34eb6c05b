#pragma once
// frmMain, "Range Tracer": the mass-range table and its extraction.
//
// The user types start and stop masses into gridMasses (row i is range i; a start
// without a stop is a single mass), loads the table from a range file or saves it to
// one, clears it, chooses between one pane for all XICs (chkOverlay ticked) and one
// pane per XIC, and presses Extract as often as wanted: the dialog stays open. The
// table is kept for the user between runs; it is read once when the dialog opens
// and stored once when it closes, whichever way it is closed.

#include <optional>
#include <string>
#include <vector>

#include "velmora/framework/edit_grid.h"
#include "velmora/framework/forms.h"
#include "velmora/framework/host/explore.h"

namespace velmora::rangetracer {

// Where the table is kept for the user.
inline constexpr const char* kSettingsApp = "RangeTracer";
inline constexpr const char* kSettingsSection = "StartUp";
inline constexpr const char* kNumMassesKey = "numMasses";
// "StartMass( 3 )" / "StopMass( 3 )": the row number with a blank either side.
std::string StartMassKey(int row);
std::string StopMassKey(int row);

// Row count (header included) of a first start and after Clear.
inline constexpr int kDefaultRows = 26;
inline constexpr int kClearedRows = 25;
// With more rows than this, all XICs go into one pane: one pane per XIC would not fit.
inline constexpr int kOverlayOnlyRows = 25;

// The x-axis title of a chromatogram.
inline constexpr const char* kChromatogramAxisTitle = "Time, min";

class MainForm : public Form {
 public:
  MainForm();

  // True when every row of the table is a range (or a single mass) within
  // [startMass, stopMass], inclusive; otherwise shows which row is at fault and
  // returns False. A table without range rows gives False without a message.
  bool Validate(double& startMass, double& stopMass);

  Grid& gridMasses;
  TextBox& txtGridMassesEdit;
  CheckBox& chkOverlay;
  CommandButton& cmdExtract;
  CommandButton& cmdCancel;
  Menu& mnuFile;
  Menu& mnuOpen;
  Menu& mnuSaveAs;
  Menu& mnuExit;
  Menu& mnuTable;
  Menu& mnuClearTable;
  Menu& mnuAbout;

 private:
  void FormLoad();
  void SaveMassesToTheRegesrty();
  void ClearTable();
  void OpenFile();
  void SaveFileAs();
  void Extract();
  // Empties columns 1 and 2 of every range row.
  void EmptyCells();
  void ApplyOverlayRule();
  // The dialogs' initial folder: the current project's method folder.
  std::string MethodFolder();
  // The row count and the texts of columns 1 and 2, row by row.
  std::vector<std::string> TableCells() const;

  CEditGridBasic editGrid;
  Ref<ProjectPaths> projectPaths;
  Ref<HostApplication> hostApp;
  Ref<DocumentInfo> documentInfo;
  Ref<GraphWindow> graph;
  Ref<GraphArea> graphArea;
  Ref<PaneData> traceData;
  Ref<MassSpectrum> spectrum;
  // Set when the stored table could not be read: the table as the dialog then showed
  // it. Closing stores the table only when the user has changed it since, so an
  // unreadable stored table is never replaced by an empty one.
  std::optional<std::vector<std::string>> tableShownInsteadOfStored_;
};

}  // namespace velmora::rangetracer
