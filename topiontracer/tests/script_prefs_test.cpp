// TopIonTracer's settings: the preferences dialog as the user fills it (one table of
// what is typed and what is shown and stored), the stored defaults, and MScriptPrefs
// as another program reaches it by name.
#include <gtest/gtest.h>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/settings.h"
#include "velmora/framework/testing/error_capture.h"
#include "velmora/framework/testing/locale_text.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::host::testing {
namespace {

using velmora::testing::ErrorText;
using velmora::testing::InUserLocale;

// The same application and section that MScriptPrefs uses, so these tests read what the plug-in
// stores.
constexpr const char* kApp = "Top Ion Tracer";
constexpr const char* kSection = "Script Settings";

// "(none)" marks a key that was never written, which tells a refused OK from a stored one.
std::string Stored(const std::string& key) { return GetAppSetting(kApp, kSection, key, "(none)"); }

TEST(TopIonTracerPreferences, FirstRunShowsTheDefaults) {
  ScriptTestHost host;
  // With nothing stored, the fields show the constructor's defaults. Only the tolerance has a
  // decimal point, so only it depends on the user's separator.
  host.ui()
      .On("Top Ion Tracer")
      .Expect("startMass", "Text", "100")
      .Expect("stopMass", "Text", "1000")
      .Expect("massTol", "Text", InUserLocale("0.5"))
      .Expect("minThres", "Text", "10")
      .Expect("ADCCmb", "Text", "1")
      .Expect("ADCCmb", "ListCount", "12")
      .Expect("ADCChck", "Value", "0")
      .Click("SaveBtn");
  // Naming ShowPrefs calls that member directly, without the modifier-key logic of ProcessActive.
  host.Run("TopIonTracer", "ShowPrefs");
  EXPECT_TRUE(MessageTexts(host.ui()).empty());
  // OK with the defaults unchanged still stores them.
  EXPECT_EQ(Stored("Mass Tolerance"), InUserLocale("0.5"));
  EXPECT_EQ(Stored("Overlay ADC"), "0");
}

// What the user types, in the order OK takes it, and what follows: the message (the
// dialog then stays open and stores nothing) or the six stored texts.
TEST(TopIonTracerPreferences, OkChecksEachFieldInTurnAndStoresOnlyAWholeValidSet) {
  // Notes on the cases below: "1OO" has the letter O, not zeros. An empty tolerance fails
  // conversion with Type mismatch. Zero and negative tolerances are stored because massTol has no
  // check.
  struct Case {
    const char* name;
    const char* start;
    const char* stop;
    const char* tolerance;
    const char* threshold;
    const char* channel;
    int16_t overlay;
    const char* message;  // empty: stored
  } cases[] = {
      {"typical", "150.5", "900", "0.02", "1000000", "3", 1, ""},
      {"stop equal to start", "500", "500", "0.5", "10", "1", 0,
       "Top Ion Tracer Error: The stop mass must be higher than the start mass."},
      {"stop below start", "500", "499.9", "0.5", "10", "1", 0,
       "Top Ion Tracer Error: The stop mass must be higher than the start mass."},
      {"threshold below one count", "100", "1000", "0.5", "0.99", "1", 0,
       "Top Ion Tracer Error: The intensity threshold must be set to 1 count or more."},
      {"threshold of one count", "100", "1000", "0.5", "1", "1", 0, ""},
      {"channel 16, beyond the list", "100", "1000", "0.5", "10", "16", 0, ""},
      {"channel 17", "100", "1000", "0.5", "10", "17", 0,
       "Top Ion Tracer Error: The valid ADC channel number is a number from 1 to 16."},
      {"channel 0", "100", "1000", "0.5", "10", "0", 0,
       "Top Ion Tracer Error: The valid ADC channel number is a number from 1 to 16."},
      {"channel 2.5 rounds to the even 2", "100", "1000", "0.5", "10", "2.5", 0, ""},
      {"empty tolerance", "100", "1000", "", "10", "1", 0, "Top Ion Tracer Error: Type mismatch"},
      {"start mass not a number", "1OO", "1000", "0.5", "10", "1", 0, "Top Ion Tracer Error: Type mismatch"},
      {"zero tolerance", "100", "1000", "0", "10", "1", 0, ""},
      {"negative tolerance", "100", "1000", "-0.5", "10", "1", 0, ""},
  };
  // A new host per case: the refused cases expect "Start Mass" to be unstored, so no case may see
  // settings another case stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTestHost host;
    auto& dialog = host.ui().On("Top Ion Tracer");
    // The fields are set in the order Save reads them; InUserLocale turns the decimal points into
    // the user's separator.
    dialog.Set("startMass", InUserLocale(c.start))
        .Set("stopMass", InUserLocale(c.stop))
        .Set("massTol", InUserLocale(c.tolerance))
        .Set("minThres", InUserLocale(c.threshold))
        .Set("ADCCmb", InUserLocale(c.channel))
        .Check("ADCChck", c.overlay)
        .Click("SaveBtn");
    const bool refused = *c.message != '\0';
    // A refused OK leaves the dialog open with the typed text, so the test checks startMass and
    // then closes the dialog with Cancel.
    if (refused) dialog.Expect("startMass", "Text", InUserLocale(c.start)).Click("theCancel");
    host.Run("TopIonTracer", "ShowPrefs");

    const auto boxes = MessageBoxes(host.ui());
    if (refused) {
      // Exactly one box is expected: the message Save showed, under the title ShowErrorMessage
      // gives every error.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, c.message);
      EXPECT_EQ(boxes[0].title, "Top Ion Tracer Error");
      // Nothing was written, because SavePrefs comes after the checks.
      EXPECT_EQ(Stored("Start Mass"), "(none)");
      continue;
    }
    // Streaming the first box's text names any unexpected message when the assertion fails.
    ASSERT_TRUE(boxes.empty()) << boxes[0].text;
    EXPECT_EQ(Stored("Start Mass"), InUserLocale(c.start));
    EXPECT_EQ(Stored("Stop Mass"), InUserLocale(c.stop));
    EXPECT_EQ(Stored("Mass Tolerance"), InUserLocale(c.tolerance));
    EXPECT_EQ(Stored("Threshold (counts)"), InUserLocale(c.threshold));
    // The channel is stored with std::to_string, so no separator applies; "2.5" was rounded to 2
    // by ToInt16 before storing.
    EXPECT_EQ(Stored("ADC Channel"), std::string(c.channel) == "2.5" ? "2" : c.channel);
    EXPECT_EQ(Stored("Overlay ADC"), c.overlay == 1 ? "1" : "0");
  }
}

TEST(TopIonTracerPreferences, StoredSettingsReachTheDialogAndOtherPrograms) {
  ScriptTestHost host;
  // Only three keys are written; the rest read as defaults.
  SaveAppSettings(kApp, kSection,
                  {{"Start Mass", InUserLocale("120.25")}, {"Overlay ADC", "1"}, {"ADC Channel", "14"}});
  host.ui()
      .On("Top Ion Tracer")
      .Expect("startMass", "Text", InUserLocale("120.25"))
      .Expect("ADCChck", "Value", "1")
      .Expect("ADCCmb", "Text", "14")
      .Click("theCancel");
  host.Run("TopIonTracer", "ShowPrefs");

  // Another program, by name: a refused value keeps the one held.
  auto prefs = As<Automation>(CreateObject("TopIonTracer.MScriptPrefs"));
  EXPECT_DOUBLE_EQ(prefs->Invoke("MinMass").ToDouble(), 120.25);
  EXPECT_TRUE(prefs->Invoke("UseADC").ToBool());
  // MaxMass equal to the held MinMass of 120.25 is refused; the error text is the number, a colon
  // and the description.
  EXPECT_EQ(ErrorText([&] { prefs->PutProperty("MaxMass", Variant(120.25)); }),
            "14: The stop mass must be higher than the start mass.");
  EXPECT_EQ(ErrorText([&] { prefs->PutProperty("ADCChannel", Variant(int16_t{17})); }),
            "55: The valid ADC channel number is a number from 1 to 16.");
  EXPECT_EQ(ErrorText([&] { prefs->PutProperty("BPCThreshold", Variant(0.5)); }),
            "34: The intensity threshold must be set to 1 count or more.");
  // The refused 17 left the held channel 14 in place.
  EXPECT_EQ(prefs->Invoke("ADCChannel").ToInt16(), 14);
  // The names follow the order of the Members table.
  EXPECT_EQ(prefs->MemberNames(),
            (std::vector<std::string>{"SavePrefs", "UseADC", "massTol", "BPCThreshold", "MinMass", "MaxMass",
                                      "ADCChannel"}));
  prefs->PutProperty("MaxMass", Variant(800.0));
  prefs->PutProperty("UseADC", Variant(false));
  prefs->Invoke("SavePrefs");
  // GeneralNumber writes 800 with no decimals.
  EXPECT_EQ(Stored("Stop Mass"), "800");
  EXPECT_EQ(Stored("Overlay ADC"), "0");

  // "Overlay ADC" other than 1 reads as off; a stored text that is no number fails
  // the creation with the conversion's error.
  SaveAppSetting(kApp, kSection, "Overlay ADC", "2");
  // "2" is not 1, so UseADC reads false.
  EXPECT_FALSE(As<Automation>(CreateObject("TopIonTracer.MScriptPrefs"))->Invoke("UseADC").ToBool());
  SaveAppSetting(kApp, kSection, "Mass Tolerance", "wide");
  EXPECT_EQ(velmora::testing::ErrorNumberOf([] { CreateObject("TopIonTracer.MScriptPrefs"); }), 13);
}

TEST(TopIonTracerPlugIn, DeclaresTheFullContractAndItsSettingsClass) {
  ScriptTestHost host;
  // The seven names follow ProcessClass::Members in order.
  EXPECT_EQ(As<Automation>(CreateObject("TopIonTracer.ProcessClass"))->MemberNames(),
            (std::vector<std::string>{"ProcessActive", "ShowDesc", "BatchStart", "BatchEnd", "SampleStart", "ShowPrefs",
                                      "SampleEnd"}));
  // The description's only button, Command1, carries the caption "Continue".
  host.ui().On("Top Ion Tracer Description").Expect("Command1", "Caption", "Continue").Click("Command1");
  host.Run("TopIonTracer", "ShowDesc");
}

TEST(TopIonTracerPreferences, ModifierKeysDecideWhichDialogsComeFirstAndCancelStopsTheRun) {
  // Control and Shift both held: only the preferences; Cancel there ends the run
  // before anything is read (no document is open, which the run would report).
  {
    ScriptTestHost host;
    // The first argument is Shift, as the Shift-alone case below shows.
    host.ui().SetModifiers(true, true);
    // Cancel sets the flag, so ProcessActive returns before MAnProcessing is built.
    host.ui().On("Top Ion Tracer").Click("theCancel");
    host.Run("TopIonTracer");
    EXPECT_TRUE(MessageTexts(host.ui()).empty());
  }
  // Shift alone: the description, then the preferences.
  {
    ScriptTestHost host;
    host.ui().SetModifiers(true, false);
    // The steps are given in the order the dialogs appear: the description first, then the
    // preferences.
    host.ui().On("Top Ion Tracer Description").Click("Command1");
    host.ui().On("Top Ion Tracer").Click("theCancel");
    host.Run("TopIonTracer");
    EXPECT_TRUE(MessageTexts(host.ui()).empty());
  }
}

}  // namespace
}  // namespace velmora::host::testing
