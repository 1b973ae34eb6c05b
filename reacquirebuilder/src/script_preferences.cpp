/*
 * Builds the preferences dialog for the repeat-method script and ties its buttons to a CProcPrefs
 * object that the form owns. When the form loads, it creates and reads that object and fills the
 * batch box, the new-name box and both check boxes. Set... stores a chosen batch path in the
 * object. OK copies the boxes back, saves and closes. Cancel only sets the shared cancel flag and
 * closes, so nothing is saved. ShowScriptPreferences shows the shared instance modally.
 */
#include "script_preferences.h"

#include "reacquire_builder.h"
#include "velmora/framework/components.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/host/explore.h"
#include "velmora/framework/ui.h"

namespace velmora::reacquirebuilder {

ScriptPreferences::ScriptPreferences()
    : Form("ScriptPreferences"),
      text1(Add<velmora::Label>("text1", {120, 120, 6135, 1335})),
      Label3(Add<velmora::Label>("Label3", {120, 1560, 1455, 255})),
      Label1(Add<velmora::Label>("Label1", {240, 1920, 1335, 255})),
      BatchTxt(Add<TextBox>("BatchTxt", {1680, 1860, 3255, 315})),
      SetBatchBtn(Add<CommandButton>("SetBatchBtn", {5040, 1860, 1095, 315})),
      Label2(Add<velmora::Label>("Label2", {240, 2340, 1335, 255})),
      NewNameTxt(Add<TextBox>("NewNameTxt", {1680, 2280, 3255, 315})),
      NewBatchChck(Add<CheckBox>("NewBatchChck", {1680, 2700, 3255, 255})),
      KeepExclChck(Add<CheckBox>("KeepExclChck", {1680, 3060, 3255, 255})),
      SaveBtn(Add<CommandButton>("SaveBtn", {3600, 3540, 1215, 375})),
      theCancel(Add<CommandButton>("theCancel", {4920, 3540, 1215, 375})) {
  SetClientSize(6375, 4080);
  SetBorderStyle(3);
  Label3.SetCaption("Prefernces:");
  Label1.SetCaption("Starter Batch:");
  BatchTxt.SetText("Not set");
  SetBatchBtn.SetCaption("Set...");
  Label2.SetCaption("New Batch Name:");
  NewBatchChck.SetCaption("Make New Velmora Batch");
  KeepExclChck.SetCaption("Keep Previous Exclusion Entries");
  SaveBtn.SetCaption("OK");
  theCancel.SetCaption("Cancel");

  // LoadForm makes a fresh CProcPrefs each time OnLoad fires, so the boxes show the file as it is
  // at that moment.
  OnLoad = [this] { LoadForm(); };
  SetBatchBtn.Click = [this] { ChooseBatch(); };
  SaveBtn.Click = [this] {
    try {
      Save();
    } catch (const Error& e) {
      const std::string title = std::string(kScriptTitle) + " Error";
      MsgBox(title + ": " + e.description(), mb::kOKOnly, title);
    }
  };
  theCancel.Click = [this] {
    SharedCancelFlag().Set();
    Unload();
  };
}

void ScriptPreferences::LoadForm() {
  SetCaption(std::string(kScriptTitle) + " Preferences");
  text1.SetCaption(DescriptionText());
  prefs_ = std::make_unique<CProcPrefs>();
  prefs_->LoadPrefs();
  // With no starter batch the box keeps "Not set"; otherwise it shows only the file name, while
  // prefs_ holds the full path.
  if (!prefs_->StarterBatch().empty()) BatchTxt.SetText(FileNameOf(prefs_->StarterBatch()));
  NewNameTxt.SetText(prefs_->NewBatch());
  NewBatchChck.SetValue(prefs_->MakeBatch() ? 1 : 0);
  KeepExclChck.SetValue(prefs_->KeepExclList() ? 1 : 0);
}

void ScriptPreferences::ChooseBatch() {
  FileDialogRequest request;
  request.title = "Choose a control *.vbat file";
  request.filter = "Velmora Batch Files (*.vbat)|*.vbat";
  request.initialFolder = New<ProjectPaths>()->BatchFolder("");
  const std::string chosen = CurrentUi().OpenFileDialog(request);
  // An empty choice leaves both the preference and the box unchanged.
  if (chosen.empty()) return;
  prefs_->StarterBatch(chosen);
  BatchTxt.SetText(FileNameOf(chosen));
}

void ScriptPreferences::Save() {
  prefs_->NewBatch(NewNameTxt.Text());
  // A check box counts as ticked only at value 1.
  prefs_->MakeBatch(NewBatchChck.Value() == 1);
  prefs_->KeepExclList(KeepExclChck.Value() == 1);
  prefs_->SavePrefs();
  Unload();
}

void ShowScriptPreferences() { DefaultInstance<ScriptPreferences>()->Show(kModal); }

}  // namespace velmora::reacquirebuilder
