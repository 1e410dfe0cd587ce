// The chunk pool: every chunk once whatever the thread count, a worker's
// exception thrown again in the caller after every thread has ended, and
// the thread count from the environment.
#include "common/kernels/chunk_pool.h"
#include "common/kernels/point_sums.h"
#include "common/kernels/run_settings.h"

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

// A setting a program cannot take is told on the console, not dropped: a
// thread count that does not read, a KVQ_SIMD that names no path, and one
// this processor does not run; a setting taken as given says nothing.
TEST(SettingsNotTaken, EachSettingThatDoesNotReadIsTold) {
  struct Case {
    const char* threads;
    const char* simd;
    std::vector<std::string> lines;
  };
  const std::string used = simd_name(simd_in_use());
  std::vector<Case> cases = {
      {nullptr, nullptr, {}},
      {"4", "plain", {}},
      {"four", nullptr, {" NOTE: KVQ_TEST_THREADS=four is not a whole number from 1 to 256: 3 threads are used"}},
      {"0", "avx3",
       {" NOTE: KVQ_TEST_THREADS=0 is not a whole number from 1 to 256: 3 threads are used",
        " NOTE: KVQ_SIMD=avx3 is not plain, avx2 or avx512: the path " + used + " is used"}},
  };
  if (!simd_runs(Simd::Avx512)) {
    cases.push_back({nullptr, "avx512",
                     {" NOTE: KVQ_SIMD=avx512: this processor does not run that path; " + used + " is used"}});
  }
  for (const Case& c : cases) {
    Env t("KVQ_TEST_THREADS", c.threads), s("KVQ_SIMD", c.simd);
    EXPECT_EQ(settings_not_taken({"KVQ_TEST_THREADS"}, 3), c.lines)
        << (c.threads ? c.threads : "-") << " " << (c.simd ? c.simd : "-");
  }
}

}  // namespace
}  // namespace kvq::common
