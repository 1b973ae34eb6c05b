// Reads and decodes every spectrum of a data file (mzML or .vdat) the way the host
// does, and reports time and peak memory. Used beside pymzML and the decode floor.
//
//   bench_read_data FILE [--threads N] [--import DEST.vdat]
// With --import the file is copied into DEST (as `velmora import` does) instead.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--threads N]\n", argv[0]);
    return 2;
  }
  velmora::data::OpenOptions options;
  std::string import_to;
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--threads") == 0) options.decode_threads = static_cast<unsigned>(std::stoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--import") == 0) import_to = argv[i + 1];
  }
  try {
    const auto t0 = std::chrono::steady_clock::now();
    const auto file = velmora::data::DataFile::Open(argv[1], options);
    const auto t1 = std::chrono::steady_clock::now();
    size_t spectra = 0, peaks = 0;
    double sum = 0;
    for (size_t s = 0; s < file->SampleCount(); ++s) {
      if (!import_to.empty()) {
        velmora::data::AppendSample(*file, s, import_to);
        spectra += file->GetSample(s).Scans().size();
        continue;
      }
      file->ForEachSpectrum(s, [&](size_t, const velmora::data::Spectrum& spectrum) {
        ++spectra;
        peaks += spectrum.mz.size();
        for (double y : spectrum.intensity) sum += y;
      });
    }
    const auto t2 = std::chrono::steady_clock::now();
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("spectra=%zu peaks=%zu sum_int=%.6g open_s=%.3f walk_s=%.3f total_s=%.3f peak_rss_mb=%.1f\n", spectra,
                peaks, sum, std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count(),
                std::chrono::duration<double>(t2 - t0).count(), usage.ru_maxrss / 1024.0);
  } catch (const velmora::Error& e) {
    std::fprintf(stderr, "%s\n", e.description().c_str());
    return 1;
  }
  return 0;
}
