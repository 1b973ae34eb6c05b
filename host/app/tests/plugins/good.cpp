// A small deliverable for the loader's tests: a ProcessClass with a by-reference
// hook, and a second creatable class with a property.
#include <array>

#include "velmora/framework/forms.h"
#include "velmora/framework/plugin.h"
#include "velmora/framework/ui.h"

namespace {

using velmora::Args;
using velmora::Member;
using velmora::Variant;

// A dialog with a field and a button: "OK" reports what was typed in a message box.
class AskForm : public velmora::Form {
 public:
  AskForm() : Form("frmAsk"), Answer(Add<velmora::TextBox>("txtAnswer")), Ok(Add<velmora::CommandButton>("cmdOK")) {
    SetCaption("Test Question");
    Ok.SetCaption("OK");
    Ok.Click = [this] {
      velmora::MsgBox("You typed " + Answer.Text(), velmora::mb::kOKOnly + velmora::mb::kInformation, "Test Plug-in");
      Unload();
    };
  }
  velmora::TextBox& Answer;
  velmora::CommandButton& Ok;
};

class ProcessClass : public velmora::Dispatchable<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members() {
    static const std::array<Member<ProcessClass>, 2> members{{
        {"ProcessActive",
         [](ProcessClass&, Args) {
           velmora::DefaultInstance<AskForm>()->Show(velmora::kModal);
           return Variant();
         }},
        // Renames the sample file and moves the index, so the test can see that
        // by-reference arguments come back changed.
        {"SampleStart",
         [](ProcessClass&, Args args) {
           velmora::Arg(args, 0) = velmora::Arg(args, 0).ToString() + ".seen";
           velmora::Arg(args, 1) = static_cast<int16_t>(velmora::Arg(args, 1).ToInt16() + 1);
           return Variant();
         }},
    }};
    return members;
  }
};

class Counter : public velmora::Dispatchable<Counter> {
 public:
  static std::span<const Member<Counter>> Members() {
    static const std::array<Member<Counter>, 2> members{{
        {"Count", [](Counter& self, Args) { return Variant(self.count_); },
         [](Counter& self, const Variant& v) { self.count_ = v.ToInt32(); }},
        {"Increment",
         [](Counter& self, Args args) {
           const Variant* by = velmora::OptionalArg(args, 0);
           self.count_ += by ? by->ToInt32() : 1;
           return Variant(self.count_);
         }},
    }};
    return members;
  }

 private:
  int32_t count_ = 0;
};

}  // namespace

VELMORA_PLUGIN("VelmoraTest", velmora::plugin::DescribeClass<ProcessClass>("ProcessClass"),
               velmora::plugin::DescribeClass<Counter>("Counter"))
