#include "an_processing.h"

#include <cmath>

#include "reacquire_builder.h"
#include "velmora/framework/components.h"
#include "velmora/framework/dialog_utils.h"
#include "velmora/framework/ui.h"

namespace velmora::reacquirebuilder {
namespace {

// Trap product-ion experiments are read when their scan setting is below this.
constexpr int16_t kTrapSettingLimit = 18;

std::string ErrorTitle() { return std::string(kScriptTitle) + " Error"; }

}  // namespace

MAnProcessing::MAnProcessing() {
  try {
    host_app_ = As<HostApplication>(GetObject("Velmora.Application"));
    doc_info_ = host_app_->ActiveDocumentInfo();
    prefs_.LoadPrefs();
  } catch (const Error&) {
    throw Error(334, "Script can be started only from the Velmora PX Explore module.");
  }
}

void MAnProcessing::ShowBox(const std::string& text, const std::string& title) const {
  if (!silent_) MsgBox(text, mb::kOKOnly, title);
}

std::string MAnProcessing::DoItAndReturnMethodName() {
  if (!GetDocInfoFromCurrentExplorePane()) {
    throw Error(55, "The acquisition method file for this sample could not be found.");
  }
  MakeRepeatMethod({});
  return method_name_;
}

void MAnProcessing::DoIt(const std::string& fileName, int16_t sampleIdx, const std::string& newMethodName) {
  // The sample opens in a new Explore window, which becomes the active one; the
  // document info is asked again, as a run without a document has none yet.
  if (!doc_info_) doc_info_ = host_app_->ActiveDocumentInfo();
  // The host opens a sample window through an open document; without one there is
  // nothing to ask, which the Explore module's own message says best.
  if (!doc_info_) throw Error(3, "Please open a data file in Velmora Explore before starting the script.");
  doc_info_->OpenSampleWindow(fileName, sampleIdx);
  if (!GetDocInfoFromCurrentExplorePane()) {
    throw Error(55, "The acquisition method file for this sample could not be found in this project.");
  }
  auto release = [&] {
    if (sample_) sample_->Close();
    host_app_->ReleaseGraph(host_app_->ActiveControl());
  };
  try {
    MakeRepeatMethod(newMethodName);
  } catch (...) {
    release();
    throw;
  }
  release();
}

bool MAnProcessing::GetDocInfoFromCurrentExplorePane() {
  try {
    const auto graph = As<GraphWindow>(host_app_->ActiveControl());
    tic_ = As<PaneData>(graph->SeriesColl()->Item(1)->DataObject());
    data_file_ = tic_->VdatFileName();
    sample_index_ = tic_->SampleIndex();
    period_index_ = tic_->PeriodIndex();
    sample_ = New<DataFileAccess>()->OpenSample(data_file_, sample_index_);
    method_name_ = sample_->SampleDetails(sample_index_)->AcquisitionMethodName();
    const std::string full_path = New<ProjectPaths>()->MethodFolder("") + method_name_;
    if (!FileExists(full_path)) return false;
    method_ = std::make_unique<AnMethodCls>();
    method_->LoadEVQMethod(full_path);
    method_->GetMassTol(mass_tol_, tol_in_mmu_);
    excl_window_ = method_->ExclTimeWidth();
    if (excl_window_ == 0.0) excl_window_ = 0.5;
    return true;
  } catch (const Error& e) {
    ShowBox("GetDocInfoFromCurrentExplorePane: " + e.description());
    switch (e.number()) {
      case 429:
        throw Error(1, "Application cannot be started without an 'Velmora'!");
      case 91:
        throw Error(3, "Please open a data file in Velmora Explore before starting the script.");
      case 13:
        throw Error(2, "Check the data you entered! \r\nDouble-check that only a chromatogram is showing.");
      default:
        throw;
    }
  }
}

void MAnProcessing::MakeRepeatMethod(const std::string& newMethodName) {
  try {
    CollectAndSave(newMethodName);
  } catch (const Error& e) {
    // The interactive run tells the user and ends; a run without dialogs hands the
    // failure to its caller, which would otherwise take it for a saved method.
    if (silent_) throw;
    MsgBox("MakeRepeatMethod: " + e.description(), mb::kOKOnly, {});
  }
}

void MAnProcessing::CollectAndSave(const std::string& newMethodName) {
  const int32_t n = sample_->ExperimentCount(sample_index_, period_index_);
  for (int32_t e = 0; e < n; ++e) {
    auto experiment = sample_->Experiment(sample_index_, period_index_, e);
    const int16_t type = experiment->ScanType();
    bool examined = false;
    if (type <= scan_type::kLastQuadrupole) {
      const Error incompatible(66, "The data file is not compatible with Metavist for Velmora PX application.");
      ShowBox(incompatible.description(), ErrorTitle());
      throw incompatible;
    } else if (type == scan_type::kTrapProductIon) {
      examined = experiment->ScanSetting() < kTrapSettingLimit;
    } else if (type == scan_type::kHighResProductIon) {
      examined = experiment->ScanSetting() == kDataDependentScanSetting;
    }
    if (!examined) continue;
    auto dependent = New<DependentScanInfo>();
    dependent->Load(data_file_, sample_index_, period_index_, e);
    const int32_t points = tic_->PointCount();
    for (int32_t j = 1; j <= points; ++j) {
      const double m = dependent->PrecursorMass(j);
      if (m > 0.0) AddCandidate(m, tic_->XValue(j));
    }
    // A long run's list is built cycle by cycle; let the host draw meanwhile.
    DoEvents();
  }

  int32_t count = 0;
  if (!masses_.empty()) count = method_->UpdateExclList(masses_, times_, prefs_.KeepExclList());
  if (!newMethodName.empty()) {
    // A bare name lands beside the method it was made from, where the project looks
    // methods up, rather than in whatever folder the caller happens to run in.
    const std::string target =
        DirectoryOf(newMethodName).empty() ? DirectoryOf(method_->MethodName()) + newMethodName : newMethodName;
    method_->SaveMethod2(target);
    method_name_ = target;
  } else {
    method_name_ = method_->SaveMethod("_" + std::to_string(count) + "_excluded");
  }
  ShowBox(std::to_string(count) + " m/z : retention times added to exclusion list and saved as " + method_name_);
}

bool MAnProcessing::AddCandidate(double m, double t) {
  for (size_t k = 0; k < masses_.size(); ++k) {
    if (std::fabs(t - times_[k]) >= excl_window_) continue;
    const double difference = std::fabs(m - masses_[k]);
    const bool same_mass = tol_in_mmu_ ? difference < mass_tol_ / 1000.0 : difference / m * 1000000.0 < mass_tol_;
    if (same_mass) return false;
  }
  masses_.push_back(m);
  times_.push_back(t);
  return true;
}

}  // namespace velmora::reacquirebuilder
