#include "common/files/job_end.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

using namespace kvq::common;
using kvq::testing::TempDir;

namespace {

// The files left in `dir`, by name.
std::set<std::string> left_in(const TempDir& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    names.insert(e.path().filename().string());
  return names;
}

struct Case {
  const char* name;
  std::int32_t master_disp, calib_disp, item_disp;
  bool sample;  // a calibration file of its own, else the master file serves
  std::set<std::string> left;
};

class EndJobFiles : public ::testing::TestWithParam<Case> {};

}  // namespace

// The data and item parameter files the job made go, those the user named
// stay; the kept units stay whatever their number; every scratch file and
// the interface file go; units never connected are passed over.
TEST_P(EndJobFiles, RemovesWhatTheJobMadeAndKeepsWhatWasNamed) {
  const Case& c = GetParam();
  TempDir dir;
  std::ostringstream console;
  {
    Units units(console);
    units.open_records(21, dir / "mf.dat", How::OpenOrCreate);
    if (c.sample) units.open_records(22, dir / "cf.dat", How::OpenOrCreate);
    units.open_text(23, dir / "job.PAR", How::OpenOrCreate);
    units.open_text(40, dir / "job.COV", How::OpenOrCreate);
    units.open_text(41, dir / "job.SCO", How::OpenOrCreate);
    units.open_text(42, dir / "other.txt", How::OpenOrCreate);  // neither kept nor scratch
    const char* ext[] = {"T02", "T03", "T14", "T88", "T94", "T95", "T96", "T97", "T98", "T99"};
    for (std::size_t k = 0; k < kScratchUnits.size(); ++k) {
      if (k == 3) continue;  // a scratch unit the phase did not connect
      units.open_records(kScratchUnits[k], dir / (std::string("job.") + ext[k]), How::OpenOrCreate);
    }
    const std::vector<int> kept = {40, 41};
    end_job_files(units, {21, c.master_disp, c.sample ? 22 : 21, c.calib_disp, 23, c.item_disp},
                  kept);
    for (int unit : {21, 22, 40, 41, 2, 3, 14, 88, 94, 95, 96, 97, 98, 99})
      EXPECT_FALSE(units.connected(unit)) << c.name << " unit " << unit;
    EXPECT_TRUE(units.connected(42)) << c.name;
    EXPECT_EQ(units.connected(23), c.item_disp >= 1) << c.name;
  }
  EXPECT_EQ(left_in(dir), c.left) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Dispositions, EndJobFiles,
    ::testing::Values(
        Case{"all made by the job", 0, 0, 0, true, {"job.COV", "job.SCO", "other.txt"}},
        Case{"master named", 1, 0, 0, true, {"mf.dat", "job.COV", "job.SCO", "other.txt"}},
        Case{"sample and parameters saved",
             0, 2, 3, true, {"cf.dat", "job.PAR", "job.COV", "job.SCO", "other.txt"}},
        Case{"no sample, master made", 0, 0, 0, false, {"job.COV", "job.SCO", "other.txt"}},
        Case{"no sample, master named",
             2, 0, 1, false, {"mf.dat", "job.PAR", "job.COV", "job.SCO", "other.txt"}}),
    [](const ::testing::TestParamInfo<Case>& i) { return "Case" + std::to_string(i.index); });
