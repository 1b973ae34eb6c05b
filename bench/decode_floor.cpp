// The decode floor: base64 + zlib inflate of every <binary> array of an mzML file,
// with no XML work at all. Nothing that parses mzML can be faster than this on the
// same file, so it is the yardstick for the reader's overhead.
//
//   decode_floor FILE

#include <libdeflate.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::array<int8_t, 256> MakeTable() {
  std::array<int8_t, 256> t{};
  // Characters outside the alphabet map to -1.
  for (auto& v : t) v = -1;
  const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(a[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr auto kTable = MakeTable();

size_t Base64(const char* p, size_t n, uint8_t* out) {
  size_t o = 0;
  size_t i = 0;
  while (n > 0 && p[n - 1] == '=') --n;
  // Each group of 4 characters carries 24 bits, which become 3 output bytes.
  for (; i + 4 <= n; i += 4) {
    const uint32_t v = (uint32_t(kTable[uint8_t(p[i])]) << 18) | (uint32_t(kTable[uint8_t(p[i + 1])]) << 12) |
                       (uint32_t(kTable[uint8_t(p[i + 2])]) << 6) | uint32_t(kTable[uint8_t(p[i + 3])]);
    out[o++] = uint8_t(v >> 16);
    out[o++] = uint8_t(v >> 8);
    out[o++] = uint8_t(v);
  }
  uint32_t v = 0;
  int bits = 0;
  // A leftover of 2 characters gives 12 bits and 1 byte; 3 characters give 18 bits and 2 bytes.
  // With 2 characters, bits reaches 12 on the second, drops to 4, and v >> 4 is written.
  for (; i < n; ++i) {
    v = (v << 6) | uint32_t(kTable[uint8_t(p[i])]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out[o++] = uint8_t(v >> bits);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) return 1;
  // The clock starts before the decompressor and buffers are allocated, so total_s includes setup.
  const auto t0 = std::chrono::steady_clock::now();
  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  // The file is read in 8 MiB blocks. raw holds one array's decoded base64, and out is the 64 MiB
  // inflate target.
  std::vector<char> buf(8u << 20);
  std::vector<uint8_t> raw(8u << 20), out(64u << 20);
  size_t have = 0, arrays = 0, bytes_out = 0;
  for (;;) {
    const size_t n = std::fread(buf.data() + have, 1, buf.size() - have, f);
    have += n;
    size_t pos = 0;
    for (;;) {
      const char* open = static_cast<const char*>(memmem(buf.data() + pos, have - pos, "<binary>", 8));
      if (!open) break;
      const char* start = open + 8;
      const char* close = static_cast<const char*>(std::memchr(start, '<', have - static_cast<size_t>(start - buf.data())));
      if (!close) break;
      const size_t len = Base64(start, static_cast<size_t>(close - start), raw.data());
      size_t actual = 0;
      // When zlib inflation fails, the array counts as uncompressed and adds its base64-decoded
      // length.
      if (libdeflate_zlib_decompress(d, raw.data(), len, out.data(), out.size(), &actual) == LIBDEFLATE_SUCCESS) {
        bytes_out += actual;
      } else {
        bytes_out += len;  // uncompressed arrays
      }
      ++arrays;
      // The next search resumes at the '<' that closed this array.
      pos = static_cast<size_t>(close - buf.data());
    }
    // Keep the unfinished tail (at most one array) for the next block.
    const size_t keep_from = [&] {
      const char* last = nullptr;
      // Every "<binary>" at or after pos lacks its closing '<' in this block, so the last one
      // found starts the unfinished array.
      for (size_t p = pos; p + 8 <= have;) {
        const char* o = static_cast<const char*>(memmem(buf.data() + p, have - p, "<binary>", 8));
        if (!o) break;
        last = o;
        p = static_cast<size_t>(o - buf.data()) + 1;
      }
      // With no open tag, the last 8 bytes are kept so that a tag split across blocks is still
      // found. For example, have = 100 keeps bytes 92 to 99.
      return last ? static_cast<size_t>(last - buf.data()) : (have > 8 ? have - 8 : 0);
    }();
    // At end of file the final bytes have already been scanned above, so the loop ends.
    if (n == 0) break;
    // The tail moves to the front so that the next fread appends directly after it.
    std::memmove(buf.data(), buf.data() + keep_from, have - keep_from);
    have -= keep_from;
  }
  const auto t1 = std::chrono::steady_clock::now();
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("arrays=%zu decoded_bytes=%zu total_s=%.3f peak_rss_mb=%.1f\n", arrays, bytes_out,
              std::chrono::duration<double>(t1 - t0).count(), usage.ru_maxrss / 1024.0);
  libdeflate_free_decompressor(d);
  std::fclose(f);
  return 0;
}
