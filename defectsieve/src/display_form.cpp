#include "display_form.h"

#include <string>
#include <utility>
#include <vector>

#include "velmora/framework/components.h"
#include "velmora/framework/host/chemistry.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/ui.h"

namespace velmora::defectsieve {
namespace {

constexpr const char* kMessageTitle = "DefectSieve";

// A check box's value from its stored text: anything but a stored 1 is clear.
int16_t StoredBoxValue(const std::string& text) {
  const auto value = ParseNumber(text);
  return value && *value == 1.0 ? 1 : 0;
}

bool IsBlank(const std::string& text) { return text.empty(); }

}  // namespace

CancelFlag& DisplayCancelFlag() {
  static CancelFlag flag;
  return flag;
}

FrmDisplay::FrmDisplay()
    : Form("frmDisplay"),
      fraMassDefect(Add<Frame>("fraMassDefect", {120, 120, 5175, 2895})),
      lblParentFormula(Add<Label>("lblParentFormula", {240, 375, 2175, 255})),
      txtParentFormula(Add<TextBox>("txtParentFormula", {2520, 330, 1815, 285})),
      lblFormulaStatus(Add<Label>("lblFormulaStatus", {2520, 630, 2535, 195})),
      lblNomialMass(Add<Label>("lblNomialMass", {240, 945, 2175, 255})),
      txtNomialMass(Add<TextBox>("txtNomialMass", {2520, 900, 1815, 285})),
      lblNomialMassUnit(Add<Label>("lblNomialMassUnit", {4440, 945, 615, 255})),
      lblMassDefect(Add<Label>("lblMassDefect", {240, 1335, 2175, 255})),
      txtMassDefect(Add<TextBox>("txtMassDefect", {2520, 1290, 1815, 285})),
      lblMassDefectUnit(Add<Label>("lblMassDefectUnit", {4440, 1335, 615, 255})),
      lblTolerance(Add<Label>("lblTolerance", {240, 1725, 2175, 255})),
      txtTolerance(Add<TextBox>("txtTolerance", {2520, 1680, 1815, 285})),
      lblToleranceUnit(Add<Label>("lblToleranceUnit", {4440, 1725, 615, 255})),
      lblResolution(Add<Label>("lblResolution", {240, 2115, 2175, 255})),
      txtResolution(Add<TextBox>("txtResolution", {2520, 2070, 1815, 285})),
      chkUseDynamic(Add<CheckBox>("chkUseDynamic", {240, 2490, 4815, 255})),
      fraMassRange(Add<Frame>("fraMassRange", {120, 3120, 5175, 1575})),
      chkUseMassRange(Add<CheckBox>("chkUseMassRange", {240, 330, 4815, 255})),
      lblStartMass(Add<Label>("lblStartMass", {240, 735, 2175, 255})),
      txtStartMass(Add<TextBox>("txtStartMass", {2520, 690, 1815, 285})),
      lblStartMassUnit(Add<Label>("lblStartMassUnit", {4440, 735, 615, 255})),
      lblStopMass(Add<Label>("lblStopMass", {240, 1125, 2175, 255})),
      txtStopMass(Add<TextBox>("txtStopMass", {2520, 1080, 1815, 285})),
      lblStopMassUnit(Add<Label>("lblStopMassUnit", {4440, 1125, 615, 255})),
      cmdOk(Add<CommandButton>("cmdOk", {2760, 4860, 1215, 375})),
      cmdCancel(Add<CommandButton>("cmdCancel", {4080, 4860, 1215, 375})) {
  SetCaption("DefectSieve Settings");
  SetClientSize(5415, 5355);
  SetBorderStyle(3);
  SetStartUpPosition(1);

  fraMassDefect.SetCaption("Mass Defect Parameters");
  for (Control* c : std::vector<Control*>{&lblParentFormula, &txtParentFormula, &lblFormulaStatus, &lblNomialMass,
                                          &txtNomialMass, &lblNomialMassUnit, &lblMassDefect, &txtMassDefect,
                                          &lblMassDefectUnit, &lblTolerance, &txtTolerance, &lblToleranceUnit,
                                          &lblResolution, &txtResolution, &chkUseDynamic}) {
    c->SetContainer(fraMassDefect);
  }
  lblParentFormula.SetCaption("Parent Formula:");
  lblFormulaStatus.SetFontSize(6.75);
  lblNomialMass.SetCaption("Nominal Mass:");
  lblNomialMassUnit.SetCaption("Da");
  lblMassDefect.SetCaption("Mass Defect:");
  lblMassDefectUnit.SetCaption("mDa");
  lblTolerance.SetCaption("Mass Defect Tolerance (+/-):");
  lblToleranceUnit.SetCaption("mDa");
  lblResolution.SetCaption("Resolution Factor:");
  chkUseDynamic.SetCaption("Use Dynamic Mass Defect Calculation");

  fraMassRange.SetCaption("Mass Range Parameters");
  for (Control* c : std::vector<Control*>{&chkUseMassRange, &lblStartMass, &txtStartMass, &lblStartMassUnit,
                                          &lblStopMass, &txtStopMass, &lblStopMassUnit}) {
    c->SetContainer(fraMassRange);
  }
  chkUseMassRange.SetCaption("Use Mass Range Filter");
  lblStartMass.SetCaption("Start Mass:");
  lblStartMassUnit.SetCaption("m/z");
  lblStopMass.SetCaption("Stop Mass:");
  lblStopMassUnit.SetCaption("m/z");

  cmdOk.SetCaption("&OK");
  cmdOk.SetDefault(true);
  cmdCancel.SetCaption("&Cancel");
  cmdCancel.SetCancel(true);

  int16_t tab = 0;
  for (Control* c : std::vector<Control*>{&txtParentFormula, &txtNomialMass, &txtMassDefect, &txtTolerance,
                                          &txtResolution, &chkUseDynamic, &chkUseMassRange, &txtStartMass,
                                          &txtStopMass, &cmdOk, &cmdCancel}) {
    c->SetTabIndex(tab++);
  }

  OnLoad = [this] { FormLoad(); };
  txtParentFormula.Change = [this] { ParentFormulaChanged(); };
  cmdOk.Click = [this] { Ok(); };
  cmdCancel.Click = [this] { Cancel(); };
}

void FrmDisplay::FormLoad() {
  namespace k = key_name;
  auto value = [](const char* key, const char* fallback) {
    return GetAppSetting(kSettingsApp, kSettingsSection, key, fallback);
  };
  txtNomialMass.SetText(value(k::kNominalMass, ""));
  txtTolerance.SetText(value(k::kTolerance, "0"));
  txtMassDefect.SetText(value(k::kMassDefect, "0"));
  txtResolution.SetText(value(k::kResFactor, "0"));
  chkUseMassRange.SetValue(StoredBoxValue(value(k::kUseMassRange, "0")));
  // The range fields show the stored range only when the range is in use; otherwise
  // the stored -1 (the whole spectrum) is not offered as a mass to edit.
  if (chkUseMassRange.Value() == 1) {
    txtStartMass.SetText(value(k::kStartMass, "0"));
    txtStopMass.SetText(value(k::kStopMass, "2000"));
  }
  chkUseDynamic.SetValue(StoredBoxValue(value(k::kUseDynamicCalc, "1")));
  lblFormulaStatus.SetCaption("");
}

void FrmDisplay::ParentFormulaChanged() {
  const std::string formula = txtParentFormula.Text();
  try {
    auto validator = New<FormulaValidator>();
    if (!validator->IsValid(formula)) {
      // Half-typed formulas are invalid on the way to a valid one: no message box,
      // but the line under the field says why the masses did not follow, so the
      // masses of an earlier, shorter formula are not taken for this one's.
      lblFormulaStatus.SetCaption(formula.empty() ? std::string() : validator->LastError());
      return;
    }
    double monoisotopic = 0.0;
    double average = 0.0;
    int32_t nominal = 0;
    New<FormulaMassCalculator>()->CalculateMasses(formula, monoisotopic, average, nominal);
    // The defect keeps its sign: a parent heavy in chlorine or bromine lies below its
    // nominal mass, and a positive target would filter out the parent itself.
    txtMassDefect.SetText(Format((monoisotopic - nominal) * 1000.0, "0.00000"));
    txtNomialMass.SetText(GeneralNumber(nominal));
    lblFormulaStatus.SetCaption("");
  } catch (const Error& e) {
    // The calculator may refuse what the validator let pass (a count beyond its
    // range): the fields keep their values and the reason is shown the same way.
    lblFormulaStatus.SetCaption(e.description());
  }
}

bool FrmDisplay::ValidateInput() {
  auto refuse = [](const char* message, TextBox* focus) {
    MsgBox(message, mb::kExclamation, kMessageTitle);
    if (focus != nullptr) focus->SetFocus();
    return false;
  };
  if (IsBlank(txtResolution.Text())) txtResolution.SetText("0");

  if (IsBlank(txtNomialMass.Text())) return refuse("Please specify a nomial mass", &txtParentFormula);
  if (!IsNumeric(txtNomialMass.Text())) {
    return refuse("Please ensure the nomail mass is a numeric value", &txtParentFormula);
  }
  // The dynamic target is the defect per dalton of the nominal mass; a nominal mass of
  // 0 or below gives no target (a division by zero, or a defect of the wrong sign).
  if (chkUseDynamic.Value() == 1 && !(ToDouble(txtNomialMass.Text()) > 0.0)) {
    return refuse("Please specify a nominal mass greater than zero for the dynamic mass defect calculation",
                  &txtParentFormula);
  }
  if (IsBlank(txtTolerance.Text())) return refuse("Please specify the tolerance", &txtTolerance);
  if (!IsNumeric(txtTolerance.Text())) return refuse("Please ensure tolerance is a numeric value", &txtTolerance);
  // A band of zero or negative width keeps no peak at all.
  if (!(ToDouble(txtTolerance.Text()) > 0.0)) {
    return refuse("Please ensure tolerance is greater than zero", &txtTolerance);
  }
  if (IsBlank(txtMassDefect.Text())) return refuse("Please specify the mass defect", &txtMassDefect);
  if (!IsNumeric(txtMassDefect.Text())) {
    return refuse("Please ensure the mass defect is a numeric value", &txtMassDefect);
  }
  if (!IsNumeric(txtResolution.Text())) {
    return refuse("Please enture that the resolution factor is a numeric value, or is left blank.", nullptr);
  }
  if (chkUseMassRange.Value() != 1) return true;

  if (IsBlank(txtStartMass.Text())) return refuse("Please specify a start mass", &txtStartMass);
  if (!IsNumeric(txtStartMass.Text())) {
    return refuse("Please specify a numeric value for the start mass", &txtStartMass);
  }
  if (IsBlank(txtStopMass.Text())) return refuse("Please specify a stop mass", &txtStopMass);
  if (!IsNumeric(txtStopMass.Text())) return refuse("Please specify a numeric value for the stop mass", &txtStopMass);
  if (ToDouble(txtStartMass.Text()) > ToDouble(txtStopMass.Text())) {
    return refuse("The start mass is greater than the stop mass", &txtStartMass);
  }
  return true;
}

void FrmDisplay::Ok() {
  if (!ValidateInput()) return;
  namespace k = key_name;
  const bool range = chkUseMassRange.Value() == 1;
  const std::vector<std::pair<std::string, std::string>> values = {
      {k::kNominalMass, txtNomialMass.Text()},
      {k::kTolerance, txtTolerance.Text()},
      {k::kMassDefect, txtMassDefect.Text()},
      {k::kUseMassRange, std::to_string(chkUseMassRange.Value())},
      {k::kResFactor, txtResolution.Text()},
      {k::kStartMass, range ? txtStartMass.Text() : "-1"},
      {k::kStopMass, range ? txtStopMass.Text() : "-1"},
      {k::kUseDynamicCalc, std::to_string(chkUseDynamic.Value())},
  };
  try {
    // All keys in one change: a store that cannot be written keeps the previous set
    // whole, and the dialog stays open with what the user typed.
    SaveAppSettings(kSettingsApp, kSettingsSection, values);
  } catch (const Error& e) {
    MsgBox(e.description(), mb::kExclamation, kMessageTitle);
    return;
  }
  DisplayCancelFlag().Clear();
  Unload();
}

void FrmDisplay::Cancel() {
  DisplayCancelFlag().Set();
  Unload();
}

}  // namespace velmora::defectsieve
