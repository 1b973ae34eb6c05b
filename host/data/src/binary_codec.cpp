#include "binary_codec.h"

#include <libdeflate.h>
#include <libmsnumpress/MSNumpress.hpp>

#include <array>
#include <memory>

namespace velmora::data::codec {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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

libdeflate_decompressor* ThreadDecompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
      libdeflate_alloc_decompressor());
  return d.get();
}

}  // namespace

std::optional<std::string> DecodeBase64(std::string_view text, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(text.size() / 4 * 3);
  uint32_t acc = 0;
  int have = 0;       // sextets in acc
  size_t count = 0;   // significant characters including padding
  int padding = 0;
  for (char ch : text) {
    const int8_t v = kTable[static_cast<uint8_t>(ch)];
    if (v == -2) continue;
    if (v == -1) return std::string("invalid base64 character '") + (ch >= 32 && ch < 127 ? std::string(1, ch) : "\\x" + std::to_string(static_cast<uint8_t>(ch))) + "'";
    ++count;
    if (v == -3) {
      ++padding;
      continue;
    }
    if (padding > 0) return std::string("base64 data after '=' padding");
    acc = (acc << 6) | static_cast<uint32_t>(v);
    if (++have == 4) {
      out.push_back(static_cast<uint8_t>(acc >> 16));
      out.push_back(static_cast<uint8_t>(acc >> 8));
      out.push_back(static_cast<uint8_t>(acc));
      acc = 0;
      have = 0;
    }
  }
  if (count % 4 != 0) return std::string("base64 length is not a multiple of 4");
  if (padding > 2) return std::string("too much base64 padding");
  if (have == 2 && padding == 2) {
    out.push_back(static_cast<uint8_t>(acc >> 4));
  } else if (have == 3 && padding == 1) {
    out.push_back(static_cast<uint8_t>(acc >> 10));
    out.push_back(static_cast<uint8_t>(acc >> 2));
  } else if (have != 0 || padding != 0) {
    return std::string("malformed base64 padding");
  }
  return std::nullopt;
}

std::string EncodeBase64(const uint8_t* data, size_t size) {
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const uint32_t v = (uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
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

std::optional<std::string> Inflate(const std::vector<uint8_t>& in, size_t max_bytes,
                                   std::vector<uint8_t>& out) {
  out.resize(max_bytes);
  size_t actual = 0;
  const auto result = libdeflate_zlib_decompress(ThreadDecompressor(), in.data(), in.size(),
                                                 out.data(), out.size(), &actual);
  switch (result) {
    case LIBDEFLATE_SUCCESS:
      out.resize(actual);
      return std::nullopt;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      out.clear();
      return "zlib data expands beyond the declared array length (" + std::to_string(max_bytes) + " bytes)";
    default:
      out.clear();
      return std::string("corrupt zlib data");
  }
}

std::vector<uint8_t> Deflate(const uint8_t* data, size_t size) {
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> c(libdeflate_alloc_compressor(6));
  std::vector<uint8_t> out(libdeflate_zlib_compress_bound(c.get(), size));
  const size_t n = libdeflate_zlib_compress(c.get(), data, size, out.data(), out.size());
  out.resize(n);
  return out;
}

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
        out.resize((in.size() - 8) * 2 + 2);
        const size_t n = np::decodeLinear(in.data(), in.size(), out.data());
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
  return std::string("unknown numpress kind");
}

}  // namespace velmora::data::codec
