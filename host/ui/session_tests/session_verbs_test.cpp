// The table of session verbs as a session file meets it: every verb in it is played
// by its handler, a line with too few or too many words or a word that is not a
// number where the table wants one is refused naming the line and the verb's usage,
// and docs/sessions.md lists the same table.

#include "velmora/host/ui/session_verbs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/host/platform/scoped_home.h"
#include "velmora/host/ui/session.h"

namespace velmora::host {
namespace {

// A line of `count` words of the verb: numbers where the table wants them, a capital
// word elsewhere (a value name, so that `default` lines are well formed too).
std::vector<std::string> LineOf(const SessionVerb& verb, size_t count) {
  std::vector<std::string> words{std::string(verb.name)};
  for (size_t i = 1; i < count; ++i) words.push_back(verb.IsNumberWord(i) ? "1" : "A");
  return words;
}

std::string Text(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& word : words) text += (text.empty() ? "" : " ") + word;
  return text + "\n";
}

class SessionVerbsTest : public ::testing::Test {
 protected:
  // Plays a one-line session file; the error it ends with, empty when it plays through.
  std::string Outcome(const std::vector<std::string>& words) {
    const auto session = std::filesystem::path(home_.path()) / "verbs.session";
    std::ofstream(session, std::ios::binary) << Text(words);
    try {
      PlaySessionFile(session, std::filesystem::path(home_.path()) / "out",
                      std::filesystem::path(home_.path()) / "no_plugins");
    } catch (const Error& e) {
      return e.description();
    }
    return {};
  }

  ScopedVelmoraHome home_;
};

TEST_F(SessionVerbsTest, EveryVerbIsPlayedAndItsWordsAreCheckedByTheTable) {
  for (const SessionVerb& verb : SessionVerbs()) {
    SCOPED_TRACE(std::string(verb.name));
    const std::string name(verb.name);
    const std::string usage(verb.usage);
    ASSERT_EQ(FindSessionVerb(name), &verb);
    ASSERT_NE(verb.handler, nullptr);
    EXPECT_EQ(usage.rfind(name + " ", 0) == 0 || usage == name, true) << usage;

    // The words it takes reach its handler: whatever the handler makes of them (no
    // document is open, no script of that name...), the line is not refused for its shape.
    const std::string played = Outcome(LineOf(verb, verb.min_words));
    for (const char* shape : {"unknown verb", "needs more arguments", "too many arguments", "is not a number"}) {
      EXPECT_EQ(played.find(shape), std::string::npos) << played;
    }
    if (verb.min_words > 1) {
      EXPECT_EQ(Outcome(LineOf(verb, verb.min_words - 1)),
                "verbs.session:1: '" + name + "' needs more arguments: " + usage);
    }
    if (verb.max_words != kAnyWords) {
      EXPECT_EQ(Outcome(LineOf(verb, verb.max_words + 1)),
                "verbs.session:1: '" + name + "' has too many arguments: " + usage);
    }
    for (size_t position = 1; position < 32; ++position) {
      if (!verb.IsNumberWord(position)) continue;
      auto words = LineOf(verb, std::max(verb.min_words, position + 1));
      words[position] = "x";
      EXPECT_EQ(Outcome(words), "verbs.session:1: 'x' is not a number");
    }
  }
  EXPECT_EQ(FindSessionVerb("frobnicate"), nullptr);
  EXPECT_EQ(Outcome({"frobnicate"}), "verbs.session:1: unknown verb 'frobnicate'");
}

// What each kind of verb does, as docs/sessions.md says it.
std::string Does(const SessionVerb& verb) {
  switch (verb.kind) {
    case VerbKind::kWorkspace:
      return "acts on the workspace";
    case VerbKind::kNavigation:
      return "moves (undo passes over it)";
    case VerbKind::kRun:
      return "runs a script";
    case VerbKind::kForm:
      return "queued for the run's form";
    case VerbKind::kAnswer:
      return "queued answer for the run";
    case VerbKind::kCheck:
      return "checks";
    case VerbKind::kSave:
      return "saves";
    case VerbKind::kSetup:
      return "sets up the play";
  }
  return "?";
}

// A table cell's text: its '|' written "\|".
std::string Cell(std::string text) {
  for (size_t at = text.find('|'); at != std::string::npos; at = text.find('|', at + 2)) text.insert(at, "\\");
  return text;
}

// The table as docs/sessions.md shows it under "Every verb at a glance".
std::string DocumentedTable() {
  std::string table =
      "| line | words | numbers | does | from the page |\n"
      "|---|---|---|---|---|\n";
  for (const SessionVerb& verb : SessionVerbs()) {
    const std::string words = verb.max_words == kAnyWords       ? std::to_string(verb.min_words) + " or more"
                              : verb.min_words == verb.max_words ? std::to_string(verb.min_words)
                                                                 : std::to_string(verb.min_words) + "-" +
                                                                       std::to_string(verb.max_words);
    // The numbers by the names the usage gives them.
    std::vector<std::string> usage;
    std::istringstream split{std::string(verb.usage)};
    for (std::string word; split >> word;) usage.push_back(word);
    std::string numbers;
    for (size_t i = 1; i < usage.size(); ++i) {
      if (!verb.IsNumberWord(i)) continue;
      std::string word = usage[i];
      if (word.front() == '[') word = word.substr(1, word.size() - 2);
      numbers += (numbers.empty() ? "" : ", ") + word;
    }
    const std::string page = verb.page == PageUse::kNever      ? "no"
                             : verb.page == PageUse::kNameOnly ? "`" + std::string(verb.name) + " NAME` only"
                                                               : "yes";
    table += "| `" + Cell(std::string(verb.usage)) + "` | " + words + " | " + Cell(numbers) + " | " + Does(verb) + " | " +
             page + " |\n";
  }
  return table;
}

TEST(SessionVerbsDocTest, TheDocumentationListsTheSameTable) {
  std::ifstream in(std::filesystem::path(VELMORA_SOURCE_DIR) / "docs" / "sessions.md", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string docs = text.str();
  const std::string heading = "## Every verb at a glance\n";
  const auto section = docs.find(heading);
  ASSERT_NE(section, std::string::npos);
  const auto start = docs.find("| line |", section);
  ASSERT_NE(start, std::string::npos);
  auto end = docs.find("\n\n", start);
  if (end == std::string::npos) end = docs.size();
  EXPECT_EQ(docs.substr(start, end + 1 - start), DocumentedTable());
}

}  // namespace
}  // namespace velmora::host
