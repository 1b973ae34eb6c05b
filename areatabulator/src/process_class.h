#pragma once
// AreaTabulator's ProcessClass: the contract without ShowPrefs.

#include <span>

#include "velmora/framework/script_contract.h"

namespace velmora::areatabulator {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members();

  void ProcessActive() override;
  void ShowDesc() override;
};

}  // namespace velmora::areatabulator
