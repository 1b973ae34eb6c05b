// `open RUN adc TRACE`: the run with detector traces attached, as `velmora import
// RUN --adc TRACE` makes it, so that SetToADC serves the traces in the session.
#include "session_acquisition.h"

#include <filesystem>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/detector_traces.h"
#include "velmora/host/data/vdat.h"
#include "velmora/host/ui/scripted_ui.h"

namespace velmora::host {

std::filesystem::path ImportWithDetectorTraces(const std::string& run, const std::vector<std::string>& traces,
                                               const std::filesystem::path& output_folder, ScriptedUi& ui) {
  const auto source = data::OpenDataFile(run);
  const auto attached = data::DetectorTracesFor(*source, traces);
  // The imported run is part of what the session leaves in its output folder, beside
  // its pictures, and like them it is replaced on the next play: built under a
  // temporary name and renamed into place, never appended to an earlier play's file.
  std::error_code ec;
  std::filesystem::create_directories(output_folder, ec);
  const auto destination = output_folder / source->Path().filename().replace_extension(".vdat");
  std::vector<std::string> read = traces;
  read.push_back(run);
  CheckWrite({destination.string(), FileKind::kDataFile, IfExists::kReplace, read});
  const std::filesystem::path building(TemporaryPathFor(destination.string()));
  std::filesystem::remove(building, ec);
  try {
    data::AppendSample(*source, 0, building, {}, {}, attached.channels);
    std::filesystem::rename(building, destination, ec);
    if (ec) throw Error(data::kCannotWrite, "Cannot write " + destination.string() + ": " + ec.message());
  } catch (...) {
    std::filesystem::remove(building, ec);
    throw;
  }
  for (const auto& note : attached.notes) ui.Notice(note);
  return destination;
}

}  // namespace velmora::host
