// The fast XIC server ("Velmora.FastXIC").
//
// Extraction runs on a worker thread; everything a script sees (ReportProgress events
// and the Results list) changes only on the UI thread, inside DoEvents, so a script
// never observes half-built results.

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>

#include "velmora/framework/error.h"
#include "velmora/framework/ui_events.h"
#include "velmora/host/explore/components.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/data_sources.h"
#include "velmora/host/processing/xic_sweep.h"

namespace velmora::host {
namespace {

// One mass window as the script sets it; Windows reads its two values when an extraction starts.
class RangeObject final : public XicRange {
 public:
  double StartMass() override { return start_; }
  void StartMass(double mass) override { start_ = mass; }
  double EndMass() override { return end_; }
  void EndMass(double mass) override { end_ = mass; }

 private:
  double start_ = 0.0;
  double end_ = 0.0;
};

// Holds the ranges 1-based. Add hands back the new, empty range so the caller can set its masses
// through it, and those edits reach the list because the range object is shared.
class RangeList final : public XicRangeList {
 public:
  int32_t Count() override { return static_cast<int32_t>(ranges_.size()); }
  void Clear() override { ranges_.clear(); }
  Ref<XicRange> Add() override {
    ranges_.push_back(std::make_shared<RangeObject>());
    return Ref<XicRange>(ranges_.back());
  }
  Ref<XicRange> Item(int32_t index) override {
    if (index < 1 || index > Count()) throw Error::SubscriptOutOfRange();
    return Ref<XicRange>(ranges_[static_cast<size_t>(index - 1)]);
  }
  // Copies the current masses, so the worker gets a snapshot that later edits through Ranges
  // cannot change.
  std::vector<MzWindow> Windows() const {
    std::vector<MzWindow> windows;
    for (const auto& r : ranges_) windows.push_back({r->StartMass(), r->EndMass()});
    return windows;
  }

 private:
  std::vector<std::shared_ptr<RangeObject>> ranges_;
};

// Holds the results 1-based. Set replaces the whole list at once, and only Deliver calls it.
class ResultList final : public XicResultList {
 public:
  int32_t Count() override { return static_cast<int32_t>(results_.size()); }
  void Clear() override { results_.clear(); }
  Ref<ChromatogramData> Item(int32_t index) override {
    if (index < 1 || index > Count()) throw Error::SubscriptOutOfRange();
    return results_[static_cast<size_t>(index - 1)];
  }
  void Set(std::vector<Ref<ChromatogramData>> results) { results_ = std::move(results); }

 private:
  std::vector<Ref<ChromatogramData>> results_;
};

// What the worker hands to the UI thread.
struct Extraction {
  std::string path;
  int32_t sample = 1;
  int32_t period = 0;
  int32_t experiment = 0;
  std::vector<MzWindow> windows;
  // One row per window, in window order, with one value per cycle of the shared axis.
  std::vector<std::vector<double>> values;
  std::vector<double> axis;
  std::string source_title;
  std::string scan_title;
};

// The worker's events hold only a weak reference, so an event that arrives after the server is
// gone does nothing. This needs the object to be owned by a shared_ptr, as NewFastXicServer makes
// it.
class FastXicServerObject final : public FastXicServer,
                                  public std::enable_shared_from_this<FastXicServerObject> {
 public:
  ~FastXicServerObject() override { StopWorker(); }

  std::string DataFile() override { return path_; }
  void DataFile(const std::string& path) override { path_ = path; }
  int32_t Sample() override { return sample_; }
  void Sample(int32_t sample) override { sample_ = sample; }
  int32_t Period() override { return period_; }
  void Period(int32_t period) override { period_ = period; }
  int32_t Experiment() override { return experiment_; }
  void Experiment(int32_t experiment) override { experiment_ = experiment; }
  Ref<XicRangeList> Ranges() override { return ranges_; }
  Ref<XicResultList> Results() override { return results_; }
  void ExtractFast() override { Start(); }
  // Both entry points start the same extraction.
  void Extract() override { Start(); }
  double Slope() override { return 1.0; }
  double Delay() override { return 0.0; }
  void OnReportProgress(ProgressHandler handler) override { handler_ = std::move(handler); }

 private:
  // Order matters here. The previous worker is cancelled and joined before cancel_ is reset, or it
  // could keep running. The settings are copied into the job, so changes the script makes after
  // Start do not affect this run.
  void Start() {
    StopWorker();
    results_->Clear();
    cancel_ = false;
    auto job = std::make_shared<Extraction>();
    job->path = path_;
    job->sample = sample_;
    job->period = period_;
    job->experiment = experiment_;
    job->windows = ranges_->Windows();
    std::weak_ptr<FastXicServerObject> self = weak_from_this();
    // Events of an earlier run that are still queued carry an older generation and are dropped by
    // Deliver.
    const uint64_t generation = ++generation_;
    // The worker keeps a raw pointer to cancel_, which stays valid because the destructor joins
    // the worker before the members are destroyed.
    worker_ = std::thread([self, job, generation, cancel = &cancel_] {
      auto post = [self, generation](int32_t percent, std::shared_ptr<Extraction> done) {
        PostUiEvent([self, generation, percent, done] {
          if (auto server = self.lock()) server->Deliver(generation, percent, done);
        });
      };
      try {
        auto sample = OpenSampleRef(job->path, job->sample);
        const auto experiments = ExperimentsOf(sample, job->period, job->experiment);
        // An experiment of -1 over several experiments ends here and is reported as -1.
        if (experiments.size() != 1) throw Error::InvalidCall();
        int32_t last = 0;
        job->values = SweepXics(*sample.file, sample.sample, experiments.front(), job->windows,
                                [&](size_t done, size_t total) {
                                  if (cancel->load()) return false;
                                  // Never 100 before the results exist.
                                  const auto percent = static_cast<int32_t>(
                                      std::min<size_t>(99, total ? done * 100 / total : 0));
                                  // The percentage is integer and posted only when it rises. For
                                  // example, 3 of 7 windows done gives 42, and a zero total gives
                                  // 0.
                                  if (percent > last) {
                                    last = percent;
                                    post(percent, nullptr);
                                  }
                                  return true;
                                });
        job->axis = CycleAxis(sample, experiments);
        job->source_title = SourceTitle(sample);
        job->scan_title = ScanTitle(sample, experiments);
        // The 100 travels together with the job, so the results are in place before the handler
        // sees 100.
        post(100, job);
      } catch (...) {
        // Any failure is reported as -1 and leaves the results empty, because Start cleared them.
        post(-1, nullptr);
      }
    });
  }

  // Runs from a posted UI event. The row values are moved out of the job, so each job builds its
  // chromatograms once. Results are set before the handler is called, so a handler that gets 100
  // can read them.
  void Deliver(uint64_t generation, int32_t percent, const std::shared_ptr<Extraction>& done) {
    if (generation != generation_) return;  // a later Extract replaced this one
    if (done) {
      std::vector<Ref<ChromatogramData>> results;
      results.reserve(done->windows.size());
      for (size_t w = 0; w < done->windows.size(); ++w) {
        auto chromatogram = MakeRef<ChromatogramObject>();
        chromatogram->VdatFileName(done->path);
        chromatogram->SetXicResult(done->sample, done->period, done->experiment, done->windows[w].low,
                                   done->windows[w].high,
                                   PointSeries(done->axis, std::move(done->values[w])),
                                   done->source_title, done->scan_title);
        results.push_back(Ref<ChromatogramData>(chromatogram));
      }
      results_->Set(std::move(results));
    }
    if (handler_) handler_(percent);
  }

  // Makes the worker's progress callback return false at its next check, then blocks until the
  // thread ends.
  void StopWorker() {
    if (!worker_.joinable()) return;
    cancel_ = true;
    worker_.join();
  }

  std::string path_;
  int32_t sample_ = 1;
  int32_t period_ = 0;
  int32_t experiment_ = 0;
  Ref<RangeList> ranges_ = MakeRef<RangeList>();
  Ref<ResultList> results_ = MakeRef<ResultList>();
  ProgressHandler handler_;
  std::thread worker_;
  std::atomic<bool> cancel_{false};
  uint64_t generation_ = 0;
};

}  // namespace

std::shared_ptr<FastXicServer> NewFastXicServer() { return std::make_shared<FastXicServerObject>(); }

}  // namespace velmora::host
