/*
 * Started threads, and the caller in finish(), each pass through run(), where the worker draws
 * chunks from next(). An exception is kept there, since one leaving a thread would terminate the
 * program.
 */
#include "common/kernels/chunk_pool.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace kvq::common {

int thread_count(std::initializer_list<const char*> names, int cap) {
  for (const char* name : names) {
    const char* v = std::getenv(name);
    if (v == nullptr) continue;
    if (const std::optional<int> n = threads_named(v)) return *n;
    // A set variable with a bad value, such as "0" or "8x", ends the search; later names are not
    // tried.
    break;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(std::min(hw, static_cast<unsigned>(cap)));
}

std::optional<int> threads_named(const char* value) {
  int n = 0;
  const char* end = value + std::strlen(value);
  const auto [p, ec] = std::from_chars(value, end, n);
  if (ec == std::errc() && p == end && n >= 1 && n <= 256) return n;
  return std::nullopt;
}

ChunkPool::ChunkPool(int nchunk, int started, Worker worker) : nchunk_(nchunk), worker_(std::move(worker)) {
  threads_.reserve(static_cast<std::size_t>(std::max(started, 0)));
  try {
    for (int t = 0; t < started; ++t) threads_.emplace_back([this] { run(); });
  } catch (...) {
    // The destructor does not run when the constructor throws, so the threads already started are
    // stopped and joined here.
    failed_ = true;
    join();
    throw;
  }
}

ChunkPool::~ChunkPool() { join(); }

int ChunkPool::next() {
  if (failed_) return -1;
  const int c = next_++;
  return c < nchunk_ ? c : -1;
}

void ChunkPool::run() {
  try {
    worker_(*this);
  } catch (...) {
    failed_ = true;
    const std::lock_guard<std::mutex> lock(mu_);
    if (!error_) error_ = std::current_exception();
  }
}

void ChunkPool::join() {
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
}

void ChunkPool::finish(bool caller_works) {
  if (caller_works) run();
  join();
  // After join() no thread can still write error_, so it is read without mu_.
  if (error_) std::rethrow_exception(error_);
}

}  // namespace kvq::common
