/*
 * Gives the host the script's seven contract members and runs the script. ProcessActive reads the
 * modifier keys and may show the description and the modal preferences; only after that does it
 * build MAnProcessing and call DoIt. The cancel flag it clears is the one the preferences' Cancel
 * button sets, so a Cancel there ends the run before any data is read. VELMORA_PLUGIN registers
 * ProcessClass and MScriptPrefs under "TopIonTracer", which is how other programs create them by
 * name.
 */
#include "process_class.h"

#include "an_processing.h"
#include "base_peak.h"
#include "script_preferences.h"
#include "script_prefs.h"
#include "velmora/framework/plugin.h"
#include "velmora/framework/script_description.h"

namespace velmora::topiontracer {

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  // The order here is the order of member names the host sees.
  static const Member<ProcessClass> members[] = {
      contract::ProcessActive<ProcessClass>(), contract::ShowDesc<ProcessClass>(),
      contract::BatchStart<ProcessClass>(),    contract::BatchEnd<ProcessClass>(),
      contract::SampleStart<ProcessClass>(),   contract::ShowPrefs<ProcessClass>(),
      contract::SampleEnd<ProcessClass>(),
  };
  return members;
}

void ShowTopIonTracerDescription() {
  ShowScriptDescription({
      .displayName = kDisplayName,
      .text = "This script should be called after a user selected a time region of interest in a chromatogram."
              "The script will get the list of base peak masses and overlay the corresponding extracted ion "
              "chromatogramsin an Velmora Explore pane below the active pane. The largest peak in each XIC trace "
              "will be labelled with mass.\r\n\r\n"
              "The user may optionally select to overlay the XIC traces with an ADC trace. The ADC trace will be "
              "normalized to the most intense XIC trace.\r\n\r\n"
              "In order to set the script preferences, press Control Key when selecting the script from the "
              "Velmora Script menu.\r\n\r\n"
              "This script is compatible with Velmora RX 1.5.\r\n"
              "Part of the Velmora processing scripts.",
      .layout = DescriptionLayout::kContinue,
      .cancelFlag = &ScriptCancelFlag(),
  });
}

void ProcessClass::ProcessActive() {
  // Failures reach the host with their number and description; the host shows them.
  CancelFlag& cancel = ScriptCancelFlag();
  // Cleared first, so a Cancel left over from an earlier showing of the preferences does not stop
  // this run.
  cancel.Clear();
  const ModifierKeys keys = ModifierKeys::Sample();
  // Control is tested before Shift, so with both held only the preferences are shown.
  if (keys.control) {
    ShowPrefs();
    if (cancel.IsSet()) return;
  } else if (keys.shift) {
    ShowTopIonTracerDescription();
    ShowPrefs();
    if (cancel.IsSet()) return;
  }
  MAnProcessing processing;
  processing.DoIt();
}

void ProcessClass::ShowDesc() { ShowTopIonTracerDescription(); }

void ProcessClass::ShowPrefs() { DefaultInstance<ScriptPreferences>()->Show(kModal); }

}  // namespace velmora::topiontracer

VELMORA_PLUGIN("TopIonTracer",
               velmora::plugin::DescribeClass<velmora::topiontracer::ProcessClass>("ProcessClass"),
               velmora::plugin::DescribeClass<velmora::topiontracer::MScriptPrefs>("MScriptPrefs"))
