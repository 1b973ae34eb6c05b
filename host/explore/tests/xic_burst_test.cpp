// The kept points of a burst on a run made up in memory, against sums taken straight
// from its spectra: intensities a float holds exactly and ones it does not (the
// keeping switches to double precision part way through the walk), a dependent
// experiment with cycles between its scans, points outside the scanned range,
// empty spectra, and a file whose declared point counts are wrong.

#include "velmora/host/explore/xic_burst.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace velmora::host {
namespace {

using Points = std::vector<std::pair<double, double>>;

// A survey scan every cycle and a dependent scan after every third; the spectra are
// the test's own.
class MadeUpRun final : public data::DataFile {
 public:
  MadeUpRun(std::vector<data::ScanInfo> scans, std::vector<data::Spectrum> spectra)
      : DataFile("made_up.mzML", data::OpenOptions{}), spectra_(std::move(spectra)) {
    samples_.emplace_back("made up", std::move(scans));
  }
  data::FileFormat Format() const noexcept override { return data::FileFormat::kMzml; }

 protected:
  data::Spectrum Decode(size_t, size_t scan) const override { return spectra_[scan]; }

 private:
  std::vector<data::Spectrum> spectra_;
};

struct Made {
  std::shared_ptr<MadeUpRun> run;
  std::vector<data::Spectrum> spectra;
};

// `wide_from`: the first cycle whose intensities a float does not hold; `declared`:
// what the file says each scan holds, as a share of what it holds; `most`: about the
// most points a scan holds.
Made MakeRun(size_t cycles, size_t wide_from, double declared, size_t most) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> mz(100.0, 900.0);
  std::uniform_real_distribution<double> y(1.0, 1e6);
  std::vector<data::ScanInfo> scans;
  std::vector<data::Spectrum> spectra;
  for (size_t c = 0; c < cycles; ++c) {
    for (int level : {1, 2}) {
      if (level == 2 && c % 3 != 0) continue;
      data::Spectrum s;
      s.info.native_id = "scan=" + std::to_string(spectra.size() + 1);
      s.info.ms_level = level;
      s.info.centroided = true;
      s.info.time_minutes = 0.01 * static_cast<double>(c) + (level == 2 ? 0.005 : 0.0);
      s.info.scan_window = data::MzRange{100.0, 900.0};
      if (level == 2) {
        s.info.precursor.emplace();
        s.info.precursor->mz = 445.12;
        s.info.precursor->charge = 1;
      }
      // Some spectra empty, some a few thousand points; a mass in every survey scan
      // (equal m/z across cycles) and a point on each side of the scanned range.
      const size_t n = (c * 37 + static_cast<size_t>(level) * 11) % 29 == 0 ? 0 : 100 + (c * 131) % 3000 * most / 3000;
      for (size_t i = 0; i < n; ++i) s.mz.push_back(mz(random));
      if (n > 0 && level == 1) s.mz.insert(s.mz.end(), {445.12003, 50.0, 950.0});
      std::sort(s.mz.begin(), s.mz.end());
      for (size_t i = 0; i < s.mz.size(); ++i) {
        const double v = y(random);
        s.intensity.push_back(c >= wide_from ? v : static_cast<float>(v));
      }
      s.info.point_count = static_cast<size_t>(static_cast<double>(s.mz.size()) * declared);
      scans.push_back(s.info);
      spectra.push_back(std::move(s));
    }
  }
  return {std::make_shared<MadeUpRun>(std::move(scans), spectra), spectra};
}

TEST(XicBurst, KeptPointsGiveTheSpectraSums) {
  const size_t cycles = 120;
  const size_t never = cycles;
  const struct {
    const char* name;
    size_t wide_from;
    double declared;
    size_t most;
    bool wide;
  } cases[] = {
      {"floats throughout", never, 1.0, 3000, false},
      {"doubles from the 50th cycle on", 50, 1.0, 3000, true},
      {"doubles from the first spectrum", 0, 1.0, 3000, true},
      {"declared counts far too low (one bin)", 50, 0.0, 3000, true},
      {"declared counts too high", never, 3.0, 3000, false},
      {"a million survey points (put in order on two threads)", never, 1.0, 20000, false},
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, double>> windows = {
      {445.12, 445.121}, {100.0, 100.5}, {0.0, 1e9}, {-inf, inf}, {899.9, 1000.0},
      {40.0, 60.0},      {300.0, 200.0}, {500.0, 500.0}, {123.4, 567.8}};
  for (const auto& test : cases) {
    const auto [run, spectra] = MakeRun(cycles, test.wide_from, test.declared, test.most);
    const auto& sample = run->GetSample(0);
    ASSERT_EQ(sample.Experiments().size(), 2u) << test.name;
    ASSERT_EQ(sample.CycleCount(), cycles) << test.name;
    for (size_t e = 0; e < 2; ++e) {
      const auto kept = ExperimentPoints::Read(*run, 0, e);
      SCOPED_TRACE(std::string(test.name) + ", experiment " + std::to_string(e));
      EXPECT_EQ(kept->WideIntensities(), test.wide);
      size_t points = 0;
      for (size_t c = 0; c < cycles; ++c) {
        if (auto scan = sample.ScanIndex(e, c)) points += spectra[*scan].mz.size();
      }
      EXPECT_EQ(kept->PointCount(), points);
      if (test.most > 3000 && e == 0) {
        EXPECT_GE(points, size_t{1} << 20);
      }
      for (const auto& [low, high] : windows) {
        // Each cycle's sum as the one-at-a-time extraction takes it: from 0, the
        // spectrum's points in order.
        std::vector<double> expected(cycles, 0.0);
        for (size_t c = 0; c < cycles; ++c) {
          if (auto scan = sample.ScanIndex(e, c)) {
            const auto& s = spectra[*scan];
            for (size_t i = 0; i < s.mz.size(); ++i) {
              if (s.mz[i] >= low && s.mz[i] <= high) expected[c] += s.intensity[i];
            }
          }
        }
        ASSERT_EQ(kept->Xic(low, high), expected) << "window " << low << " to " << high;
      }
      // All cycles, and every other one: the stable sort of the spectra laid end to end.
      for (size_t step : {1, 2}) {
        std::vector<char> take(cycles, 0);
        Points expected;
        for (size_t c = 0; c < cycles; c += step) {
          take[c] = 1;
          if (auto scan = sample.ScanIndex(e, c)) {
            const auto& s = spectra[*scan];
            for (size_t i = 0; i < s.mz.size(); ++i) expected.emplace_back(s.mz[i], s.intensity[i]);
          }
        }
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        Points visited;
        kept->ForEachPointByMz(take, [&](std::span<const std::pair<double, double>> run_of_points) {
          visited.insert(visited.end(), run_of_points.begin(), run_of_points.end());
        });
        ASSERT_EQ(visited, expected) << "every " << step << " cycle";
      }
    }
  }
}

// The whole-run spectrum's order comes from a bucket sort; it must be the stable
// sort's exactly (a point's intensity here is its place in the input, so any
// reordering of equal m/z shows), on the inputs that take each of its paths.
TEST(StableSortByMz, GivesTheStableSortsOrder) {
  using Points = std::vector<std::pair<double, double>>;
  std::mt19937_64 random(16);
  // Scans laid end to end, each `per_scan` points in ascending m/z from `draw`.
  const auto scans = [&](size_t count, size_t per_scan, const std::function<double()>& draw) {
    Points points;
    for (size_t c = 0; c < count; ++c) {
      std::vector<double> mz(per_scan);
      for (auto& m : mz) m = draw();
      std::sort(mz.begin(), mz.end());
      for (double m : mz) points.emplace_back(m, static_cast<double>(points.size()));
    }
    return points;
  };
  std::uniform_real_distribution<double> bin(400.0, 401.0);
  std::uniform_int_distribution<int> pick(0, 49);
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<std::string, Points>> cases = {
      {"spread over the bin", scans(3000, 8, [&] { return bin(random); })},
      {"a mass that recurs in every scan beside spread ones",
       scans(3000, 4, [&] { return pick(random) < 25 ? 445.12003 + (bin(random) - 400.5) * 4e-6 : bin(random); })},
      {"fifty masses, each many times", scans(500, 10, [&] { return 400.0 + 0.02 * pick(random); })},
      {"masses found a few times each", scans(1000, 4, [&] { return 400.0 + 0.001 * (pick(random) * 20 + pick(random) % 20); })},
      {"signed zeros and negative values", scans(200, 6, [&] {
         const double v[] = {-0.0, 0.0, -5.0, 3.0, -1e-300, 1e-300};
         return v[pick(random) % 6];
       })},
      {"the widest span", scans(100, 4, [&] { return pick(random) < 25 ? -1.7e308 : 1.7e308; })},
      {"infinite ends", scans(100, 4, [&] { return pick(random) < 5 ? -inf : pick(random) < 5 ? inf : bin(random); })},
      {"two neighbouring doubles", scans(100, 4, [&] { return pick(random) < 25 ? 400.0 : std::nextafter(400.0, 401.0); })},
      {"a subnormal span", scans(100, 4, [&] { return pick(random) < 25 ? 0.0 : 5e-324; })},
      {"one value", scans(100, 4, [] { return 400.25; })},
      {"a few points", scans(3, 5, [&] { return bin(random); })},
      {"none", {}},
  };
  Points scratch;
  for (const auto& [name, input] : cases) {
    Points expected = input;
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    Points sorted = input;
    StableSortByMz(sorted, scratch);
    ASSERT_EQ(sorted.size(), expected.size()) << name;
    for (size_t i = 0; i < sorted.size(); ++i) {
      // Bits, not ==, so that -0.0 and 0.0 are told apart.
      ASSERT_EQ(std::bit_cast<uint64_t>(sorted[i].first), std::bit_cast<uint64_t>(expected[i].first)) << name << " at " << i;
      ASSERT_EQ(sorted[i].second, expected[i].second) << name << " at " << i;
    }
  }
}

}  // namespace
}  // namespace velmora::host
