// The chunk pool: every chunk once whatever the thread count, a worker's
// exception thrown again in the caller after every thread has ended, and
// the thread count from the environment.
#include "common/chunk_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kvq::common {
namespace {

TEST(ChunkPool, EveryChunkRunsOnceOnAnyThreadCount) {
  for (int threads : {1, 2, 3, 8}) {
    for (int nchunk : {0, 1, 5, 64}) {
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(nchunk));
      run_chunks(nchunk, threads, [&](ChunkPool& pool) {
        for (int c = pool.next(); c >= 0; c = pool.next()) ++runs[static_cast<std::size_t>(c)];
      });
      for (int c = 0; c < nchunk; ++c) EXPECT_EQ(runs[static_cast<std::size_t>(c)], 1) << threads << " " << c;
    }
  }
}

TEST(ChunkPool, WorkerExceptionReachesTheCallerAfterTheThreadsEnd) {
  for (int threads : {1, 4}) {
    std::atomic<int> done{0};
    try {
      run_chunks(100, threads, [&](ChunkPool& pool) {
        for (int c = pool.next(); c >= 0; c = pool.next()) {
          if (c == 3) throw std::runtime_error("chunk 3");
          ++done;
        }
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "chunk 3");
    }
    // The hand-out stops at the failure: on one thread exactly the chunks
    // before it ran; with more threads the others may have run on already,
    // so only the failed chunk itself is certain not to count.
    if (threads == 1)
      EXPECT_EQ(done.load(), 3);
    else
      EXPECT_LE(done.load(), 99);
  }
}

TEST(ChunkPool, CallerWorkWhileThreadsRunAndAnExceptionOfItsOwn) {
  std::atomic<int> sum{0};
  try {
    std::optional<ChunkPool> pool;
    pool.emplace(4, 4, [&](ChunkPool& p) {
      for (int c = p.next(); c >= 0; c = p.next()) sum += c + 1;
    });
    throw std::logic_error("caller");  // the destructor waits for the threads
  } catch (const std::logic_error&) {
  }
  EXPECT_EQ(sum.load(), 10);

  ChunkPool pool(4, 2, [&](ChunkPool& p) {
    for (int c = p.next(); c >= 0; c = p.next()) sum += c + 1;
  });
  pool.finish(false);
  EXPECT_EQ(sum.load(), 20);
}

// Environment variables set for the life of the object.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) old_ = v;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~Env() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(ThreadCount, FromTheFirstVariableSetElseTheMachine) {
  const unsigned hw = std::thread::hardware_concurrency();
  const int machine = hw == 0 ? 1 : static_cast<int>(std::min(hw, 2u));
  struct Case {
    const char* first;
    const char* second;
    int expected;  // -1: the machine's count, at most 2
  } cases[] = {
      {"3", nullptr, 3},      {nullptr, "5", 5},   {"3", "5", 3},   {"256", nullptr, 256},
      {"0", "5", -1},         {"257", nullptr, -1}, {"4x", nullptr, -1}, {"", nullptr, -1},
      {nullptr, nullptr, -1}, {"-2", nullptr, -1},
  };
  for (const Case& c : cases) {
    Env a("KVQ_TEST_FIRST", c.first), b("KVQ_TEST_SECOND", c.second);
    EXPECT_EQ(thread_count({"KVQ_TEST_FIRST", "KVQ_TEST_SECOND"}, 2), c.expected < 0 ? machine : c.expected)
        << (c.first ? c.first : "-") << " " << (c.second ? c.second : "-");
  }
}

}  // namespace
}  // namespace kvq::common
