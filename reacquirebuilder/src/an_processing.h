#pragma once
// MAnProcessing: one ReacquireBuilder run. It reads which precursors the run behind
// the active Explore window already fragmented, cycle by cycle, turns them into
// (m/z, retention time) pairs, writes them into the exclusion list of the method the
// sample was acquired with and saves that as a new method.

#include <memory>
#include <string>
#include <vector>

#include "an_method.h"
#include "proc_prefs.h"
#include "velmora/framework/host/data.h"
#include "velmora/framework/host/explore.h"

namespace velmora::reacquirebuilder {

class MAnProcessing {
 public:
  // Attaches to the running host and loads the preferences. Raises 334 "Script can be
  // started only from the Velmora PX Explore module." when either fails.
  MAnProcessing();

  // The no-dialog run: no closing message, and a failure goes to the caller instead
  // of a message box (nobody may be there to press OK).
  void SetSilent(bool silent) noexcept { silent_ = silent; }

  // The run on the active Explore window; returns the new method's full path (the
  // sample's method name when nothing was saved). Raises 55 when the method file is
  // not in the project's method folder.
  std::string DoItAndReturnMethodName();
  // The run on sample sampleIdx (from 1) of fileName, opened in a new Explore window;
  // the new method is saved as newMethodName when that is not empty. Raises 55 when
  // the method file is not in the project's method folder.
  void DoIt(const std::string& fileName, int16_t sampleIdx, const std::string& newMethodName);

  // Reads the data file, sample and method behind the active window's first trace;
  // true when the method file exists (then loaded, with tolerance and window read).
  bool GetDocInfoFromCurrentExplorePane();
  // Collects the candidates, updates the exclusion list and saves the method.
  void MakeRepeatMethod(const std::string& newMethodName);

  // The pairs collected so far (m/z, minutes), in collection order.
  const std::vector<double>& CandidateMasses() const noexcept { return masses_; }
  const std::vector<double>& CandidateTimes() const noexcept { return times_; }
  const std::string& MethodName() const noexcept { return method_name_; }

  // Adds (m, t) unless a pair already collected lies within the exclusion window in
  // time and within the tolerance in mass; true when it was added.
  bool AddCandidate(double m, double t);
  // For tests of the duplicate rule: the tolerance and window a method would give.
  void SetTolerance(double tolerance, bool inMmu, double windowMinutes) noexcept {
    mass_tol_ = tolerance;
    tol_in_mmu_ = inMmu;
    excl_window_ = windowMinutes;
  }

 private:
  void CollectAndSave(const std::string& newMethodName);
  void ShowBox(const std::string& text, const std::string& title = {}) const;

  bool silent_ = false;
  Ref<HostApplication> host_app_;
  Ref<DocumentInfo> doc_info_;
  Ref<PaneData> tic_;
  std::string data_file_;
  int32_t sample_index_ = 0;
  int32_t period_index_ = 0;
  Ref<SampleInfo> sample_;
  std::string method_name_;
  std::unique_ptr<AnMethodCls> method_;
  double mass_tol_ = 100.0;
  bool tol_in_mmu_ = true;
  double excl_window_ = 0.5;  // minutes
  std::vector<double> masses_;
  std::vector<double> times_;
  CProcPrefs prefs_;
};

}  // namespace velmora::reacquirebuilder
