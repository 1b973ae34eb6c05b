/*
 * Attaches detector traces (ADC channels) from separate files to a run. ReadDetectorTraces opens
 * one trace file and gathers the channels of all its samples. It refuses a file with none, or any
 * channel with no points. It then checks each channel's times against the run's time span,
 * rescaling by 60 either way when only that places the trace within the run, and records a note
 * when it does. DetectorTracesFor does this for each file against a single-sample run, joining
 * channels and notes in file order.
 */
#include "velmora/host/data/detector_traces.h"

#include <fmt/format.h>

#include <algorithm>

#include "readers.h"
#include "velmora/framework/error.h"

namespace velmora::data {
namespace {

// True when even one scaled time falls inside the run's span, bounds included; the trace need not
// lie wholly within the run.
bool Overlaps(const std::vector<double>& times, double factor, const Sample::Span& run) {
  return std::any_of(times.begin(), times.end(), [&](double t) {
    return t * factor >= run.first_minutes && t * factor <= run.last_minutes;
  });
}

}  // namespace

DetectorTraces ReadDetectorTraces(const std::string& trace_file, const Sample& run) {
  std::shared_ptr<const DataFile> file;
  try {
    // Only NoSpectraError is reworded here; every other failure to open passes through unchanged.
    file = OpenDataFile(trace_file);
  } catch (const NoSpectraError&) {
    // An mzML with neither spectra nor chromatograms is refused by the reader as a
    // run without spectra; as a detector trace what it lacks is a chromatogram.
    throw BadData(trace_file, "the file holds no chromatogram, so there is no detector trace to attach");
  }
  DetectorTraces traces;
  for (size_t s = 0; s < file->SampleCount(); ++s) {
    const auto& own = file->GetSample(s).AdcChannels();
    traces.channels.insert(traces.channels.end(), own.begin(), own.end());
  }
  if (traces.channels.empty()) {
    throw BadData(file->Path(),
                  "the file holds no detector trace (its chromatograms, if any, are total-ion, base-peak or ion traces)");
  }
  const auto span = run.TimeSpan();
  for (AdcChannel& channel : traces.channels) {
    if (channel.time_minutes.empty()) {
      throw BadData(file->Path(), "the detector trace \"" + channel.name + "\" holds no points");
    }
    // A run with no time span leaves nothing to compare against, so the channel is kept as read.
    if (!span || Overlaps(channel.time_minutes, 1.0, *span)) continue;
    // The reader took the unit the file states. Minutes under a seconds label (or the
    // reverse) shift the trace by a factor of 60: read that way, does it fit the run?
    for (const auto& [factor, stated, read] : {std::tuple{60.0, "seconds", "minutes"},
                                                std::tuple{1.0 / 60.0, "minutes", "seconds"}}) {
      if (!Overlaps(channel.time_minutes, factor, *span)) continue;
      for (double& t : channel.time_minutes) t *= factor;
      traces.notes.push_back(fmt::format(
          "{}: the time axis of the detector trace \"{}\" is labelled {} but read as {} ({:.3f} to {:.3f} min), "
          "as only that places it within the run ({:.3f} to {:.3f} min)",
          file->Path().string(), channel.name, stated, read, channel.time_minutes.front(),
          channel.time_minutes.back(), span->first_minutes, span->last_minutes));
      break;
    }
    // This passes after a rescale; it fails only when neither the stated unit nor either factor
    // places any point within the run.
    if (!Overlaps(channel.time_minutes, 1.0, *span)) {
      throw BadData(file->Path(), fmt::format("the detector trace \"{}\" runs from {:.3f} to {:.3f} min, outside the "
                                              "run ({:.3f} to {:.3f} min), in either time unit",
                                              channel.name, channel.time_minutes.front(), channel.time_minutes.back(),
                                              span->first_minutes, span->last_minutes));
    }
  }
  return traces;
}

DetectorTraces DetectorTracesFor(const DataFile& run_file, const std::vector<std::string>& trace_files) {
  DetectorTraces attached;
  // With no trace files there is nothing to attach, and the run's sample count is not checked.
  if (trace_files.empty()) return attached;
  if (run_file.SampleCount() != 1) {
    throw Error(err::kInvalidCall, fmt::format("Detector traces are attached to a single run; {} holds {} samples",
                                               run_file.Path().string(), run_file.SampleCount()));
  }
  for (const auto& trace : trace_files) {
    auto read = ReadDetectorTraces(trace, run_file.GetSample(0));
    // Channels and notes are moved out of each file's result in turn, so traces from the first
    // file come first.
    for (auto& channel : read.channels) attached.channels.push_back(std::move(channel));
    for (auto& note : read.notes) attached.notes.push_back(std::move(note));
  }
  return attached;
}

}  // namespace velmora::data
