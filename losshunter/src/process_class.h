#pragma once
// ProcessClass: how the host drives LossHunter.
//
// ProcessActive opens the preferences dialog with the time range of the active
// chromatogram; the run starts from that dialog. The batch and sample hooks exist
// because the host calls them on every script during acquisition; LossHunter has
// nothing to do then and answers success.

#include <span>
#include <string>

#include "velmora/framework/automation.h"

namespace velmora::losshunter {

class ProcessClass : public Dispatchable<ProcessClass> {
 public:
  void ProcessActive();
  void ShowDesc();
  void BatchStart() {}
  void BatchEnd() {}
  void SampleStart(std::string& fileName, int16_t& sampleIndex);
  void ShowPrefs();
  void SampleEnd(std::string& fileName, int16_t& sampleIndex);

  static std::span<const Member<ProcessClass>> Members();
};

}  // namespace velmora::losshunter
