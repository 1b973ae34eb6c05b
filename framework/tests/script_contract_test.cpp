// A deliverable's ProcessClass answers exactly the members it declares, in its order.

#include "velmora/framework/script_contract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora {
namespace {

// Declares ProcessActive alone, like RangeTracer or NoiseGauge.
class MainDialogOnly : public ProcessClassBase<MainDialogOnly> {
 public:
  static std::span<const Member<MainDialogOnly>> Members() {
    static const Member<MainDialogOnly> members[] = {contract::ProcessActive<MainDialogOnly>()};
    return members;
  }
  void ProcessActive() override { ++runs; }
  int runs = 0;
};

// BroadbandToggle's order: ShowPrefs after SampleEnd.
class PrefsLast : public ProcessClassBase<PrefsLast> {
 public:
  static std::span<const Member<PrefsLast>> Members() {
    static const Member<PrefsLast> members[] = {
        contract::ProcessActive<PrefsLast>(), contract::ShowDesc<PrefsLast>(),   contract::BatchStart<PrefsLast>(),
        contract::BatchEnd<PrefsLast>(),      contract::SampleStart<PrefsLast>(), contract::SampleEnd<PrefsLast>(),
        contract::ShowPrefs<PrefsLast>()};
    return members;
  }
  void SampleStart(std::string& fileName, int16_t& sampleIndex) override {
    seen = fileName + "#" + std::to_string(sampleIndex);
  }
  std::string seen;
};

TEST(ScriptContract, OnlyDeclaredMembersAreAnsweredInDeclaredOrder) {
  // The host sees every script through its automation interface.
  MainDialogOnly script;
  Automation& only = script;
  EXPECT_EQ(only.MemberNames(), std::vector<std::string>{"ProcessActive"});
  EXPECT_TRUE(only.HasMember("processactive"));
  for (const char* absent : {"ShowDesc", "ShowPrefs", "BatchStart", "SampleEnd"}) {
    EXPECT_FALSE(only.HasMember(absent)) << absent;
  }
  only.Invoke("ProcessActive");
  script.Invoke("processactive");  // also callable by name on the class itself
  EXPECT_EQ(script.runs, 2);
  try {
    only.Invoke("ShowDesc");
    FAIL() << "ShowDesc answered";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kMemberNotFound);
  }

  PrefsLast prefs_last;
  EXPECT_EQ(prefs_last.MemberNames(), (std::vector<std::string>{"ProcessActive", "ShowDesc", "BatchStart", "BatchEnd",
                                                                "SampleStart", "SampleEnd", "ShowPrefs"}));
}

TEST(ScriptContract, SampleHooksTakeTheirArgumentsByReference) {
  PrefsLast prefs_last;
  Automation& script = prefs_last;
  std::vector<Variant> args = {Variant("C:\\Data\\run.vdat"), Variant(int16_t{3})};
  script.Invoke("SampleStart", args);
  EXPECT_EQ(prefs_last.seen, "C:\\Data\\run.vdat#3");
  EXPECT_EQ(args[0].ToString(), "C:\\Data\\run.vdat");
  EXPECT_EQ(args[1].ToInt16(), 3);
  // The empty hooks succeed and change nothing.
  script.Invoke("SampleEnd", args);
  script.Invoke("BatchStart");
  EXPECT_EQ(args[1].ToInt16(), 3);
  // A sample index beyond 16 bits is the platform's overflow.
  std::vector<Variant> too_big = {Variant("f"), Variant(int32_t{40000})};
  try {
    script.Invoke("SampleStart", too_big);
    FAIL() << "no overflow";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), err::kOverflow);
  }
}

}  // namespace
}  // namespace velmora
