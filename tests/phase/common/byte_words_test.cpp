// Response bytes eight at a time: the count of bytes that hold 1 in a word
// of 0 and 1 bytes is the word's count of bits, for every such word.
#include "common/kernels/byte_words.h"

#include <gtest/gtest.h>

#include <bit>

namespace kvq::testing {
namespace {

TEST(ByteWords, OnesInBytesCountsTheBytesOfOne) {
  // Every word of 0 and 1 bytes: bit b of the pattern sets byte b.
  for (unsigned pattern = 0; pattern < 256; ++pattern) {
    std::uint64_t x = 0;
    for (int b = 0; b < 8; ++b) x |= static_cast<std::uint64_t>(pattern >> b & 1u) << (8 * b);
    EXPECT_EQ(common::ones_in_bytes(x), std::popcount(pattern)) << pattern;
  }
}

}  // namespace
}  // namespace kvq::testing
