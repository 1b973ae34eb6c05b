#pragma once
// Importing runs into a .vdat data file: `velmora import` and a session's `import` verb
// both call ImportRuns, so that what an import checks, writes and reports is said once
// (the verb once dropped the warnings of the sources' readers that the command prints).

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace velmora::acquisition {

struct ImportRequest {
  std::vector<std::string> runs;    // mzML runs or .vdat files (every sample copied), in order
  std::vector<std::string> traces;  // detector-trace files attached to the one run's sample
  std::string destination;          // the .vdat: a path of this machine, already resolved
  std::string method;               // the method the runs were acquired with, as given; "" for none
  // The progress function (done, total) for sample `index` (0-based) of `count`; none
  // when empty.
  std::function<std::function<bool(size_t, size_t)>(size_t index, size_t count)> progress;
};

struct ImportedSample {
  std::string source;  // the file it came from
  size_t sample = 0;   // 0-based, in the source
  size_t index = 0;    // 0-based, in the destination
  size_t spectra = 0;
};

struct ImportResult {
  std::vector<ImportedSample> samples;
  // What the readers found in the sources (a wrong index, unreadable points), then a
  // method that is not (yet) in the project: the user is to see each.
  std::vector<std::string> warnings;
  // Decisions about the detector traces (a time axis read in another unit).
  std::vector<std::string> notes;
};

// Checks the destination by the host's rule for writes (never over a file read, never a
// read-only file or folder, never a file of another kind) before anything is read; then
// opens every run, reads the traces and checks every sample, and appends all samples in
// one transaction: a failed import leaves the destination as it was and makes no new
// file. Raises 5 for a method name with a folder or traces given with several runs,
// kBadData for a source that holds no sample, and as data::AppendSamples.
ImportResult ImportRuns(const ImportRequest& request);

}  // namespace velmora::acquisition
