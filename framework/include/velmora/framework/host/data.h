#pragma once
// Object model of the host's data files: what scripts read about samples,
// experiments and cycles, and the component that copies samples between files.
//
// Index bases follow the host's contract, which mixes them:
//   samples     1-based  (OpenSample(path, 1) is the first sample)
//   periods     0        (a sample has one period)
//   experiments 0-based  (Experiment(sample, 0, 0) is the first)
//   mass ranges 0-based
//   cycles      0-based in CycleValues; 1-based in DependentScanInfo, where a cycle
//               is addressed by its TIC point index
// Times are minutes, masses m/z. Failures raise velmora::Error: 53 for a missing
// file, 9 for an index out of range, 321 for a damaged file (the description names
// the file and the spectrum).

#include <cstdint>
#include <string>

#include "velmora/framework/object.h"

namespace velmora {

class ExperimentInfo;
class SampleInfo;

// One scanned m/z interval of an experiment.
class MassRangeInfo : public virtual Object {
 public:
  static constexpr const char* kComponentName = "MassRangeInfo";
  virtual double StartMass() = 0;
  virtual double StopMass() = 0;
};

// Details recorded with a sample.
class SampleDetailsInfo : public virtual Object {
 public:
  static constexpr const char* kComponentName = "SampleDetails";
  virtual std::string SampleName() = 0;
  // The acquisition method file name the sample was acquired with (no folder);
  // empty when unknown.
  virtual std::string AcquisitionMethodName() = 0;
};

// The five values of one experiment in one cycle.
struct CycleValueSet {
  double time = 0.0;                 // scan time, minutes
  double precursorMz = 0.0;          // 0 when the cycle has no scan or no precursor
  double precursorIntensity = 0.0;
  double collisionEnergy = 0.0;      // eV
  int16_t chargeState = 0;           // 0 unknown
};

// Scan type codes: the values ExperimentInfo::ScanType() gives, exactly as data
// files store them. Unscoped, so that a code compares with the 16-bit value read
// from the host as it is: `experiment->ScanType() == scan_type::kTrapProductIon`.
// The codes fall into analyzer families by range: up to kLastQuadrupole a
// quadrupole, kFirstHighRes..kLastHighRes a time-of-flight, orbitrap or FT
// analyzer, the codes between an ion trap.
namespace scan_type {
enum Code : int16_t {
  kQuadrupoleFullScan = 1,     // MS1, quadrupole analyzer
  kSelectedIon = 3,            // MS1 SIM
  kReactionMonitoring = 4,     // SRM/MRM
  kQuadrupoleProductIon = 6,   // MS2, quadrupole; product range = the mass ranges
  kTrapFullScan = 8,           // MS1, ion trap
  kTrapProductIon = 9,         // MS2, ion trap; product range = low/high limit
  kHighResProductIon = 11,     // MS2, TOF/orbitrap/FT
  kMultiStage = 12,            // MS3 and beyond
  kHighResFullScan = 13,       // MS1, TOF/orbitrap/FT
  kHighResProductIonOther = 14,  // MS2, high resolution, of a kind this host never writes
};
inline constexpr int16_t kLastQuadrupole = 7;
inline constexpr int16_t kFirstHighRes = 11;
inline constexpr int16_t kLastHighRes = 16;
}  // namespace scan_type

// ExperimentInfo::ScanSetting() of a high-resolution product-ion experiment acquired
// data-dependently.
inline constexpr int16_t kDataDependentScanSetting = 30;

class ExperimentInfo : public virtual Object {
 public:
  static constexpr const char* kComponentName = "ExperimentInfo";
  // Scan type code (scan_type::Code): 1 quadrupole full scan, 3 SIM, 4 MRM, 6
  // quadrupole product ion, 8 trap full scan, 9 trap product ion, 11
  // high-resolution product ion, 12 MSn (n >= 3), 13 high-resolution full scan.
  virtual int16_t ScanType() = 0;
  virtual int16_t Polarity() = 0;               // 0 positive, 1 negative
  virtual int32_t MassRangeCount() = 0;
  virtual Ref<MassRangeInfo> MassRange(int32_t index) = 0;  // 0-based
  virtual double LowLimit() = 0;                // lowest scanned m/z
  virtual double HighLimit() = 0;               // highest scanned m/z
  // kDataDependentScanSetting (30) for a data-dependent high-resolution product-ion
  // experiment, 0 otherwise.
  virtual int16_t ScanSetting() = 0;
  // Short description used in titles ("+MS", "+MS2", "-SIM").
  virtual std::string ScanDescription() = 0;
};

// An opened sample of a data file. Its members take the sample index again, as
// the host's do; any sample of the same file may be asked.
class SampleInfo : public virtual Object {
 public:
  static constexpr const char* kComponentName = "SampleInfo";
  virtual int32_t SampleCount() = 0;
  virtual std::string SampleName(int32_t sample) = 0;                      // 1-based
  virtual int32_t ExperimentCount(int32_t sample, int32_t period) = 0;
  virtual Ref<ExperimentInfo> Experiment(int32_t sample, int32_t period, int32_t experiment) = 0;
  virtual int32_t CycleCount(int32_t sample, int32_t period) = 0;
  virtual CycleValueSet CycleValues(int32_t sample, int32_t period, int32_t experiment,
                                    int32_t cycle) = 0;                     // cycle 0-based
  virtual Ref<SampleDetailsInfo> SampleDetails(int32_t sample) = 0;
  virtual std::string FilePath() = 0;
  virtual int32_t SampleIndex() = 0;             // the sample it was opened on
  // Releases the file; later calls raise 91.
  virtual void Close() = 0;
};

// Creatable: `New<DataFileAccess>()`.
class DataFileAccess : public virtual Object {
 public:
  static constexpr const char* kComponentName = "DataFileAccess";
  // Opens a .vdat or mzML file at a sample (1-based). Raises 53 when the file is
  // missing, 9 when the sample does not exist, 321 when the file is damaged.
  virtual Ref<SampleInfo> OpenSample(const std::string& path, int32_t sample) = 0;
};

// Creatable: the precursors that one dependent experiment selected, cycle by cycle.
class DependentScanInfo : public virtual Object {
 public:
  static constexpr const char* kComponentName = "DependentScanInfo";
  virtual void Load(const std::string& path, int32_t sample, int32_t period,
                    int32_t experiment) = 0;
  virtual int32_t CycleCount() = 0;
  // Cycle from 1 (the TIC point index); 0 when that cycle has no scan or no precursor.
  virtual double PrecursorMass(int32_t cycle) = 0;
  virtual double PrecursorIntensity(int32_t cycle) = 0;
  virtual int16_t ChargeState(int32_t cycle) = 0;
  virtual double CollisionEnergy(int32_t cycle) = 0;
  virtual double ScanTime(int32_t cycle) = 0;    // minutes; the cycle's time when no scan
};

// Creatable: copies samples between data files.
class IExtractVdatFile : public virtual Object {
 public:
  static constexpr const char* kComponentName = "IExtractVdatFile";
  // Appends sample `sample` (1-based) of `source` to the .vdat `destination`,
  // creating it when missing, in one transaction. `startTime`/`endTime` (minutes)
  // restrict the copy to that time range; -1 leaves that end open.
  // Raises 53 for a missing source, 9 for a missing sample, 75 when the destination
  // cannot be written; a failed copy leaves the destination as it was.
  virtual void ExtractVdatFileEx(const std::string& source, const std::string& destination,
                                 int32_t sample, double startTime, double endTime) = 0;
  // Asks for a destination with the host's file dialog and copies each selected
  // region of the graph's first trace as a new sample.
  virtual void ExtractGraphSelections(const Ref<Object>& graph) = 0;
};

}  // namespace velmora
