#pragma once
// MVelmoraProcessing: AreaTabulator's one run. It finds the peaks of the active
// chromatogram with the host's own peak finder and current settings, keeps those
// whose apex lies inside a selected region, and writes their table into a new text
// pane below the chromatogram.

#include <string>
#include <vector>

#include "velmora/framework/host/explore.h"

namespace velmora::areatabulator {

class MVelmoraProcessing {
 public:
  // Attaches to the running host in its Explore module. When that fails the user is
  // told to launch Explore, and the object is still made: GetAndProcess then reports
  // that no chromatogram is active.
  MVelmoraProcessing();

  // The whole processing. Every failure is reported to the user; nothing escapes.
  void GetAndProcess();

 private:
  void Process(const Ref<GraphWindow>& graph);
  void WriteHeader();
  void AppendRow(const std::vector<std::string>& row);
  void FinishText();

  Ref<HostApplication> host_app_;
  Ref<DocumentInfo> document_info_;
  Ref<TextPane> text_pane_;
};

// The error box: the text, an OK button, "AreaTabulator Error".
void ShowErrorMessage(const std::string& text);

}  // namespace velmora::areatabulator
