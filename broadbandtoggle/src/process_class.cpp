#include "process_class.h"

#include <memory>

#include "c_velmora_processing.h"
#include "settings_form.h"
#include "velmora/framework/plugin.h"

namespace velmora::broadbandtoggle {

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  // Declared order: the preferences member comes after the sample hooks.
  static const Member<ProcessClass> members[] = {
      contract::ProcessActive<ProcessClass>(), contract::ShowDesc<ProcessClass>(),
      contract::BatchStart<ProcessClass>(),    contract::BatchEnd<ProcessClass>(),
      contract::SampleStart<ProcessClass>(),   contract::SampleEnd<ProcessClass>(),
      contract::ShowPrefs<ProcessClass>(),
  };
  return members;
}

void ProcessClass::ProcessActive() {
  // A new window each time, so it always starts from the stored state.
  const auto form = std::make_shared<SettingsForm>();
  form->Show(kModal);
}

}  // namespace velmora::broadbandtoggle

VELMORA_PLUGIN("BroadbandToggle",
               velmora::plugin::DescribeClass<velmora::broadbandtoggle::ProcessClass>("ProcessClass"),
               velmora::plugin::DescribeClass<velmora::broadbandtoggle::CVelmoraProcessing>("CVelmoraProcessing"))
