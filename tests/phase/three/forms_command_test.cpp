/*
 * Drives RDFORM3 over one >FORMS command at a time and checks where its result shows: the returned
 * FormList, the form's column of FORMPOS, the running maximum length, and the item rows on listing
 * and console. The tests build a Phase3Run, let set_up describe ten items and open the command
 * text, and then call RDFORM3. The last test feeds it faulty commands and compares the closing
 * lines of the listing.
 */
#include "three/commands/forms_command.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "run_harness.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

// Zero padding brings the name to the eight characters of an A8 field: 101 gives ITEM0101.
std::string item_name(int n) {
  char b[16];
  std::snprintf(b, sizeof b, "ITEM%04d", n);
  return b;
}

// Ten items numbered 101 to 110 in one test; the >ITEMS lists hold them.
void set_up(Phase3Run& run, const Lines& command, int nform = 1) {
  p3::RUNPAR3& rp = run.cx.RUNPAR;
  rp.NTOTAL = rp.NITEMS = 10;
  rp.TESTLEN = {10};
  rp.INUM.clear();
  rp.INAME.clear();
  for (int n = 101; n <= 110; ++n) {
    rp.INUM.push_back(n);
    rp.INAME.push_back(item_name(n));
  }
  // With ITEMNUM equal to INUM, an item's place in the >ITEMS list is also its place in a FORMPOS
  // column: 103 is third in both.
  rp.ITEMNUM = rp.INUM;
  run.cx.SCORE.NFORM = nform;
  run.open(command);
}

// One listed item: number (I5), two blanks, name (A8).
std::string cell(int n) {
  // A cell is 5 + 2 + 8 = 15 characters wide; the column arithmetic of the expected rows rests on
  // this.
  char b[16];
  std::snprintf(b, sizeof b, "%5d", n);
  return std::string(b) + "  " + item_name(n);
}

// Items run down the columns, so ten items in four columns need three rows, and 101 is followed to
// the right by 104. Rows without a fourth cell end in one blank. The maximum length rises from 4
// to 10 because this form is longer.
TEST(FormsCommand, TenItemsByNumberAreListedInThreeRows) {
  Phase3Run run;
  set_up(run, {">FORMS1 LENGTH=10, INUMBERS=(101(1)110), PMN=0.5, PSD=1.5;"});
  std::int32_t maxlen = 4;
  p3::FormList form = p3::RDFORM3(run.cx, 1, maxlen);
  EXPECT_EQ(maxlen, 10);
  EXPECT_EQ(form.numbers.size(), 10u);
  EXPECT_EQ(form.names[3], "ITEM0104");
  EXPECT_EQ(form.pmn, 0.5);
  EXPECT_EQ(form.psd, 1.5);
  EXPECT_EQ(run.cx.RUNPAR.FORMPOS, run.cx.RUNPAR.ITEMNUM);
  const std::string sep = "   ";
  const Lines rows = {
      std::string(9, ' ') + cell(101) + sep + cell(104) + sep + cell(107) + sep + cell(110),
      std::string(9, ' ') + cell(102) + sep + cell(105) + sep + cell(108) + " ",
      std::string(9, ' ') + cell(103) + sep + cell(106) + sep + cell(109) + " ",
  };
  const Lines l = run.listing();
  EXPECT_TRUE(has_run(l, {"", " FORM NUMBER:   1    NUMBER OF ITEMS:   10", ""}));
  EXPECT_TRUE(has_run(l, rows));
  EXPECT_TRUE(has_run(run.console_lines(), rows));
}

// The returned numbers keep the order of the command (103, 101, 109), while FORMPOS follows the
// >ITEMS order and holds the item number where the item is in the form, 0 elsewhere. Form 2 takes
// entries 10 to 19, after the ten of form 1. A length of 3 leaves the maximum at 5.
TEST(FormsCommand, NamesAreLookedUpAndPositionsMarked) {
  Phase3Run run;
  set_up(run, {">FORMS2 LENGTH=3, INAMES=(ITEM0103, ITEM0101, ITEM0109);"}, 2);
  // 7 is neither 0 nor one of the item numbers, so a write into the wrong column would show.
  run.cx.RUNPAR.FORMPOS.assign(10, 7);  // column 1, kept
  std::int32_t maxlen = 5;
  p3::FormList form = p3::RDFORM3(run.cx, 2, maxlen);
  EXPECT_EQ(maxlen, 5);
  EXPECT_EQ(form.numbers, (std::vector<std::int32_t>{103, 101, 109}));
  const std::vector<std::int32_t> col2 = {101, 0, 103, 0, 0, 0, 0, 0, 109, 0};
  ASSERT_EQ(run.cx.RUNPAR.FORMPOS.size(), 20u);
  EXPECT_EQ(std::vector<std::int32_t>(run.cx.RUNPAR.FORMPOS.begin(), run.cx.RUNPAR.FORMPOS.begin() + 10),
            std::vector<std::int32_t>(10, 7));
  EXPECT_EQ(std::vector<std::int32_t>(run.cx.RUNPAR.FORMPOS.begin() + 10, run.cx.RUNPAR.FORMPOS.end()),
            col2);
  // Three items: one row of three under the three-column header.
  const Lines l = run.listing();
  EXPECT_TRUE(has_line(l, std::string(9, ' ') + cell(103) + "   " + cell(101) + "   " + cell(109)));
  EXPECT_TRUE(has_line(l, "       -----------------------------------------------------"));
}

// Leaving out LENGTH is accepted only because NFORM is 1; the first fault case below stops on the
// same omission with two forms.
TEST(FormsCommand, OneFormWithoutLengthTakesEveryItem) {
  Phase3Run run;
  set_up(run, {">FORMS INUMBERS=(101(1)110);"});
  std::int32_t maxlen = 0;
  EXPECT_EQ(p3::RDFORM3(run.cx, 1, maxlen).numbers.size(), 10u);
}

TEST(FormsCommand, FormOfTwoItemsIsListedInOneRow) {
  Phase3Run run;
  set_up(run, {">FORMS LENGTH=2, INUMBERS=(105,102);"});
  std::int32_t maxlen = 0;
  p3::RDFORM3(run.cx, 1, maxlen);
  EXPECT_TRUE(has_line(run.listing(), std::string(9, ' ') + cell(105) + "   " + cell(102) + " "));
}

// The lone fifth cell starts after 9 + 3 * (15 + 3) = 63 blanks, which is the fourth column.
TEST(FormsCommand, FifthItemOfAFiveItemFormHasARowOfItsOwn) {
  Phase3Run run;
  set_up(run, {">FORMS LENGTH=5, INUMBERS=(101(1)105);"});
  std::int32_t maxlen = 0;
  p3::RDFORM3(run.cx, 1, maxlen);
  const std::string sep = "   ";
  // Four columns: 1 2 3 4 in the first row, 5 alone in the fourth column.
  const Lines rows = {
      std::string(9, ' ') + cell(101) + sep + cell(102) + sep + cell(103) + sep + cell(104),
      std::string(63, ' ') + cell(105),
  };
  EXPECT_TRUE(has_run(run.listing(), rows));
  EXPECT_TRUE(has_run(run.console_lines(), rows));
}

// One faulty command, the number of forms it is read under, and the end of the listing it must
// leave.
struct FaultCase {
  const char* name;
  Lines command;
  int nform;
  Lines tail;  // the last lines of the listing
};

// Faults in the command's content print the scanning line first; a missing command and an
// excessive length print only their own message. A >FORMS command behind another command counts as
// missing, since the reader does not search ahead.
TEST(FormsCommand, FaultsStopWithRunAborted) {
  const std::string scanning = " **** ERROR OCCURRED WHILE SCANNING FOR >FORM #    1";
  const FaultCase cases[] = {
      {"no length with two forms", {">FORMS INUMBERS=(101,102);"}, 2,
       {"", scanning, "", "", " ***** FORM LENGTH MUST BE SUPPLIED *****", ""}},
      {"neither list", {">FORMS LENGTH=2;"}, 1,
       {"", scanning, "", "", " ***** ITEM NAMES OR NUMBERS MUST BE SUPPLIED *****", ""}},
      {"both lists", {">FORMS LENGTH=1, INUMBERS=101, INAMES=ITEM0101;"}, 1,
       {"", scanning, "", "", " ***** BOTH ITEM NAMES AND NUMBERS ARE SUPPLIED ON THE >FORMS COMMAND*****", ""}},
      {"too long", {">FORMS LENGTH=11, INUMBERS=(101(1)110);"}, 1,
       {"", " ***** LENGTH OF THE FORM EXCEEDS NTOTAL *****", ""}},
      {"unknown number", {">FORMS LENGTH=2, INUMBERS=(101,177);"}, 1,
       {"", scanning, "", "", " ***** ITEM NUMBER: 177 NOT FOUND IN >ITEMS INUM LIST *****", ""}},
      {"unknown name", {">FORMS LENGTH=1, INAMES=(ITEM0999);"}, 1,
       {"", scanning, "", "", " ***** ITEM NAME: ITEM0999 NOT FOUND IN >ITEMS INAME LIST *****", ""}},
      {"not the next command", {">QUAD POINTS=(1,2);", ">FORMS LENGTH=1, INUMBERS=101;"}, 1,
       {"", " **** >FORMS COMMAND LINE EXPECTED BUT NOT FOUND; FORM #    1", ""}},
      {"no command", {}, 1, {"", " **** >FORMS COMMAND LINE EXPECTED BUT NOT FOUND; FORM #    1", ""}},
      {"bad keyword", {">FORMS COLOR=1;"}, 1, {"", scanning, ""}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Phase3Run run;
    set_up(run, c.command, c.nform);
    std::int32_t maxlen = 0;
    EXPECT_EQ(run.stop_of([&] { p3::RDFORM3(run.cx, 1, maxlen); }), "RUN ABORTED");
    const Lines l = run.listing();
    // Guards the iterator arithmetic below: a listing shorter than the tail would put the start
    // before its beginning.
    ASSERT_GE(l.size(), c.tail.size());
    EXPECT_EQ(Lines(l.end() - static_cast<long>(c.tail.size()), l.end()), c.tail);
  }
}

}  // namespace
