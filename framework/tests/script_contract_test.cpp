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

// A setting the object keeps itself (Count) and one it reaches in a holder that all
// such objects share (SharedShown).
struct SharedDisplay {
  bool Shown() const { return shown; }
  void Shown(bool value) { shown = value; }
  bool shown = false;
};

SharedDisplay& TheSharedDisplay() {
  static SharedDisplay display;
  return display;
}

class Settings : public Dispatchable<Settings> {
 public:
  static SharedDisplay& DisplayOf(Settings&) { return TheSharedDisplay(); }
  static std::span<const Member<Settings>> Members() {
    using S = Settings;
    using D = SharedDisplay;
    static const Member<Settings> members[] = {
        PropertyMember<S, &Self<S>, static_cast<int32_t (S::*)() const>(&S::Count),
                       static_cast<void (S::*)(int32_t)>(&S::Count)>("Count"),
        PropertyMember<S, &DisplayOf, static_cast<bool (D::*)() const>(&D::Shown),
                       static_cast<void (D::*)(bool)>(&D::Shown)>("SharedShown")};
    return members;
  }
  int32_t Count() const { return count; }
  void Count(int32_t value) {
    if (value < 1) throw Error(5, "The count must be 1 or more.");
    count = value;
  }
  int32_t count = 3;
};

TEST(ScriptContract, PropertyMembersReadWithoutAnArgumentAndWriteWithOneOrByPut) {
  Settings settings;
  Automation& object = settings;
  EXPECT_EQ(object.Invoke("Count").ToInt32(), 3);
  std::vector<Variant> five = {Variant("5")};  // converted to the value's own type
  EXPECT_TRUE(object.Invoke("Count", five).IsEmpty());
  EXPECT_EQ(settings.count, 5);
  object.PutProperty("count", Variant(int16_t{7}));
  EXPECT_EQ(object.Invoke("Count").ToInt32(), 7);
  // The setter's own refusal reaches the caller, and the value stays.
  try {
    object.PutProperty("Count", Variant(0.0));
    FAIL() << "a count of 0 was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 5);
  }
  EXPECT_EQ(settings.count, 7);

  // A holder other than the object: every object reads and writes the shared one.
  object.PutProperty("SharedShown", Variant(true));
  EXPECT_TRUE(TheSharedDisplay().shown);
  EXPECT_TRUE(Settings().Invoke("SharedShown").ToBool());
}

}  // namespace
}  // namespace velmora
