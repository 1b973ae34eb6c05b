#pragma once
// The long acquisition SampleSplitter's tests cut up: the bundled data-dependent run
// three times end to end, with a minute of baseline before, between and after, as
// `velmora join` makes it of the three files examples/samplesplitter.session names.

#include <filesystem>
#include <memory>
#include <vector>

#include "velmora/host/data/data_file.h"
#include "velmora/host/data/join.h"
#include "velmora/host/data/vdat.h"
#include "velmora/host/testing/script_test_host.h"

namespace velmora::samplesplitter::testing {

// The runs injected, in order.
inline constexpr const char* kInjectionRuns[] = {"qexactive_dda_metabolomics.mzML",
                                                 "qexactive_dda_metabolomics.zlib.mzML",
                                                 "qexactive_dda_metabolomics.numpress_zlib.mzML"};

// Writes the joined acquisition as the one sample of a new .vdat at `path`.
inline void WriteThreeInjections(const std::filesystem::path& path) {
  std::vector<std::shared_ptr<const data::DataFile>> runs;
  for (const char* run : kInjectionRuns) {
    runs.push_back(data::DataFile::Open(host::testing::DataFile(run)));
  }
  data::AppendSample(*data::JoinedRuns::Join(runs), 0, path);
}

}  // namespace velmora::samplesplitter::testing
