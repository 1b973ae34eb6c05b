#pragma once
// A minimal Ui for the Explore tests: DoEvents delivers the host's queued events,
// as every front end's does; nothing else is expected to be called.

#include <stdexcept>

#include "velmora/framework/ui.h"
#include "velmora/framework/ui_events.h"

namespace velmora::host::testing {

class EventsOnlyUi : public Ui {
 public:
  MsgBoxResult MsgBox(const std::string& text, int32_t, const std::string&) override {
    throw std::logic_error("unexpected message box: " + text);
  }
  std::string InputBox(const std::string&, const std::string&, const std::string&) override {
    throw std::logic_error("unexpected input box");
  }
  std::string OpenFileDialog(const FileDialogRequest&) override { throw std::logic_error("dialog"); }
  std::string SaveFileDialog(const FileDialogRequest&) override { throw std::logic_error("dialog"); }
  void DoEvents() override {
    ++do_events;
    DispatchUiEvents();
  }
  bool IsKeyDown(int32_t) override { return false; }
  void Shell(const std::string&) override {}
  void SendKeys(const std::string&) override {}
  void RunModal(Form&) override { throw std::logic_error("unexpected form"); }

  long do_events = 0;
};

}  // namespace velmora::host::testing
