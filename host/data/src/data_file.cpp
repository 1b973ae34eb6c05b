#include "velmora/host/data/data_file.h"

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <thread>

#include "readers.h"
#include "velmora/framework/error.h"

namespace velmora::data {

Error BadData(const std::filesystem::path& path, const std::string& what) {
  return Error(kBadData, "Cannot read " + path.string() + ": " + what);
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
};

namespace {
size_t BytesOf(const Spectrum& s) {
  return sizeof(Spectrum) + s.mz.capacity() * sizeof(double) + s.intensity.capacity() * sizeof(double);
}
}  // namespace

DataFile::DataFile(std::filesystem::path path, const OpenOptions& options)
    : path_(std::move(path)), options_(options), cache_(std::make_shared<Cache>()) {}

std::shared_ptr<const DataFile> DataFile::Open(const std::filesystem::path& path,
                                               const OpenOptions& options) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    throw Error(err::kFileNotFound, "File not found: " + path.string());
  }
  char magic[16] = {};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(err::kFileNotFound, "File not found: " + path.string());
    in.read(magic, sizeof magic);
  }
  if (std::memcmp(magic, "SQLite format 3", 16) == 0) return OpenVdat(path, options);
  return OpenMzml(path, options);
}

const Sample& DataFile::GetSample(size_t sample) const {
  if (sample >= samples_.size()) throw Error::SubscriptOutOfRange();
  return samples_[sample];
}

std::vector<std::string> DataFile::Warnings() const {
  std::lock_guard lock(cache_->mutex);
  return cache_->warnings;
}

void DataFile::AddWarning(std::string text) const {
  std::lock_guard lock(cache_->mutex);
  // A damaged run can repeat one finding for every spectrum; keep the list readable.
  if (cache_->warnings.size() < 1000) cache_->warnings.push_back(std::move(text));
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
  const size_t total = GetSample(sample).Scans().size();
  auto report = [&](size_t done) {
    if (progress && !progress(done, total)) throw Error::Cancel();
  };
  const unsigned threads = options_.decode_threads;
  if (threads <= 1 || total < 4) {
    for (size_t i = 0; i < total; ++i) {
      visit(i, Decode(sample, i));
      report(i + 1);
    }
    return;
  }

  // Workers decode ahead into a small window; the caller takes results in order.
  // The window bounds memory whatever the file's size.
  const size_t window = 8 * threads;
  struct Slot {
    std::optional<Spectrum> spectrum;
    std::exception_ptr error;
  };
  std::mutex mutex;
  std::condition_variable changed;
  std::map<size_t, Slot> ready;
  size_t next_to_decode = 0;
  size_t next_to_deliver = 0;
  bool stop = false;

  auto worker = [&] {
    for (;;) {
      size_t index;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return stop || next_to_decode >= total || next_to_decode < next_to_deliver + window; });
        if (stop || next_to_decode >= total) return;
        index = next_to_decode++;
      }
      Slot slot;
      try {
        slot.spectrum.emplace(Decode(sample, index));
      } catch (...) {
        slot.error = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        ready.emplace(index, std::move(slot));
      }
      changed.notify_all();
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
  auto finish = [&] {
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (auto& t : pool) t.join();
  };
  try {
    for (size_t i = 0; i < total; ++i) {
      Slot slot;
      {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ready.count(i) != 0; });
        auto it = ready.find(i);
        slot = std::move(it->second);
        ready.erase(it);
        next_to_deliver = i + 1;
      }
      changed.notify_all();
      if (slot.error) std::rethrow_exception(slot.error);
      visit(i, *slot.spectrum);
      report(i + 1);
    }
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

}  // namespace velmora::data
