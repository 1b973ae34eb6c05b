#include "script_preferences.h"

#include "base_peak.h"
#include "velmora/framework/numbers.h"

namespace velmora::topiontracer {

// A function-local static, so the dialog and ProcessActive share one flag, created on first use.
CancelFlag& ScriptCancelFlag() {
  static CancelFlag flag;
  return flag;
}

ScriptPreferences::ScriptPreferences()
    : Form("ScriptPreferences"),
      Label1(Add<Label>("Label1", {360, 240, 855, 375})),
      startMass(Add<TextBox>("startMass", {1440, 240, 975, 285})),
      Label5(Add<Label>("Label5", {2520, 240, 495, 375})),
      Label2(Add<Label>("Label2", {360, 720, 975, 375})),
      stopMass(Add<TextBox>("stopMass", {1440, 720, 975, 285})),
      Label6(Add<Label>("Label6", {2520, 720, 495, 255})),
      Label3(Add<Label>("Label3", {360, 1080, 975, 375})),
      massTol(Add<TextBox>("massTol", {1440, 1200, 975, 285})),
      Label7(Add<Label>("Label7", {2520, 1200, 495, 255})),
      Label4(Add<Label>("Label4", {360, 1680, 1095, 375})),
      minThres(Add<TextBox>("minThres", {1440, 1680, 975, 285})),
      Label8(Add<Label>("Label8", {2520, 1680, 495, 255})),
      ADCChck(Add<CheckBox>("ADCChck", {360, 2160, 2775, 255})),
      Label9(Add<Label>("Label9", {360, 2640, 1600, 255})),
      ADCCmb(Add<ComboBox>("ADCCmb", {2040, 2640, 975, 315})),
      SaveBtn(Add<CommandButton>("SaveBtn", {600, 3360, 1215, 375})),
      theCancel(Add<CommandButton>("theCancel", {1920, 3360, 1095, 375})) {
  SetCaption(kDisplayName);
  SetClientSize(3840, 3975);
  SetBorderStyle(3);
  Label1.SetCaption("Start Mass:");
  Label1.SetTabIndex(3);
  startMass.SetTabIndex(2);
  Label5.SetCaption("amu");
  Label5.SetTabIndex(10);
  Label2.SetCaption("Stop Mass:");
  Label2.SetTabIndex(5);
  stopMass.SetTabIndex(4);
  Label6.SetCaption("amu");
  Label6.SetTabIndex(11);
  Label3.SetCaption("Mass Tolerance:");
  Label3.SetTabIndex(7);
  massTol.SetTabIndex(6);
  Label7.SetCaption("amu");
  Label7.SetTabIndex(12);
  Label4.SetCaption("Threshold:");
  Label4.SetTabIndex(9);
  minThres.SetTabIndex(8);
  Label8.SetCaption("counts");
  Label8.SetTabIndex(13);
  ADCChck.SetCaption("Overlay ADC Trace");
  ADCChck.SetTabIndex(14);
  Label9.SetCaption("ADC Channel Number:");
  Label9.SetTabIndex(16);
  // The list offers the channels most instruments have; the setting takes 1 to 16,
  // and the user may type any of them.
  for (int channel = 1; channel <= 12; ++channel) ADCCmb.AddItem(std::to_string(channel));
  ADCCmb.SetTabIndex(15);
  SaveBtn.SetCaption("OK");
  SaveBtn.SetTabIndex(0);
  SaveBtn.SetDefault(true);
  theCancel.SetCaption("Cancel");
  theCancel.SetTabIndex(1);
  theCancel.SetCancel(true);

  // Fill runs at each load, so every showing starts from the stored values and not from what an
  // earlier showing left typed.
  OnLoad = [this] { Fill(); };
  SaveBtn.Click = [this] { Save(); };
  theCancel.Click = [this] {
    ScriptCancelFlag().Set();
    Unload();
  };
}

void ScriptPreferences::Fill() {
  prefs_ = std::make_unique<MScriptPrefs>();
  startMass.SetText(GeneralNumber(prefs_->MinMass()));
  stopMass.SetText(GeneralNumber(prefs_->MaxMass()));
  massTol.SetText(GeneralNumber(prefs_->massTol()));
  minThres.SetText(GeneralNumber(prefs_->BPCThreshold()));
  ADCCmb.SetText(std::to_string(prefs_->ADCChannel()));
  // Only the "on" case touches the check box; when the setting is off, the box keeps the state it
  // was loaded with.
  if (prefs_->UseADC()) ADCChck.SetValue(1);
}

void ScriptPreferences::Save() {
  // Any Error from a conversion, a setter or the store lands in the catch. For example, with stop
  // 499.9 after start 500, MaxMass raises 14 and the box reads "Top Ion Tracer Error: The stop
  // mass must be higher than the start mass."
  try {
    prefs_->MinMass(ToDouble(startMass.Text()));
    prefs_->MaxMass(ToDouble(stopMass.Text()));
    prefs_->massTol(ToDouble(massTol.Text()));
    prefs_->BPCThreshold(ToDouble(minThres.Text()));
    // ToInt16 converts the typed text, so "2.5" becomes 2, and "17" converts but then fails the 1
    // to 16 check.
    prefs_->ADCChannel(ToInt16(std::string_view(ADCCmb.Text())));
    prefs_->UseADC(ADCChck.Value() == 1);
    prefs_->SavePrefs();
  } catch (const Error& e) {
    ShowErrorMessage(std::string(kDisplayName) + " Error: " + e.description());
    // Returning without Unload keeps the dialog open with the typed text. Values set before the
    // failing field stay in prefs_, but the store is untouched because SavePrefs was not reached.
    return;
  }
  Unload();
}

}  // namespace velmora::topiontracer
