// A deliverable for the web workspace's tests: long work in a progress window that
// yields as the scripts do, so the page can follow it and press Cancel.
#include <array>
#include <chrono>
#include <thread>

#include "velmora/framework/components.h"
#include "velmora/framework/host/explore.h"
#include "velmora/framework/plugin.h"
#include "velmora/framework/ui.h"

namespace {

using velmora::Args;
using velmora::Member;
using velmora::Variant;

constexpr int kSteps = 1500;  // 30 s at 20 ms a step: far longer than any test waits

class ProcessClass : public velmora::Dispatchable<ProcessClass> {
 public:
  static std::span<const Member<ProcessClass>> Members() {
    static const std::array<Member<ProcessClass>, 1> members{{
        {"ProcessActive",
         [](ProcessClass&, Args) {
           auto progress = velmora::New<velmora::PercentProgress>();
           progress->ShowProgress(0, "Long Work", "Working");
           int step = 0;
           try {
             for (; step < kSteps; ++step) {
               progress->UpdateProgress("Step " + std::to_string(step), 100.0 * step / kSteps, 0);
               velmora::DoEvents();
               std::this_thread::sleep_for(std::chrono::milliseconds(20));
             }
           } catch (const velmora::Error& e) {
             progress->CloseProgress();
             if (e.number() != velmora::err::kAbort) throw;
             velmora::MsgBox("Cancelled at step " + std::to_string(step), velmora::mb::kOKOnly, "Long Work");
             return Variant();
           }
           progress->CloseProgress();
           velmora::MsgBox("Done", velmora::mb::kOKOnly, "Long Work");
           return Variant();
         }},
    }};
    return members;
  }
};

}  // namespace

VELMORA_PLUGIN("LongWork", velmora::plugin::DescribeClass<ProcessClass>("ProcessClass"))
