#pragma once
// base_peak: TopIonTracer's error box.

#include <string>

namespace velmora::topiontracer {

// The script's name as users see it in titles and messages.
inline constexpr const char* kDisplayName = "Top Ion Tracer";

// Shows `text` in a message box with an OK button only, titled "Top Ion Tracer Error".
void ShowErrorMessage(const std::string& text);

}  // namespace velmora::topiontracer
