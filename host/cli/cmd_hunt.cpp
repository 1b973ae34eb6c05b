// `velmora hunt RUN [--sample N] (--loss MASS | --fragment MZ)... [--tol DA]
//  [--charge-aware] [--min-rel X] [--pictures DIR] -o HITS.tsv [--overwrite]`:
// LossHunter's neutral-loss and fragment search without the window, one row of
// evidence per MS2 scan and entry. The windows, the base intensity and the match are
// LossHunter's own (velmora/framework/product_search.h), so the two find the same.
//
// Rows, tab-separated, '.' as decimal separator whatever the locale:
//   scan rt_min precursor_mz charge entry matched_mz error_ppm intensity rel_base_pct
// `scan` is the spectrum's native id, `charge` the file's (0 when it gives none),
// `entry` "loss:MASS" or "fragment:MZ", `matched_mz` the most intense point in the
// window, `error_ppm` its distance from the exact expected m/z, `rel_base_pct` its
// share of the spectrum's most intense point.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "command_registry.h"
#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/product_search.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/explore/data_objects.h"
#include "velmora/host/explore/workspace.h"
#include "velmora/host/render/render.h"

namespace velmora::cli {
namespace {

namespace fs = std::filesystem;

// LossHunter's search window of a loss entry is its start and end mass; the example
// search of the water loss, 18.0106 +/- 0.005 Da, is what a user starts from.
constexpr double kDefaultTolerance = 0.005;
// Scans of one precursor: DDA repeats its m/z to a few mDa.
constexpr double kSamePrecursor = 0.01;

struct Entry {
  bool loss = true;
  double value = 0.0;  // loss in Da, or fragment m/z
  std::string label;
};

struct Hit {
  size_t scan = 0;  // index in the sample
  std::string id;
  double rt = 0.0;
  double precursor = 0.0;
  int16_t charge = 0;
  int32_t z = 1;  // the charge the window was computed with
  size_t entry = 0;
  double expected = 0.0;
  double matched = 0.0;
  double intensity = 0.0;
  double relative = 0.0;  // percent of the spectrum's most intense point
};

struct Options {
  std::string run;
  int sample = 1;
  std::vector<double> losses;
  std::vector<double> fragments;
  double tolerance = kDefaultTolerance;
  bool chargeAware = false;
  double minRel = 0.0;
  std::string output;
  std::string pictures;
  bool overwrite = false;
};

Error BadInput(const std::string& text) { return Error(err::kInvalidCall, text); }

std::vector<Entry> CheckedEntries(const Options& o) {
  if (!(o.tolerance >= 0.0) || !std::isfinite(o.tolerance)) {
    throw BadInput(fmt::format("--tol must be a tolerance of 0 Da or more, not {}", o.tolerance));
  }
  if (!(o.minRel >= 0.0) || !std::isfinite(o.minRel)) {
    throw BadInput(fmt::format("--min-rel must be 0 or more (times the spectrum's base intensity), not {}", o.minRel));
  }
  std::vector<Entry> entries;
  for (const double loss : o.losses) {
    if (!(loss > 0.0) || !std::isfinite(loss)) throw BadInput(fmt::format("--loss must be a mass above 0 Da, not {}", loss));
    entries.push_back({true, loss, fmt::format("loss:{}", loss)});
  }
  for (const double mz : o.fragments) {
    if (!(mz > 0.0) || !std::isfinite(mz)) throw BadInput(fmt::format("--fragment must be an m/z above 0, not {}", mz));
    entries.push_back({false, mz, fmt::format("fragment:{}", mz)});
  }
  if (entries.empty()) throw BadInput("give at least one --loss MASS or --fragment MZ to search for");
  return entries;
}

Ref<host::PointListObject> SpectrumObject(const data::Spectrum& spectrum) {
  auto object = MakeRef<host::PointListObject>();
  object->SetPoints(host::PointSeries(spectrum.mz, spectrum.intensity));
  object->XAxisTitle(host::kMassAxisTitle);
  return object;
}

// The hits of one MS2 spectrum: for each entry, the most intense point in its window
// above the threshold.
void Search(const data::Spectrum& spectrum, size_t scan, const std::vector<Entry>& entries, const Options& o,
            std::vector<Hit>& hits) {
  auto points = SpectrumObject(spectrum);
  double low = 0.0, high = 0.0;
  points->YRange(low, high);
  if (!(high > 0.0)) return;
  const double threshold = o.minRel * SpectrumBaseIntensity(*points);
  const auto& precursor = spectrum.info.precursor;
  const double p = precursor ? precursor->mz : 0.0;
  const int16_t charge = precursor ? precursor->charge : 0;
  const int32_t z = o.chargeAware && charge != 0 ? std::abs(charge) : 1;
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& e = entries[k];
    // A loss needs the precursor it is lost from.
    if (e.loss && !(p > 0.0)) continue;
    const ProductWindow window = e.loss ? LossWindow(p, e.value - o.tolerance, e.value + o.tolerance, z)
                                        : FragmentWindow(e.value - o.tolerance, e.value + o.tolerance);
    const auto match = MatchProducts(*points, window, threshold);
    if (!match) continue;
    Hit hit;
    hit.scan = scan;
    hit.id = spectrum.info.native_id;
    hit.rt = spectrum.info.time_minutes;
    hit.precursor = p;
    hit.charge = charge;
    hit.z = z;
    hit.entry = k;
    hit.expected = e.loss ? p - e.value / z : e.value;
    hit.matched = match->strongestMz;
    hit.intensity = match->strongestIntensity;
    hit.relative = 100.0 * match->strongestIntensity / high;
    hits.push_back(hit);
  }
}

std::string Table(const std::vector<Hit>& hits, const std::vector<Entry>& entries) {
  std::string text = "scan\trt_min\tprecursor_mz\tcharge\tentry\tmatched_mz\terror_ppm\tintensity\trel_base_pct\n";
  for (const Hit& h : hits) {
    text += fmt::format("{}\t{:.4f}\t{:.5f}\t{}\t{}\t{:.5f}\t{:.2f}\t{:.6g}\t{:.2f}\n", h.id, h.rt, h.precursor, h.charge,
                        entries[h.entry].label, h.matched, (h.matched - h.expected) / h.expected * 1e6, h.intensity,
                        h.relative);
  }
  return text;
}

// One picture per precursor with hits: its best MS2 spectrum (the one whose match
// stands highest over the spectrum) as sticks, the precursor and each matched peak
// marked, and each loss drawn from the precursor to its product, labelled with the
// loss and the charge it was searched at.
std::vector<std::string> DrawPictures(const data::DataFile& file, size_t sample, const std::vector<Hit>& hits,
                                      const std::vector<Entry>& entries, const Options& o) {
  std::vector<size_t> order(hits.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hits[a].precursor < hits[b].precursor; });
  std::vector<std::vector<size_t>> groups;
  for (size_t i : order) {
    if (groups.empty() || hits[i].precursor - hits[groups.back().back()].precursor > kSamePrecursor) groups.emplace_back();
    groups.back().push_back(i);
  }
  std::vector<std::string> written;
  std::map<std::string, int> names;
  for (const auto& group : groups) {
    const size_t best = *std::max_element(group.begin(), group.end(), [&](size_t a, size_t b) {
      return std::tie(hits[a].relative, hits[a].intensity) < std::tie(hits[b].relative, hits[b].intensity);
    });
    const Hit& top = hits[best];
    const auto spectrum = file.ReadSpectrum(sample, top.scan);
    auto points = SpectrumObject(*spectrum);
    points->CentroidFlag(1);  // drawn as sticks, profile or not: each point is one intensity
    points->DataTitle(fmt::format("MS2 {} at {:.2f} min, precursor m/z {:.4f}, charge {}", top.id, top.rt, top.precursor,
                                  top.charge != 0 ? std::to_string(top.charge) : std::string("not given")));
    double low = 0.0, high = 0.0;
    points->YRange(low, high);
    auto graph = host::Graph::Create(points);
    auto trace = graph->SeriesColl()->Item(1);
    trace->Markers()->AddMarker(top.precursor);
    trace->Labels()->AddLabel(fmt::format("precursor {:.4f}", top.precursor), top.precursor, high * 0.95);
    int drawn = 0;
    for (const Hit& h : hits) {
      if (h.scan != top.scan) continue;
      const Entry& e = entries[h.entry];
      trace->Markers()->AddMarker(h.matched);
      trace->Labels()->AddLabel(fmt::format("{:.4f}", h.matched), h.matched, h.intensity);
      if (!e.loss) {
        trace->Labels()->AddLabel(fmt::format("fragment {}", e.value), h.matched, h.intensity + high * 0.08);
        continue;
      }
      // The loss as a line at its own height over the spectrum, product to precursor.
      const double y = high * (1.08 + 0.08 * drawn++);
      auto line = MakeRef<host::PointListObject>();
      line->XAxisTitle(host::kMassAxisTitle);
      line->AddPoint(h.matched, y);
      line->AddPoint(top.precursor, y);
      line->DataTitle(fmt::format("-{} Da at charge {}", e.value, h.z));
      graph->traces().Append(line);
      auto& loss_trace = *graph->traces().traces().back();
      loss_trace.DisplayMode(1);
      // Above the line, which a label's backing would hide.
      loss_trace.Labels()->AddLabel(fmt::format("-{} Da, z = {}", e.value, h.z), (h.matched + top.precursor) / 2.0,
                                    y + high * 0.05);
    }
    // Room for the precursor at the right and for the loss lines above the sticks.
    const double first = std::min(spectrum->mz.empty() ? top.precursor : spectrum->mz.front(), top.precursor);
    const double last = std::max(spectrum->mz.empty() ? top.precursor : spectrum->mz.back(), top.precursor);
    const double pad = std::max(1.0, 0.04 * (last - first));
    graph->xAxis().SetRange(first - pad, last + pad);
    graph->yAxis().SetRange(0.0, high * (1.25 + 0.08 * drawn));
    std::string name = fmt::format("{:.4f}mz_{:.2f}min", top.precursor, top.rt);
    if (const int seen = names[name]++; seen > 0) name += fmt::format("_{}", seen + 1);
    const std::string path = CheckedOutputPath((fs::path(o.pictures) / (name + ".png")).string(), FileKind::kOther,
                                               o.overwrite ? IfExists::kReplace : IfExists::kRefuse, {o.run, o.output});
    host::RenderGraph(*graph, path);
    written.push_back(path);
  }
  return written;
}

void Hunt(const Options& o) {
  const std::vector<Entry> entries = CheckedEntries(o);
  const IfExists ifExists = o.overwrite ? IfExists::kReplace : IfExists::kRefuse;
  const std::string destination = CheckedOutputPath(o.output, FileKind::kOther, ifExists, {o.run});
  const auto file = data::OpenDataFile(InputPath(o.run));
  const size_t sample = data::SampleNumberToIndex(*file, o.sample);
  const auto& scans = file->GetSample(sample).Scans();
  std::vector<size_t> ms2;
  for (size_t i = 0; i < scans.size(); ++i) {
    if (scans[i].ms_level == 2) ms2.push_back(i);
  }
  if (ms2.empty()) {
    throw Error(err::kInvalidCall, fmt::format("{} holds no MS2 scan in sample {}: there is nothing to search",
                                               file->Path().string(), o.sample));
  }
  if (!o.pictures.empty()) fs::create_directories(OutputPath(o.pictures));

  std::vector<Hit> hits;
  const auto progress = PercentProgress("hunt");
  for (size_t n = 0; n < ms2.size(); ++n) {
    Search(*file->ReadSpectrum(sample, ms2[n]), ms2[n], entries, o, hits);
    progress(n + 1, ms2.size());
  }
  EndProgress();
  std::vector<std::string> pictures;
  if (!o.pictures.empty()) pictures = DrawPictures(*file, sample, hits, entries, o);
  // The table last: a run that fails on the way leaves no table that looks complete.
  ReplaceFileAtomically(destination, Table(hits, entries));
  fmt::print("{} sample {}: {} MS2 scans, {} hits -> {}\n", file->Path().string(), o.sample, ms2.size(), hits.size(),
             destination);
  if (!pictures.empty()) fmt::print("{} pictures -> {}\n", pictures.size(), OutputPath(o.pictures));
}

const CommandRegistrar registrar("hunt", [](CLI::App& app) {
  auto* cmd = app.add_subcommand("hunt", "Search MS2 spectra for neutral losses and fragments (one TSV row per hit)");
  auto o = std::make_shared<Options>();
  cmd->add_option("RUN", o->run, "mzML run or .vdat data file")->required();
  cmd->add_option("-s,--sample", o->sample, "Sample number, from 1")->capture_default_str();
  cmd->add_option("--loss", o->losses, "Neutral loss in Da (repeat for several)");
  cmd->add_option("--fragment", o->fragments, "Fragment m/z (repeat for several)");
  cmd->add_option("--tol", o->tolerance, "Half width of each window in Da")->capture_default_str();
  cmd->add_flag("--charge-aware", o->chargeAware,
                "A loss moves the product by MASS / z for a precursor of charge z (1 when the file gives none)");
  cmd->add_option("--min-rel", o->minRel,
                  "Only peaks above X times the spectrum's base intensity (its lowest, or 2 % of its highest "
                  "when it holds zeros); 0: any peak above zero")
      ->capture_default_str();
  cmd->add_option("--pictures", o->pictures, "Folder for one PNG per precursor with hits: its best MS2 spectrum");
  cmd->add_option("-o,--output", o->output, "TSV file of the hits")->required();
  cmd->add_flag("--overwrite", o->overwrite, "Replace the table and pictures when they exist");
  cmd->callback([o] { Hunt(*o); });
});

}  // namespace
}  // namespace velmora::cli
