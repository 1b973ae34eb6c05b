/*
 * Builds the ramp editor dialog and moves values between its grid and the ramp file. The
 * constructor lays out the controls and wires load, Save and Cancel. FormLoad labels the headers,
 * attaches the cell editor and fills six rows through EVQFileReader::Initialise, which falls back
 * to defaults. SaveClick checks the maximum and every cell against fixed ranges, then copies the
 * cell text unchanged into a fresh EVQFileReader and saves it. An Error shows a message box: on
 * load the dialog then closes, on save it stays open so the entry can be corrected.
 */
#include "evq_params_form.h"

#include <string>
#include <vector>

#include "evq_file_reader.h"
#include "velmora/framework/error.h"
#include "velmora/framework/number_utils.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/ui.h"

namespace velmora::cerampeditor {

namespace {

// Row 0 and column 0 are the headers; rows 1 to 6 are the charge rows.
constexpr int kChargeRows = 6;
constexpr int kSlopeCol = 1;
constexpr int kInterceptCol = 2;

// The ranges only Save enforces (maximum 10 to 200, slope 0 to 1, intercept -100 to 100);
// EVQFileReader checks none of them, so these checks are what keep out-of-range values from the
// file.
constexpr double kMinMaxCE = 10.0;
constexpr double kMaxMaxCE = 200.0;
constexpr double kMinSlope = 0.0;
constexpr double kMaxSlope = 1.0;
constexpr double kMinIntercept = -100.0;
constexpr double kMaxIntercept = 100.0;

}  // namespace

EvqParamsForm::EvqParamsForm()
    : Form("EVQParamsForm"),
      Label1(Add<Label>("Label1", {120, 120, 4695, 435})),
      Label2(Add<Label>("Label2", {600, 600, 3735, 255})),
      Grid1(Add<Grid>("Grid1", {120, 960, 3735, 1935})),
      GridEdit(Add<TextBox>("GridEdit", {120, 960, 975, 255})),
      Label3(Add<Label>("Label3", {120, 3120, 1695, 255})),
      MaxAllowedCE(Add<TextBox>("MaxAllowedCE", {1920, 3075, 735, 285})),
      Label4(Add<Label>("Label4", {2760, 3120, 255, 255})),
      Save(Add<CommandButton>("Save", {3960, 960, 855, 375})),
      Cancel(Add<CommandButton>("Cancel", {3960, 1440, 855, 375})) {
  SetCaption("EVQ Collision Energy Parameters");
  SetBorderStyle(3);
  SetClientSize(4935, 3540);
  Label1.SetCaption(
      "If the CE for a dependent experiment of an EVQ method is zero, then the CE is overridden (up to a maximum):");
  Label2.SetCaption("| CE | = (slope) * (m/z) + (intercept)");
  Label3.SetCaption("Maximum allowed CE:");
  Label4.SetCaption("V");
  Save.SetCaption("Save");
  Cancel.SetCaption("Cancel");

  Grid1.SetCols(3);
  // Seven rows: one fixed header row plus the six charge rows; the fixed column holds the charge
  // labels.
  Grid1.SetRows(kChargeRows + 1);
  Grid1.SetFixedRows(1);
  Grid1.SetFixedCols(1);

  OnLoad = [this] { FormLoad(); };
  Save.Click = [this] { SaveClick(); };
  Cancel.Click = [this] { Unload(); };
}

void EvqParamsForm::FormLoad() {
  try {
    Grid1.SetTextMatrix(0, 0, "    Charge");
    Grid1.SetTextMatrix(0, kSlopeCol, "     Slope");
    Grid1.SetTextMatrix(0, kInterceptCol, "  Intercept");
    Grid1.SetTextMatrix(1, 0, " Unknown");
    // Rows 2 to 6 are labelled as charges 1 to 5, so row 2 shows "1" and row 6 shows "5".
    for (int row = 2; row <= kChargeRows; ++row) Grid1.SetTextMatrix(row, 0, std::to_string(row - 1) + "        ");
    edit_grid_.Init(Grid1, GridEdit);

    EVQFileReader file;
    // Both ReadFile and SetDefaults fill exactly kChargeRows entries, so the at() calls below,
    // with indexes 0 to 5, stay in range.
    file.Initialise(kChargeRows);
    MaxAllowedCE.SetText(GeneralNumber(file.MaxAllowedCE()));
    for (int row = 1; row <= kChargeRows; ++row) {
      Grid1.SetTextMatrix(row, kSlopeCol, file.CE_Slopes().at(static_cast<size_t>(row - 1)));
      Grid1.SetTextMatrix(row, kInterceptCol, file.CE_Intercepts().at(static_cast<size_t>(row - 1)));
    }
  } catch (const Error& error) {
    MsgBox(error.description(), mb::kOKOnly, "Error");
    Unload();
  }
}

void EvqParamsForm::SaveClick() {
  try {
    // Every check runs before any file object is built, so a single bad entry raises into the
    // catch and nothing is written.
    const double max_allowed_ce = GetValidatedNumber(MaxAllowedCE, kMinMaxCE, kMaxMaxCE);
    for (int16_t row = 1; row <= kChargeRows; ++row) {
      edit_grid_.ValidateCellDouble(row, kSlopeCol, kMinSlope, kMaxSlope);
      edit_grid_.ValidateCellDouble(row, kInterceptCol, kMinIntercept, kMaxIntercept);
    }

    EVQFileReader file;
    file.SetMaxAllowedCE(max_allowed_ce);
    std::vector<std::string> slopes;
    std::vector<std::string> intercepts;
    for (int row = 1; row <= kChargeRows; ++row) {
      // The text is taken as typed, so "2.5E-2" is saved as "2.5E-2", not reformatted.
      slopes.push_back(Grid1.TextMatrix(row, kSlopeCol));
      intercepts.push_back(Grid1.TextMatrix(row, kInterceptCol));
    }
    file.SetCE_Slopes(std::move(slopes));
    file.SetCE_Intercepts(std::move(intercepts));
    file.SaveEVQFile();
    // The dialog closes only after SaveEVQFile returned; a failed save leaves it open.
    Unload();
  } catch (const Error& error) {
    MsgBox(error.description(), mb::kOKOnly, "Error");
  }
}

}  // namespace velmora::cerampeditor
