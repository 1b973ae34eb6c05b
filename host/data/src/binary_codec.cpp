/*
 * Encodes and decodes mzML binary arrays in three layers: base64 text, zlib streams and
 * MS-Numpress value streams. The base64 decoder looks each byte up in a 256-entry table built at
 * compile time from the alphabet, with sentinel codes for bytes that are not base64, whitespace
 * and padding. A fast loop converts clean groups of four characters, and a careful loop then
 * handles whitespace, padding and errors. zlib goes through libdeflate, which inflates only into a
 * buffer large enough for all the output, so each thread reuses one decompressor and one
 * compressor per level. Numpress decoding sizes its output from the input length and turns library
 * exceptions into reason strings.
 */
#include "binary_codec.h"

#include <libdeflate.h>
#include <libmsnumpress/MSNumpress.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace velmora::data::codec {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps every byte to -1 (not base64), -2 (whitespace, skipped), -3 ('=' padding) or its sextet
// value 0..63.
constexpr std::array<int8_t, 256> MakeTable() {
  std::array<int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
  t[static_cast<uint8_t>(' ')] = -2;
  t[static_cast<uint8_t>('\n')] = -2;
  t[static_cast<uint8_t>('\r')] = -2;
  t[static_cast<uint8_t>('\t')] = -2;
  t[static_cast<uint8_t>('=')] = -3;
  return t;
}
constexpr std::array<int8_t, 256> kTable = MakeTable();

struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// thread_local so that concurrent decodes never share libdeflate state; it is allocated on first
// use in each thread and freed when the thread exits.
libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
      libdeflate_alloc_decompressor());
  return d.get();
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  // Room for the worst case is 3 bytes per 4 characters plus 3 spare, e.g. 10 characters reserve 9
  // bytes.
  out.resize(text.size() / 4 * 3 + 3);
  uint8_t* o = out.data();
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  // Fast path: whole groups of four alphabet characters (nearly all of the text).
  while (i + 4 <= n) {
    const int a = kTable[p[i]], b = kTable[p[i + 1]], c = kTable[p[i + 2]], d = kTable[p[i + 3]];
    // OR of the sextets is negative if any of them is a sentinel; the careful loop below then
    // restarts at this same index i.
    if ((a | b | c | d) < 0) break;  // whitespace, padding or a foreign character
    const uint32_t v = (uint32_t(a) << 18) | (uint32_t(b) << 12) | (uint32_t(c) << 6) | uint32_t(d);
    o[0] = static_cast<uint8_t>(v >> 16);
    o[1] = static_cast<uint8_t>(v >> 8);
    o[2] = static_cast<uint8_t>(v);
    o += 3;
    i += 4;
  }
  // Careful path for the rest: whitespace skipped, padding checked.
  uint32_t acc = 0;
  int have = 0;       // sextets in acc
  // Starts at i because the fast loop consumed only significant characters.
  size_t count = i;   // significant characters including padding
  int padding = 0;
  for (; i < n; ++i) {
    const char ch = static_cast<char>(p[i]);
    const int8_t v = kTable[p[i]];
    if (v == -2) continue;
    if (v == -1) {
      out.clear();
      char shown[8];
      if (ch >= 32 && ch < 127) std::snprintf(shown, sizeof shown, "%c", ch);
      else std::snprintf(shown, sizeof shown, "\\x%02X", static_cast<unsigned>(p[i]));
      return std::string("invalid base64 character '") + shown + "'";
    }
    ++count;
    if (v == -3) {
      ++padding;
      continue;
    }
    // Any sextet after an '=' is rejected, so padding can only end the text.
    if (padding > 0) {
      out.clear();
      return std::string("base64 data after '=' padding");
    }
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++have == 4) {
      o[0] = static_cast<uint8_t>(acc >> 16);
      o[1] = static_cast<uint8_t>(acc >> 8);
      o[2] = static_cast<uint8_t>(acc);
      o += 3;
      acc = 0;
      have = 0;
    }
  }
  auto fail = [&](const char* why) {
    out.clear();
    return std::string(why);
  };
  // Whitespace is not counted, e.g. three significant characters followed by a newline still fail
  // here.
  if (count % 4 != 0) return fail("base64 length is not a multiple of 4");
  if (padding > 2) return fail("too much base64 padding");
  // Two sextets hold 12 bits, one byte plus 4 pad bits, e.g. sextets 16,16 give acc 1040 and the
  // byte 1040 >> 4 = 65; three sextets hold 18 bits, two bytes plus 2 pad bits.
  if (have == 2 && padding == 2) {
    *o++ = static_cast<uint8_t>(acc >> 4);
  } else if (have == 3 && padding == 1) {
    *o++ = static_cast<uint8_t>(acc >> 10);
    *o++ = static_cast<uint8_t>(acc >> 2);
  } else if (have != 0 || padding != 0) {
    return fail("malformed base64 padding");
  }
  // Shrinks the buffer to the bytes actually written.
  out.resize(static_cast<size_t>(o - out.data()));
  return std::nullopt;
}

std::string EncodeBase64(const uint8_t* data, size_t size) {
  std::string out;
  // Each started group of 3 bytes becomes 4 characters, e.g. 5 bytes become 8.
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // A 1-byte tail gives 2 characters and "==", a 2-byte tail gives 3 characters and "=".
  if (size - i == 1) {
    const uint32_t v = uint32_t{data[i]} << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (size - i == 2) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

namespace {

// Inflates into `out` sized to `room`; on success `out` holds the output.
libdeflate_result InflateInto(std::span<const uint8_t> in, size_t room, std::vector<uint8_t>& out) {
  out.resize(room);
  size_t actual = 0;
  const auto result =
      libdeflate_zlib_decompress(ThreadDecompressor(), in.data(), in.size(), out.data(), out.size(), &actual);
  // Clears the buffer on failure so that callers never see partial output.
  if (result == LIBDEFLATE_SUCCESS) out.resize(actual); else out.clear();
  return result;
}

std::string ExpandsBeyond(size_t max_bytes) {
  return "zlib data expands beyond the declared array length (" + std::to_string(max_bytes) + " bytes)";
}

}  // namespace

std::optional<std::string> Inflate(std::span<const uint8_t> in, size_t max_bytes,
                                   std::vector<uint8_t>& out) {
  switch (InflateInto(in, max_bytes, out)) {
    case LIBDEFLATE_SUCCESS: return std::nullopt;
    // Insufficient space here means the stream holds more than max_bytes.
    case LIBDEFLATE_INSUFFICIENT_SPACE: return ExpandsBeyond(max_bytes);
    default: return std::string("corrupt zlib data");
  }
}

std::optional<std::string> InflateUnknownLength(std::span<const uint8_t> in, size_t max_bytes,
                                                std::vector<uint8_t>& out) {
  // Whole-buffer inflate needs room for all of the output: a few times the stream's
  // size first, then four times more each round, up to the limit.
  size_t room = std::min(max_bytes, std::max<size_t>(in.size() * 4, 64 * 1024));
  // E.g. a 10000-byte input under a 1000000-byte limit tries 65536 bytes, then 262144, then the
  // full 1000000; failing at the limit ends the loop.
  for (;;) {
    switch (InflateInto(in, room, out)) {
      case LIBDEFLATE_SUCCESS: return std::nullopt;
      case LIBDEFLATE_INSUFFICIENT_SPACE:
        if (room == max_bytes) return "zlib data expands beyond " + std::to_string(max_bytes) + " bytes";
        // Comparing against max_bytes / 4 keeps room * 4 from passing the limit or overflowing, so
        // the last attempt uses exactly max_bytes.
        room = room > max_bytes / 4 ? max_bytes : room * 4;
        break;
      default: return std::string("corrupt zlib data");
    }
  }
}

std::vector<uint8_t> Deflate(const uint8_t* data, size_t size, int level) {
  // Indexes a 13-slot array by level; slot 0 stays unused.
  level = std::clamp(level, 1, 12);
  thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorDeleter>, 13> compressors;
  auto& c = compressors[static_cast<size_t>(level)];
  // One compressor per level per thread, created on first use.
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  // The bound leaves room for any output, so the buffer is then trimmed to the compressed size.
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c.get(), size));
  const size_t n = libdeflate_zlib_compress(c.get(), data, size, out.data(), out.size());
  out.resize(n);
  return out;
}

// E.g. 100 values allow 516 bytes linear, 500 pic, 208 slof; kNone allows 8 bytes per double.
size_t NumpressMaxBytes(Numpress kind, size_t values) {
  switch (kind) {
    case Numpress::kLinear: return 16 + values * 5;
    case Numpress::kPic: return values * 5;
    case Numpress::kSlof: return 8 + values * 2;
    case Numpress::kNone: break;
  }
  return values * 8;
}

std::optional<std::string> DecodeNumpress(Numpress kind, const std::vector<uint8_t>& in,
                                          std::vector<double>& out) {
  namespace np = ms::numpress::MSNumpress;
  try {
    switch (kind) {
      case Numpress::kLinear: {
        if (in.empty()) { out.clear(); return std::nullopt; }
        if (in.size() < 8) return std::string("numpress linear data too short");
        // Needs an 8-byte header, then allows two values per remaining byte plus two, e.g. 20
        // bytes give room for 26 values.
        out.resize((in.size() - 8) * 2 + 2);
        const size_t n = np::decodeLinear(in.data(), in.size(), out.data());
        // A count of -1, or more values than the room given, means the stream is damaged.
        if (n == static_cast<size_t>(-1) || n > out.size()) return std::string("corrupt numpress linear data");
        out.resize(n);
        return std::nullopt;
      }
      case Numpress::kPic: {
        out.resize(in.size() * 2 + 1);
        const size_t n = np::decodePic(in.data(), in.size(), out.data());
        if (n > out.size()) return std::string("corrupt numpress pic data");
        out.resize(n);
        return std::nullopt;
      }
      case Numpress::kSlof: {
        if (in.empty()) { out.clear(); return std::nullopt; }
        // After the 8-byte header each value takes 2 bytes, e.g. 28 bytes give 10 values; an odd
        // remainder is rejected.
        if (in.size() < 8 || (in.size() - 8) % 2 != 0) return std::string("corrupt numpress slof data");
        out.resize((in.size() - 8) / 2);
        const size_t n = np::decodeSlof(in.data(), in.size(), out.data());
        out.resize(n);
        return std::nullopt;
      }
      case Numpress::kNone: break;
    }
  } catch (const char* reason) {
    return std::string("corrupt numpress data (") + reason + ")";
  } catch (...) {
    return std::string("corrupt numpress data");
  }
  // Reached only for kNone, which has no decoder.
  return std::string("unknown numpress kind");
}

}  // namespace velmora::data::codec
