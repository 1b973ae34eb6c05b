/*
 * Exercises PluginLoader and HostRuntime against prebuilt test plug-ins. The tests check that
 * classes become creatable only after Load and that names bind case-insensitively. They check that
 * arguments pass by reference, that plug-in dialogs run through ScriptedUi, and that exceptions
 * escaping a member arrive as numbered Errors. They also check that each kind of load failure is
 * reported on its own, including when a folder mixes good and broken libraries.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/host/app/host_runtime.h"
#include "velmora/host/app/plugin_loader.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/scripted_ui.h"
#include "velmora/host/ui/session.h"

namespace velmora::host {
namespace {

const std::filesystem::path kTestPlugins = VELMORA_TEST_PLUGIN_DIR;

TEST(PluginLoader, RegistersClassesOnlyOnceLoaded) {
  EXPECT_FALSE(Components::IsRegistered("VelmoraTest.ProcessClass"));
  try {
    // Until Load registers the ProgID, creation fails with 429.
    CreateObject("VelmoraTest.ProcessClass");
    FAIL() << "created before the plug-in was loaded";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 429);
    EXPECT_EQ(e.description(), "ActiveX component can't create object");
  }

  PluginLoader loader;
  // Loaded by path, so the file name need not fit the lib*.so pattern; libraryName comes from the
  // plug-in's table, not from the file.
  const LoadedPlugin& plugin = loader.Load(kTestPlugins / "good.so");
  EXPECT_EQ(plugin.libraryName, "VelmoraTest");
  ASSERT_EQ(plugin.classes.size(), 2u);
  EXPECT_EQ(plugin.classes[0].progId, "VelmoraTest.ProcessClass");
  EXPECT_EQ(plugin.classes[0].members, (std::vector<std::string>{"ProcessActive", "SampleStart"}));

  // ProgIDs and member names are case-insensitive, as the host binds them.
  auto process = As<Automation>(CreateObject("velmoratest.processclass"));
  EXPECT_TRUE(process->HasMember("processactive"));
  EXPECT_EQ(process->MemberNames(), plugin.classes[0].members);
}

TEST(HostRuntime, RunsAPluginDialogThroughTheScriptedDriver) {
  // A fixed home under the temp folder is removed first so an earlier run's settings cannot leak
  // in. VELMORA_HOME is set before the runtime is built so its stores use that folder.
  const auto home = std::filesystem::temp_directory_path() / "velmora_runtime_test_home";
  std::filesystem::remove_all(home);
  ::setenv("VELMORA_HOME", home.c_str(), 1);
  const auto folder = std::filesystem::temp_directory_path() / "velmora_runtime_test_plugins";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The copy is named libVelmoraTest.so so that LoadFolder's lib*.so filter accepts it and its
  // script name becomes "VelmoraTest".
  std::filesystem::copy_file(kTestPlugins / "good.so", folder / "libVelmoraTest.so");

  auto ui = std::make_shared<ScriptedUi>();
  HostRuntime runtime({.pluginFolder = folder, .ui = ui});
  EXPECT_TRUE(runtime.loadFailures().empty());
  // The answer is queued before the run: when the "Test Question" form opens, the driver types 42
  // into txtAnswer and clicks cmdOK.
  ui->On("Test Question").Set("txtAnswer", "42").Click("cmdOK");
  runtime.RunScript("VelmoraTest");
  ui->ExpectFinished();

  // Three entries are expected; the second is the plug-in's message box echoing the typed answer.
  ASSERT_EQ(ui->Transcript().size(), 3u);
  const TranscriptEntry& box = ui->Transcript()[1];
  EXPECT_EQ(box.kind, TranscriptEntry::Kind::MsgBox);
  EXPECT_EQ(box.text, "You typed 42");
  EXPECT_EQ(box.title, "Test Plug-in");
  EXPECT_EQ(box.buttons, "OK");
  EXPECT_EQ(box.icon, "Information");

  // A form left open with nothing queued fails the run and names the form.
  try {
    // This second run has nothing queued, so the form stays open and the driver raises kRunFailed
    // naming it.
    runtime.RunScript("VelmoraTest");
    ui->ExpectFinished();
    FAIL() << "an unanswered form passed";
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), ScriptedUi::kRunFailed);
    EXPECT_NE(e.description().find("Test Question"), std::string::npos) << e.description();
  }
  std::filesystem::remove_all(folder);
  std::filesystem::remove_all(home);
  ::unsetenv("VELMORA_HOME");
}

// A plug-in's bug must give the user a message, never end the host: whatever C++
// exception escapes a member reaches the host as an Error with a description.
TEST(HostRuntime, ExceptionsEscapingAMemberBecomeErrorsWithADescription) {
  ScopedVelmoraHome home;
  const auto folder = std::filesystem::path(home.path()) / "plugins";
  std::filesystem::create_directories(folder);
  // The copy is named libVelmoraFaulty.so to pass LoadFolder's filter; the "Bare" class is reached
  // by its ProgID.
  std::filesystem::copy_file(kTestPlugins / "faulty.so", folder / "libVelmoraFaulty.so");
  auto ui = std::make_shared<ScriptedUi>();
  HostRuntime runtime({.pluginFolder = folder, .ui = ui});
  ASSERT_TRUE(runtime.loadFailures().empty());

  struct Case {
    const char* script;
    const char* member;
    bool press_go;
    int32_t number;
    const char* description;
  } cases[] = {
      // std::length_error from a button of a modal dialog
      {"VelmoraFaulty", "ProcessActive", true, 51, "Internal error in ProcessActive: vector::_M_default_append"},
      {"VelmoraFaulty", "ShowDesc", false, 7, "Out of memory (ShowDesc)"},
      {"VelmoraFaulty", "ShowPrefs", false, 51, "Internal error in ShowPrefs: unknown failure"},
      // no framework dispatch in the plug-in: the host's own call guards it
      {"VelmoraFaulty.Bare", "ProcessActive", false, 51, "Internal error in ProcessActive: bare member failed"},
  };
  for (const auto& c : cases) {
    // For the dialog case, a click on cmdGo is queued first; the failure comes from that button's
    // handler inside the modal form.
    if (c.press_go) ui->On("Faulty").Click("cmdGo");
    try {
      runtime.RunScript(c.script, c.member);
      ADD_FAILURE() << c.script << " " << c.member;
    } catch (const Error& e) {
      EXPECT_EQ(e.number(), c.number) << c.member;
      EXPECT_EQ(e.description(), c.description);
    }
    // Each case must also drain the driver's queue, so a queued click that was never used fails
    // the case.
    ui->ExpectFinished();
  }

  // A session goes on past the failing member: the user sees the message box and
  // the next line runs.
  const auto session = std::filesystem::path(home.path()) / "faulty.session";
  const auto out = std::filesystem::path(home.path()) / "out";
  std::ofstream(session, std::ios::binary) << "run VelmoraFaulty\n"
                                              "form Faulty\n"
                                              "  click cmdGo\n"
                                              "expect message \"Internal error in ProcessActive\"\n"
                                              "run VelmoraFaulty.Bare\n"
                                              "expect message \"Internal error in ProcessActive: bare member failed\"\n"
                                              "save\n";
  // Plays the session against the same plug-in folder; the transcript must carry the message text
  // of the failed member, so the run continued past it.
  PlaySessionFile(session, out, folder);
  std::ifstream transcript(out / "transcript.txt", std::ios::binary);
  std::stringstream text;
  text << transcript.rdbuf();
  EXPECT_NE(text.str().find("vector::_M_default_append"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("Velmora"), std::string::npos) << text.str();
}

TEST(PluginLoader, MissingMemberIsAbsentNotFatal) {
  PluginLoader loader;
  loader.Load(kTestPlugins / "good.so");
  auto process = As<Automation>(CreateObject("VelmoraTest.ProcessClass"));
  EXPECT_FALSE(process->HasMember("ShowDesc"));
  try {
    // An undeclared member raises 438 instead of ending the caller.
    process->Invoke("ShowDesc");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 438);
  }
}

TEST(PluginLoader, ByReferenceAndOptionalArguments) {
  PluginLoader loader;
  loader.Load(kTestPlugins / "good.so");
  auto process = As<Automation>(CreateObject("VelmoraTest.ProcessClass"));
  std::vector<Variant> args{Variant("C:\\data\\run.vdat"), Variant(int16_t{2})};
  // SampleStart writes back through its arguments: ".seen" is appended to the path and the Int16
  // goes from 2 to 3.
  process->Invoke("SampleStart", args);
  EXPECT_EQ(args[0].ToString(), "C:\\data\\run.vdat.seen");
  EXPECT_EQ(args[1].ToInt16(), 3);

  std::vector<Variant> too_few{Variant("only one")};
  try {
    // A single argument where two are required raises 450.
    process->Invoke("SampleStart", too_few);
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.number(), 450);
  }

  auto counter = As<Automation>(CreateObject("VelmoraTest.Counter"));
  // Increment takes an optional step: with none it counts 0 to 1, and with 5 it goes from 1 to 6.
  // Count is then set to 40 and read back through a lower-case name.
  EXPECT_EQ(counter->Invoke("Increment").ToInt32(), 1);
  std::vector<Variant> by_five{Variant(int32_t{5})};
  EXPECT_EQ(counter->Invoke("Increment", by_five).ToInt32(), 6);
  counter->PutProperty("Count", Variant(int32_t{40}));
  EXPECT_EQ(counter->Invoke("count").ToInt32(), 40);
  EXPECT_THROW(counter->PutProperty("Increment", Variant(1)), Error);
}

TEST(PluginLoader, EachFailureIsReportedOnItsOwn) {
  // This file has the lib prefix and .so extension but is plain text, so dlopen rejects it the
  // same way as a file that does not exist.
  const auto garbage = std::filesystem::temp_directory_path() / "libvelmora_garbage.so";
  { std::ofstream(garbage) << "not an ELF file"; }

  struct Case {
    std::filesystem::path library;
    PluginFailure failure;
    std::string words;
  } cases[] = {
      {garbage, PluginFailure::NotLoadable, "cannot be loaded"},
      {kTestPlugins / "missing.so", PluginFailure::NotLoadable, "cannot be loaded"},
      {kTestPlugins / "no_entry.so", PluginFailure::EntryPointMissing, "does not export velmora_plugin_info"},
      {kTestPlugins / "wrong_version.so", PluginFailure::WrongApiVersion, "plug-in API version 2"},
      {kTestPlugins / "empty_table.so", PluginFailure::EmptyClassTable, "declares no creatable classes"},
  };
  for (const auto& c : cases) {
    PluginLoader loader;
    try {
      loader.Load(c.library);
      ADD_FAILURE() << c.library << " loaded";
    } catch (const PluginError& e) {
      EXPECT_EQ(e.failure(), c.failure) << c.library;
      EXPECT_NE(e.description().find(c.words), std::string::npos) << e.description();
      // Every description names the library, because Load formats its full path into each message.
      EXPECT_NE(e.description().find(c.library.filename().string()), std::string::npos) << e.description();
    }
    // A failed Load leaves no trace in plugins().
    EXPECT_TRUE(loader.plugins().empty());
  }
  std::filesystem::remove(garbage);
}

TEST(PluginLoader, FolderLoadKeepsGoingPastBrokenPlugins) {
  const auto folder = std::filesystem::temp_directory_path() / "velmora_plugin_folder_test";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  // The names sort with the broken libraries on either side of the good one, so the two failures
  // come back as EmptyClassTable, then EntryPointMissing. README.txt is filtered out, not
  // reported.
  std::filesystem::copy_file(kTestPlugins / "empty_table.so", folder / "libAHollow.so");
  std::filesystem::copy_file(kTestPlugins / "good.so", folder / "libVelmoraTest.so");
  std::filesystem::copy_file(kTestPlugins / "no_entry.so", folder / "libZNoEntry.so");
  { std::ofstream(folder / "README.txt") << "not a library"; }

  PluginLoader loader;
  std::vector<PluginError> failures;
  loader.LoadFolder(folder, failures);
  ASSERT_EQ(loader.plugins().size(), 1u);
  EXPECT_EQ(loader.plugins()[0].scriptName, "VelmoraTest");
  ASSERT_EQ(failures.size(), 2u);
  EXPECT_EQ(failures[0].failure(), PluginFailure::EmptyClassTable);
  EXPECT_EQ(failures[1].failure(), PluginFailure::EntryPointMissing);
  // Looked up by the ProgID of the plug-in's second class.
  EXPECT_NE(loader.FindScript("VelmoraTest.Counter"), nullptr);
  EXPECT_EQ(loader.FindScript("NoSuchScript"), nullptr);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velmora::host
