#pragma once
// ReacquireBuilder's ProcessClass: the full script contract plus ProcessWithNoDialog,
// the member other programs call to build a repeat method without any dialog.

#include <span>
#include <string>

#include "velmora/framework/script_contract.h"

namespace velmora::reacquirebuilder {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members();

  // Shows the preferences; unless they were cancelled, builds the repeat method of
  // the sample in the active Explore window.
  void ProcessActive() override;
  void ShowDesc() override;
  void ShowPrefs() override;
  // Builds the repeat method of sample sampleIdx (from 1) of fileName without a
  // dialog; newMethodName, when not empty, is the new method's name.
  void ProcessWithNoDialog(std::string& fileName, int16_t& sampleIdx, std::string& newMethodName);
};

}  // namespace velmora::reacquirebuilder
