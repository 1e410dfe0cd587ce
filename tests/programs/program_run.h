// Runs of the built phase programs on a job folder, as a user starts them:
// each run in its own process with a time limit, its console kept, its exit
// status or the signal that ended it told apart, and a sanitizer report
// (in the sanitizer build) told from a stop.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/files/record_file.h"
#include "support/temp_dir.h"

namespace kvq::testing {

// Writes `value` over bytes of record `record` (from 1) of an interface or
// scratch file of the job from `offset` on, and seals the record anew
// (record_file.h, Seal::Records), as a phase that wrote it so would: the
// check of the value itself is what the run meets, not the record's sum.
inline void patch_sealed(const std::string& path, int record, std::size_t offset,
                         const std::string& value) {
  using namespace common;
  std::vector<std::string> records;
  {
    RecordFile in(path, How::Existing);
    in.set_seal(Seal::Records);
    RecordIn r;
    while (in.read(r) == RecStatus::Ok) records.emplace_back(r.data(), r.size());
  }
  ASSERT_GE(records.size(), static_cast<std::size_t>(record)) << path;
  std::string& rec = records[static_cast<std::size_t>(record - 1)];
  ASSERT_LE(offset + value.size(), rec.size()) << path;
  rec.replace(offset, value.size(), value);
  RecordFile out(path, How::Replace);
  out.set_seal(Seal::Records);
  for (const std::string& r : records) {
    RecordOut o;
    o.raw(r.data(), r.size());
    out.write(o);
  }
  out.flush();
}

inline const std::string kBin = KVQ_BIN_DIR;
inline const std::string kExamples = std::string(KVQ_SOURCE_DIR) + "/examples";

#ifdef KVQ_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif

// A sanitizer report ends the program with this status, never with 1.
inline constexpr int kSanitizerStatus = 86;

struct RunEnd {
  bool timed_out = false;
  int signal = 0;    // the signal that ended it, 0 when it exited
  int status = -1;   // its exit status
  double seconds = 0;
  std::string console;
  bool sanitizer_report() const {
    return status == kSanitizerStatus || console.find("Sanitizer") != std::string::npos ||
           console.find("runtime error:") != std::string::npos;
  }
  // Ended by itself with status 0 or 1, without a sanitizer report.
  bool clean() const {
    return !timed_out && signal == 0 && (status == 0 || status == 1) && !sanitizer_report();
  }
  std::string what() const {
    if (timed_out) return "ran over its time limit";
    if (signal != 0) return "ended by signal " + std::to_string(signal);
    if (sanitizer_report()) return "sanitizer report";
    return "exit status " + std::to_string(status);
  }
};

// Runs KVQ<phase> on `stem` in `dir`, killed after `limit` seconds, with
// the numerical workspace `num` (./run's NUM=2000 unless given) and the
// variables `env` set.
inline RunEnd run_program(const std::filesystem::path& dir, const std::string& stem, int phase,
                          double limit, const char* num = "NUM=2000",
                          const std::vector<std::pair<std::string, std::string>>& env = {}) {
  const std::string program = kBin + "/KVQ" + std::to_string(phase);
  const std::string console = (dir / ("console" + std::to_string(phase))).string();
  const auto start = std::chrono::steady_clock::now();
  std::fflush(stdout);  // not written twice by the child
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) ::_exit(127);
    FILE* out = std::freopen(console.c_str(), "w", stdout);
    if (out == nullptr || ::dup2(::fileno(stdout), 2) < 0) ::_exit(127);
    ::setenv("ASAN_OPTIONS", "exitcode=86:detect_leaks=1", 1);
    ::setenv("UBSAN_OPTIONS", "halt_on_error=1:exitcode=86:print_stacktrace=1", 1);
    ::setenv("KVQ_THREADS", "1", 1);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), stem.c_str(), "CHAR=500", num,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  RunEnd end;
  int wstatus = 0;
  for (;;) {
    const pid_t r = ::waitpid(pid, &wstatus, WNOHANG);
    end.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r == pid) break;
    if (end.seconds > limit) {
      end.timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!end.timed_out) {
    if (WIFSIGNALED(wstatus)) end.signal = WTERMSIG(wstatus);
    if (WIFEXITED(wstatus)) end.status = WEXITSTATUS(wstatus);
  }
  end.console = get_file(console);
  return end;
}

// Runs phases 1 and 2 on `stem` in `dir` (a minute each, four under the
// sanitizers): success when both end with status 0, else what the phase
// that did not said.
inline ::testing::AssertionResult phases_end_normally(const std::filesystem::path& dir, const std::string& stem) {
  for (int p = 1; p <= 2; ++p) {
    const RunEnd e = run_program(dir, stem, p, kSanitized ? 240 : 60);
    if (e.status != 0) return ::testing::AssertionFailure() << "KVQ" << p << ": " << e.what() << "\n" << e.console;
  }
  return ::testing::AssertionSuccess();
}

// The bytes of the files of a folder, by name (to see that none changed).
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir,
                                                   const std::vector<std::string>& names) {
  std::map<std::string, std::string> s;
  for (const std::string& n : names) s[n] = get_file((dir / n).string());
  return s;
}

// A 64-bit FNV-1a checksum, to name a changed file in a message.
inline std::uint64_t checksum(const std::string& bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Copies the example job `name` into `dir`.
inline void copy_example(const std::string& name, const std::filesystem::path& dir) {
  for (const auto& e : std::filesystem::directory_iterator(kExamples + "/" + name)) {
    if (e.path().extension() == ".py") continue;
    std::filesystem::copy_file(e.path(), dir / e.path().filename(),
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The item parameter file's intercept, slope and asymptote of each item
// (after the item's and the test's names, the first, third and ninth
// numbers).
inline std::vector<std::array<double, 3>> par_intercept_slope_asymptote(const std::string& par) {
  std::vector<std::array<double, 3>> items;
  std::istringstream in(par);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ITEM", 0) != 0 || line.size() < 17) continue;
    std::istringstream nums(line.substr(16));
    std::vector<double> v(9);
    for (double& x : v) nums >> x;
    if (nums) items.push_back({v[0], v[2], v[8]});
  }
  return items;
}

// Uniform (0, 1) numbers of a fixed sequence (splitmix64) from `seed`.
struct SplitMixUniform {
  std::uint64_t s;
  explicit SplitMixUniform(std::uint64_t seed) : s(seed) {}
  double operator()() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return (static_cast<double>(z >> 11) + 0.5) / 9007199254740992.0;
  }
};

// A data file of 0/1 responses, one examinee a line: a five-character id
// (10000 + the examinee's place), a blank, then his responses, as the
// format (5A1,1X,nA1) reads them.
inline std::string response_lines(const std::vector<std::vector<char>>& right) {
  std::string dat;
  for (std::size_t i = 0; i < right.size(); ++i) {
    dat += std::to_string(10000 + i).substr(0, 5) + " ";
    for (char r : right[i]) dat += r ? '1' : '0';
    dat += "\n";
  }
  return dat;
}

// The last -2 log L of a phase-2 listing (the Newton cycles' last).
inline double last_m2ll(const std::string& listing) {
  static const std::regex m2ll(R"(-2 LOG LIKELIHOOD: +([0-9.]+))");
  double last = 0.0;
  for (std::sregex_iterator it(listing.begin(), listing.end(), m2ll), end; it != end; ++it)
    last = std::stod((*it)[1].str());
  return last;
}

}  // namespace kvq::testing
