// The calibration data of a subtest held in memory.
#pragma once

#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>
#include <vector>

namespace kvq::p2 {

// An allocator whose elements start without a value (plain bytes and
// numbers left as they are): arrays that are written whole before they are
// read cost no pass of zeros.  A large array takes its pages from the
// system all at once, rather than a fault at the first touch of each.
template <class T>
struct LeftUnset : std::allocator<T> {
  static constexpr std::size_t kMapped = std::size_t{1} << 18;  // bytes
  template <class U>
  struct rebind {
    using other = LeftUnset<U>;
  };
  LeftUnset() = default;
  template <class U>
  LeftUnset(const LeftUnset<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n * sizeof(T) < kMapped) return std::allocator<T>::allocate(n);
    void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kMapped) {
      std::allocator<T>::deallocate(p, n);
    } else {
      ::munmap(p, n * sizeof(T));
    }
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    if constexpr (sizeof...(A) == 0) {
      ::new (static_cast<void*>(p)) U;
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
  }
};

// The calibration data of a subtest held in memory: one row per examinee in
// file order, the responses to the subtest's nitt items (main items first,
// then variant items) in one byte each, items contiguous.  The byte says
// what the tried and right values are: kNotTried (both 0), kRight (tried 1,
// right 1), kWrong (tried 1, right 0), or kOther (any other pair, an omit
// or a fraction: its two 4-byte reals are kept aside, examinee by examinee
// in item order).
struct CalibData {
  static constexpr uint8_t kNotTried = 0, kRight = 1, kWrong = 2, kOther = 3;
  // A kOther pair: its item (from 0) and values.
  struct Other {
    int32_t item;
    float tried, right;
  };

  int nitems = 0;
  std::vector<int> group;        // 1-based
  std::vector<float> weight;     // case weight
  std::vector<float> post_mean;  // external posterior mean (when used)
  std::vector<float> post_sd;    // external posterior S.D. (when used)

  int count() const { return static_cast<int>(group.size()); }
  // Room for n examinees, so that adding them moves nothing.
  void reserve(std::size_t n) {
    group.reserve(n);
    weight.reserve(n);
    codes_.reserve(n * static_cast<std::size_t>(std::max(nitems, 0)));
  }
  // True when every response is one of the three common pairs (no kOther):
  // the bytes alone then say every tried and right value.
  bool all_common() const { return others_.empty(); }
  // Appends one examinee; `t` and `r` hold nitems values each.
  void add(int g, float w, std::span<const float> t, std::span<const float> r);
  // The bytes of `n` tried and right values into `c`, as add stores them
  // (on any thread); returns how many are kOther.
  static int code_values(int n, const float* t, const float* r, uint8_t* c);
  // add, with the bytes that code_values made of `t` and `r`.
  void add_coded(int g, float w, const uint8_t* c, int others, std::span<const float> t,
                 std::span<const float> r);
  // Room for the response bytes of examinees up to row `rows` (from 0),
  // their bytes unset: rows at or after count() may be written in place, on
  // any thread, before add_row takes them (nothing else may add meanwhile).
  // Returns row 0.
  uint8_t* room_for_rows(std::size_t rows) {
    const std::size_t n = rows * static_cast<std::size_t>(std::max(nitems, 0));
    if (codes_.size() < n) codes_.resize(n);
    return codes_.data();
  }
  // Appends an examinee whose nitems bytes were written at row `row` (at or
  // after count()) of the room: they move to his row, count(); `others` are
  // his kOther pairs in item order.
  void add_row(int g, float w, std::size_t row, std::span<const Other> others);
  // The nitems response bytes of examinee e.
  const uint8_t* codes(int e) const {
    return codes_.data() + static_cast<std::size_t>(nitems) * static_cast<std::size_t>(e);
  }
  // Tried and right of examinee e on item j (right -1 or less: omitted).
  void values(int e, int j, float& t, float& r) const {
    const uint8_t c = codes(e)[j];
    if (c != kOther) {
      t = c == kNotTried ? 0.0f : 1.0f;
      r = c == kRight ? 1.0f : 0.0f;
      return;
    }
    const Other& o = other(e, j);
    t = o.tried;
    r = o.right;
  }
  float tried(int e, int j) const {
    float t, r;
    values(e, j, t, r);
    return t;
  }
  float right(int e, int j) const {
    float t, r;
    values(e, j, t, r);
    return r;
  }

 private:
  const Other& other(int e, int j) const;
  // Room for row count() of the bytes, its bytes unset.
  uint8_t* next_row() {
    const std::size_t ni = static_cast<std::size_t>(nitems), at = group.size() * ni;
    if (codes_.size() < at + ni) codes_.resize(at + ni);
    return codes_.data() + at;
  }
  std::vector<uint8_t, LeftUnset<uint8_t>> codes_;  // n x nitems, perhaps room for more
  std::vector<Other> others_;             // the kOther pairs
  // n + 1: examinee e's pairs from other_start_[e]; empty while there is
  // no pair (the data of right and wrong responses alone).
  std::vector<std::size_t> other_start_;
  // Closes the pairs of the examinee just added.
  void close_row() {
    if (other_start_.empty()) {
      if (others_.empty()) return;
      other_start_.assign(group.size(), 0);  // he has the first pairs
    }
    other_start_.push_back(others_.size());
  }
};

inline int CalibData::code_values(int n, const float* t, const float* r, uint8_t* c) {
  // Without branches, so that the loops run over whole vectors: a pair that
  // is neither (0, 0) nor (1, 1) nor (1, 0) is kOther.
  for (int j = 0; j < n; ++j) {
    const float tj = t[j], rj = r[j];
    const int none = (tj == 0.0f) & (rj == 0.0f), one = tj == 1.0f;
    c[j] = static_cast<uint8_t>(3 - 3 * none - 2 * (one & (rj == 1.0f)) - (one & (rj == 0.0f)));
  }
  int others = 0;
  for (int j = 0; j < n; ++j) others += c[j] == kOther;
  return others;
}

inline void CalibData::add_coded(int g, float w, const uint8_t* c, int others, std::span<const float> t,
                                 std::span<const float> r) {
  std::copy_n(c, nitems, next_row());
  group.push_back(g);
  weight.push_back(w);
  for (int j = 0; others > 0 && j < nitems; ++j) {
    if (c[j] == kOther) others_.push_back({j, t[static_cast<std::size_t>(j)], r[static_cast<std::size_t>(j)]});
  }
  close_row();
}

inline void CalibData::add_row(int g, float w, std::size_t row, std::span<const Other> others) {
  const std::size_t ni = static_cast<std::size_t>(nitems);
  uint8_t* to = next_row();
  if (row != group.size()) std::copy_n(codes_.data() + row * ni, ni, to);
  group.push_back(g);
  weight.push_back(w);
  others_.insert(others_.end(), others.begin(), others.end());
  close_row();
}

inline void CalibData::add(int g, float w, std::span<const float> t, std::span<const float> r) {
  thread_local std::vector<uint8_t> c;
  c.resize(static_cast<std::size_t>(nitems));
  const int others = code_values(nitems, t.data(), r.data(), c.data());
  add_coded(g, w, c.data(), others, t, r);
}

inline const CalibData::Other& CalibData::other(int e, int j) const {
  const auto first = others_.begin() + static_cast<std::ptrdiff_t>(other_start_[static_cast<std::size_t>(e)]);
  const auto last = others_.begin() + static_cast<std::ptrdiff_t>(other_start_[static_cast<std::size_t>(e) + 1]);
  return *std::lower_bound(first, last, j, [](const Other& o, int item) { return o.item < item; });
}

}  // namespace kvq::p2
