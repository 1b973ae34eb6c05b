#pragma once
// MFastXICCls: many extracted-ion chromatograms of one experiment in one pass.
//
// Asking the host for one XIC per precursor reads the whole data file once per
// precursor; the host's fast extractor ("Velmora.FastXIC") reads it once for all
// ranges. This wrapper sets the extractor up, waits for it while yielding to the
// host (its progress arrives as events only while we yield), optionally with a
// progress window, and hands out the chromatograms in range order.
//
// Typical use: set VdatName, SNum, PNum, ExpNum; SetMassRanges; UpdateXIC(true,
// false, 0); then ReturnXIC or XIC for each index from 1. Indices count from 1.
//
// LossHunter keeps the chromatograms in a cache so that a control-subtracted
// chromatogram can be put back (XIC put); TopIonTracer compiles this unit too and
// turns the cache off.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/host/explore.h"

namespace velmora {

class MFastXICCls {
 public:
  struct Options {
    // Keep the chromatograms after UpdateXIC for XIC get and put (LossHunter).
    bool keepChromatograms = true;
    // Shows an error that ReturnMassRange catches (the deliverable's error box).
    std::function<void(const Error&)> showError;
  };

  // Creates the extractor; raises the host's error (429) when it cannot be created.
  explicit MFastXICCls(Options options);
  ~MFastXICCls();
  MFastXICCls(const MFastXICCls&) = delete;
  MFastXICCls& operator=(const MFastXICCls&) = delete;

  // Where to extract from: data file, sample (1-based), period (0), experiment
  // (0-based). They reach the extractor only when SetMassRanges, Slope or Delay
  // applies them.
  const std::string& VdatName() const noexcept { return vdatName_; }
  void VdatName(std::string path) { vdatName_ = std::move(path); }
  int32_t SNum() const noexcept { return sNum_; }
  void SNum(int32_t sample) noexcept { sNum_ = sample; }
  int32_t PNum() const noexcept { return pNum_; }
  void PNum(int32_t period) noexcept { pNum_ = period; }
  int32_t ExpNum() const noexcept { return expNum_; }
  void ExpNum(int32_t experiment) noexcept { expNum_ = experiment; }

  // The extractor's time calibration, after applying the settings.
  double Slope();
  double Delay();

  int32_t NumRanges();

  // Replaces the extractor by a fresh one set to VdatName/SNum/PNum/ExpNum and gives
  // it the ranges startMasses[i]..endMasses[i] (m/z), in order. The two lists must
  // have equal lengths (error 5 otherwise).
  void SetMassRanges(const std::vector<double>& startMasses, const std::vector<double>& endMasses);

  // Runs the extraction (ExtractFast when doFast, else Extract) and waits until the
  // extractor reports 100 (done: true) or -1 (failed: false). With showProgress a
  // progress window owned by aWin shows the percentage, and its Cancel ends the wait
  // with false. Any error gives false. There is no time limit: the extractor always
  // ends with 100 or -1.
  bool UpdateXIC(bool doFast, bool showProgress, int32_t aWin);

  // The chromatogram of range anIndex, straight from the extractor; nothing when
  // anIndex is beyond the results or on any error.
  Ref<ChromatogramData> ReturnXIC(int32_t anIndex);

  // The cached chromatogram of range theIndex (fetched from the extractor when its
  // slot is still empty). Raises 9 outside 1..NumRanges of the last UpdateXIC, and 5
  // when the cache is turned off.
  Ref<ChromatogramData> XIC(int32_t theIndex);
  // Makes theData the value of cached chromatogram theIndex. The cached object stays
  // the same object (traces showing it follow), so putting back the very object that
  // XIC returned is a no-op.
  void XIC(int32_t theIndex, const Ref<ChromatogramData>& theData);

  // Start and end mass of range anIndex; both 0 beyond NumRanges. An error is shown
  // through Options::showError and gives nothing.
  struct MassRange {
    double start = 0.0;
    double end = 0.0;
  };
  std::optional<MassRange> ReturnMassRange(int32_t anIndex);

  // The ReportProgress event of the wrapper: the extractor's percentages, passed on.
  void OnReportProgress(std::function<void(int32_t)> handler) { progressHandler_ = std::move(handler); }

  // Percent last reported by the extractor (100 done, -1 failed).
  int32_t percent() const noexcept { return percent_; }

 private:
  // Connects a fresh extractor's ReportProgress to this wrapper through a token that
  // dies with the connection, so an event still queued from a released extractor
  // (or arriving after the wrapper ended) reaches nobody.
  struct Connection {
    MFastXICCls* owner;
  };

  void CreateExtractor();
  void ReleaseExtractor() noexcept;
  void ApplySettings();
  void ExtractorProgress(int32_t nProgressPercent);

  Options options_;
  std::string vdatName_;
  int32_t sNum_ = 0;
  int32_t pNum_ = 0;
  int32_t expNum_ = 0;
  Ref<FastXicServer> extractor_;
  std::shared_ptr<Connection> connection_;
  Ref<PercentProgress> progress_;
  int32_t percent_ = 0;
  std::vector<Ref<ChromatogramData>> cache_;
  std::function<void(int32_t)> progressHandler_;
};

}  // namespace velmora
