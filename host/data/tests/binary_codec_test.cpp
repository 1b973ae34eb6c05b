// The array codecs against Python's base64/zlib behaviour, case by case.

#include <gtest/gtest.h>

#include "binary_codec.h"

namespace velmora::data::codec {
namespace {

// Each case runs DecodeBase64, which returns nothing when it accepts the text and a reason when it
// rejects it; the decoded bytes are checked only when the text is accepted.
TEST(Base64, AcceptsOnlyWellFormedText) {
  struct Case {
    const char* text;
    const char* bytes;   // expected decoded bytes, or nullptr when rejected
    const char* reason;  // part of the rejection reason
  };
  // Spaces, CR and LF are skipped before the length check, so "TWFu\nTWFu\r\n" counts 8 characters
  // and gives "ManMan". '=' may only end the text, and at most two of them.
  const Case cases[] = {
      {"", "", ""},
      {"TQ==", "M", ""},
      {"TWE=", "Ma", ""},
      {"TWFu", "Man", ""},
      {"TWFu\nTWFu\r\n", "ManMan", ""},
      {" TW Fu ", "Man", ""},
      {"TWF", nullptr, "multiple of 4"},
      {"TW!u", nullptr, "invalid base64 character '!'"},
      {"TW-u", nullptr, "invalid base64 character '-'"},  // URL-safe alphabet is not mzML's
      {"TQ==TWFu", nullptr, "after '=' padding"},
      {"T===", nullptr, "padding"},
      {"TWFuT===", nullptr, "padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> out;
    const auto why = DecodeBase64(c.text, out);
    if (c.bytes) {
      ASSERT_FALSE(why) << *why;
      EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes);
    } else {
      ASSERT_TRUE(why);
      EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
    }
  }
  const std::string all = "any carnal pleasure.";
  std::vector<uint8_t> back;
  // A round trip of 20 bytes makes 7 groups, which is 28 characters ending in one '='.
  ASSERT_FALSE(DecodeBase64(EncodeBase64(reinterpret_cast<const uint8_t*>(all.data()), all.size()), back));
  EXPECT_EQ(std::string(back.begin(), back.end()), all);
}

TEST(Inflate, StopsAtTheAllowedSize) {
  // A megabyte of zeros deflates to very little, so a 1000-byte limit must stop the inflation long
  // before it ends.
  std::vector<uint8_t> zeros(1 << 20, 0);
  const auto packed = Deflate(zeros.data(), zeros.size());
  std::vector<uint8_t> out;
  EXPECT_FALSE(Inflate(packed, zeros.size(), out));
  EXPECT_EQ(out.size(), zeros.size());
  const auto why = Inflate(packed, 1000, out);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("beyond the declared array length"), std::string::npos);
  auto broken = packed;
  // Flipping a middle byte only has to produce some reason, whatever its wording.
  broken[broken.size() / 2] ^= 0xFF;
  EXPECT_TRUE(Inflate(broken, zeros.size(), out));
}

TEST(Numpress, ShortOrCorruptPayloadsAreRejected) {
  std::vector<double> out;
  // Five-byte linear and nine-byte slof payloads are refused, while an empty payload yields no
  // values.
  EXPECT_TRUE(DecodeNumpress(Numpress::kLinear, {1, 2, 3, 4, 5}, out));
  EXPECT_TRUE(DecodeNumpress(Numpress::kSlof, {1, 2, 3, 4, 5, 6, 7, 8, 9}, out));
  EXPECT_FALSE(DecodeNumpress(Numpress::kLinear, {}, out));
  EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace velmora::data::codec
