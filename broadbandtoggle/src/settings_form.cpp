#include "settings_form.h"

#include <initializer_list>
#include <string>

#include "velmora/framework/error.h"
#include "velmora/framework/settings_service.h"
#include "velmora/framework/ui.h"

namespace velmora::broadbandtoggle {

namespace {

constexpr double kFontSize = 9.75;

}  // namespace

SettingsForm::SettingsForm()
    : Form("SettingsForm"),
      Label1(Add<Label>("Label1", {240, 240, 2535, 615})),
      StatusLbl(Add<Label>("StatusLbl", {2880, 240, 615, 255})),
      SwitchBtn(Add<CommandButton>("SwitchBtn", {1560, 840, 2055, 495})) {
  SetCaption("Halvion 7200 Status");
  // Fixed single border: no minimise or maximise box.
  SetBorderStyle(1);
  SetStartUpPosition(3);
  SetClientSize(3855, 1575);
  Label1.SetCaption("Omnifrag mode status");
  StatusLbl.SetCaption("Off");
  SwitchBtn.SetCaption("Omnifrag Activate");
  for (Control* control : std::initializer_list<Control*>{&Label1, &StatusLbl, &SwitchBtn}) {
    control->SetFontName("MS Sans Serif");
    control->SetFontSize(kFontSize);
  }

  OnLoad = [this] { FormLoad(); };
  SwitchBtn.Click = [this] { SwitchBtnClick(); };
}

void SettingsForm::FormLoad() {
  status_ = processing_.GetCurrentStatus();
  UpdateDisplay();
}

void SettingsForm::UpdateDisplay() {
  StatusLbl.SetCaption(status_ ? "On" : "Off");
  SwitchBtn.SetCaption(status_ ? "Omnifrag Disable" : "Omnifrag Activate");
}

void SettingsForm::SwitchBtnClick() {
  try {
    // Read again: another program may have switched the mode since the window opened.
    status_ = processing_.GetCurrentStatus();
    const bool requested = !status_;
    const bool stored = processing_.SetCurrentStatus(requested);
    // Show what the acquisition software will see, not what was asked for: a switch
    // that was not stored must not look switched.
    status_ = processing_.GetCurrentStatus();
    UpdateDisplay();
    if (!stored) {
      throw Error(1, std::string("The Omnifrag mode could not be changed: the registry key ") +
                         RegistryRootName(HKEY_LOCAL_MACHINE) + "\\" + kInstrumentKey +
                         " is missing or may not be written.");
    }
  } catch (const Error& error) {
    MsgBox("Error:  " + error.description(), mb::kOKOnly, "Intact Protein Mode Status");
  }
}

}  // namespace velmora::broadbandtoggle
