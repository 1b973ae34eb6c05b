#pragma once
// RangeTracer's entry for the host: ProcessActive shows frmMain and returns when the
// user closes it. No other member is declared.

#include <span>

#include "velmora/framework/script_contract.h"

namespace velmora::rangetracer {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members();

  void ProcessActive() override;
};

}  // namespace velmora::rangetracer
