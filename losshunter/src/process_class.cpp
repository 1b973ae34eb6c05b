#include "process_class.h"

#include <array>

namespace velmora::losshunter {

void ProcessClass::ProcessActive() {
  // The preferences dialog and the processing driver it starts are not part of this
  // build yet; until they are, running the script changes nothing. Its failures will
  // be caught here and shown with ShowMemberError("ProcessActive", ...).
}

void ProcessClass::ShowDesc() {}

void ProcessClass::SampleStart(std::string&, int16_t&) {}

void ProcessClass::ShowPrefs() {}

void ProcessClass::SampleEnd(std::string&, int16_t&) {}

namespace {

// By-reference hook arguments come back to the host unchanged, but the call still
// goes through the host's own variables, as for every by-reference argument.
template <void (ProcessClass::*hook)(std::string&, int16_t&)>
Variant CallSampleHook(ProcessClass& self, Args args) {
  std::string file_name = Arg(args, 0).ToString();
  int16_t sample_index = Arg(args, 1).ToInt16();
  (self.*hook)(file_name, sample_index);
  Arg(args, 0) = Variant(file_name);
  Arg(args, 1) = Variant(sample_index);
  return Variant();
}

}  // namespace

std::span<const Member<ProcessClass>> ProcessClass::Members() {
  static const std::array<Member<ProcessClass>, 7> members{{
      {"ProcessActive", [](ProcessClass& self, Args) { self.ProcessActive(); return Variant(); }},
      {"ShowDesc", [](ProcessClass& self, Args) { self.ShowDesc(); return Variant(); }},
      {"BatchStart", [](ProcessClass& self, Args) { self.BatchStart(); return Variant(); }},
      {"BatchEnd", [](ProcessClass& self, Args) { self.BatchEnd(); return Variant(); }},
      {"SampleStart", &CallSampleHook<&ProcessClass::SampleStart>},
      {"ShowPrefs", [](ProcessClass& self, Args) { self.ShowPrefs(); return Variant(); }},
      {"SampleEnd", &CallSampleHook<&ProcessClass::SampleEnd>},
  }};
  return members;
}

}  // namespace velmora::losshunter
