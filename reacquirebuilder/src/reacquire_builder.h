#pragma once
// What ReacquireBuilder's parts share: its name as the user sees it, the description
// text and the cancel flag of its preferences dialog.

#include <string>

#include "velmora/framework/script_contract.h"

namespace velmora::reacquirebuilder {

// Captions and message titles are built from it: "... Description", "... Preferences",
// "... Error".
inline constexpr const char* kScriptTitle = "Build EVQ Repeat Method";

// The description shown by ShowDesc and at the top of the preferences dialog.
std::string DescriptionText();

// Set by the preferences dialog's Cancel; ProcessActive and ProcessWithNoDialog clear it.
CancelFlag& SharedCancelFlag();

}  // namespace velmora::reacquirebuilder
