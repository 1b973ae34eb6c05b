// The acquisition documents as the scripts reach them (framework/host/acquisition.h).
// An opened method is held in memory; nothing reaches the disk until Save or SaveAs.
#include <cmath>
#include <memory>

#include "velmora/framework/automation.h"
#include "velmora/framework/components.h"
#include "velmora/framework/host/acquisition.h"
#include "velmora/framework/paths.h"
#include "velmora/host/acquisition/method_file.h"
#include "velmora/host/acquisition/register.h"

namespace velmora::host {
namespace {

using acquisition::MethodFile;

// The document shared by a method and the parts taken from it: a part stays valid
// (and its changes are saved with the method) as long as anyone holds it.
struct MethodState {
  // The path is kept as the script gave it and is resolved again at each Save.
  std::string path;
  MethodFile file;
};

// Gives access to one device's data-dependent settings inside the shared method state; edits
// change only the in-memory method and reach the file on the method's Save or SaveAs.
class DataDependSettingsImpl final : public DataDependSettings {
 public:
  DataDependSettingsImpl(std::shared_ptr<MethodState> state, size_t device) : state_(std::move(state)), device_(device) {}

  void MassTolerance(double& tolerance, int16_t& unitCode) override {
    tolerance = s().mass_tolerance;
    unitCode = s().mass_tolerance_unit;
  }
  void SetMassTolerance(double tolerance, int16_t unitCode) override {
    // The checks match those of the reader, so a saved method can be opened again.
    if (!std::isfinite(tolerance) || tolerance < 0 ||
        (unitCode != tolerance_unit::kMmu && unitCode != tolerance_unit::kPpm)) {
      throw Error::InvalidCall();
    }
    s().mass_tolerance = tolerance;
    s().mass_tolerance_unit = unitCode;
  }
  bool ExclusionEnabled() override { return s().exclusion_enabled; }
  void ExclusionEnabled(bool enabled) override { s().exclusion_enabled = enabled; }
  double ExclusionWindow() override { return s().exclusion_window_seconds; }
  void ExclusionWindow(double seconds) override {
    if (!std::isfinite(seconds) || seconds < 0) throw Error::InvalidCall();
    s().exclusion_window_seconds = seconds;
  }
  // Only list 0 exists; any other list number throws SubscriptOutOfRange from List.
  int32_t ExclusionCount(int32_t list) override { return static_cast<int32_t>(List(list).size()); }
  void GetExclusionEntry(int32_t list, int32_t index, double& mass, double& time) override {
    const auto& entry = List(list).at(Index(list, index));
    mass = entry.mass;
    time = entry.time;
  }
  void SetExclusionEntry(int32_t list, int32_t index, double mass, double time) override {
    CheckValues(mass, time);
    List(list)[Index(list, index)] = {mass, time};
  }
  void AppendExclusionEntry(int32_t list, double mass, double time) override {
    CheckValues(mass, time);
    auto& entries = List(list);
    // The cap is the reader's limit, so appending can never make a method that would be refused
    // when reopened.
    if (entries.size() >= static_cast<size_t>(kMaxExclusionEntries)) throw Error::SubscriptOutOfRange();
    entries.push_back({mass, time});
  }
  void DeleteExclusionEntry(int32_t list, int32_t index) override {
    auto& entries = List(list);
    // Deleting shifts the later entries down: deleting entry 0 of [a, b, c] leaves b at index 0.
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(Index(list, index)));
  }

 private:
  // This assumes the device has data-dependent settings; GetDataDependSvr hands out this object
  // only when it does, and at() throws for a device index out of range.
  acquisition::DataDependentSettings& s() { return *state_->file.devices.at(device_).data_dependent; }
  std::vector<acquisition::ExclusionEntry>& List(int32_t list) {
    if (list != 0) throw Error::SubscriptOutOfRange();
    return s().exclusion_list;
  }
  size_t Index(int32_t list, int32_t index) {
    // Entry indices are zero-based: with two entries, index 2 throws.
    if (index < 0 || static_cast<size_t>(index) >= List(list).size()) throw Error::SubscriptOutOfRange();
    return static_cast<size_t>(index);
  }
  static void CheckValues(double mass, double time) {
    if (!std::isfinite(mass) || !std::isfinite(time)) throw Error::InvalidCall();
  }

  std::shared_ptr<MethodState> state_;
  size_t device_;
};

// Answers GetDataDependSvr both as a C++ member and by name.
class MassSpecMethodImpl final : public MassSpecMethod, public Dispatchable<MassSpecMethodImpl> {
 public:
  MassSpecMethodImpl(std::shared_ptr<MethodState> state, size_t device) : state_(std::move(state)), device_(device) {}

  // A script calling Invoke("GetDataDependSvr") gets the same result as the C++ call, wrapped as
  // an object Variant.
  static std::span<const Member<MassSpecMethodImpl>> Members() {
    static const Member<MassSpecMethodImpl> members[] = {
        {"GetDataDependSvr",
         +[](MassSpecMethodImpl& self, Args) -> Variant { return Variant(Ref<Object>(self.GetDataDependSvr())); }},
    };
    return members;
  }

  Ref<DataDependSettings> GetDataDependSvr() override {
    // A device without data-dependent settings gives an empty Ref rather than a settings object.
    if (!state_->file.devices.at(device_).data_dependent) return {};
    return MakeRef<DataDependSettingsImpl>(state_, device_);
  }

 private:
  std::shared_ptr<MethodState> state_;
  size_t device_;
};

// Any device that is not a mass spectrometer: the walk hands it out, nobody asks it
// anything.
class OtherDevice final : public Object {};

class AcquisitionMethodImpl final : public AcquisitionMethod {
 public:
  explicit AcquisitionMethodImpl(std::shared_ptr<MethodState> state) : state_(std::move(state)) {}

  std::string FileName() override { return state_->path; }
  Ref<Object> GetFirstDevice(int32_t& deviceType) override {
    // GetFirstDevice restarts the walk; after the last device every further call reports
    // kEndOfList with an empty Ref.
    next_ = 0;
    return GetNextDevice(deviceType);
  }
  Ref<Object> GetNextDevice(int32_t& deviceType) override {
    const auto& devices = state_->file.devices;
    if (next_ >= devices.size()) {
      deviceType = device_type::kEndOfList;
      return {};
    }
    const size_t index = next_++;
    deviceType = devices[index].type;
    // The device index is passed on so the settings reach the right entry of the shared file.
    if (deviceType == device_type::kMassSpectrometer) return MakeRef<MassSpecMethodImpl>(state_, index);
    return MakeRef<OtherDevice>();
  }
  double Duration() override { return state_->file.duration_ms; }
  // Save writes the whole in-memory method over the current path.
  void Save() override { acquisition::WriteMethodFile(ResolvePath(state_->path), state_->file); }
  void SaveAs(const std::string& path) override {
    acquisition::WriteMethodFile(ResolvePath(path), state_->file);
    // The path changes only after the write returns, so a failed SaveAs leaves FileName as it was.
    state_->path = path;
  }

 private:
  std::shared_ptr<MethodState> state_;
  size_t next_ = 0;
};

class MethodDocumentsImpl final : public MethodDocuments {
 public:
  Ref<AcquisitionMethod> OpenMethod(const std::string& path) override {
    // Each OpenMethod reads the file afresh into new state, so two opens of one file are edited
    // separately.
    auto state = std::make_shared<MethodState>(MethodState{path, acquisition::ReadMethodFile(ResolvePath(path))});
    return MakeRef<AcquisitionMethodImpl>(std::move(state));
  }
};

class BatchDocumentImpl final : public BatchDocument {
 public:
  // If reading throws, the assignment is not reached and the previous batch stays.
  void Open(const std::string& path) override { batch_ = acquisition::ReadBatchFile(ResolvePath(path)); }
  int32_t RowCount() override { return static_cast<int32_t>(batch_.rows.size()); }
  std::string MethodName(int32_t row) override { return Row(row).method; }
  std::string SampleName(int32_t row) override { return Row(row).sample_name; }

 private:
  const acquisition::BatchRow& Row(int32_t row) const {
    // Rows are numbered from 1 here, unlike exclusion entries, which start at 0.
    if (row < 1 || static_cast<size_t>(row) > batch_.rows.size()) throw Error::SubscriptOutOfRange();
    return batch_.rows[static_cast<size_t>(row - 1)];
  }
  acquisition::BatchFile batch_;
};

}  // namespace

void RegisterAcquisitionComponents() {
  // Both components are registered by name; New<MethodDocuments> and New<BatchDocument> in the
  // tests rely on this.
  Components::Register(MethodDocuments::kComponentName,
                       []() -> std::shared_ptr<Object> { return std::make_shared<MethodDocumentsImpl>(); });
  Components::Register(BatchDocument::kComponentName,
                       []() -> std::shared_ptr<Object> { return std::make_shared<BatchDocumentImpl>(); });
}

}  // namespace velmora::host
