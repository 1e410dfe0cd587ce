/*
 * Runs RDSCOR on short command files and checks what a >SCORE command turns into: the values left
 * in cx.SCORE, the lines of the listing and of the console, and whether the phase stops. Each case
 * sets up a Phase3Run, puts the calibration's values into RUNPAR, opens the run on its command
 * lines, writes the calibration records the case needs, and only then calls RDSCOR. Where the stop
 * matters the call goes through stop_of, where "(no stop)" stands for a normal return and an empty
 * string for a stop without text, so the two must not be confused. Expected lines are compared
 * with their blanks.
 */
#include "three/commands/score_command.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>

#include "run_harness.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

// A label from column 2 and a text from column 45.
std::string at45(std::string label, const std::string& text) {
  // Padding to 44 characters puts the text at index 44, which is column 45. A label of "" and one
  // of " " therefore give the same line, and a label longer than 44 characters would be cut.
  label.resize(44, ' ');
  return label + text;
}

// The lines of the listing from the report's header on.
Lines from_header(const Lines& lines) {
  // Without the header the result is empty, so a comparison with the wanted lines fails instead of
  // reading past the end.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with(" PARAMETERS FOR SCORING")) return Lines(lines.begin() + i, lines.end());
  }
  return {};
}

// The name fills a field of 50 columns, so the wanted line is 44 + 50 = 94 characters long and
// ends in blanks that count in the comparison. A name longer than 50 would be cut here.
std::string file_line(const std::string& name) {
  std::string n = name;
  n.resize(50, ' ');
  return at45(" SCORES WRITTEN TO FILE ", n);
}

// Pins every default at once: a change to a default value or to the layout of the report shows up
// here first.
TEST(ScoreCommand, CommandWithoutKeywordsGivesTheDefaultReport) {
  Phase3Run run;
  // The >GLOBAL line stands first, so RDSCOR has to pass over another command to find >SCORE.
  run.open({">GLOBAL DFNAME='X.DAT';", ">SCORE ;"});
  // The value 2 can be told from the 1 that the keyword REFERENCE gives when it stands alone, so
  // the check below shows that the number came from RUNPAR.
  run.cx.RUNPAR.REFGRP = 2;
  EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), "(no stop)");
  const p3::SCOPAR& s = run.cx.SCORE;
  EXPECT_TRUE(s.read);
  EXPECT_EQ(s.METHOD, 2);
  EXPECT_EQ(s.IDIST, 0);
  EXPECT_EQ(s.ITE, 10);
  EXPECT_EQ(s.PRINT, 1);
  EXPECT_EQ(s.NQPT, std::vector<std::int32_t>{10});
  EXPECT_EQ(s.TOTQ, 10);
  EXPECT_EQ(s.MAXQ, 10);
  EXPECT_EQ(s.REFGRP, 2);  // the calibration's, as REF is not given
  EXPECT_EQ(s.NFORM, 1);
  EXPECT_EQ(s.PMN, std::vector<double>{0.0});
  EXPECT_EQ(s.PSD, std::vector<double>{1.0});
  EXPECT_FALSE(s.DOMAIN);

  // Two lines of the report look empty but are 82 and 60 blanks long; they are not equal to "".
  const std::string blanks32(32, ' '), blanks50(50, ' ');
  const Lines want = {
      " PARAMETERS FOR SCORING, RESCALING, AND TEST AND ITEM INFORMATION",
      "",
      "",
      at45(" METHOD OF SCORING SUBJECTS:", "EXPECTATION A POSTERIORI"),
      at45(" ", "(EAP; BAYES ESTIMATION)"),
      at45(" TYPE OF PRIOR:", "NORMAL"),
      file_line(run.cx.RUNPAR.PH3NAME),
      blanks32 + blanks50,
      blanks32 + std::string(28, ' '),
      at45(" TYPE OF RESCALING:", "NONE REQUESTED"),
      at45(" ITEM AND TEST INFORMATION:", "NONE REQUESTED"),
      at45(" DOMAIN SCORE ESTIMATION:", "NONE REQUESTED"),
      "",
      "",
      "",
      "                QUAD    ",
      " TEST    NAME  POINTS   ",
      " -----------------------",
      "    1  TEST0001   10",
      " -----------------------",
  };
  // The comparison runs to the end of the listing, so a line added after the table fails as well
  // as a changed one.
  EXPECT_EQ(from_header(run.listing()), want);
  // The console has the same report without the domain line.
  Lines console_want = want;
  // Counting the header as 0, the method is at 3, the prior at 5, the file at 6, the rescaling at
  // 9, the information at 10 and the domain line at 11. A line put into the wanted report above it
  // shifts this index.
  console_want.erase(console_want.begin() + 11);
  EXPECT_EQ(from_header(run.console_lines()), console_want);
}

// The calibration's latent means and S.D.s, one record per test and group.
void write_latent(Phase3Run& run, const std::vector<std::pair<double, double>>& records) {
  // The mean goes before the S.D. in each record. Call this after open and before RDSCOR, in the
  // order of the groups: with one test, the first record becomes PMN[0] and PSD[0], the second
  // PMN[1] and PSD[1].
  for (auto [m, s] : records) {
    run.cx.units.write(p3::kT94, [&](common::RecordOut& o) { o.r8(m).r8(s); });
  }
}

// With several groups the table of points has a row for each test and group, and the rescaling
// constants move to a table of their own. With one group both share a single table.
TEST(ScoreCommand, SeveralGroupsWithRescalingPrintBothTables) {
  Phase3Run run;
  // NMAIN and NTEST are equal, so both tests are main tests and neither is reported as a variant.
  run.cx.RUNPAR.NMAIN = run.cx.RUNPAR.NTEST = 2;
  run.cx.RUNPAR.NGROUP = 2;
  run.cx.RUNPAR.MODEL = 1;
  run.cx.RUNPAR.TESTNAME = {"MATH    ", "READ    "};
  run.cx.RUNPAR.TESTLEN = {2, 2};
  run.cx.RUNPAR.VARFLAG = {0, 0};
  run.open({">SCORE METHOD=2, NQPT=(12,15), RSCTYPE=1, SCALE=(2.5,1), LOCATION=(50,-0.25),",
            "       REFERENCE, INFO=2, POP, READF;"});
  run.cx.RUNPAR.EMPPRIOR = true;  // the records written are read from the start
  // Two tests by two groups need four records; with fewer the phase would stop at the end of the
  // file.
  write_latent(run, {{0.0, 1.0}, {0.5, 1.0}, {0.0, 1.0}, {0.5, 1.0}});
  p3::RDSCOR(run.cx);
  const p3::SCOPAR& s = run.cx.SCORE;
  EXPECT_EQ(s.REFGRP, 1);  // given alone
  // The points are summed over tests and not over groups: 12 + 15 = 27, while the larger count,
  // 15, becomes MAXQ.
  EXPECT_EQ(s.TOTQ, 27);
  EXPECT_EQ(s.MAXQ, 15);
  EXPECT_TRUE(s.YCOMMON);  // several groups
  const Lines want = {
      at45(" TYPE OF RESCALING:", "USER-SPECIFIED LINEAR TRANSFORMATION"),
      at45(" REFERENCE GROUP FOR RESCALING:", "GROUP:  1"),
      at45(" ITEM AND TEST INFORMATION:", "TEST INFORMATION CURVES"),
      at45(" ", "TABLE OF ITEM INFORMATION INDICES"),
      at45(" ", "USER-SPECIFIED ITEM LISTS"),
      at45(" ", "WITH POPULATION-DEPENDENT INDICES"),
      at45(" DOMAIN SCORE ESTIMATION:", "NONE REQUESTED"),
      "",
      "",
      "",
      "                       QUAD ",
      " TEST    NAME   GROUP POINTS ",
      " ---------------------------",
      "    1  MATH       1    12",
      "    1  MATH       2    12",
      "    2  READ       1    15",
      "    2  READ       2    15",
      " ---------------------------",
      "",
      "",
      "",
      "",
      "                  RESCALING CONSTANTS",
      " TEST    NAME       SCALE   LOCATION",
      " ------------------------------------",
      "    1  MATH         2.500    50.000",
      "    2  READ         1.000    -0.250",
      " ------------------------------------",
      "",
      "",
  };
  const Lines l = run.listing();
  // Only this part of the listing is compared, from the type of rescaling to the end of the
  // constants.
  EXPECT_TRUE(has_run(l, want));
  // The user-lists line is the listing's only.
  EXPECT_FALSE(has_line(run.console_lines(), at45(" ", "USER-SPECIFIED ITEM LISTS")));
}

// RSCTYPE=3 is given without SCALE and LOCATION, so the constants printed are their defaults,
// 1.000 and 0.000.
TEST(ScoreCommand, RectangularPriorWithRescalingPrintsTheOneGroupConstants) {
  Phase3Run run;
  run.open({">SCORE IDIST=4, NQPT=7, RSCTYPE=3;"});
  p3::RDSCOR(run.cx);
  EXPECT_TRUE(has_run(run.listing(),
                      {at45(" TYPE OF PRIOR:", "RECTANGULAR DISTRIBUTION")}));
  // With one group the constants stand beside the number of points, and the heading and rules are
  // wider than those of the default report.
  EXPECT_TRUE(has_run(run.listing(), {
                                         "                QUAD   RESCALING  CONSTANTS",
                                         " TEST    NAME  POINTS    SCALE    LOCATION",
                                         " -------------------------------------------",
                                         "    1  TEST0001    7     1.000     0.000",
                                         " -------------------------------------------",
                                     }));
}

// One command that must stop the phase, with the message expected last in the listing.
struct AbortCase {
  const char* name;
  const char* command;
  const char* line;  // the last line of the listing before the stop
  // Compared in both directions: true asks for the line on the console too, false asks that it be
  // missing there.
  bool on_console;
};

// Each command breaks one rule on a coded value, a point count, a prior S.D. or a scale, and each
// must stop the phase with its message as the last line of the listing.
TEST(ScoreCommand, CodedValuesOutOfRangeStopThePhase) {
  // Some values sit just past a limit: METHOD=4 is refused where 3 is taken, IDIST=5 where 4 is,
  // and NQPT=151 where 150 is the most. METHOD=0.5 is cut to 0, which is below the first method.
  // 1E20 does not fit a 32-bit integer, so the range has to hold for the number as written and not
  // for a converted one.
  const AbortCase cases[] = {
      {"method", ">SCORE METHOD=4;", " ****  METHOD VALUE OUT OF BOUNDS: PHASE 3 ABORTED.", true},
      {"method 0", ">SCORE METHOD=0.5;", " ****  METHOD VALUE OUT OF BOUNDS: PHASE 3 ABORTED.", true},
      {"huge method", ">SCORE METHOD=1E20;", " ****  METHOD VALUE OUT OF BOUNDS: PHASE 3 ABORTED.", true},
      {"idist", ">SCORE IDIST=5;", " ****  IDIST VALUE OUT OF BOUNDS: PHASE 3 ABORTED.", true},
      {"rsctype", ">SCORE RSCTYPE=-1;", " ****  RSCTYPE VALUE OUT OF BOUNDS: PHASE 3 ABORTED.", true},
      {"info", ">SCORE INFO=3;", " ****  INFO VALUE OUT OF BOUNDS: PHASE 3 ABORTED.", true},
      {"rsctype 2", ">SCORE RSCTYPE=2;", "****************JOB ABORTED******************", true},
      {"calibration prior", ">SCORE IDIST=3;",
       " *** SELECT A DIFFERENT OPTION FOR THE IDIST KEYWORD ***", false},
      {"too many points", ">SCORE NQPT=151;",
       " ****  NQPT VALUE OF TEST   1 ABOVE 150: PHASE 3 ABORTED.", true},
      // A prior S.D. of 0 would give NaN normal weights and a MAP prior
      // dividing by 0.
      {"zero prior S.D.", ">SCORE PSD=0;",
       " ****  PSD VALUE OF TEST   1 GROUP   1 NOT ABOVE 0: PHASE 3 ABORTED.", true},
      {"negative prior S.D. under ML", ">SCORE METHOD=1, PSD=-1;",
       " ****  PSD VALUE OF TEST   1 GROUP   1 NOT ABOVE 0: PHASE 3 ABORTED.", true},
      // A scale below 0 would write standard errors below 0; a scale of 0
      // no numbers, under every type of rescaling.
      {"negative scale", ">SCORE RSCTYPE=1, SCALE=-1;",
       " ****  SCALE VALUE OF TEST   1 NOT ABOVE 0: PHASE 3 ABORTED.", true},
      {"zero scale", ">SCORE RSCTYPE=1, SCALE=0;",
       " ****  SCALE VALUE OF TEST   1 NOT ABOVE 0: PHASE 3 ABORTED.", true},
      {"zero sample S.D.", ">SCORE RSCTYPE=3, SCALE=0, LOCATION=50;",
       " ****  SCALE VALUE OF TEST   1 NOT ABOVE 0: PHASE 3 ABORTED.", true},
  };
  for (const AbortCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run for each case keeps the messages of one command out of the listing of the next.
    Phase3Run run;
    run.open({c.command});
    // The empty string means that the phase did stop, without a text of its own; a normal return
    // would give "(no stop)".
    EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), "");
    const Lines listing = run.listing();
    // Calling back() on an empty listing is undefined, so the case has to end here if nothing was
    // listed.
    ASSERT_FALSE(listing.empty());
    EXPECT_EQ(listing.back(), c.line);
    EXPECT_EQ(has_line(run.console_lines(), c.line), c.on_console);
  }
}

// IDIST=3 without a calibration prior stops the phase under EAP, as the table of aborts checks.
// Under ML no prior is used, and with NOPRINT and no score file nothing is scored, so here the
// same keyword must pass without a stop or a message.
TEST(ScoreCommand, CalibrationPriorMattersToEapOnly) {
  for (const char* cmd : {">SCORE METHOD=1, IDIST=3;", ">SCORE NOPRINT, IDIST=3;"}) {
    SCOPED_TRACE(cmd);
    Phase3Run run;
    run.open({cmd});
    EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), "(no stop)");
    EXPECT_FALSE(has_line(run.listing(), " *** EMPIRICAL PRIOR FROM CALIBRATION NOT AVAILABLE  ***"));
  }
}

// IDIST 2 and 4 use one prior for all tests, so counts such as 10 and 12 cannot both be served and
// the phase stops.
TEST(ScoreCommand, SharedPriorNeedsOnePointCountForEveryTest) {
  for (const char* idist : {"2", "4"}) {
    Phase3Run run;
    run.cx.RUNPAR.NMAIN = run.cx.RUNPAR.NTEST = 2;
    run.cx.RUNPAR.TESTNAME = {"A       ", "B       "};
    run.open({std::string(">SCORE IDIST=") + idist + ", NQPT=(10,12);"});
    EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), "");
    EXPECT_EQ(run.listing().back(),
              " ****  IDIST 2 AND 4 NEED THE SAME NQPT FOR EVERY TEST: PHASE 3 ABORTED.");
  }
  // Under ML the counts are not used, and unequal ones are fine.
  Phase3Run run;
  // The same unequal counts and an IDIST of 2 as above; only the method differs.
  run.cx.RUNPAR.NMAIN = run.cx.RUNPAR.NTEST = 2;
  run.cx.RUNPAR.TESTNAME = {"A       ", "B       "};
  run.open({">SCORE METHOD=1, IDIST=2, NQPT=(10,12);"});
  EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), "(no stop)");
}

// Under EAP a count below 2 is replaced and reported, not refused, and the run goes on.
TEST(ScoreCommand, PointCountsBelowTwoBecomeTheDefault) {
  Phase3Run run;
  run.cx.RUNPAR.NMAIN = run.cx.RUNPAR.NTEST = 3;
  run.cx.RUNPAR.TESTNAME = {"A       ", "B       ", "C       "};
  run.open({">SCORE NQPT=(0,1,5);"});
  p3::RDSCOR(run.cx);
  // 0 and 1 both become 10 and the 5 stays, so the total is 10 + 10 + 5 = 25; it has to be taken
  // after the replacement, since the counts as given add up to 6.
  EXPECT_EQ(run.cx.SCORE.NQPT, (std::vector<std::int32_t>{10, 10, 5}));
  EXPECT_EQ(run.cx.SCORE.TOTQ, 25);
  // The message for test 1 is looked for in the listing and that for test 2 on the console, which
  // shows that the warning goes to both.
  EXPECT_TRUE(has_line(run.listing(),
                       " ****  NQPT VALUE OF TEST   1 BELOW 2; THE DEFAULT OF 10 POINTS IS USED."));
  EXPECT_TRUE(has_line(run.console_lines(),
                       " ****  NQPT VALUE OF TEST   2 BELOW 2; THE DEFAULT OF 10 POINTS IS USED."));

  // Maximum likelihood uses no points: the counts are left alone.
  Phase3Run ml;
  ml.cx.RUNPAR.NMAIN = ml.cx.RUNPAR.NTEST = 2;
  ml.cx.RUNPAR.TESTNAME = {"A       ", "B       "};
  // The 0 would be replaced and the 200 would stop the phase under EAP; under ML neither rule
  // applies.
  ml.open({">SCORE METHOD=1, NQPT=(0,200);"});
  EXPECT_EQ(ml.stop_of([&] { p3::RDSCOR(ml.cx); }), "(no stop)");
  EXPECT_EQ(ml.cx.SCORE.NQPT, (std::vector<std::int32_t>{0, 200}));
}

// RSCTYPE=4 asks for the latent distribution, which MAP cannot give. The value is changed to 3 in
// SCORE itself, so later steps see only the type in force.
TEST(ScoreCommand, LatentRescalingUnderMapBecomesSampleRescaling) {
  Phase3Run run;
  run.open({">SCORE METHOD=3, RSCTYPE=4;"});
  p3::RDSCOR(run.cx);
  EXPECT_EQ(run.cx.SCORE.RSCTYPE, 3);
  EXPECT_TRUE(run.cx.SCORE.MAP);
  const Lines listing = run.listing(), console = run.console_lines();
  // The listing keeps the request and then tells of the change, line by line. The console, checked
  // below, gives only the type that results.
  EXPECT_TRUE(has_run(listing, {at45(" TYPE OF RESCALING:", "IN THE ESTIMATED LATENT"),
                                at45(" ", " DISTRIBUTION"),
                                at45("", "NOT PERMITTED WITH MAP OR ML ESTIMATES"),
                                at45("", "**KEYWORD CHANGED TO RSCTYPE=3**"),
                                at45("", "RESCALE IN THE SAMPLE DISTRIBUTION")}));
  EXPECT_TRUE(has_line(console, at45(" TYPE OF RESCALING:", "IN THE SAMPLE DISTRIBUTION")));
  EXPECT_FALSE(has_line(console, at45(" TYPE OF RESCALING:", "IN THE ESTIMATED LATENT")));
  // One group and MAP: no table of points.
  EXPECT_FALSE(has_line(listing, " TEST    NAME  POINTS   "));
}

// With NOPRINT and nothing to save there is no use for scores, so the report names no method,
// though the robust weighting and the fit switch are still listed.
TEST(ScoreCommand, NothingListedNorSavedMeansNoScoring) {
  Phase3Run run;
  run.open({">SCORE NOPRINT, BIWEIGHT, FIT;"});
  p3::RDSCOR(run.cx);
  EXPECT_EQ(run.cx.SCORE.PRINT, 0);
  const Lines listing = run.listing();
  EXPECT_TRUE(has_run(listing, {at45(" METHOD OF SCORING SUBJECTS:", "NO SUBJECT SCORING"),
                                "                                                 "
                                "WITH BIWEIGHT ROBUSTIFICATION",
                                at45(" SUBJECT FIT PROBABILITIES:", "YES"),
                                at45(" TYPE OF RESCALING:", "NONE REQUESTED")}));
  // STA, or a score file, brings the method back.
  Phase3Run sta;
  // SFDISP and SFNAME ask for a score file. That is enough to bring scoring back under NOPRINT,
  // and the report then names this file.
  sta.cx.RUNPAR.SFDISP = 2;
  sta.cx.RUNPAR.SFNAME = "SCORES.SCO";
  sta.open({">SCORE NOPRINT, METHOD=1;"});
  p3::RDSCOR(sta.cx);
  EXPECT_TRUE(has_run(sta.listing(), {at45(" METHOD OF SCORING SUBJECTS:", "MAXIMUM LIKELIHOOD"),
                                      file_line("SCORES.SCO")}));
}

// Numbers with a fraction are cut, not rounded: 2.7 becomes 2 and 20.9 becomes 20, where rounding
// would give 3 and 21.
TEST(ScoreCommand, ValuesAreTruncatedAndSwitchesRead) {
  Phase3Run run;
  run.cx.RUNPAR.NPARM = 3;
  run.open({">SCORE METHOD=2.7, ITE=20.9, DIA=1, ADQ=1, NFORMS=3, MOMENTS, CSA, STA;"});
  p3::RDSCOR(run.cx);
  const p3::SCOPAR& s = run.cx.SCORE;
  EXPECT_EQ(s.METHOD, 2);
  EXPECT_EQ(s.ITE, 20);
  EXPECT_EQ(s.DIA, 1);
  EXPECT_EQ(s.ADQ, 1);
  EXPECT_EQ(s.NFORM, 3);
  EXPECT_TRUE(s.MOMENTS);
  EXPECT_TRUE(s.STA);
  // Compared with the unit held in RUNPAR rather than with a number, so the check does not depend
  // on which unit the run uses.
  EXPECT_EQ(s.EXAMINEE_UNIT, run.cx.RUNPAR.CFUNIT);
  EXPECT_EQ(run.cx.RUNPAR.P3FLAG, std::vector<std::int32_t>{1});
}

// A command that is missing or cannot be read is no reason to stop: RDSCOR returns normally and
// leaves SCORE.read false. Whoever calls it has to look at that flag before using the other
// values.
TEST(ScoreCommand, MissingOrBadCommandLeavesTheRunWithoutScoring) {
  Phase3Run missing;
  // Other commands are present, so the message comes from searching the whole file and not from an
  // empty one.
  missing.open({">GLOBAL NPARM=2;", ">CALIB CYCLES=10;"});
  EXPECT_EQ(missing.stop_of([&] { p3::RDSCOR(missing.cx); }), "(no stop)");
  EXPECT_FALSE(missing.cx.SCORE.read);
  EXPECT_EQ(missing.listing().back(), " *****  >SCORE COMMAND NOT FOUND *****");

  Phase3Run bad;
  // METHOD=1 is valid in itself, but one unknown keyword makes the whole command count as not
  // read.
  bad.open({">SCORE METHOD=1, COLOUR=2;"});
  EXPECT_EQ(bad.stop_of([&] { p3::RDSCOR(bad.cx); }), "(no stop)");
  EXPECT_FALSE(bad.cx.SCORE.read);
  const Lines l = bad.listing();
  EXPECT_TRUE(has_line(l, " ---> SCAN ERROR: KEYWORD  COLOUR    NOT IN LIST"));
  EXPECT_EQ(l.back(), " ***** ERROR OCCURRED WHILE READING >SCORE COMMAND *****");

  // A last line whose ';' stands in column 81: the line is cut at 80, and
  // the listing says so, as before a command that follows.
  Phase3Run cut;
  // ">SCORE METHOD=2" takes 15 columns and the blanks 65, which fills all 80 and puts the ';' in
  // column 81. The cut removes it, so the command has no end and is refused.
  cut.open({">SCORE METHOD=2" + std::string(65, ' ') + ";"});
  EXPECT_EQ(cut.stop_of([&] { p3::RDSCOR(cut.cx); }), "(no stop)");
  EXPECT_FALSE(cut.cx.SCORE.read);
  const Lines lc = cut.listing();
  EXPECT_TRUE(has_line(lc, "     THE RECORD BEFORE IS LONGER THAN  80 COLUMNS AND IS CUT THERE"));
  EXPECT_EQ(lc.back(), " ***** ERROR OCCURRED WHILE READING >SCORE COMMAND *****");
}

// A word where >SCORE takes a number: text keeps the keyword's default and
// the listing says so; a word for infinity or NaN is the scanner's error,
// which leaves the run without scoring like any other.
TEST(ScoreCommand, WordsWhereNumbersAreDueAreToldOrRefused) {
  // One command with a word in place of a number. The method is compared only if the command was
  // taken, so the 0 in the refused cases is never looked at.
  struct Case {
    const char* command;
    bool read;           // the command was taken
    const char* line;    // a line of the listing
    std::int32_t method;  // when read
  };
  // The messages give the word in capitals and the keyword by its first three letters: abc becomes
  // ABC and METHOD becomes MET. In the first case METHOD falls back to its default of 2; in the
  // second only PMN does, and the METHOD=1 beside it is kept.
  const Case cases[] = {
      {">SCORE METHOD=abc;", true,
       " ---> SCAN WARNING: TEXT ABC WHERE KEYWORD MET TAKES A NUMBER; ITS DEFAULT IS USED", 2},
      {">SCORE METHOD=1, PMN=(x);", true,
       " ---> SCAN WARNING: TEXT X WHERE KEYWORD PMN TAKES A NUMBER; ITS DEFAULT IS USED", 1},
      {">SCORE METHOD=inf;", false, " ---> SCAN ERROR: INF IS NO NUMBER FOR KEYWORD MET", 0},
      {">SCORE METHOD=3, NQPT=NaN;", false, " ---> SCAN ERROR: NAN IS NO NUMBER FOR KEYWORD NQP",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Phase3Run run;
    run.open({c.command});
    EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), "(no stop)");
    EXPECT_EQ(run.cx.SCORE.read, c.read);
    const Lines l = run.listing();
    // On a failure the whole listing is printed, since the missing line alone would not show what
    // was written instead.
    EXPECT_TRUE(has_line(l, c.line)) << ::testing::PrintToString(l);
    if (c.read) {
      EXPECT_EQ(run.cx.SCORE.METHOD, c.method);
    } else {
      EXPECT_EQ(l.back(), " ***** ERROR OCCURRED WHILE READING >SCORE COMMAND *****");
    }
  }
}

// NTEST is raised to 2 while NMAIN stays at one main test, so the second test is a variant. The
// note has to come before the header of the report.
TEST(ScoreCommand, VariantTestsAreNoted) {
  Phase3Run run;
  run.cx.RUNPAR.NTEST = 2;
  run.cx.RUNPAR.TESTNAME = {"MAIN    ", "VARIANT "};
  run.open({">SCORE ;"});
  p3::RDSCOR(run.cx);
  EXPECT_TRUE(has_run(run.listing(), {" SCORES WILL NOT BE COMPUTED FOR VARIANT ITEM SUBTESTS", "",
                                      "", "", "",
                                      " PARAMETERS FOR SCORING, RESCALING, AND TEST AND ITEM "
                                      "INFORMATION"}));
}

// Follows where the prior means and S.D.s come from with several groups: the calibration's records
// if neither PMN nor PSD is given and the method and prior use them, otherwise the values given or
// the defaults 0 and 1.
TEST(ScoreCommand, MapWithSeveralGroupsTakesTheCalibrationsMeans) {
  Phase3Run run;
  run.cx.RUNPAR.NGROUP = 2;
  run.cx.RUNPAR.MODEL = 1;
  run.cx.RUNPAR.EMPPRIOR = true;
  run.open({">SCORE METHOD=3;"});
  // 0.37 and 1.21 differ from the defaults 0 and 1, so finding them in group 2 proves that they
  // came from the records.
  write_latent(run, {{0.0, 1.0}, {0.37, 1.21}});
  p3::RDSCOR(run.cx);
  EXPECT_EQ(run.cx.SCORE.PMN, (std::vector<double>{0.0, 0.37}));
  EXPECT_EQ(run.cx.SCORE.PSD, (std::vector<double>{1.0, 1.21}));
  EXPECT_TRUE(has_run(run.listing(), {
                                         " PRIOR MEANS AND STANDARD DEVIATIONS FOR MAP ESTIMATES",
                                         " ------------------------------------------------------",
                                         "",
                                         "",
                                         " TEST:    TEST0001",
                                         "",
                                         " GROUP      MEAN       SD",
                                         " ---------------------------",
                                         "  1        0.000     1.000",
                                         "  2        0.370     1.210",
                                         " ---------------------------",
                                     }));

  // EAP on the normal prior takes them as well, and lists them; other
  // EAP priors and given values read nothing.
  Phase3Run eap;
  eap.cx.RUNPAR.NGROUP = 2;
  eap.cx.RUNPAR.MODEL = 1;
  eap.cx.RUNPAR.EMPPRIOR = true;
  eap.open({">SCORE METHOD=2;"});
  write_latent(eap, {{0.0, 1.0}, {0.37, 1.21}});
  p3::RDSCOR(eap.cx);
  EXPECT_EQ(eap.cx.SCORE.PMN, (std::vector<double>{0.0, 0.37}));
  EXPECT_EQ(eap.cx.SCORE.PSD, (std::vector<double>{1.0, 1.21}));
  EXPECT_TRUE(has_run(eap.listing(), {" PRIOR MEANS AND STANDARD DEVIATIONS FOR EAP ESTIMATES",
                                      " (THE LATENT DISTRIBUTIONS OF THE CALIBRATION)",
                                      " ------------------------------------------------------", "", "",
                                      " TEST:    TEST0001", "", " GROUP      MEAN       SD",
                                      " ---------------------------", "  1        0.000     1.000",
                                      "  2        0.370     1.210"}));
  // No records are written for these runs. A command that tried to read them would hit the end of
  // the file and stop, so coming through is part of the check.
  for (const char* score : {">SCORE METHOD=2, PMN=(0,0.5);", ">SCORE METHOD=2, IDIST=4;"}) {
    SCOPED_TRACE(score);
    Phase3Run other;
    other.cx.RUNPAR.NGROUP = 2;
    other.cx.RUNPAR.MODEL = 1;
    other.open({score});
    p3::RDSCOR(other.cx);
    EXPECT_EQ(other.cx.SCORE.PSD, (std::vector<double>{1.0, 1.0}));
    EXPECT_FALSE(has_line(other.listing(), " PRIOR MEANS AND STANDARD DEVIATIONS FOR EAP ESTIMATES"));
  }

  // PSD given alone: nothing is read, the means stay 0.
  Phase3Run given;
  given.cx.RUNPAR.NGROUP = 2;
  given.cx.RUNPAR.MODEL = 1;
  given.open({">SCORE METHOD=3, PSD=(1.5,2);"});
  p3::RDSCOR(given.cx);
  EXPECT_EQ(given.cx.SCORE.PMN, (std::vector<double>{0.0, 0.0}));
  // One S.D. is given for each group, and both are kept as written.
  EXPECT_EQ(given.cx.SCORE.PSD, (std::vector<double>{1.5, 2.0}));

  // Too few records stop the phase naming the file.
  Phase3Run shortfile;
  shortfile.cx.RUNPAR.NGROUP = 2;
  shortfile.cx.RUNPAR.MODEL = 1;
  // ML reads the latent records too: one record for two groups is too few, and the phase stops.
  shortfile.open({">SCORE METHOD=1;"});
  write_latent(shortfile, {{0.0, 1.0}});
  EXPECT_EQ(shortfile.stop_of([&] { p3::RDSCOR(shortfile.cx); }), "");
  const Lines l = shortfile.listing();
  // The message takes two lines, the fault first and then the file's name as RUNPAR.T94 holds it.
  EXPECT_TRUE(has_run(l, {" ***** FILE ERROR ON UNIT   94: END OF FILE BEFORE THE LATENT MEANS "
                          "AND S.D.S OF EVERY TEST AND GROUP",
                          " ***** FILE: " + shortfile.cx.RUNPAR.T94}));
}

// The points of a calibration prior are fixed by the calibration, so its count of 20 has to
// replace the NQPT=5 of the command.
TEST(ScoreCommand, CalibrationPriorTakesTheCalibrationsPointCount) {
  Phase3Run run;
  run.cx.RUNPAR.EMPPRIOR = true;
  run.open({">SCORE IDIST=3, NQPT=5;"});
  // The first record of this file holds the number of groups and then the number of points, here 1
  // and 20. Like the latent records it is written after open and before RDSCOR.
  run.cx.units.write(p3::kT03, [](common::RecordOut& o) { o.i4(1).i4(20); });
  p3::RDSCOR(run.cx);
  EXPECT_EQ(run.cx.SCORE.NQPT, std::vector<std::int32_t>{20});
  EXPECT_TRUE(has_line(run.listing(),
                       at45(" TYPE OF PRIOR:", "EMPIRICAL, FROM ITEM CALIBRATION")));

  Phase3Run empty;
  empty.cx.RUNPAR.EMPPRIOR = true;
  // No record is written this time, so the read of the counts meets the end of the file at once.
  empty.open({">SCORE IDIST=3;"});
  EXPECT_EQ(empty.stop_of([&] { p3::RDSCOR(empty.cx); }), "");
  EXPECT_TRUE(has_line(empty.listing(), " ***** FILE ERROR ON UNIT    3: END OF FILE BEFORE ITS "
                                        "FIRST RECORD (GROUPS AND POINTS)"));
}

// The first record of the domain file is the layout for the rest. Each item then has a weight for
// every test, here two, followed by three values: slope, location and lower asymptote.
TEST(ScoreCommand, DomainFileIsReadThroughItsOwnLayout) {
  Phase3Run run;
  run.cx.RUNPAR.NMAIN = run.cx.RUNPAR.NTEST = 2;
  run.cx.RUNPAR.TESTNAME = {"A       ", "B       "};
  const std::string name = run.dir / "Domain.Txt";
  put_file(name,
           "'(2F5.1,3F8.3)'\n"
           "  1.0  0.0   1.000  -0.500   0.200\n"
           "  3.0  2.0   0.800   1.250   0.000\n");
  run.open({">SCORE DOMAIN=2,", "  FILE = '" + name + "';"});
  EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), "(no stop)");
  const p3::SCOPAR& s = run.cx.SCORE;
  ASSERT_TRUE(s.DOMAIN);
  EXPECT_EQ(s.DOMFILE, name);  // in the case written
  // The weights are divided by their sum within each test. Test 1 has 1 and 3, which give 0.25 and
  // 0.75; test 2 has 0 and 2, which give 0 and 1. They are stored item by item with the test
  // running fastest.
  EXPECT_EQ(s.DOMWGT, (std::vector<float>{0.25f, 0.0f, 0.75f, 1.0f}));
  EXPECT_EQ(s.DOMSLO, (std::vector<float>{1.0f, 0.8f}));
  // The location is stored as an intercept, minus the slope times the location: -(1.0 × -0.5) =
  // 0.5 and -(0.8 × 1.25) = -1.0. The product can be off in the last bit, so these two are
  // compared as nearly equal.
  EXPECT_FLOAT_EQ(s.DOMINT[0], 0.5f);
  EXPECT_FLOAT_EQ(s.DOMINT[1], -1.0f);
  EXPECT_EQ(s.DOMGUE, (std::vector<float>{0.2f, 0.0f}));
  std::string cells = name;
  // Filling up with blanks first makes the substring below 48 characters long even for a short
  // path; a longer one is cut there on this line.
  cells.resize(128, ' ');
  const std::string domitem = at45(" DOMAIN SCORE ESTIMATION:", "DOMITEM =     2");
  EXPECT_TRUE(has_run(run.listing(), {domitem, " DOMAIN FILE =       " + cells.substr(0, 48)}));
  EXPECT_FALSE(has_line(run.console_lines(), domitem));
}

// A count with a decimal point, a count without a file name and a count of 0 all leave domain
// scoring off, without stopping the phase.
TEST(ScoreCommand, DomainScoresNeedAnIntegerCountAndAName) {
  for (const char* cmd : {">SCORE DOMAIN=10.0, FILE='X.DOM';", ">SCORE DOMAIN=10;",
                          ">SCORE DOMAIN=0, FILE='X.DOM';"}) {
    SCOPED_TRACE(cmd);
    Phase3Run run;
    run.open({cmd});
    EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), "(no stop)");
    EXPECT_FALSE(run.cx.SCORE.DOMAIN);
  }
}

// A domain file named like a file the programs own (a lock, a new file of
// a result) is refused before it is opened, naming its role.
TEST(ScoreCommand, ADomainFileNamedLikeTheProgramsOwnFilesIsRefused) {
  for (const char* owned : {"kqxrun.lock", "job.LCK", "x.DOM.kvq-part-12-1", "job.console3"}) {
    SCOPED_TRACE(owned);
    Phase3Run run;
    const std::string name = run.dir / owned;
    // The content is a valid domain file, so only its name can be the reason for the refusal.
    put_file(name, "'(F5.1,3F8.3)'\n  1.0   1.000   0.000   0.000\n");
    run.open({">SCORE DOMAIN=1,", "  FILE = '" + name + "';"});
    EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), " Job aborted.");
    // A missing domain file gives the same stop text, so this line is what tells the two apart.
    EXPECT_TRUE(has_run(run.listing(), {" ***** FILE " + name + " NAMED AS DOMAIN FILE"}));
  }
}

// A domain file that is a symbolic link to such a name (another job's
// listing) is refused the same way, naming where the link leads.
TEST(ScoreCommand, ADomainFileLinkedToTheProgramsOwnFilesIsRefused) {
  Phase3Run run;
  put_file(run.dir / "other.PH3", "'(F5.1,3F8.3)'\n  1.0   1.000   0.000   0.000\n");
  const std::string name = run.dir / "weights.DOM";
  // The target is relative and so resolves within the run's directory. The message must still give
  // the full path that the link leads to.
  ASSERT_EQ(::symlink("other.PH3", name.c_str()), 0);
  run.open({">SCORE DOMAIN=1,", "  FILE = '" + name + "';"});
  EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), " Job aborted.");
  EXPECT_TRUE(has_run(run.listing(), {" ***** FILE " + name + " NAMED AS DOMAIN FILE",
                                      "       IS A LINK TO " + (run.dir / "other.PH3") + ",",
                                      "       THE LISTING OF A PHASE,"}));
}

// One faulty domain file with the messages and the stop text it must lead to.
struct DomainFault {
  const char* name;
  const char* text;   // the domain file; null: no file
  Lines tail;         // the last lines of the listing (the file name follows where noted)
  const char* stop;
  // If true, the listing ends with a line naming the file, after the lines in tail; if false, the
  // last line of tail ends it.
  bool names_file;
};

TEST(ScoreCommand, BadDomainFilesStopNamingTheFile) {
  // DOMAIN=2 asks for two items, and the layout is record 1, so the items are records 2 and 3.
  // That is why a file with one item fails at record 3. In the last case the weights add up to 0
  // and cannot be scaled to a sum of 1.
  const DomainFault cases[] = {
      {"missing", nullptr, {" Supply Domain file"}, " Job aborted.", false},
      {"bad layout", "'(2F5.1,3F8.3'\n  1.0\n",
       {" ***** THE FIRST RECORD OF THE DOMAIN FILE IS NO VALID LAYOUT:", " ***** (2F5.1,3F8.3"},
       "", true},
      {"short", "'(F5.1,3F8.3)'\n  1.0   1.000   0.000   0.000\n",
       {" ***** FILE ERROR ON UNIT   18: END OF FILE BEFORE RECORD 3"}, "", true},
      {"bad field", "'(F5.1,3F8.3)'\n  1.0   1.000   0.000   0.000\n  1.0   x.000   0.000   0.000\n",
       {" ***** FILE ERROR ON UNIT   18: RECORD 3 DOES NOT FIT ITS LAYOUT"}, "", true},
      {"zero weights", "'(F5.1,3F8.3)'\n  0.0   1.000   0.000   0.000\n  0.0   1.000   0.000   0.000\n",
       {" ****  ZERO DOMAIN WEIGHTS!  JOB ABORTED"}, "", false},
  };
  for (const DomainFault& c : cases) {
    SCOPED_TRACE(c.name);
    Phase3Run run;
    const std::string name = run.dir / "d.dom";
    // A null text leaves the file out altogether, which is not the same as an empty file.
    if (c.text) put_file(name, c.text);
    run.open({">SCORE DOMAIN=2, FILE='" + name + "';"});
    EXPECT_EQ(run.stop_of([&] { p3::RDSCOR(run.cx); }), c.stop);
    const Lines l = run.listing();
    // Each line is looked for by itself, so only the place of the last line is checked, not the
    // order of the others.
    for (const std::string& line : c.tail) EXPECT_TRUE(has_line(l, line)) << line;
    EXPECT_EQ(l.back(), c.names_file ? " ***** FILE: " + name : c.tail.back());
  }
}

}  // namespace
