// The .vdat container: one SQLite database per data file.
//
// Schema (version 5; docs/data.md describes it column by column):
//   meta(key, value)                      schema_version, writer
//   samples(id, position, name, acquisition_method, source)
//   scans(sample_id, scan_index, metadata columns...)
//   scan_arrays(sample_id, scan_index, mz BLOB, intensity BLOB)
//   scan_extra_arrays(sample_id, scan_index, array_index, terms, point_count, value BLOB)
//   adc_channels(sample_id, channel_index, name, time BLOB, value BLOB, unit)
//   chromatograms(sample_id, chromatogram_index, native_id, params, ..., time, intensity, value_terms)
// Version 2 added the precursor's isolation target, activation and parent reference,
// the TIC rule per scan and the file's own chromatograms; version 3 the unit of each
// ADC channel; version 4 moved the arrays out of `scans` into `scan_arrays`. Using a
// sample reads every one of its scans' metadata, and with the arrays in the same row
// that meant reading the whole sample: SQLite reaches a column stored after a large
// blob only by walking the blob's overflow pages. New files also use 64 KiB pages, on which a
// spectrum's arrays fit one page instead of a chain of small ones: a copy reads and
// writes a sixteenth as many pages, and the file is about an eighth smaller.
// Version 5 keeps what a source said and nothing more, so that an export passes no
// default off as the source's word: which kind fields a scan's source stated
// (`stated`, bits of stated::k...; 15, all, in older files, which exported them all)
// and its general kind terms, the unit-bearing terms of a chromatogram's value array,
// and a spectrum's further arrays (a peak picker's widths and signal-to-noise) in a
// table of their own, so that the many files without any pay nothing for them.
// Terms are JSON lists of [accession, name, value] or, with a unit, [accession, name,
// value, unit accession, unit name].
// Older files are read as they are and brought to the current version in the
// transaction that first appends to them.
// Arrays are zlib streams of little-endian values: m/z float64, intensity float32,
// ADC and chromatogram time and value float64. The rollback journal (WAL off) with
// synchronous=FULL makes each committed sample survive a crash, and a failed copy
// roll back whole; a new file is instead built under a temporary name and linked
// into place once complete.

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <nlohmann/json.hpp>

#include "binary_codec.h"
#include "readers.h"
#include "velmora/framework/atomic_file.h"
#include "velmora/framework/error.h"
#include "velmora/framework/write_rule.h"
#include "velmora/host/data/vdat.h"

namespace velmora::data {
namespace {

static_assert(std::endian::native == std::endian::little, "the .vdat arrays are little-endian");

// A new file's tables at the current version, with the scan tables below and
// kChromatogramTable.
constexpr const char* kSchema = R"sql(
CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE samples(
  id INTEGER PRIMARY KEY,
  position INTEGER NOT NULL UNIQUE,
  name TEXT NOT NULL,
  acquisition_method TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT '');
CREATE TABLE adc_channels(
  sample_id INTEGER NOT NULL REFERENCES samples(id) ON DELETE CASCADE,
  channel_index INTEGER NOT NULL,
  name TEXT NOT NULL,
  time BLOB NOT NULL,
  value BLOB NOT NULL,
  unit TEXT NOT NULL DEFAULT '',
  PRIMARY KEY(sample_id, channel_index));
)sql";
// The scans' metadata since version 4 (before it, `mz` and `intensity` followed
// `point_count`); named so that an upgrade can build it beside the old table.
std::string ScanTableSql(const std::string& name) {
  return "CREATE TABLE " + name + R"sql((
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
  isolation_target REAL, activation TEXT NOT NULL DEFAULT '[]', precursor_ref TEXT NOT NULL DEFAULT '',
  tic_recorded INTEGER NOT NULL DEFAULT 0,
  stated INTEGER NOT NULL DEFAULT 15, kind_terms TEXT NOT NULL DEFAULT '[]',
  PRIMARY KEY(sample_id, scan_index));
)sql";
}
constexpr const char* kScanArraysTable = R"sql(
CREATE TABLE scan_arrays(
  sample_id INTEGER NOT NULL REFERENCES samples(id) ON DELETE CASCADE,
  scan_index INTEGER NOT NULL,
  mz BLOB NOT NULL,
  intensity BLOB NOT NULL,
  PRIMARY KEY(sample_id, scan_index));
)sql";
// The columns of a stored scan's metadata after its sample id, in the order of the
// table (every version from 5 on has them, in `scans`; an upgrade adds the last two
// before it moves anything).
constexpr const char* kScanColumns =
    "scan_index, native_id, ms_level, polarity, centroided, mode, time_minutes, analyzer, window_low, window_high,"
    " observed_low, observed_high, precursor_mz, precursor_intensity, precursor_charge, isolation_low,"
    " isolation_high, collision_energy, description, tic, base_peak_mz, base_peak_intensity, point_count,"
    " isolation_target, activation, precursor_ref, tic_recorded, stated, kind_terms";
// The page size of a new file (see the top of this file).
constexpr int kNewFilePageSize = 65536;

// What versions 2 and 3 added to a version 1 file.
constexpr const char* kSchemaV2Additions = R"sql(
ALTER TABLE scans ADD COLUMN isolation_target REAL;
ALTER TABLE scans ADD COLUMN activation TEXT NOT NULL DEFAULT '[]';
ALTER TABLE scans ADD COLUMN precursor_ref TEXT NOT NULL DEFAULT '';
ALTER TABLE scans ADD COLUMN tic_recorded INTEGER NOT NULL DEFAULT 0;
)sql";
// Version 3: the unit of an ADC channel ("mAU"), empty when unknown.
constexpr const char* kSchemaV3Additions = R"sql(
ALTER TABLE adc_channels ADD COLUMN unit TEXT NOT NULL DEFAULT '';
)sql";
constexpr const char* kChromatogramTable = R"sql(
CREATE TABLE chromatograms(
  sample_id INTEGER NOT NULL REFERENCES samples(id) ON DELETE CASCADE,
  chromatogram_index INTEGER NOT NULL,
  native_id TEXT NOT NULL,
  params TEXT NOT NULL,
  precursor_mz REAL, product_mz REAL,
  point_count INTEGER NOT NULL,
  time BLOB NOT NULL,
  intensity BLOB NOT NULL,
  value_terms TEXT NOT NULL DEFAULT '[]',
  PRIMARY KEY(sample_id, chromatogram_index));
)sql";
// Version 5: a spectrum's arrays beyond m/z and intensity (zlib, float64).
constexpr const char* kExtraArraysTable = R"sql(
CREATE TABLE scan_extra_arrays(
  sample_id INTEGER NOT NULL REFERENCES samples(id) ON DELETE CASCADE,
  scan_index INTEGER NOT NULL,
  array_index INTEGER NOT NULL,
  terms TEXT NOT NULL,
  point_count INTEGER NOT NULL,
  value BLOB NOT NULL,
  PRIMARY KEY(sample_id, scan_index, array_index));
)sql";
// What version 5 added to the scans of older files (before their arrays move, for a
// file before version 4, so that the move copies every column).
constexpr const char* kSchemaV5ScanAdditions = R"sql(
ALTER TABLE scans ADD COLUMN stated INTEGER NOT NULL DEFAULT 15;
ALTER TABLE scans ADD COLUMN kind_terms TEXT NOT NULL DEFAULT '[]';
)sql";

// No array of a real run comes near this many points; a larger stored count is
// damage, refused before any arithmetic on it.
constexpr int64_t kMaxStoredPoints = int64_t{1} << 40;
// The most that zlib expands a stream (about 1032:1), plus the stream header.
size_t MaxInflated(size_t blob_bytes) { return blob_bytes * 1032 + 64; }

std::string TermsToJson(const std::vector<CvTerm>& terms) {
  nlohmann::json j = nlohmann::json::array();
  for (const CvTerm& t : terms) {
    if (t.unit_accession.empty() && t.unit_name.empty()) j.push_back({t.accession, t.name, t.value});
    else j.push_back({t.accession, t.name, t.value, t.unit_accession, t.unit_name});
  }
  return j.dump();
}

std::optional<std::vector<CvTerm>> TermsFromJson(const std::string& text) {
  const auto j = nlohmann::json::parse(text, nullptr, false);
  if (!j.is_array()) return std::nullopt;
  std::vector<CvTerm> terms;
  for (const auto& t : j) {
    if (!t.is_array() || (t.size() != 3 && t.size() != 5)) return std::nullopt;
    for (const auto& part : t) {
      if (!part.is_string()) return std::nullopt;
    }
    CvTerm term{t[0].get<std::string>(), t[1].get<std::string>(), t[2].get<std::string>()};
    if (t.size() == 5) {
      term.unit_accession = t[3].get<std::string>();
      term.unit_name = t[4].get<std::string>();
    }
    terms.push_back(std::move(term));
  }
  return terms;
}

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Why a statement on `db` failed, for a user: the database's words, but a missing
// table (a damaged file, or one some other program changed) said as such.
std::string Unreadable(sqlite3* db) {
  std::string_view message = sqlite3_errmsg(db);
  if (message.starts_with("no such table: ")) {
    std::string_view table = message.substr(15);
    if (const size_t dot = table.find('.'); dot != std::string_view::npos) table.remove_prefix(dot + 1);
    return "not a readable data file (its table \"" + std::string(table) + "\" is missing)";
  }
  return "not a readable data file (" + std::string(message) + ")";
}

Stmt Prepare(sqlite3* db, const char* sql, const std::filesystem::path& path) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) throw BadData(path, Unreadable(db));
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

// A statement that failed while writing `path`, in the database's words.
Error WriteFailed(sqlite3* db, const std::filesystem::path& path) {
  return Error(kCannotWrite, "Cannot write " + path.string() + ": " + sqlite3_errmsg(db));
}

// Measured on real runs, level 1 stores float arrays about 4 % larger than level 6
// at a fraction of the time, and import time is what users wait for.
constexpr int kVdatCompressionLevel = 1;

template <class T>
std::vector<uint8_t> Pack(const std::vector<double>& values) {
  std::vector<T> narrow(values.begin(), values.end());
  return codec::Deflate(reinterpret_cast<const uint8_t*>(narrow.data()), narrow.size() * sizeof(T), kVdatCompressionLevel);
}

// Inflates a stored array of `count` values of `width` bytes into `out`; why it
// cannot hold them, in a user's words. The readers and a copy of stored rows both ask
// this, so that a copy never passes on an array that the reader would refuse.
std::optional<std::string> InflateStored(std::span<const uint8_t> blob, size_t count, size_t width,
                                         std::vector<uint8_t>& out) {
  // A damaged count must not decide how much memory is taken: the stored stream
  // bounds what it can hold, and no array of a spectrum holds more than the cap.
  if (count > MaxInflated(blob.size()) / width) {
    return "the stored point count " + std::to_string(count) + " does not fit its " + std::to_string(blob.size()) +
           "-byte array";
  }
  if (count > kMaxArrayValues) {
    return "the stored point count " + std::to_string(count) + " is more than the " + std::to_string(kMaxArrayValues) +
           " an array may hold";
  }
  if (auto why = codec::Inflate(blob, count * width, out)) return why;
  if (out.size() != count * width) {
    return "it holds " + std::to_string(out.size() / width) + " values where the stored point count says " +
           std::to_string(count);
  }
  return std::nullopt;
}

template <class T>
std::vector<double> Unpack(const std::vector<uint8_t>& blob, size_t count, const std::filesystem::path& path,
                           const std::string& where) {
  // One inflate buffer per thread, reused: a walk unpacks tens of thousands of
  // arrays, and this spares each an allocation, a zero fill and a copy of its blob.
  thread_local std::vector<uint8_t> out;
  if (auto why = InflateStored(blob, count, sizeof(T), out)) throw BadData(path, where + ": " + *why);
  std::vector<double> values(count);
  for (size_t i = 0; i < count; ++i) {
    T v;
    std::memcpy(&v, out.data() + i * sizeof(T), sizeof(T));
    values[i] = static_cast<double>(v);
  }
  return values;
}

std::string ColumnText(sqlite3_stmt* s, int i) {
  const unsigned char* t = sqlite3_column_text(s, i);
  return t ? reinterpret_cast<const char*>(t) : "";
}

// The file's schema version; raises for files that are not ours or are newer.
int CheckSchema(sqlite3* db, const std::filesystem::path& path) {
  Stmt s = Prepare(db, "SELECT value FROM meta WHERE key = 'schema_version'", path);
  if (sqlite3_step(s.get()) != SQLITE_ROW) throw BadData(path, "not a Velmora data file (no schema version)");
  const int version = sqlite3_column_int(s.get(), 0);
  if (version > kVdatSchemaVersion) {
    throw BadData(path, "written by a newer Velmora (data file schema " + std::to_string(version) +
                            "; this one reads up to " + std::to_string(kVdatSchemaVersion) + ")");
  }
  if (version < 1) throw BadData(path, "the schema version \"" + ColumnText(s.get(), 0) + "\" is not one of ours");
  return version;
}

// A write killed half-way leaves its rollback journal beside the file; SQLite
// undoes the write on the next open, which a read-only connection cannot do.
// Open it writable once to finish the rollback; say what to do when that is not allowed.
void RecoverInterruptedWrite(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path journal = path.string() + "-journal";
  if (!std::filesystem::exists(journal, ec) || std::filesystem::file_size(journal, ec) == 0) return;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  Db db(raw);
  bool recovered = false;
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db.get(), 10000);
    recovered = sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  if (!recovered) {
    throw BadData(path, "the last write to it was interrupted and cannot be rolled back without write access; "
                        "make the file, " + journal.filename().string() +
                        " and their folder writable and open it again (the samples written before are intact)");
  }
}

class VdatFile final : public DataFile {
 public:
  VdatFile(const std::filesystem::path& path, const OpenOptions& options) : DataFile(path, options) {
    RecoverInterruptedWrite(path);
    sqlite3* raw = nullptr;
    // Without SQLite's own connection mutex: every use of the connection after this
    // constructor is under mutex_, and SQLite's lock around each call (two for every
    // column read) cost more than reading the run's scan list itself.
    if (const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        rc != SQLITE_OK) {
      Db guard(raw);
      throw BadData(path, std::string("cannot open the data file (") + sqlite3_errstr(rc) + ")");
    }
    db_.reset(raw);
    sqlite3_busy_timeout(db_.get(), 10000);
    schema_ = CheckSchema(db_.get(), path);
    // Only the samples' names here: a file of many samples is often opened to list
    // them or to copy one, and each sample's scans are read when it is first used.
    Stmt samples = Prepare(db_.get(), "SELECT id, name, acquisition_method FROM samples ORDER BY position", path);
    while (sqlite3_step(samples.get()) == SQLITE_ROW) {
      sample_ids_.push_back(sqlite3_column_int64(samples.get(), 0));
      samples_.emplace_back(ColumnText(samples.get(), 1), std::vector<ScanInfo>{}, std::vector<AdcChannel>{},
                            ColumnText(samples.get(), 2));
    }
    DeferSamples();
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

  Sample LoadSample(size_t sample) const override {
    std::lock_guard lock(mutex_);
    const int64_t id = sample_ids_[sample];
    const std::string where = "sample " + std::to_string(sample + 1);
    std::vector<ScanInfo> scans = ReadScans(id, where);
    std::vector<AdcChannel> adc = ReadAdc(id);
    std::vector<StoredChromatogram> chromatograms =
        schema_ >= 2 ? ReadChromatograms(id, where) : std::vector<StoredChromatogram>{};
    if (schema_ >= 5) {
      Stmt extra = Prepare(db_.get(), "SELECT EXISTS(SELECT 1 FROM scan_extra_arrays WHERE sample_id = ?)", path_);
      sqlite3_bind_int64(extra.get(), 1, id);
      if (sqlite3_step(extra.get()) == SQLITE_ROW && sqlite3_column_int(extra.get(), 0) != 0) with_extra_arrays_.insert(sample);
    }
    Sample loaded(SampleName(sample), std::move(scans), std::move(adc), SampleAcquisitionMethod(sample));
    loaded.SetChromatograms(std::move(chromatograms));
    return loaded;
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
      sqlite3_stmt* st = nullptr;
      std::string unreadable;  // why the statement could not be made, said before anything else runs
      for (int attempt = 0;; ++attempt) {
        if (!read_) {
          const char* sql = schema_ >= 4 ? "SELECT mz, intensity FROM scan_arrays WHERE sample_id = ? AND scan_index = ?"
                                          : "SELECT mz, intensity FROM scans WHERE sample_id = ? AND scan_index = ?";
          if (sqlite3_prepare_v2(db_.get(), sql, -1, &st, nullptr) == SQLITE_OK) read_.reset(st);
          else unreadable = Unreadable(db_.get());
        }
        if (read_) {
          st = read_.get();
          sqlite3_reset(st);
          sqlite3_bind_int64(st, 1, sample_ids_[sample]);
          sqlite3_bind_int64(st, 2, static_cast<int64_t>(scan));
          if (sqlite3_step(st) == SQLITE_ROW) break;
          sqlite3_reset(st);
        }
        // An append (by this program or another) may have brought the file to the
        // current layout since it was opened: the arrays are then found where that
        // layout keeps them.
        if (attempt == 0) {
          if (const int now = CheckSchema(db_.get(), path_); now != schema_) {
            schema_ = now;
            read_.reset();
            continue;
          }
        }
        if (!read_) throw BadData(path_, unreadable);
        throw BadData(path_, where + " is missing");
      }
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
    spectrum.extra_arrays = ReadExtraArrays(sample, scan, where);
    return spectrum;
  }

 private:
  // A spectrum's arrays beyond m/z and intensity, in stored order.
  std::vector<DataArray> ReadExtraArrays(size_t sample, size_t scan, const std::string& where) const {
    std::vector<DataArray> arrays;
    std::lock_guard lock(mutex_);
    if (!with_extra_arrays_.contains(sample)) return arrays;
    if (!read_extra_) {
      read_extra_ = Prepare(db_.get(),
                            "SELECT terms, point_count, value FROM scan_extra_arrays"
                            " WHERE sample_id = ? AND scan_index = ? ORDER BY array_index",
                            path_);
    }
    sqlite3_stmt* st = read_extra_.get();
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, sample_ids_[sample]);
    sqlite3_bind_int64(st, 2, static_cast<int64_t>(scan));
    struct Reset {
      sqlite3_stmt* st;
      ~Reset() { sqlite3_reset(st); }
    } reset{st};
    while (sqlite3_step(st) == SQLITE_ROW) {
      const std::string at = where + ", array " + std::to_string(arrays.size() + 3);
      auto terms = TermsFromJson(ColumnText(st, 0));
      if (!terms) throw BadData(path_, at + ": its terms are unreadable");
      const int64_t count = sqlite3_column_int64(st, 1);
      if (sqlite3_column_type(st, 1) != SQLITE_INTEGER || count < 0 || count > kMaxStoredPoints) {
        throw BadData(path_, at + ": the stored point count \"" + ColumnText(st, 1) + "\" is not a count");
      }
      const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, 2));
      const std::vector<uint8_t> blob(p, p + sqlite3_column_bytes(st, 2));
      arrays.push_back(DataArray{std::move(*terms), Unpack<double>(blob, static_cast<size_t>(count), path_, at)});
    }
    return arrays;
  }

  std::vector<ScanInfo> ReadScans(int64_t sample_id, const std::string& sample_where) const {
    const std::string columns =
        "SELECT native_id, ms_level, polarity, centroided, mode, time_minutes, analyzer,"
        " window_low, window_high, observed_low, observed_high, precursor_mz, precursor_intensity,"
        " precursor_charge, isolation_low, isolation_high, collision_energy, description, tic,"
        " base_peak_mz, base_peak_intensity, point_count" +
        std::string(schema_ >= 2 ? ", isolation_target, activation, precursor_ref, tic_recorded" : "") +
        std::string(schema_ >= 5 ? ", stated, kind_terms" : "") + " FROM scans WHERE sample_id = ? ORDER BY scan_index";
    Stmt s = Prepare(db_.get(), columns.c_str(), path_);
    sqlite3_bind_int64(s.get(), 1, sample_id);
    std::vector<ScanInfo> scans;
    {
      Stmt count = Prepare(db_.get(), "SELECT count(*) FROM scans WHERE sample_id = ?", path_);
      sqlite3_bind_int64(count.get(), 1, sample_id);
      if (sqlite3_step(count.get()) == SQLITE_ROW) {
        scans.reserve(static_cast<size_t>(std::clamp<int64_t>(sqlite3_column_int64(count.get(), 0), 0, 1 << 24)));
      }
    }
    // Every dependent scan of a run carries the same few activations: each distinct
    // text is parsed once.
    std::optional<std::string> last_activation_text, last_kind_text;
    std::vector<CvTerm> last_activation, last_kind;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      sqlite3_stmt* r = s.get();
      // Where a finding is, for its message: built only when there is one (this loop
      // runs once per scan of the file).
      auto where_at = [&] { return sample_where + ", spectrum " + std::to_string(scans.size()); };
      // SQLite keeps whatever type a value was written with; a number stored as text
      // would otherwise read silently as 0.
      auto number = [&](int i, const char* column) {
        const int type = sqlite3_column_type(r, i);
        if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
          throw BadData(path_, where_at() + ": " + column + " is not a number");
        }
        return sqlite3_column_double(r, i);
      };
      auto optional_number = [&](int i, const char* column) -> std::optional<double> {
        if (sqlite3_column_type(r, i) == SQLITE_NULL) return std::nullopt;
        return number(i, column);
      };
      auto whole = [&](int i, const char* column, int64_t low, int64_t high) {
        const int64_t v = sqlite3_column_int64(r, i);
        if (sqlite3_column_type(r, i) != SQLITE_INTEGER || v < low || v > high) {
          throw BadData(path_, where_at() + ": " + column + " holds \"" + ColumnText(r, i) + "\", not a whole number from " +
                                   std::to_string(low) + " to " + std::to_string(high));
        }
        return v;
      };
      ScanInfo info;
      info.native_id = ColumnText(r, 0);
      info.ms_level = static_cast<int>(whole(1, "ms_level", 1, 100));
      info.polarity = whole(2, "polarity", 0, 1) == 1 ? Polarity::kNegative : Polarity::kPositive;
      info.centroided = whole(3, "centroided", 0, 1) != 0;
      info.mode = static_cast<ScanMode>(whole(4, "mode", 0, 2));
      info.time_minutes = number(5, "time_minutes");
      info.analyzer = static_cast<Analyzer>(whole(6, "analyzer", 0, static_cast<int64_t>(Analyzer::kFourierTransform)));
      if (auto lo = optional_number(7, "window_low"), hi = optional_number(8, "window_high"); lo && hi) info.scan_window = MzRange{*lo, *hi};
      if (auto lo = optional_number(9, "observed_low"), hi = optional_number(10, "observed_high"); lo && hi) info.observed_range = MzRange{*lo, *hi};
      if (auto mz = optional_number(11, "precursor_mz")) {
        Precursor p;
        p.mz = *mz;
        p.intensity = optional_number(12, "precursor_intensity").value_or(0);
        p.charge = sqlite3_column_type(r, 13) == SQLITE_NULL ? 0 : static_cast<int16_t>(whole(13, "precursor_charge", -1000, 1000));
        if (auto lo = optional_number(14, "isolation_low"), hi = optional_number(15, "isolation_high"); lo && hi) p.isolation = MzRange{*lo, *hi};
        p.collision_energy = optional_number(16, "collision_energy").value_or(0);
        if (schema_ >= 2) {
          p.isolation_target = optional_number(22, "isolation_target");
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(r, 23));
          const std::string_view activation_text = text ? text : "";
          if (!last_activation_text || activation_text != *last_activation_text) {
            auto activation = TermsFromJson(std::string(activation_text));
            if (!activation) throw BadData(path_, where_at() + ": the activation is unreadable");
            last_activation = std::move(*activation);
            last_activation_text = activation_text;
          }
          p.activation = last_activation;
          p.spectrum_ref = ColumnText(r, 24);
        }
        info.precursor = p;
      }
      info.description = ColumnText(r, 17);
      info.total_ion_current = number(18, "tic");
      info.base_peak_mz = number(19, "base_peak_mz");
      info.base_peak_intensity = number(20, "base_peak_intensity");
      info.point_count = static_cast<size_t>(whole(21, "point_count", 0, kMaxStoredPoints));
      if (schema_ >= 2) info.tic_recorded = whole(25, "tic_recorded", 0, 1) != 0;
      if (schema_ >= 5) {
        info.stated = static_cast<uint8_t>(whole(26, "stated", 0, stated::kAll));
        const std::string kind_text = ColumnText(r, 27);
        if (!last_kind_text || kind_text != *last_kind_text) {
          auto kind = TermsFromJson(kind_text);
          if (!kind) throw BadData(path_, where_at() + ": the kind terms are unreadable");
          last_kind = std::move(*kind);
          last_kind_text = kind_text;
        }
        info.kind_terms = last_kind;
      }
      if (auto why = ImplausibleScanValue(info)) throw BadData(path_, where_at() + ": " + *why);
      scans.push_back(std::move(info));
    }
    return scans;
  }

  std::vector<StoredChromatogram> ReadChromatograms(int64_t sample_id, const std::string& sample_where) const {
    Stmt s = Prepare(db_.get(),
                     schema_ >= 5 ? "SELECT native_id, params, precursor_mz, product_mz, point_count, time, intensity,"
                                    " value_terms FROM chromatograms WHERE sample_id = ? ORDER BY chromatogram_index"
                                  : "SELECT native_id, params, precursor_mz, product_mz, point_count, time, intensity"
                                    " FROM chromatograms WHERE sample_id = ? ORDER BY chromatogram_index",
                     path_);
    sqlite3_bind_int64(s.get(), 1, sample_id);
    std::vector<StoredChromatogram> chromatograms;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      sqlite3_stmt* r = s.get();
      StoredChromatogram c;
      c.id = ColumnText(r, 0);
      const std::string where = sample_where + ", chromatogram " + c.id;
      auto params = TermsFromJson(ColumnText(r, 1));
      if (!params) throw BadData(path_, where + ": its terms are unreadable");
      c.params = std::move(*params);
      if (sqlite3_column_type(r, 2) != SQLITE_NULL) c.precursor_mz = sqlite3_column_double(r, 2);
      if (sqlite3_column_type(r, 3) != SQLITE_NULL) c.product_mz = sqlite3_column_double(r, 3);
      const int64_t count = sqlite3_column_int64(r, 4);
      if (sqlite3_column_type(r, 4) != SQLITE_INTEGER || count < 0 || count > kMaxStoredPoints) {
        throw BadData(path_, where + ": the stored point count \"" + ColumnText(r, 4) + "\" is not a count");
      }
      auto blob = [&](int i) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(r, i));
        return std::vector<uint8_t>(p, p + sqlite3_column_bytes(r, i));
      };
      c.time_minutes = Unpack<double>(blob(5), static_cast<size_t>(count), path_, where + ", time array");
      c.intensity = Unpack<double>(blob(6), static_cast<size_t>(count), path_, where + ", intensity array");
      if (schema_ >= 5) {
        auto value_terms = TermsFromJson(ColumnText(r, 7));
        if (!value_terms) throw BadData(path_, where + ": the terms of its values are unreadable");
        c.value_terms = std::move(*value_terms);
      }
      chromatograms.push_back(std::move(c));
    }
    return chromatograms;
  }

  std::vector<AdcChannel> ReadAdc(int64_t sample_id) const {
    Stmt s = Prepare(db_.get(),
                     schema_ >= 3 ? "SELECT name, time, value, unit FROM adc_channels WHERE sample_id = ? ORDER BY channel_index"
                                  : "SELECT name, time, value FROM adc_channels WHERE sample_id = ? ORDER BY channel_index",
                     path_);
    sqlite3_bind_int64(s.get(), 1, sample_id);
    std::vector<AdcChannel> channels;
    while (sqlite3_step(s.get()) == SQLITE_ROW) {
      AdcChannel c;
      c.name = ColumnText(s.get(), 0);
      // The point count is not stored separately: inflate up to the blob's bound and
      // the cap of any array.
      auto read = [&](int i) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(s.get(), i));
        const std::span<const uint8_t> in(p, static_cast<size_t>(sqlite3_column_bytes(s.get(), i)));
        std::vector<uint8_t> out;
        if (auto why = codec::InflateUnknownLength(in, std::min(MaxInflated(in.size()), kMaxArrayValues * 8), out)) {
          throw BadData(path_, "ADC channel " + c.name + ": " + *why);
        }
        std::vector<double> v(out.size() / 8);
        std::memcpy(v.data(), out.data(), v.size() * 8);
        return v;
      };
      c.time_minutes = read(1);
      c.value = read(2);
      if (schema_ >= 3) c.unit = ColumnText(s.get(), 3);
      if (c.time_minutes.size() != c.value.size()) throw BadData(path_, "ADC channel " + c.name + ": arrays differ in length");
      channels.push_back(std::move(c));
    }
    return channels;
  }

  Db db_;
  mutable std::mutex mutex_;  // held for every use of db_ and of the statements below
  mutable Stmt read_;
  mutable Stmt read_extra_;
  mutable std::set<size_t> with_extra_arrays_;  // samples with any further arrays, found when each is loaded
  mutable int walks_ = 0;
  mutable int schema_ = 1;  // changes when the file is upgraded while open
  std::vector<int64_t> sample_ids_;
};

void BindOptional(sqlite3_stmt* s, int i, std::optional<double> v) {
  if (v) sqlite3_bind_double(s, i, *v); else sqlite3_bind_null(s, i);
}

}  // namespace

std::shared_ptr<const DataFile> OpenVdat(const std::filesystem::path& path, const OpenOptions& options) {
  return std::make_shared<VdatFile>(path, options);
}

namespace {

// Moves a version 2 or 3 file's arrays out of `scans` into `scan_arrays`, inside the
// caller's transaction. A few hundred scans at a time, each batch's old rows deleted
// before the next is written: the pages they free are reused, so the file grows by
// no more than a batch (the rollback journal holds the old pages meanwhile).
void MoveArraysOutOfScans(sqlite3* db, const std::filesystem::path& destination) {
  Exec(db, (ScanTableSql("scans_v4") + kScanArraysTable).c_str(), destination, kCannotWrite);
  Stmt bounds = Prepare(db, "SELECT coalesce(min(rowid), 0), coalesce(max(rowid), -1) FROM main.scans", destination);
  sqlite3_step(bounds.get());
  const int64_t first = sqlite3_column_int64(bounds.get(), 0);
  const int64_t last = sqlite3_column_int64(bounds.get(), 1);
  bounds.reset();
  const std::string range = " FROM main.scans WHERE rowid >= ?1 AND rowid < ?2";
  Stmt arrays = Prepare(db, ("INSERT INTO scan_arrays SELECT sample_id, scan_index, mz, intensity" + range).c_str(),
                        destination);
  Stmt metadata = Prepare(
      db, (std::string("INSERT INTO scans_v4 SELECT sample_id, ") + kScanColumns + range).c_str(), destination);
  Stmt drop = Prepare(db, ("DELETE" + range).c_str(), destination);
  constexpr int64_t kBatch = 256;
  for (int64_t low = first; low <= last; low += kBatch) {
    for (sqlite3_stmt* st : {arrays.get(), metadata.get(), drop.get()}) {
      sqlite3_reset(st);
      sqlite3_bind_int64(st, 1, low);
      sqlite3_bind_int64(st, 2, low + kBatch);
      if (sqlite3_step(st) != SQLITE_DONE) throw WriteFailed(db, destination);
    }
  }
  arrays.reset();
  metadata.reset();
  drop.reset();
  Exec(db, "DROP TABLE scans; ALTER TABLE scans_v4 RENAME TO scans;", destination, kCannotWrite);
}

// Creates the tables of the current schema in a new file, or brings an older file to
// it; inside the caller's transaction.
void PrepareSchema(sqlite3* db, const std::filesystem::path& destination, bool fresh) {
  if (fresh) {
    Exec(db, (kSchema + ScanTableSql("scans") + kScanArraysTable + kChromatogramTable + kExtraArraysTable).c_str(),
         destination, kCannotWrite);
    Exec(db, ("INSERT INTO meta VALUES('schema_version', '" + std::to_string(kVdatSchemaVersion) + "'), ('writer', 'Velmora')").c_str(),
         destination, kCannotWrite);
    return;
  }
  const int version = CheckSchema(db, destination);
  if (version < 2) {
    Exec(db, kSchemaV2Additions, destination, kCannotWrite);
    Exec(db, kChromatogramTable, destination, kCannotWrite);
  }
  if (version < 3) Exec(db, kSchemaV3Additions, destination, kCannotWrite);
  if (version < 5) {
    Exec(db, kSchemaV5ScanAdditions, destination, kCannotWrite);
    // A version 1 file got the chromatogram table of this version just above.
    if (version >= 2) {
      Exec(db, "ALTER TABLE chromatograms ADD COLUMN value_terms TEXT NOT NULL DEFAULT '[]';", destination, kCannotWrite);
    }
    Exec(db, kExtraArraysTable, destination, kCannotWrite);
  }
  if (version < 4) MoveArraysOutOfScans(db, destination);
  if (version < kVdatSchemaVersion) {
    Exec(db, ("UPDATE meta SET value = '" + std::to_string(kVdatSchemaVersion) + "' WHERE key = 'schema_version'").c_str(),
         destination, kCannotWrite);
  }
}

// The samples row of a new sample at the end of the file (inside the caller's
// transaction), named `name`, copied from `source` and recording `method`: the new
// sample's 0-based index and its row id.
std::pair<size_t, int64_t> InsertSampleRow(sqlite3* db, const DataFile& source, const std::string& name,
                                           const std::string& method, const std::filesystem::path& destination) {
  Stmt pos = Prepare(db, "SELECT coalesce(max(position), 0) + 1, count(*) FROM main.samples", destination);
  sqlite3_step(pos.get());
  const int64_t position = sqlite3_column_int64(pos.get(), 0);
  const size_t new_index = static_cast<size_t>(sqlite3_column_int64(pos.get(), 1));
  pos.reset();
  Stmt ins = Prepare(db, "INSERT INTO main.samples(position, name, acquisition_method, source) VALUES(?, ?, ?, ?)", destination);
  sqlite3_bind_int64(ins.get(), 1, position);
  sqlite3_bind_text(ins.get(), 2, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(ins.get(), 3, method.c_str(), -1, SQLITE_TRANSIENT);
  const std::string source_path = source.Path().string();
  sqlite3_bind_text(ins.get(), 4, source_path.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(ins.get()) != SQLITE_DONE) throw WriteFailed(db, destination);
  return {new_index, sqlite3_last_insert_rowid(db)};
}

// Writes one sample into an open database inside a transaction; the index of the
// new sample.
size_t WriteSample(sqlite3* db, const DataFile& source, size_t sample, const std::filesystem::path& destination,
                   const TimeWindow& window, const ProgressFn& progress, bool same_file,
                   const std::string* method_name, std::span<const AdcChannel> attached) {
  const Sample& from = source.GetSample(sample);
  // The readers refuse an array longer than kMaxArrayValues (the mark of a bomb). Only
  // a trace can get there, joined from many long runs: it is refused here rather than
  // written into a file that could not be read back.
  auto check_trace = [&](const std::string& what, size_t points) {
    if (points > kMaxArrayValues) {
      throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + what + " holds " +
                                    std::to_string(points) + " points, more than the " +
                                    std::to_string(kMaxArrayValues) + " a data file keeps in one trace");
    }
  };
  for (const AdcChannel& ch : from.AdcChannels()) check_trace("ADC channel " + ch.name, ch.time_minutes.size());
  for (const AdcChannel& ch : attached) check_trace("the detector trace " + ch.name, ch.time_minutes.size());
  for (const StoredChromatogram& ch : from.Chromatograms()) check_trace("chromatogram " + ch.id, ch.time_minutes.size());
  const auto [new_index, sample_id] = InsertSampleRow(
      db, source, from.Name(), method_name != nullptr ? *method_name : from.AcquisitionMethodName(), destination);

  Stmt scan_stmt = Prepare(db,
                           (std::string("INSERT INTO scans(sample_id, ") + kScanColumns +
                            ") VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                               .c_str(),
                           destination);
  Stmt arrays_stmt =
      Prepare(db, "INSERT INTO scan_arrays(sample_id, scan_index, mz, intensity) VALUES(?,?,?,?)", destination);
  Stmt extra_stmt = Prepare(db, "INSERT INTO scan_extra_arrays VALUES(?,?,?,?,?,?)", destination);
  int64_t written = 0;
  auto in_window = [&](double t) {
    return (!window.start_minutes || t >= *window.start_minutes) && (!window.end_minutes || t <= *window.end_minutes);
  };
  // sample_id by an init-capture: clang before 16 cannot capture a structured binding.
  auto write_scan = [&, sample_id = sample_id](const Spectrum& s) {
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
    BindOptional(st, c++, p ? p->isolation_target : std::nullopt);
    const std::string activation = TermsToJson(p ? p->activation : std::vector<CvTerm>{});
    sqlite3_bind_text(st, c++, activation.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, c++, p ? p->spectrum_ref.c_str() : "", -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(st, c++, info.tic_recorded ? 1 : 0);
    sqlite3_bind_int(st, c++, info.stated);
    const std::string kind_terms = TermsToJson(info.kind_terms);
    sqlite3_bind_text(st, c++, kind_terms.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) throw WriteFailed(db, destination);
    sqlite3_stmt* at = arrays_stmt.get();
    sqlite3_reset(at);
    sqlite3_bind_int64(at, 1, sample_id);
    sqlite3_bind_int64(at, 2, written);
    const auto mz = Pack<double>(s.mz);
    const auto in = Pack<float>(s.intensity);
    sqlite3_bind_blob(at, 3, mz.data(), static_cast<int>(mz.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(at, 4, in.data(), static_cast<int>(in.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(at) != SQLITE_DONE) throw WriteFailed(db, destination);
    for (size_t a = 0; a < s.extra_arrays.size(); ++a) {
      const DataArray& extra = s.extra_arrays[a];
      sqlite3_stmt* et = extra_stmt.get();
      sqlite3_reset(et);
      sqlite3_bind_int64(et, 1, sample_id);
      sqlite3_bind_int64(et, 2, written);
      sqlite3_bind_int64(et, 3, static_cast<int64_t>(a));
      const std::string terms = TermsToJson(extra.terms);
      sqlite3_bind_text(et, 4, terms.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(et, 5, static_cast<int64_t>(extra.values.size()));
      const auto values = Pack<double>(extra.values);
      sqlite3_bind_blob(et, 6, values.data(), static_cast<int>(values.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(et) != SQLITE_DONE) throw WriteFailed(db, destination);
    }
    ++written;
  };
  if (same_file) {
    // Copying within one file: read everything first, so our own reads never wait
    // on our own write lock.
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

  // Traces are cut to the same time window as the spectra.
  auto cut = [&](const std::vector<double>& time, const std::vector<double>& value) {
    std::pair<std::vector<double>, std::vector<double>> part;
    for (size_t i = 0; i < time.size() && i < value.size(); ++i) {
      if (in_window(time[i])) {
        part.first.push_back(time[i]);
        part.second.push_back(value[i]);
      }
    }
    return part;
  };
  Stmt adc = Prepare(db, "INSERT INTO adc_channels(sample_id, channel_index, name, time, value, unit) VALUES(?,?,?,?,?,?)",
                     destination);
  int64_t channel_index = 0;
  // The sample's own channels keep their numbers; attached detector traces follow.
  std::vector<const AdcChannel*> channels;
  for (const AdcChannel& ch : from.AdcChannels()) channels.push_back(&ch);
  for (const AdcChannel& ch : attached) channels.push_back(&ch);
  for (const AdcChannel* channel : channels) {
    const AdcChannel& ch = *channel;
    const auto [time, value] = cut(ch.time_minutes, ch.value);
    sqlite3_reset(adc.get());
    sqlite3_bind_int64(adc.get(), 1, sample_id);
    sqlite3_bind_int64(adc.get(), 2, channel_index++);
    sqlite3_bind_text(adc.get(), 3, ch.name.c_str(), -1, SQLITE_TRANSIENT);
    const auto t = Pack<double>(time);
    const auto v = Pack<double>(value);
    sqlite3_bind_blob(adc.get(), 4, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(adc.get(), 5, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(adc.get(), 6, ch.unit.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(adc.get()) != SQLITE_DONE) throw WriteFailed(db, destination);
  }
  Stmt chrom = Prepare(db, "INSERT INTO chromatograms VALUES(?,?,?,?,?,?,?,?,?,?)", destination);
  int64_t chromatogram_index = 0;
  for (const StoredChromatogram& ch : from.Chromatograms()) {
    const auto [time, value] = cut(ch.time_minutes, ch.intensity);
    sqlite3_stmt* st = chrom.get();
    sqlite3_reset(st);
    sqlite3_bind_int64(st, 1, sample_id);
    sqlite3_bind_int64(st, 2, chromatogram_index++);
    sqlite3_bind_text(st, 3, ch.id.c_str(), -1, SQLITE_TRANSIENT);
    const std::string params = TermsToJson(ch.params);
    sqlite3_bind_text(st, 4, params.c_str(), -1, SQLITE_TRANSIENT);
    BindOptional(st, 5, ch.precursor_mz);
    BindOptional(st, 6, ch.product_mz);
    sqlite3_bind_int64(st, 7, static_cast<int64_t>(time.size()));
    const auto t = Pack<double>(time);
    const auto v = Pack<double>(value);
    sqlite3_bind_blob(st, 8, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(st, 9, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    const std::string value_terms = TermsToJson(ch.value_terms);
    sqlite3_bind_text(st, 10, value_terms.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) throw WriteFailed(db, destination);
  }
  return new_index;
}

// Scans copied per statement: progress and a cancel are looked at between them.
constexpr int64_t kScansPerCopy = 256;

// Attaches a .vdat source read-only as `alias` (outside any transaction, as SQLite
// requires). True when it is attached and of the current schema, so that its rows can
// be copied as they are; otherwise nothing stays attached.
bool AttachSource(sqlite3* db, const DataFile& source, const std::string& alias, const std::filesystem::path& destination) {
  // The source is named by a URI so that it opens read-only.
  std::string uri = "file:";
  for (const char c : std::filesystem::absolute(source.Path()).string()) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    } else {
      uri += c;
    }
  }
  uri += "?mode=ro";
  Stmt attach = Prepare(db, ("ATTACH DATABASE ? AS " + alias).c_str(), destination);
  sqlite3_bind_text(attach.get(), 1, uri.c_str(), -1, SQLITE_TRANSIENT);
  if (sqlite3_step(attach.get()) != SQLITE_DONE) return false;
  attach.reset();
  bool current = false;
  {
    sqlite3_stmt* version = nullptr;
    const std::string sql = "SELECT value FROM " + alias + ".meta WHERE key = 'schema_version'";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &version, nullptr) == SQLITE_OK) {
      current = sqlite3_step(version) == SQLITE_ROW && sqlite3_column_int(version, 0) == kVdatSchemaVersion;
    }
    sqlite3_finalize(version);
  }
  if (!current) sqlite3_exec(db, ("DETACH DATABASE " + alias).c_str(), nullptr, nullptr, nullptr);
  return current;
}

// Checks every stored array that a copy of rows passes on (an SQL function applied
// to the rows as they are copied, so that they are read once): each must inflate to
// its spectrum's stored point count, as the reader will ask of it. A damaged array
// is replaced by an empty one in the copy, which is then refused and rolled back
// with the spectra named, rather than committed into a file that cannot be read.
class StoredArrayCheck {
 public:
  StoredArrayCheck(sqlite3* db, const std::vector<ScanInfo>& scans) : db_(db), scans_(scans) {
    sqlite3_create_function_v2(db_, kName, 3, SQLITE_UTF8, this, &Call, nullptr, nullptr, nullptr);
  }
  ~StoredArrayCheck() { sqlite3_create_function_v2(db_, kName, 3, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
  StoredArrayCheck(const StoredArrayCheck&) = delete;
  StoredArrayCheck& operator=(const StoredArrayCheck&) = delete;

  // SQL: velmora_checked_array(scan_index, blob, value width in bytes).
  static constexpr const char* kName = "velmora_checked_array";

  // Raises, naming the damaged spectra, when any array failed.
  void Verdict(const std::filesystem::path& source, size_t sample) const {
    if (failures_ == 0) return;
    const std::string where = "sample " + std::to_string(sample + 1);
    if (failures_ == 1) throw BadData(source, where + ", " + first_.front() + "; the sample was not copied");
    std::string list;
    for (const std::string& f : first_) list += (list.empty() ? "" : "; ") + f;
    if (failures_ > first_.size()) list += "; and " + std::to_string(failures_ - first_.size()) + " more";
    throw BadData(source, where + ": " + std::to_string(failures_) + " spectra cannot be read (" + list +
                              "); the sample was not copied");
  }

 private:
  static void Call(sqlite3_context* context, int, sqlite3_value** argv) {
    auto* self = static_cast<StoredArrayCheck*>(sqlite3_user_data(context));
    const int64_t scan = sqlite3_value_int64(argv[0]);
    const size_t width = sqlite3_value_int(argv[2]) == 4 ? 4 : 8;
    const auto* p = static_cast<const uint8_t*>(sqlite3_value_blob(argv[1]));
    const std::span<const uint8_t> blob(p, static_cast<size_t>(sqlite3_value_bytes(argv[1])));
    std::optional<std::string> why;
    if (scan < 0 || static_cast<uint64_t>(scan) >= self->scans_.size()) {
      why = "arrays of a spectrum the sample does not list";
    } else {
      thread_local std::vector<uint8_t> out;
      why = InflateStored(blob, self->scans_[static_cast<size_t>(scan)].point_count, width, out);
      if (why) why = std::string(width == 8 ? "m/z array: " : "intensity array: ") + *why;
    }
    if (!why) {
      sqlite3_result_value(context, argv[1]);
      return;
    }
    // A spectrum is counted once, by the first of its arrays that fails (m/z).
    if (!self->last_failed_ || *self->last_failed_ != scan) {
      self->last_failed_ = scan;
      if (self->failures_++ < 5) self->first_.push_back("spectrum " + std::to_string(scan) + ", " + *why);
    }
    sqlite3_result_zeroblob(context, 0);
  }

  sqlite3* db_;
  const std::vector<ScanInfo>& scans_;
  size_t failures_ = 0;  // spectra
  std::optional<int64_t> last_failed_;
  std::vector<std::string> first_;
};

// A whole sample of a current .vdat (attached as "src") into another: the stored rows
// are copied as they are, compressed arrays and all, so the copy is the source's bytes
// and costs little more than reading them; the source's spectra are not decoded. Each
// array is inflated once on the way to check it, and the sample's metadata, traces
// and chromatograms are read as any use of the sample reads them: a copy passes on
// nothing that the reader would refuse. Nothing when the source has no such sample.
std::optional<size_t> CopyStoredSample(sqlite3* db, const std::string& src, const DataFile& source, size_t sample,
                                       const std::filesystem::path& destination, const ProgressFn& progress,
                                       const std::string* method_name) {
  const std::vector<ScanInfo>& listed = source.GetSample(sample).Scans();
  // Reads the source alone: what fails here is the source's.
  Stmt id = Prepare(db,
                    ("SELECT id, name, acquisition_method, (SELECT count(*) FROM " + src +
                     ".scans WHERE sample_id = id), (SELECT count(*) FROM " + src +
                     ".scan_arrays WHERE sample_id = id) FROM " + src + ".samples ORDER BY position LIMIT 1 OFFSET ?")
                        .c_str(),
                    source.Path());
  sqlite3_bind_int64(id.get(), 1, static_cast<int64_t>(sample));
  if (sqlite3_step(id.get()) != SQLITE_ROW) return std::nullopt;
  const int64_t from_id = sqlite3_column_int64(id.get(), 0);
  const std::string name = ColumnText(id.get(), 1);
  const std::string stored_method = ColumnText(id.get(), 2);
  const int64_t total = sqlite3_column_int64(id.get(), 3);
  const int64_t with_arrays = sqlite3_column_int64(id.get(), 4);
  id.reset();
  // What is copied must be the sample the reader listed: a source rewritten since it
  // was opened is refused rather than copied in its place.
  if (name != source.SampleName(sample) || static_cast<uint64_t>(total) != listed.size()) {
    throw Error(kBadData, "Cannot read " + source.Path().string() + ": it changed while its sample was copied");
  }
  const std::string where = "sample " + std::to_string(sample + 1) + ": ";
  if (with_arrays < total) {
    const int64_t without = total - with_arrays;
    throw BadData(source.Path(), where + std::to_string(without) + " of its " + std::to_string(total) + " spectra " +
                                     (without == 1 ? "has" : "have") + " no stored arrays");
  }
  if (with_arrays > total) {
    throw BadData(source.Path(), where + "it holds the arrays of " + std::to_string(with_arrays - total) +
                                     " spectra that its list of " + std::to_string(total) + " spectra lacks");
  }
  StoredArrayCheck check(db, listed);

  const auto [new_index, to_id] =
      InsertSampleRow(db, source, name, method_name != nullptr ? *method_name : stored_method, destination);

  // The metadata first, then the arrays: the new sample's metadata pages stay
  // together, ahead of its arrays.
  Stmt scans = Prepare(db,
                       (std::string("INSERT INTO main.scans(sample_id, ") + kScanColumns + ") SELECT ?1, " +
                        kScanColumns + " FROM " + src + ".scans WHERE sample_id = ?2")
                           .c_str(),
                       destination);
  sqlite3_bind_int64(scans.get(), 1, to_id);
  sqlite3_bind_int64(scans.get(), 2, from_id);
  if (sqlite3_step(scans.get()) != SQLITE_DONE) throw WriteFailed(db, destination);
  Stmt arrays = Prepare(db,
                        (std::string("INSERT INTO main.scan_arrays SELECT ?1, scan_index, ") + StoredArrayCheck::kName +
                         "(scan_index, mz, 8), " + StoredArrayCheck::kName + "(scan_index, intensity, 4) FROM " + src +
                         ".scan_arrays WHERE sample_id = ?2 AND scan_index >= ?3 AND scan_index < ?4")
                            .c_str(),
                        destination);
  for (int64_t first = 0; first < total; first += kScansPerCopy) {
    sqlite3_reset(arrays.get());
    sqlite3_bind_int64(arrays.get(), 1, to_id);
    sqlite3_bind_int64(arrays.get(), 2, from_id);
    sqlite3_bind_int64(arrays.get(), 3, first);
    sqlite3_bind_int64(arrays.get(), 4, first + kScansPerCopy);
    if (sqlite3_step(arrays.get()) != SQLITE_DONE) throw WriteFailed(db, destination);
    const int64_t done = std::min(total, first + kScansPerCopy);
    if (progress && !progress(static_cast<size_t>(done), static_cast<size_t>(total))) throw Error::Cancel();
  }
  check.Verdict(source.Path(), sample);
  for (const std::string& sql :
       {"INSERT INTO main.adc_channels(sample_id, channel_index, name, time, value, unit)"
        " SELECT ?, channel_index, name, time, value, unit FROM " + src + ".adc_channels WHERE sample_id = ?",
        "INSERT INTO main.chromatograms SELECT ?, chromatogram_index, native_id, params, precursor_mz,"
        " product_mz, point_count, time, intensity, value_terms FROM " + src + ".chromatograms WHERE sample_id = ?",
        "INSERT INTO main.scan_extra_arrays SELECT ?, scan_index, array_index, terms, point_count, value FROM " + src +
            ".scan_extra_arrays WHERE sample_id = ?"}) {
    Stmt st = Prepare(db, sql.c_str(), destination);
    sqlite3_bind_int64(st.get(), 1, to_id);
    sqlite3_bind_int64(st.get(), 2, from_id);
    if (sqlite3_step(st.get()) != SQLITE_DONE) throw WriteFailed(db, destination);
  }
  return new_index;
}

}  // namespace

std::vector<size_t> AppendSamples(std::span<const SampleCopy> copies, const std::filesystem::path& destination) {
  if (copies.empty()) return {};  // nothing to add: no file is made or changed
  // Every sample's scans are read, and so checked, before the destination is touched:
  // a damaged source is refused with the destination as it was.
  for (const SampleCopy& copy : copies) {
    if (copy.source == nullptr || copy.sample >= copy.source->SampleCount()) throw Error::SubscriptOutOfRange();
    copy.source->GetSample(copy.sample);
  }
  CheckWrite({destination.string(), FileKind::kDataFile, IfExists::kAppend, {}});
  std::error_code ec;
  const bool existed = std::filesystem::exists(destination, ec);

  // A new file is built under a temporary name and linked into place once every
  // sample is complete, so a killed or failed import never leaves an empty or partial
  // file under the name the user asked for.
  const std::filesystem::path target =
      existed ? destination : std::filesystem::path(TemporaryPathFor(destination.string()));
  auto remove_target = [&] {
    if (existed) return;
    std::filesystem::remove(target, ec);
    std::filesystem::remove(target.string() + "-journal", ec);
  };
  if (!existed) RemoveOrphanedTemporaryFiles(destination.string());

  sqlite3* raw = nullptr;
  // URI names are on (the source is attached read-only by one); a path that reads as
  // a URI is made plainly relative.
  std::string target_name = target.string();
  if (target_name.rfind("file:", 0) == 0) target_name = "./" + target_name;
  const int rc = sqlite3_open_v2(target_name.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                                 nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    db.reset();
    remove_target();
    throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + sqlite3_errstr(rc));
  }
  sqlite3_busy_timeout(db.get(), 10000);
  std::vector<size_t> indices;
  try {
    // A new file is written under a temporary name and removed on any failure, so it
    // needs no rollback journal (writing and syncing one doubles the cost of a copy);
    // its one sync at commit comes before it is linked under its name.
    Exec(db.get(), existed ? "PRAGMA journal_mode=DELETE" : "PRAGMA journal_mode=OFF", destination, kCannotWrite);
    Exec(db.get(), "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", destination, kCannotWrite);
    // Takes effect only in a file that has no tables yet (a new one, or an empty file
    // made for us); an existing file keeps its page size.
    Exec(db.get(), ("PRAGMA page_size=" + std::to_string(kNewFilePageSize)).c_str(), destination, kCannotWrite);
    // A whole sample of a current .vdat is copied row by row as stored, from its file
    // attached under a name of its own (attaching is not allowed inside the
    // transaction, so every such source is attached first; past SQLite's limit of
    // attached files the rest go through their decoded spectra). Detector traces
    // attached on the way in are written with the decoded sample.
    std::vector<std::string> aliases(copies.size());
    {
      std::vector<std::pair<std::filesystem::path, std::string>> attached_files;
      const int limit = sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, -1);
      for (size_t i = 0; i < copies.size(); ++i) {
        const SampleCopy& copy = copies[i];
        const bool whole = copy.source->Format() == FileFormat::kVdat && !copy.window.start_minutes &&
                           !copy.window.end_minutes && copy.attached.empty();
        if (!whole || (existed && std::filesystem::equivalent(copy.source->Path(), destination, ec))) continue;
        const auto known = std::find_if(attached_files.begin(), attached_files.end(),
                                         [&](const auto& file) { return file.first == copy.source->Path(); });
        if (known != attached_files.end()) {
          aliases[i] = known->second;
        } else if (static_cast<int>(attached_files.size()) < limit) {
          const std::string alias = "src" + std::to_string(attached_files.size());
          if (AttachSource(db.get(), *copy.source, alias, destination)) {
            attached_files.emplace_back(copy.source->Path(), alias);
            aliases[i] = alias;
          }
        }
      }
    }
    Exec(db.get(), "BEGIN IMMEDIATE", destination, kCannotWrite);
    try {
      bool fresh = !existed;
      if (existed) {
        // An existing file must be ours; anything else is left untouched.
        Stmt probe = Prepare(db.get(), "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='meta'", destination);
        if (sqlite3_step(probe.get()) != SQLITE_ROW || sqlite3_column_int(probe.get(), 0) == 0) {
          if (std::filesystem::file_size(destination, ec) != 0) {
            throw Error(kCannotWrite, "Cannot write " + destination.string() + ": it is not a Velmora data file");
          }
          fresh = true;
        }
      }
      PrepareSchema(db.get(), destination, fresh);
      for (size_t i = 0; i < copies.size(); ++i) {
        const SampleCopy& copy = copies[i];
        const std::string* method = copy.acquisition_method ? &*copy.acquisition_method : nullptr;
        std::optional<size_t> copied;
        if (!aliases[i].empty()) {
          copied = CopyStoredSample(db.get(), aliases[i], *copy.source, copy.sample, destination, copy.progress, method);
        }
        const bool same_file = existed && std::filesystem::equivalent(copy.source->Path(), destination, ec);
        indices.push_back(copied ? *copied
                                 : WriteSample(db.get(), *copy.source, copy.sample, destination, copy.window,
                                               copy.progress, same_file, method, copy.attached));
      }
      Exec(db.get(), "COMMIT", destination, kCannotWrite);
    } catch (...) {
      sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
    db.reset();
    if (!existed) {
      // link() refuses to replace: a file that appeared meanwhile is never overwritten.
      if (::link(target.c_str(), destination.c_str()) != 0) {
        const int error = errno;
        // Folders on file systems without hard links: a rename is the next best.
        const bool no_links = error == EPERM || error == EOPNOTSUPP;
        if (no_links && !std::filesystem::exists(destination, ec)) {
          std::filesystem::rename(target, destination, ec);
          if (ec) throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " + ec.message());
          return indices;
        }
        throw Error(kCannotWrite, "Cannot write " + destination.string() + ": " +
                                      (error == EEXIST || no_links
                                           ? std::string("another program created it meanwhile; nothing was written")
                                           : std::string(std::strerror(error))));
      }
      std::filesystem::remove(target, ec);
    }
    return indices;
  } catch (...) {
    db.reset();
    remove_target();
    throw;
  }
}

size_t AppendSample(const DataFile& source, size_t sample, const std::filesystem::path& destination,
                    const TimeWindow& window, const ProgressFn& progress, std::span<const AdcChannel> attached) {
  const SampleCopy copy{&source, sample, window, std::nullopt, attached, progress};
  return AppendSamples({&copy, 1}, destination).front();
}

size_t AppendSampleWithMethod(const DataFile& source, size_t sample, const std::filesystem::path& destination,
                              const std::string& acquisition_method, const ProgressFn& progress,
                              std::span<const AdcChannel> attached) {
  const SampleCopy copy{&source, sample, {}, acquisition_method, attached, progress};
  return AppendSamples({&copy, 1}, destination).front();
}

}  // namespace velmora::data
