#pragma once
// Encodings of mzML binary arrays: base64, zlib, MS-Numpress.
//
// Decoders never trust declared sizes further than the caller allows: inflate stops
// at `max_bytes`, so a small compressed payload cannot expand into gigabytes. All
// decoders return nothing on damaged input; the caller names file and spectrum.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::data::codec {

// Strict base64 (RFC 4648 alphabet, '=' padding only at the end, whitespace
// ignored, length a multiple of 4). Returns the reason on failure.
std::optional<std::string> DecodeBase64(std::string_view text, std::vector<uint8_t>& out);
std::string EncodeBase64(const uint8_t* data, size_t size);

// zlib stream -> bytes, at most max_bytes of output. Returns the reason on failure
// (corrupt stream, more output than allowed).
std::optional<std::string> Inflate(std::span<const uint8_t> in, size_t max_bytes,
                                   std::vector<uint8_t>& out);
// The same for a stream whose length nothing states: the buffer grows from a guess
// towards max_bytes, so a short stream under a generous limit takes only what it needs.
std::optional<std::string> InflateUnknownLength(std::span<const uint8_t> in, size_t max_bytes,
                                                std::vector<uint8_t>& out);
// zlib stream of the bytes; level 1 (fastest) to 12 (smallest).
std::vector<uint8_t> Deflate(const uint8_t* data, size_t size, int level = 6);

enum class Numpress { kNone, kLinear, kPic, kSlof };
// Decodes a numpress byte stream; returns the reason on failure.
std::optional<std::string> DecodeNumpress(Numpress kind, const std::vector<uint8_t>& in,
                                          std::vector<double>& out);
// Largest byte size a numpress encoding of `values` numbers can have.
size_t NumpressMaxBytes(Numpress kind, size_t values);

}  // namespace velmora::data::codec
