/*
 * Process-wide progress reporting. Every progress window sends its show, update and close events
 * to the one observer set by SetProgressObserver, and each window keeps only its title, last
 * percentage and whether it is open. Notify copies the observer under the lock and calls the copy
 * outside it, so an observer may take long or replace itself without deadlock. With no observer
 * set, events go nowhere and updates are never cancelled.
 */
#include <algorithm>
#include <mutex>

#include "velmora/framework/error.h"
#include "velmora/host/explore/components.h"

namespace velmora::host {
namespace {

std::mutex observer_mutex;
ProgressObserver& observer() {
  static ProgressObserver o;
  return o;
}

bool Notify(const ProgressEvent& event) {
  ProgressObserver copy;
  {
    std::lock_guard lock(observer_mutex);
    copy = observer();
  }
  return copy ? copy(event) : false;
}

class ProgressWindow final : public PercentProgress {
 public:
  ~ProgressWindow() override {
    // A script that fails between show and close leaves no window behind.
    if (open_) Notify({ProgressEvent::Kind::kClose, title_, {}, percent_});
  }

  void ShowProgress(int32_t ownerWindow, const std::string& title, const std::string& message) override {
    (void)ownerWindow;  // one main window: every progress window is centred over it
    title_ = title;
    percent_ = 0.0;
    open_ = true;
    Notify({ProgressEvent::Kind::kShow, title_, message, percent_});
  }

  void UpdateProgress(const std::string& message, double percentage, int32_t step) override {
    (void)step;
    // An out-of-range value is stored clamped: 120 is sent as 100, and -5 as 0.
    percent_ = std::clamp(percentage, 0.0, 100.0);
    // An observer that returns true cancels the caller's work; UpdateXIC catches the Error and
    // closes the window.
    if (Notify({ProgressEvent::Kind::kUpdate, title_, message, percent_})) throw Error::Cancel();
  }

  void CloseProgress() override {
    // A second close, or the destructor after a close, sends nothing more.
    if (!open_) return;
    open_ = false;
    Notify({ProgressEvent::Kind::kClose, title_, {}, percent_});
  }

 private:
  std::string title_;
  double percent_ = 0.0;
  bool open_ = false;
};

}  // namespace

void SetProgressObserver(ProgressObserver o) {
  std::lock_guard lock(observer_mutex);
  observer() = std::move(o);
}

std::shared_ptr<PercentProgress> NewPercentProgress() { return std::make_shared<ProgressWindow>(); }

}  // namespace velmora::host
