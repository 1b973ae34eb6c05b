// Every example session, played as a user plays it: `velmora play /path/to/X.session
// -o OUT` from a working folder of its own (never the repository's), in a fresh
// $VELMORA_HOME, leaves the files kept in examples/golden/X/ (out/ the output folder,
// home/ the home), and the same bytes whether the user's locale writes decimals with
// '.' or ','.
//
// A replay is deterministic, so the textual files are compared whole: the transcript,
// the progress log, text panes, result files, the workspace, the registry and the
// settings the scripts left in the home. Pictures (PNG, SVG) depend on the fonts of the
// machine and binary files (data files) on the library that wrote them: only their
// names are compared, through files.txt. What legitimately differs from one play to
// the next, the folders the play ran in, is replaced in Normalised() and nowhere else.
//
// After a deliberate change, VELMORA_UPDATE_GOLDEN=1 rewrites the golden copies, so the
// change shows in review as a diff of examples/golden/.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::host {
namespace {

namespace fs = std::filesystem;

std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

bool UpdateGolden() {
  const char* update = std::getenv("VELMORA_UPDATE_GOLDEN");
  return update != nullptr && std::string(update) == "1";
}

// Pictures are not compared byte for byte (fonts); files with a NUL byte are binary.
bool Compared(const fs::path& name, const std::string& bytes) {
  const std::string ext = name.extension().string();
  return ext != ".png" && ext != ".svg" && bytes.find('\0') == std::string::npos;
}

// The one place that makes a play's files independent of where it ran: the folders
// of this play (its working folder, output folder and home) and of the checkout (the
// examples and the shared data beside the repository) become fixed words.
struct Places {
  fs::path work, out, home;
};

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string Normalised(std::string text, const Places& places) {
  std::vector<std::pair<std::string, std::string>> words;
  auto add = [&](const fs::path& path, const std::string& word) {
    words.emplace_back(path.lexically_normal().string(), word);
    std::error_code ec;
    const auto canonical = fs::weakly_canonical(path, ec);
    if (!ec) words.emplace_back(canonical.string(), word);
  };
  add(places.out, "$OUT");
  add(places.home, "$HOME");
  add(places.work, "$WORK");
  add(fs::path(VELMORA_DATA_DIR), "$SHARED_DATA");
  add(fs::path(VELMORA_SOURCE_DIR), "$SOURCE");
  // The longest first, so that a folder inside another is replaced as itself.
  std::stable_sort(words.begin(), words.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  for (const auto& [from, to] : words) ReplaceAll(text, from, to);
  return text;
}

// A workspace holds every point of every trace: tens of thousands of numbers for a
// run's chromatograms and spectra. The golden copy keeps each long list of numbers as
// its count, first and last value and a hash of all of them, so that it stays small
// and its diff readable, while any changed point still changes it.
constexpr size_t kListedNumbers = 16;

std::string Hash(const std::string& text) {
  uint64_t hash = 1469598103934665603ull;  // FNV-1a, 64 bits
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return hex;
}

void Abbreviate(nlohmann::json& value) {
  if (value.is_object()) {
    for (auto& [key, member] : value.items()) Abbreviate(member);
    return;
  }
  if (!value.is_array()) return;
  const bool numbers = std::all_of(value.begin(), value.end(), [](const auto& v) { return v.is_number(); });
  if (numbers && value.size() > kListedNumbers) {
    value = std::to_string(value.size()) + " numbers from " + value.front().dump() + " to " + value.back().dump() +
            ", hash " + Hash(value.dump());
    return;
  }
  for (auto& member : value) Abbreviate(member);
}

std::string GoldenText(const fs::path& name, const std::string& normalised) {
  if (name.filename() != "workspace.json") return normalised;
  auto workspace = nlohmann::json::parse(normalised);
  Abbreviate(workspace);
  return workspace.dump(1) + "\n";
}

// Every file under `folder` by its path relative to it, with its bytes.
std::map<std::string, std::string> FilesUnder(const fs::path& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().lexically_relative(folder).generic_string()] = Slurp(entry.path());
  }
  return files;
}

struct Played {
  int exit = -1;
  std::string err;
  std::map<std::string, std::string> files;  // "out/..." and "home/..."
};

// `velmora play SESSION -o OUT` in `places.work`, with its own home and locale.
Played Play(const fs::path& session, const Places& places, const std::string& locale) {
  for (const auto& folder : {places.work, places.home}) {
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  fs::remove_all(places.out);
  const fs::path err = places.work.parent_path() / "stderr.txt";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (null_fd < 0 || err_fd < 0 || ::dup2(null_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(126);
    if (::chdir(places.work.c_str()) != 0) ::_exit(126);
    ::setenv("VELMORA_HOME", places.home.c_str(), 1);
    ::setenv("LC_ALL", locale.c_str(), 1);
    std::string binary = VELMORA_CLI;
    std::vector<std::string> args = {binary, "play", session.string(), "-o", places.out.string()};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    ::execv(binary.c_str(), argv.data());
    ::_exit(127);
  }
  Played played;
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) played.exit = WEXITSTATUS(status);
  played.err = Slurp(err);
  for (auto& [name, bytes] : FilesUnder(places.out)) played.files["out/" + name] = std::move(bytes);
  for (auto& [name, bytes] : FilesUnder(places.home)) played.files["home/" + name] = std::move(bytes);
  for (auto& [name, bytes] : FilesUnder(places.work)) played.files["work/" + name] = std::move(bytes);
  return played;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

std::string Lines(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += name + "\n";
  return text;
}

// Compares a play in the C locale with examples/golden/<example>/, or writes it there.
void CheckGolden(const std::string& example, const Played& played, const Places& places) {
  const fs::path golden = fs::path(VELMORA_SOURCE_DIR) / "examples" / "golden" / example;
  std::map<std::string, std::string> expected;  // files.txt and every compared file
  expected["files.txt"] = Lines(Names(played.files));
  for (const auto& [name, bytes] : played.files) {
    if (Compared(name, bytes)) expected[name] = GoldenText(name, Normalised(bytes, places));
  }
  if (UpdateGolden()) {
    fs::remove_all(golden);
    for (const auto& [name, text] : expected) Write(golden / name, text);
    return;
  }
  const auto kept = FilesUnder(golden);
  EXPECT_EQ(Names(kept), Names(expected))
      << example << ": the files compared differ from examples/golden/" << example
      << " (VELMORA_UPDATE_GOLDEN=1 rewrites it after a deliberate change)";
  for (const auto& [name, text] : expected) {
    const auto it = kept.find(name);
    if (it == kept.end()) continue;
    EXPECT_EQ(text, it->second) << example << ": " << name << " differs from examples/golden/" << example << "/"
                                << name;
  }
}

std::vector<fs::path> Examples() {
  std::vector<fs::path> examples;
  for (const auto& entry : fs::directory_iterator(fs::path(VELMORA_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() == ".session") examples.push_back(entry.path());
  }
  std::sort(examples.begin(), examples.end());
  return examples;
}

TEST(ExampleSessionsGolden, EveryExampleLeavesItsGoldenFilesFromAnyFolderInEveryLocale) {
  const std::vector<std::string> locales = {"C", "de_DE.UTF-8", "fr_FR.UTF-8"};
  for (const std::string& locale : locales) {
    locale_t probe = newlocale(LC_NUMERIC_MASK, locale.c_str(), static_cast<locale_t>(nullptr));
    ASSERT_NE(probe, static_cast<locale_t>(nullptr))
        << "the locale " << locale << " is not installed (tools/install-deps generates it)";
    freelocale(probe);
  }
  const auto examples = Examples();
  ASSERT_GE(examples.size(), 14u);

  const fs::path scratch = fs::temp_directory_path() / ("velmora-golden-" + std::to_string(::getpid()));
  const Places places{scratch / "work", scratch / "out", scratch / "home"};
  for (const fs::path& session : examples) {
    const std::string example = session.stem().string();
    std::optional<Played> first;
    for (const std::string& locale : locales) {
      SCOPED_TRACE(example + " under " + locale);
      Played played = Play(session, places, locale);
      ASSERT_EQ(played.exit, 0) << played.err;
      EXPECT_TRUE(played.files.count("out/workspace.json"));
      for (const auto& name : Names(played.files)) {
        EXPECT_NE(name.rfind("work/", 0), 0u) << "the play wrote into the working folder: " << name;
      }
      if (!first) {
        CheckGolden(example, played, places);
        first = std::move(played);
        continue;
      }
      // The same bytes as in the C locale, pictures included (same machine, same fonts).
      EXPECT_EQ(Names(played.files), Names(first->files));
      for (const auto& [name, bytes] : played.files) {
        const auto it = first->files.find(name);
        if (it != first->files.end()) {
          EXPECT_TRUE(it->second == bytes) << name << " differs from the C locale's";
        }
      }
    }
  }
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
}

}  // namespace
}  // namespace velmora::host
