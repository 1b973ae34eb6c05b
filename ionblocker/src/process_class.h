#pragma once
// The script's entry for the host: ProcessActive shows the exclusion-list dialog and
// returns when it closes. No other member is declared.

#include <span>

#include "velmora/framework/script_contract.h"

namespace velmora::ionblocker {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members();

  void ProcessActive() override;
};

}  // namespace velmora::ionblocker
