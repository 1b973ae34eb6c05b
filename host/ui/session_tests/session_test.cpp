// Session files end to end: parsed, played against the real host on a real run,
// saved as pictures, workspace JSON and transcript; failures name their line.

#include "velmora/host/ui/session.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "velmora/framework/error.h"
#include "velmora/framework/number_locale.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/settings.h"
#include "velmora/host/app/host_runtime.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/scripted_ui.h"

namespace velmora::host {
namespace {

const std::string kRun = std::string(VELMORA_DATA_DIR) + "/qexactive_dda_metabolomics.mzML";

TEST(SessionParserTest, WordsQuotesAndComments) {
  const auto lines = ParseSession(
      "# a comment line\n"
      "open \"" + kRun + "\"   # trailing comment\r\n"
      "\n"
      "  answer \"There must be # not a comment\" OK\n"
      "input \"Name \"\"quoted\"\"\" \"\"\n",
      "t.session");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].words, (std::vector<std::string>{"open", kRun}));
  EXPECT_EQ(lines[0].origin, "t.session:2");
  EXPECT_EQ(lines[1].words, (std::vector<std::string>{"answer", "There must be # not a comment", "OK"}));
  EXPECT_EQ(lines[2].words, (std::vector<std::string>{"input", "Name \"quoted\"", ""}));
  EXPECT_EQ(lines[2].origin, "t.session:5");
  try {
    ParseSession("ok\nform \"S/N\n", "bad.session");
    FAIL();
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("bad.session:2"), std::string::npos) << e.description();
  }
}

// A template's $NAME words take the values the player is given as whole words, after
// the line is split: a value with blanks, quotes, '#' or what looks like an option
// stays one argument and never changes what the line does.
TEST(SessionParserTest, ValuesReplaceWholeWordsOnly) {
  auto lines = ParseSession(
      "default RUN a.mzML\n"
      "default OTHER fallback\n"
      "open $RUN\n"
      "file \"Set result file\" $OUT/water_loss.txt\n"
      "label $RUN $X 1\n"
      "label x$RUN \"$RUN\" $OTHER\n",
      "t.session");
  const std::string odd = "/data/run \"1\" # -o x.mzML";
  SubstituteValues(lines, {{"RUN", odd}, {"X", "2"}, {"OUT", "/out"}});
  ASSERT_EQ(lines.size(), 4u) << "the default lines are taken out";
  EXPECT_EQ(lines[0].words, (std::vector<std::string>{"open", odd}));
  EXPECT_EQ(lines[0].origin, "t.session:3");
  EXPECT_EQ(lines[1].words, (std::vector<std::string>{"file", "Set result file", "$OUT/water_loss.txt"}));
  EXPECT_EQ(lines[2].words, (std::vector<std::string>{"label", odd, "2", "1"}));
  EXPECT_EQ(lines[3].words, (std::vector<std::string>{"label", "x$RUN", odd, "fallback"}));

  // Without a value (given or by default) the line is named.
  auto missing = ParseSession("open $RUN\nxic 1 2\nlabel $TEXT 1 2\n", "m.session");
  try {
    SubstituteValues(missing, {{"RUN", "a.mzML"}});
    FAIL() << "a word without a value was played";
  } catch (const Error& e) {
    EXPECT_NE(e.description().find("m.session:3: '$TEXT' has no value"), std::string::npos) << e.description();
  }
}

std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out_ = std::filesystem::path(home_.path()) / "out";
    session_ = std::filesystem::path(home_.path()) / "run.session";
  }

  void Play(const std::string& text, const std::filesystem::path& plugins = {}) {
    std::ofstream(session_, std::ios::binary) << text;
    PlaySessionFile(session_, out_, plugins.empty() ? std::filesystem::path(home_.path()) / "no_plugins" : plugins);
  }

  // The description of the error a session ends with; a failure of the test when it
  // plays through.
  std::string FailureOf(const std::string& text) {
    try {
      Play(text);
    } catch (const Error& e) {
      return e.description();
    }
    ADD_FAILURE() << "played without an error: " << text;
    return {};
  }

  ScopedVelmoraHome home_;
  std::filesystem::path out_;
  std::filesystem::path session_;
};

TEST_F(SessionTest, OpenSelectExtractLabelAndSave) {
  Play("open \"" + kRun + "\"\n"
       "select 4.80 4.90\n"
       "expect title \"TIC from Sample 1\"\n"
       "xic 357.2738 357.2838      # the run's strongest ion\n"
       "expect title \"XIC of +MS: 357.274 to 357.284 Da\"\n"
       "label \"357.28\" 4.855 3.2e9 vertical\n"
       "pane 1\n"
       "spectrum 4.855\n"
       "marker 357.2788\n"
       "add-pane\n"
       "expect panes 4\n"
       "save\n");
  for (const char* name : {"document1.png", "document1.svg", "workspace.json", "transcript.txt", "session.log"}) {
    EXPECT_TRUE(std::filesystem::exists(out_ / name)) << name;
  }
  const auto j = nlohmann::json::parse(Slurp(out_ / "workspace.json"));
  const auto& panes = j["documents"][0]["panes"];
  ASSERT_EQ(panes.size(), 4u);
  // The TIC keeps the selection, with the host's indices on it.
  const auto& selection = panes[0].at("selections").at(0);
  EXPECT_LT(selection["startIndex"].get<int>(), selection["endIndex"].get<int>());
  EXPECT_GE(selection["maxY"].get<double>(), 0.0);
  // Each new pane goes right below the active one: TIC, spectrum, its copy, XIC.
  EXPECT_EQ(panes[3].at("traces").at(0).at("labels").at(0).at("orientation"), 1);
  EXPECT_EQ(panes[1].at("traces").at(0).at("data").at("kind"), "spectrum");
  EXPECT_EQ(panes[1].at("xAxis").at("title"), "m/z, Da");
  EXPECT_EQ(panes[1].at("traces").at(0).at("markers").at(0), 357.2788);
  // The XIC has its peak at the spectrum's time.
  const auto& y = panes[3].at("traces").at(0).at("data").at("y");
  EXPECT_GT(*std::max_element(y.begin(), y.end()), 1e8);
  // add-pane copied the active (spectrum) pane's trace.
  EXPECT_EQ(panes[2].at("traces").at(0).at("data").at("kind"), "spectrum");
  EXPECT_EQ(j["documents"][0]["activePane"], 3);
}

// A relative path names the file beside the session file, whatever folder the player
// runs in; a value given on the command line (--set RUN=...) that is not there is the
// user's, from the working folder. A run of the same relative name lies in both
// places (two different runs), so each case shows which one was opened.
TEST_F(SessionTest, RelativePathsNameFilesBesideTheSessionFile) {
  namespace fs = std::filesystem;
  const fs::path lab = fs::path(home_.path()) / "lab";
  const fs::path elsewhere = fs::path(home_.path()) / "elsewhere" / "work";
  fs::create_directories(lab / "sessions");
  fs::create_directories(lab / "data");
  fs::create_directories(elsewhere.parent_path() / "data");
  fs::create_directories(elsewhere / "mine");
  const std::string kOther = std::string(VELMORA_DATA_DIR) + "/lcms_ms1_centroided.mzML";
  fs::create_symlink(kRun, lab / "data" / "run.mzML");                              // beside the session
  fs::create_symlink(kOther, elsewhere.parent_path() / "data" / "run.mzML");        // from the working folder
  fs::create_symlink(kOther, elsewhere / "mine" / "given.mzML");                    // only from the working folder
  const fs::path session = lab / "sessions" / "a.session";
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere);
  struct Case {
    const char* text;
    std::map<std::string, std::string> values;
    std::string opened;  // the file the TIC comes from
  } cases[] = {
      {"open ../data/run.mzML\n", {}, (lab / "data" / "run.mzML").string()},
      {"default RUN ../data/run.mzML\nopen $RUN\n", {}, (lab / "data" / "run.mzML").string()},
      {"open $RUN\n", {{"RUN", "mine/given.mzML"}}, "mine/given.mzML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::ofstream(session, std::ios::binary) << c.text;
    PlayFileOptions options;
    options.plugin_folder = fs::path(home_.path()) / "no_plugins";
    options.values = c.values;
    try {
      PlaySessionFile(session, out_, options);
    } catch (const Error& e) {
      ADD_FAILURE() << e.description();
      continue;
    }
    const auto j = nlohmann::json::parse(Slurp(out_ / "workspace.json"));
    EXPECT_EQ(j["documents"][0]["panes"][0]["traces"][0]["data"]["source"]["file"], c.opened);
  }
  fs::current_path(before);
}

TEST_F(SessionTest, RunsAScriptWithItsDialogWrittenAfterTheRunLine) {
  const std::filesystem::path plugins = VELMORA_PLUGIN_DIR;
  if (!std::filesystem::exists(plugins / "libNoiseGauge.so")) GTEST_SKIP() << "NoiseGauge is not built";
  Play("open \"" + kRun + "\"\n"
       "xic 357.2738 357.2838\n"
       "select 3.40 3.70\n"
       "select 4.80 4.92\n"
       "run NoiseGauge\n"
       "form \"S/NxstdDev\"\n"
       "  expect sigma Text 1\n"  // the form as it opened, before the user types
       "  set sigma 3\n"
       "  expect sigma Text 3\n"
       "  click Command2\n"
       "expect selections 0\n"
       "expect labels 6\n"
       "save\n",
       plugins);
  const auto j = nlohmann::json::parse(Slurp(out_ / "workspace.json"));
  const auto& labels = j["documents"][0]["panes"][1].at("traces").at(0).at("labels");
  ASSERT_EQ(labels.size(), 6u);
  EXPECT_EQ(labels[2].at("text"), "- Noise -");
  EXPECT_EQ(labels[3].at("text").get<std::string>().rfind("S/N = ", 0), 0u);
  EXPECT_NE(Slurp(out_ / "transcript.txt").find("S/NxstdDev"), std::string::npos);
}

// One damaged line in the user's settings store, under another program's key: the
// script still runs with its defaults, the store is left as it was, and the user is
// told once which file and line are at fault.
TEST_F(SessionTest, ADamagedSettingsStoreStopsNoScript) {
  const std::filesystem::path plugins = VELMORA_PLUGIN_DIR;
  if (!std::filesystem::exists(plugins / "libNoiseGauge.so")) GTEST_SKIP() << "NoiseGauge is not built";
  const std::string store = home_.path() + "/user.reg";
  const std::string damaged =
      "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Velmora\\Application Settings\\std deviation\\Main]\r\n"
      "\"Sigma\"=\"5\"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Another Program]\r\n\"Broken\"=dword:xyz\r\n";
  std::ofstream(store, std::ios::binary) << damaged;
  Play("open \"" + kRun + "\"\n"
       "xic 357.2738 357.2838\n"
       "select 3.40 3.70\n"
       "select 4.80 4.92\n"
       "run NoiseGauge\n"
       "form \"S/NxstdDev\"\n"
       "  click Command2\n"
       "expect labels 6\n"
       "expect message \"Invalid file format: the registry file '" + store + "' is damaged at line 7\"\n",
       plugins);
  EXPECT_EQ(Slurp(store), damaged);
  // The sigma of the dialog was its default, 1: nothing in a damaged store is trusted.
  const auto j = nlohmann::json::parse(Slurp(out_ / "workspace.json"));
  const auto& labels = j["documents"][0]["panes"][1].at("traces").at(0).at("labels");
  ASSERT_EQ(labels.size(), 6u);
  EXPECT_EQ(labels[5].at("text").get<std::string>().rfind("1xStd.Dev.(Noise)=", 0), 0u) << labels[5];
  const std::string transcript = Slurp(out_ / "transcript.txt");
  const auto first = transcript.find("notice\n");
  ASSERT_NE(first, std::string::npos) << transcript;
  EXPECT_EQ(transcript.find("notice\n", first + 1), std::string::npos) << "told once: " << transcript;
}

TEST_F(SessionTest, FailuresNameTheLineAndKeepTheStateSoFar) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"open \"" + kRun + "\"\nfrobnicate\n", "run.session:2: unknown verb 'frobnicate'"},
      {"open \"" + kRun + "\"\nselect 1 x\n", "run.session:2: 'x' is not a number"},
      // Beyond int32_t: refused, never converted (which would be undefined).
      {"open \"" + kRun + "\"\npane 1e20\n", "run.session:2: '1e20' is not a whole number"},
      {"open \"" + kRun + "\"\npane -3000000000\n", "run.session:2: '-3000000000' is not a whole number"},
      {"select 1 2\n", "run.session:1: no document is open"},
      {"open \"" + kRun + "\"\nanswer \"Never\" OK\n", "unused actions"},
      {"open \"" + kRun + "\"\nrun NoSuchScript\n", "run.session:2: no script 'NoSuchScript' is loaded"},
      {"open missing_file.mzML\n", "run.session:1: File not found"},
      {"open \"" + kRun + "\"\nexpect panes 3\n", "run.session:2: expected 3 panes, found 1"},
      {"registry HKEY_USERS Software\\X Version 2\n", "run.session:1: 'registry' takes HKEY_LOCAL_MACHINE"},
      // A reversed range would extract nothing at all.
      {"open \"" + kRun + "\"\nxic 400 300\n", "run.session:2: the m/z range 400 to 300 is reversed"},
      {"open \"" + kRun + "\"\nspectrum 4.2 4.1\n", "run.session:2: the time range 4.2 to 4.1 is reversed"},
      // The number format is the session's, stated once, before everything else.
      {"open \"" + kRun + "\"\nselect 4,80 4,90\n",
       "run.session:2: '4,80' is not a number: a session without a 'locale' line writes its decimals with '.'"},
      {"locale xx_NOWHERE.UTF-8\n",
       "run.session:1: the session was written in the locale xx_NOWHERE.UTF-8, which this machine does not have"},
      {"open \"" + kRun + "\"\nlocale C\n", "run.session:2: 'locale' comes before the session's first action"},
      {"join -o joined.vdat\n", "run.session:1: 'join' needs the runs to join"},
      {"join \"" + kRun + "\" --gap 0 -o joined.vdat\n", "run.session:1: "},
  };
  const std::filesystem::path plugins = VELMORA_PLUGIN_DIR;
  if (std::filesystem::exists(plugins / "libNoiseGauge.so")) {
    // A form's control checked at its point of the run.
    try {
      Play("open \"" + kRun + "\"\nrun NoiseGauge\nform mainForm\n  expect sigma Text 7\n  click Command3\n", plugins);
      ADD_FAILURE() << "expect on a form passed";
    } catch (const Error& e) {
      EXPECT_NE(e.description().find("expect sigma Text"), std::string::npos) << e.description();
      EXPECT_NE(e.description().find("run.session:4"), std::string::npos) << e.description();
    }
  }
  for (const auto& c : cases) {
    const std::string failure = FailureOf(c.text);
    EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
  }
  EXPECT_TRUE(std::filesystem::exists(out_ / "failed" / "workspace.json"));
}

// The locale a session was written in decides how it reads its numbers and how the
// scripts read and show theirs, not the locale it plays in: a session written where
// decimals are commas plays as its "." twin does, with every number the script writes
// in the session's own format; and the user's separator comes back after the play.
TEST_F(SessionTest, ASessionPlaysInTheLocaleItWasWrittenIn) {
  const std::filesystem::path plugins = VELMORA_PLUGIN_DIR;
  if (!std::filesystem::exists(plugins / "libNoiseGauge.so")) GTEST_SKIP() << "NoiseGauge is not built";
  if (!LocaleDecimalPoint("de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed (tools/install-deps makes it)";
  const std::string open = "open \"" + kRun + "\"\n";
  const std::string body =
      "xic 355.258 355.268\n"
      "select 4.93 5.00\n"
      "select 4.55 4.66\n"
      "run NoiseGauge\n"
      "form \"S/NxstdDev\"\n"
      "  set sigma 2.5\n"
      "  expect sigma Text 2.5\n"
      "  click Command2\n";
  std::string comma_body = body;
  std::replace(comma_body.begin(), comma_body.end(), '.', ',');
  const std::string dot_session = open + body;
  const std::string comma_session = "# written in Germany\nlocale de_DE.UTF-8\n" + open + comma_body;

  std::vector<std::string> workspaces;
  for (const char users : {'.', ','}) {
    const ScopedDecimalSeparator user(users);
    for (const std::string* session : {&dot_session, &comma_session}) {
      Play(*session, plugins);
      EXPECT_EQ(DecimalSeparator(), users) << "the user's own separator is back after the play";
      workspaces.push_back(Slurp(out_ / "workspace.json"));
    }
  }
  const auto labels = [](const std::string& workspace) {
    return nlohmann::json::parse(workspace)["documents"][0]["panes"][1]["traces"][0]["labels"];
  };
  ASSERT_EQ(labels(workspaces[0]).size(), 6u);
  // Both read the sigma typed as two and a half (rounded to 2, as the dialog does).
  for (const std::string& workspace : {workspaces[0], workspaces[1]}) {
    const std::string sigma = labels(workspace)[5]["text"];
    EXPECT_EQ(sigma.rfind("2xStd.Dev.(Noise)=", 0), 0u) << sigma;
  }
  // The script wrote its numbers as the session's writer reads them.
  const std::string dot_label = labels(workspaces[0])[4]["text"];
  const std::string comma_label = labels(workspaces[1])[4]["text"];
  EXPECT_EQ(dot_label.rfind("Peak Int.(Subt.)=", 0), 0u) << dot_label;
  EXPECT_NE(dot_label.find('.', 17), std::string::npos) << dot_label;
  EXPECT_NE(comma_label.find(',', 17), std::string::npos) << comma_label;
  // Otherwise the twins are one play: same traces, selections, labels.
  std::string comma_as_dot = workspaces[1];
  std::replace(comma_as_dot.begin(), comma_as_dot.end(), ',', '.');
  std::string dot = workspaces[0];
  std::replace(dot.begin(), dot.end(), ',', '.');
  EXPECT_EQ(comma_as_dot, dot);
  // And neither depends on the locale it was played in.
  EXPECT_EQ(workspaces[2], workspaces[0]);
  EXPECT_EQ(workspaces[3], workspaces[1]);
}

// `spectrum TIME` shows the scan nearest to TIME, as for a time inside the run also
// before its first scan and past its last.
TEST_F(SessionTest, ASpectrumPastTheEndOfTheRunIsItsLastScan) {
  Play("open \"" + kRun + "\"\n"
       "spectrum 99\n"
       "pane 1\n"
       "spectrum -5\n");
  const auto j = nlohmann::json::parse(Slurp(out_ / "workspace.json"));
  const auto& panes = j["documents"][0]["panes"];
  ASSERT_EQ(panes.size(), 3u);
  const auto& tic = panes[0]["traces"][0]["data"]["x"];
  // The first pane below the TIC is the last one made.
  const auto& first = panes[1]["traces"][0];
  const auto& last = panes[2]["traces"][0];
  EXPECT_FALSE(first["data"]["x"].empty());
  EXPECT_FALSE(last["data"]["x"].empty());
  char minutes[32];
  std::snprintf(minutes, sizeof minutes, "(%.3f min)", tic.back().get<double>());
  EXPECT_NE(last["title"].get<std::string>().find(minutes), std::string::npos) << last["title"];
  std::snprintf(minutes, sizeof minutes, "(%.3f min)", tic.front().get<double>());
  EXPECT_NE(first["title"].get<std::string>().find(minutes), std::string::npos) << first["title"];
}

// What a session sets up beside the data: a registry value as an installer leaves it,
// and a file a script saves through its dialog into the output folder ($OUT/NAME).
TEST_F(SessionTest, RegistryValuesAndFilesInTheOutputFolder) {
  const std::filesystem::path plugins = VELMORA_PLUGIN_DIR;
  if (!std::filesystem::exists(plugins / "libRangeTracer.so")) GTEST_SKIP() << "RangeTracer is not built";
  Play("registry HKEY_LOCAL_MACHINE \"Software\\Quillon\\Numerra\" Version 2.0\n"
       "open \"" + kRun + "\"\n"
       "run RangeTracer\n"
       "form frmMain\n"
       "  grid gridMasses 1 1 357.2738\n"
       "  grid gridMasses 1 2 357.2838\n"
       "  menu mnuSaveAs\n"
       "file \"Save file\" $OUT/ranges.txt\n"
       "  click cmdCancel\n"
       "expect file ranges.txt\n",
       plugins);
  EXPECT_EQ(ReadRegistryValue(RegistryRoot::LocalMachine, "Software\\Quillon\\Numerra", "Version"), "2.0");
  EXPECT_NE(Slurp(out_ / "ranges.txt").find("357.2738"), std::string::npos);
  EXPECT_NE(Slurp(out_ / "transcript.txt").find((out_ / "ranges.txt").string()), std::string::npos);
}

// The session verbs that write (import, method, save) follow the host's one rule for
// writes: never over a file the session reads, never into a folder made read-only
// (the suite runs as root), never a run replaced by text; every file stays as it was.
TEST_F(SessionTest, WritingVerbsFollowTheHostsRuleForWrites) {
  const std::filesystem::path folder(home_.path());
  const std::string run = (folder / "run.mzML").string();
  std::filesystem::copy_file(kRun, run);
  std::filesystem::create_directories(folder / "locked");
  ::chmod((folder / "locked").c_str(), 0555);
  std::filesystem::create_directories(folder / "runs");
  std::filesystem::copy_file(kRun, folder / "runs" / "workspace.json");
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"import \"" + run + "\" -o \"" + run + "\"\n",
       "run.session:1: Path/File access error: '" + run + "' cannot be written (it is the file being read"},
      {"import \"" + kRun + "\" -o \"" + (folder / "locked" / "x.vdat").string() + "\"\n",
       "run.session:1: Path/File access error: '" + (folder / "locked" / "x.vdat").string() +
           "' cannot be written (its folder"},
      {"method new \"" + (folder / "locked" / "m").string() + "\"\n", "run.session:1: Path/File access error"},
      {"open \"" + kRun + "\"\nsave \"" + (folder / "runs").string() + "\"\n",
       "run.session:2: Path/File access error: '" + (folder / "runs" / "workspace.json").string() +
           "' cannot be written (it is an mzML run"},
  };
  for (const auto& c : cases) {
    const std::string failure = FailureOf(c.text);
    EXPECT_NE(failure.find(c.expected), std::string::npos) << failure;
  }
  EXPECT_EQ(Slurp(run), Slurp(kRun));
  EXPECT_EQ(Slurp(folder / "runs" / "workspace.json"), Slurp(kRun));
  EXPECT_TRUE(std::filesystem::is_empty(folder / "locked"));
}

// A session's import tells what the reader found in the run, as `velmora import` does
// (both import through one function): here a run cut after its last whole spectrum.
TEST_F(SessionTest, ImportKeepsTheReadersWarnings) {
  const std::filesystem::path folder(home_.path());
  std::string text = Slurp(std::string(VELMORA_DATA_DIR) + "/lcms_ms1_centroided.mzML");
  text.resize(text.rfind("</spectrum>") + std::string("</spectrum>").size());
  const std::string run = (folder / "cut.mzML").string();
  std::ofstream(run, std::ios::binary) << text;
  Play("import \"" + run + "\" -o \"" + (folder / "cut.vdat").string() + "\"\n");
  const std::string log = Slurp(out_ / "session.log");
  EXPECT_NE(log.find("imported sample 1 as sample 1 of " + (folder / "cut.vdat").string()), std::string::npos) << log;
  EXPECT_NE(log.find("warning: " + run + ": the file is incomplete (no </mzML>); 112 complete spectra were read"),
            std::string::npos)
      << log;
}

// A run cut short opens and plays (what was read is shown), but the session says so:
// the reader's warnings are logged once at the open, however often the run is read
// after it, and told to whoever watches the play (velmora play: its stderr). An
// intact run opens without a word.
TEST_F(SessionTest, OpenTellsTheReadersWarningsOnce) {
  const std::filesystem::path folder(home_.path());
  const std::string intact = std::string(VELMORA_DATA_DIR) + "/lcms_ms1_centroided.mzML";
  std::string text = Slurp(intact);
  text.resize(text.size() * 6 / 10);  // inside a spectrum, as a copy that stopped half way
  const std::string cut = (folder / "cut.mzML").string();
  std::ofstream(cut, std::ios::binary) << text;
  // Counted here from the bytes themselves: the spectra the cut left whole.
  size_t whole = 0;
  for (size_t at = text.find("</spectrum>"); at != std::string::npos; at = text.find("</spectrum>", at + 1)) ++whole;
  ASSERT_GT(whole, 10u);

  struct Case {
    std::string run;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {intact, {}},
      {cut,
       {cut + ": the file ends inside a spectrum (byte ",
        cut + ": the file is incomplete (no </mzML>); " + std::to_string(whole) + " complete spectra were read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run);
    std::filesystem::remove_all(out_);
    std::ofstream(session_, std::ios::binary) << "open \"" + c.run + "\"\nxic 300 400\npane 1\nspectrum 1.0\nsave\n";
    PlayFileOptions options;
    options.plugin_folder = folder / "no_plugins";
    std::vector<std::string> told;
    options.warned = [&](const std::string& line) { told.push_back(line); };
    PlaySessionFile(session_, out_, options);

    std::vector<std::string> logged;
    std::istringstream log(Slurp(out_ / "session.log"));
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("warning: ", 0) == 0) logged.push_back(line);
    }
    ASSERT_EQ(logged.size(), c.warnings.size()) << Slurp(out_ / "session.log");
    for (size_t i = 0; i < logged.size(); ++i) EXPECT_EQ(logged[i].rfind("warning: " + c.warnings[i], 0), 0u) << logged[i];
    EXPECT_EQ(told, logged);
    // Read, not refused: the TIC of what the file held.
    const auto workspace = nlohmann::json::parse(Slurp(out_ / "workspace.json"));
    EXPECT_EQ(workspace["documents"].size(), 1u);
  }
}

}  // namespace
}  // namespace velmora::host
