// 1,000 XICs in one sweep over every survey spectrum of a run, the way the host's
// fast XIC server extracts them; reports time and peak memory and saves the matrix
// (survey spectra x targets, float32, NumPy .npy) to compare with the pymzML peer.
//
//   bench_xic FILE TARGETS.txt [--tol 0.005] [--out PREFIX] [--experiment 0] [--threads N]

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "velmora/framework/error.h"
#include "velmora/host/data/data_file.h"
#include "velmora/host/processing/xic_sweep.h"

namespace {

// A 2-D float32 array in NumPy's .npy format (version 1.0, C order), written in one
// call: the matrix is 125 MB.
void WriteNpy(const std::string& path, const float* values, size_t rows, size_t cols) {
  std::string header = "{'descr': '<f4', 'fortran_order': False, 'shape': (" + std::to_string(rows) + ", " +
                       std::to_string(cols) + "), }";
  const size_t total = 10 + header.size() + 1;
  header.append((64 - total % 64) % 64, ' ');
  header += '\n';
  std::ofstream out(path, std::ios::binary);
  out.write("\x93NUMPY\x01\x00", 8);
  const auto length = static_cast<uint16_t>(header.size());
  const char len[2] = {static_cast<char>(length & 0xff), static_cast<char>(length >> 8)};
  out.write(len, 2);
  out << header;
  out.write(reinterpret_cast<const char*>(values), static_cast<std::streamsize>(rows * cols * sizeof(float)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s FILE TARGETS.txt [--tol 0.005] [--out PREFIX] [--experiment 0] [--threads N]\n",
                 argv[0]);
    return 2;
  }
  double tol = 0.005;
  std::string out;
  size_t experiment = 0;
  velmora::data::OpenOptions options;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--tol") == 0) tol = std::stod(argv[i + 1]);
    if (std::strcmp(argv[i], "--out") == 0) out = argv[i + 1];
    if (std::strcmp(argv[i], "--experiment") == 0) experiment = std::stoul(argv[i + 1]);
    if (std::strcmp(argv[i], "--threads") == 0) options.decode_threads = static_cast<unsigned>(std::stoi(argv[i + 1]));
  }
  std::vector<velmora::host::MzWindow> windows;
  {
    std::ifstream in(argv[2]);
    for (double mz = 0; in >> mz;) windows.push_back({mz - tol, mz + tol});
  }
  try {
    const auto t0 = std::chrono::steady_clock::now();
    const auto file = velmora::data::DataFile::Open(argv[1], options);
    const auto t1 = std::chrono::steady_clock::now();
    const auto& sample = file->GetSample(0);
    // Row of each cycle in which the experiment has a scan: the peer's matrix holds
    // one row per survey spectrum.
    std::vector<int64_t> row_of(sample.CycleCount(), -1);
    size_t rows = 0;
    for (size_t c = 0; c < sample.CycleCount(); ++c) {
      if (sample.ScanIndex(experiment, c)) row_of[c] = static_cast<int64_t>(rows++);
    }
    // Not zeroed first: every row is written once by the sweep, and a zero fill would
    // touch all 125 MB one more time.
    const std::unique_ptr<float[]> matrix(new float[rows * windows.size()]);
    // The check sums are taken row by row as the rows arrive (the rows come in order,
    // so the total adds up in the matrix's order), not in a second pass over 125 MB.
    double total = 0;
    size_t nonzero = 0;
    velmora::host::SweepXicRows(*file, 0, experiment, windows, [&](size_t cycle, std::span<const double> sums) {
      float* row = &matrix[static_cast<size_t>(row_of[cycle]) * windows.size()];
      for (size_t w = 0; w < sums.size(); ++w) {
        row[w] = static_cast<float>(sums[w]);
        total += row[w];
        nonzero += row[w] != 0.0f;
      }
    });
    const auto t2 = std::chrono::steady_clock::now();
    if (!out.empty()) WriteNpy(out + ".xic.npy", matrix.get(), rows, windows.size());
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("spectra=%zu targets=%zu nonzero=%zu total=%.6g open_s=%.3f sweep_s=%.3f total_s=%.3f peak_rss_mb=%.1f\n",
                rows, windows.size(), nonzero, total, std::chrono::duration<double>(t1 - t0).count(),
                std::chrono::duration<double>(t2 - t1).count(), std::chrono::duration<double>(t2 - t0).count(),
                usage.ru_maxrss / 1024.0);
  } catch (const velmora::Error& e) {
    std::fprintf(stderr, "%s\n", e.description().c_str());
    return 1;
  }
  return 0;
}
