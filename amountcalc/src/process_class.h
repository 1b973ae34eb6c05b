#pragma once
// The script's entry for the host: ProcessActive shows the calculator and returns
// when the user closes it. No other member is declared.

#include <span>

#include "velmora/framework/script_contract.h"

namespace velmora::amountcalc {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members();

  void ProcessActive() override;
};

}  // namespace velmora::amountcalc
