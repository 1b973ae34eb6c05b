// libFuzzer target for LossHunter's settings file ("Loss Hunter.txt", read by
// CPreferences::LoadPrefs through the reduced text file reader). Seeds: corpus/
// preferences (files as SavePrefs writes them, and older hand-edited ones).
//
// LoadPrefs never raises: any exception out of it is a fault. Besides that, what it
// read must survive the next save: saving, loading that file and saving again gives
// the same bytes (the dialog saves what it loaded each time it closes). One loss is
// the file format's own: in formula mode the masses are not written, yet the
// polarity of a slot holding only masses is; such a "Positive: N" line has no entry
// after the load and is not written again, so it is left out of the comparison.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "preferences.h"
#include "velmora/framework/error.h"
#include "velmora/host/testing/fuzz_support.h"

namespace {

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The file's lines without the polarity lines of slots that have no entry line.
std::string WithoutOrphanPolarities(const std::string& text) {
  std::set<std::string> entries;
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 2;
  }
  auto slot_of = [](const std::string& line, std::string_view label) -> std::optional<std::string> {
    if (!line.starts_with(label)) return std::nullopt;
    return line.substr(label.size(), line.find('\t') - label.size());
  };
  for (const auto& line : lines) {
    if (auto n = slot_of(line, "Start Mass: ")) entries.insert(*n);
    if (auto n = slot_of(line, "Formula :")) entries.insert(*n);
  }
  std::string out;
  for (const auto& line : lines) {
    const auto n = slot_of(line, "Positive: ");
    if (!n || entries.count(*n)) out += line + "\n";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velmora::losshunter::CPreferences;
  const auto input = velmora::testing::WriteFuzzInput("Loss Hunter.txt", data, size);
  CPreferences loaded;
  loaded.LoadPrefs(input.string());

  const auto first = velmora::testing::FuzzScratchDir() / "first.txt";
  const auto second = velmora::testing::FuzzScratchDir() / "second.txt";
  try {
    loaded.SavePrefs(first.string());
  } catch (const velmora::Error&) {
    return 0;  // a text the file cannot hold is refused, and nothing is written
  }
  CPreferences reloaded;
  reloaded.LoadPrefs(first.string());
  reloaded.SavePrefs(second.string());
  if (WithoutOrphanPolarities(Bytes(first)) != WithoutOrphanPolarities(Bytes(second))) {
    std::fprintf(stderr, "first save:\n%s\nsecond save:\n%s\n", Bytes(first).c_str(), Bytes(second).c_str());
    std::abort();
  }
  return 0;
}
