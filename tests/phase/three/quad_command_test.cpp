#include "three/commands/quad_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "run_harness.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

TEST(QuadMoments, GroupingCorrectionAndUnnormalisedWeights) {
  double m = 9, s = 9;
  // Two points -1 and 1 with equal weights: mean 0, variance 1 - 2^2/12.
  p3::QMOMNT3(m, s, std::vector<double>{2.0, 2.0}, std::vector<double>{-1.0, 1.0}, 2, 1);
  EXPECT_DOUBLE_EQ(m, 0.0);
  EXPECT_NEAR(s, std::sqrt(1.0 - 4.0 / 12.0), 1e-15);

  // Column 2 of a table of three rows, against sums written out here.
  const std::vector<double> x = {9, 9, 9, 0.0, 0.5, 1.0};
  const std::vector<double> w = {9, 9, 9, 1.0, 2.0, 1.0};
  p3::QMOMNT3(m, s, w, x, 3, 2);
  EXPECT_DOUBLE_EQ(m, 0.5);
  const double var = (0.0 + 2 * 0.25 + 1.0) / 4.0 - 0.25 - 0.25 / 12.0;
  EXPECT_NEAR(s, std::sqrt(var), 1e-15);

  // Undefined cases: a zero weight sum, one point, a negative corrected variance.
  p3::QMOMNT3(m, s, std::vector<double>{0.0, 0.0}, std::vector<double>{-1.0, 1.0}, 2, 1);
  EXPECT_EQ(m, 0.0);
  EXPECT_EQ(s, 0.0);
  p3::QMOMNT3(m, s, std::vector<double>{1.0}, std::vector<double>{0.3}, 1, 1);
  EXPECT_DOUBLE_EQ(m, 0.3);
  EXPECT_EQ(s, 0.0);
  p3::QMOMNT3(m, s, std::vector<double>{0.0, 1.0, 0.0}, std::vector<double>{-3.0, 0.0, 3.0}, 3, 1);
  EXPECT_EQ(s, 0.0);
}

struct GridCase {
  int nq;
  int used;
  double first, step;
};

TEST(QuadReader, NormalPriorGrids) {
  const GridCase cases[] = {{10, 10, -4.0, 8.0 / 9.0}, {5, 5, -2.0, 1.0}, {9, 9, -4.0, 1.0},
                            {200, 150, -4.0, 8.0 / 149.0}, {1, 1, 0.0, 0.0}, {0, 1, 0.0, 0.0}};
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.nq);
    Phase3Run run;
    run.open({});
    std::vector<double> x(200, -9.0), w(200, -9.0);
    int nq = c.nq;
    p3::RDQUAD3(run.cx, 0, false, nq, x, w, 1, 0.5, 2.0);
    ASSERT_EQ(nq, c.used);
    double sum = 0.0;
    for (int k = 0; k < nq; ++k) {
      const double xk = c.first + k * c.step;
      EXPECT_NEAR(x[static_cast<std::size_t>(k)], xk, 1e-12);
      sum += std::exp(-(xk - 0.5) * (xk - 0.5) / 8.0);
    }
    for (int k = 0; k < nq; ++k) {
      const double xk = c.first + k * c.step;
      EXPECT_NEAR(w[static_cast<std::size_t>(k)], std::exp(-(xk - 0.5) * (xk - 0.5) / 8.0) / sum,
                  1e-14);
    }
    // A normal prior prints the mean and S.D. handed in.
    const Lines l = run.listing();
    EXPECT_EQ(l[l.size() - 2], " MEAN          0.5000");
    EXPECT_EQ(l.back(), " S.D.          2.0000");
  }
}

TEST(QuadReader, PrintedTableOfAFivePointPrior) {
  Phase3Run run;
  run.open({});
  std::vector<double> x(5), w(5);
  int nq = 5;
  p3::RDQUAD3(run.cx, 0, false, nq, x, w, 1, 0.0, 1.0);
  const Lines want = {
      " QUADRATURE POINTS AND PRIOR WEIGHTS, MEAN AND S.D.:",
      "",
      "",
      "                1           2           3           4           5",
      " POINT    -0.2000E+01 -0.1000E+01  0.0000E+00  0.1000E+01  0.2000E+01",
      " WEIGHT    0.5449E-01  0.2442E+00  0.4026E+00  0.2442E+00  0.5449E-01",
      "",
      " MEAN          0.0000",
      " S.D.          1.0000",
  };
  EXPECT_EQ(run.listing(), want);
  EXPECT_EQ(run.console_lines(), want);
}

TEST(QuadReader, QuadCommandsAreFoundPastOtherCommands) {
  Phase3Run run;
  run.cx.RUNPAR.MODEL = 1;
  run.cx.RUNPAR.NGROUP = 2;
  run.cx.RUNPAR.GROUPNAME = {"GROUP001", "GIRLS   "};
  run.open({">SCORE IDIST=1;", ">COMMENT", ">QUAD POINTS=(-2,-1,0,1,2,3), WEIGHTS=(1,2,4,2,1,2);",
            ">QUAD POINTS=(-1,0,1),", "      WEIGHTS=(0.2,0.5,0.3);"});
  std::string card;
  run.cx.units.text(5).next_record(card);  // past >SCORE, as the readers before leave it
  std::vector<double> x(6), w(6);
  int nq = 5;
  p3::RDQUAD3(run.cx, 1, false, nq, x, w, 2, 0.0, 1.0);
  EXPECT_EQ(x, (std::vector<double>{-2, -1, 0, 1, 2, 0}));
  // The weights of the points used (they sum to 10) become a distribution.
  EXPECT_EQ(w, (std::vector<double>{0.1, 0.2, 0.4, 0.2, 0.1, 0}));
  const Lines l = run.listing();
  EXPECT_TRUE(has_run(l, {" GROUP   2    GIRLS   ",
                          " QUADRATURE POINTS AND PRIOR WEIGHTS, MEAN AND S.D:"}));
  EXPECT_TRUE(has_run(l, {" WEIGHT    0.1000E+00  0.2000E+00  0.4000E+00  0.2000E+00  0.1000E+00"}));
  // The moments of the points as read: variance 12/10 less the grouping term.
  EXPECT_EQ(l[l.size() - 3], " MEAN          0.0000");
  EXPECT_EQ(l[l.size() - 2], " S.D.          1.0567");
  EXPECT_EQ(l.back(), " NOTE: THE WEIGHTS GIVEN SUM TO     10.0000; THEY ARE TAKEN DIVIDED BY THEIR SUM");

  // The next prior comes from the next >QUAD; values not given are 0.
  std::vector<double> x2(4, 9.0), w2(4, 9.0);
  nq = 4;
  p3::RDQUAD3(run.cx, 2, true, nq, x2, w2, 1, 0.0, 1.0);
  EXPECT_EQ(x2, (std::vector<double>{-1, 0, 1, 0}));
  EXPECT_EQ(w2, (std::vector<double>{0.2, 0.5, 0.3, 0.0}));
  EXPECT_EQ(run.listing().back(), " S.D.          0.6934");  // they sum to 1: no note

  // No more >QUAD: the phase stops with a blank stop text.
  nq = 3;
  EXPECT_EQ(run.stop_of([&] { p3::RDQUAD3(run.cx, 1, false, nq, x2, w2, 1, 0.0, 1.0); }), " ");
  EXPECT_EQ(run.listing().back(), " ***** QUAD COMMAND EXPECTED BUT NOT FOUND *****");
}

TEST(QuadReader, ReadingFaultsStopThePhase) {
  Phase3Run bad;
  bad.open({">QUAD POINTS=(-1,0,1), WIDTH=3;"});
  std::vector<double> x(160), w(160);
  int nq = 3;
  EXPECT_EQ(bad.stop_of([&] { p3::RDQUAD3(bad.cx, 1, false, nq, x, w, 1, 0.0, 1.0); }), " ");
  EXPECT_EQ(bad.listing().back(), " ***** ERROR OCCURRED WHILE READING QUAD COMMAND *****");

  Phase3Run many;
  many.open({">QUAD POINTS=(-1,0,1);"});
  nq = 151;
  EXPECT_EQ(many.stop_of([&] { p3::RDQUAD3(many.cx, 1, false, nq, x, w, 1, 0.0, 1.0); }), " ");
  EXPECT_EQ(many.listing().back(),
            " ***** A >QUAD COMMAND HOLDS AT MOST 150 POINTS;  151 ARE NEEDED *****");
}

TEST(QuadReader, PrintOnlyShowsTwelvePointsInThreeBlocks) {
  Phase3Run run;
  run.open({});
  std::vector<double> x(12), w(12, 1.0 / 12.0);
  for (int k = 0; k < 12; ++k) x[static_cast<std::size_t>(k)] = -3.3 + 0.6 * k;
  int nq = 12;
  p3::RDQUAD3(run.cx, 2, false, nq, x, w, 1, 0.0, 1.0);
  const Lines l = run.listing();
  EXPECT_TRUE(has_run(l, {"", "", "               11          12",
                          " POINT     0.2700E+01  0.3300E+01",
                          " WEIGHT    0.8333E-01  0.8333E-01"}));
  double m = 0, s = 0;
  p3::QMOMNT3(m, s, w, x, 12, 1);
  EXPECT_NEAR(m, 0.0, 1e-12);
  EXPECT_EQ(l[l.size() - 2], " MEAN          0.0000");
}

}  // namespace

// Weights that are no distribution stop the phase instead of giving every
// examinee a score that is no number, and so do points without their
// weights (or weights without their points); the message names the group.
TEST(QuadReader, WeightsThatAreNoDistributionStopThePhase) {
  const Lines no_distribution = {" ***** QUAD COMMAND FOR GROUP   2: THE WEIGHTS MUST NOT BE NEGATIVE",
                                 "       AND MUST HAVE A POSITIVE SUM *****"};
  auto counts = [](const char* c) {
    return Lines{std::string(" ***** QUAD COMMAND FOR GROUP   2:") + c + " *****"};
  };
  struct Case {
    const char* command;
    Lines message;
  };
  for (const Case& c : {Case{">QUAD POINTS=(-1,0,1), WEIGHTS=(0,0,0);", no_distribution},
                        Case{">QUAD POINTS=(-1,0,1), WEIGHTS=(0.5,-0.1,0.6);", no_distribution},
                        // Weights past the points used do not count.
                        Case{">QUAD POINTS=(-1,0,1,2), WEIGHTS=(0,0,0,1);", no_distribution},
                        Case{">QUAD POINTS=(-1,0,1);", counts("   3 POINTS BUT   0 WEIGHTS")},
                        Case{">QUAD POINTS=(-1,0,1), WEIGHTS=(0.2,0.6);",
                             counts("   3 POINTS BUT   2 WEIGHTS")},
                        Case{">QUAD POINTS=(-1,0,1), WEIGHTS=(0,0,0,1);",
                             counts("   3 POINTS BUT   4 WEIGHTS")}}) {
    Phase3Run run;
    run.cx.RUNPAR.MODEL = 1;
    run.cx.RUNPAR.NGROUP = 2;
    run.cx.RUNPAR.GROUPNAME = {"GROUP001", "GIRLS   "};
    run.open({c.command});
    std::vector<double> x(4), w(4);
    int nq = 3;
    EXPECT_EQ(run.stop_of([&] { p3::RDQUAD3(run.cx, 1, true, nq, x, w, 2, 0.0, 1.0); }), " ")
        << c.command;
    EXPECT_TRUE(has_run(run.listing(), c.message)) << c.command;
  }
}
