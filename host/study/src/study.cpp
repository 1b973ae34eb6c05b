/*
 * Builds the study table from a folder of run folders. BuildStudy lists the run folders, and for
 * each one ReadRunFolder finds the result file, reads its lines and matches each line to a survey
 * chromatogram taken from workspace.json. The result is one entry per peak time, with the
 * chromatogram's height at that time. AlignEntries merges the entries of all runs into rows around
 * seed entries, sorting so that the result does not depend on the order the runs were given in.
 * StudyTsv and RenderStudyPicture then turn the table into study.tsv and study.png. Numbers are
 * read with either "." or "," as the decimal point, since result files and titles follow the
 * locale the run played in.
 */
#include "velmora/host/study/study.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <utility>
#include <sstream>
#include <tuple>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/render/render.h"

namespace velmora::host::study {

namespace fs = std::filesystem;

namespace {

// Raised as kInvalidCall for content that cannot make a study, such as a bad line, a bad workspace
// or ambiguous result files.
[[noreturn]] void Refuse(const std::string& what) { throw Error(err::kInvalidCall, what); }

// Reads the whole file as bytes. A file that cannot be opened raises kFileNotFound with its path.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Error(err::kFileNotFound, "File not found: '" + path.string() + "'", path.string());
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A number as a result file or a title writes it, in the format of whichever locale
// the run played in: "." or "," as the decimal separator, no grouping.
std::optional<double> ReadNumber(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\r')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::string copy(text);
  // Every comma becomes a point, so "195,075" reads as 195.075. Since grouping is not expected,
  // "1,234" also reads as 1.234, and "1,2,3" fails the end check below.
  std::replace(copy.begin(), copy.end(), ',', '.');
  // from_chars accepts a leading '-' but not '+', so the plus is dropped by hand.
  if (copy.front() == '+') copy.erase(0, 1);
  double value = 0.0;
  // from_chars ignores the locale and must consume the whole text, so "12abc" is refused.
  // Infinities and NaN are refused by isfinite.
  const auto [end, ec] = std::from_chars(copy.data(), copy.data() + copy.size(), value);
  if (ec != std::errc() || end != copy.data() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Splits on every tab and keeps empty fields between tabs. "1\t\t2" gives three fields, and
// ReadNumber then refuses the empty middle one.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  while (true) {
    const size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  while (!fields.empty() && fields.back().find_first_not_of(" \r") == std::string_view::npos) fields.pop_back();
  // Trailing fields of only spaces and "\r" have been dropped. A line ending in a tab or a Windows
  // "\r" thus adds no empty field, and a blank line has no fields.
  return fields;
}

// A survey chromatogram as LossHunter shows it: the host's XIC title
// ("XIC of +MS: 195.075 to 195.095 Da from ...") and its points.
struct SurveyTrace {
  double start_mz = 0.0;
  double end_mz = 0.0;
  std::vector<double> x;
  std::vector<double> y;
  // Set once a result line takes this trace, so two lines with one range take two traces in turn.
  bool used = false;
};

// The m/z range of the host's XIC title, "XIC of +MS: 195.075 to 195.095 Da from ...":
// the numbers between the first ": " and " to ", and between that and " Da". Read by
// hand, as a title may hold a sample name of any length.
std::optional<std::pair<double, double>> XicRange(const std::string& title) {
  if (title.rfind("XIC of ", 0) != 0) return std::nullopt;
  // The search for " to " starts past this colon and takes the first match, so a sample name after
  // " Da" is never reached.
  const size_t colon = title.find(": ");
  if (colon == std::string::npos) return std::nullopt;
  const size_t to = title.find(" to ", colon + 2);
  if (to == std::string::npos) return std::nullopt;
  const size_t da = title.find(" Da", to + 4);
  if (da == std::string::npos) return std::nullopt;
  // Both numbers go through ReadNumber, so a title written with comma decimals reads the same.
  const auto start = ReadNumber(std::string_view(title).substr(colon + 2, to - colon - 2));
  const auto end = ReadNumber(std::string_view(title).substr(to + 4, da - to - 4));
  if (!start || !end) return std::nullopt;
  return std::make_pair(*start, *end);
}

std::vector<SurveyTrace> SurveyTraces(const fs::path& workspace_file) {
  std::vector<SurveyTrace> traces;
  nlohmann::json workspace;
  try {
    // A parse failure becomes an error naming the file, and a file that cannot be opened raises
    // from Slurp.
    workspace = nlohmann::json::parse(Slurp(workspace_file));
  } catch (const nlohmann::json::exception& e) {
    Refuse("'" + workspace_file.string() + "' is not a workspace the player wrote (" + e.what() + ")");
  }
  if (!workspace.is_object()) Refuse("'" + workspace_file.string() + "' is not a workspace the player wrote");
  const auto documents = workspace.find("documents");
  // A workspace without documents gives no traces, so any result line of the run will find no
  // trace in ReadRunFolder.
  if (documents == workspace.end() || !documents->is_array()) return traces;
  for (const auto& document : *documents) {
    // Malformed documents, panes and traces are skipped one by one rather than refused.
    if (!document.is_object() || !document.contains("panes") || !document["panes"].is_array()) continue;
    for (const auto& pane : document["panes"]) {
      if (!pane.is_object() || !pane.contains("traces") || !pane["traces"].is_array()) continue;
      for (const auto& trace : pane["traces"]) {
        if (!trace.is_object()) continue;
        const auto data = trace.find("data");
        if (data == trace.end() || !data->is_object()) continue;
        const auto title = data->find("title");
        if (title == data->end() || !title->is_string()) continue;
        const auto range = XicRange(title->get<std::string>());
        // Only traces whose title reads as an XIC range are kept. Other charts in the workspace
        // are ignored.
        if (!range) continue;
        const auto [start, end] = *range;
        SurveyTrace survey{start, end, {}, {}, false};
        try {
          // value() raises when x or y is not an array of numbers, and such a trace is skipped. A
          // trace with neither x nor y is kept with no points, and HeightAt gives it 0.
          survey.x = data->value("x", std::vector<double>());
          survey.y = data->value("y", std::vector<double>());
        } catch (const nlohmann::json::exception&) {
          continue;
        }
        if (survey.x.size() != survey.y.size()) continue;
        traces.push_back(std::move(survey));
      }
    }
  }
  return traces;
}

// The trace's value at its point nearest `time` (x ascending, as the host keeps it).
double HeightAt(const SurveyTrace& trace, double time) {
  if (trace.x.empty()) return 0.0;
  // lower_bound finds the first point at or after `time`, and on a tie the earlier point wins. For
  // points at 1.0 and 1.5, a time of 1.25 gives 1.0 and 1.3 gives 1.5. A time past the last point
  // takes the last, and one before the first takes the first.
  const auto above = std::lower_bound(trace.x.begin(), trace.x.end(), time);
  size_t index = static_cast<size_t>(above - trace.x.begin());
  if (index == trace.x.size() || (index > 0 && time - trace.x[index - 1] <= trace.x[index] - time)) --index;
  return trace.y[index];
}

// 10 ppm passes the 0.002 floor only from m/z 200 up. At 195.085 the window is 0.002, since 10 ppm
// would be 0.00195; at 500 it is 0.005.
double MzWindow(double seed_mz) { return std::max(std::fabs(seed_mz) * kMzPpm * 1e-6, kMzFloor); }

// The pieces of a run name: runs of digits compare as numbers.
int CompareNatural(const std::string& a, const std::string& b) {
  size_t i = 0;
  size_t j = 0;
  auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
  while (i < a.size() && j < b.size()) {
    // Two digit runs compare by value: leading zeros are skipped, the shorter number is smaller,
    // and equal lengths compare digit by digit. So "run2" sorts before "run10", and "run007" ties
    // with "run7".
    if (digit(a[i]) && digit(b[j])) {
      size_t ei = i;
      size_t ej = j;
      while (ei < a.size() && digit(a[ei])) ++ei;
      while (ej < b.size() && digit(b[ej])) ++ej;
      size_t si = i;
      size_t sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;  // leading zeros do not count
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      // Compared by length here because, once leading zeros are gone, the longer run of digits is
      // the larger number.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (const int c = a.compare(si, ei - si, b, sj, ej - sj); c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    // All other characters compare as unsigned bytes.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  // When one name is a prefix of the other, the shorter comes first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool IsPlayerFile(const std::string& name) {
  // Matches names such as document1_pane2.txt, compiled once on first use.
  static const std::regex kPaneText(R"(^document[0-9]+_pane[0-9]+\.txt$)");
  return name == "transcript.txt" || name == "progress.txt" || std::regex_match(name, kPaneText);
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::vector<ResultLine> ReadResultFile(const fs::path& path) {
  const std::string text = Slurp(path);
  std::vector<ResultLine> lines;
  size_t number = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view raw(text.data() + pos, end - pos);
    // Moving past the "\n" means a file ending in "\n" stops without an extra empty line.
    pos = end + 1;
    // Blank lines are counted too, so the line number in an error matches the file.
    ++number;
    const auto fields = Fields(raw);
    if (fields.empty()) continue;
    const std::string where = path.string() + ":" + std::to_string(number);
    // A line with one number is refused. A line holding only the range is kept with no times and
    // so gives no entries.
    if (fields.size() < 2) Refuse(where + ": a result line starts with its m/z range (two numbers)");
    ResultLine line;
    std::vector<double> values;
    for (const auto field : fields) {
      const auto value = ReadNumber(field);
      if (!value) Refuse(where + ": '" + std::string(field) + "' is not a number");
      values.push_back(*value);
    }
    line.start_mz = values[0];
    line.end_mz = values[1];
    // An equal start and end pass; only a start above the end is refused.
    if (line.end_mz < line.start_mz) Refuse(where + ": the m/z range is reversed");
    line.times.assign(values.begin() + 2, values.end());
    lines.push_back(std::move(line));
  }
  return lines;
}

// Names equal in natural order, such as "run07" and "run7", fall back to byte order, so no two
// different names compare equal.
bool RunOrder(const std::string& a, const std::string& b) {
  const int natural = CompareNatural(a, b);
  if (natural != 0) return natural < 0;
  return a < b;
}

StudyTable AlignEntries(std::vector<RunEntries> runs) {
  // The runs are sorted first, so each column index follows RunOrder whatever order the runs came
  // in.
  std::sort(runs.begin(), runs.end(), [](const RunEntries& a, const RunEntries& b) { return RunOrder(a.name, b.name); });
  StudyTable table;
  struct Flat {
    Entry entry;
    size_t run = 0;
  };
  std::vector<Flat> all;
  for (size_t r = 0; r < runs.size(); ++r) {
    table.runs.push_back(runs[r].name);
    for (const auto& entry : runs[r].entries) all.push_back({entry, r});
  }
  // Sorting on m/z, time, run name and height fixes the order of entries, and so the rows, for any
  // input order of the runs. Entries equal in all four are interchangeable.
  std::sort(all.begin(), all.end(), [&](const Flat& a, const Flat& b) {
    return std::tie(a.entry.mz, a.entry.time, runs[a.run].name, a.entry.height) <
           std::tie(b.entry.mz, b.entry.time, runs[b.run].name, b.entry.height);
  });

  // A row being built holds its seed, pointers to its members inside `all` (which no longer
  // changes) and the runs it already holds.
  struct Row {
    Entry seed;
    std::vector<const Flat*> members;
    std::vector<bool> has_run;
  };
  std::vector<Row> rows;
  // Entries come by rising m/z, so a row whose seed lies below the window of the
  // current entry lies below the window of every later one: the search starts past it.
  size_t first_open = 0;
  for (const Flat& flat : all) {
    // A seed at 500.000 has a window of 0.005, so once an entry reaches 500.0051 no later entry
    // can join that row.
    while (first_open < rows.size() && flat.entry.mz - rows[first_open].seed.mz > MzWindow(rows[first_open].seed.mz)) {
      ++first_open;
    }
    Row* joined = nullptr;
    for (size_t r = first_open; r < rows.size(); ++r) {
      Row& row = rows[r];
      // A row takes at most one entry per run. A second close entry from the same run joins or
      // starts another row.
      if (row.has_run[flat.run]) continue;
      if (std::fabs(flat.entry.mz - row.seed.mz) > MzWindow(row.seed.mz)) continue;
      if (std::fabs(flat.entry.time - row.seed.time) > kTimeWindow) continue;
      joined = &row;
      break;
    }
    if (!joined) {
      // `rows` may reallocate here, but `joined` is taken after the push, and members point into
      // `all`, not into `rows`.
      rows.push_back({flat.entry, {}, std::vector<bool>(runs.size(), false)});
      joined = &rows.back();
    }
    joined->members.push_back(&flat);
    joined->has_run[flat.run] = true;
  }

  for (const Row& row : rows) {
    StudyRow out;
    out.heights.assign(runs.size(), 0.0);
    double mz = 0.0;
    double time = 0.0;
    for (const Flat* member : row.members) {
      mz += member->entry.mz;
      time += member->entry.time;
      // A run absent from the row keeps height 0, which the heat map shows white.
      out.heights[member->run] = member->entry.height;
    }
    out.mz = mz / static_cast<double>(row.members.size());
    out.time = time / static_cast<double>(row.members.size());
    // runs_found equals the member count, since each run adds at most one member.
    out.runs_found = row.members.size();
    table.rows.push_back(std::move(out));
  }
  // stable_sort keeps rows with equal mean m/z and time in the order they were made.
  std::stable_sort(table.rows.begin(), table.rows.end(), [](const StudyRow& a, const StudyRow& b) {
    return std::tie(a.mz, a.time) < std::tie(b.mz, b.time);
  });
  return table;
}

std::string StudyTsv(const StudyTable& table) {
  // fmt writes numbers in the C format unless asked for the locale's: "." always.
  std::string text = "mz\trt_min\truns_found";
  for (const auto& run : table.runs) text += "\t" + run;
  text += "\n";
  for (const auto& row : table.rows) {
    // For example, a row at m/z 195.085 and 12.3456 min found in 2 runs starts
    // "195.0850\t12.346\t2".
    text += fmt::format("{:.4f}\t{:.3f}\t{}", row.mz, row.time, row.runs_found);
    // {} writes the shortest text that reads back as the same double, such as "1500" or "0.5".
    for (const double height : row.heights) text += fmt::format("\t{}", height);
    text += "\n";
  }
  return text;
}

void RenderStudyPicture(const StudyTable& table, const fs::path& path) {
  HeatMap map;
  map.title = fmt::format("Study: {} precursors in {} runs (survey chromatogram height at the peak)",
                          table.rows.size(), table.runs.size());
  map.column_labels = table.runs;
  map.row_heading = "m/z  time";
  for (const auto& row : table.rows) {
    map.row_labels.push_back(fmt::format("{:.4f}  {:.2f} min", row.mz, row.time));
    // Each row's heights are in the table's run order, matching column_labels.
    map.values.push_back(row.heights);
  }
  map.value_caption = "height (log scale); white: not found";
  RenderHeatMap(map, path);
}

fs::path FindResultFile(const fs::path& run_folder, const std::string& result_name) {
  if (!result_name.empty()) {
    // A name with a slash or backslash, or "." or "..", would reach outside the run folder or name
    // the folder itself.
    if (result_name.find_first_of("/\\") != std::string::npos || result_name == "." || result_name == "..") {
      Refuse("--result names a file in each run folder, not a path: '" + result_name + "'");
    }
    const fs::path named = run_folder / result_name;
    // A named file that is missing gives an empty path, which ReadRunFolder notes as a run with no
    // result.
    return fs::is_regular_file(named) ? named : fs::path();
  }
  std::vector<fs::path> candidates;
  // Without an error code, the iterator raises filesystem_error for a folder it cannot read.
  for (const auto& item : fs::directory_iterator(run_folder)) {
    if (!item.is_regular_file()) continue;
    const std::string name = item.path().filename().string();
    if (!EndsWith(name, ".txt") || IsPlayerFile(name) || EndsWith(name, "_XIC.txt") || EndsWith(name, "_Peaks.txt")) {
      continue;
    }
    candidates.push_back(item.path());
  }
  // Sorted so that the names listed in the refusal come in a fixed order.
  std::sort(candidates.begin(), candidates.end());
  if (candidates.size() > 1) {
    std::string names;
    for (const auto& c : candidates) names += (names.empty() ? "" : ", ") + c.filename().string();
    Refuse("the run folder '" + run_folder.string() + "' holds several text files that could be its result file (" +
           names + "): name it with --result");
  }
  return candidates.empty() ? fs::path() : candidates.front();
}

RunEntries ReadRunFolder(const fs::path& run_folder, const std::string& result_name, std::vector<std::string>& notes) {
  RunEntries run;
  // The folder's name becomes the run's column name in the table.
  run.name = run_folder.filename().string();
  const fs::path result = FindResultFile(run_folder, result_name);
  if (result.empty()) {
    notes.push_back(run.name + ": no result file (" + (result_name.empty() ? std::string("no text file") : result_name) +
                    "); LossHunter writes none for a run where it finds nothing, so the run's column is 0");
    return run;
  }
  const auto lines = ReadResultFile(result);
  auto traces = SurveyTraces(run_folder / "workspace.json");
  for (const auto& line : lines) {
    // The line's chromatogram: the first trace not yet taken with the same range, as
    // both are written with three decimals (two close precursors may share one text).
    SurveyTrace* trace = nullptr;
    for (auto& candidate : traces) {
      // 5e-4 is half of the third decimal place. A trace titled 195.075 matches a line at
      // 195.0752, but not one at 195.0756.
      if (!candidate.used && std::fabs(candidate.start_mz - line.start_mz) < 5e-4 &&
          std::fabs(candidate.end_mz - line.end_mz) < 5e-4) {
        trace = &candidate;
        break;
      }
    }
    if (!trace) {
      Refuse(fmt::format("{}: the survey chromatogram of {:.3f} to {:.3f} in '{}' is not in its workspace.json; "
                         "the template must show LossHunter's survey chromatograms (ShowSurveyChck) and keep them",
                         run.name, line.start_mz, line.end_mz, result.filename().string()));
    }
    trace->used = true;
    for (const double time : line.times) {
      // Each peak time becomes one entry at the middle of the range; 195.075 to 195.095 gives m/z
      // 195.085.
      run.entries.push_back({(line.start_mz + line.end_mz) / 2.0, time, HeightAt(*trace, time)});
    }
  }
  return run;
}

std::vector<fs::path> RunFolders(const fs::path& study_folder) {
  std::vector<fs::path> folders;
  std::error_code ec;
  // With an error code, the iteration stops without raising, and the error is raised after the
  // loop.
  for (const auto& item : fs::directory_iterator(study_folder, ec)) {
    const std::string name = item.path().filename().string();
    // Folders starting with "." are passed over, .batch-work among them, as are plain files.
    if (name.empty() || name[0] == '.' || !item.is_directory()) continue;
    if (std::any_of(name.begin(), name.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; })) {
      Refuse("the run folder '" + item.path().string() + "' has a tab, line break or other control character in its " +
             "name, which cannot name a column of study.tsv");
    }
    // A folder without a workspace.json is not a run, so it is left out silently.
    if (fs::is_regular_file(item.path() / "workspace.json")) folders.push_back(item.path());
  }
  if (ec) Refuse("the study folder '" + study_folder.string() + "' cannot be read (" + ec.message() + ")");
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return RunOrder(a.filename().string(), b.filename().string());
  });
  return folders;
}

StudySummary BuildStudy(const fs::path& study_folder, const std::string& result_name) {
  if (!fs::is_directory(study_folder)) {
    throw Error::FolderNotFound(study_folder.string());
  }
  const auto folders = RunFolders(study_folder);
  if (folders.empty()) {
    Refuse("the folder '" + study_folder.string() + "' holds no run folder (a folder with the workspace.json that " +
           "`velmora play` writes)");
  }
  StudySummary summary;
  std::vector<RunEntries> runs;
  // One run's error, such as ambiguous result files, a missing trace or a bad line, stops the
  // whole study.
  for (const auto& folder : folders) runs.push_back(ReadRunFolder(folder, result_name, summary.notes));
  const StudyTable table = AlignEntries(std::move(runs));
  // study.tsv is written before study.png, so a failing picture leaves the new table in place.
  ReplaceFileAtomically((study_folder / "study.tsv").string(), StudyTsv(table), MissingFolder::kRefuse);
  RenderStudyPicture(table, study_folder / "study.png");
  summary.runs = table.runs.size();
  summary.rows = table.rows.size();
  return summary;
}

}  // namespace velmora::host::study
