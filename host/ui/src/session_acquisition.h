#pragma once
// The session verbs that prepare acquisition data the way a user does on the command
// line before opening it in Explore:
//   import RUN -o DEST [--method NAME]   as `velmora import`
//   join RUN RUN... -o DEST [options]     as `velmora join` (data::JoinInto, join.h)
//   open RUN adc TRACE...                 as `velmora import RUN --adc TRACE`, then open
// (`method new|show ...` runs the command itself, acquisition/method_command.h.)

#include <filesystem>
#include <string>
#include <vector>

namespace velmora {
class ScriptedUi;
}

namespace velmora::host {

// Appends every sample of `run` to the .vdat `destination`, recording the method name
// when given. Returns a line for the session log per sample, and what the reader
// found wrong with the run (the session warns of each).
struct ImportedIntoSession {
  std::vector<std::string> log;
  std::vector<std::string> warnings;
};
ImportedIntoSession ImportIntoSession(const std::string& run, const std::filesystem::path& destination,
                                      const std::string& method);

// `open RUN adc TRACE...`: imports the run (one sample) with the detector-trace files
// attached as its next ADC channels into OUTPUT_FOLDER/<run name>.vdat, replacing an
// earlier play's file, and returns that path. Notes about the traces (a time axis read
// in another unit than labelled) go to the transcript as host notices.
std::filesystem::path ImportWithDetectorTraces(const std::string& run, const std::vector<std::string>& traces,
                                               const std::filesystem::path& output_folder, ScriptedUi& ui);

}  // namespace velmora::host
