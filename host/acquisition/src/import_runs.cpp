/*
 * Imports every sample of one or more recorded runs into a destination data file, appending them
 * in run order. It checks the request, checks the write with all run and trace files listed as its
 * sources, opens each run and builds one copy description per sample, with the detector-trace
 * channels attached only to the first run's copies. AppendSamples returns one destination index
 * per copy. The result then reports each sample's source path, sample number, new index and scan
 * count. It also carries the runs' warnings, the warning MissingMethodWarning gives when it gives
 * one, and the notes from attaching traces.
 */
#include "velmora/host/acquisition/import_runs.h"

#include "velmora/framework/error.h"
#include "velmora/framework/paths.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/acquisition/import_method.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/data/detector_traces.h"
#include "velmora/host/data/vdat.h"

namespace velmora::acquisition {

ImportResult ImportRuns(const ImportRequest& request) {
  // An empty run list has nothing to append, and sources.front() below would then be invalid.
  if (request.runs.empty()) throw Error(err::kInvalidCall, "No run to import");
  // A detector trace was recorded beside one injection; which of several runs it
  // belongs to is not something to guess.
  if (request.runs.size() > 1 && !request.traces.empty()) {
    throw Error(err::kInvalidCall, "--adc attaches a detector trace to one run: import the runs one at a time");
  }
  const auto method_name = ImportMethodName(request.method);
  WriteRequest write{request.destination, FileKind::kDataFile, IfExists::kAppend, {}};
  // Runs and traces are both listed as sources of the write, so CheckWrite sees every file the
  // import reads from; IfExists::kAppend lets an existing destination be extended.
  for (const auto& list : {&request.runs, &request.traces}) {
    for (const std::string& source : *list) write.sources.push_back(ResolvePath(source));
  }
  // The write is checked before any run is opened or any sample copied, so a refused destination
  // leaves nothing half done.
  CheckWrite(write);

  std::vector<std::shared_ptr<const data::DataFile>> sources;
  for (const std::string& run : request.runs) sources.push_back(data::OpenDataFile(run));
  // Traces are matched against the first run only; the check above makes it the single run
  // whenever traces are given.
  const auto attached = data::DetectorTracesFor(*sources.front(), request.traces);
  size_t count = 0;
  // Every run is checked for samples before any copy is built, so one empty run refuses the whole
  // import; count is the total, e.g. runs of 3 and 2 samples give 5.
  for (const auto& source : sources) {
    if (source->SampleCount() == 0) {
      throw Error(data::kBadData, "Cannot import " + source->Path().string() + ": it holds no sample");
    }
    count += source->SampleCount();
  }
  std::vector<data::SampleCopy> copies;
  for (const auto& source : sources) {
    for (size_t s = 0; s < source->SampleCount(); ++s) {
      data::SampleCopy copy;
      copy.source = source.get();
      copy.sample = s;
      copy.acquisition_method = method_name;
      // The shared_ptr comparison picks the first run, so only its samples carry the attached
      // channels.
      if (source == sources.front()) copy.attached = attached.channels;
      // The callback gets the copies built so far and the total, so for 3 + 2 samples it is called
      // with (0, 5) up to (4, 5).
      if (request.progress) copy.progress = request.progress(copies.size(), count);
      copies.push_back(std::move(copy));
    }
  }
  // indices[i] is the destination index of copies[i], one per copy in the same order.
  const std::vector<size_t> indices = data::AppendSamples(copies, request.destination);

  ImportResult result;
  for (size_t i = 0; i < copies.size(); ++i) {
    const data::DataFile& source = *copies[i].source;
    result.samples.push_back({source.Path().string(), copies[i].sample, indices[i],
                              source.GetSample(copies[i].sample).Scans().size()});
  }
  for (const auto& source : sources) {
    for (const auto& warning : source->Warnings()) result.warnings.push_back(warning);
  }
  if (const auto missing = MissingMethodWarning(method_name)) result.warnings.push_back(*missing);
  result.notes = attached.notes;
  return result;
}

}  // namespace velmora::acquisition
