#pragma once
// DataFile: the one way the host reads acquired data.
//
// Opens an mzML run (read-only, one sample) or a .vdat container (any number of
// samples) by path; which one is decided by the file's content, not its name.
// Sample names are read when the file opens, and the metadata of every scan of a
// sample when the sample is first used (GetSample; an mzML run's one sample at
// once); points are decoded on demand and kept in a bounded cache shared by all
// users of the file.
//
// Thread safety: every const member may be called from several threads at once
// (the fast XIC server reads on a worker thread while the UI thread draws).
//
// Errors: velmora::Error. 53 "File not found" for a missing file, 75 for a folder or
// a file this process may not read; 9 for an index
// out of range; kBadData (below) for damaged content, with a description naming
// the file and the spectrum.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/host/data/sample.h"
#include "velmora/host/data/spectrum.h"

namespace velmora::data {

// Error number for damaged or unreadable data files (the platform's "Bad file format").
inline constexpr int32_t kBadData = 321;
// Error number for a path that exists but cannot be read as a file (the platform's
// "Path/File access error"); raised with ErrorKind::kUnreadable.
inline constexpr int32_t kCannotAccess = err::kPathFileAccess;

// The reader's refusal of an mzML file that holds neither spectra nor chromatograms:
// kBadData, "Cannot read <file>: the file holds no spectra". A type of its own, so that a
// caller that wants something else of such a file (a detector trace) can say what it
// lacks without reading the message.
class NoSpectraError : public Error {
 public:
  explicit NoSpectraError(const std::filesystem::path& path);
};

enum class FileFormat { kMzml, kVdat };

struct OpenOptions {
  // Decoded spectra kept per file (bytes of m/z + intensity); the cache evicts the
  // least recently used spectra above this.
  size_t cache_bytes = 64u << 20;
  // Worker threads for whole-file walks (ForEachSpectrum); the machine has two cores.
  unsigned decode_threads = 2;
};

// Called with (done, total) during long work; return false to cancel (the work then
// raises Error::Cancel()).
using ProgressFn = std::function<bool(size_t done, size_t total)>;

class DataFile {
 public:
  // Raises 53 when the path does not exist, kBadData when the content is damaged.
  static std::shared_ptr<const DataFile> Open(const std::filesystem::path& path,
                                              const OpenOptions& options = {});
  virtual ~DataFile() = default;

  const std::filesystem::path& Path() const noexcept { return path_; }
  virtual FileFormat Format() const noexcept = 0;

  // Samples, 0-based. Sample(i) raises 9 out of range.
  size_t SampleCount() const noexcept { return samples_.size(); }
  // Reads the sample's scan metadata on first use: raises kBadData for damage in it.
  const data::Sample& GetSample(size_t sample) const;
  // A sample's name and acquisition method without reading its scans (for listing
  // the samples of a file).
  std::string SampleName(size_t sample) const;
  std::string SampleAcquisitionMethod(size_t sample) const;

  // Non-fatal findings while reading (unsorted m/z sorted, NaN points dropped, ...),
  // each naming the spectrum. Grows as spectra are decoded.
  std::vector<std::string> Warnings() const;

  // The decoded spectrum `scan` (0-based, acquisition order) of a sample. Shared and
  // immutable; repeated access is served from the cache. Raises 9 / kBadData.
  std::shared_ptr<const Spectrum> ReadSpectrum(size_t sample, size_t scan) const;

  // The spectrum of an experiment in a cycle (0-based); nothing when that cycle has
  // no scan of that experiment.
  std::shared_ptr<const Spectrum> ReadSpectrum(size_t sample, size_t experiment,
                                               size_t cycle) const;

  // Visits every spectrum of a sample in acquisition order, decoding ahead on the
  // worker threads; memory stays bounded by a small read-ahead window, so a file
  // larger than memory can be walked. `visit` runs on the calling thread.
  void ForEachSpectrum(size_t sample,
                       const std::function<void(size_t scan, const Spectrum&)>& visit,
                       const ProgressFn& progress = {}) const;

  // The same walk over some spectra only: `scans` lists scan indices (0-based,
  // ascending, each once) of one sample, visited in that order. The spectra go
  // neither through nor into the cache, so a sweep over one experiment does not
  // evict what the other users of the file are looking at; a .vdat reads them in
  // one transaction. `progress` counts the listed spectra. Raises 9 for a scan out
  // of range or a list not ascending, before reading anything.
  void ForEachSpectrum(size_t sample, std::span<const size_t> scans,
                       const std::function<void(size_t scan, const Spectrum&)>& visit,
                       const ProgressFn& progress = {}) const;

 protected:
  DataFile(std::filesystem::path path, const OpenOptions& options);
  // Decodes one spectrum without the cache (thread-safe in implementations).
  virtual Spectrum Decode(size_t sample, size_t scan) const = 0;
  // Bracket a whole-file walk, so a reader can hold what it would otherwise take
  // and release for every spectrum (a database read lock, for instance).
  virtual void BeginWalk() const {}
  virtual void EndWalk() const {}
  // For a reader that reads each sample's scans when the sample is first used: once
  // samples_ holds every sample's name and method (and nothing else), the reader
  // calls DeferSamples(), and GetSample then takes each sample from LoadSample,
  // once (one load at a time; a load that raises is tried again on the next use).
  void DeferSamples();
  virtual Sample LoadSample(size_t sample) const;
  // A finding about the file as a whole; the text names the file.
  void AddWarning(std::string text) const;
  // A finding about one spectrum (`where`, e.g. "spectrum 12 (scan=13)"); the same
  // finding in many spectra is reported once, with their count.
  void AddScanWarning(const std::string& where, const std::string& finding) const;

  std::filesystem::path path_;
  OpenOptions options_;
  // Mutable for deferred samples, which GetSample fills in on first use.
  mutable std::vector<data::Sample> samples_;

 private:
  struct Cache;
  std::shared_ptr<Cache> cache_;
  struct Deferred;
  std::shared_ptr<Deferred> deferred_;
};

// Opens a file named by a path of the system (drive letters and backslashes go
// through ResolvePath) and shares one open instance, with its cache, among all
// callers while the file is unchanged on disk (same size and modification time). The
// file opened last stays open after its callers release it, until another is opened.
std::shared_ptr<const DataFile> OpenDataFile(std::string_view system_path);

// The 0-based index of the sample that users and scripts number `number` (from 1).
// Raises 9 "Sample N does not exist in FILE (M samples)" when `file` has no such sample.
size_t SampleNumberToIndex(const DataFile& file, int64_t number);

}  // namespace velmora::data
