// The run's file names, OPENFL and the date line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/text/dattim.h"
#include "common/files/openfl.h"
#include "common/files/run_names.h"
#include "common/text/stop.h"
#include "common/files/unit_report.h"
#include "support/temp_dir.h"

using namespace kvq::common;

TEST(RunNames, StemAndNames) {
  struct Case {
    std::string argument, cmd, ph1, t99;
  };
  const Case cases[] = {
      {"job", "job.KVQ", "job.PH1", "job.T99"},
      {"   job  ", "job.KVQ", "job.PH1", "job.T99"},
      {"C:\\data\\job", "C:\\data\\job.KVQ", "C:\\data\\job.PH1", "C:\\data\\job.T99"},
      {"job.x", "job.x.KVQ", "job.x.PH1", "job.x.T99"},
      {"C:\\run.1\\job", "C:\\run.1\\job.KVQ", "C:\\run.1\\job.PH1", "C:\\run.1\\job.T99"},
      {"job.KVQ", "job.KVQ.KVQ", "job.KVQ.PH1", "job.KVQ.T99"},
      // Blanks inside are kept: a folder may contain them.
      {" My Files/job ", "My Files/job.KVQ", "My Files/job.PH1", "My Files/job.T99"},
  };
  // The ending is added to the stem and never replaces one, so "job.KVQ" becomes "job.KVQ.KVQ",
  // and a dot in the argument or its folder changes nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    RunFileNames n = form_run_names(command_stem(c.argument));
    EXPECT_EQ(n.CMDNAME, c.cmd);
    EXPECT_EQ(n.PH1NAME, c.ph1);
    EXPECT_EQ(n.T99(), c.t99);
  }
  RunFileNames n = form_run_names("j");
  EXPECT_EQ(n.PH3NAME, "j.PH3");
  EXPECT_EQ(n.T02(), "j.T02");
  EXPECT_EQ(n.scratch[4], "j.T88");
  EXPECT_EQ(command_stem("      "), "");
  // At most 128 characters are taken, and the stem keeps 119 of them.
  EXPECT_EQ(command_stem(std::string(150, 'a')), std::string(119, 'a'));
}

namespace {
// Members are built in the order declared, and each of the last two is given the one above it, so
// this order must stay.
struct Out {
  std::ostringstream console;
  Units units{console};
  UnitReport out{units};
};
}  // namespace

// tm_year counts from 1900 and tm_mon from 0, so 99 prints as 1999 and month 0 as 01; tm_min keeps
// the zero from t{} and prints as 00.
TEST(Dattim, DateLineAndTwoEmptyLines) {
  Out o;
  std::tm t{};
  t.tm_year = 99;
  t.tm_mon = 0;
  t.tm_mday = 4;
  t.tm_hour = 13;
  t.tm_sec = 5;
  DATTIM(o.out, t);
  EXPECT_EQ(o.console.str(), "           01/04/1999  13:00:05\n\n\n");
}

TEST(Openfl, Modes) {
  struct Case {
    bool exists;
    int mode;
    bool connected, exists_after;
    std::string stop;
  };
  // Mode 1 needs the file and stops the job without it, mode 0 leaves a new empty file connected
  // whatever was there, and mode -1 leaves no file and connects nothing.
  const Case cases[] = {
      {true, 1, true, true, "(none)"},   {false, 1, false, false, "Job aborted."},
      {true, 0, true, true, "(none)"},   {false, 0, true, true, "(none)"},
      {true, -1, false, false, "(none)"}, {false, -1, false, false, "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "exists " << c.exists << " mode " << c.mode);
    kvq::testing::TempDir dir;
    Out o;
    const std::string name = dir / "job.KVQ";
    if (c.exists) kvq::testing::put_file(name, "old\n");
    // The marker stays when OPENFL returns without throwing, so one comparison covers both
    // outcomes.
    std::string stop = "(none)";
    try {
      OPENFL(o.units, o.out, name, 5, c.mode);
    } catch (const PhaseStop& s) {
      stop = s.text;
    }
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(o.units.connected(5), c.connected);
    EXPECT_EQ(std::filesystem::exists(name), c.exists_after);
    if (c.mode == 0) {
      EXPECT_EQ(kvq::testing::get_file(name), "");  // created new
    }
    if (c.stop == "Job aborted.") {
      // The message carries the name padded to 128 columns; resize would also cut a longer path,
      // so the temporary folder's path has to fit.
      std::string field = name;
      field.resize(128, ' ');
      EXPECT_EQ(o.console.str(), " Sorry, cannot find  " + field +
                                     "\n Supply requested file or correct the file name.\n");
    } else {
      EXPECT_EQ(o.console.str(), "");
    }
  }
}

// Mode 1 on an existing file connects unit 5 in the table above; under the same call unit 6 stays
// unconnected.
TEST(Openfl, UnitSixIsNeverOpened) {
  kvq::testing::TempDir dir;
  Out o;
  kvq::testing::put_file(dir / "x.txt", "x\n");
  OPENFL(o.units, o.out, dir / "x.txt", 6, 1);
  EXPECT_FALSE(o.units.connected(6));
}
