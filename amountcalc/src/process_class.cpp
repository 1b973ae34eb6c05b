/*
 * Declares the plug-in and its one scripted class to the host. The only member, ProcessActive,
 * shows the calculator window modally and returns when the user closes it.
 */
#include "process_class.h"

#include "amount_calc_form.h"
#include "velmora/framework/plugin.h"

namespace velmora::amountcalc {

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  static const Member<ProcessClass> members[] = {contract::ProcessActive<ProcessClass>()};
  return members;
}

void ProcessClass::ProcessActive() { DefaultInstance<AmountCalcForm>()->Show(kModal); }

}  // namespace velmora::amountcalc

VELMORA_PLUGIN("AmountCalc", velmora::plugin::DescribeClass<velmora::amountcalc::ProcessClass>("ProcessClass"))
