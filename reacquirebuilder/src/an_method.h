#pragma once
// AnMethodCls: the editor through which ReacquireBuilder reads and changes an
// acquisition method (.vmth). Every file access goes through the host's
// MethodDocuments service; the editor never reads the file itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velmora/framework/host/acquisition.h"

namespace velmora::reacquirebuilder {

class AnMethodCls {
 public:
  // The trace file UpdateExclList writes, one line per list operation.
  static constexpr const char* kTraceFile = "c:\\list.txt";

  // Opens the method and finds its mass spectrometer part. True when that part has
  // data-dependent settings. Raises 22 "The acquisition method could not be loaded."
  // when the method has no mass spectrometer, and what the host raises for a file it
  // cannot open (53, 321, ...).
  bool LoadEVQMethod(const std::string& methodName);

  // The mass tolerance and whether it is in mmu (else ppm); 100 mmu without settings.
  void GetMassTol(double& aTol, bool& bisMMU);
  // The exclusion window in whole minutes (seconds / 60, halves to even); a window of
  // 0 s, or no settings, counts as 30 s. Switches the exclusion on when it is off.
  int32_t ExclTimeWidth();
  // Switches the exclusion on and stores the window (seconds).
  void ExclTimeWidth(int32_t aVal);
  // Milliseconds, as the method reports it.
  double Duration() const noexcept { return duration_; }

  // Writes the pairs (mass, minutes) into exclusion list 0: in place of the old
  // entries, or after them with bKeepPrevious. Returns the number of entries the list
  // holds afterwards; an empty list switches the exclusion off. A single entry the
  // host refuses is skipped. Raises 75/76 when the trace file cannot be written, and
  // a clear error naming the method when it has no data-dependent settings.
  int32_t UpdateExclList(const std::vector<double>& massList, const std::vector<double>& timeList,
                         bool bKeepPrevious);

  // Saves under a name derived from the opened one: its stem (a method this tool made
  // earlier loses its "_N_excluded" ending) + addToNewMethodName + ".vmth", replacing
  // an existing file. Returns the new name.
  std::string SaveMethod(const std::string& addToNewMethodName = {});
  // Saves under exactly fileName.
  void SaveMethod2(const std::string& fileName);

  // The method name of row theIndex (from 1) of a batch file.
  std::string GetMethodForIndex(const std::string& batchName, int16_t theIndex);

  const std::string& MethodName() const noexcept { return method_name_; }

 private:
  std::string method_name_;
  Ref<AcquisitionMethod> method_;
  Ref<DataDependSettings> settings_;
  double duration_ = 0.0;
};

}  // namespace velmora::reacquirebuilder
