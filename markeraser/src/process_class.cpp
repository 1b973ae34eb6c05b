/*
 * Registers MarkEraser's ProcessClass with the plugin host and declares all seven contract
 * members, but only ProcessActive and ShowDesc have bodies here. ProcessActive clears the shared
 * cancel flag. When Shift is held, it shows the description dialog first, and a cancel there ends
 * the run before anything attaches to the host. Otherwise it builds an MAnProcessing, whose
 * constructor may raise 334, and calls DoIt.
 */
#include "process_class.h"

#include "velmora/framework/plugin.h"
#include "velmora/framework/script_description.h"

namespace velmora::markeraser {
namespace {

// Nothing in MarkEraser sets it; ProcessActive still honours it as every script does.
CancelFlag cancel_flag;

}  // namespace

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  // MemberNames reports the members in this order, and the contract test checks that order.
  static const Member<ProcessClass> members[] = {
      contract::ProcessActive<ProcessClass>(), contract::ShowDesc<ProcessClass>(),
      contract::BatchStart<ProcessClass>(),    contract::BatchEnd<ProcessClass>(),
      contract::SampleStart<ProcessClass>(),   contract::ShowPrefs<ProcessClass>(),
      contract::SampleEnd<ProcessClass>(),
  };
  return members;
}

void ShowMarkEraserDescription() {
  ShowScriptDescription({
      .displayName = "Mark Eraser",
      .text = "This tool will remove any selections in an active graph pane in Velmora Explore document. "
              "This script is compatible with Velmora PX.\r\n\r\n"
              "Part of the Velmora processing scripts.",
      .layout = DescriptionLayout::kContinue,
      .cancelFlag = &cancel_flag,
  });
}

void ProcessClass::ProcessActive() {
  cancel_flag.Clear();
  if (ModifierKeys::Sample().shift) {
    ShowMarkEraserDescription();
    if (cancel_flag.IsSet()) return;
  }
  // The 334 error from the constructor is not caught here, so it reaches whoever ran the script.
  processing_ = std::make_unique<MAnProcessing>();
  processing_->DoIt();
}

void ProcessClass::ShowDesc() { ShowMarkEraserDescription(); }

}  // namespace velmora::markeraser

VELMORA_PLUGIN("MarkEraser",
               velmora::plugin::DescribeClass<velmora::markeraser::ProcessClass>("ProcessClass"))
