// Fast XIC extraction ("Velmora.FastXICExtraction"): the fast XIC server driven to
// its end on the caller's thread, with the chromatograms kept for get and put.

#include <chrono>
#include <thread>

#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/ui.h"
#include "velmora/host/explore/components.h"

namespace velmora::host {

namespace {

// Texts of the progress window, as users know them.
constexpr const char* kProgressTitle = "Metavist Processing";
constexpr const char* kProgressOpening = "Getting XIC Data";
constexpr const char* kProgressUpdate = "Getting XIC data";

constexpr int32_t kDone = 100;
constexpr int32_t kFailed = -1;

class FastXicExtractionObject final : public FastXicExtraction {
 public:
  FastXicExtractionObject() { CreateServer(); }
  ~FastXicExtractionObject() override { ReleaseServer(); }
  FastXicExtractionObject(const FastXicExtractionObject&) = delete;
  FastXicExtractionObject& operator=(const FastXicExtractionObject&) = delete;

  std::string DataFile() override { return dataFile_; }
  void DataFile(const std::string& path) override { dataFile_ = path; }
  int32_t Sample() override { return sample_; }
  void Sample(int32_t sample) override { sample_ = sample; }
  int32_t Period() override { return period_; }
  void Period(int32_t period) override { period_ = period; }
  int32_t Experiment() override { return experiment_; }
  void Experiment(int32_t experiment) override { experiment_ = experiment; }
  bool KeepChromatograms() override { return keepChromatograms_; }
  void KeepChromatograms(bool keep) override { keepChromatograms_ = keep; }

  double Slope() override {
    ApplySettings();
    return server_->Slope();
  }
  double Delay() override {
    ApplySettings();
    return server_->Delay();
  }

  int32_t NumRanges() override { return server_->Ranges()->Count(); }
  void SetMassRanges(const std::vector<double>& startMasses, const std::vector<double>& endMasses) override;
  bool UpdateXIC(bool doFast, bool showProgress, int32_t ownerWindow) override;
  Ref<ChromatogramData> ReturnXIC(int32_t index) override;
  Ref<ChromatogramData> XIC(int32_t index) override;
  void XIC(int32_t index, const Ref<ChromatogramData>& data) override;
  MassRange ReturnMassRange(int32_t index) override;

  void OnReportProgress(ProgressHandler handler) override { progressHandler_ = std::move(handler); }
  int32_t Percent() override { return percent_; }

 private:
  // Connects a fresh server's ReportProgress to this object through a token that
  // dies with the connection, so an event still queued from a released server (or
  // arriving after this object ended) reaches nobody.
  struct Connection {
    FastXicExtractionObject* owner;
  };

  void CreateServer();
  void ReleaseServer() noexcept;
  void ApplySettings();
  void ServerProgress(int32_t nProgressPercent);

  std::string dataFile_;
  int32_t sample_ = 0;
  int32_t period_ = 0;
  int32_t experiment_ = 0;
  bool keepChromatograms_ = true;
  Ref<FastXicServer> server_;
  std::shared_ptr<Connection> connection_;
  Ref<PercentProgress> progress_;
  int32_t percent_ = 0;
  std::vector<Ref<ChromatogramData>> cache_;
  ProgressHandler progressHandler_;
};

void FastXicExtractionObject::CreateServer() {
  auto server = As<FastXicServer>(CreateObject(FastXicServer::kComponentName));
  auto connection = std::make_shared<Connection>(Connection{this});
  std::weak_ptr<Connection> weak = connection;
  server->OnReportProgress([weak](int32_t nProgressPercent) {
    if (auto live = weak.lock()) live->owner->ServerProgress(nProgressPercent);
  });
  server_ = std::move(server);
  connection_ = std::move(connection);
}

void FastXicExtractionObject::ReleaseServer() noexcept {
  connection_.reset();
  if (server_) {
    try {
      server_->OnReportProgress({});
    } catch (const Error&) {
      // The server is going away anyway; the dead connection already mutes it.
    }
  }
  server_.Reset();
}

void FastXicExtractionObject::ServerProgress(int32_t nProgressPercent) {
  if (progressHandler_) progressHandler_(nProgressPercent);
  percent_ = nProgressPercent;
}

void FastXicExtractionObject::ApplySettings() {
  server_->DataFile(dataFile_);
  server_->Sample(sample_);
  server_->Period(period_);
  server_->Experiment(experiment_);
}

void FastXicExtractionObject::SetMassRanges(const std::vector<double>& startMasses,
                                            const std::vector<double>& endMasses) {
  if (startMasses.size() != endMasses.size()) {
    throw Error(err::kInvalidCall, "The lists of start and end masses differ in length.");
  }
  server_->Ranges()->Clear();
  server_->Results()->Clear();
  // A fresh server per set of ranges, so nothing of an earlier extraction (a late
  // progress event, stale results) can leak into this one.
  ReleaseServer();
  CreateServer();
  ApplySettings();
  auto ranges = server_->Ranges();
  for (size_t i = 0; i < startMasses.size(); ++i) {
    auto range = ranges->Add();
    range->StartMass(startMasses[i]);
    range->EndMass(endMasses[i]);
  }
}

bool FastXicExtractionObject::UpdateXIC(bool doFast, bool showProgress, int32_t ownerWindow) {
  try {
    server_->Results()->Clear();
    cache_.clear();
    if (showProgress) {
      if (!progress_) progress_ = New<PercentProgress>();
      progress_->ShowProgress(ownerWindow, kProgressTitle, kProgressOpening);
    }
    percent_ = 0;
    if (doFast) {
      server_->ExtractFast();
    } else {
      server_->Extract();
    }
    // The server works on its own thread and reports only while we yield. The short
    // sleep keeps the wait from spinning a core the server needs.
    while (true) {
      velmora::DoEvents();
      if (showProgress) progress_->UpdateProgress(kProgressUpdate, percent_, 100);
      if (percent_ == kDone || percent_ == kFailed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (showProgress) progress_->CloseProgress();
    velmora::DoEvents();

    const bool done = percent_ == kDone;
    if (done && keepChromatograms_) {
      auto results = server_->Results();
      const int32_t count = server_->Ranges()->Count();
      cache_.reserve(static_cast<size_t>(count));
      for (int32_t i = 1; i <= count; ++i) cache_.push_back(results->Item(i));
    }
    return done;
  } catch (const Error&) {
    if (showProgress && progress_) {
      try {
        progress_->CloseProgress();
      } catch (const Error&) {
        // Closing is best effort; the caller learns of the failure from the result.
      }
    }
    return false;
  }
}

Ref<ChromatogramData> FastXicExtractionObject::ReturnXIC(int32_t index) {
  try {
    auto results = server_->Results();
    if (index <= results->Count()) return results->Item(index);
  } catch (const Error&) {
    // Callers test for nothing; the reason does not help them.
  }
  return {};
}

Ref<ChromatogramData> FastXicExtractionObject::XIC(int32_t index) {
  if (!keepChromatograms_) throw Error::InvalidCall();
  if (index < 1 || static_cast<size_t>(index) > cache_.size()) throw Error::SubscriptOutOfRange();
  auto& slot = cache_[static_cast<size_t>(index - 1)];
  if (!slot) slot = server_->Results()->Item(index);
  return slot;
}

void FastXicExtractionObject::XIC(int32_t index, const Ref<ChromatogramData>& data) {
  if (!keepChromatograms_) throw Error::InvalidCall();
  if (index < 1 || static_cast<size_t>(index) > cache_.size()) throw Error::SubscriptOutOfRange();
  if (!data) throw Error::ObjectNotSet();
  auto& slot = cache_[static_cast<size_t>(index - 1)];
  if (!slot) {
    slot = data;
  } else if (!(slot == data)) {
    slot->AssignData(data);
  }
}

FastXicExtraction::MassRange FastXicExtractionObject::ReturnMassRange(int32_t index) {
  if (index > NumRanges()) return MassRange{};
  auto range = server_->Ranges()->Item(index);
  return MassRange{range->StartMass(), range->EndMass()};
}

}  // namespace

std::shared_ptr<FastXicExtraction> NewFastXicExtraction() { return std::make_shared<FastXicExtractionObject>(); }

}  // namespace velmora::host
