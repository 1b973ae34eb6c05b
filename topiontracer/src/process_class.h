#pragma once
// TopIonTracer's ProcessClass: the full script contract. Control held at start opens
// the preferences first, Shift the description and then the preferences; Cancel
// there ends the run before it starts.

#include <span>

#include "velmora/framework/script_contract.h"

namespace velmora::topiontracer {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members();

  void ProcessActive() override;
  void ShowDesc() override;
  void ShowPrefs() override;
};

// The description dialog ("Top Ion Tracer Description", one "Continue").
void ShowTopIonTracerDescription();

}  // namespace velmora::topiontracer
