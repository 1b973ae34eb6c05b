#include "process_class.h"

#include <array>

#include "velmora/framework/script_description.h"

namespace velmora::losshunter {

const char* const kDescriptionText =
    "Loss Hunter\r\n"
    "\r\n"
    "This script will generate extracted ion chromatograms (XIC) from the survey scan data for masses "
    "which give neutral losses or fragments that are specific for a studied class of compounds. The "
    "desired neutral losses or fragments can be specified as masses or fragment formulae.\r\n"
    "\r\n"
    "The XICs may be further reduced to contain just peaks that have supporting MS/MS data. The precursor "
    "masses can be saved in a text file and used in an additional processing.\r\n"
    "\r\n"
    "Part of the Velmora script collection.";

void ProcessClass::ProcessActive() {
  // The preferences dialog and the processing driver it starts are not part of this
  // build yet; until they are, running the script changes nothing. Their failures
  // will be caught here and shown with ShowMemberError("ProcessActive", ...).
}

void ProcessClass::ShowDesc() {
  ShowScriptDescription({"Loss Hunter", kDescriptionText, DescriptionLayout::kClose, nullptr});
}

void ProcessClass::ShowPrefs() {
  // Opens the preferences dialog once it is part of this build.
}

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  static const std::array<Member<ProcessClass>, 7> members{{
      contract::ProcessActive<ProcessClass>(),
      contract::ShowDesc<ProcessClass>(),
      contract::BatchStart<ProcessClass>(),
      contract::BatchEnd<ProcessClass>(),
      contract::SampleStart<ProcessClass>(),
      contract::ShowPrefs<ProcessClass>(),
      contract::SampleEnd<ProcessClass>(),
  }};
  return members;
}

}  // namespace velmora::losshunter
