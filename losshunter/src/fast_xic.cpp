/*
 * Wraps the host's fast extractor. The data file, sample, period and experiment reach it only
 * through ApplySettings, which Slope, Delay and SetMassRanges call first. Progress events pass
 * through a weak pointer to a shared Connection, so they stop once ReleaseExtractor drops
 * connection_. UpdateXIC yields until ExtractorProgress stores 100 or -1, then, with
 * keepChromatograms, fills cache_ for the XIC get and put; ReturnXIC reads the extractor's results
 * directly.
 */
#include "fast_xic.h"

#include <chrono>
#include <thread>

#include "velmora/framework/components.h"
#include "velmora/framework/ui.h"

namespace velmora {

namespace {

// Texts of the progress window, as users know them.
constexpr const char* kProgressTitle = "Metavist Processing";
constexpr const char* kProgressOpening = "Getting XIC Data";
constexpr const char* kProgressUpdate = "Getting XIC data";

constexpr int32_t kDone = 100;
constexpr int32_t kFailed = -1;

}  // namespace

MFastXICCls::MFastXICCls(Options options) : options_(std::move(options)) { CreateExtractor(); }

MFastXICCls::~MFastXICCls() { ReleaseExtractor(); }

void MFastXICCls::CreateExtractor() {
  auto extractor = As<FastXicServer>(CreateObject(FastXicServer::kComponentName));
  // connection_ becomes the only owner of this token and the lambda keeps just a weak reference,
  // so the extractor never keeps the token alive.
  auto connection = std::make_shared<Connection>(Connection{this});
  std::weak_ptr<Connection> weak = connection;
  extractor->OnReportProgress([weak](int32_t nProgressPercent) {
    if (auto live = weak.lock()) live->owner->ExtractorProgress(nProgressPercent);
  });
  extractor_ = std::move(extractor);
  connection_ = std::move(connection);
}

void MFastXICCls::ReleaseExtractor() noexcept {
  // Dropping the token first makes every later event's lock fail, even one raised before the
  // handler is cleared below.
  connection_.reset();
  if (extractor_) {
    try {
      extractor_->OnReportProgress({});
    } catch (const Error&) {
      // The extractor is going away anyway; the dead connection already mutes it.
    }
  }
  extractor_.Reset();
}

void MFastXICCls::ExtractorProgress(int32_t nProgressPercent) {
  if (progressHandler_) progressHandler_(nProgressPercent);
  // The handler runs before percent_ is stored, so percent() read inside it still gives the
  // previous value.
  percent_ = nProgressPercent;
}

void MFastXICCls::ApplySettings() {
  extractor_->DataFile(vdatName_);
  extractor_->Sample(sNum_);
  extractor_->Period(pNum_);
  extractor_->Experiment(expNum_);
}

double MFastXICCls::Slope() {
  ApplySettings();
  return extractor_->Slope();
}

double MFastXICCls::Delay() {
  ApplySettings();
  return extractor_->Delay();
}

int32_t MFastXICCls::NumRanges() { return extractor_->Ranges()->Count(); }

void MFastXICCls::SetMassRanges(const std::vector<double>& startMasses, const std::vector<double>& endMasses) {
  if (startMasses.size() != endMasses.size()) {
    throw Error(err::kInvalidCall, "The lists of start and end masses differ in length.");
  }
  extractor_->Ranges()->Clear();
  extractor_->Results()->Clear();
  // A fresh extractor per set of ranges, so nothing of an earlier extraction (a late
  // progress event, stale results) can leak into this one.
  ReleaseExtractor();
  CreateExtractor();
  // The new extractor starts without the data file, sample, period and experiment, so they are
  // applied again before the ranges are added.
  ApplySettings();
  auto ranges = extractor_->Ranges();
  for (size_t i = 0; i < startMasses.size(); ++i) {
    auto range = ranges->Add();
    range->StartMass(startMasses[i]);
    range->EndMass(endMasses[i]);
  }
}

bool MFastXICCls::UpdateXIC(bool doFast, bool showProgress, int32_t aWin) {
  try {
    extractor_->Results()->Clear();
    cache_.clear();
    if (showProgress) {
      if (!progress_) progress_ = New<PercentProgress>();
      progress_->ShowProgress(aWin, kProgressTitle, kProgressOpening);
    }
    // Without this reset, a 100 or -1 left from the previous run would end the wait below at once.
    percent_ = 0;
    if (doFast) {
      extractor_->ExtractFast();
    } else {
      extractor_->Extract();
    }
    // The extractor works on its own thread and reports only while we yield. The
    // short sleep keeps the wait from spinning a core the extractor needs.
    while (true) {
      DoEvents();
      if (showProgress) progress_->UpdateProgress(kProgressUpdate, percent_, 100);
      if (percent_ == kDone || percent_ == kFailed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (showProgress) progress_->CloseProgress();
    DoEvents();

    const bool done = percent_ == kDone;
    if (done && options_.keepChromatograms) {
      auto results = extractor_->Results();
      const int32_t count = extractor_->Ranges()->Count();
      cache_.reserve(static_cast<size_t>(count));
      // Results are numbered from 1, and result i goes to slot i-1, so cache_ holds one slot per
      // range.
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

Ref<ChromatogramData> MFastXICCls::ReturnXIC(int32_t anIndex) {
  try {
    auto results = extractor_->Results();
    // An index above the result count gives nothing without asking for the item; an error from
    // Results or Item also gives nothing.
    if (anIndex <= results->Count()) return results->Item(anIndex);
  } catch (const Error&) {
    // Callers test for nothing; the reason does not help them.
  }
  return {};
}

Ref<ChromatogramData> MFastXICCls::XIC(int32_t theIndex) {
  if (!options_.keepChromatograms) throw Error::InvalidCall();
  // cache_ is cleared at the start of every UpdateXIC and filled only when the run ends with 100,
  // so after a failed run every index raises 9.
  if (theIndex < 1 || static_cast<size_t>(theIndex) > cache_.size()) throw Error::SubscriptOutOfRange();
  auto& slot = cache_[static_cast<size_t>(theIndex - 1)];
  if (!slot) slot = extractor_->Results()->Item(theIndex);
  return slot;
}

void MFastXICCls::XIC(int32_t theIndex, const Ref<ChromatogramData>& theData) {
  if (!options_.keepChromatograms) throw Error::InvalidCall();
  if (theIndex < 1 || static_cast<size_t>(theIndex) > cache_.size()) throw Error::SubscriptOutOfRange();
  if (!theData) throw Error::ObjectNotSet();
  auto& slot = cache_[static_cast<size_t>(theIndex - 1)];
  if (!slot) {
    slot = theData;
  } else if (!(slot == theData)) {
    slot->AssignData(theData);
  }
}

std::optional<MFastXICCls::MassRange> MFastXICCls::ReturnMassRange(int32_t anIndex) {
  try {
    // Beyond the last range the result is a range of two zeros, not nothing; nothing means an
    // error.
    if (anIndex > NumRanges()) return MassRange{};
    auto range = extractor_->Ranges()->Item(anIndex);
    return MassRange{range->StartMass(), range->EndMass()};
  } catch (const Error& e) {
    if (options_.showError) options_.showError(e);
    return std::nullopt;
  }
}

}  // namespace velmora
