// Response bytes eight at a time in 64-bit words, for tests over many items
// without a jump per item: byte b of a word holds byte 8 w + b of the run
// (x86-64 and the other little-endian targets).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kvq::common {

static_assert(std::endian::native == std::endian::little);

// The top and the lowest bit of every byte.
inline constexpr uint64_t kByteTops = 0x8080808080808080u, kByteOnes = 0x0101010101010101u;

// The bytes p[0..n) (n at most 8) in a word, the places past n 0.
inline uint64_t byte_word(const uint8_t* p, int n) {
  if (n >= 8) {
    uint64_t x;
    std::memcpy(&x, p, 8);
    return x;
  }
  // In pieces of 4, 2 and 1: no call for a copy of a length not known here.
  uint64_t x = 0;
  int b = 0;
  if (n & 4) {
    uint32_t y;
    std::memcpy(&y, p, 4);
    x = y;
    b = 4;
  }
  if (n & 2) {
    uint16_t y;
    std::memcpy(&y, p + b, 2);
    x |= static_cast<uint64_t>(y) << (8 * b);
    b += 2;
  }
  if (n & 1) x |= static_cast<uint64_t>(p[b]) << (8 * b);
  return x;
}

// use(w, x) for the words w of the bytes c[0..n): x = byte_word(c + 8 w, ...).
template <class Use>
void for_byte_words(const uint8_t* c, int n, Use use) {
  int w = 0;
  for (; 8 * w + 8 <= n; ++w) use(w, byte_word(c + 8 * w, 8));
  if (8 * w < n) use(w, byte_word(c + 8 * w, n - 8 * w));
}

// For bytes of 0 to 3 (the response codes): 1 in the bytes that hold the
// value, 0 in the others.
inline uint64_t bytes_0(uint64_t x) { return ~(x | x >> 1) & kByteOnes; }
inline uint64_t bytes_1(uint64_t x) { return x & ~(x >> 1) & kByteOnes; }
inline uint64_t bytes_3(uint64_t x) { return x & x >> 1 & kByteOnes; }

// The number of bytes that hold 1 in a word whose bytes hold 0 or 1 (one
// multiplication, where a count of bits may be a call).
inline int ones_in_bytes(uint64_t x) { return static_cast<int>((x * kByteOnes) >> 56); }

}  // namespace kvq::common
