#include "process_class.h"

#include <array>
#include <memory>

#include "c_velmora_processing.h"
#include "settings_form.h"
#include "velmora/framework/plugin.h"

namespace velmora::broadbandtoggle {

namespace {

Variant Nothing(ProcessClass&, Args) { return Variant(); }

}  // namespace

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  // Declared order: the preferences member comes after the sample hooks.
  static const std::array<Member<ProcessClass>, 7> members{{
      {"ProcessActive", [](ProcessClass& self, Args) { self.ProcessActive(); return Variant(); }},
      {"ShowDesc", &Nothing},
      {"BatchStart", &Nothing},
      {"BatchEnd", &Nothing},
      {"SampleStart", &Nothing},
      {"SampleEnd", &Nothing},
      {"ShowPrefs", &Nothing},
  }};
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
