#include "an_processing.h"

#include "velmora/framework/components.h"
#include "velmora/framework/ui.h"

namespace velmora::markeraser {
namespace {

constexpr const char* kDisplayName = "Mark Eraser";
constexpr int32_t kNotInExplore = 334;
constexpr int32_t kNoActiveGraph = 3;

}  // namespace

void ShowScriptError(const std::string& message) {
  MsgBox(message, mb::kOKOnly, std::string(kDisplayName) + " Error");
}

MAnProcessing::MAnProcessing() {
  try {
    host_app_ = As<HostApplication>(GetObject("Velmora.Application"));
    document_info_ = host_app_->ActiveDocumentInfo();
  } catch (const Error&) {
    host_app_.Reset();
    document_info_.Reset();
    throw Error(kNotInExplore, "Script can be started only from the Velmora PX Explore module.");
  }
}

void MAnProcessing::DoIt() {
  try {
    ClearSelections();
  } catch (const Error& e) {
    ShowScriptError(e.description());
  }
}

void MAnProcessing::ClearSelections() {
  try {
    // A text pane as the active control is no graph either: it gets the same message
    // as no active control at all, rather than a bare type mismatch.
    Ref<Object> control = host_app_->ActiveControl();
    if (control && !Is<GraphWindow>(control)) throw Error::ObjectNotSet();
    graph_ = As<GraphWindow>(control);
    DoEvents();
    graph_->Selections()->ClearSelections();
    graph_->RefreshGraph();
    DoEvents();
  } catch (const Error& e) {
    if (e.number() == err::kObjectNotSet) {
      throw Error(kNoActiveGraph, "Could not find active graph in Velmora Explore.");
    }
    // The host could not create a component it needed: the selections stay and
    // nothing is shown, as the host has already told the user.
    if (e.number() == err::kCannotCreate) return;
    throw;
  }
}

}  // namespace velmora::markeraser
