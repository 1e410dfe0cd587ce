// The stamp of a data file: a sum over its bytes in order, eight at a time
// (the bytes after the last whole eight one by one), and their count.  A
// file's sum may be taken from its bytes as they are written, piece by
// piece, or read back from the file: the same bytes give the same sum.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvq::common {

class FileSum {
 public:
  // The next `n` bytes of the file.
  void add(const char* p, std::size_t n) {
    total_ += n;
    if (held_ > 0) {
      const std::size_t k = n < 8 - held_ ? n : 8 - held_;
      std::memcpy(part_ + held_, p, k);
      held_ += k;
      p += k;
      n -= k;
      if (held_ < 8) return;
      word(part_);
      held_ = 0;
    }
    std::uint64_t h = h_;
    for (; n >= 8; p += 8, n -= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      h = (h ^ w) * 0x100000001b3ull;
      h ^= h >> 29;
    }
    h_ = h;
    std::memcpy(part_, p, n);
    held_ = n;
  }
  // The sum of the bytes given so far; never 0.
  std::int32_t value() const {
    std::uint64_t h = h_;
    for (std::size_t i = 0; i < held_; ++i) h = (h ^ static_cast<unsigned char>(part_[i])) * 0x100000001b3ull;
    h ^= total_;
    const auto sum = static_cast<std::int32_t>(h ^ (h >> 32));
    return sum == 0 ? 1 : sum;
  }

 private:
  void word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    h_ = (h_ ^ w) * 0x100000001b3ull;
    h_ ^= h_ >> 29;
  }

  std::uint64_t h_ = 0x9e3779b97f4a7c15ull;
  std::uint64_t total_ = 0;
  char part_[8] = {};
  std::size_t held_ = 0;  // bytes of a word not yet whole
};

}  // namespace kvq::common
