#pragma once
// Writes an indexed mzML 1.1 file, one spectrum at a time.
//
// m/z arrays are 64-bit and intensity arrays 32-bit floats, further arrays 64-bit,
// zlib-compressed; times in minutes; the index and the SHA-1 checksum are written at
// the end. A spectrum states only the kind fields its scan says its source stated
// (ScanInfo::stated). A precursor reference to a spectrum the file will not hold is
// written as an external spectrum's id, so that the file stays valid. The file is
// written beside the destination and renamed into place by Finish, so a failure
// (or a writer destroyed without Finish) never leaves a partial file.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "velmora/host/data/sample.h"
#include "velmora/host/data/spectrum.h"

namespace velmora::data {

class MzmlWriter {
 public:
  // `scans` describes the spectra that will follow, in order (count and analyzers
  // go into the header); a non-empty `acquisition_method` is kept as a user
  // parameter of the run. The destination is checked by the host's rule for writes
  // (write_rule.h) against `sources`, the files the run is made from; an existing
  // run is replaced, keeping its permissions. Raises 75 or 76 when the destination
  // cannot be written.
  MzmlWriter(std::filesystem::path destination, std::string run_id, const std::vector<ScanInfo>& scans,
             const std::string& acquisition_method = {}, const std::vector<std::string>& sources = {});
  ~MzmlWriter();
  MzmlWriter(const MzmlWriter&) = delete;
  MzmlWriter& operator=(const MzmlWriter&) = delete;

  void Add(const Spectrum& spectrum);
  // Writes the run's own chromatograms (TIC, SRM and detector traces as read) and
  // then every ADC channel not among them; call once, after the spectra.
  void Finish(const std::vector<StoredChromatogram>& chromatograms = {}, const std::vector<AdcChannel>& adc = {});

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velmora::data
