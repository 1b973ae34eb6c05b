#include "process_class.h"

#include <array>
#include <exception>

#include "an_processing.h"
#include "loss_hunter_messages.h"
#include "script_preferences.h"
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
  try {
    // The run starts from the window; it only needs to know the time range of the
    // active chromatogram (or of its first selection) to offer it.
    double from = 0.0;
    double to = 0.0;
    {
      CAnProcessing processing;
      from = processing.GetFromTime();
      to = processing.GetToTime();
    }
    auto window = DefaultInstance<ScriptPreferences>();
    window->StartTime(from);
    window->EndTime(to);
    window->Show(kModal);
  } catch (const Error& e) {
    ShowMemberError("ProcessActive", e);
  } catch (const std::exception& e) {
    ShowMemberError("ProcessActive", ErrorFromException(e, "ProcessActive"));
  }
}

void ProcessClass::ShowDesc() {
  ShowScriptDescription({"Loss Hunter", kDescriptionText, DescriptionLayout::kClose, nullptr});
}

void ProcessClass::ShowPrefs() {
  // The same window without a chromatogram's time range: its time boxes keep what
  // they show at design time.
  DefaultInstance<ScriptPreferences>()->Show(kModal);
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
