#pragma once
// SampleSplitter's entry for the host: ProcessActive shows the main window and returns
// when the user closes it. No other member is declared.

#include <span>

#include "velmora/framework/script_contract.h"

namespace velmora::samplesplitter {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members();

  void ProcessActive() override;
};

}  // namespace velmora::samplesplitter
