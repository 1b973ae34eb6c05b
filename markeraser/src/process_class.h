#pragma once
// MarkEraser's ProcessClass: the full script contract; only ProcessActive and
// ShowDesc do anything.

#include <memory>
#include <span>

#include "an_processing.h"
#include "velmora/framework/script_contract.h"

namespace velmora::markeraser {

class ProcessClass : public ProcessClassBase<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members();

  void ProcessActive() override;
  void ShowDesc() override;

 private:
  std::unique_ptr<MAnProcessing> processing_;
};

// The description dialog's content ("Mark Eraser Description", one "Continue").
void ShowMarkEraserDescription();

}  // namespace velmora::markeraser
