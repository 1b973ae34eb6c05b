#include "velmora/host/data/sample.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include "velmora/framework/error.h"

namespace velmora::data {
namespace {

// Scan windows are compared at 1 mDa so that converters printing 1200 and 1200.0000001
// still give one experiment.
int64_t WindowKey(double mz) { return static_cast<int64_t>(std::llround(mz * 1000.0)); }

struct SurveyKey {
  int16_t type;
  Polarity polarity;
  std::optional<std::pair<int64_t, int64_t>> window;
  auto Tie() const { return std::tie(type, polarity, window); }
  bool operator<(const SurveyKey& o) const { return Tie() < o.Tie(); }
};

struct DependentKey {
  size_t survey;   // survey experiment (index among surveys); SIZE_MAX when the run has none
  int stage;       // MS level: MS2 slots and MSn slots are counted apart
  int slot;        // k-th dependent scan of this stage after the survey scan
  int16_t type;
  Polarity polarity;
  auto Tie() const { return std::tie(survey, stage, slot, type, polarity); }
  bool operator<(const DependentKey& o) const { return Tie() < o.Tie(); }
};

std::string Describe(const Experiment& e) {
  std::string text = e.polarity == Polarity::kNegative ? "-" : "+";
  switch (e.scan_type) {
    case scan_type::kSelectedIon: return text + "SIM";
    case scan_type::kReactionMonitoring: return text + "MRM";
    default: break;
  }
  if (e.ms_level <= 1) return text + "MS";
  return text + "MS" + std::to_string(e.ms_level);
}

std::optional<MzRange> RangeOf(const ScanInfo& scan) {
  return scan.scan_window ? scan.scan_window : scan.observed_range;
}

void Widen(std::optional<MzRange>& span, const std::optional<MzRange>& r) {
  if (!r) return;
  if (!span) {
    span = r;
  } else {
    span->low = std::min(span->low, r->low);
    span->high = std::max(span->high, r->high);
  }
}

}  // namespace

Sample::Sample(std::string name, std::vector<ScanInfo> scans, std::vector<AdcChannel> adc,
               std::string acquisition_method_name)
    : name_(std::move(name)),
      method_name_(std::move(acquisition_method_name)),
      scans_(std::move(scans)),
      adc_(std::move(adc)) {
  Build();
}

void Sample::Build() {
  const size_t n = scans_.size();
  const bool has_survey = std::any_of(scans_.begin(), scans_.end(), [](const ScanInfo& s) {
    return IsSurveyScanType(ScanTypeOf(s));
  });

  // Pass 1: give every scan an experiment key and a cycle.
  std::map<SurveyKey, size_t> survey_ids;        // key -> survey index, first-seen order
  std::map<DependentKey, size_t> dependent_ids;  // key -> dependent id, first-seen order
  std::vector<DependentKey> dependent_keys;
  struct Placement {
    bool survey = false;
    size_t id = kNone;  // kNone: outside every cycle
  };
  std::vector<Placement> placement(n);
  scan_cycle_.assign(n, kNone);
  parent_scan_.assign(n, kNone);
  cycle_times_.clear();
  outside_cycles_ = 0;

  std::optional<size_t> current_survey;  // survey experiment the dependents follow
  std::optional<size_t> highest_survey_in_cycle;
  std::vector<size_t> seen_in_cycle;      // no-survey runs: keys seen in this cycle
  size_t last_survey_scan = kNone;
  size_t cycle_first_scan = 0;
  int slot = 0, msn_slot = 0;
  bool cycle_open = false;
  auto open_cycle = [&](double t, size_t scan) {
    cycle_times_.push_back(t);
    cycle_open = true;
    cycle_first_scan = scan;
    highest_survey_in_cycle.reset();
    seen_in_cycle.clear();
  };

  for (size_t i = 0; i < n; ++i) {
    const ScanInfo& scan = scans_[i];
    const int16_t type = ScanTypeOf(scan);
    if (!has_survey || IsSurveyScanType(type)) {
      SurveyKey key{type, scan.polarity, std::nullopt};
      if (scan.scan_window) {
        key.window = std::make_pair(WindowKey(scan.scan_window->low), WindowKey(scan.scan_window->high));
      }
      auto [it, inserted] = survey_ids.emplace(key, survey_ids.size());
      const size_t s = it->second;
      // A survey scan joins the open cycle only when its experiment comes later in
      // the cycle than every survey scan already there; otherwise it opens a cycle.
      bool opens = !cycle_open;
      if (has_survey) {
        opens = opens || !highest_survey_in_cycle || s <= *highest_survey_in_cycle;
      } else {
        opens = opens || std::find(seen_in_cycle.begin(), seen_in_cycle.end(), s) != seen_in_cycle.end();
      }
      if (opens) open_cycle(scan.time_minutes, i);
      highest_survey_in_cycle = std::max(highest_survey_in_cycle.value_or(0), s);
      seen_in_cycle.push_back(s);
      current_survey = s;
      last_survey_scan = i;
      slot = 0;
      msn_slot = 0;
      placement[i] = {true, s};
      scan_cycle_[i] = cycle_times_.size() - 1;
      continue;
    }
    if (!cycle_open) {
      // Its survey scan was not recorded: no cycle can hold it.
      ++outside_cycles_;
      continue;
    }
    const bool msn = type == scan_type::kMultiStage;
    const int k = msn ? ++msn_slot : ++slot;
    DependentKey key{current_survey.value_or(0), msn ? scan.ms_level : 2, k, type, scan.polarity};
    auto [it, inserted] = dependent_ids.emplace(key, dependent_keys.size());
    if (inserted) dependent_keys.push_back(key);
    placement[i] = {false, it->second};
    scan_cycle_[i] = cycle_times_.size() - 1;
    parent_scan_[i] = FindParent(i, cycle_first_scan, last_survey_scan);
  }

  // Experiment order: survey experiments in acquisition order, then dependent
  // experiments by (survey, stage, k).
  const size_t survey_count = survey_ids.size();
  std::vector<size_t> dependent_order(dependent_keys.size());
  std::iota(dependent_order.begin(), dependent_order.end(), 0);
  std::stable_sort(dependent_order.begin(), dependent_order.end(), [&](size_t a, size_t b) {
    return std::tie(dependent_keys[a].survey, dependent_keys[a].stage, dependent_keys[a].slot) <
           std::tie(dependent_keys[b].survey, dependent_keys[b].stage, dependent_keys[b].slot);
  });
  std::vector<size_t> dependent_position(dependent_keys.size());
  for (size_t p = 0; p < dependent_order.size(); ++p) dependent_position[dependent_order[p]] = survey_count + p;

  const size_t experiment_count = survey_count + dependent_keys.size();
  experiments_.assign(experiment_count, Experiment{});
  cycle_scans_.assign(experiment_count, std::vector<uint32_t>(cycle_times_.size(), 0));
  scan_experiment_.assign(n, kNone);
  std::vector<bool> initialised(experiment_count, false);
  std::vector<std::optional<MzRange>> spans(experiment_count);
  std::vector<std::map<size_t, size_t>> parent_votes(experiment_count);

  for (size_t i = 0; i < n; ++i) {
    if (placement[i].id == kNone) continue;
    const size_t e = placement[i].survey ? placement[i].id : dependent_position[placement[i].id];
    scan_experiment_[i] = e;
    cycle_scans_[e][scan_cycle_[i]] = static_cast<uint32_t>(i + 1);
    const ScanInfo& scan = scans_[i];
    Experiment& exp = experiments_[e];
    if (!initialised[e]) {
      initialised[e] = true;
      exp.scan_type = ScanTypeOf(scan);
      exp.polarity = scan.polarity;
      exp.analyzer = scan.analyzer;
      exp.ms_level = scan.ms_level;
      if (!placement[i].survey) {
        const DependentKey& key = dependent_keys[placement[i].id];
        exp.dependent_slot = key.slot;
        // MSn experiments are neither survey nor dependent; their parent is kept below.
        if (exp.scan_type != scan_type::kMultiStage) exp.survey_experiment = key.survey;
        if (exp.scan_type == scan_type::kHighResProductIon) exp.scan_setting = kDataDependentScanSetting;
      }
    }
    if (exp.scan_type == scan_type::kMultiStage && parent_scan_[i] != kNone) {
      ++parent_votes[e][parent_scan_[i]];
    }
    Widen(spans[e], RangeOf(scan));
  }
  for (size_t e = 0; e < experiment_count; ++e) {
    Experiment& exp = experiments_[e];
    if (spans[e]) {
      exp.mass_ranges = {*spans[e]};
      exp.low_limit = spans[e]->low;
      exp.high_limit = spans[e]->high;
    }
    exp.scan_description = Describe(exp);
    if (!parent_votes[e].empty()) {
      // Votes are per parent scan; count them per parent experiment.
      std::map<size_t, size_t> by_experiment;
      for (const auto& [parent, votes] : parent_votes[e]) {
        if (scan_experiment_[parent] != kNone) by_experiment[scan_experiment_[parent]] += votes;
      }
      if (!by_experiment.empty()) {
        exp.parent_experiment = std::max_element(by_experiment.begin(), by_experiment.end(), [](const auto& a, const auto& b) {
                                  return a.second < b.second;
                                })->first;
      }
    }
  }
}

// The scan dependent scan `scan` was selected from. The file's own reference
// decides when it names a scan one level up; otherwise an MSn scan's filter string
// gives the chain of precursor m/z, whose second last is the parent's precursor;
// otherwise the latest scan one level up in the cycle. An MS2 scan's parent is the
// survey scan it follows.
size_t Sample::FindParent(size_t scan, size_t cycle_first_scan, size_t last_survey_scan) const {
  const ScanInfo& info = scans_[scan];
  // The parent comes before the scan in its own cycle; looking no further keeps a
  // reference to a scan the file does not hold from walking the whole run.
  if (info.precursor && !info.precursor->spectrum_ref.empty()) {
    for (size_t j = scan; j-- > cycle_first_scan;) {
      if (scans_[j].native_id == info.precursor->spectrum_ref) {
        if (scans_[j].ms_level == info.ms_level - 1) return j;
        break;
      }
    }
  }
  if (info.ms_level <= 2) return last_survey_scan;
  const std::vector<double> chain = FilterPrecursorChain(info.description);
  std::optional<double> parent_precursor;
  if (chain.size() >= 2) parent_precursor = chain[chain.size() - 2];
  size_t latest = kNone;
  for (size_t j = scan; j-- > cycle_first_scan;) {
    const ScanInfo& other = scans_[j];
    if (other.ms_level != info.ms_level - 1) continue;
    if (latest == kNone) latest = j;
    // Filter strings print the precursor to two decimals.
    if (parent_precursor && other.precursor && std::abs(other.precursor->mz - *parent_precursor) <= 0.006) return j;
    if (!parent_precursor) break;
  }
  return latest;
}

std::optional<size_t> Sample::ExperimentOfScan(size_t scan) const {
  const size_t e = scan_experiment_.at(scan);
  return e == kNone ? std::nullopt : std::optional<size_t>(e);
}

std::optional<size_t> Sample::CycleOfScan(size_t scan) const {
  const size_t c = scan_cycle_.at(scan);
  return c == kNone ? std::nullopt : std::optional<size_t>(c);
}

std::optional<size_t> Sample::ParentScan(size_t scan) const {
  const size_t p = parent_scan_.at(scan);
  return p == kNone ? std::nullopt : std::optional<size_t>(p);
}

std::optional<size_t> Sample::ScanIndex(size_t experiment, size_t cycle) const {
  if (experiment >= cycle_scans_.size() || cycle >= cycle_times_.size()) {
    throw Error::SubscriptOutOfRange();
  }
  const uint32_t v = cycle_scans_[experiment][cycle];
  if (v == 0) return std::nullopt;
  return static_cast<size_t>(v - 1);
}

CycleValues Sample::GetCycleValues(size_t experiment, size_t cycle) const {
  CycleValues values;
  const auto scan = ScanIndex(experiment, cycle);
  values.time_minutes = cycle_times_[cycle];
  if (!scan) return values;
  const ScanInfo& info = scans_[*scan];
  values.time_minutes = info.time_minutes;
  if (info.precursor) {
    values.precursor_mz = info.precursor->mz;
    values.precursor_intensity = info.precursor->intensity;
    values.collision_energy = info.precursor->collision_energy;
    values.charge = info.precursor->charge;
  }
  return values;
}

std::vector<double> Sample::Tic(size_t experiment) const {
  if (experiment >= cycle_scans_.size()) throw Error::SubscriptOutOfRange();
  std::vector<double> tic(cycle_times_.size(), 0.0);
  for (size_t c = 0; c < tic.size(); ++c) {
    const uint32_t v = cycle_scans_[experiment][c];
    if (v != 0) tic[c] = scans_[v - 1].total_ion_current;
  }
  return tic;
}

std::vector<double> Sample::TotalTic() const {
  std::vector<double> tic(cycle_times_.size(), 0.0);
  for (size_t i = 0; i < scans_.size(); ++i) {
    if (scan_cycle_[i] != kNone) tic[scan_cycle_[i]] += scans_[i].total_ion_current;
  }
  return tic;
}

std::optional<Sample::Span> Sample::TimeSpan() const {
  if (scans_.empty()) return std::nullopt;
  Span span{scans_.front().time_minutes, scans_.front().time_minutes};
  for (const ScanInfo& s : scans_) {
    span.first_minutes = std::min(span.first_minutes, s.time_minutes);
    span.last_minutes = std::max(span.last_minutes, s.time_minutes);
  }
  return span;
}

}  // namespace velmora::data
