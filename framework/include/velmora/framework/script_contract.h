#pragma once
// The script contract: what every deliverable's ProcessClass offers the host.
//
// The host binds members by name. A deliverable derives its ProcessClass from
// ProcessClassBase, overrides the members it supports and lists exactly those, in its
// own declared order, in its member table using the entries below:
//
//   class ProcessClass : public ProcessClassBase<ProcessClass> {
//    public:
//     static std::span<const Member<ProcessClass>> Members() {
//       static const Member<ProcessClass> members[] = {
//           contract::ProcessActive<ProcessClass>(), contract::ShowDesc<ProcessClass>(),
//           contract::BatchStart<ProcessClass>(), ...};
//       return members;
//     }
//     void ProcessActive() override;
//   };
//
// A member left out of the table is absent for the host, whatever the base offers.
// The batch and sample hooks of the base do nothing and succeed, which is what every
// deliverable that declares them does.

#include <cstdint>
#include <string>

#include "velmora/framework/automation.h"
#include "velmora/framework/ui.h"

namespace velmora {

template <class T>
class ProcessClassBase : public Dispatchable<T> {
 public:
  // Both call forms of the automation interface, also on the concrete class
  // (script.Invoke("ProcessActive")); the call still dispatches by name.
  using Automation::Invoke;

  // Runs the script on the active Explore window (picked from the Script menu).
  virtual void ProcessActive() {}
  // Shows the script's description.
  virtual void ShowDesc() {}
  // An acquisition batch starts / has ended.
  virtual void BatchStart() {}
  virtual void BatchEnd() {}
  // Acquisition of sample `sampleIndex` into data file `fileName` starts / has ended.
  // Both arguments are passed by reference; no deliverable changes them.
  virtual void SampleStart(std::string& fileName, int16_t& sampleIndex) {
    (void)fileName;
    (void)sampleIndex;
  }
  virtual void SampleEnd(std::string& fileName, int16_t& sampleIndex) {
    (void)fileName;
    (void)sampleIndex;
  }
  // Shows the script's preferences; processes nothing.
  virtual void ShowPrefs() {}
};

// Member-table entries for the seven contract members.
namespace contract {

namespace detail {
// Converts the two by-reference arguments, calls, and writes them back so that the
// host sees any change, as a by-reference call does.
template <class T, void (ProcessClassBase<T>::*Method)(std::string&, int16_t&)>
Variant CallSampleHook(T& self, Args args) {
  Variant& file_arg = Arg(args, 0);
  Variant& index_arg = Arg(args, 1);
  std::string file_name = file_arg.ToString();
  int16_t sample_index = index_arg.ToInt16();
  (self.*Method)(file_name, sample_index);
  file_arg = Variant(std::move(file_name));
  index_arg = Variant(sample_index);
  return {};
}
}  // namespace detail

template <class T>
constexpr Member<T> ProcessActive() {
  return {"ProcessActive", +[](T& self, Args) -> Variant { self.ProcessActive(); return {}; }};
}
template <class T>
constexpr Member<T> ShowDesc() {
  return {"ShowDesc", +[](T& self, Args) -> Variant { self.ShowDesc(); return {}; }};
}
template <class T>
constexpr Member<T> BatchStart() {
  return {"BatchStart", +[](T& self, Args) -> Variant { self.BatchStart(); return {}; }};
}
template <class T>
constexpr Member<T> BatchEnd() {
  return {"BatchEnd", +[](T& self, Args) -> Variant { self.BatchEnd(); return {}; }};
}
template <class T>
constexpr Member<T> SampleStart() {
  return {"SampleStart", &detail::CallSampleHook<T, &ProcessClassBase<T>::SampleStart>};
}
template <class T>
constexpr Member<T> ShowPrefs() {
  return {"ShowPrefs", +[](T& self, Args) -> Variant { self.ShowPrefs(); return {}; }};
}
template <class T>
constexpr Member<T> SampleEnd() {
  return {"SampleEnd", &detail::CallSampleHook<T, &ProcessClassBase<T>::SampleEnd>};
}

}  // namespace contract

// The module-level cancel flag of a deliverable with dialogs: ProcessActive clears it
// before showing a dialog, the dialog's Cancel sets it, ProcessActive reads it after
// the dialog has closed.
class CancelFlag {
 public:
  void Clear() noexcept { set_ = false; }
  void Set() noexcept { set_ = true; }
  bool IsSet() const noexcept { return set_; }

 private:
  bool set_ = false;
};

// The modifier keys, sampled once when ProcessActive starts: holding them later has
// no effect on the run.
struct ModifierKeys {
  bool shift = false;
  bool control = false;

  // Asks the installed Ui (IsKeyDown with vk::kShift and vk::kControl).
  static ModifierKeys Sample();
};

}  // namespace velmora
