/*
 * Shows the script's error messages in a box titled with its name, with only an OK button.
 */
#include "base_peak.h"

#include "velmora/framework/ui.h"

namespace velmora::topiontracer {

void ShowErrorMessage(const std::string& text) {
  MsgBox(text, mb::kOKOnly, std::string(kDisplayName) + " Error");
}

}  // namespace velmora::topiontracer
