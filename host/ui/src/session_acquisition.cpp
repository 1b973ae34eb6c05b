/*
 * Runs the session's `import` through acquisition::ImportRuns and reshapes its result into a
 * session log line for each imported sample, followed by the reader's warnings unchanged.
 */
#include "session_acquisition.h"

#include "velmora/host/acquisition/import_runs.h"

namespace velmora::host {

ImportedIntoSession ImportIntoSession(const std::string& run, const std::filesystem::path& destination,
                                      const std::string& method) {
  // As `velmora import` does: every sample in one transaction, all or none.
  const auto imported = acquisition::ImportRuns({{run}, {}, destination.string(), method, {}});
  ImportedIntoSession out;
  // Both numbers are stored from 0 and shown from 1: sample 0 appended at index 2 logs as
  // "imported sample 1 as sample 3 of DEST".
  for (const auto& sample : imported.samples) {
    out.log.push_back("imported sample " + std::to_string(sample.sample + 1) + " as sample " +
                  std::to_string(sample.index + 1) + " of " + destination.string());
  }
  out.warnings = imported.warnings;
  return out;
}

}  // namespace velmora::host
