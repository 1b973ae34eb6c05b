#pragma once
// ProcessClass: how the host drives LossHunter.
//
// ProcessActive opens the preferences dialog with the time range of the active
// chromatogram; the run starts from that dialog. The batch and sample hooks exist
// because the host calls them on every script during acquisition; LossHunter has
// nothing to do then and answers success.

#include <span>
#include <string>

#include "velmora/framework/script_contract.h"

namespace velmora::losshunter {

// The description window's text, lines ended by CR LF.
extern const char* const kDescriptionText;

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  void ProcessActive() override;
  void ShowDesc() override;
  void ShowPrefs() override;

  static std::span<const Member<ProcessClass>> Members();
};

}  // namespace velmora::losshunter
