#pragma once
// MAnProcessing: one run of MarkEraser against the running host.

#include "velmora/framework/host/explore.h"

namespace velmora::markeraser {

class MAnProcessing {
 public:
  // Attaches to the running host and its active document. Raises 334 "Script can be
  // started only from the Velmora PX Explore module." when the host is not reachable.
  MAnProcessing();

  // Clears every selection of the active graph and redraws it. Failures are shown to
  // the user in a message box titled "Mark Eraser Error"; DoIt itself never fails.
  void DoIt();

 private:
  void ClearSelections();

  Ref<HostApplication> host_app_;
  Ref<DocumentInfo> document_info_;
  Ref<GraphWindow> graph_;
};

// The error box of MarkEraser: the message, an OK button, "Mark Eraser Error".
void ShowScriptError(const std::string& message);

}  // namespace velmora::markeraser
