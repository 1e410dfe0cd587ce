// The frame of a phase program's main: a normal end, a stop, and any other
// exception, which ends the run as a stop with its message on the listing
// and the console (the listing flushed) and status 1.
#include "common/frame/phase_main.h"

#include <gtest/gtest.h>

#include <new>
#include <sstream>
#include <stdexcept>

#include "common/text/stop.h"
#include "common/files/units.h"
#include "support/temp_dir.h"

using namespace kvq::common;
using kvq::testing::get_file;
using kvq::testing::TempDir;

namespace {

TEST(RunPhase, EndsWithStatusZeroOrOneAndItsText) {
  std::ostringstream console;
  EXPECT_EQ(run_phase(console, "NORMAL END", [] {}), 0);
  EXPECT_EQ(console.str(), "NORMAL END\n");

  console.str("");
  EXPECT_EQ(run_phase(console, "NORMAL END", [] { throw PhaseStop("Job aborted."); }), 1);
  EXPECT_EQ(console.str(), "Job aborted.\n");

  console.str("");
  EXPECT_EQ(run_phase(console, "NORMAL END", [] { throw std::bad_alloc(); }), 1);
  EXPECT_EQ(console.str(),
            "\n ***** THE RUN NEEDS MORE MEMORY THAN THE SYSTEM CAN GIVE *****\n\nRUN ABORTED\n");
}

TEST(RunPhase, AnExceptionInTheRunReachesTheListingFirst) {
  TempDir dir;
  std::ostringstream console;
  const std::string listing = dir / "job.PH2";
  const int status = run_phase(console, "NORMAL END", [&] {
    Units units(console);
    units.open_text(56, listing, How::Replace);
    units.set_listing(56);
    stop_on_exception(units, [&] {
      units.text(56).put_line("CYCLE 1");
      throw std::length_error("vector::_M_default_append");
    });
  });
  EXPECT_EQ(status, 1);
  const std::string message =
      "\n ***** THE RUN STOPPED ON AN UNEXPECTED ERROR: vector::_M_default_append *****\n\n";
  EXPECT_EQ(get_file(listing), "CYCLE 1\n" + message);
  EXPECT_EQ(console.str(), message + "RUN ABORTED\n");
}

}  // namespace
