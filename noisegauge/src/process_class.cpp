// NoiseGauge's ProcessClass (type library "StdDev"): ProcessActive alone, which shows
// mainForm; the form does the work.
#include <span>

#include "main_form.h"
#include "velmora/framework/plugin.h"
#include "velmora/framework/script_contract.h"
#include "velmora/framework/ui.h"

namespace velmora::noisegauge {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members() {
    static const Member<ProcessClass> members[] = {contract::ProcessActive<ProcessClass>()};
    return members;
  }

  void ProcessActive() override {
    try {
      DefaultInstance<MainForm>()->Show(kModal);
    } catch (const Error& e) {
      MsgBox(e.description(), mb::kOKOnly, "Error");
    }
  }
};

}  // namespace velmora::noisegauge

VELMORA_PLUGIN("StdDev", velmora::plugin::DescribeClass<velmora::noisegauge::ProcessClass>("ProcessClass"))
