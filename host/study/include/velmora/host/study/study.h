#pragma once
// The study table: the LossHunter results of many runs side by side.
//
// A study folder holds one folder per run (what `velmora play` of a template wrote
// for it: workspace.json, the result file, pictures). Each run's result file gives its
// precursors, one line each: the m/z range of the survey chromatogram and the apex
// times of its highest peaks. Every peak of every line is one entry of the run:
// m/z (the middle of the range), time, and the height of the run's survey
// chromatogram at that time, read from the chromatogram LossHunter showed (the trace
// of workspace.json whose title names the same range) at its point nearest the time.
//
// Entries of all runs are aligned into rows (AlignEntries), and the table is written
// as study.tsv (StudyTsv) and drawn as the heat map study.png.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::host::study {

// One line of a result file: fields 1 and 2, then the peak times (minutes).
struct ResultLine {
  double start_mz = 0.0;
  double end_mz = 0.0;
  std::vector<double> times;
};

// Reads a result file: tab-separated lines, numbers with "." or "," as their decimal
// separator (the file is written in the format of the locale the run played in),
// blank lines skipped. Raises an Error naming the file and line for a line whose
// fields are not numbers or which has fewer than two.
std::vector<ResultLine> ReadResultFile(const std::filesystem::path& path);

struct Entry {
  double mz = 0.0;
  double time = 0.0;    // minutes
  double height = 0.0;  // survey chromatogram at `time`
};

struct RunEntries {
  std::string name;  // the run folder's name: the run file's name without extension
  std::vector<Entry> entries;
};

// Alignment windows: m/z within the larger of 10 ppm and 0.002, time within 0.2 min.
inline constexpr double kMzPpm = 10.0;
inline constexpr double kMzFloor = 0.002;
inline constexpr double kTimeWindow = 0.2;

struct StudyRow {
  double mz = 0.0;               // mean of the aligned entries
  double time = 0.0;             // mean of the aligned entries, minutes
  std::vector<double> heights;   // one per run, in the table's run order; 0: not found
  size_t runs_found = 0;
};

struct StudyTable {
  std::vector<std::string> runs;
  std::vector<StudyRow> rows;  // by m/z, then time
};

// Aligns the runs' entries, greedily and so the same way whatever the order of the
// runs given:
//   1. every entry of every run, sorted by m/z, then time, then run name, then height;
//   2. each entry in that order joins the first row made so far (rows in the order they
//      were made) that has no entry of its run yet and whose first entry (the row's
//      seed) lies within the windows: |m/z - seed m/z| <= max(10 ppm of the seed m/z,
//      0.002) and |time - seed time| <= 0.2 min; when there is none it starts a row;
//   3. rows are reported by mean m/z, then mean time.
// Measuring against the seed rather than the last entry keeps a row from drifting
// along a chain of close neighbours. The runs' columns follow `runs` as sorted by
// RunOrder.
StudyTable AlignEntries(std::vector<RunEntries> runs);

// Run names in the table's order: natural order (digits compared as numbers, so
// run2 comes before run10), then byte order.
bool RunOrder(const std::string& a, const std::string& b);

// study.tsv: a header `mz`, `rt_min`, `runs_found` and one column per run, then one
// line per row; tab-separated, lines ended by "\n", numbers with "." whatever the
// user's locale (m/z four decimals, time three, heights as read).
std::string StudyTsv(const StudyTable& table);

// The heat map of the table: rows by runs, colour by log10 of the height, white
// where a run lacks the precursor, with a colour scale.
void RenderStudyPicture(const StudyTable& table, const std::filesystem::path& path);

// What the gathering found, for the command's summary.
struct StudySummary {
  size_t runs = 0;
  size_t rows = 0;
  std::vector<std::string> notes;  // runs without a result file, and the like
};

// A run folder's result file: `result_name` when given (a run without it found
// nothing), else the one text file of the folder that is not a file of the player
// (transcript.txt, progress.txt, documentN_paneM.txt) and not a table made from a
// result file (..._XIC.txt, ..._Peaks.txt). Raises when several could be it.
// Returns an empty path when there is none.
std::filesystem::path FindResultFile(const std::filesystem::path& run_folder, const std::string& result_name);

// Reads one run folder: its result file and the heights from its workspace.json.
RunEntries ReadRunFolder(const std::filesystem::path& run_folder, const std::string& result_name,
                         std::vector<std::string>& notes);

// The run folders of a study folder: every folder in it that holds a workspace.json
// and whose name does not start with "." (unfinished runs live in ".batch-work").
std::vector<std::filesystem::path> RunFolders(const std::filesystem::path& study_folder);

// Gathers every run folder of `study_folder` and writes study.tsv and study.png
// there (each replaced whole). Raises when the folder holds no run.
StudySummary BuildStudy(const std::filesystem::path& study_folder, const std::string& result_name = {});

}  // namespace velmora::host::study
