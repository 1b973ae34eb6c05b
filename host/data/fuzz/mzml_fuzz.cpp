// libFuzzer target for the mzML reader. Seeds: corpus/mzml (small runs cut from the
// real data by cut_mzml.py). `make fuzz` runs it; `make test` replays the corpus.
// Any velmora::Error is an accepted outcome; crashes, sanitizer reports, other
// exceptions, hangs and runaway memory are the faults it looks for.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "velmora/framework/error.h"
#include "walk_data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader works on files; a memory file keeps the fuzzer off the disk.
  const int fd = memfd_create("fuzz.mzML", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  try {
    velmora::data::fuzzing::WalkDataFile("/proc/self/fd/" + std::to_string(fd));
  } catch (const velmora::Error&) {
  }
  close(fd);
  return 0;
}
