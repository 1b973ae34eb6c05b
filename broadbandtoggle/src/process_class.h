#pragma once
// The script's entry for the host. ProcessActive opens a new status window and
// returns when it closes; the description, preferences, batch and sample members
// are declared (the host calls them around acquisitions) and do nothing.

#include <span>

#include "velmora/framework/script_contract.h"

namespace velmora::broadbandtoggle {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members();

  void ProcessActive() override;
};

}  // namespace velmora::broadbandtoggle
