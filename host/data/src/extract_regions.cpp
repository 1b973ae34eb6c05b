/*
 * Copies chosen time regions of one sample into a data file the user picks. Each region becomes a
 * new sample, either in a new file or added to an existing one. The user is asked where to save
 * and, if the file exists, whether to replace it or add to it. The result is built in a staging
 * file beside the destination, copied from the destination when adding. That file is renamed over
 * the destination only after every region is written, and removed on any failure, so the
 * destination is left untouched.
 */
#include <fmt/format.h>

#include "velmora/framework/error.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/write_rule.h"
#include "velmora/framework/ui.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {

void ExtractRegions(const std::string& source_path, int32_t sample, const std::vector<TimeWindow>& regions) {
  const auto source = OpenDataFile(source_path);
  // The sample number is one-based here; it becomes zero-based when the regions are appended.
  if (sample < 1 || static_cast<size_t>(sample) > source->SampleCount()) throw Error::SubscriptOutOfRange();
  if (regions.empty()) throw Error(err::kInvalidCall, "There are no selected regions to extract");

  FileDialogRequest request;
  request.title = "Extract Selections To";
  request.filter = "Velmora Data File (*.vdat)|*.vdat";
  request.initialFolder = source->Path().parent_path().string();
  const std::string chosen = CurrentUi().SaveFileDialog(request);
  // An empty choice means the dialog was cancelled: nothing is written.
  if (chosen.empty()) return;
  const std::filesystem::path destination = ResolvePath(chosen);

  bool replace = false;
  std::error_code ec;
  if (std::filesystem::exists(destination, ec)) {
    const MsgBoxResult answer = CurrentUi().MsgBox(
        fmt::format("{} already exists.\r\nReplace it (Yes) or add the selected regions to it as new samples (No)?",
                    chosen),
        mb::kYesNoCancel + mb::kQuestion, "Extract Selections");
    // Cancel writes nothing; No means adding the regions to the existing file.
    if (answer == MsgBoxResult::Cancel) return;
    replace = answer == MsgBoxResult::Yes;
  }
  // The regions' own file is only read, whichever answer was given.
  CheckWrite({destination.string(), FileKind::kDataFile, replace ? IfExists::kReplace : IfExists::kAppend,
              {source->Path().string()}});
  // All regions go into one file first, so the destination changes once, whole:
  // a copy of the existing file when adding, a new file when replacing.
  std::filesystem::path staging = destination;
  staging += ".extracting";
  // Any staging file left from an earlier attempt is removed, so appending never starts from stale
  // content.
  std::filesystem::remove(staging, ec);
  try {
    if (!replace && std::filesystem::exists(destination, ec)) {
      std::filesystem::copy_file(destination, staging, ec);
      if (ec) throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + ec.message());
    }
    // Regions are appended in the order given, one sample each.
    for (const TimeWindow& region : regions) AppendSample(*source, static_cast<size_t>(sample - 1), staging, region);
    std::filesystem::rename(staging, destination, ec);
    if (ec) throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + ec.message());
  } catch (...) {
    std::filesystem::remove(staging, ec);
    throw;
  }
}

}  // namespace velmora::data
