#include "velmora/host/data/data_file.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "readers.h"
#include "velmora/framework/error.h"
#include "velmora/framework/names.h"

namespace velmora::data {

Error BadData(const std::filesystem::path& path, const std::string& what) {
  return Error(kBadData, "Cannot read " + path.string() + ": " + what);
}

std::optional<std::string> ImplausibleScanValue(const ScanInfo& info) {
  auto not_finite = [](const char* what, double v) -> std::optional<std::string> {
    if (std::isnan(v)) return fmt::format("{} is not a number (NaN)", what);
    if (std::isinf(v)) return fmt::format("{} is {} infinity", what, v < 0 ? "minus" : "plus");
    return std::nullopt;
  };
  if (auto why = not_finite("the scan time", info.time_minutes)) return why;
  if (std::abs(info.time_minutes) > kMaxScanMinutes) {
    return fmt::format("the scan time {} min lies beyond any run (more than {} minutes from its start)",
                       info.time_minutes, kMaxScanMinutes);
  }
  std::optional<std::string> why;
  auto mass = [&](const char* what, double v) {
    if (!why) why = not_finite(what, v);
  };
  auto range = [&](const char* what, const std::optional<MzRange>& r) {
    if (r) {
      mass(what, r->low);
      mass(what, r->high);
    }
  };
  if (const auto& p = info.precursor) {
    mass("the precursor m/z", p->mz);
    if (p->isolation_target) mass("the isolation target m/z", *p->isolation_target);
    range("the isolation window", p->isolation);
  }
  range("the scan window", info.scan_window);
  range("the lowest or highest observed m/z", info.observed_range);
  mass("the base peak m/z", info.base_peak_mz);
  return why;
}

// Least-recently-used cache of decoded spectra, bounded by their point bytes.
struct DataFile::Cache {
  using Key = std::pair<size_t, size_t>;
  struct Entry {
    std::shared_ptr<const Spectrum> spectrum;
    std::list<Key>::iterator position;
    size_t bytes;
  };
  std::mutex mutex;
  std::map<Key, Entry> entries;
  std::list<Key> order;  // most recent first
  size_t bytes = 0;
  std::vector<std::string> warnings;
  // Findings about single spectra, grouped by what was found: a damaged run repeats
  // one finding for thousands of spectra, and a reader wants it said once.
  struct Finding {
    std::string text;
    size_t count = 0;
    std::vector<std::string> first;  // the first few spectra it was found in
  };
  std::vector<Finding> findings;
  std::map<std::string, size_t, std::less<>> finding_index;
};

namespace {
size_t BytesOf(const Spectrum& s) {
  size_t bytes = sizeof(Spectrum) + s.mz.capacity() * sizeof(double) + s.intensity.capacity() * sizeof(double);
  for (const DataArray& a : s.extra_arrays) bytes += sizeof(DataArray) + a.values.capacity() * sizeof(double);
  return bytes;
}
}  // namespace

DataFile::DataFile(std::filesystem::path path, const OpenOptions& options)
    : path_(std::move(path)), options_(options), cache_(std::make_shared<Cache>()) {}

std::shared_ptr<const DataFile> DataFile::Open(const std::filesystem::path& path,
                                               const OpenOptions& options) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(status)) throw Error(err::kFileNotFound, "File not found: " + path.string());
  if (std::filesystem::is_directory(status)) {
    throw Error(ErrorKind::kUnreadable, kCannotAccess, "Cannot read " + path.string() + ": it is a folder, not a data file");
  }
  if (!std::filesystem::is_regular_file(status)) {
    throw Error(ErrorKind::kUnreadable, kCannotAccess, "Cannot read " + path.string() + ": it is not a regular file");
  }
  char magic[16] = {};
  size_t got = 0;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(ErrorKind::kUnreadable, kCannotAccess, "Cannot read " + path.string() + ": " + std::strerror(errno));
    in.read(magic, sizeof magic);
    got = static_cast<size_t>(in.gcount());
  }
  if (std::memcmp(magic, "SQLite format 3", 16) == 0) return OpenVdat(path, options);
  // The content decides the reader, but a file named .vdat that holds neither a
  // database nor XML was meant to be a data file: say so, not "not an mzML file".
  if (EqualsIgnoreCase(path.extension().string(), ".vdat")) {
    std::string_view head(magic, got);
    if (head.starts_with("\xEF\xBB\xBF")) head.remove_prefix(3);
    while (!head.empty() && (head.front() == ' ' || head.front() == '\t' || head.front() == '\r' || head.front() == '\n')) {
      head.remove_prefix(1);
    }
    if (got == 0) throw BadData(path, "the file is empty");
    if (!head.starts_with('<')) {
      throw BadData(path, "not a Velmora data file (it does not begin as one; it is damaged or another kind of file)");
    }
  }
  return OpenMzml(path, options);
}

struct DataFile::Deferred {
  std::mutex mutex;  // one load at a time
  std::unique_ptr<std::atomic<bool>[]> loaded;
  // Apart from samples_, whose entry a load replaces while other threads may be
  // asking for the sample's name.
  std::vector<std::string> names;
  std::vector<std::string> methods;
};

void DataFile::DeferSamples() {
  deferred_ = std::make_shared<Deferred>();
  deferred_->loaded = std::make_unique<std::atomic<bool>[]>(samples_.size());
  for (const Sample& s : samples_) {
    deferred_->names.push_back(s.Name());
    deferred_->methods.push_back(s.AcquisitionMethodName());
  }
}

Sample DataFile::LoadSample(size_t) const { throw std::logic_error("DataFile::LoadSample: samples are not deferred"); }

const Sample& DataFile::GetSample(size_t sample) const {
  if (sample >= samples_.size()) throw Error::SubscriptOutOfRange();
  if (deferred_ && !deferred_->loaded[sample].load(std::memory_order_acquire)) {
    std::lock_guard lock(deferred_->mutex);
    if (!deferred_->loaded[sample].load(std::memory_order_relaxed)) {
      Sample loaded = LoadSample(sample);
      samples_[sample] = std::move(loaded);
      deferred_->loaded[sample].store(true, std::memory_order_release);
    }
  }
  return samples_[sample];
}

NoSpectraError::NoSpectraError(const std::filesystem::path& path)
    : Error(kBadData, "Cannot read " + path.string() + ": the file holds no spectra") {}

size_t SampleNumberToIndex(const DataFile& file, int64_t number) {
  if (number < 1 || static_cast<uint64_t>(number) > file.SampleCount()) {
    throw Error(ErrorKind::kNotFound, err::kSubscriptOutOfRange,
                fmt::format("Sample {} does not exist in {} ({} samples)", number, file.Path().string(),
                            file.SampleCount()));
  }
  return static_cast<size_t>(number - 1);
}

std::string DataFile::SampleName(size_t sample) const {
  if (sample >= samples_.size()) throw Error::SubscriptOutOfRange();
  return deferred_ ? deferred_->names[sample] : samples_[sample].Name();
}

std::string DataFile::SampleAcquisitionMethod(size_t sample) const {
  if (sample >= samples_.size()) throw Error::SubscriptOutOfRange();
  return deferred_ ? deferred_->methods[sample] : samples_[sample].AcquisitionMethodName();
}

std::vector<std::string> DataFile::Warnings() const {
  std::lock_guard lock(cache_->mutex);
  std::vector<std::string> out = cache_->warnings;
  for (const Cache::Finding& f : cache_->findings) {
    if (f.count == 1) {
      out.push_back(path_.string() + ": " + f.first.front() + ": " + f.text);
      continue;
    }
    std::string where;
    for (const auto& w : f.first) where += (where.empty() ? "" : ", ") + w;
    if (f.count > f.first.size()) where += " and " + std::to_string(f.count - f.first.size()) + " more";
    out.push_back(path_.string() + ": " + std::to_string(f.count) + " spectra: " + f.text + " (" + where + ")");
  }
  return out;
}

void DataFile::AddWarning(std::string text) const {
  std::lock_guard lock(cache_->mutex);
  // A damaged file can repeat a finding without end; keep the list readable.
  if (cache_->warnings.size() < 1000) cache_->warnings.push_back(std::move(text));
}

void DataFile::AddScanWarning(const std::string& where, const std::string& finding) const {
  std::lock_guard lock(cache_->mutex);
  auto it = cache_->finding_index.find(finding);
  if (it == cache_->finding_index.end()) {
    if (cache_->findings.size() >= 1000) return;
    it = cache_->finding_index.emplace(finding, cache_->findings.size()).first;
    cache_->findings.push_back({finding, 0, {}});
  }
  Cache::Finding& f = cache_->findings[it->second];
  ++f.count;
  if (f.first.size() < 3) f.first.push_back(where);
}

std::shared_ptr<const Spectrum> DataFile::ReadSpectrum(size_t sample, size_t scan) const {
  if (scan >= GetSample(sample).Scans().size()) throw Error::SubscriptOutOfRange();
  const Cache::Key key{sample, scan};
  {
    std::lock_guard lock(cache_->mutex);
    auto it = cache_->entries.find(key);
    if (it != cache_->entries.end()) {
      cache_->order.splice(cache_->order.begin(), cache_->order, it->second.position);
      return it->second.spectrum;
    }
  }
  // Decode outside the lock: two threads asking for the same spectrum both decode
  // it, which is rarer and cheaper than serialising every decode.
  auto spectrum = std::make_shared<const Spectrum>(Decode(sample, scan));
  const size_t bytes = BytesOf(*spectrum);
  std::lock_guard lock(cache_->mutex);
  if (cache_->entries.count(key) == 0 && bytes <= options_.cache_bytes) {
    cache_->order.push_front(key);
    cache_->entries.emplace(key, Cache::Entry{spectrum, cache_->order.begin(), bytes});
    cache_->bytes += bytes;
    while (cache_->bytes > options_.cache_bytes && !cache_->order.empty()) {
      auto victim = cache_->entries.find(cache_->order.back());
      cache_->bytes -= victim->second.bytes;
      cache_->entries.erase(victim);
      cache_->order.pop_back();
    }
  }
  return spectrum;
}

std::shared_ptr<const Spectrum> DataFile::ReadSpectrum(size_t sample, size_t experiment,
                                                       size_t cycle) const {
  const auto scan = GetSample(sample).ScanIndex(experiment, cycle);
  if (!scan) return nullptr;
  return ReadSpectrum(sample, *scan);
}

void DataFile::ForEachSpectrum(size_t sample,
                               const std::function<void(size_t, const Spectrum&)>& visit,
                               const ProgressFn& progress) const {
  std::vector<size_t> all(GetSample(sample).Scans().size());
  std::iota(all.begin(), all.end(), size_t{0});
  ForEachSpectrum(sample, all, visit, progress);
}

void DataFile::ForEachSpectrum(size_t sample, std::span<const size_t> scans,
                               const std::function<void(size_t, const Spectrum&)>& visit,
                               const ProgressFn& progress) const {
  const size_t count = GetSample(sample).Scans().size();
  for (size_t k = 0; k < scans.size(); ++k) {
    if (scans[k] >= count || (k > 0 && scans[k] <= scans[k - 1])) throw Error::SubscriptOutOfRange();
  }
  const size_t total = scans.size();
  auto report = [&](size_t done) {
    if (progress && !progress(done, total)) throw Error::Cancel();
  };
  struct Walk {
    const DataFile& file;
    explicit Walk(const DataFile& f) : file(f) { file.BeginWalk(); }
    ~Walk() { file.EndWalk(); }
  } walk(*this);
  const unsigned threads = options_.decode_threads;
  auto decode_here = [&] {
    for (size_t i = 0; i < total; ++i) {
      visit(scans[i], Decode(sample, scans[i]));
      report(i + 1);
    }
  };
  if (threads <= 1 || total < 4) return decode_here();

  // Workers decode chunks of spectra ahead into a small window; the caller takes
  // them in order. Chunks keep the hand-offs (and thread wake-ups) few; the window
  // bounds memory whatever the file's size.
  constexpr size_t kChunk = 16;
  const size_t chunks = (total + kChunk - 1) / kChunk;
  const size_t window = 4 * threads;
  struct Chunk {
    std::vector<Spectrum> spectra;
    std::exception_ptr error;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::map<size_t, Chunk> ready;
  size_t next_to_decode = 0;   // chunk index
  size_t next_to_deliver = 0;  // chunk index
  bool stop = false;

  auto worker = [&] {
    for (;;) {
      size_t c;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next_to_decode >= chunks || next_to_decode < next_to_deliver + window; });
        if (stop || next_to_decode >= chunks) return;
        c = next_to_decode++;
      }
      Chunk chunk;
      try {
        for (size_t i = c * kChunk; i < std::min(total, (c + 1) * kChunk); ++i) chunk.spectra.push_back(Decode(sample, scans[i]));
      } catch (...) {
        chunk.error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        ready.emplace(c, std::move(chunk));
      }
      changed.notify_all();
    }
  };
  // However the walk ends (done, a damaged spectrum, a cancel, a thread that could not
  // start), the workers are told to stop and then joined: a joinable thread destroyed
  // ends the process. `stopper` is declared after `pool`, so it runs first.
  std::vector<std::jthread> pool;
  struct Stopper {
    std::function<void()> stop;
    ~Stopper() { stop(); }
  } const stopper{[&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
  }};
  for (unsigned t = 0; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (const std::system_error&) {
      // The system gives no more threads (a limit of threads or of address space):
      // the workers that started do the work, or this thread alone.
      break;
    }
  }
  if (pool.empty()) return decode_here();
  for (size_t c = 0; c < chunks; ++c) {
    Chunk chunk;
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return ready.count(c) != 0; });
      auto it = ready.find(c);
      chunk = std::move(it->second);
      ready.erase(it);
      next_to_deliver = c + 1;
    }
    changed.notify_all();
    // Spectra decoded before a failure in the same chunk are still delivered,
    // so the caller sees exactly the spectra before the damaged one.
    for (size_t k = 0; k < chunk.spectra.size(); ++k) {
      visit(scans[c * kChunk + k], chunk.spectra[k]);
      report(c * kChunk + k + 1);
    }
    if (chunk.error) std::rethrow_exception(chunk.error);
  }
}

}  // namespace velmora::data
