/*
 * Runs the phase 3 driver on small jobs and judges it by its return status, the step names
 * collected in steps.calls, the listing, the console text and the files left on disk. A test first
 * alters the job in memory (command lines, interface fields under f, item records), then calls
 * write(), then runs it, so a change to those members after write() comes too late, and a case
 * that needs a missing or wrong file spoils the written one instead. A completed scoring run
 * deletes the interface file it read, so the loops build a new job for each case. Runs that stop
 * on a fault keep that file, as do models that are not scored.
 */
#include "three/run/driver.h"

#include <gtest/gtest.h>

#include "job_files.h"
#include "support/phase_programs.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

// Builds the closing block as seven lines, blanks included, which is why callers compare it with
// tail(l, 7). Both figures are in bytes and right-justified in ten columns, so 4000 appears after
// six blanks, and a change of width or of a blank line fails every comparison.
Lines completion_lines(long long num_used, long long num_size, long long char_used,
                       long long char_size) {
  char a[120], b[120];
  std::snprintf(a, sizeof a, "%10lld BYTES OF NUMERICAL WORKSPACE USED OF%10lld AVAILABLE IN PHASE-3",
                num_used, num_size);
  std::snprintf(b, sizeof b, "%10lld BYTES OF CHARACTER WORKSPACE USED OF%10lld AVAILABLE IN PHASE-3",
                char_used, char_size);
  return {"", "", "", a, "", b, ""};
}

// A listing shorter than n comes back whole. Stepping back n lines from its end would leave the
// vector, whereas the whole list simply fails the comparison and is printed.
Lines tail(const Lines& l, std::size_t n) {
  return n > l.size() ? l : Lines(l.end() - static_cast<long>(n), l.end());
}

// Extensions added to the job's stem, none of which may be left after a complete run. The last,
// .T99, is the interface file that the run itself starts from, so the tests of stopped runs look
// for it separately.
const std::vector<std::string> kScratch = {".T02", ".T03", ".T14", ".T88", ".T94",
                                           ".T95", ".T96", ".T97", ".T98", ".T99"};

TEST(Driver, CompleteRunEndsWithTheWorkspaceLinesAndCleansUp) {
  Job job;
  // Plot files phase 3 does not write keep what the earlier phases left
  // (before the interface file, as phase 2 writes them).
  put_file(job.dir / "kqxscore_file", " SCORE FILE\n");
  job.write();
  EXPECT_EQ(job.run(), 0);
  EXPECT_EQ(job.steps.calls, (std::vector<std::string>{"HARDEZ", "SCORE3"}));

  // Character workspace: 15 from phase 2; the item and group names (8-character
  // cells: 2n + 1 each) to 24 and 27; the >SCORE reader's area of
  // 3 + 2 + 13 + 22 = 40 cells taken on a copy, so the mark reaches
  // 27 + 81 = 108; the marks and identification (4 + 5) then advance from 27.
  const Lines l = job.listing();
  // The counters run in 4-byte locations and the lines show bytes: the numerical counter of 1000
  // gives 4000, and the character mark of 108 gives 432. The sizes are the defaults of 500 and 100
  // units of 1024 locations. The 15 grows to 24 because four item names take 2 x 4 + 1 = 9, and to
  // 27 because one group name takes 3.
  EXPECT_EQ(tail(l, 7), completion_lines(4000, 4 * 500 * 1024, 4 * 108, 4 * 100 * 1024));
  EXPECT_TRUE(has_run(l, {"1", "", "", "                               KAVRO-QX V3.0", "", "",
                          "      KAVRO-QX ITEM MAINTENANCE PROGRAM: LOGISTIC ITEM RESPONSE MODEL"}));
  // The title is printed in its full 80 columns after one leading blank: 25 characters of text and
  // 55 blanks. Trimming the blanks would make this exact match fail.
  EXPECT_TRUE(has_line(l, " A SMALL JOB OF FOUR ITEMS" + std::string(55, ' ')));
  EXPECT_TRUE(has_line(l, std::string(35, ' ') + "SCORING            "));
  EXPECT_TRUE(has_line(l, std::string(" METHOD OF SCORING SUBJECTS:") + std::string(16, ' ') +
                              "MAXIMUM LIKELIHOOD"));

  const Lines c = job.console_lines();
  EXPECT_EQ(c.front(), " RUNNING PHASE 3: PLEASE WAIT... ");
  EXPECT_EQ(c.back(), "NORMAL TERMINATION OF PHASE 3");
  EXPECT_TRUE(has_run(c, completion_lines(4000, 2048000, 432, 409600)));
  // The date line, on the console only, just before the stop text.
  ASSERT_GE(c.size(), 4u);
  // Counted from the end: the stop text is last, two empty lines stand before it, and the date
  // line is fourth from the end. The size check above keeps this unsigned subtraction from
  // wrapping round.
  const std::string& date = c[c.size() - 4];
  EXPECT_EQ(date.size(), 11u + 10 + 2 + 8) << date;
  EXPECT_EQ(date.substr(0, 11), std::string(11, ' '));
  // The digits change from run to run, so only the fixed places are compared. After 11 blanks the
  // date fills columns 11 to 20 (from 0) with slashes at 13 and 16, two blanks follow at 21, and
  // the time from 23 has its colons at 25 and 28, which makes 31 characters in all.
  EXPECT_EQ(date.substr(13, 1) + date.substr(16, 1) + date.substr(21, 2) + date.substr(25, 1) +
                date.substr(28, 1),
            "//  ::");
  EXPECT_EQ((Lines{c[c.size() - 3], c[c.size() - 2]}), (Lines{"", ""}));
  EXPECT_FALSE(has_line(l, date));
  EXPECT_EQ(get_file(job.dir / "kqxscore_file"), " SCORE FILE\n");

  for (const auto& ext : kScratch) EXPECT_FALSE(job.exists(job.stem + ext)) << ext;
  // Made by this job (disposition 0): deleted.
  EXPECT_FALSE(job.exists(job.f.b1.MFNAME));
  EXPECT_FALSE(job.exists(job.f.b1.IFNAME));
  // What the user named, and the listing and plot files, stay.
  EXPECT_TRUE(job.exists(job.f.b3.CMDNAME));
  EXPECT_TRUE(job.exists(job.f.b3.PH3NAME));
  EXPECT_TRUE(job.exists(job.dir / "kqxscore_file"));
  EXPECT_TRUE(job.exists(job.dir / "kqxtotinfo_file"));
}

TEST(Driver, CommandFileNameKeepsItsBlanks) {
  Job job("my job");
  job.write();
  // The blank inside the name must not split it, even with a further argument present. That the
  // .T99 file is gone afterwards shows that the run worked on the files of the full name.
  EXPECT_EQ(job.run({"NUM=600"}), 0);
  EXPECT_FALSE(job.exists(job.stem + ".T99"));
  EXPECT_EQ(job.console_lines().back(), "NORMAL TERMINATION OF PHASE 3");
  // With blanks around it, too.
  Job padded("padded job");
  padded.write();
  // Calls the driver directly so that the name can carry outer blanks. These must be dropped while
  // the inner one is kept, or the job's files would not be found.
  const std::vector<std::string> args{"  " + padded.stem + "  "};
  EXPECT_EQ(p3::run_kvq3(args, padded.console, padded.steps), 0);
}

TEST(Driver, ScoringTheCalibrationFileNeedsIt) {
  Job job;
  job.command = {">SCORE CSA;"};
  job.write();
  EXPECT_EQ(job.run(), 1);
  const Lines c = job.console_lines();
  EXPECT_EQ(c.back(), "Job aborted.");
  EXPECT_TRUE(has_line(c, " Supply requested file or correct the file name."));
  // Asking for a missing input must not create it: an empty file under this name could be taken
  // for the requested one in the next run.
  EXPECT_FALSE(job.exists(job.f.b1.CFNAME));
  // Present, it is scored and kept or deleted by its own disposition.
  Job there;
  there.command = {">SCORE CSA;"};
  there.f.b1.CFDISP = 1;
  there.write();
  // The master file serves as the calibration file here. The copy has to come after write(), which
  // makes the source, and before run(), which deletes it because its disposition is still 0, as
  // the last check shows.
  std::filesystem::copy_file(there.f.b1.MFNAME, there.f.b1.CFNAME);
  EXPECT_EQ(there.run(), 0);
  EXPECT_TRUE(there.exists(there.f.b1.CFNAME));
  EXPECT_FALSE(there.exists(there.f.b1.MFNAME));
}

// Runs `f` with the current folder set to `dir`.
template <class F>
void in_folder(const std::filesystem::path& dir, F&& f) {
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  f();
  std::filesystem::current_path(here);
}

TEST(Driver, GoldenListingOfAnEapRunWithRescalingAndInformation) {
  Job job("job", true);
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;",
                 ">SCORE METHOD=2, NQPT=11, RSCTYPE=3, INFO=1, DOMAIN=0;"};
  // The listing is compared byte for byte, so the job is both written and run from inside its own
  // folder, where short relative names are enough and no temporary path has to appear.
  in_folder(job.dir.path(), [&] {
    job.write();
    EXPECT_EQ(job.run(), 0);
  });
  EXPECT_EQ(job.steps.calls, (std::vector<std::string>{"EAPSET", "SCORE3", "RESCPR", "FORMDF", "INFO3"}));
  const std::string golden = get_file(std::string(KVQ_TEST_DATA_DIR) + "/eap_rescaled.PH3");
  // Without this check an empty golden text would match an empty listing and the test would pass
  // having compared nothing.
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(get_file(job.dir / "job.PH3"), golden);
}

TEST(Driver, FilesTheUserNamedAreKept) {
  struct Case {
    int mfdisp, ifdisp;
    bool mf_kept, if_kept;
  };
  // Dispositions 1 and 2 both keep a file and 0 deletes it. The two mixed cases show that each
  // file follows its own flag: with 0 and 1 the master file goes while the item file stays.
  for (const Case& k : {Case{1, 1, true, true}, Case{2, 2, true, true}, Case{0, 1, false, true},
                        Case{1, 0, true, false}}) {
    SCOPED_TRACE(std::to_string(k.mfdisp) + " " + std::to_string(k.ifdisp));
    Job job;
    job.f.b1.MFDISP = k.mfdisp;
    job.f.b1.IFDISP = k.ifdisp;
    job.write();
    EXPECT_EQ(job.run(), 0);
    EXPECT_EQ(job.exists(job.f.b1.MFNAME), k.mf_kept);
    EXPECT_EQ(job.exists(job.f.b1.IFNAME), k.if_kept);
  }
}

TEST(Driver, RefusedOrUnreadRunsEndWithoutTheWorkspaceLines) {
  struct Case {
    const char* name;
    int model;
    Lines command;
    std::string last;
    std::vector<std::string> calls;
  };
  // The first command file has no >SCORE command at all, the second has one that cannot be read.
  // Both must stop before any step is called, with the fault as the last line of the listing.
  const Case cases[] = {
      {"no >SCORE", 0, {">GLOBAL NPARM=2;"}, " *****  >SCORE COMMAND NOT FOUND *****", {}},
      {"bad >SCORE", 0, {">SCORE METH=1, WHAT=1;"},
       " ***** ERROR OCCURRED WHILE READING >SCORE COMMAND *****", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Job job;
    job.f.b1.MODEL = k.model;
    job.command = k.command;
    job.write();
    EXPECT_EQ(job.run(), 1);
    EXPECT_EQ(job.steps.calls, k.calls);
    const Lines l = job.listing();
    EXPECT_EQ(l.back(), k.last);
    for (const std::string& line : l) {
      EXPECT_EQ(line.find("WORKSPACE USED OF"), std::string::npos) << line;
    }
    // Nothing is deleted: the run can be repeated once the command file is mended.
    EXPECT_TRUE(job.exists(job.stem + ".T99"));
    EXPECT_TRUE(job.exists(job.f.b1.IFNAME));
    EXPECT_NE(job.console_lines().back(), "NORMAL TERMINATION OF PHASE 3");
  }
}

// Phase 3 of a job under the DIF or the DRIFT model ends normally, as a
// caller of the three phases expects: the line that says the model is not
// scored comes under the scoring banner, and the workspace lines close the
// listing. It opens or makes no file but its listing (no scratch file of
// its own, no plot file), and removes none: phase 2 can still run.
TEST(Driver, UnscoredModelsEndNormallyUnderTheScoringBanner) {
  // Model 2 is DIF and 3 is DRIFT. Unlike the refused runs above, these return 0 and print the
  // workspace lines, yet they call no step and keep the interface file.
  for (int model : {2, 3}) {
    SCOPED_TRACE(model);
    Job job;
    job.f.b1.MODEL = model;
    job.command = {">SCORE ;"};
    job.write();
    EXPECT_EQ(job.run(), 0);
    EXPECT_TRUE(has_run(job.listing(), {"                        ******************************", "", "",
                                        model == 2 ? "               *****THE DIF MODEL CANNOT BE SCORED*****"
                                                   : "               *****SCORING OF THE DRIFT MODEL IS NOT YET "
                                                     "AVAILABLE*****"}));
    EXPECT_TRUE(ends_with_workspace_lines(get_file(job.f.b3.PH3NAME), 3));
    EXPECT_EQ(job.steps.calls, std::vector<std::string>{});
    EXPECT_EQ(job.console_lines().back(), "NORMAL TERMINATION OF PHASE 3");
    for (const char* ext : {".T02", ".T14", ".T88", ".T95", ".T96", ".T97", ".T98"})
      EXPECT_FALSE(job.exists(job.stem + ext)) << ext;
    EXPECT_FALSE(job.exists(job.dir / "kqxscore_file"));
    EXPECT_FALSE(job.exists(job.dir / "kqxtotinfo_file"));
    EXPECT_TRUE(job.exists(job.stem + ".T99"));
    EXPECT_TRUE(job.exists(job.f.b1.IFNAME));
  }
}

TEST(Driver, BodyRunsItsStepsInOrder) {
  struct Case {
    const char* name;
    const char* score;
    bool covflag;
    std::vector<std::string> calls;
    bool suppressed;
  };
  // With no METHOD given the run prepares with EAPSET, METHOD=1 prepares with HARDEZ, and METHOD=3
  // goes straight to SCORE3. NOPRINT alone leaves nothing to do, but adding INFO=1 still needs
  // EAPSET before FORMDF and INFO3, although no scores are computed.
  const Case cases[] = {
      {"EAP, rescaled, information", ">SCORE RSCTYPE=3, INFO=1;", true,
       {"EAPSET", "SCORE3", "RESCPR", "FORMDF", "INFO3"}, false},
      {"MAP", ">SCORE METHOD=3, NOPRINT, STA;", true, {"SCORE3"}, false},
      {"nothing asked", ">SCORE NOPRINT;", true, {}, false},
      {"information only", ">SCORE NOPRINT, INFO=1;", true, {"EAPSET", "FORMDF", "INFO3"}, false},
      {"no covariances", ">SCORE METHOD=1, INFO=2;", false, {"HARDEZ", "SCORE3"}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Job job;
    job.command = {k.score};
    // This flag travels in the interface file, so it is set before write(). When it is false, a
    // request for information drops FORMDF and INFO3 and prints the notice, while scoring goes on
    // and the status stays 0.
    job.f.b6.SELECTED = k.covflag;
    job.write();
    EXPECT_EQ(job.run(), 0);
    EXPECT_EQ(job.steps.calls, k.calls);
    const std::string line =
        " ----> ITEM COVARIANCE FILE IS NOT AVAILABLE; INFORMATION ANALYSIS SUPRESSED.";
    EXPECT_EQ(has_line(job.listing(), line), k.suppressed);
  }
}

TEST(Driver, DiagnosticListsShowTheCharacterPointers) {
  Job job;
  job.command = {">SCORE METHOD=3, DIA=1;"};
  job.write();
  EXPECT_EQ(job.run(), 0);
  // IKEY from 27 (4 cells), IIDN from 31; IBASE2 the numerical counter.  The
  // list's group begins with "/", so its reversion leaves an empty line.
  EXPECT_TRUE(has_run(job.listing(), {"",
                                      " POINTERS FOR PHASE3:",
                                      "",
                                      "    IPMN   IPSD  INQPT     IA     IB",
                                      "       0      0      0      0      0",
                                      "",
                                      "   ITLN2   IKEY   IINT   ISLO   IGUE   IIDN   ITRI   IRTI   "
                                      "ITRT   IRTT   IABL  IABSE IBASE2    IMN    ISD   ISSQ",
                                      "       0     27      0      0      0     31      0      0 "
                                      "     0      0",
                                      "",
                                      "       0      0   1000      0      0      0"}));
  // This list belongs to METHOD=2, so a MAP run must not print it even with DIA on.
  EXPECT_FALSE(has_line(job.listing(), "     ILK   IQPT   IQWT  IPOST  IPTAB  IQTAB"));
  EXPECT_TRUE(has_run(job.listing(), {"",
                                      "",
                                      " ITEM PARAMETERS AFTER EDITTING",
                                      "",
                                      "   TEST    INTERCEPT     SLOPE    ASYMPTOTE  ",
                                      " TEST0001      -0.250       0.900       0.000"}));
}

TEST(Driver, DiagnosticListsOfEachMethod) {
  struct Case {
    const char* score;
    bool eap_list, ml_list;
  };
  // Both lists are checked in every case, so that a list printed under the wrong method fails as
  // surely as a missing one. The last case has no DIA and expects neither.
  for (const Case& k : {Case{">SCORE METHOD=1, DIA=2;", false, true},
                        Case{">SCORE METHOD=2, DIA=1;", true, false},
                        Case{">SCORE METHOD=2;", false, false}}) {
    SCOPED_TRACE(k.score);
    Job job;
    job.command = {k.score};
    job.write();
    EXPECT_EQ(job.run(), 0);
    const Lines l = job.listing();
    EXPECT_EQ(has_run(l, {"", "     ILK   IQPT   IQWT  IPOST  IPTAB  IQTAB",
                          "       0      0      0      0      0      0"}),
              k.eap_list);
    EXPECT_EQ(has_run(l, {"", "    IHRD   IESY", "       0      0"}), k.ml_list);
  }
}

TEST(Driver, SaveFilesAreOpenedAsTheirFlagsSay) {
  Job job;
  job.f.b1.SFDISP = 1;  // written whenever its disposition is above 0
  job.f.b2.TST = {job.stem + ".TST", 2, 43};
  job.write();
  EXPECT_EQ(job.run(), 0);
  EXPECT_TRUE(job.exists(job.f.b1.SFNAME));
  // The whole file is compared: the two title lines, each padded to 80 columns, and nothing after
  // them.
  EXPECT_EQ(split_lines(get_file(job.stem + ".TST")),
            (Lines{Job::pad("A SMALL JOB OF FOUR ITEMS", 80), Job::pad("SECOND TITLE LINE", 80)}));
}

TEST(Driver, VariantTestNamesAreCompacted) {
  Job job;
  // The extra subtest has to be entered consistently in all the tables: lengths 4 and 2 add up to
  // the 6 in NTOTAL and NGROUP_NTOTAL, the tables by item get 6 entries, those by subtest get 2,
  // and names fill 8 columns. The second subtest holds the variant items of the first.
  job.f.b1.NTEST = 2;
  job.f.b1.NTOTAL = 6;
  job.f.b4.TESTLEN = {4, 2};
  job.f.b4.P3FLAG = {0, 0};
  job.f.b4.TESTNAME = {"MAIN    ", "VARIANT "};
  job.f.b4.VARFLAG = {1, 0};
  job.f.b5.NGROUP_NTOTAL = 6;
  job.f.b6.TAKEN.assign(6, -1);
  job.f.b6.FORMPOS.assign(6, 1);
  job.f.b6.ITEMINT = {1, 2, 3, 4, 5, 6};
  job.f.b6.COVCOUNT = {4, 2};
  // The basic job has only four item records, so items 5 and 6 are copies of the first with their
  // own numbers, which matches the lengths of 4 and 2 set below.
  for (int i = 5; i <= 6; ++i) {
    common::ItemRecord r = job.items.items[0];
    r.number = i;
    job.items.items.push_back(r);
  }
  job.items.lengths = {4, 2};
  job.command = {">SCORE ;"};
  job.write();
  EXPECT_EQ(job.run(), 0);
  const Lines l = job.listing();
  EXPECT_TRUE(has_line(l, " SCORES WILL NOT BE COMPUTED FOR VARIANT ITEM SUBTESTS"));
  EXPECT_TRUE(has_line(l, "    1  MAIN       10"));
}

// Each case brings in one fault: extra arguments, an identification length stored before write(),
// or one of four flags that spoil the written job or its name argument.
struct StopCase {
  const char* name;
  std::vector<std::string> extra;
  int nidchar;
  bool no_items_file, blank_arg, no_interface, layout_a;
  std::string stop;     // the console's last line
  std::string message;  // a console line before it
};

TEST(Driver, FrameFaultsStopBeforeTheBody) {
  // The four flags stand in the order item file missing, argument blank, interface file missing,
  // layout A, and no row sets more than one. An identification length of 31 is the first value
  // above the limit of 30; the other rows keep 5.
  const StopCase cases[] = {
      {"blank argument", {}, 5, false, true, false, false, "PHASE-3 ABORTED",
       "        !!!  PLEASE TYPE THE COMMAND FILE NAME (WITHOUT EXTENSION)"},
      {"no interface file", {}, 5, false, false, true, false, " Job aborted.",
       " Run phase 1 of the program!"},
      {"layout A", {}, 5, false, false, false, true, " Job aborted.",
       " ***** WAS NOT LEFT BY PHASE 2; RUN PHASE 2 BEFORE PHASE 3."},
      {"identification too long", {}, 31, false, false, false, false, " Job aborted.",
       " ***** HOLDS NIDCHAR = 31; AT MOST 30 IDENTIFICATION CHARACTERS CAN BE READ."},
      {"no item parameter file", {}, 5, true, false, false, false,
       " ***** No such file", " ***** FILE ERROR ON UNIT   31: CANNOT OPEN"},
      {"CHAR without =", {"CHAR:500"}, 5, false, false, false, false, " Note: NO spaces",
       "   \"CHAR:500\""},
      {"NUM not a number", {"NUM=5x"}, 5, false, false, false, false, " Note: NO spaces",
       " NUM=n"},
  };
  for (const StopCase& k : cases) {
    SCOPED_TRACE(k.name);
    Job job;
    job.f.b1.NIDCHAR = k.nidchar;
    job.write();
    if (k.no_items_file) std::filesystem::remove(job.f.b1.IFNAME);
    if (k.no_interface) std::filesystem::remove(job.stem + ".T99");
    if (k.layout_a) {
      // Puts a file with a single record, of the size of layout A's first, in place of the one
      // phase 2 would leave. It is sealed before the record is written, so that the refusal
      // concerns the layout and not a damaged record. The file object ends with this block, before
      // the driver opens the file.
      common::RecordFile t99(job.stem + ".T99", common::How::Replace);
      t99.set_seal(common::Seal::Records);
      common::RecordOut o;
      o.chars("", common::t99::RecordA1::kBytes);
      t99.write(o);
    }
    int status = 0;
    if (k.blank_arg) {
      // Run in the job's folder, where the plot files would lie.
      const std::filesystem::path here = std::filesystem::current_path();
      std::filesystem::current_path(job.dir.path());
      const std::vector<std::string> args{"   "};
      status = p3::run_kvq3(args, job.console, job.steps);
      std::filesystem::current_path(here);
    } else {
      status = job.run(k.extra);
    }
    // The plot files are opened once the run's inputs are found: a stop
    // before makes none.
    if (k.blank_arg || k.no_interface || k.layout_a) {
      EXPECT_FALSE(job.exists(job.dir / "kqxscore_file"));
      EXPECT_FALSE(job.exists(job.dir / "kqxtotinfo_file"));
    }
    EXPECT_EQ(status, 1);
    const Lines c = job.console_lines();
    // Only the beginning is compared, because some cases give just the opening words of the line,
    // such as the system's own text for a missing file.
    EXPECT_TRUE(c.back().starts_with(k.stop)) << c.back();
    EXPECT_TRUE(has_line(c, k.message));
    // Nothing was created for an input that is missing.
    if (k.no_items_file) {
      EXPECT_FALSE(job.exists(job.f.b1.IFNAME));
      EXPECT_TRUE(has_line(job.listing(), " ***** FILE: " + job.f.b1.IFNAME));
    }
    // A stop leaves the interface file where it was, so it is absent only in the case that removed
    // it beforehand.
    EXPECT_EQ(job.exists(job.stem + ".T99"), !k.no_interface);
  }
}

TEST(Driver, ExhaustedCharacterWorkspaceStops) {
  Job job;
  // Leaves five locations free out of 102400: the counter starts at 102395, and the nine needed
  // for four item names would take it to 102404.
  job.f.b4.CHARNEXT = 100 * 1024 - 5;  // the item names (9 locations) no longer fit
  job.write();
  EXPECT_EQ(job.run(), 1);
  const Lines c = job.console_lines();
  EXPECT_EQ(c.back(), "ABORT KAVRO-QX BATCH JOB");
  EXPECT_TRUE(has_line(c, " ***** NOT ENOUGH CHARACTER SPACE--  102400 4-BYTE LOCATIONS EXHAUSTED *****"));
  EXPECT_TRUE(job.exists(job.stem + ".T99"));
}

TEST(Driver, WorkspaceArgumentsSizeTheWorkspace) {
  struct Case {
    std::vector<std::string> args;
    long long num, chr;
  };
  // Arguments count units of 1024 locations, in either order. Values of 50 and -5 leave the
  // character size at its default of 100, and the lower-case keyword changes nothing and is not
  // refused, unlike CHAR:500 in the test of stops.
  const Case cases[] = {{{}, 500, 100},
                        {{"CHAR=50"}, 500, 100},
                        {{"CHAR=-5"}, 500, 100},
                        {{"NUM=2000", "CHAR=500"}, 2000, 500},
                        {{"CHAR=500", "NUM=2000"}, 2000, 500},
                        {{"char=500"}, 500, 100}};
  for (const Case& k : cases) {
    Job job;
    job.write();
    EXPECT_EQ(job.run(k.args), 0);
    // Only the available sizes follow the arguments: NUM=2000 gives 4 x 2000 x 1024 = 8192000
    // bytes. The amounts used stay at 4000 and 432 because the job is the same.
    EXPECT_EQ(tail(job.listing(), 7), completion_lines(4000, 4 * k.num * 1024, 432, 4 * k.chr * 1024));
  }
}

}  // namespace
