// libFuzzer target for the .vdat reader (one SQLite database per data file). Seeds:
// corpus/vdat (tiny imports of the real data, docs/fuzzing.md). The input is
// written to a scratch file, since SQLite opens files by name; the reader chooses
// .vdat or mzML by content, so mutations that leave SQLite behind reach mzML too.
// Known crashers that are not fixed yet are kept in known_crashers/ (not replayed).

#include <cstdint>

#include "velmora/framework/error.h"
#include "velmora/host/testing/fuzz_support.h"
#include "walk_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto path = velmora::testing::WriteFuzzInput("fuzz.vdat", data, size);
  try {
    velmora::data::fuzzing::WalkDataFile(path);
  } catch (const velmora::Error&) {
  }
  return 0;
}
