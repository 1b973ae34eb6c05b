#pragma once
// What the fuzz targets of the data readers do with a file that opened: everything a
// user's commands do with it (`velmora info`, chromatograms, a whole-file walk, one
// spectrum by experiment and cycle), so damage anywhere in it is met.

#include "velmora/host/data/data_file.h"
#include "velmora/host/data/describe.h"

namespace velmora::data::fuzzing {

inline void WalkDataFile(const std::filesystem::path& path) {
  OpenOptions options;
  options.decode_threads = 1;  // libFuzzer wants one input's work on one thread
  const auto file = DataFile::Open(path, options);
  (void)DescribeDataFile(*file);
  for (size_t s = 0; s < file->SampleCount(); ++s) {
    const Sample& sample = file->GetSample(s);
    for (size_t e = 0; e < sample.Experiments().size(); ++e) {
      (void)sample.Tic(e);
      if (sample.CycleCount() > 0) (void)file->ReadSpectrum(s, e, 0);
    }
    (void)sample.TotalTic();
    (void)sample.TimeSpan();
    file->ForEachSpectrum(s, [](size_t, const Spectrum&) {});
  }
  (void)file->Warnings();
}

}  // namespace velmora::data::fuzzing
