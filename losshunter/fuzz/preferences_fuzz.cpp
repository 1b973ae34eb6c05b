// libFuzzer target for LossHunter's settings file ("Loss Hunter.txt", read by
// CPreferences::LoadPrefs through the reduced text file reader). Seeds: corpus/
// preferences (files as SavePrefs writes them, and older hand-edited ones).
//
// LoadPrefs never raises: any exception out of it is a fault. Besides that, what it
// read must survive the next save: saving, loading that file and saving again gives
// the same bytes (the dialog saves what it loaded each time it closes).

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "preferences.h"
#include "velmora/framework/error.h"
#include "velmora/host/testing/fuzz_support.h"

namespace {

std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
  if (Bytes(first) != Bytes(second)) std::abort();
  return 0;
}
