// Work in fixed chunks over a few threads: the threads take the chunk
// numbers in order from one counter, so that every chunk runs once, on some
// thread; the caller combines the chunks' results in chunk order afterwards,
// so that no figure depends on the thread count.
//
// A chunk that throws stops the hand-out of further chunks; once every
// thread has ended, the first exception is thrown again in the caller.  The
// destructor waits for the threads too, so a pool left by an exception of
// the caller's own work never leaves a thread running.
#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kvq::common {

// The threads of a program's parallel passes: the first of the environment
// variables `names` that is set, when it holds a whole number from 1 to 256,
// else the processor count, at most `cap` (1 when it is not known).
int thread_count(std::initializer_list<const char*> names, int cap);
// The thread count a variable's value names: a whole number from 1 to 256.
std::optional<int> threads_named(const char* value);

class ChunkPool {
 public:
  // The worker of every thread: it takes chunks with next() until it gets -1.
  using Worker = std::function<void(ChunkPool&)>;

  // Hands out chunks 0..nchunk-1; starts `started` threads running `worker`.
  ChunkPool(int nchunk, int started, Worker worker);
  ChunkPool(const ChunkPool&) = delete;
  ChunkPool& operator=(const ChunkPool&) = delete;
  ~ChunkPool();

  // The next chunk, or -1 when all are handed out or a chunk has failed.
  int next();
  // Runs the worker on the calling thread too (when `caller_works`), waits
  // for every thread and throws the first exception of any worker.
  void finish(bool caller_works = true);

 private:
  void run();
  void join();

  const int nchunk_;
  Worker worker_;
  std::atomic<int> next_{0};
  std::atomic<bool> failed_{false};
  std::mutex mu_;
  std::exception_ptr error_;
  std::vector<std::thread> threads_;
};

// Runs `worker` on `threads` threads, the caller's among them, over chunks
// 0..nchunk-1 (see ChunkPool).
inline void run_chunks(int nchunk, int threads, const ChunkPool::Worker& worker) {
  ChunkPool pool(nchunk, threads > 1 ? threads - 1 : 0, worker);
  pool.finish(true);
}

}  // namespace kvq::common
