#pragma once
// LossHunter's error boxes. Every one is an OK-only message box titled "Loss Hunter";
// the text differs by where the error was caught, and users quote these texts when
// they report a problem, so they stay exactly as they have always read.

#include <string_view>

#include "velmora/framework/error.h"

namespace velmora::losshunter {

inline constexpr const char* kLossHunterTitle = "Loss Hunter";

// A public member's guard: "Error:  Loss Hunter <member> <description>".
void ShowMemberError(std::string_view member, const Error& error);
// "Error:  <description>" (element table loading).
void ShowDescriptionError(const Error& error);

}  // namespace velmora::losshunter
