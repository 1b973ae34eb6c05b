#pragma once
// frmDisplay, "DefectSieve Settings": the target mass defect, its tolerance, the
// resolution threshold, the optional m/z range and the dynamic mode, kept for the
// user under "DefectSieve" / "Parameters". Typing the parent's formula fills in its
// nominal mass and mass defect.

#include "velmora/framework/forms/form.h"
#include "velmora/framework/forms/simple_controls.h"
#include "velmora/framework/forms/text_box.h"
#include "velmora/framework/script_contract.h"

namespace velmora::defectsieve {

// Where the dialog keeps its entries, and the keys as they are stored.
inline constexpr const char* kSettingsApp = "DefectSieve";
inline constexpr const char* kSettingsSection = "Parameters";
namespace key_name {
inline constexpr const char* kNominalMass = "Nomial Mass";
inline constexpr const char* kTolerance = "Tolerance";
inline constexpr const char* kMassDefect = "Mass Defect";
inline constexpr const char* kResFactor = "Res Factor";
inline constexpr const char* kUseMassRange = "Use Mass Range";
inline constexpr const char* kStartMass = "Start Mass";
inline constexpr const char* kStopMass = "Stop Mass";
inline constexpr const char* kUseDynamicCalc = "Use Dynamic Calc";
}  // namespace key_name

// The dialog's result, kept for the life of the loaded plug-in: set while the dialog
// is open and cleared by OK alone, so Cancel and the window's close box both leave it
// set and nothing is filtered.
CancelFlag& DisplayCancelFlag();

class FrmDisplay : public Form {
 public:
  FrmDisplay();

  Frame& fraMassDefect;
  Label& lblParentFormula;
  TextBox& txtParentFormula;
  Label& lblFormulaStatus;
  Label& lblNomialMass;
  TextBox& txtNomialMass;
  Label& lblNomialMassUnit;
  Label& lblMassDefect;
  TextBox& txtMassDefect;
  Label& lblMassDefectUnit;
  Label& lblTolerance;
  TextBox& txtTolerance;
  Label& lblToleranceUnit;
  Label& lblResolution;
  TextBox& txtResolution;
  CheckBox& chkUseDynamic;
  Frame& fraMassRange;
  CheckBox& chkUseMassRange;
  Label& lblStartMass;
  TextBox& txtStartMass;
  Label& lblStartMassUnit;
  Label& lblStopMass;
  TextBox& txtStopMass;
  Label& lblStopMassUnit;
  CommandButton& cmdOk;
  CommandButton& cmdCancel;

 private:
  void FormLoad();
  void ParentFormulaChanged();
  // The checks run by OK, in order; the first failure is shown and the focus moved.
  bool ValidateInput();
  void Ok();
  void Cancel();
};

}  // namespace velmora::defectsieve
