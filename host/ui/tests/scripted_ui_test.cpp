// The scripted driver runs forms the way a user would, from queued actions, and
// keeps a transcript of everything the user saw.

#include "velmora/host/ui/scripted_ui.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "velmora/framework/forms.h"
#include "velmora/framework/script_contract.h"
#include "velmora/framework/script_description.h"

namespace velmora {
namespace {

// Installs a fresh driver for one test and removes it afterwards.
class DriverTest : public ::testing::Test {
 protected:
  // A new driver is made and installed before each test, so queued actions and transcript lines
  // never carry over from an earlier test.
  void SetUp() override {
    ui_ = std::make_shared<ScriptedUi>();
    SetCurrentUi(ui_);
  }
  // The current UI is cleared even when a test has installed its own driver in place of the
  // fixture's, so no later code reaches a driver from this test.
  void TearDown() override { SetCurrentUi(nullptr); }

  // Valid only between SetUp and TearDown, while ui_ holds the driver.
  ScriptedUi& ui() { return *ui_; }

 private:
  std::shared_ptr<ScriptedUi> ui_;
};

// Runs the callable and turns a thrown Error into its number, storing its description in message.
// It returns 0 when nothing is thrown and then leaves message as it was. Tests compare the result
// with ScriptedUi::kRunFailed; exceptions of other types pass through.
int32_t RunFailsWith(const std::function<void()>& run, std::string& message) {
  try {
    run();
  } catch (const Error& e) {
    message = e.description();
    return e.number();
  }
  return 0;
}

// A small child dialog, shown modally from the main test dialog.
class ChildDialog : public Form {
 public:
  // The click copies the typed name into result before unloading, so a caller holding the form can
  // still read it after Show returns.
  ChildDialog() : Form("frmChild"), Name(Add<TextBox>("txtName")), OK(Add<CommandButton>("cmdOK")) {
    SetCaption("Child");
    OK.Click = [this] {
      result = Name.Text();
      Unload();
    };
  }
  TextBox& Name;
  CommandButton& OK;
  std::string result;
};

// A dialog with one of each control the scripts use, logging its events.
class TestDialog : public Form {
 public:
  // Both option buttons take index 0, so scripts address them as "MassOpt(0)" and "FormOpt(0)".
  // WidthTxt lives on tab 1 of SSTab1, so it can be set only once that tab is chosen. cmdDisabled
  // is disabled, which gives the failure case for a control that cannot be used.
  TestDialog()
      : Form("frmTest"),
        Sigma(Add<TextBox>("sigma", Bounds{840, 240, 375, 315})),
        Overlay(Add<CheckBox>("chkOverlay")),
        Frame1(Add<Frame>("Frame1")),
        MassOpt(Add<OptionButton>("MassOpt", 0)),
        FormOpt(Add<OptionButton>("FormOpt", 0)),
        Polarity(Add<ComboBox>("PolarityCmb")),
        Samples(Add<ListBox>("lstAvail")),
        Tabs(Add<TabControl>("SSTab1")),
        Width(Add<TextBox>("WidthTxt")),
        Go(Add<CommandButton>("cmdGo")),
        Child(Add<CommandButton>("cmdChild")),
        Disabled(Add<CommandButton>("cmdDisabled")),
        FileMenu(Add<Menu>("mnuFile")),
        Exit(Add<Menu>("mnuExit")) {
    SetCaption("Test Dialog");
    SetClientSize(4965, 1500);
    // Both option buttons share Frame1 as one group, and MassOpt starts selected, so checking
    // FormOpt(0) clears MassOpt.
    MassOpt.SetContainer(Frame1);
    FormOpt.SetContainer(Frame1);
    MassOpt.SetValue(true);
    // As a dropdown list the combo only accepts one of its items; choosing "0" fails and names the
    // items "+" and "-".
    Polarity.SetStyle(ComboBox::kDropdownList);
    Polarity.AddItem("+");
    Polarity.AddItem("-");
    Samples.AddItem("Blank");
    // NewIndex is the index of the item just added, so "Blank" carries 1 and "QC" carries 2;
    // choosing QC logs "lstAvail Click 2".
    Samples.SetItemData(Samples.NewIndex(), 1);
    Samples.AddItem("QC");
    Samples.SetItemData(Samples.NewIndex(), 2);
    Tabs.SetTabs(2);
    Tabs.SetTabCaption(0, "Neutral Losses");
    Tabs.SetTabCaption(1, "Options");
    // Index 1 is the "Options" tab, so this field stays unusable while tab 0 is shown.
    Width.SetContainer(Tabs, 1);
    Disabled.SetEnabled(false);
    // mnuExit hangs under mnuFile and is reached in scripts with Menu("mnuExit").
    Exit.SetParentMenu("mnuFile");

    OnLoad = [this] { log.push_back("Load"); };
    // The flag is cleared after being read, so a refusal holds for one close only. The mode logged
    // is 1 when the form's code calls Unload and 0 for the close box, as the expected logs show.
    OnQueryUnload = [this](bool& cancel, int16_t mode) {
      log.push_back("QueryUnload " + std::to_string(mode));
      cancel = refuseClose;
      refuseClose = false;
    };
    OnUnload = [this](bool&) { log.push_back("Unload"); };
    // Change fires with the new text when the driver sets the field; LostFocus follows when the
    // driver moves on to the next control.
    Sigma.Change = [this] { log.push_back("sigma Change " + Sigma.Text()); };
    Sigma.LostFocus = [this] { log.push_back("sigma LostFocus"); };
    Overlay.Click = [this] { log.push_back("chkOverlay Click " + std::to_string(Overlay.Value())); };
    FormOpt.Click = [this] { log.push_back("FormOpt(0) Click"); };
    Polarity.Click = [this] { log.push_back("PolarityCmb Click " + Polarity.Text()); };
    // Logs the item data of the selected row rather than its text.
    Samples.Click = [this] { log.push_back("lstAvail Click " + std::to_string(Samples.ItemData(Samples.ListIndex()))); };
    // PreviousTab gives the tab shown before the switch, so choosing "Options" from the start logs
    // "from 0".
    Tabs.Click = [this] { log.push_back("SSTab1 Click from " + std::to_string(Tabs.PreviousTab())); };
    // The form unloads only on Yes; any other answer leaves it open. With sigma empty the question
    // reads "Extract with sigma ?", which the failure cases expect.
    Go.Click = [this] {
      if (MsgBox("Extract with sigma " + Sigma.Text() + "?", mb::kYesNo + mb::kQuestion, "Test") == MsgBoxResult::Yes) {
        MsgBox("Done.", mb::kOKOnly + mb::kInformation, "Test");
        Unload();
      }
    };
    // Show(kModal) blocks until the child closes, so the child's queued actions run first and this
    // log line sees its result.
    Child.Click = [this] {
      auto child = std::make_shared<ChildDialog>();
      child->Show(kModal);
      log.push_back("child gave " + child->result);
    };
    Exit.Click = [this] { Unload(); };
  }

  TextBox& Sigma;
  CheckBox& Overlay;
  Frame& Frame1;
  OptionButton& MassOpt;
  OptionButton& FormOpt;
  ComboBox& Polarity;
  ListBox& Samples;
  TabControl& Tabs;
  TextBox& Width;
  CommandButton& Go;
  CommandButton& Child;
  CommandButton& Disabled;
  Menu& FileMenu;
  Menu& Exit;
  std::vector<std::string> log;
  // Set by a test to refuse the next close in OnQueryUnload.
  bool refuseClose = false;
};

TEST_F(DriverTest, RunsAFormFromQueuedActionsAndKeepsTheTranscript) {
  auto form = std::make_shared<TestDialog>();
  // Actions for one form run in the order queued. Setting WidthTxt works only because SSTab1 was
  // switched to "Options" just before.
  ui().On("Test Dialog")
      .Set("sigma", "3")
      .Check("chkOverlay")
      .Check("FormOpt(0)")
      .Choose("PolarityCmb", "-")
      .Choose("lstAvail", "QC")
      .Choose("SSTab1", "Options")
      .Set("WidthTxt", "0.5")
      .Click("cmdGo");
  // The answer is matched to the box by part of its text, here the start of "Extract with sigma
  // 3?".
  ui().Answer("Extract with sigma", MsgBoxResult::Yes);
  // Returns once the form has unloaded; cmdGo's Yes branch is what closes it.
  form->Show(kModal);
  // Throws if any queued action or answer is left unused.
  ui().ExpectFinished();

  EXPECT_FALSE(form->IsLoaded());
  EXPECT_EQ(form->Width.Text(), "0.5");
  EXPECT_TRUE(form->FormOpt.Value());
  EXPECT_FALSE(form->MassOpt.Value());
  // WidthTxt has no Change handler and MassOpt no Click handler, so neither appears in the log;
  // QueryUnload 1 comes from the Unload call in cmdGo's handler.
  const std::vector<std::string> expected_log = {
      "Load",
      "sigma Change 3",
      "sigma LostFocus",
      "chkOverlay Click 1",
      "FormOpt(0) Click",
      "PolarityCmb Click -",
      "lstAvail Click 2",
      "SSTab1 Click from 0",
      "QueryUnload 1",
      "Unload",
  };
  EXPECT_EQ(form->log, expected_log);
  // The second box had no queued answer; being OK-only it takes OK, marked "(by default)".
  EXPECT_EQ(ui().TranscriptText(),
            "form \"frmTest\" shown, caption \"Test Dialog\"\n"
            "msgbox \"Test\" buttons YesNo icon Question -> Yes\n"
            "  | Extract with sigma 3?\n"
            "msgbox \"Test\" buttons OK icon Information -> OK (by default)\n"
            "  | Done.\n"
            "form \"frmTest\" closed\n");
}

// Actions are grouped per form; On accepts the form name as well as its caption. The child's group
// is used while the child is open, then the next frmTest group resumes.
TEST_F(DriverTest, NestedModalFormsConsumeTheirOwnActionsInOrder) {
  auto form = std::make_shared<TestDialog>();
  ui().On("frmTest").Click("cmdChild");
  ui().On("Child").Set("txtName", "QC 1").Click("cmdOK");
  ui().On("frmTest").Menu("mnuExit");
  form->Show(kModal);
  ui().ExpectFinished();

  EXPECT_EQ(form->log.back(), "Unload");
  EXPECT_NE(std::find(form->log.begin(), form->log.end(), "child gave QC 1"), form->log.end());
  EXPECT_EQ(ui().TranscriptText(),
            "form \"frmTest\" shown, caption \"Test Dialog\"\n"
            "form \"frmChild\" shown, caption \"Child\"\n"
            "form \"frmChild\" closed\n"
            "form \"frmTest\" closed\n");
}

// The queue for frmTest runs out while it is still open, which fails the run with kRunFailed.
TEST_F(DriverTest, AFormLeftOpenWithNothingQueuedFailsTheRunNamingIt) {
  auto form = std::make_shared<TestDialog>();
  ui().On("frmTest").Set("sigma", "2");
  std::string message;
  EXPECT_EQ(RunFailsWith([&] { form->Show(kModal); }, message), ScriptedUi::kRunFailed);
  EXPECT_EQ(message, "The form 'frmTest' (\"Test Dialog\") is open and no action is queued for it");
  // The form is ended without its handlers; the failure stays with the driver.
  EXPECT_FALSE(form->IsLoaded());
  // No LostFocus, QueryUnload or Unload entry follows, showing the form was ended without its
  // handlers.
  EXPECT_EQ(form->log.back(), "sigma Change 2");
  ASSERT_TRUE(ui().Failure().has_value());
  // The stored failure is raised again by ExpectFinished.
  EXPECT_THROW(ui().ExpectFinished(), Error);
  EXPECT_EQ(ui().TranscriptText(),
            "form \"frmTest\" shown, caption \"Test Dialog\"\n"
            "run failed: The form 'frmTest' (\"Test Dialog\") is open and no action is queued for it\n");
}

// Nothing is queued for the child, so its Show fails, and the catch block's MsgBox raises the same
// failure instead of showing a box.
TEST_F(DriverTest, AFailureCaughtByTheScriptStillReachesTheCaller) {
  // A member that guards its body and reports errors in a message box must not hide
  // a failed run: the report itself raises the failure again.
  auto member = [] {
    try {
      // DefaultInstance makes the child on demand; with no actions queued for "Child", the open
      // form has nothing to do.
      DefaultInstance<ChildDialog>()->Show(kModal);
    } catch (const Error& e) {
      MsgBox("Error:  " + e.description(), mb::kOKOnly, "Script");
    }
  };
  std::string message;
  EXPECT_EQ(RunFailsWith(member, message), ScriptedUi::kRunFailed);
  EXPECT_EQ(message, "The form 'frmChild' (\"Child\") is open and no action is queued for it");
}

// Each case queues a single faulty item and expects the full message, which names the form, the
// action as written and the reason.
TEST_F(DriverTest, FailuresNameTheFormTheActionAndTheReason) {
  struct Case {
    const char* what;
    std::function<void(ScriptedUi&)> queue;
    const char* message;
  } cases[] = {
      {"another form",
       [](ScriptedUi& ui) { ui.Enqueue("frmOther", action::Click{"cmdOK"}, "run.session:7"); },
       "The action click cmdOK on form 'frmOther' (run.session:7) is addressed to the form 'frmOther', but the "
       "form 'frmTest' (\"Test Dialog\") is open"},
      {"no such control", [](ScriptedUi& ui) { ui.On("frmTest").Click("cmdNone"); },
       "The form 'frmTest' (\"Test Dialog\") has no control 'cmdNone' (click cmdNone on form 'frmTest')"},
      {"disabled button", [](ScriptedUi& ui) { ui.On("frmTest").Click("cmdDisabled"); },
       "CommandButton cmdDisabled cannot be used: it is disabled (click cmdDisabled on form 'frmTest')"},
      {"tab not shown", [](ScriptedUi& ui) { ui.On("frmTest").Set("WidthTxt", "1"); },
       "TextBox WidthTxt cannot be used: it is on the tab \"Options\" of SSTab1, which is not shown (set WidthTxt "
       "\"1\" on form 'frmTest')"},
      {"missing item", [](ScriptedUi& ui) { ui.On("frmTest").Choose("PolarityCmb", "0"); },
       "ComboBox PolarityCmb has no item \"0\"; its items: \"+\", \"-\" (choose PolarityCmb \"0\" on form "
       "'frmTest')"},
      {"answer with no box", [](ScriptedUi& ui) { ui.Answer("Sure", MsgBoxResult::Yes); },
       "The form 'frmTest' (\"Test Dialog\") is open and waits for an action, but the next queued item is answer "
       "\"Sure\" Yes: the box or dialog it answers did not appear"},
      {"question without answer", [](ScriptedUi& ui) { ui.On("frmTest").Click("cmdGo"); },
       "A message box titled \"Test\" with the buttons YesNo appeared, saying \"Extract with sigma ?\", and no "
       "answer is queued for it"},
      {"answer not a button",
       [](ScriptedUi& ui) {
         // sigma is never set, so the box asks "Extract with sigma ?".
         ui.On("frmTest").Click("cmdGo");
         // OK is not among the YesNo buttons, so the answer fails the run.
         ui.Answer("Extract", MsgBoxResult::OK);
       },
       "The answer OK (answer \"Extract\" OK) is not a button of the message box \"Extract with sigma ?\", whose "
       "buttons are YesNo"},
      {"unknown key", [](ScriptedUi& ui) { ui.On("frmTest").Key("sigma", "Hyper"); },
       "Unknown key name 'Hyper' (key sigma Hyper on form 'frmTest')"},
  };
  // Each case installs its own driver over the fixture's, so no queue leaks from one case into the
  // next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto driver = std::make_shared<ScriptedUi>();
    SetCurrentUi(driver);
    c.queue(*driver);
    // The form is made after queueing, so its Show meets exactly the case's queue.
    auto form = std::make_shared<TestDialog>();
    std::string message;
    EXPECT_EQ(RunFailsWith([&] { form->Show(kModal); }, message), ScriptedUi::kRunFailed);
    EXPECT_EQ(message, c.message);
    EXPECT_FALSE(form->IsLoaded());
  }
}

// Expect compares a property as the user sees it, always as a string: counts, list items, "False"
// for disabled and "1" for a selected option button.
TEST_F(DriverTest, ExpectChecksWhatTheUserSeesOnTheForm) {
  auto form = std::make_shared<TestDialog>();
  // A test may keep the form's action list and add to it step by step.
  auto& dialog = ui().On("frmTest");
  dialog.Expect("PolarityCmb", "ListCount", "2").Expect("PolarityCmb", "List(1)", "-");
  // "#1" chooses by index, so row 1 ("QC") becomes the list's Text.
  dialog.Choose("lstAvail", "#1").Expect("lstAvail", "Text", "QC").Expect("cmdDisabled", "enabled", "False");
  dialog.Expect("MassOpt(0)", "Value", "1").Expect("SSTab1", "TabCaption(1)", "Options");
  // sigma was never set, so its Text is "" and this check fails the run.
  dialog.Expect("sigma", "Text", "3");
  std::string message;
  EXPECT_EQ(RunFailsWith([&] { form->Show(kModal); }, message), ScriptedUi::kRunFailed);
  EXPECT_EQ(message, "TextBox sigma Text is \"\", expected \"3\" (expect sigma Text \"3\" on form 'frmTest')");

  auto driver = std::make_shared<ScriptedUi>();
  SetCurrentUi(driver);
  // A property the control does not have fails the run.
  driver->On("frmTest").Expect("sigma", "Rows", "1");
  EXPECT_EQ(RunFailsWith([&] { std::make_shared<TestDialog>()->Show(kModal); }, message), ScriptedUi::kRunFailed);
  EXPECT_EQ(message, "TextBox sigma has no property 'Rows' (expect sigma Rows \"1\" on form 'frmTest')");

  // An item the list does not hold is said as such: beyond its end, or in a list
  // that is empty.
  driver = std::make_shared<ScriptedUi>();
  SetCurrentUi(driver);
  // Index 5 lies past the two items, and the message gives the valid range List(0) to List(1).
  driver->On("frmTest").Expect("lstAvail", "List(5)", "QC");
  EXPECT_EQ(RunFailsWith([&] { std::make_shared<TestDialog>()->Show(kModal); }, message), ScriptedUi::kRunFailed);
  EXPECT_EQ(message, "ListBox lstAvail has no item List(5): it holds 2 (List(0) to List(1)) "
                     "(expect lstAvail List(5) \"QC\" on form 'frmTest')");
  driver = std::make_shared<ScriptedUi>();
  SetCurrentUi(driver);
  // Inspect runs the callback on the open form; clearing the list here means the next Expect meets
  // an empty list.
  driver->On("frmTest")
      .Inspect("the list emptied", [](Form& form) { dynamic_cast<ListBox&>(*form.Find("lstAvail")).Clear(); })
      .Expect("lstAvail", "List(0)", "QC");
  EXPECT_EQ(RunFailsWith([&] { std::make_shared<TestDialog>()->Show(kModal); }, message), ScriptedUi::kRunFailed);
  EXPECT_EQ(message, "ListBox lstAvail has no item List(0): the list is empty "
                     "(expect lstAvail List(0) \"QC\" on form 'frmTest')");
}

TEST_F(DriverTest, UnusedActionsAreReportedAfterTheRun) {
  auto form = std::make_shared<TestDialog>();
  // Close ends the form, so the click queued after it is never reached.
  ui().On("frmTest").Close();
  ui().Enqueue("frmTest", action::Click{"cmdGo"}, "run.session:12");
  form->Show(kModal);
  std::string message;
  // The leftover is found only when ExpectFinished checks the queue, not by Show.
  EXPECT_EQ(RunFailsWith([&] { ui().ExpectFinished(); }, message), ScriptedUi::kRunFailed);
  EXPECT_EQ(message, "1 queued action was never used; the first: click cmdGo on form 'frmTest' (run.session:12)");
}

TEST_F(DriverTest, CloseBoxAsksQueryUnloadWhichMayRefuse) {
  auto form = std::make_shared<TestDialog>();
  form->refuseClose = true;
  // The first close is refused through refuseClose and the second succeeds, both with mode 0.
  ui().On("frmTest").Close().Close();
  form->Show(kModal);
  ui().ExpectFinished();
  // The last three log entries are the two close attempts and the final Unload.
  const std::vector<std::string> tail(form->log.end() - 3, form->log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"QueryUnload 0", "QueryUnload 0", "Unload"}));
}

TEST_F(DriverTest, InputBoxesAndFileDialogsTakeQueuedAnswers) {
  // Queued input answers are used in order; nullopt stands for Cancel, which InputBox returns as
  // "".
  ui().Input("Sample Number", "2").Input("Sample Number", std::nullopt);
  // An empty path answers a file dialog with Cancel.
  ui().File("/data/control.vdat", "Select control").File("");
  EXPECT_EQ(InputBox("Sample Number:", "Loss Hunter", "1"), "2");
  EXPECT_EQ(InputBox("Sample Number:", "Loss Hunter", "1"), "");
  FileDialogRequest request{"Select control file ", "Velmora Files (*.vdat)|*.vdat", "/data", ""};
  EXPECT_EQ(CurrentUi().OpenFileDialog(request), "/data/control.vdat");
  EXPECT_EQ(CurrentUi().SaveFileDialog({"Save file ", "", "", "*.txt"}), "");
  ui().ExpectFinished();
  EXPECT_EQ(ui().TranscriptText(),
            "inputbox \"Loss Hunter\" default \"1\" -> \"2\"\n"
            "  | Sample Number:\n"
            "inputbox \"Loss Hunter\" default \"1\" -> cancel\n"
            "  | Sample Number:\n"
            "open dialog \"Select control file \" filter \"Velmora Files (*.vdat)|*.vdat\" folder \"/data\" name \"\" "
            "-> \"/data/control.vdat\"\n"
            "save dialog \"Save file \" filter \"\" folder \"\" name \"*.txt\" -> cancel\n");

  std::string message;
  // No input answer is queued, so the input box fails the run.
  EXPECT_EQ(RunFailsWith([] { InputBox("New name", "T", ""); }, message), ScriptedUi::kRunFailed);
  EXPECT_EQ(message, "An input box titled \"T\" appeared, asking \"New name\", and no input is queued for it");
}

TEST_F(DriverTest, ModifierKeysAreWhatTheCallerHolds) {
  // No modifier is held until the test sets one.
  EXPECT_FALSE(ModifierKeys::Sample().shift);
  // The first argument is Shift and the second Control, as the checks below show.
  ui().SetModifiers(true, false);
  ModifierKeys keys = ModifierKeys::Sample();
  EXPECT_TRUE(keys.shift);
  EXPECT_FALSE(keys.control);
  ui().SetKeyDown(vk::kControl, true);
  EXPECT_TRUE(IsKeyDown(vk::kControl));
  // SetModifiers also releases Control pressed with SetKeyDown, since both keys read as up
  // afterwards.
  ui().SetModifiers(false, false);
  EXPECT_FALSE(IsKeyDown(vk::kShift));
  EXPECT_FALSE(IsKeyDown(vk::kControl));
}

TEST_F(DriverTest, ShellAndSendKeysAreRecorded) {
  std::string opened;
  // The hook receives the command string given to Shell.
  ui().SetShellHook([&](const std::string& command) { opened = command; });
  CurrentUi().Shell("NotePad C:\\results.txt");
  CurrentUi().SendKeys("C:\\out.vdat~");
  EXPECT_EQ(opened, "NotePad C:\\results.txt");
  // TakeSentKeys returns the pending keys and empties them, so the second call gets "".
  EXPECT_EQ(ui().TakeSentKeys(), "C:\\out.vdat~");
  EXPECT_EQ(ui().TakeSentKeys(), "");
  // The transcript quotes the strings with backslashes doubled.
  EXPECT_EQ(ui().TranscriptText(), "shell \"NotePad C:\\\\results.txt\"\nsendkeys \"C:\\\\out.vdat~\"\n");
}

// A script answers the host's own save dialog and its question about an existing
// file with keystrokes sent beforehand, as it would on a desktop.
TEST_F(DriverTest, SentKeysAnswerTheNextFileDialogAndMessageBox) {
  // "{+}" types a literal plus and "~" is Enter, ending the file name; "{RIGHT}~" moves from Yes
  // to No in the next box and presses it.
  CurrentUi().SendKeys("C:\\Data\\a{+}b(1).vdat~{RIGHT}~");
  EXPECT_EQ(CurrentUi().SaveFileDialog({"Extract", "", "", ""}), "C:\\Data\\a+b(1).vdat");
  EXPECT_EQ(CurrentUi().MsgBox("exists", mb::kYesNoCancel, "T"), MsgBoxResult::No);
  // With nothing sent, the queue answers again.
  ui().Answer("exists", MsgBoxResult::Cancel);
  EXPECT_EQ(CurrentUi().MsgBox("exists", mb::kYesNoCancel, "T"), MsgBoxResult::Cancel);
  CurrentUi().SendKeys("{LEFT}{ENTER}");
  // kDefaultButton2 makes No the starting button, so "{LEFT}{ENTER}" moves back to Yes and presses
  // it.
  EXPECT_EQ(CurrentUi().MsgBox("exists", mb::kYesNo + mb::kDefaultButton2, "T"), MsgBoxResult::Yes);
  EXPECT_EQ(ui().TakeSentKeys(), "");
  // Boxes answered from sent keys are marked with that origin in the transcript.
  EXPECT_EQ(ui().Transcript()[1].origin, "sent keys");
  EXPECT_EQ(ui().Transcript()[2].origin, "sent keys");
}

TEST_F(DriverTest, SentKeysWithoutEnterFailTheRun) {
  CurrentUi().SendKeys("C:\\out.vdat");
  std::string message;
  // The keys have no "~", so no name is confirmed and the dialog fails the run.
  EXPECT_EQ(RunFailsWith([] { CurrentUi().SaveFileDialog({"Extract", "", "", ""}); }, message), ScriptedUi::kRunFailed);
  EXPECT_NE(message.find("do not type a name and press Enter"), std::string::npos) << message;
}

// Keys typed into a field go through KeyDown/KeyPress, which may swallow them, and
// Enter presses the Default button.
class KeyDialog : public Form {
 public:
  KeyDialog() : Form("frmKeys"), Digits(Add<TextBox>("txtDigits")), OK(Add<CommandButton>("cmdOK")) {
    // As the Default button, cmdOK is clicked when Enter is pressed in the field.
    OK.SetDefault(true);
    Digits.KeyPress = [](int16_t& ascii) {
      // Printable non-digits are set to 0 and so dropped; codes below 32, such as Backspace, pass
      // through.
      if (ascii >= 32 && (ascii < '0' || ascii > '9')) ascii = 0;
    };
    OK.Click = [this] { Unload(); };
  }
  TextBox& Digits;
  CommandButton& OK;
};

TEST_F(DriverTest, KeysEditTheFieldAndEnterPressesTheDefaultButton) {
  auto form = std::make_shared<KeyDialog>();
  // Traced: "1" gives "1", "x" is dropped, "2" gives "12" with the caret at 2, and Left moves the
  // caret to 1.
  ui().On("frmKeys").Key("txtDigits", "1").Key("txtDigits", "x").Key("txtDigits", "2").Key("txtDigits", "Left");
  // Backspace removes the "1" before the caret, leaving "2", and Enter clicks cmdOK, which unloads
  // the form.
  ui().On("frmKeys").Key("txtDigits", "Backspace").Key("txtDigits", "Enter");
  form->Show(kModal);
  ui().ExpectFinished();
  EXPECT_EQ(form->Digits.Text(), "2");
  EXPECT_FALSE(form->IsLoaded());
}

// An overlay editor of the kind the editable grid places on the current cell:
// a key on the grid opens it with that character, Enter writes it back.
class GridDialog : public Form {
 public:
  GridDialog() : Form("frmGrid"), Table(Add<Grid>("gridMasses")), Edit(Add<TextBox>("txtEdit")) {
    Table.SetRows(4);
    Table.SetCols(3);
    Edit.SetVisible(false);
    // A key on the grid shows the editor. A character above 32 replaces the text, with the caret
    // after it; space, Enter and other control keys start from the cell's own text with the caret
    // at its end.
    Table.KeyPress = [this](int16_t& ascii) {
      Edit.SetVisible(true);
      Edit.SetFocus();
      if (ascii > 32) {
        Edit.SetText(std::string(1, static_cast<char>(ascii)));
        Edit.SetSelStart(1);
      } else {
        Edit.SetText(Table.Text());
        Edit.SetSelStart(static_cast<int>(Edit.Text().size()));
      }
    };
    Edit.KeyPress = [this](int16_t& ascii) {
      // Return is swallowed so the field does not take it; moving focus to the grid fires
      // LostFocus, which writes the text back.
      if (ascii == key::kReturn) {
        ascii = 0;
        Table.SetFocus();
      }
    };
    Edit.LostFocus = [this] {
      // The visibility test stops a second write-back once the editor is hidden.
      if (!Edit.Visible()) return;
      Table.SetText(Edit.Text());
      Edit.SetVisible(false);
    };
  }
  Grid& Table;
  TextBox& Edit;
};

TEST_F(DriverTest, TypingIntoAGridCellGoesThroughItsEditor) {
  auto form = std::make_shared<GridDialog>();
  form->Table.SetTextMatrix(2, 2, "12");
  // The empty value clears the cell (2, 2) that held "12", through the same editor path.
  ui().On("frmGrid").Grid("gridMasses", 1, 1, "250.5").Grid("gridMasses", 2, 2, "").Close();
  form->Show(kModal);
  ui().ExpectFinished();
  EXPECT_EQ(form->Table.TextMatrix(1, 1), "250.5");
  EXPECT_EQ(form->Table.TextMatrix(2, 2), "");
  EXPECT_FALSE(form->Edit.Visible());

  std::string message;
  auto again = std::make_shared<GridDialog>();
  // Row 0 is the grid's fixed header, which the driver refuses to type into.
  ui().On("frmGrid").Grid("gridMasses", 0, 1, "x");
  EXPECT_EQ(RunFailsWith([&] { again->Show(kModal); }, message), ScriptedUi::kRunFailed);
  EXPECT_EQ(message,
            "Grid gridMasses: the cell (0, 1) is a fixed header cell (grid gridMasses 0 1 \"x\" on form 'frmGrid')");
}

TEST_F(DriverTest, DefaultInstanceIsReleasedWhenItUnloads) {
  ui().On("Child").Set("txtName", "first").Click("cmdOK");
  DefaultInstance<ChildDialog>()->Show(kModal);
  // The unload released the default instance, so this call makes a new form with an empty name.
  EXPECT_EQ(DefaultInstance<ChildDialog>()->Name.Text(), "");
  // A form that is only hidden stays loaded with what the user typed.
  ui().On("Child").Set("txtName", "kept").Inspect("hide", [](Form& f) { f.Hide(); });
  DefaultInstance<ChildDialog>()->Show(kModal);
  EXPECT_EQ(DefaultInstance<ChildDialog>()->Name.Text(), "kept");
  EXPECT_TRUE(DefaultInstance<ChildDialog>()->IsLoaded());
  DefaultInstance<ChildDialog>()->Unload();
  // After Unload the next call again yields a fresh form.
  EXPECT_EQ(DefaultInstance<ChildDialog>()->Name.Text(), "");
  ui().ExpectFinished();
}

TEST_F(DriverTest, ScriptDescriptionInBothLayouts) {
  const std::string text = "Loss Hunter\r\n\r\nThis script will generate extracted ion chromatograms.";
  ui().On("Loss Hunter Description")
      .Inspect("layout",
               [&](Form& f) {
                 // ShowScriptDescription shows a ScriptDescription form whose caption adds "
                 // Description" to the script name.
                 auto& d = dynamic_cast<ScriptDescription&>(f);
                 EXPECT_EQ(d.Text1.Text(), text);
                 EXPECT_EQ(d.Command1.Caption(), "Close");
                 // The kClose layout shows only Command1, captioned "Close".
                 EXPECT_FALSE(d.Command2.Visible());
               })
      .Click("Command1");
  ShowScriptDescription({"Loss Hunter", text, DescriptionLayout::kClose, nullptr});

  // AreaTabulator: "Cancel" sets the cancel flag, "Continue..." does not.
  CancelFlag cancel;
  ui().On("Area Tabulator Description").Click("Command1");
  ShowScriptDescription({"Area Tabulator", "Peaks", DescriptionLayout::kCancelContinue, &cancel});
  EXPECT_TRUE(cancel.IsSet());
  // Clearing the flag keeps the Continue run from seeing the value left by the Cancel run.
  cancel.Clear();
  ui().On("Area Tabulator Description").Click("Command2");
  ShowScriptDescription({"Area Tabulator", "Peaks", DescriptionLayout::kCancelContinue, &cancel});
  EXPECT_FALSE(cancel.IsSet());
  ui().ExpectFinished();
  EXPECT_EQ(ui().TranscriptText(),
            "form \"ScriptDescription\" shown, caption \"Loss Hunter Description\"\n"
            "form \"ScriptDescription\" closed\n"
            "form \"ScriptDescription\" shown, caption \"Area Tabulator Description\"\n"
            "form \"ScriptDescription\" closed\n"
            "form \"ScriptDescription\" shown, caption \"Area Tabulator Description\"\n"
            "form \"ScriptDescription\" closed\n");
}

}  // namespace
}  // namespace velmora
