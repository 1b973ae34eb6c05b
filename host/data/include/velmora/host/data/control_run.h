#pragma once
// A control run made from a real run: the same acquisition without chosen compounds.
//
// A control sample is subtracted from a sample scan by scan, so it must have been
// acquired the same way: the same experiments, the same scan times. A blank injected
// on the same method is what a laboratory uses; for demonstrations and tests this
// makes one with known differences from any run: every scan is copied as it is, except
// that the survey (MS1) scans lose their points within `half_width` of each chosen
// m/z. Subtracting the control from the run then leaves exactly those compounds.
// Dependent scans are copied unchanged (the control is only ever read for its survey
// chromatograms), so the control's cycles are the run's.

#include <filesystem>
#include <vector>

#include "velmora/host/data/data_file.h"

namespace velmora::data {

struct ControlRunOptions {
  std::vector<double> removed_mz;  // the compounds the control lacks (survey m/z)
  double half_width = 0.05;        // m/z either side of each that is taken out
};

// Writes sample `sample` (0-based) of `source` without the chosen ions to
// `destination`: a .vdat file (one sample, replacing any file there) when the name
// ends in ".vdat", else indexed mzML. The stored TIC and base-peak chromatograms are
// not copied (they would no longer match the scans); the host computes them.
// Written beside the destination and renamed into place. Raises 9 for a sample out of
// range, 5 for no ion or a width that is not positive, and the writers' errors.
void WriteControlRun(const DataFile& source, size_t sample, const ControlRunOptions& options,
                     const std::filesystem::path& destination, const ProgressFn& progress = {});

}  // namespace velmora::data
