// The thread count of a calibration run never shows in its results: a run
// of several chunks of examinees gives the same listing and the same files,
// byte for byte, on one thread and on four (KVQ_THREADS).
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <regex>

#include "job2_harness.h"

namespace kvq::testing {
namespace {

// KVQ_THREADS set for the life of the object, the earlier value restored.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const char* value) {
    if (const char* v = std::getenv("KVQ_THREADS")) old_ = v;
    ::setenv("KVQ_THREADS", value, 1);
  }
  ~ThreadsVariable() {
    if (old_)
      ::setenv("KVQ_THREADS", old_->c_str(), 1);
    else
      ::unsetenv("KVQ_THREADS");
  }

 private:
  std::optional<std::string> old_;
};

// Every file of the folder by name; in the listing the line with the date
// and time of the run is left out.
std::map<std::string, std::string> files_of(const TempDir& dir) {
  std::map<std::string, std::string> out;
  for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
    std::string text = get_file(f.path());
    if (f.path().extension() == ".PH2") {
      std::string kept;
      const std::regex stamp(R"( {11}\d\d/\d\d/\d{4}  \d\d:\d\d:\d\d)");
      for (const std::string& l : lines_of(text))
        if (!std::regex_match(l, stamp)) kept += l + "\n";
      text = kept;
    }
    out[f.path().filename().string()] = text;
  }
  return out;
}

TEST(CalibrationThreads, OneThreadAndFourGiveTheSameBytes) {
  // Three chunks of examinees in two groups, 3PL, some items not presented
  // (so that both the complete and the incomplete examinees' ways are run).
  const int n = 9000, items = 12;
  std::mt19937 rng(7u);
  std::normal_distribution<double> z;
  std::uniform_real_distribution<double> u;
  std::vector<std::vector<int>> resp(static_cast<std::size_t>(n));
  for (auto& row : resp) {
    const double th = z(rng);
    for (int j = 0; j < items; ++j) {
      const double p = 0.2 + 0.8 / (1.0 + std::exp(-1.7 * (0.7 + 0.1 * j) * (th + 1.5 - 0.25 * j)));
      row.push_back(u(rng) < 0.03 ? -1 : (u(rng) < p ? 1 : 0));
    }
  }
  Job2 job;
  job.engine = true;
  job.nparm = 3;
  job.ngroup = 2;
  job.model = 1;
  job.group_names = {"GROUP1  ", "GROUP2  "};
  job.group_of = [](int e) { return 1 + e % 2; };
  job.tests = {{"TESTA", items}};
  job.examinees = n;
  job.save_pdi = true;
  job.command = ">CALIB NQPT=15, CYCLES=6, NEWTON=2, EMPIRICAL, CHISQUARE=(20,4);\n";
  job.response = [&](int e, int j) { return resp[static_cast<std::size_t>(e)][static_cast<std::size_t>(j - 1)]; };

  std::map<std::string, std::string> runs[2];
  const char* threads[2] = {"1", "4"};
  for (int i = 0; i < 2; ++i) {
    ThreadsVariable var(threads[i]);
    TempDir dir;
    const Run2 r = run_job2(dir, job);
    ASSERT_EQ(r.status, 0) << r.console;
    ASSERT_TRUE(contains(r.listing, "LARGEST CHANGE"));
    runs[i] = files_of(dir);
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  for (const auto& [name, text] : runs[0]) {
    ASSERT_TRUE(runs[1].count(name)) << name;
    EXPECT_TRUE(text == runs[1][name]) << name << " differs between 1 and 4 threads";
  }
}

}  // namespace
}  // namespace kvq::testing
