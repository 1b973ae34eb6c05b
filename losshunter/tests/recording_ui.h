#pragma once
// A Ui for tests that answers every message box with OK and keeps what it was shown,
// and whose DoEvents delivers the host's queued events as every real Ui does.

#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/framework/ui.h"
#include "velmora/framework/ui_events.h"

namespace velmora::losshunter {

class RecordingUi : public Ui {
 public:
  struct Box {
    std::string text;
    int32_t style;
    std::string title;
  };

  MsgBoxResult MsgBox(const std::string& text, int32_t style, const std::string& title) override {
    boxes.push_back({text, style, title});
    return MsgBoxResult::OK;
  }
  std::string InputBox(const std::string&, const std::string&, const std::string&) override { return {}; }
  std::string OpenFileDialog(const FileDialogRequest&) override { return {}; }
  std::string SaveFileDialog(const FileDialogRequest&) override { return {}; }
  void DoEvents() override {
    ++yields;
    DispatchUiEvents();
  }
  bool IsKeyDown(int32_t) override { return false; }
  void Shell(const std::string&) override {}
  void SendKeys(const std::string&) override {}
  void RunModal(Form&) override { throw Error::InvalidCall(); }

  std::vector<Box> boxes;
  int yields = 0;
};

}  // namespace velmora::losshunter
