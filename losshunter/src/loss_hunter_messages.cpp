/*
 * Builds the two LossHunter error texts from the error's description and shows each in an OK-only
 * box titled kLossHunterTitle.
 */
#include "loss_hunter_messages.h"

#include <string>

#include "velmora/framework/ui.h"

namespace velmora::losshunter {

void ShowMemberError(std::string_view member, const Error& error) {
  MsgBox("Error:  " + std::string(kLossHunterTitle) + " " + std::string(member) + " " + error.description(),
         mb::kOKOnly, kLossHunterTitle);
}

void ShowDescriptionError(const Error& error) {
  MsgBox("Error:  " + error.description(), mb::kOKOnly, kLossHunterTitle);
}

}  // namespace velmora::losshunter
