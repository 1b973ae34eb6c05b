// The data file classes of the host's object model, over DataFile.

#include <fmt/format.h>

#include <mutex>

#include "velmora/framework/components.h"
#include "velmora/framework/error.h"
#include "velmora/framework/host/data.h"
#include "velmora/framework/host/explore.h"
#include "velmora/framework/paths.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/register.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

// A sample has only period 0; any other value throws.
void CheckPeriod(int32_t period) {
  if (period != 0) throw Error(err::kSubscriptOutOfRange, fmt::format("Period {} does not exist (a sample has period 0)", period));
}

// Checks a 0-based experiment number against the sample's experiment list and returns it as a
// slot.
size_t ExperimentSlot(const Sample& sample, int32_t experiment) {
  if (experiment < 0 || static_cast<size_t>(experiment) >= sample.Experiments().size()) {
    throw Error(err::kSubscriptOutOfRange,
                fmt::format("Experiment {} does not exist (the sample has {})", experiment, sample.Experiments().size()));
  }
  return static_cast<size_t>(experiment);
}

class MassRangeImpl final : public MassRangeInfo {
 public:
  explicit MassRangeImpl(MzRange r) : range_(r) {}
  double StartMass() override { return range_.low; }
  double StopMass() override { return range_.high; }

 private:
  MzRange range_;
};

class SampleDetailsImpl final : public SampleDetailsInfo {
 public:
  SampleDetailsImpl(std::string name, std::string method) : name_(std::move(name)), method_(std::move(method)) {}
  std::string SampleName() override { return name_; }
  std::string AcquisitionMethodName() override { return method_; }

 private:
  std::string name_, method_;
};

class ExperimentImpl final : public ExperimentInfo {
 public:
  // Holds its own copy of the experiment, so it does not depend on the file staying open.
  explicit ExperimentImpl(Experiment e) : e_(std::move(e)) {}
  int16_t ScanType() override { return e_.scan_type; }
  int16_t Polarity() override { return static_cast<int16_t>(e_.polarity); }
  int32_t MassRangeCount() override { return static_cast<int32_t>(e_.mass_ranges.size()); }
  // Mass ranges are numbered from 0, and each call returns a new wrapper around a copy of the
  // range.
  Ref<MassRangeInfo> MassRange(int32_t index) override {
    if (index < 0 || static_cast<size_t>(index) >= e_.mass_ranges.size()) throw Error::SubscriptOutOfRange();
    return MakeRef<MassRangeImpl>(e_.mass_ranges[static_cast<size_t>(index)]);
  }
  double LowLimit() override { return e_.low_limit; }
  double HighLimit() override { return e_.high_limit; }
  int16_t ScanSetting() override { return e_.scan_setting; }
  std::string ScanDescription() override { return e_.scan_description; }

 private:
  Experiment e_;
};

// Holds a shared reference to the open file. Each call turns the caller's sample number into an
// index through SampleNumberToIndex, and after Close every call that needs the file throws
// ObjectNotSet.
class SampleInfoImpl final : public SampleInfo {
 public:
  SampleInfoImpl(std::shared_ptr<const DataFile> file, std::string path, int32_t sample)
      : file_(std::move(file)), path_(std::move(path)), sample_(sample) {}

  int32_t SampleCount() override { return static_cast<int32_t>(File().SampleCount()); }
  // Listing a file's samples does not read their scans.
  std::string SampleName(int32_t sample) override { return File().SampleName(SampleNumberToIndex(File(), sample)); }
  int32_t ExperimentCount(int32_t sample, int32_t period) override {
    CheckPeriod(period);
    return static_cast<int32_t>(Get(sample).Experiments().size());
  }
  Ref<ExperimentInfo> Experiment(int32_t sample, int32_t period, int32_t experiment) override {
    CheckPeriod(period);
    const Sample& s = Get(sample);
    return MakeRef<ExperimentImpl>(s.Experiments()[ExperimentSlot(s, experiment)]);
  }
  int32_t CycleCount(int32_t sample, int32_t period) override {
    CheckPeriod(period);
    return static_cast<int32_t>(Get(sample).CycleCount());
  }
  CycleValueSet CycleValues(int32_t sample, int32_t period, int32_t experiment, int32_t cycle) override {
    CheckPeriod(period);
    const Sample& s = Get(sample);
    const size_t e = ExperimentSlot(s, experiment);
    // Cycles here are numbered from 0, while DependentScanInfo numbers them from 1.
    if (cycle < 0 || static_cast<size_t>(cycle) >= s.CycleCount()) {
      throw Error(err::kSubscriptOutOfRange, fmt::format("Cycle {} does not exist (the sample has {})", cycle, s.CycleCount()));
    }
    const data::CycleValues v = s.GetCycleValues(e, static_cast<size_t>(cycle));
    return CycleValueSet{v.time_minutes, v.precursor_mz, v.precursor_intensity, v.collision_energy, v.charge};
  }
  Ref<SampleDetailsInfo> SampleDetails(int32_t sample) override {
    const Sample& s = Get(sample);
    return MakeRef<SampleDetailsImpl>(s.Name(), s.AcquisitionMethodName());
  }
  std::string FilePath() override {
    // Called only so that a closed object throws instead of returning the remembered path.
    File();
    return path_;
  }
  int32_t SampleIndex() override {
    // Called only so that a closed object throws instead of returning the remembered sample
    // number.
    File();
    return sample_;
  }
  // Drops this object's reference to the file; calls that need the file throw from then on.
  void Close() override { file_.reset(); }

 private:
  const DataFile& File() const {
    if (!file_) throw Error::ObjectNotSet();
    return *file_;
  }
  const Sample& Get(int32_t sample) const { return File().GetSample(SampleNumberToIndex(File(), sample)); }

  std::shared_ptr<const DataFile> file_;
  std::string path_;
  int32_t sample_;
};

class DataFileAccessImpl final : public DataFileAccess {
 public:
  Ref<SampleInfo> OpenSample(const std::string& path, int32_t sample) override {
    auto file = OpenDataFile(path);
    // The sample number is checked now, so a bad number fails on opening rather than on first use.
    SampleNumberToIndex(*file, sample);
    return MakeRef<SampleInfoImpl>(std::move(file), path, sample);
  }
};

class DependentScanInfoImpl final : public DependentScanInfo {
 public:
  // Reads every cycle of one experiment into memory and then releases the file. A throw before
  // values_.clear() leaves any earlier load intact.
  void Load(const std::string& path, int32_t sample, int32_t period, int32_t experiment) override {
    CheckPeriod(period);
    auto file = OpenDataFile(path);
    const Sample& s = file->GetSample(SampleNumberToIndex(*file, sample));
    const size_t e = ExperimentSlot(s, experiment);
    values_.clear();
    values_.reserve(s.CycleCount());
    for (size_t c = 0; c < s.CycleCount(); ++c) values_.push_back(s.GetCycleValues(e, c));
    loaded_ = true;
  }
  // Throws if Load has not been called yet.
  int32_t CycleCount() override { return static_cast<int32_t>(Loaded().size()); }
  double PrecursorMass(int32_t cycle) override { return At(cycle).precursor_mz; }
  double PrecursorIntensity(int32_t cycle) override { return At(cycle).precursor_intensity; }
  int16_t ChargeState(int32_t cycle) override { return At(cycle).charge; }
  double CollisionEnergy(int32_t cycle) override { return At(cycle).collision_energy; }
  double ScanTime(int32_t cycle) override { return At(cycle).time_minutes; }

 private:
  const std::vector<data::CycleValues>& Loaded() const {
    if (!loaded_) throw Error(err::kInvalidCall, "DependentScanInfo: Load has not been called");
    return values_;
  }
  // Cycles are addressed by TIC point index, from 1.
  const data::CycleValues& At(int32_t cycle) const {
    const auto& v = Loaded();
    if (cycle < 1 || static_cast<size_t>(cycle) > v.size()) throw Error::SubscriptOutOfRange();
    return v[static_cast<size_t>(cycle - 1)];
  }
  std::vector<data::CycleValues> values_;
  bool loaded_ = false;
};

class ExtractVdatFileImpl final : public IExtractVdatFile {
 public:
  void ExtractVdatFileEx(const std::string& source, const std::string& destination, int32_t sample,
                         double startTime, double endTime) override {
    TimeWindow window;
    // A negative start or end time leaves that side of the window open.
    if (startTime >= 0) window.start_minutes = startTime;
    if (endTime >= 0) window.end_minutes = endTime;
    CopySample(source, sample, destination, window);
  }
  // The graph's first trace names the data file and sample; each selected region
  // (x in minutes) becomes a sample of the file the user picks.
  void ExtractGraphSelections(const Ref<Object>& graph) override {
    Ref<GraphWindow> window = As<GraphWindow>(graph);
    // Series are numbered from 1 here, so this is the first trace.
    Ref<DataSource> source = As<DataSource>(window->SeriesColl()->Item(1)->DataObject());
    Ref<SelectionSet> selections = window->Selections();
    std::vector<TimeWindow> regions;
    for (int32_t i = 1; i <= selections->Count(); ++i) {
      Ref<SelectionItem> item = selections->Item(i);
      // Taking min and max keeps each region in ascending order even when a selection was dragged
      // right to left.
      regions.push_back(TimeWindow{std::min(item->StartX(), item->EndX()), std::max(item->StartX(), item->EndX())});
    }
    ExtractRegions(source->VdatFileName(), source->SampleIndex(), regions);
  }
};

// Registers a factory that makes a new Impl for each request, under the interface's component
// name.
template <class Interface, class Impl>
void Register() {
  Components::Register(Interface::kComponentName, [] { return std::static_pointer_cast<Object>(std::make_shared<Impl>()); });
}

}  // namespace

void RegisterDataComponents() {
  Register<DataFileAccess, DataFileAccessImpl>();
  Register<DependentScanInfo, DependentScanInfoImpl>();
  Register<IExtractVdatFile, ExtractVdatFileImpl>();
  // The extraction component is also registered under a second, fixed name.
  Components::Register("Velmora.ExtractVdatFile", [] { return std::static_pointer_cast<Object>(std::make_shared<ExtractVdatFileImpl>()); });
}

}  // namespace velmora::data
