#pragma once
// Object model of the host's acquisition documents: methods (.vmth) and batches
// (.vbat), as the scripts read and change them.
//
// A method is a list of devices (type 0 is the mass spectrometer), a duration and,
// in the mass spectrometer's part, the data-dependent settings with their exclusion
// list. docs/acquisition-documents.md describes the files.
//
// Index bases: exclusion entries count from 0 within list 0 (the only list a method
// holds); batch rows count from 1. Units: exclusion window in seconds, exclusion
// entry times in minutes (retention time), masses m/z, mass tolerance in mmu or ppm
// as its unit code says, duration in milliseconds.
//
// Failures raise velmora::Error: 53 for a missing file, 76 for a missing folder,
// 75 for a file that cannot be written, 321 for a document that cannot be read (the
// description names the file and what is wrong with it), 9 for an index outside the
// list.

#include <cstdint>
#include <string>

#include "velmora/framework/object.h"

namespace velmora {

// Unit codes of DataDependSettings::MassTolerance.
namespace tolerance_unit {
inline constexpr int16_t kMmu = 1;  // milli-mass units
inline constexpr int16_t kPpm = 2;  // parts per million
}  // namespace tolerance_unit

// Device type codes of the device walk.
namespace device_type {
inline constexpr int32_t kEndOfList = -1;
inline constexpr int32_t kMassSpectrometer = 0;
}  // namespace device_type

// The data-dependent settings of a method's mass spectrometer part. Changes stay in
// the opened document until the method is saved.
class DataDependSettings : public virtual Object {
 public:
  static constexpr const char* kComponentName = "DataDependSettings";
  // The window within which a second trigger of the same mass counts as the same
  // precursor: the tolerance and its unit code (tolerance_unit).
  virtual void MassTolerance(double& tolerance, int16_t& unitCode) = 0;
  // Raises 5 for a negative or non-finite tolerance or an unknown unit code.
  virtual void SetMassTolerance(double tolerance, int16_t unitCode) = 0;
  // Whether precursors already fragmented are excluded for the exclusion window.
  virtual bool ExclusionEnabled() = 0;
  virtual void ExclusionEnabled(bool enabled) = 0;
  // Seconds; raises 5 for a negative or non-finite value.
  virtual double ExclusionWindow() = 0;
  virtual void ExclusionWindow(double seconds) = 0;

  // Exclusion list `list` (only 0 exists; any other raises 9): (mass, time) entries.
  virtual int32_t ExclusionCount(int32_t list) = 0;
  virtual void GetExclusionEntry(int32_t list, int32_t index, double& mass, double& time) = 0;
  virtual void SetExclusionEntry(int32_t list, int32_t index, double mass, double time) = 0;
  // Raises 9 when the list already holds kMaxExclusionEntries.
  virtual void AppendExclusionEntry(int32_t list, double mass, double time) = 0;
  // Later entries move down by one.
  virtual void DeleteExclusionEntry(int32_t list, int32_t index) = 0;

  // What an instrument's exclusion list holds at most; a method file with more is
  // refused when it is opened.
  static constexpr int32_t kMaxExclusionEntries = 10000;
};

// The mass spectrometer part of a method. Its data-dependent settings are also
// reached by name, as the host's own scripts ask for them: the object answers the
// automation member "GetDataDependSvr" with the settings, or with nothing.
class MassSpecMethod : public virtual Object {
 public:
  static constexpr const char* kComponentName = "MassSpecMethod";
  // Nothing when the part has no data-dependent settings.
  virtual Ref<DataDependSettings> GetDataDependSvr() = 0;
};

// An opened method document.
class AcquisitionMethod : public virtual Object {
 public:
  static constexpr const char* kComponentName = "AcquisitionMethod";
  // The file it was opened from or last saved to.
  virtual std::string FileName() = 0;
  // The device walk: the first device and then the next, each with its type code;
  // past the last device the type is device_type::kEndOfList and the device nothing.
  virtual Ref<Object> GetFirstDevice(int32_t& deviceType) = 0;
  virtual Ref<Object> GetNextDevice(int32_t& deviceType) = 0;
  // Milliseconds.
  virtual double Duration() = 0;
  // Writes the document to its own file / to `path` (which it then belongs to),
  // replacing the file atomically: a reader, or a crash, sees the old file or the
  // new one, never a part. Saving under another name never touches the original.
  virtual void Save() = 0;
  virtual void SaveAs(const std::string& path) = 0;
};

// Creatable: opens method documents.
class MethodDocuments : public virtual Object {
 public:
  static constexpr const char* kComponentName = "MethodDocuments";
  // Raises 53, 321 (empty, not a method, a newer schema, damaged, too many exclusion
  // entries), 75 (unreadable).
  virtual Ref<AcquisitionMethod> OpenMethod(const std::string& path) = 0;
};

// Creatable: a batch of samples to acquire, one row per sample with its method.
class BatchDocument : public virtual Object {
 public:
  static constexpr const char* kComponentName = "BatchDocument";
  // Raises as MethodDocuments::OpenMethod does.
  virtual void Open(const std::string& path) = 0;
  virtual int32_t RowCount() = 0;
  // The method file name of row 1..RowCount; 9 otherwise.
  virtual std::string MethodName(int32_t row) = 0;
  virtual std::string SampleName(int32_t row) = 0;
};

}  // namespace velmora
