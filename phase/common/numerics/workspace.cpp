#include "common/numerics/workspace.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "common/text/stop.h"

namespace kvq::common {

void CharView::set(std::int32_t i, std::string_view s) const {
  auto c = (*this)(i);
  std::size_t k = std::min(s.size(), c.size());
  std::memcpy(c.data(), s.data(), k);
  std::memset(c.data() + k, ' ', c.size() - k);
}

namespace {

// Bytes of memory the machine has; a request beyond it is refused rather
// than left to fail page by page later.
std::int64_t machine_bytes() {
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(pages) * page;
}

}  // namespace

void Workspace::Free::operator()(void* p) const {
  if (p != nullptr) ::munmap(p, bytes);
}

// Pages of the system's that cost nothing until used (an allocation from
// the heap would be cleared, and so touched, whole).
template <class T>
Workspace::Buf<T> Workspace::zeroed(std::int64_t n) {
  const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return Buf<T>(nullptr, Free());
  return Buf<T>(static_cast<T*>(p), Free(bytes));
}

bool Workspace::create(std::int32_t numsize, std::int32_t charsize) {
  rw8_.reset(); rw4_.reset(); iw_.reset(); lw_.reset(); cw8_.reset(); cw4_.reset();
  NUMSIZE = CHARSIZE = 0;
  if (numsize <= 0 || charsize <= 0) return false;
  const std::int64_t n = numsize, c = charsize;
  const std::int64_t bytes = n * (8 + 4 + 4 + 4) + c * (8 + 4);
  if (bytes > machine_bytes()) return false;

  // Zeroed views cost nothing until used; LW and the character views get
  // their fill as blocks reach into them (fill_to).
  lw_filled_ = cw4_filled_ = cw8_filled_ = 0;
  iw_ = zeroed<std::int32_t>(n);
  if (iw_) lw_ = zeroed<std::int32_t>(n);
  if (lw_) cw4_ = zeroed<char>(c * 4);
  if (cw4_) cw8_ = zeroed<char>(c * 8);
  if (cw8_) rw4_ = zeroed<float>(n);
  if (rw4_) rw8_ = zeroed<double>(n);
  if (!rw8_) {
    rw8_.reset(); rw4_.reset(); iw_.reset(); lw_.reset(); cw8_.reset(); cw4_.reset();
    return false;
  }
  NUMSIZE = numsize;
  CHARSIZE = charsize;
  return true;
}

template <class T>
void Workspace::fill_to(T* base, std::int64_t& filled, std::int64_t upto, T value) {
  // Threads of a phase may take views at once; the fill is done once, under
  // a lock, and a view already filled costs one atomic read.
  if (std::atomic_ref<std::int64_t>(filled).load(std::memory_order_acquire) >= upto) return;
  static std::mutex m;
  const std::lock_guard lock(m);
  const std::int64_t from = std::atomic_ref<std::int64_t>(filled).load(std::memory_order_relaxed);
  if (from >= upto) return;
  std::fill(base + from, base + upto, value);
  std::atomic_ref<std::int64_t>(filled).store(upto, std::memory_order_release);
}

void Workspace::check_block(std::int32_t p, std::int64_t n, std::int64_t size) const {
  if (n < 0 || (n > 0 && (p < 1 || p - 1 + n > size))) {
    throw std::out_of_range("workspace block outside its view");
  }
}

View1<double> Workspace::RW8(std::int32_t p, std::int32_t n, std::int32_t ld) const {
  if (n == 0) return {};
  check_block(p, n, NUMSIZE);
  return {rw8_.get() + (p - 1), n, ld};
}
View1<float> Workspace::RW4(std::int32_t p, std::int32_t n, std::int32_t ld) const {
  if (n == 0) return {};
  check_block(p, n, NUMSIZE);
  return {rw4_.get() + (p - 1), n, ld};
}
View1<std::int32_t> Workspace::IW(std::int32_t p, std::int32_t n, std::int32_t ld) const {
  if (n == 0) return {};
  check_block(p, n, NUMSIZE);
  return {iw_.get() + (p - 1), n, ld};
}
View1<std::int32_t> Workspace::LW(std::int32_t p, std::int32_t n, std::int32_t ld) const {
  if (n == 0) return {};
  check_block(p, n, NUMSIZE);
  fill_to(lw_.get(), lw_filled_, static_cast<std::int64_t>(p) - 1 + n, kLogicalTrue);
  return {lw_.get() + (p - 1), n, ld};
}
CharView Workspace::CW8(std::int32_t p, std::int32_t n) const {
  if (n == 0) return {};
  check_block(p, n, CHARSIZE);
  fill_to(cw8_.get(), cw8_filled_, (static_cast<std::int64_t>(p) - 1 + n) * 8, ' ');
  return {cw8_.get() + static_cast<std::size_t>(p - 1) * 8, n, 8};
}
CharView Workspace::CW4(std::int32_t p, std::int32_t n) const {
  if (n == 0) return {};
  check_block(p, n, CHARSIZE);
  fill_to(cw4_.get(), cw4_filled_, (static_cast<std::int64_t>(p) - 1 + n) * 4, ' ');
  return {cw4_.get() + static_cast<std::size_t>(p - 1) * 4, n, 4};
}
CharView Workspace::CW2(std::int32_t p, std::int32_t n) const {
  if (n == 0) return {};
  check_block(p, n, 2 * static_cast<std::int64_t>(CHARSIZE));
  fill_to(cw4_.get(), cw4_filled_, (static_cast<std::int64_t>(p) - 1 + n) * 2, ' ');
  return {cw4_.get() + static_cast<std::size_t>(p - 1) * 2, n, 2};
}

namespace {

std::int32_t clamp32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// Common steps of both allocators; `two` admits kind 2 (character cells of
// 2).  Returns true when the advanced counter lies within the limit.
bool advance(std::int32_t& p, std::int32_t kind, std::int32_t n, std::int32_t& next,
             std::int32_t limit, std::int32_t& high, bool two) {
  const std::int64_t at = next;
  std::int64_t step = 0;
  if (kind == 4) {
    p = next;
    step = n;
  } else if (kind == 8) {
    p = next / 2 + 1;
    step = 2 * static_cast<std::int64_t>(n) + 1;
  } else if (kind == 2 && two) {
    p = clamp32(2 * at - 1);
    step = (static_cast<std::int64_t>(n) + 1) / 2;
  } else {
    p = next;
    if (at > high) high = next;
    return at <= limit;
  }
  if (n < 0) return false;  // a block may never reach back over earlier ones
  const std::int64_t to = at + step;
  next = clamp32(to);
  if (to > high) high = clamp32(to);
  return to <= limit;
}

// The line after an overflow: the locations the step that ran out needed,
// and the size (CHAR= or NUM= on the command line, in units of 1024) that
// holds them.  Later steps may need more.  Nothing for a size no workspace
// can have.
void say_needed(Report& out, std::int64_t needed, std::int32_t limit, std::string_view word) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (needed <= limit || needed >= kMax) return;
  static const Layout line("(' ***** THIS STEP NEEDS',I11,' LOCATIONS: RUN AGAIN WITH ',A,'=',I7,' OR MORE *****')");
  const Arg args[] = {static_cast<long long>(needed), word, static_cast<long long>((needed + 1023) / 1024)};
  out.write(Route::ListingThenConsole, line, args);
}

[[noreturn]] void numeric_overflow(const Workspace& ws, Report& out, std::int32_t limit,
                                   std::int64_t needed) {
  if (ws.phase == WorkspacePhase::One) {
    static const Layout line("(' ***** NOT ENOUGH NUMERICAL SPACE--',I8,' 4 BYTES LOCATIONS EXHAUSTED *****')");
    const Arg args[] = {limit};
    out.write(Route::ListingThenConsole, line, args);
    say_needed(out, needed, limit, "NUM");
    stop_phase("RUN ABORTED");
  }
  static const Layout line("(' ***** NOT ENOUGH SPACE--',I8,' 4 BYTES LOCATIONS EXHAUSTED *****')");
  const Arg args[] = {limit};
  out.write(Route::ListingThenConsole, line, args);
  say_needed(out, needed, limit, "NUM");
  stop_phase("");
}

}  // namespace

void NUMSPC(Workspace& ws, Report& out, std::int32_t& p, std::int32_t kind, std::int32_t n,
            std::int32_t& next, std::int32_t limit) {
  if (!advance(p, kind, n, next, limit, ws.NUMHIGH, false)) numeric_overflow(ws, out, limit, n < 0 ? 0 : next);
}

void check_outside_table(Workspace& ws, Report& out, std::int64_t words) {
  if (words < 0 || words > std::int64_t{ws.NUMSIZE} - ws.NUMNEXT) {
    numeric_overflow(ws, out, ws.NUMSIZE, words < 0 ? 0 : ws.NUMNEXT + words);
  }
}

void CHRSPC(Workspace& ws, Report& out, std::int32_t& p, std::int32_t kind, std::int32_t n,
            std::int32_t& next, std::int32_t limit) {
  if (advance(p, kind, n, next, limit, ws.CHARHIGH, true)) return;
  static const Layout line("(' ***** NOT ENOUGH CHARACTER SPACE--',I8,' 4-BYTE LOCATIONS EXHAUSTED *****')");
  const Arg args[] = {limit};
  out.write(Route::ListingThenConsole, line, args);
  say_needed(out, n < 0 ? 0 : next, limit, "CHAR");
  stop_phase("ABORT KAVRO-QX BATCH JOB");
}

}  // namespace kvq::common
