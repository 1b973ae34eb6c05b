#include "amount_calc_form.h"

#include <initializer_list>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "amount_conversion.h"
#include "velmora/framework/error.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/ui.h"

namespace velmora::amountcalc {

namespace {

constexpr const char* kAppName = "AmountCalc";
constexpr const char* kSection = "Main";

// True the first time this process meets the reason why the entries cannot be kept: a
// store that cannot be written refuses every Convert, and saying so each time would
// bury the results under the same box.
bool FirstTimeNotKept(const std::string& reason) {
  static std::mutex mutex;
  static std::set<std::string> told;
  const std::lock_guard lock(mutex);
  return told.insert(reason).second;
}

}  // namespace

AmountCalcForm::AmountCalcForm()
    : Form("AmountCalcForm"),
      Label1(Add<Label>("Label1", {240, 285, 1095, 255})),
      ConvertFromEdit(Add<TextBox>("ConvertFromEdit", {1320, 240, 975, 285})),
      FromWeightCombo(Add<ComboBox>("FromWeightCombo", {2400, 240, 735, 315})),
      Label2(Add<Label>("Label2", {3240, 285, 135, 255})),
      FromVolumeEdit(Add<TextBox>("FromVolumeEdit", {3480, 240, 735, 285})),
      FromVolumeCombo(Add<ComboBox>("FromVolumeCombo", {4320, 240, 735, 315})),
      Label3(Add<Label>("Label3", {1020, 645, 375, 255})),
      ConvertToText(Add<TextBox>("ConvertToText", {1320, 600, 975, 285})),
      ToWeightCombo(Add<ComboBox>("ToWeightCombo", {2400, 600, 735, 315})),
      Label4(Add<Label>("Label4", {3240, 645, 135, 255})),
      ToVolumeEdit(Add<TextBox>("ToVolumeEdit", {3480, 600, 735, 285})),
      ToVolumeCombo(Add<ComboBox>("ToVolumeCombo", {4320, 600, 735, 315})),
      MWCaption(Add<Label>("MWCaption", {240, 1245, 495, 255})),
      MWEdit(Add<TextBox>("MWEdit", {1320, 1200, 975, 285})),
      MWUnits(Add<Label>("MWUnits", {2400, 1245, 495, 255})),
      Convert(Add<CommandButton>("Convert", {4320, 1080, 735, 255})) {
  SetCaption("AmountCalc");
  SetClientSize(5295, 1680);
  Label1.SetCaption("Convert from:");
  Label2.SetCaption("/");
  Label3.SetCaption("to:");
  Label4.SetCaption("/");
  MWCaption.SetCaption("MW:");
  MWUnits.SetCaption("g / mol");
  Convert.SetCaption("Convert");

  OnLoad = [this] { FormLoad(); };
  Convert.Click = [this] { RunConversion(); };

  // Enter converts from the value, result and molecular-weight fields and from the
  // unit boxes; the two volume fields have no Enter of their own.
  for (Control* control : std::initializer_list<Control*>{&ConvertFromEdit, &ConvertToText, &MWEdit,
                                                         &FromVolumeCombo, &ToVolumeCombo}) {
    control->KeyDown = [this](int16_t& keyCode, int16_t) {
      if (keyCode == key::kReturn) RunConversion();
    };
  }
  // Either amount unit decides whether the molecular weight is needed. The fields
  // follow the units' text on every change (a typed letter, a paste, a pick from the
  // list), so Convert never asks for a molecular weight in a field the user cannot
  // reach. At load they stay enabled whatever the stored units.
  for (ComboBox* combo : {&FromWeightCombo, &ToWeightCombo}) {
    combo->KeyDown = [this](int16_t& keyCode, int16_t) {
      if (keyCode == key::kReturn) RunConversion();
    };
    combo->KeyUp = [this](int16_t&, int16_t) { UpdateMolecularWeightFields(); };
    combo->Click = [this] { UpdateMolecularWeightFields(); };
    combo->Change = [this] {
      if (!loading_) UpdateMolecularWeightFields();
    };
  }
}

void AmountCalcForm::FormLoad() {
  for (ComboBox* combo : {&FromWeightCombo, &ToWeightCombo}) {
    for (const char* unit : kAmountUnits) combo->AddItem(unit);
  }
  for (ComboBox* combo : {&FromVolumeCombo, &ToVolumeCombo}) {
    for (const char* unit : kVolumeUnits) combo->AddItem(unit);
  }
  // The default volume is one, written the way the user's locale reads numbers back
  // ("1,0" under a comma): a literal "1.0" would be refused by the first Convert.
  const std::string one_volume = Format(1.0, "0.0");
  loading_ = true;
  struct EndOfLoad {
    bool& loading;
    ~EndOfLoad() { loading = false; }
  } end_of_load{loading_};
  ConvertFromEdit.SetText(GetAppSetting(kAppName, kSection, "ConvertFromEdit", ""));
  FromWeightCombo.SetText(GetAppSetting(kAppName, kSection, "FromWeightCombo", "g"));
  FromVolumeEdit.SetText(GetAppSetting(kAppName, kSection, "FromVolumeEdit", one_volume));
  FromVolumeCombo.SetText(GetAppSetting(kAppName, kSection, "FromVolumeCombo", " "));
  ToWeightCombo.SetText(GetAppSetting(kAppName, kSection, "ToWeightCombo", "g"));
  ToVolumeEdit.SetText(GetAppSetting(kAppName, kSection, "ToVolumeEdit", one_volume));
  ToVolumeCombo.SetText(GetAppSetting(kAppName, kSection, "ToVolumeCombo", " "));
  MWEdit.SetText(GetAppSetting(kAppName, kSection, "MWEdit", ""));
}

void AmountCalcForm::UpdateMolecularWeightFields() {
  const bool needed = NeedsMolecularWeight(FromWeightCombo.Text(), ToWeightCombo.Text());
  MWCaption.SetEnabled(needed);
  MWEdit.SetEnabled(needed);
  MWUnits.SetEnabled(needed);
}

void AmountCalcForm::SaveSettings() {
  // In one change: a store that refuses the write keeps the previous entries whole.
  SaveAppSettings(kAppName, kSection,
                  {{"ConvertFromEdit", ConvertFromEdit.Text()},
                   {"FromVolumeCombo", FromVolumeCombo.Text()},
                   {"FromWeightCombo", FromWeightCombo.Text()},
                   {"FromVolumeEdit", FromVolumeEdit.Text()},
                   {"ToWeightCombo", ToWeightCombo.Text()},
                   {"ToVolumeCombo", ToVolumeCombo.Text()},
                   {"ToVolumeEdit", ToVolumeEdit.Text()},
                   {"MWEdit", MWEdit.Text()}});
}

void AmountCalcForm::RunConversion() {
  try {
    const ConversionRequest request =
        ValidateConversion({ConvertFromEdit, FromVolumeEdit, ToVolumeEdit, MWEdit, FromWeightCombo.Text(),
                            FromVolumeCombo.Text(), ToWeightCombo.Text(), ToVolumeCombo.Text()});
    // Stored before converting, so entries survive even when a typed unit is refused.
    // Keeping them is a convenience: a store that cannot be written (damaged by hand,
    // read-only) costs the user the next run's entries, never this result.
    std::optional<Error> not_kept;
    try {
      SaveSettings();
    } catch (const Error& error) {
      not_kept = error;
    }
    ConvertToText.SetText(FormatConvertedAmount(ConvertAmount(request)));
    if (not_kept && FirstTimeNotKept(not_kept->description())) {
      MsgBox("The entries could not be kept for the next start.\r\n\r\n" + not_kept->description(), mb::kOKOnly,
             "Error");
    }
  } catch (const Error& error) {
    MsgBox(error.description(), mb::kOKOnly, "Error");
  }
}

}  // namespace velmora::amountcalc
