#pragma once
// LossHunter's error boxes. Every one is an OK-only message box titled "Loss Hunter";
// the text differs by where the error was caught, and users quote these texts when
// they report a problem, so they stay exactly as they have always read.

#include <string_view>

#include "fast_xic.h"
#include "velmora/framework/error.h"

namespace velmora::losshunter {

inline constexpr const char* kLossHunterTitle = "Loss Hunter";

// A public member's guard: "Error:  Loss Hunter <member> <description>".
void ShowMemberError(std::string_view member, const Error& error);
// "Error:  <number> <description>" (the fast extractor's range read-back).
void ShowNumberedError(const Error& error);
// "Error:  <description>" (element table loading).
void ShowDescriptionError(const Error& error);

// LossHunter's fast extractor: it keeps the chromatograms (control-subtracted ones
// are put back) and shows range errors in LossHunter's numbered box.
MFastXICCls::Options FastXicOptions();

}  // namespace velmora::losshunter
