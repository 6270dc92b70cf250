/*
 * Checks the MD5 digest and its text form against fixed answers and against OpenSSL. HexOf passes
 * narrow bytes through stats::Md5 and app::DigestToHex, so a case can be written as a string and
 * compared as lower-case hex. The OpenSSL comparison works on raw digests instead, and the
 * wide-text test goes through stats::Md5Hex.
 */
#include "stats/md5.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/text.h"

namespace {

std::wstring HexOf(const std::string& bytes) {
  const auto digest =
      stats::Md5(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  return app::DigestToHex(digest);
}

// The test suite of RFC 1321, appendix A.5.
TEST(Md5, MatchesTheReferenceSuite) {
  const struct {
    std::string input;
    std::wstring digest;
  } cases[] = {
      {"", L"d41d8cd98f00b204e9800998ecf8427e"},
      {"a", L"0cc175b9c0f1b6a831c399e269772661"},
      {"abc", L"900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", L"f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", L"c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       L"d174ab98d277d9f5a5611c2c9f419d9f"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexOf(c.input), c.digest) << c.input;
  std::string digits;
  // Eighty bytes are more than one 64-byte block, so the state has to carry over from the first
  // block to the second.
  for (int i = 0; i < 8; ++i) digits += "1234567890";
  EXPECT_EQ(HexOf(digits), L"57edf4a22be3c955ac49da2e2107b67a");
}

// Every length around the padding boundaries, against an independent
// implementation.
TEST(Md5, AgreesWithOpenSslAcrossBlockBoundaries) {
  // The fixed seed gives the same bytes in each run, so a length that fails can be repeated.
  std::mt19937 random(1321);
  // Padding adds at least 9 bytes (0x80 and the 8-byte length): 55 bytes still fit one block and
  // 56 need a second. The same step comes again between 119 and 120.
  for (std::size_t length = 0; length <= 200; ++length) {
    std::vector<std::uint8_t> bytes(length);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    unsigned char expected[16];
    unsigned int size = 0;
    ASSERT_EQ(EVP_Digest(bytes.data(), bytes.size(), expected, &size, EVP_md5(), nullptr), 1);
    const auto actual = stats::Md5(bytes);
    EXPECT_EQ(0, std::memcmp(actual.data(), expected, 16)) << "length " << length;
  }
}

TEST(Md5Hex, DigestsTheNarrowFormOfWideText) {
  EXPECT_EQ(stats::Md5Hex(L""), L"d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(stats::Md5Hex(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
  // Non-ASCII text is digested as its narrow (UTF-8) bytes, no terminator.
  EXPECT_EQ(stats::Md5Hex(L"网吧"), HexOf("\xE7\xBD\x91\xE5\x90\xA7"));
}

}  // namespace
