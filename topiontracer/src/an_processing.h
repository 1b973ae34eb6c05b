#pragma once
// MAnProcessing: one TopIonTracer run against the running host.
//
// The user has selected the time region of a peak in a chromatogram pane. The run
// takes the base peak (the most intense point inside the mass window) of every
// spectrum of the first selected region, keeps each base-peak mass that is not
// within half the mass tolerance of one already listed, extracts the XIC of every
// listed mass over the whole run in one pass of the host's fast extractor, and shows
// them in one new pane below the active one, zoomed to the region, the apex of each
// XIC in the region labelled with its mass. On request an ADC trace of the sample
// (a UV detector, say) is laid over them, scaled so that inside the region it runs
// from 0 to the most intense XIC: the ion whose XIC follows the UV peak stands out.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "script_prefs.h"
#include "velmora/framework/host/data.h"
#include "velmora/framework/host/explore.h"

namespace velmora::topiontracer {

class MAnProcessing {
 public:
  // Attaches to the running host and its active document. Raises 334 "Script
  // processing can be started only from the Velmora PX Explore module." when the
  // host cannot be reached.
  MAnProcessing();
  ~MAnProcessing();
  MAnProcessing(const MAnProcessing&) = delete;
  MAnProcessing& operator=(const MAnProcessing&) = delete;

  // The whole run. On failure the progress window is closed, an added pane is given
  // back to the user (ReleaseGraph) and the error is raised again, except the user's
  // Cancel in the progress window, which ends the run silently.
  void DoIt();
  // Extracts the XICs and builds the traces of the new pane.
  void GetXIC();
  // Labels the traces and lays the ADC trace over them.
  void ProcessXICs();

  // The distinct base-peak masses of the last run, ascending (for those who check).
  const std::vector<double>& basePeakMasses() const noexcept { return basePeakMasses_; }
  double maxXicIntensity() const noexcept { return maxXicIntensity_; }

 private:
  void ReadActiveData();
  void CollectBasePeakMasses();
  void LabelTrace(int32_t traceIndex);
  void OverlayADCTrace();
  MScriptPrefs& prefs();

  Ref<HostApplication> hostApp_;
  Ref<DocumentInfo> documentInfo_;
  Ref<GraphWindow> sourceGraph_;
  Ref<PaneData> traceData_;
  double selStart_ = 0.0;
  double selEnd_ = 0.0;
  int32_t firstIndex_ = 0;
  int32_t lastIndex_ = 0;
  Ref<SampleInfo> sampleInfo_;
  std::string dataFilePath_;
  int32_t sampleNumber_ = 0;
  int16_t periodNumber_ = 0;
  int16_t experimentNumber_ = 0;
  std::vector<double> basePeakMasses_;
  std::vector<double> startMasses_;
  std::vector<double> endMasses_;
  double maxXicIntensity_ = 0.0;
  Ref<FastXicExtraction> fastXic_;
  std::unique_ptr<MScriptPrefs> prefs_;
  Ref<PercentProgress> progress_;
  Ref<PaneData> adcTrace_;
  bool adcLoaded_ = false;
  // Why the ADC trace could not be loaded, told to the user once the XICs are shown.
  std::optional<std::string> adcFailure_;
  bool paneAdded_ = false;
  Ref<GraphWindow> xicGraph_;
  Ref<Pane> currentTrace_;
};

}  // namespace velmora::topiontracer
