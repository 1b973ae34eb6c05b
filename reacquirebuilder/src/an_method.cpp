#include "an_method.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/names.h"
#include "velmora/framework/numbers.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/write_rule.h"

namespace velmora::reacquirebuilder {
namespace {

constexpr const char* kExcludedSuffix = "_excluded.vmth";

// The trace file of the list update. A missing folder below the drive's root is an
// error, as is a file that cannot be written.
class TraceFile {
 public:
  explicit TraceFile(const std::string& systemPath) : path_(ResolvePathForWriting(systemPath)) {
    // The host's rule for writes: no read-only file or folder, no run or data file
    // replaced by the trace.
    CheckWrite({path_, FileKind::kOther, IfExists::kReplace, {}});
    errno = 0;
    out_.open(path_, std::ios::binary | std::ios::trunc);
    if (!out_) {
      std::error_code ec;
      const auto folder = std::filesystem::path(path_).parent_path();
      if (!std::filesystem::is_directory(folder, ec)) {
        throw Error::FolderNotFound(folder.string());
      }
      throw Error::CannotWrite(path_, std::strerror(errno));
    }
  }
  void Line(const std::string& text) { out_ << text << "\r\n"; }
  void Close() {
    out_.close();
    if (!out_) throw Error::PathFileAccess(ErrorKind::kCannotWrite, "'" + path_ + "' cannot be written.", path_);
  }

 private:
  std::string path_;
  std::ofstream out_;
};

// Host calls inside the list update that fail are skipped: the list keeps whatever the
// host accepted, and the count returned says what it holds.
template <class Call>
void Skipping(Call&& call) {
  try {
    call();
  } catch (const Error&) {
  }
}

}  // namespace

bool AnMethodCls::LoadEVQMethod(const std::string& methodName) {
  method_name_ = methodName;
  method_ = New<MethodDocuments>()->OpenMethod(methodName);
  int32_t type = 0;
  Ref<Object> device = method_->GetFirstDevice(type);
  while (type != device_type::kMassSpectrometer) {
    if (type == device_type::kEndOfList) throw Error(22, "The acquisition method could not be loaded.");
    device = method_->GetNextDevice(type);
  }
  duration_ = method_->Duration();
  // The settings are asked for by name, as the host's own scripts do: a mass
  // spectrometer part that does not answer the member has no such settings.
  settings_.Reset();
  if (auto automation = As<Automation>(device); automation && automation->HasMember("GetDataDependSvr")) {
    settings_ = As<DataDependSettings>(automation->Invoke("GetDataDependSvr").ToObject());
  } else if (Is<MassSpecMethod>(device)) {
    settings_ = As<MassSpecMethod>(device)->GetDataDependSvr();
  }
  return static_cast<bool>(settings_);
}

void AnMethodCls::GetMassTol(double& aTol, bool& bisMMU) {
  if (!settings_) {
    aTol = 100.0;
    bisMMU = true;
    return;
  }
  int16_t unit = 0;
  settings_->MassTolerance(aTol, unit);
  bisMMU = unit == tolerance_unit::kMmu;
}

int32_t AnMethodCls::ExclTimeWidth() {
  double seconds = 0.0;
  if (settings_) {
    if (!settings_->ExclusionEnabled()) settings_->ExclusionEnabled(true);
    seconds = settings_->ExclusionWindow();
  }
  if (seconds == 0.0) seconds = 30.0;
  return ToInt32(seconds / 60.0);
}

void AnMethodCls::ExclTimeWidth(int32_t aVal) {
  if (!settings_) return;
  settings_->ExclusionEnabled(true);
  settings_->ExclusionWindow(aVal);
}

int32_t AnMethodCls::UpdateExclList(const std::vector<double>& massList, const std::vector<double>& timeList,
                                    bool bKeepPrevious) {
  if (massList.size() != timeList.size()) throw Error::InvalidCall();
  TraceFile trace(kTraceFile);
  trace.Line("getsurv");
  trace.Line("get ionsl");
  if (!settings_) {
    // Nothing could be written into a list the method does not have; saying so
    // beats a bare "object not set".
    throw Error(91, "The acquisition method " + method_name_ +
                        " has no data-dependent settings, so it has no exclusion list to write.");
  }
  const int32_t existing = settings_->ExclusionCount(0);
  const auto last = static_cast<int32_t>(massList.size()) - 1;
  for (int32_t i = 0; i <= last; ++i) {
    trace.Line("update " + std::to_string(i) + ":" + std::to_string(last));
    const auto k = static_cast<size_t>(i);
    if (i <= existing - 1 && !bKeepPrevious) {
      Skipping([&] { settings_->SetExclusionEntry(0, i, massList[k], timeList[k]); });
    } else {
      Skipping([&] { settings_->AppendExclusionEntry(0, massList[k], timeList[k]); });
    }
  }
  if (!bKeepPrevious) {
    for (int32_t j = existing; j >= last + 2; --j) {
      trace.Line("delete " + std::to_string(j));
      Skipping([&] { settings_->DeleteExclusionEntry(0, j - 1); });
    }
  }
  const int32_t count = settings_->ExclusionCount(0);
  if (count == 0) Skipping([&] { settings_->ExclusionEnabled(false); });
  trace.Close();
  return count;
}

std::string AnMethodCls::SaveMethod(const std::string& addToNewMethodName) {
  const bool made_here = method_name_.size() >= std::strlen(kExcludedSuffix) &&
                         EqualsIgnoreCase(std::string_view(method_name_).substr(method_name_.size() -
                                                                                std::strlen(kExcludedSuffix)),
                                          kExcludedSuffix);
  // The "_N_excluded" ending is looked for in the file name only: an underscore in a
  // folder name ("Projects/My_Lab/...") must never move the new method elsewhere.
  const std::string stem = made_here ? DirectoryOf(method_name_) + TextBeforeSecondLastUnderscore(FileNameOf(method_name_))
                                     : StripExtension(method_name_);
  const std::string new_name = stem + addToNewMethodName + ".vmth";
  method_->SaveAs(new_name);
  return new_name;
}

void AnMethodCls::SaveMethod2(const std::string& fileName) { method_->SaveAs(fileName); }

std::string AnMethodCls::GetMethodForIndex(const std::string& batchName, int16_t theIndex) {
  auto batch = New<BatchDocument>();
  batch->Open(batchName);
  return batch->MethodName(theIndex);
}

}  // namespace velmora::reacquirebuilder
