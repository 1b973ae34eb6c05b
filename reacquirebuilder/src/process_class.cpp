/*
 * Connects the host's script contract to a ReacquireBuilder run. The Members table maps each
 * contract name to a ProcessClass method, and VELMORA_PLUGIN registers the class under
 * "ProcessClass". ProcessActive runs interactively on the active Explore window after the
 * preferences dialog. ProcessWithNoDialog runs on a given sample without dialogs. One cancel flag
 * is shared by the description dialog and the interactive run.
 */
#include "process_class.h"

#include "an_processing.h"
#include "reacquire_builder.h"
#include "script_preferences.h"
#include "velmora/framework/plugin.h"
#include "velmora/framework/script_description.h"

namespace velmora::reacquirebuilder {

std::string DescriptionText() {
  return "The 'Build EVQ Repeat Method' script will make a new(subsequent) EVQ method based on data from a "
         "previous EVQ run. The new method will acquire additional product ion spectra.  The new method may "
         "contain an exclusion list which reflects the previously acquired data.\r\n\r\n"
         "This script is compatible with Velmora RX.\r\n"
         "Part of the Velmora processing scripts.";
}

// A function-local static, so ShowDesc's dialog and ProcessActive see the same flag however often
// the host creates ProcessClass.
CancelFlag& SharedCancelFlag() {
  static CancelFlag flag;
  return flag;
}

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  // Static storage keeps the returned span valid after the call.
  static const Member<ProcessClass> members[] = {
      contract::ProcessActive<ProcessClass>(),
      contract::ShowDesc<ProcessClass>(),
      contract::BatchStart<ProcessClass>(),
      contract::BatchEnd<ProcessClass>(),
      contract::SampleStart<ProcessClass>(),
      contract::ShowPrefs<ProcessClass>(),
      contract::SampleEnd<ProcessClass>(),
      // The three arguments are by reference, as callers declare them; none changes.
      {"ProcessWithNoDialog",
       +[](ProcessClass& self, Args args) -> Variant {
         Variant& file_arg = Arg(args, 0);
         Variant& index_arg = Arg(args, 1);
         Variant& name_arg = Arg(args, 2);
         std::string file_name = file_arg.ToString();
         int16_t sample_index = index_arg.ToInt16();
         std::string new_name = name_arg.ToString();
         self.ProcessWithNoDialog(file_name, sample_index, new_name);
         // Writes the values back to the caller's by-reference arguments, converted to the types
         // read above.
         file_arg = Variant(std::move(file_name));
         index_arg = Variant(sample_index);
         name_arg = Variant(std::move(new_name));
         return {};
       }},
  };
  return members;
}

void ProcessClass::ProcessActive() {
  SharedCancelFlag().Clear();
  ShowScriptPreferences();
  // Returns before building MAnProcessing, so a cancelled run never attaches to the host or loads
  // a method.
  if (SharedCancelFlag().IsSet()) return;
  MAnProcessing processing;
  // The interactive run reports its result in message boxes, so the returned method name is
  // dropped.
  static_cast<void>(processing.DoItAndReturnMethodName());
}

void ProcessClass::ShowDesc() {
  ShowScriptDescription({
      .displayName = kScriptTitle,
      .text = DescriptionText(),
      .layout = DescriptionLayout::kContinue,
      .cancelFlag = &SharedCancelFlag(),
  });
}

void ProcessClass::ShowPrefs() { ShowScriptPreferences(); }

void ProcessClass::ProcessWithNoDialog(std::string& fileName, int16_t& sampleIdx, std::string& newMethodName) {
  SharedCancelFlag().Clear();
  MAnProcessing processing;
  // With silent set, a failure is thrown to the caller instead of waiting on a message box.
  processing.SetSilent(true);
  processing.DoIt(fileName, sampleIdx, newMethodName);
}

}  // namespace velmora::reacquirebuilder

VELMORA_PLUGIN("ReacquireBuilder",
               velmora::plugin::DescribeClass<velmora::reacquirebuilder::ProcessClass>("ProcessClass"))
