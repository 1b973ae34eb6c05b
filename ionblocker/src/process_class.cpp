/*
 * Registers ProcessClass with the host under the library name "Project1", with ProcessActive as
 * its only member; that call shows the default MakeExclusionListForm modally.
 */
#include "process_class.h"

#include "make_exclusion_list_form.h"
#include "velmora/framework/plugin.h"

namespace velmora::ionblocker {

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  static const Member<ProcessClass> members[] = {contract::ProcessActive<ProcessClass>()};
  return members;
}

void ProcessClass::ProcessActive() { DefaultInstance<MakeExclusionListForm>()->Show(kModal); }

}  // namespace velmora::ionblocker

VELMORA_PLUGIN("Project1", velmora::plugin::DescribeClass<velmora::ionblocker::ProcessClass>("ProcessClass"))
