#pragma once
// ScriptPreferences, "Top Ion Tracer": edits the six settings of MScriptPrefs.
// OK sets them one by one, in the order of the fields, so each check meets the
// values before it (the stop mass is compared with the start mass just taken), and
// stores them; a refused value shows its message and keeps the dialog open with what
// the user typed. Cancel sets the script's cancel flag and stores nothing.

#include <memory>

#include "script_prefs.h"
#include "velmora/framework/forms.h"
#include "velmora/framework/script_contract.h"

namespace velmora::topiontracer {

// The deliverable's cancel flag (ProcessActive clears and reads it).
CancelFlag& ScriptCancelFlag();

class ScriptPreferences : public Form {
 public:
  ScriptPreferences();

  Label& Label1;
  TextBox& startMass;
  Label& Label5;
  Label& Label2;
  TextBox& stopMass;
  Label& Label6;
  Label& Label3;
  TextBox& massTol;
  Label& Label7;
  Label& Label4;
  TextBox& minThres;
  Label& Label8;
  CheckBox& ADCChck;
  Label& Label9;
  ComboBox& ADCCmb;
  CommandButton& SaveBtn;
  CommandButton& theCancel;

 private:
  void Fill();
  void Save();

  // Created at load, which loads the stored settings.
  std::unique_ptr<MScriptPrefs> prefs_;
};

}  // namespace velmora::topiontracer
