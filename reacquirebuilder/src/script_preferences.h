#pragma once
// ScriptPreferences, "Build EVQ Repeat Method Preferences": the description, the
// batch preferences and "Keep Previous Exclusion Entries". OK saves the preferences;
// Cancel sets the shared cancel flag, which stops a ProcessActive run.

#include <memory>

#include "proc_prefs.h"
#include "velmora/framework/forms.h"

namespace velmora::reacquirebuilder {

class ScriptPreferences : public Form {
 public:
  ScriptPreferences();

  Label& text1;
  Label& Label3;
  Label& Label1;
  TextBox& BatchTxt;
  CommandButton& SetBatchBtn;
  Label& Label2;
  TextBox& NewNameTxt;
  CheckBox& NewBatchChck;
  CheckBox& KeepExclChck;
  CommandButton& SaveBtn;
  CommandButton& theCancel;

 private:
  void LoadForm();
  void ChooseBatch();
  void Save();

  // The dialog's own preferences, read when it loads.
  std::unique_ptr<CProcPrefs> prefs_;
};

// Shows the shared instance modally; returns when it has closed.
void ShowScriptPreferences();

}  // namespace velmora::reacquirebuilder
