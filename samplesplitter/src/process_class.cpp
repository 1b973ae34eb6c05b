/*
 * Registers the plugin "SampleSplitter" with one class, ProcessClass, whose only listed member,
 * ProcessActive, opens the shared MainForm instance as a modal window.
 */
#include "process_class.h"

#include "main_form.h"
#include "velmora/framework/plugin.h"

namespace velmora::samplesplitter {

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  static const Member<ProcessClass> members[] = {contract::ProcessActive<ProcessClass>()};
  return members;
}

void ProcessClass::ProcessActive() { DefaultInstance<MainForm>()->Show(kModal); }

}  // namespace velmora::samplesplitter

VELMORA_PLUGIN("SampleSplitter", velmora::plugin::DescribeClass<velmora::samplesplitter::ProcessClass>("ProcessClass"))
