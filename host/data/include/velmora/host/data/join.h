#pragma once
// Joining runs into one long acquisition, as an instrument records many injections
// into one file: every run's scans follow one another on one time axis, with a stretch
// of baseline scans before, between and after them. The result is the input of the
// decomposition that cuts such an acquisition back into samples, and the stand-in for
// a real multi-injection file where none is at hand.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "velmora/host/data/data_file.h"

namespace velmora::data {

struct JoinOptions {
  // Minutes of baseline before the first run, between two runs and after the last.
  double gap_minutes = 1.0;
  // Total ion current of each baseline scan (counts), spread over a few points; keep
  // it below the lowest TIC of the runs, so a noise level between the two finds every
  // injection.
  double baseline_counts = 100.0;
  // Name of the joined sample; empty: the run names joined by "+".
  std::string name;
};

// One read-only data file holding one sample: sample 0 of each source, in order.
// Scan k of a run keeps its arrays and metadata; its time moves by that run's offset
// (Offsets()), and its id (and precursor reference) gains " injection=N" (N from 1),
// so ids stay unique when a run is joined to itself. Baseline scans are survey scans
// like the first run's first survey scan, spaced by its median survey interval, with
// the ids "baseline=N". The runs' stored chromatograms and ADC channels are joined
// by id (or name) on the same time axis, each run keeping only the points that fall
// in its own stretch of it, in time order: from the first baseline scan after the
// previous run (0 for the first run) up to the next run's stretch (to the last scan
// for the last run); a trace some run lacks has no points in that run's stretch.
// Raises 5 for fewer than one run or a run without survey scans, and what the
// sources raise.
class JoinedRuns final : public DataFile {
 public:
  static std::shared_ptr<const JoinedRuns> Join(std::vector<std::shared_ptr<const DataFile>> runs,
                                                const JoinOptions& options = {});

  // The minutes added to the times of run i.
  const std::vector<double>& Offsets() const noexcept { return offsets_; }
  FileFormat Format() const noexcept override { return FileFormat::kMzml; }

  struct Source {
    size_t run = 0;        // index into the runs; kBaseline for a baseline scan
    size_t scan = 0;       // scan of that run's sample 0
  };
  static constexpr size_t kBaseline = ~size_t{0};

  JoinedRuns(std::filesystem::path path, std::vector<std::shared_ptr<const DataFile>> runs);

 protected:
  Spectrum Decode(size_t sample, size_t scan) const override;

 private:
  std::vector<std::shared_ptr<const DataFile>> runs_;
  std::vector<double> offsets_;
  std::vector<Source> sources_;
  ScanInfo baseline_;
  double baseline_counts_ = 0.0;
};

}  // namespace velmora::data

namespace velmora::data {

// What JoinInto did, and the lines that tell a user so: the run count, the destination
// and the new sample's number, span and scans, then each injection's place on the
// joined time axis.
struct JoinedInto {
  size_t sample = 0;  // 0-based index of the new sample in the destination
  std::vector<std::string> summary;
};

// `velmora join` and the session verb `join`: opens the runs (system paths; the first
// sample of each), joins them and appends the result to the .vdat `destination`
// (created when missing) as one new sample, in one transaction. Refuses what every write
// of the host refuses (CheckWrite, write_rule.h: a destination that is one of the runs,
// a read-only file or folder, a file that is no data file) and raises what opening,
// joining and appending raise; the destination is then unchanged.
JoinedInto JoinInto(const std::vector<std::string>& runs, const std::filesystem::path& destination,
                    const JoinOptions& options = {}, const ProgressFn& progress = {});

}  // namespace velmora::data
