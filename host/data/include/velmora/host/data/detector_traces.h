#pragma once
// Detector traces recorded beside a run: UV, PDA or pressure traces that the
// detector's software exports as files of their own (mzML holding chromatograms).
// Attached to a sample on import, they become further ADC channels of it, so that
// a chromatogram's SetToADC shows them beside the mass spectrometer's data.

#include <string>
#include <vector>

#include "velmora/host/data/data_file.h"
#include "velmora/host/data/sample.h"

namespace velmora::data {

// Traces read for attaching, and what the reader had to decide about them.
struct DetectorTraces {
  std::vector<AdcChannel> channels;
  // One line per decision the user should know of (a time axis read in another unit
  // than the file states), naming the file and the trace.
  std::vector<std::string> notes;
};

// The detector traces of a trace file (a path of the system, as OpenDataFile takes
// it), in the file's order, each with its unit and its times in minutes (a time axis
// in seconds is converted). `run` is the sample they are to be attached to: a trace
// must overlap the run's time span. Detector software is known to write minutes
// under a time array labelled seconds; a trace that misses the run as labelled but
// covers it read in the other unit is taken in that unit, with a note.
// Raises 53 for a missing file, kBadData for a damaged one or one that holds no
// detector trace, kBadData naming both spans when a trace lies outside the run
// either way.
DetectorTraces ReadDetectorTraces(const std::string& trace_file, const Sample& run);

// The traces of every file of `trace_files`, in order, checked against the run they
// are to join (AppendSample's `attached`). Nothing when the list is empty. Traces need
// a run of one sample: 5 otherwise.
DetectorTraces DetectorTracesFor(const DataFile& run_file, const std::vector<std::string>& trace_files);

}  // namespace velmora::data
