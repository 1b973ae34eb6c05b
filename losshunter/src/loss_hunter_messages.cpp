#include "loss_hunter_messages.h"

#include <string>

#include "velmora/framework/ui.h"

namespace velmora::losshunter {

void ShowMemberError(std::string_view member, const Error& error) {
  MsgBox("Error:  " + std::string(kLossHunterTitle) + " " + std::string(member) + " " + error.description(),
         mb::kOKOnly, kLossHunterTitle);
}

void ShowNumberedError(const Error& error) {
  MsgBox("Error:  " + std::to_string(error.number()) + " " + error.description(), mb::kOKOnly, kLossHunterTitle);
}

void ShowDescriptionError(const Error& error) {
  MsgBox("Error:  " + error.description(), mb::kOKOnly, kLossHunterTitle);
}

MFastXICCls::Options FastXicOptions() { return {true, &ShowNumberedError}; }

}  // namespace velmora::losshunter
