// libFuzzer target for session files (the parser of `velmora play` and of the tests'
// fixtures). Seeds: corpus/session (the examples/*.session files).
//
// Besides "no crash", it checks that a session the parser reads can be written back:
// quoting every word (doubling its quotes) and reading the text again gives the same
// lines of words, as a tool that rewrites session files relies on.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "velmora/framework/error.h"
#include "velmora/host/testing/fuzz_support.h"
#include "velmora/host/ui/session.h"

namespace {

std::string Quoted(const std::string& word) {
  std::string out = "\"";
  for (const char c : word) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using velmora::host::ParseSession;
  std::vector<velmora::host::SessionLine> lines;
  try {
    lines = ParseSession(velmora::testing::AsText(data, size), "fuzz.session");
  } catch (const velmora::Error&) {
    return 0;
  }
  std::string written;
  for (const auto& line : lines) {
    if (line.words.empty()) std::abort();  // blank and comment lines are not lines
    for (const auto& word : line.words) written += Quoted(word) + ' ';
    written += '\n';
  }
  const auto again = ParseSession(written, "rewritten.session");
  if (again.size() != lines.size()) std::abort();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (again[i].words != lines[i].words) std::abort();
  }
  return 0;
}
