// The .vdat container: one SQLite database per data file.
//
// Schema (version 1):
//   meta(key, value)                      schema_version, writer
//   samples(id, position, name, acquisition_method, source)
//   scans(sample_id, scan_index, metadata columns..., mz BLOB, intensity BLOB)
//   adc_channels(sample_id, channel_index, name, time BLOB, value BLOB)
// Arrays are zlib streams of little-endian values: m/z float64, intensity float32,
// ADC time and value float64. The rollback journal (WAL off) with synchronous=FULL
// makes each committed sample survive a crash, and a failed copy roll back whole.

#include <sqlite3.h>

#include <bit>
#include <cstring>
#include <mutex>

#include "binary_codec.h"
#include "readers.h"
#include "velmora/framework/error.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

static_assert(std::endian::native == std::endian::little, "the .vdat arrays are little-endian");

constexpr const char* kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE samples(
  id INTEGER PRIMARY KEY,
  position INTEGER NOT NULL UNIQUE,
  name TEXT NOT NULL,
  acquisition_method TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT '');
CREATE TABLE scans(
  sample_id INTEGER NOT NULL REFERENCES samples(id) ON DELETE CASCADE,
  scan_index INTEGER NOT NULL,
  native_id TEXT NOT NULL,
  ms_level INTEGER NOT NULL,
  polarity INTEGER NOT NULL,
  centroided INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  time_minutes REAL NOT NULL,
  analyzer INTEGER NOT NULL,
  window_low REAL, window_high REAL,
  observed_low REAL, observed_high REAL,
  precursor_mz REAL, precursor_intensity REAL, precursor_charge INTEGER,
  isolation_low REAL, isolation_high REAL, collision_energy REAL,
  description TEXT NOT NULL,
  tic REAL NOT NULL, base_peak_mz REAL NOT NULL, base_peak_intensity REAL NOT NULL,
  point_count INTEGER NOT NULL,
  mz BLOB NOT NULL,
  intensity BLOB NOT NULL,
  PRIMARY KEY(sample_id, scan_index));
CREATE TABLE adc_channels(
  sample_id INTEGER NOT NULL REFERENCES samples(id) ON DELETE CASCADE,
  channel_index INTEGER NOT NULL,
  name TEXT NOT NULL,
  time BLOB NOT NULL,
  value BLOB NOT NULL,
  PRIMARY KEY(sample_id, channel_index));
)sql";

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

Stmt Prepare(sqlite3* db, const char* sql, const std::filesystem::path& path) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    throw BadData(path, std::string("not a readable data file (") + sqlite3_errmsg(db) + ")");
  }
  return Stmt(s);
}

void Exec(sqlite3* db, const char* sql, const std::filesystem::path& path, int32_t number = kBadData) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    throw Error(number, "Cannot write " + path.string() + ": " + text);
  }
}

// Measured on real runs, level 1 stores float arrays about 4 % larger than level 6
// at a fraction of the time, and import time is what users wait for.
constexpr int kVdatCompressionLevel = 1;

template <class T>
std::vector<uint8_t> Pack(const std::vector<double>& values) {
  std::vector<T> narrow(values.begin(), values.end());
  return codec::Deflate(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size() * sizeof(T), kVdatCompressionLevel);
}

template <class T>
std::vector<double> Unpack(const std::vector<uint8_t>& blob, size_t count, const std::filesystem::path& path,
                           const std::string& where) {
  // One inflate buffer per thread, reused: a walk unpacks tens of thousands of
  // arrays, and this spares each an allocation, a zero fill and a copy of its blob.
  thread_local std::vector<uint8_t> out;
  if (auto why = codec::Inflate(blob, count * sizeof(T), out)) throw BadData(path, where + ": " + *why);
  if (out.size() != count * sizeof(T)) throw BadData(path, where + ": array length does not match");
  std::vector<double> values(count);
  for (size_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, out.data() + i * sizeof(T), sizeof(T));
    values[i] = static_cast<double>(v);
  }
  return values;
}

std::optional<double> ColumnOptional(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(s, i);
}

std::string ColumnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

void CheckSchema(sqlite3* db, const std::filesystem::path& path) {
  Stmt s = Prepare(db, "SELECT value FROM meta WHERE key = 'schema_version'", path);
  if (sqlite3_step(s.get()) != SQLITE_ROW) throw BadData(path, "not a Velmora data file (no schema version)");
  const int version = sqlite3_column_int(s.get(), 0);
  if (version > kVdatSchemaVersion || version < 1) {
    throw BadData(path, "written by a newer Velmora (data file schema " + std::to_string(version) + ")");
  }
}

class VdatFile final : public DataFile {
 public:
  VdatFile(const std::filesystem::path& path, const OpenOptions& options) : DataFile(path, options) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
      Db guard(raw);
      throw BadData(path, "cannot open the data file");
    }
    db_.reset(raw);
    sqlite3_busy_timeout(db_.get(), 10000);
    CheckSchema(db_.get(), path);
    Stmt samples = Prepare(db_.get(), "SELECT id, name, acquisition_method FROM samples ORDER BY position", path);
    while (sqlite3_step(samples.get()) == SQLITE_ROW) {
      const int64_t id = sqlite3_column_int64(samples.get(), 0);
      std::string name = ColumnText(samples.get(), 1);
      std::string method = ColumnText(samples.get(), 2);
      std::vector<ScanInfo> scans = ReadScans(id);
      std::vector<AdcChannel> adc = ReadAdc(id);
      sample_ids_.push_back(id);
      samples_.emplace_back(std::move(name), std::move(scans), std::move(adc), std::move(method));
    }
  }
  FileFormat Format() const noexcept override { return FileFormat::kVdat; }

 protected:
  // One read transaction for the whole walk: SQLite otherwise takes and drops its
  // file lock (and looks for a hot journal) for every spectrum.
  void BeginWalk() const override {
    std::lock_guard lock(mutex_);
    if (walks_++ == 0) sqlite3_exec(db_.get(), "BEGIN", nullptr, nullptr, nullptr);
  }
  void EndWalk() const override {
    std::lock_guard lock(mutex_);
    if (--walks_ == 0) {
      if (read_) sqlite3_reset(read_.get());
      sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    }
  }

  Spectrum Decode(size_t sample, size_t scan) const override {
    const Sample& s = GetSample(sample);
    if (scan >= s.Scans().size()) throw Error::SubscriptOutOfRange();
    Spectrum spectrum;
    spectrum.info = s.Scans()[scan];
    const std::string where = "sample " + std::to_string(sample + 1) + ", spectrum " + std::to_string(scan);
    // Copied out under the lock (SQLite's pointers last until the next step) into
    // buffers each thread keeps from one spectrum to the next.
    thread_local std::vector<uint8_t> mz_blob, in_blob;
    {
      std::lock_guard lock(mutex_);
      if (!read_) read_ = Prepare(db_.get(), "SELECT mz, intensity FROM scans WHERE sample_id = ? AND scan_index = ?", path_);
      sqlite3_stmt* st = read_.get();
      sqlite3_reset(st);
      sqlite3_bind_int64(st, 1, sample_ids_[sample]);
      sqlite3_bind_int64(st, 2, static_cast<int64_t>(scan));
      if (sqlite3_step(st) != SQLITE_ROW) throw BadData(path_, where + " is missing");
      auto blob = [&](int i, std::vector<uint8_t>& out) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, i));
        out.assign(p, p + sqlite3_column_bytes(st, i));
      };
      blob(0, mz_blob);
      blob(1, in_blob);
      sqlite3_reset(st);
    }
    const size_t n = spectrum.info.point_count;
    spectrum.mz = Unpack<double>(mz_blob, n, path_, where);
    spectrum.intensity = Unpack<float>(in_blob, n, path_, where);
    return spectrum;
  }

 private:
  std::vector<ScanInfo> ReadScans(int64_t sample_id) {
    Stmt s = Prepare(db_.get(),
                     "SELECT native_id, ms_level, polarity, centroided, mode, time_minutes, analyzer,"
                     " window_low, window_high, observed_low, observed_high, precursor_mz, precursor_intensity,"
                     " precursor_charge, isolation_low, isolation_high, collision_energy, description, tic,"
                     " base_peak_mz, base_peak_intensity, point_count"
                     " FROM scans WHERE sample_id = ? ORDER BY scan_index",
                     path_);
    sqlite3_bind_int64(s.get(), 1, sample_id);
    std::vector<ScanInfo> scans;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      sqlite3_stmt* r = s.get();
      ScanInfo info;
      info.native_id = ColumnText(r, 0);
      info.ms_level = sqlite3_column_int(r, 1);
      // The same bounds as the mzML reader's: everything after relies on a level of
      // at least 1 (counts per level, experiment names).
      if (info.ms_level < 1 || info.ms_level > 100) {
        throw BadData(path_, "sample " + std::to_string(samples_.size() + 1) + ", spectrum " +
                                 std::to_string(scans.size()) + ": invalid MS level " + std::to_string(info.ms_level));
      }
      info.polarity = sqlite3_column_int(r, 2) == 1 ? Polarity::kNegative : Polarity::kPositive;
      info.centroided = sqlite3_column_int(r, 3) != 0;
      info.mode = static_cast<ScanMode>(sqlite3_column_int(r, 4));
      info.time_minutes = sqlite3_column_double(r, 5);
      info.analyzer = static_cast<Analyzer>(sqlite3_column_int(r, 6));
      if (auto lo = ColumnOptional(r, 7), hi = ColumnOptional(r, 8); lo && hi) info.scan_window = MzRange{*lo, *hi};
      if (auto lo = ColumnOptional(r, 9), hi = ColumnOptional(r, 10); lo && hi) info.observed_range = MzRange{*lo, *hi};
      if (auto mz = ColumnOptional(r, 11)) {
        Precursor p;
        p.mz = *mz;
        p.intensity = sqlite3_column_double(r, 12);
        p.charge = static_cast<int16_t>(sqlite3_column_int(r, 13));
        if (auto lo = ColumnOptional(r, 14), hi = ColumnOptional(r, 15); lo && hi) p.isolation = MzRange{*lo, *hi};
        p.collision_energy = sqlite3_column_double(r, 16);
        info.precursor = p;
      }
      info.description = ColumnText(r, 17);
      info.total_ion_current = sqlite3_column_double(r, 18);
      info.base_peak_mz = sqlite3_column_double(r, 19);
      info.base_peak_intensity = sqlite3_column_double(r, 20);
      info.point_count = static_cast<size_t>(sqlite3_column_int64(r, 21));
      scans.push_back(std::move(info));
    }
    return scans;
  }

  std::vector<AdcChannel> ReadAdc(int64_t sample_id) {
    Stmt s = Prepare(db_.get(), "SELECT name, time, value FROM adc_channels WHERE sample_id = ? ORDER BY channel_index", path_);
    sqlite3_bind_int64(s.get(), 1, sample_id);
    std::vector<AdcChannel> channels;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      AdcChannel c;
      c.name = ColumnText(s.get(), 0);
      // The point count is not stored separately: inflate up to the blob's bound.
      auto read = [&](int i) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s.get(), i));
        std::vector<uint8_t> in(p, p + sqlite3_column_bytes(s.get(), i)), out;
        if (auto why = codec::Inflate(in, in.size() * 1032 + 64, out)) throw BadData(path_, "ADC channel " + c.name + ": " + *why);
        std::vector<double> v(out.size() / 8);
        std::memcpy(v.data(), out.data(), v.size() * 8);
        return v;
      };
      c.time_minutes = read(1);
      c.value = read(2);
      if (c.time_minutes.size() != c.value.size()) throw BadData(path_, "ADC channel " + c.name + ": arrays differ in length");
      channels.push_back(std::move(c));
    }
    return channels;
  }

  Db db_;
  mutable std::mutex mutex_;
  mutable Stmt read_;
  mutable int walks_ = 0;
  std::vector<int64_t> sample_ids_;
};

void BindOptional(sqlite3_stmt* s, int i, std::optional<double> v) {
  if (v) sqlite3_bind_double(s, i, *v); else sqlite3_bind_null(s, i);
}

}  // namespace

std::shared_ptr<const DataFile> OpenVdat(const std::filesystem::path& path, const OpenOptions& options) {
  return std::make_shared<VdatFile>(path, options);
}

size_t AppendSample(const DataFile& source, size_t sample, const std::filesystem::path& destination,
                    const TimeWindow& window, const ProgressFn& progress) {
  const Sample& from = source.GetSample(sample);
  std::error_code ec;
  const bool existed = std::filesystem::exists(destination, ec);
  if (existed && !std::filesystem::is_regular_file(destination, ec)) {
    throw Error(kCannotWrite, "Cannot write " + destination.string() + ": not a file");
  }
  // Copying within one file: read everything first, so our own reads never wait on
  // our own write lock.
  const bool same_file = existed && std::filesystem::equivalent(source.Path(), destination, ec);

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(destination.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + sqlite3_errstr(rc));
  sqlite3_busy_timeout(db.get(), 10000);
  auto cleanup_new_file = [&] {
    db.reset();
    if (!existed) {
      std::filesystem::remove(destination, ec);
      std::filesystem::remove(destination.string() + "-journal", ec);
    }
  };
  try {
    Exec(db.get(), "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", destination, kCannotWrite);
    Exec(db.get(), "BEGIN IMMEDIATE", destination, kCannotWrite);
    try {
      if (existed) {
        // An existing file must be ours; anything else is left untouched.
        Stmt probe = Prepare(db.get(), "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='meta'", destination);
        if (sqlite3_step(probe.get()) != SQLITE_ROW || sqlite3_column_int(probe.get(), 0) == 0) {
          const bool empty = std::filesystem::file_size(destination, ec) == 0;
          if (!empty) throw Error(kCannotWrite, "Cannot write " + destination.string() + ": it is not a Velmora data file");
          Exec(db.get(), kSchema, destination, kCannotWrite);
          Exec(db.get(), ("INSERT INTO meta VALUES('schema_version', '" + std::to_string(kVdatSchemaVersion) + "'), ('writer', 'Velmora')").c_str(), destination, kCannotWrite);
        } else {
          CheckSchema(db.get(), destination);
        }
      } else {
        Exec(db.get(), kSchema, destination, kCannotWrite);
        Exec(db.get(), ("INSERT INTO meta VALUES('schema_version', '" + std::to_string(kVdatSchemaVersion) + "'), ('writer', 'Velmora')").c_str(), destination, kCannotWrite);
      }
      Stmt pos = Prepare(db.get(), "SELECT coalesce(max(position), 0) + 1, count(*) FROM samples", destination);
      sqlite3_step(pos.get());
      const int64_t position = sqlite3_column_int64(pos.get(), 0);
      const size_t new_index = static_cast<size_t>(sqlite3_column_int64(pos.get(), 1));
      Stmt ins = Prepare(db.get(), "INSERT INTO samples(position, name, acquisition_method, source) VALUES(?, ?, ?, ?)", destination);
      sqlite3_bind_int64(ins.get(), 1, position);
      sqlite3_bind_text(ins.get(), 2, from.Name().c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(ins.get(), 3, from.AcquisitionMethodName().c_str(), -1, SQLITE_TRANSIENT);
      const std::string source_path = source.Path().string();
      sqlite3_bind_text(ins.get(), 4, source_path.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(ins.get()) != SQLITE_DONE) throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + sqlite3_errmsg(db.get()));
      const int64_t sample_id = sqlite3_last_insert_rowid(db.get());

      Stmt scan_stmt = Prepare(db.get(),
                               "INSERT INTO scans VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)", destination);
      int64_t written = 0;
      auto in_window = [&](double t) {
        return (!window.start_minutes || t >= *window.start_minutes) && (!window.end_minutes || t <= *window.end_minutes);
      };
      auto write_scan = [&](const Spectrum& s) {
        const ScanInfo& info = s.info;
        sqlite3_stmt* st = scan_stmt.get();
        sqlite3_reset(st);
        int c = 1;
        sqlite3_bind_int64(st, c++, sample_id);
        sqlite3_bind_int64(st, c++, written);
        sqlite3_bind_text(st, c++, info.native_id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(st, c++, info.ms_level);
        sqlite3_bind_int(st, c++, static_cast<int>(info.polarity));
        sqlite3_bind_int(st, c++, info.centroided ? 1 : 0);
        sqlite3_bind_int(st, c++, static_cast<int>(info.mode));
        sqlite3_bind_double(st, c++, info.time_minutes);
        sqlite3_bind_int(st, c++, static_cast<int>(info.analyzer));
        BindOptional(st, c++, info.scan_window ? std::optional(info.scan_window->low) : std::nullopt);
        BindOptional(st, c++, info.scan_window ? std::optional(info.scan_window->high) : std::nullopt);
        BindOptional(st, c++, info.observed_range ? std::optional(info.observed_range->low) : std::nullopt);
        BindOptional(st, c++, info.observed_range ? std::optional(info.observed_range->high) : std::nullopt);
        const auto& p = info.precursor;
        BindOptional(st, c++, p ? std::optional(p->mz) : std::nullopt);
        BindOptional(st, c++, p ? std::optional(p->intensity) : std::nullopt);
        if (p) sqlite3_bind_int(st, c++, p->charge); else sqlite3_bind_null(st, c++);
        BindOptional(st, c++, p && p->isolation ? std::optional(p->isolation->low) : std::nullopt);
        BindOptional(st, c++, p && p->isolation ? std::optional(p->isolation->high) : std::nullopt);
        BindOptional(st, c++, p ? std::optional(p->collision_energy) : std::nullopt);
        sqlite3_bind_text(st, c++, info.description.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(st, c++, info.total_ion_current);
        sqlite3_bind_double(st, c++, info.base_peak_mz);
        sqlite3_bind_double(st, c++, info.base_peak_intensity);
        sqlite3_bind_int64(st, c++, static_cast<int64_t>(s.mz.size()));
        const auto mz = Pack<double>(s.mz);
        const auto in = Pack<float>(s.intensity);
        sqlite3_bind_blob(st, c++, mz.data(), static_cast<int>(mz.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(st, c++, in.data(), static_cast<int>(in.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(st) != SQLITE_DONE) {
          throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + sqlite3_errmsg(db.get()));
        }
        ++written;
      };
      if (same_file) {
        std::vector<std::shared_ptr<const Spectrum>> all;
        for (size_t i = 0; i < from.Scans().size(); ++i) {
          if (in_window(from.Scans()[i].time_minutes)) all.push_back(source.ReadSpectrum(sample, i));
        }
        for (size_t i = 0; i < all.size(); ++i) {
          write_scan(*all[i]);
          if (progress && !progress(i + 1, all.size())) throw Error::Cancel();
        }
      } else {
        source.ForEachSpectrum(sample, [&](size_t, const Spectrum& s) {
          if (in_window(s.info.time_minutes)) write_scan(s);
        }, progress);
      }
      Stmt adc = Prepare(db.get(), "INSERT INTO adc_channels VALUES(?,?,?,?,?)", destination);
      int64_t channel_index = 0;
      for (const AdcChannel& ch : from.AdcChannels()) {
        AdcChannel part;
        for (size_t i = 0; i < ch.time_minutes.size(); ++i) {
          if (in_window(ch.time_minutes[i])) {
            part.time_minutes.push_back(ch.time_minutes[i]);
            part.value.push_back(ch.value[i]);
          }
        }
        sqlite3_reset(adc.get());
        sqlite3_bind_int64(adc.get(), 1, sample_id);
        sqlite3_bind_int64(adc.get(), 2, channel_index++);
        sqlite3_bind_text(adc.get(), 3, ch.name.c_str(), -1, SQLITE_TRANSIENT);
        const auto t = Pack<double>(part.time_minutes);
        const auto v = Pack<double>(part.value);
        sqlite3_bind_blob(adc.get(), 4, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        sqlite3_bind_blob(adc.get(), 5, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(adc.get()) != SQLITE_DONE) throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + sqlite3_errmsg(db.get()));
      }
      scan_stmt.reset();
      adc.reset();
      ins.reset();
      pos.reset();
      Exec(db.get(), "COMMIT", destination, kCannotWrite);
      db.reset();
      return new_index;
    } catch (...) {
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  } catch (...) {
    cleanup_new_file();
    throw;
  }
}

}  // namespace velmora::data
