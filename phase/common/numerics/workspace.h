// The numerical and the character workspace and their two allocators.
//
// Both workspaces are counted in 4-byte locations.  The numerical workspace
// is reached through four separate arrays of NUMSIZE entries (its views):
// RW8 (doubles), RW4 (floats), IW (integers) and LW (logicals held as 4-byte
// integers, true -1); the character workspace through CW8 (cells of 8
// characters) and CW4 (cells of 4) of CHARSIZE entries, and CW2, the 2-
// character cells of CW4's storage.  Each view keeps its own contents.
//
// NUMSPC and CHRSPC hand out blocks in order as 1-based pointers into the
// view that the block's kind names, advance a next-free counter (the
// workspace's own, or a caller's copy for a scratch block that is free again
// after the call), raise the high-water mark and stop the phase when the
// counter passes the limit:
//
//   kind 4: p = next,             next += n
//   kind 8: p = next / 2 + 1,     next += 2n + 1   (entry p spans locations
//                                                   2p-1 and 2p)
//   kind 2 (characters only): p = 2 next - 1, next += (n + 1) / 2
//   other kinds: p = next, no advance (a position only)
//
// The counters start at 10, so locations 1 to 9 are never handed out.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>

#include "common/text/report.h"

namespace kvq::common {

constexpr std::int32_t kLogicalTrue = -1;
constexpr std::int32_t kLogicalFalse = 0;

// A 1-based view of a block: v(i), or v(i, j) for a block stored column by
// column with leading dimension `ld`.  Indices are checked in debug builds.
template <class T>
class View1 {
 public:
  View1() = default;
  View1(T* base, std::int32_t n, std::int32_t ld = 0) : p_(base), n_(n), ld_(ld) {}

  T& operator()(std::int32_t i) const {
    assert(i >= 1 && i <= n_);
    return p_[i - 1];
  }
  T& operator()(std::int32_t i, std::int32_t j) const {
    assert(ld_ > 0 && i >= 1 && i <= ld_ && j >= 1);
    return (*this)(i + (j - 1) * ld_);
  }
  std::span<T> span() const { return {p_, static_cast<std::size_t>(n_)}; }
  T* data() const { return p_; }
  std::int32_t size() const { return n_; }
  bool empty() const { return n_ == 0; }

 private:
  T* p_ = nullptr;
  std::int32_t n_ = 0;
  std::int32_t ld_ = 0;
};

// A 1-based view of fixed-length character cells.
class CharView {
 public:
  CharView() = default;
  CharView(char* base, std::int32_t n, std::int32_t len) : p_(base), n_(n), len_(len) {}

  std::span<char> operator()(std::int32_t i) const {
    assert(i >= 1 && i <= n_);
    return {p_ + static_cast<std::size_t>(i - 1) * len_, static_cast<std::size_t>(len_)};
  }
  std::string_view str(std::int32_t i) const {
    auto c = (*this)(i);
    return {c.data(), c.size()};
  }
  // Stores `s` in cell i, blank-padded or cut to the cell's length.
  void set(std::int32_t i, std::string_view s) const;
  char* data() const { return p_; }
  std::int32_t size() const { return n_; }
  std::int32_t cell_length() const { return len_; }
  bool empty() const { return n_ == 0; }

 private:
  char* p_ = nullptr;
  std::int32_t n_ = 0;
  std::int32_t len_ = 0;
};

// Which phase's overflow texts the allocators use.
enum class WorkspacePhase { One, Two };

class Workspace {
 public:
  static constexpr std::int32_t kStart = 10;

  explicit Workspace(WorkspacePhase phase = WorkspacePhase::One) : phase(phase) {}

  // Creates the views with their initial values (zeros, LW true, blank
  // cells): IW and LW, then CW4 and CW8, then RW4 and RW8.  False, with no
  // views kept, when a size is not positive or the memory cannot be had.
  // A view costs no time or memory beyond what is used of it: the zeroed
  // views come from the system as untouched pages, and LW and the character
  // views receive their fill the first time a block reaches into them.
  bool create(std::int32_t numsize, std::int32_t charsize);
  bool created() const { return iw_ != nullptr; }

  WorkspacePhase phase;
  std::int32_t NUMSIZE = 0, CHARSIZE = 0;  // limits, in 4-byte locations
  std::int32_t NUMNEXT = kStart, CHARNEXT = kStart;
  std::int32_t NUMHIGH = kStart, CHARHIGH = kStart;

  // Blocks: n entries from pointer p (no entries: an empty view).
  View1<double> RW8(std::int32_t p, std::int32_t n, std::int32_t ld = 0) const;
  View1<float> RW4(std::int32_t p, std::int32_t n, std::int32_t ld = 0) const;
  View1<std::int32_t> IW(std::int32_t p, std::int32_t n, std::int32_t ld = 0) const;
  View1<std::int32_t> LW(std::int32_t p, std::int32_t n, std::int32_t ld = 0) const;
  CharView CW8(std::int32_t p, std::int32_t n) const;
  CharView CW4(std::int32_t p, std::int32_t n) const;
  CharView CW2(std::int32_t p, std::int32_t n) const;  // 2-character cells of CW4

  // The figures of the completion lines, in bytes (64-bit: 4 x a count near
  // the 32-bit limit does not fit 32 bits).
  std::int64_t num_bytes_used() const { return 4 * static_cast<std::int64_t>(NUMHIGH); }
  std::int64_t num_bytes_size() const { return 4 * static_cast<std::int64_t>(NUMSIZE); }
  std::int64_t char_bytes_used() const { return 4 * static_cast<std::int64_t>(CHARHIGH); }
  std::int64_t char_bytes_size() const { return 4 * static_cast<std::int64_t>(CHARSIZE); }

 private:
  // The views' memory is mapped from the system a page at a time as it is
  // first touched, zeros till then.
  struct Free {
    Free() noexcept : bytes(0) {}
    explicit Free(std::size_t b) noexcept : bytes(b) {}
    void operator()(void* p) const;
    std::size_t bytes;
  };
  template <class T>
  using Buf = std::unique_ptr<T[], Free>;
  // n elements of zeros, or none when the system has no room.
  template <class T>
  static Buf<T> zeroed(std::int64_t n);
  void check_block(std::int32_t p, std::int64_t n, std::int64_t size) const;
  // Fills the not yet filled part of a view up to `upto` elements.
  template <class T>
  static void fill_to(T* base, std::int64_t& filled, std::int64_t upto, T value);


  Buf<double> rw8_;
  Buf<float> rw4_;
  Buf<std::int32_t> iw_, lw_;
  Buf<char> cw8_, cw4_;
  // Elements of LW, CW4 and CW8 that hold their initial fill so far.
  mutable std::int64_t lw_filled_ = 0, cw4_filled_ = 0, cw8_filled_ = 0;
};

// The allocators.  `next` is the workspace's counter or a copy of it;
// `limit` the workspace's size.  A negative n, or an advance past the limit
// (computed without 32-bit overflow), writes the overflow line to the
// listing and the console and stops the phase.
void NUMSPC(Workspace& ws, Report& out, std::int32_t& p, std::int32_t kind, std::int32_t n,
            std::int32_t& next, std::int32_t limit);
void CHRSPC(Workspace& ws, Report& out, std::int32_t& p, std::int32_t kind, std::int32_t n,
            std::int32_t& next, std::int32_t limit);

// A table kept outside the workspace is sized only when the numerical
// workspace could have held it: `words` 4-byte locations above what is free
// stop the phase as NUMSPC does, without touching the counters.
void check_outside_table(Workspace& ws, Report& out, std::int64_t words);

// Shorthands on the workspace's own counters; they return the pointer.
inline std::int32_t NUMSPC(Workspace& ws, Report& out, std::int32_t kind, std::int32_t n) {
  std::int32_t p = 0;
  NUMSPC(ws, out, p, kind, n, ws.NUMNEXT, ws.NUMSIZE);
  return p;
}
inline std::int32_t CHRSPC(Workspace& ws, Report& out, std::int32_t kind, std::int32_t n) {
  std::int32_t p = 0;
  CHRSPC(ws, out, p, kind, n, ws.CHARNEXT, ws.CHARSIZE);
  return p;
}

}  // namespace kvq::common
