/*
 * Exposes the ramp editor to the host as a plug-in class whose single member, ProcessActive, opens
 * the editor dialog modally.
 */
#include "process_class.h"

#include "evq_params_form.h"
#include "velmora/framework/plugin.h"

namespace velmora::cerampeditor {

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  static const Member<ProcessClass> members[] = {contract::ProcessActive<ProcessClass>()};
  return members;
}

void ProcessClass::ProcessActive() { DefaultInstance<EvqParamsForm>()->Show(kModal); }

}  // namespace velmora::cerampeditor

VELMORA_PLUGIN("CeRampEditor", velmora::plugin::DescribeClass<velmora::cerampeditor::ProcessClass>("ProcessClass"))
