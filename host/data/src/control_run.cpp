#include "velmora/host/data/control_run.h"

#include <algorithm>
#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/data/mzml_writer.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

constexpr std::string_view kTicChromatogram = "MS:1000235";
constexpr std::string_view kBpcChromatogram = "MS:1000628";

bool IsRemoved(double mz, const ControlRunOptions& options) {
  return std::any_of(options.removed_mz.begin(), options.removed_mz.end(),
                     [&](double removed) { return std::fabs(mz - removed) <= options.half_width; });
}

// The survey scan without the chosen ions, its summary values made to agree.
Spectrum WithoutIons(const Spectrum& scan, const ControlRunOptions& options) {
  Spectrum kept;
  kept.info = scan.info;
  // A further array that holds a value per point loses the removed points with them.
  for (const DataArray& a : scan.extra_arrays) {
    kept.extra_arrays.push_back(a.values.size() == scan.mz.size() ? DataArray{a.terms, {}} : a);
  }
  double removed_current = 0.0;
  for (size_t i = 0; i < scan.mz.size(); ++i) {
    if (IsRemoved(scan.mz[i], options)) {
      removed_current += scan.intensity[i];
      continue;
    }
    kept.mz.push_back(scan.mz[i]);
    kept.intensity.push_back(scan.intensity[i]);
    for (size_t a = 0; a < scan.extra_arrays.size(); ++a) {
      const auto& values = scan.extra_arrays[a].values;
      if (values.size() == scan.mz.size()) kept.extra_arrays[a].values.push_back(values[i]);
    }
  }
  if (kept.mz.size() == scan.mz.size()) return scan;
  ScanInfo& info = kept.info;
  info.point_count = kept.mz.size();
  if (info.tic_recorded) info.total_ion_current = std::max(0.0, info.total_ion_current - removed_current);
  const auto top = std::max_element(kept.intensity.begin(), kept.intensity.end());
  info.base_peak_mz = top == kept.intensity.end() ? 0.0 : kept.mz[static_cast<size_t>(top - kept.intensity.begin())];
  info.base_peak_intensity = top == kept.intensity.end() ? 0.0 : *top;
  return kept;
}

void WriteMzml(const DataFile& source, size_t sample, const ControlRunOptions& options,
               const std::filesystem::path& destination, const ProgressFn& progress) {
  const Sample& s = source.GetSample(sample);
  std::vector<StoredChromatogram> chromatograms;
  for (const auto& c : s.Chromatograms()) {
    const bool summary = !c.params.empty() &&
                         (c.params.front().accession == kTicChromatogram || c.params.front().accession == kBpcChromatogram);
    if (!summary) chromatograms.push_back(c);
  }
  MzmlWriter writer(destination, s.Name() + " control", s.Scans(), s.AcquisitionMethodName(), {source.Path().string()});
  source.ForEachSpectrum(
      sample,
      [&](size_t, const Spectrum& spectrum) {
        writer.Add(spectrum.info.ms_level == 1 ? WithoutIons(spectrum, options) : spectrum);
      },
      progress);
  writer.Finish(chromatograms, s.AdcChannels());
}

}  // namespace

void WriteControlRun(const DataFile& source, size_t sample, const ControlRunOptions& options,
                     const std::filesystem::path& destination, const ProgressFn& progress) {
  SampleNumberToIndex(source, static_cast<int64_t>(sample) + 1);  // raises 9, naming the file
  if (options.removed_mz.empty() || !(options.half_width > 0.0)) {
    throw Error(err::kInvalidCall, "A control run needs at least one m/z to take out and a width above 0.");
  }
  if (destination.extension() != ".vdat") {
    WriteMzml(source, sample, options, destination, progress);
    return;
  }
  // The .vdat is built under a temporary name from a staging mzML, then renamed: a
  // control is a file of its own, never a sample added to an older one. The staging
  // run and its own temporary file lie in a folder named as a part of the temporary
  // file, so that the next write clears all that a killed one left.
  CheckWrite({destination.string(), FileKind::kDataFile, IfExists::kReplace, {source.Path().string()}});
  RemoveOrphanedTemporaryFiles(destination.string());
  const std::filesystem::path building = TemporaryPathFor(destination.string());
  const std::filesystem::path staging_folder = TemporaryPathFor(destination.string(), "staging");
  const std::filesystem::path staging = staging_folder / "control.mzML";
  std::error_code ignored;
  try {
    std::error_code made;
    std::filesystem::create_directory(staging_folder, made);
    if (made) throw Error::CannotWrite(destination.string(), made.message());
    WriteMzml(source, sample, options, staging, progress);
    std::filesystem::remove(building, ignored);
    AppendSample(*DataFile::Open(staging), 0, building);
    // A file replaced keeps the permissions its owner gave it.
    struct stat replaced {};
    if (::stat(destination.c_str(), &replaced) == 0) ::chmod(building.c_str(), replaced.st_mode & 07777);
    std::error_code error;
    std::filesystem::rename(building, destination, error);
    if (error) {
      throw Error::CannotWrite(destination.string(), error.message());
    }
  } catch (...) {
    std::filesystem::remove_all(staging_folder, ignored);
    std::filesystem::remove(building, ignored);
    throw;
  }
  std::filesystem::remove_all(staging_folder, ignored);
}

}  // namespace velmora::data
