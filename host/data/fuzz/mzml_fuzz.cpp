// libFuzzer target for the mzML reader (fuzz preset only):
//   cmake --preset fuzz && cmake --build build/fuzz --target fuzz_mzml
//   build/fuzz/bin/fuzz_mzml CORPUS_DIR   (seed it with the damaged-mzML corpus)
// Any Error is an accepted outcome; crashes, sanitizer reports, hangs and
// out-of-memory are the faults it looks for.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The reader works on files; a memory file keeps the fuzzer off the disk.
  const int fd = memfd_create("fuzz.mzML", 0);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    velmora::data::OpenOptions options;
    options.decode_threads = 1;
    const auto file = velmora::data::DataFile::Open(path, options);
    for (size_t s = 0; s < file->SampleCount(); ++s) {
      file->ForEachSpectrum(s, [](size_t, const velmora::data::Spectrum&) {});
    }
  } catch (const velmora::Error&) {
  }
  close(fd);
  return 0;
}
