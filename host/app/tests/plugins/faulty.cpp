// A deliverable with bugs, for the tests of the automation boundary: C++ exceptions
// that are not Errors escape its members, as a library's length_error or a failed
// allocation would in a real script.
#include <array>
#include <new>
#include <stdexcept>
#include <vector>

#include "velmora/framework/forms.h"
#include "velmora/framework/plugin.h"

namespace {

using velmora::Args;
using velmora::Member;
using velmora::Variant;

// "Go" fails the way std::vector does when asked for more than it can hold.
class GoForm : public velmora::Form {
 public:
  GoForm() : Form("frmGo"), Go(Add<velmora::CommandButton>("cmdGo")) {
    SetCaption("Faulty");
    Go.SetCaption("Go");
    Go.Click = [] { throw std::length_error("vector::_M_default_append"); };
  }
  velmora::CommandButton& Go;
};

class ProcessClass : public velmora::Dispatchable<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members() {
    static const std::array<Member<ProcessClass>, 3> members{{
        {"ProcessActive",
         [](ProcessClass&, Args) {
           velmora::DefaultInstance<GoForm>()->Show(velmora::kModal);
           return Variant();
         }},
        {"ShowDesc", [](ProcessClass&, Args) -> Variant { throw std::bad_alloc(); }},
        {"ShowPrefs", [](ProcessClass&, Args) -> Variant { throw 42; }},
    }};
    return members;
  }
};

// A class that answers by name without the framework's dispatch table, so nothing
// in the plug-in stands between its exception and the host.
class Bare : public velmora::Automation {
 public:
  std::vector<std::string> MemberNames() const override { return {"ProcessActive"}; }
  bool HasMember(std::string_view name) const override { return velmora::EqualsIgnoreCase(name, "ProcessActive"); }
  Variant Invoke(std::string_view, Args) override { throw std::runtime_error("bare member failed"); }
  void PutProperty(std::string_view, const Variant&) override { throw velmora::Error::MemberNotFound(); }
};

const char* const kBareMembers[] = {"ProcessActive"};

}  // namespace

VELMORA_PLUGIN("VelmoraFaulty", velmora::plugin::DescribeClass<ProcessClass>("ProcessClass"),
               (VelmoraClassInfo{"Bare", kBareMembers, 1, []() -> velmora::Automation* { return new Bare(); }}))
