#include "common/numerics/workspace.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>

#include "common/text/stop.h"
#include "common/files/unit_report.h"
#include "common/files/units.h"
#include "support/temp_dir.h"

using namespace kvq::common;

namespace {

struct PhaseRun {
  explicit PhaseRun(WorkspacePhase phase = WorkspacePhase::One) : ws(phase) {
    ws.NUMSIZE = 100;
    ws.CHARSIZE = 100;
  }
  std::ostringstream console;
  Units units{console};
  UnitReport out{units};
  Workspace ws;
};

enum class Space { Num, Char };

struct Step {
  Space space;
  std::int32_t kind, n, next;
  std::int32_t p, next_after;  // expected
};

}  // namespace

TEST(Workspace, PointersAndAdvances) {
  const Step steps[] = {
      {Space::Num, 4, 3, 10, 10, 13},   // subtest lengths of 3 subtests
      {Space::Char, 8, 3, 10, 6, 17},   // their names: 10 / 2 + 1
      {Space::Num, 4, 0, 10, 10, 10},   // no entries: the position only
      {Space::Num, 8, 0, 10, 6, 11},    // kind 8 always advances by 2n + 1
      {Space::Num, 8, 2, 11, 6, 16},    // from an odd counter
      {Space::Num, 8, 2, 10, 6, 15},
      {Space::Char, 4, 5, 12, 12, 17},
      {Space::Char, 2, 5, 10, 19, 13},  // 2-character cells: 2 next - 1, (n + 1) / 2
      {Space::Char, 2, 4, 10, 19, 12},
      {Space::Num, 2, 7, 12, 12, 12},   // other kinds: a position, no advance
      {Space::Num, 0, 7, 12, 12, 12},
      {Space::Num, 4, 90, 10, 10, 100}, // up to the limit exactly
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "kind " << s.kind << " n " << s.n << " next " << s.next);
    PhaseRun r;
    std::int32_t p = 0, next = s.next;
    if (s.space == Space::Num) {
      NUMSPC(r.ws, r.out, p, s.kind, s.n, next, r.ws.NUMSIZE);
    } else {
      CHRSPC(r.ws, r.out, p, s.kind, s.n, next, r.ws.CHARSIZE);
    }
    EXPECT_EQ(p, s.p);
    EXPECT_EQ(next, s.next_after);
    EXPECT_EQ(s.space == Space::Num ? r.ws.NUMHIGH : r.ws.CHARHIGH, std::max(10, s.next_after));
    EXPECT_EQ(r.console.str(), "");
  }
}

TEST(Workspace, ScratchBlockRaisesTheMarkButNotTheCounter) {
  PhaseRun r;
  std::int32_t copy = r.ws.NUMNEXT;
  std::int32_t p = 0;
  NUMSPC(r.ws, r.out, p, 8, 20, copy, r.ws.NUMSIZE);
  EXPECT_EQ(p, 6);
  EXPECT_EQ(copy, 51);
  EXPECT_EQ(r.ws.NUMNEXT, 10);
  EXPECT_EQ(r.ws.NUMHIGH, 51);
  EXPECT_EQ(NUMSPC(r.ws, r.out, 4, 5), 10);  // starts where the scratch block did
  EXPECT_EQ(r.ws.NUMHIGH, 51);
}

TEST(Workspace, OverflowLinesAndStopTexts) {
  struct Case {
    WorkspacePhase phase;
    Space space;
    std::int32_t kind, n;
    std::string line, stop;
  };
  const std::string num1 = " ***** NOT ENOUGH NUMERICAL SPACE--     100 4 BYTES LOCATIONS EXHAUSTED *****\n";
  const std::string num2 = " ***** NOT ENOUGH SPACE--     100 4 BYTES LOCATIONS EXHAUSTED *****\n";
  const std::string chr = " ***** NOT ENOUGH CHARACTER SPACE--     100 4-BYTE LOCATIONS EXHAUSTED *****\n";
  // The size the step needed (the counter starts at 10: 10 + 91 = 101
  // locations), and the CHAR= or NUM= that holds it.
  const std::string num_needed =
      " ***** THIS STEP NEEDS        101 LOCATIONS: RUN AGAIN WITH NUM=      1 OR MORE *****\n";
  const std::string chr_needed =
      " ***** THIS STEP NEEDS        101 LOCATIONS: RUN AGAIN WITH CHAR=      1 OR MORE *****\n";
  const std::int32_t huge = std::numeric_limits<std::int32_t>::max();
  const Case cases[] = {
      {WorkspacePhase::One, Space::Num, 4, 91, num1 + num_needed, "RUN ABORTED"},  // one past the limit
      {WorkspacePhase::One, Space::Num, 8, 45, num1 + num_needed, "RUN ABORTED"},
      {WorkspacePhase::Two, Space::Num, 4, 91, num2 + num_needed, ""},
      {WorkspacePhase::One, Space::Char, 4, 91, chr + chr_needed, "ABORT KAVRO-QX BATCH JOB"},
      {WorkspacePhase::Two, Space::Char, 2, 181, chr + chr_needed, "ABORT KAVRO-QX BATCH JOB"},
      // Sizes that would wrap 32-bit counters or run blocks backwards: no
      // workspace holds them, and no size is named.
      {WorkspacePhase::One, Space::Num, 4, -5, num1, "RUN ABORTED"},
      {WorkspacePhase::One, Space::Num, 8, huge, num1, "RUN ABORTED"},
      {WorkspacePhase::One, Space::Char, 8, -1, chr, "ABORT KAVRO-QX BATCH JOB"},
      {WorkspacePhase::One, Space::Char, 2, huge, chr +
           " ***** THIS STEP NEEDS 1073741834 LOCATIONS: RUN AGAIN WITH CHAR=1048577 OR MORE *****\n",
       "ABORT KAVRO-QX BATCH JOB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " n " << c.n);
    PhaseRun r(c.phase);
    std::string stop = "(none)";
    try {
      if (c.space == Space::Num) {
        NUMSPC(r.ws, r.out, c.kind, c.n);
      } else {
        CHRSPC(r.ws, r.out, c.kind, c.n);
      }
    } catch (const PhaseStop& s) {
      stop = s.text;
    }
    EXPECT_EQ(stop, c.stop);
    EXPECT_EQ(r.console.str(), c.line);
    // No counter ever moved backwards or wrapped.
    EXPECT_GE(r.ws.NUMNEXT, 10);
    EXPECT_GE(r.ws.CHARNEXT, 10);
  }
}

TEST(Workspace, OverflowLineGoesToTheListingFirst) {
  kvq::testing::TempDir dir;
  PhaseRun r;
  r.units.open_text(55, dir / "job.PH1", How::Replace);
  r.units.set_listing(55);
  EXPECT_THROW(CHRSPC(r.ws, r.out, 4, 200), PhaseStop);
  r.units.close(55);
  EXPECT_EQ(kvq::testing::get_file(dir / "job.PH1"), r.console.str());
}

TEST(Workspace, ViewsStartWithTheirInitialValuesAndStaySeparate) {
  Workspace ws;
  ASSERT_TRUE(ws.create(64, 16));
  EXPECT_EQ(ws.RW8(1, 64)(64), 0.0);
  EXPECT_EQ(ws.RW4(1, 64)(1), 0.0f);
  EXPECT_EQ(ws.IW(1, 64)(33), 0);
  EXPECT_EQ(ws.LW(1, 64)(64), kLogicalTrue);
  EXPECT_EQ(ws.CW8(1, 16).str(16), "        ");
  EXPECT_EQ(ws.CW4(1, 16).str(1), "    ");

  ws.IW(10, 3)(2) = 5;
  EXPECT_EQ(ws.RW4(11, 1)(1), 0.0f);  // each view keeps its own contents

  // Kind-2 cells are the halves of the 4-character cells.
  ws.CW4(10, 1).set(1, "ABCD");
  EXPECT_EQ(ws.CW2(19, 2).str(1), "AB");
  EXPECT_EQ(ws.CW2(19, 2).str(2), "CD");
  ws.CW8(6, 1).set(1, "ITEM");
  EXPECT_EQ(ws.CW8(6, 1).str(1), "ITEM    ");

  // A table stored column by column.
  View1<double> a = ws.RW8(20, 6, 2);
  a(2, 3) = 7.5;
  EXPECT_EQ(ws.RW8(25, 1)(1), 7.5);

  EXPECT_TRUE(ws.IW(10, 0).empty());  // an absent table, not the reserved start
  EXPECT_THROW(ws.IW(61, 5), std::out_of_range);
  EXPECT_THROW(ws.CW2(31, 3), std::out_of_range);
}

// LW and the character views get their fill only as blocks reach into them:
// what an earlier, shorter block wrote must stay, and a longer block must find
// the initial values beyond it, whichever view and however the blocks grow.
TEST(Workspace, ViewsFilledOnFirstReachKeepWhatWasWritten) {
  Workspace ws;
  ASSERT_TRUE(ws.create(8192, 8192));
  ws.LW(10, 2)(1) = kLogicalFalse;
  ws.CW4(10, 1).set(1, "AB");
  ws.CW2(19, 1).set(1, "XY");  // the first half of CW4 cell 10
  ws.CW8(6, 1).set(1, "NAME");

  const View1<std::int32_t> lw = ws.LW(1, 8192);
  EXPECT_EQ(lw(10), kLogicalFalse);
  EXPECT_EQ(lw(9), kLogicalTrue);
  EXPECT_EQ(lw(11), kLogicalTrue);
  EXPECT_EQ(lw(8192), kLogicalTrue);
  EXPECT_EQ(ws.CW4(1, 8192).str(10), "XY  ");
  EXPECT_EQ(ws.CW4(1, 8192).str(8192), "    ");
  EXPECT_EQ(ws.CW2(1, 16384).str(16384), "  ");
  EXPECT_EQ(ws.CW8(1, 8192).str(6), "NAME    ");
  EXPECT_EQ(ws.CW8(4000, 10).str(10), "        ");

  // A second creation starts from the initial values again.
  ASSERT_TRUE(ws.create(8192, 8192));
  EXPECT_EQ(ws.LW(10, 1)(1), kLogicalTrue);
  EXPECT_EQ(ws.CW8(6, 1).str(1), "        ");
}

TEST(Workspace, CreateRefusesSizesItCannotHold) {
  Workspace ws;
  EXPECT_FALSE(ws.create(0, 10));
  EXPECT_FALSE(ws.create(10, -1));
  EXPECT_FALSE(ws.created());
}

TEST(Workspace, ByteFiguresAreSixtyFourBit) {
  Workspace ws;
  ws.NUMSIZE = 2000 * 1024 * 1000;  // 4 x this passes 32 bits
  ws.NUMHIGH = ws.NUMSIZE;
  ws.CHARSIZE = 500 * 1024;
  ws.CHARHIGH = 40;
  EXPECT_EQ(ws.num_bytes_size(), 8192000000LL);
  EXPECT_EQ(ws.num_bytes_used(), 8192000000LL);
  EXPECT_EQ(ws.char_bytes_size(), 2048000);
  EXPECT_EQ(ws.char_bytes_used(), 160);
}
