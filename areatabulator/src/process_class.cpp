/*
 * The plugin's entry class. Members hands the framework a fixed table of the contract methods it
 * may call, and the plugin macro at the end registers the class under "ProcessClass".
 * ProcessActive reads the modifier keys and either runs one MVelmoraProcessing pass or only shows
 * the description. ShowDesc shows that same description. Both paths share the file-wide cancel
 * flag, whose address the description dialog receives.
 */
#include "process_class.h"

#include "velmora/framework/plugin.h"
#include "velmora/framework/script_description.h"
#include "velmora_processing.h"

namespace velmora::areatabulator {
namespace {

// Kept at namespace scope so the address given to the dialog stays valid.
CancelFlag cancel_flag;

void ShowDescription() {
  ShowScriptDescription({
      .displayName = "AreaTabulator",
      .text = "This script will write a peak list for a selected part of a chromatogram into a text pane "
              "below the chromatogram. \r\n\r\n"
              "Part of the Velmora processing scripts.\r\n\r\n"
              "The script was compiled with Velmora RX 1.5",
      .layout = DescriptionLayout::kCancelContinue,
      .cancelFlag = &cancel_flag,
  });
}

}  // namespace

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  // Static, so the span returned below still points at live storage after the call.
  static const Member<ProcessClass> members[] = {
      contract::ProcessActive<ProcessClass>(), contract::ShowDesc<ProcessClass>(),
      contract::BatchStart<ProcessClass>(),    contract::BatchEnd<ProcessClass>(),
      contract::SampleStart<ProcessClass>(),   contract::SampleEnd<ProcessClass>(),
  };
  return members;
}

void ProcessClass::ProcessActive() {
  try {
    // The flag is shared by every description shown from this file, so each run starts with it
    // cleared.
    cancel_flag.Clear();
    const auto keys = ModifierKeys::Sample();
    // Processing runs unless Shift is held without Control: with no keys or with Control+Shift it
    // runs, and with Shift alone only the description shows.
    if (keys.control || !keys.shift) {
      // If the constructor cannot attach to Explore, it has already told the user, and
      // GetAndProcess then adds the no-chromatogram box.
      MVelmoraProcessing processing;
      processing.GetAndProcess();
      return;
    }
    // Shift alone: the description only, whichever button closes it.
    ShowDescription();
  } catch (const Error& e) {
    ShowErrorMessage("AreaTabulator ProcessActive " + e.description());
  }
}

void ProcessClass::ShowDesc() { ShowDescription(); }

}  // namespace velmora::areatabulator

VELMORA_PLUGIN("AreaTabulator",
               velmora::plugin::DescribeClass<velmora::areatabulator::ProcessClass>("ProcessClass"))
