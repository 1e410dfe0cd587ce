// The item commands and the item files, case by case from small jobs: the
// >TEST item tables and fixed flags, the DRIFT matrix, the starting-value
// file, the low-slope rule, the lengths records, and a previously created
// item parameter file in either layout.
#include <gtest/gtest.h>

#include <functional>

#include "job_harness.h"

using namespace kvq::testing;
namespace t99 = kvq::common::t99;

namespace {

const std::string T = "TITLE LINE ONE\nTITLE LINE TWO\n";

// Repeats one command n times, by default a >TEST for each subtest; the drift jobs pass >GROUP
// instead. The command must bring its own newline, because nothing is put between the copies.
std::string n_tests(int n, const std::string& command = ">TEST;\n") {
  std::string s;
  for (int i = 0; i < n; ++i) s += command;
  return s;
}

// One small job with what is expected of it. The listing is judged by fragments, the interface
// file and the item parameter file by the check, so a case states only the part of the output that
// it is about.
struct JobCase {
  const char* what;
  std::string command_file;
  // Name and content of the further files that the commands refer to, such as start.prm or
  // old.par.
  std::vector<std::pair<std::string, std::string>> files;
  // The fragments have their blanks and line ends written out, so a shifted column or a lost blank
  // line counts as a difference.
  std::vector<std::string> listing_has;
  std::vector<std::string> listing_lacks;
  // May be left empty when the listing says enough. Lines count from 0: with up to 20 subtests the
  // two titles, the counts and one record of lengths come first, so the item at running position p
  // is item_file[3 + p].
  std::function<void(const InterfaceDump&, const std::vector<std::string>& item_file)> check;
};

// The check sees the item parameter file as its lines.
void run_cases(const std::vector<JobCase>& cases) {
  std::vector<NormalJob> jobs;
  for (const JobCase& c : cases) {
    // The jobs run after this loop has ended, so the lambda must own its copy of the check; a
    // reference to this local would dangle by then.
    auto check = c.check;
    jobs.push_back({c.what, c.command_file, c.files, c.listing_has, c.listing_lacks,
                    [check](const InterfaceDump& d, const TempDir& dir) {
                      // An empty std::function throws when called, hence the test. The item file
                      // is read under the name IF.DAT, so a case with a check has to leave the
                      // output under that name.
                      if (check) check(d, lines_of(get_file(dir / "IF.DAT")));
                    }});
  }
  run_normal_jobs(jobs);
}

// Columns 37-46 (the slope), 17-26 (the intercept) and so on of an item record.
std::string field(const std::string& rec, int value) { return rec.substr(16 + 10 * value, 10); }

// One column of the item table is 18 characters wide, so the rule grows from 53 dashes for three
// columns to 53 + 18 = 71 for four.
const std::string kRule53 = "       " + std::string(53, '-') + "\n";
const std::string kRule71 = "       " + std::string(71, '-') + "\n";
// The number of columns does not simply grow with the number of items: six items are set in three
// columns, while five and seven both get the four-column table.
const std::string kHead3 =
    "         ITEM   ITEM       ITEM   ITEM       ITEM   ITEM \n"
    "        NUMBER  NAME      NUMBER  NAME      NUMBER  NAME \n";
const std::string kHead4 =
    "         ITEM   ITEM       ITEM   ITEM       ITEM   ITEM       ITEM   ITEM \n"
    "        NUMBER  NAME      NUMBER  NAME      NUMBER  NAME      NUMBER  NAME \n";

// A job of one subtest with nit items. The same number goes into NIT and into the data format, so
// the answers read from a record match the items; a caller who adds items changes only nit.
std::string one_test(int nit, const std::string& test, const std::string& input = ">INPUT;\n") {
  return T + ">GLOBAL;\n>LENGTH NIT=(" + std::to_string(nit) + ");\n" + input + ">ITEMS;\n" + test +
         "(" + std::to_string(nit) + "A1)\n";
}

}  // namespace

// Follows the >TEST keywords to the three places where they show: the item table of the listing,
// the tables of record A6 in the interface file, and the item parameter file. The item lists of A6
// run subtest after subtest, in the order the command gives.
TEST(ItemCommands, TestCommand) {
  run_cases({
      {"seven items: four columns, items 1 3 5 7 over 2 4 6", one_test(7, ">TEST;\n"), {},
       {kHead4 + kRule71 +
        "             1  ITEM0001       3  ITEM0003       5  ITEM0005       7  ITEM0007\n"
        "             2  ITEM0002       4  ITEM0004       6  ITEM0006 \n" + kRule71 + "\n\n\n\n"},
       {"FIXED ITEMS"}, {}},
      {"six items: three columns", one_test(6, ">TEST;\n"), {},
       {kHead3 + kRule53 + "             1  ITEM0001       3  ITEM0003       5  ITEM0005\n"
                           "             2  ITEM0002       4  ITEM0004       6  ITEM0006\n" + kRule53},
       {}, {}},
      {"five items: the fifth in the fourth column of a row of its own", one_test(5, ">TEST;\n"), {},
       {"             1  ITEM0001       2  ITEM0002       3  ITEM0003       4  ITEM0004\n" +
        std::string(67, ' ') + "5  ITEM0005\n" + kRule71},
       {}, {}},
      {"FIX=(1,0,2,1): items 1 and 4 fixed", one_test(4, ">TEST FIX=(1,0,2,1);\n"), {},
       {"\n\n FIXED ITEMS\n\n            T  F  F  T\n"}, {},
       [](const InterfaceDump& d, const auto&) {
         // Flags are stored as -1 for true and 0 for false. Only the value 1 fixes an item: the 2
         // given for the third item leaves it free, as the F in the listing shows.
         EXPECT_EQ(d.a6.ITEMFIX, (std::vector<std::int32_t>{-1, 0, 0, -1}));
       }},
      {"FIX alone: every flag F", one_test(3, ">TEST FIX;\n"), {}, {" FIXED ITEMS\n\n            F  F  F\n"},
       {}, [](const InterfaceDump& d, const auto&) {
         // A bare FIX is enough to print the table of flags, yet it fixes nothing.
         EXPECT_EQ(d.a6.ITEMFIX, (std::vector<std::int32_t>{0, 0, 0}));
       }},
      {"items by name, in lower case", one_test(2, ">TEST INA=(item0002, Item0001);\n"), {},
       {std::string(67, ' ') + "2  ITEM0002\n" + std::string(67, ' ') + "1  ITEM0001\n"}, {},
       [](const InterfaceDump& d, const auto& f) {
         // Both names are matched without regard to case, and the order of the command is kept:
         // the second item of >ITEMS becomes the first of the subtest.
         EXPECT_EQ(d.a6.ITEMNUM, (std::vector<std::int32_t>{2, 1}));
         // An item record starts with the item name and the subtest name, eight columns each. No
         // TNA was given, so the default name stands.
         EXPECT_EQ(f[4].substr(0, 16), "ITEM0002MAINTEST");
       }},
      {"numbers truncated, values in single precision, the name taken",
       one_test(3, ">TEST TNA='Part', INU=(3, 1, 2.9), INT=(0.1), SLO=(1.5, -0.1), LIN=(2.7);\n"), {},
       {" TEST NUMBER:   1    TEST NAME: PART    \n NUMBER OF ITEMS:    3\n"}, {},
       [](const InterfaceDump& d, const auto& f) {
         // 2.9 becomes 2. Rounding would give 3 and put item 3 into the subtest twice.
         EXPECT_EQ(d.a6.ITEMNUM, (std::vector<std::int32_t>{3, 1, 2}));
         // The name is folded to upper case and padded with blanks to its eight columns.
         EXPECT_EQ(d.head.a3.TESTNAME[0], "PART    ");
         EXPECT_EQ(f[4].substr(0, 16), "ITEM0003PART    ");
         // The closing step of the starting values states the given
         // intercept on the threshold's scale: 0.1 sqrt(1 + 1.5²).
         EXPECT_EQ(field(f[4], 0), "   0.18028");
         EXPECT_EQ(field(f[4], 2), "   1.50000");
         EXPECT_EQ(field(f[5], 2), "  -0.10000");  // above -0.15: kept, marked
         // Columns 147-152 hold the item number in four columns, the calibration mark and a
         // closing 0. Here that is item 1 with mark 1; a slope caught by the low-slope rule would
         // leave the mark blank.
         EXPECT_EQ(f[5].substr(146), "   110");
         // Not given: from the statistics (every answer right: the least
         // biserial estimate, 0.05 / sqrt(1 - 0.05²)).
         EXPECT_EQ(field(f[6], 2), "   0.05006");
       }},
      {"tried-and-right data: the >ITEMS lists fill half of NITEMS",
       one_test(3, ">TEST;\n", ">INPUT TYP=3;\n"), {}, {}, {},
       [](const InterfaceDump& d, const auto&) {
         // This data type takes two numbers for an item, tried and right, so three items make 2 x
         // 3 = 6 entries.
         EXPECT_EQ(d.head.a5.NITEMS, 6);
         // The >ITEMS defaults cover only the three real items; the second half keeps its zeros
         // here and its blanks in INAME.
         EXPECT_EQ(d.a6.INUM, (std::vector<std::int32_t>{1, 2, 3, 0, 0, 0}));
         EXPECT_EQ(d.a6.INAME, (std::vector<std::string>{"ITEM0001", "ITEM0002", "ITEM0003", "        ",
                                                         "        ", "        "}));
         // With the sums of the item parameter file's 7 lines.
         ASSERT_EQ(d.a6.IFSUMS.size(), 7u);
         // The arguments are groups, subtest items, forms and NITEMS, the last being the doubled
         // 6. Behind the tables come a 4-byte count and one 4-byte sum for each of the 4 + 3 lines
         // of the item file.
         EXPECT_EQ(d.sizes[5], t99::RecordA6::bytes(1, 3, 1, 6) + 4 + 7 * 4);
       }},
      {"an item number in two subtests marks both for the group",
       T + ">GLOBAL NTE=2;\n>LENGTH NIT=(2,2);\n>INPUT NTO=3;\n>ITEMS;\n>TEST INU=(1,2);\n>TEST INU=(2,3);\n(3A1)\n",
       {}, {}, {},
       [](const InterfaceDump& d, const auto&) {
         // Item 2 has places 2 and 3 here. The group and form tables below go by place, so a
         // search that stopped at the first match would leave place 3 unmarked.
         EXPECT_EQ(d.a6.ITEMNUM, (std::vector<std::int32_t>{1, 2, 2, 3}));
         EXPECT_EQ(d.a6.INGRP, std::vector<std::int32_t>(4, -1));
         EXPECT_EQ(d.a6.FORMPOS, (std::vector<std::int32_t>{1, 2, 2, 3}));
       }},
  });
}

// Checks how the lists of >FORM and >GROUP become tables by subtest item. FORMPOS runs form by
// form and gives the position of the item in the form, 0 when it is absent. INGRP runs item by
// item with the groups side by side, -1 for a member: with two groups, entries 1 and 2 belong to
// the first item.
TEST(ItemCommands, FormsAndGroups) {
  const std::string head = T + ">GLOBAL;\n>LENGTH NIT=(4);\n";
  run_cases({
      {"no >FORM: the places in INUM",
       head + ">INPUT;\n>ITEMS INU=(4,1,2,3);\n>TEST INU=(1,2,3,4);\n(4A1)\n", {}, {}, {},
       [](const InterfaceDump& d, const auto&) {
         // Item 1 stands second in INU=(4,1,2,3) and item 4 first, which gives 2, 3, 4, 1: without
         // a form the answers follow the order of >ITEMS.
         EXPECT_EQ(d.a6.FORMPOS, (std::vector<std::int32_t>{2, 3, 4, 1}));
       }},
      {"a form of five: three rows, the last with the left column only",
       head + ">INPUT NTO=6, NFO=2;\n>ITEMS;\n>TEST;\n>FOR LEN=5, INU=(1(1)5);\n"
              ">FOR LEN=0, INU=(1);\n(30A1,I1,5A1)\n",
       {},
       {"             1  ITEM0001      1           4  ITEM0004      4\n"
        "             2  ITEM0002      2           5  ITEM0005      5\n"
        "             3  ITEM0003      3     \n",
        " FORM NUMBER:   2    NUMBER OF ITEMS:    0\n"},
       {},
       [](const InterfaceDump& d, const auto&) {
         // Four entries for each form. Item 5 is on form 1 but in no subtest, so it has no entry,
         // and LEN=0 empties form 2 although its INU names item 1.
         EXPECT_EQ(d.a6.FORMPOS, (std::vector<std::int32_t>{1, 2, 3, 4, 0, 0, 0, 0}));
       }},
      {"groups: several groups without DIF, LEN=0, a name that two items have",
       head + ">INPUT NTO=4, NGR=2;\n>ITEMS INA=(A,B,C,A);\n>TEST INU=(1,2,3,4);\n"
              ">GRO GNA='ALL', INA=(A,B,C), LEN=3;\n>GRO GNA='NONE', LEN=0;\n(30A1,I1,4A1)\n" +
              group_records(2, 4),
       {},
       {" MULTIPLE GROUPS ARE DEFINED,\n BUT NEITHER DIF MODEL NOR PARAMETER DRIFT MODEL IS EMPLOYED.\n",
        " GROUP NUMBER:  2    GROUP NAME: NONE    \n\n TEST NUMBER:   1    TEST NAME: MAINTEST\n"
        " NUMBER OF ITEMS:    0\n"},
       {},
       [](const InterfaceDump& d, const auto&) {
         // A resolves to its first place: group 1 holds items 1, 2 and 3.
         EXPECT_EQ(d.a6.INGRP, (std::vector<std::int32_t>{-1, 0, -1, 0, -1, 0, 0, 0}));
         EXPECT_EQ(d.a6.GROUPNAME, (std::vector<std::string>{"ALL     ", "NONE    "}));
         // Several groups with neither DIF nor DRI still select a model of their own, 1, rather
         // than the 0 of a single group.
         EXPECT_EQ(d.head.a5.MODEL, 1);
       }},
      {"INU=(3,4) without LEN: the preset numbers follow",
       head + ">INPUT NTO=6, NGR=2;\n>ITEMS;\n>TEST;\n>GRO INU=(3,4);\n>GRO INU=(5,6), LEN=2;\n(30A1,I1,6A1)\n" +
           group_records(2, 6), {},
       {}, {},
       [](const InterfaceDump& d, const auto&) {
         // Group 1 holds 3, 4, 3, 4, 5, 6: items 3 and 4 of the subtest.
         EXPECT_EQ(d.a6.INGRP, (std::vector<std::int32_t>{0, 0, 0, 0, -1, 0, -1, 0}));
       }},
  });
}

// MIDPOW holds four rows for each group, one group after the other: row r is the group's midpoint
// to the power r - 1. MAX is the highest power, so NTERMS is MAX + 1 and the rows beyond it stay
// 0. Midpoints that are not given are the group numbers 1, 2, 3 and 4.
TEST(ItemCommands, DriftMatrix) {
  // Four groups of two items; the drift command goes in after the >GROUP commands and before the
  // data format, so it must end with a newline.
  auto job = [](const std::string& drift) {
    return T + ">GLOBAL;\n>LENGTH NIT=(2);\n>INPUT NTO=2, NGR=4, DRI;\n>ITEMS;\n>TEST;\n" +
           n_tests(4, ">GROUP;\n") + drift + "(30A1,I1,2A1)\n" + group_records(4, 2);
  };
  run_cases({
      {"MAX=4: replaced by 3, with the message", job(">DRIFT MAX=4;\n"), {},
       {"  *** MAXPOWER IS OUT OF RANGE. DEFAULT MAXPOWER =   3 IS EMPLOYED.\n",
        "\n  4     1.00000     8.00000    27.00000    64.00000\n"},
       {},
       [](const InterfaceDump& d, const auto&) {
         EXPECT_EQ(d.head.a5.NTERMS, 4);
         // Counting from 0, row 3 of column 3 is the cube of the fourth midpoint: 4 x 4 x 4 = 64,
         // which a double holds exactly.
         EXPECT_EQ(d.a6.MIDPOW[3 + 4 * 3], 64.0);
       }},
      {"MAX=0: row 1 only", job(">DRIFT MAX=0;\n"), {},
       {"\n  1     1.00000     1.00000     1.00000     1.00000\n\n\n FORMAT"}, {"\n  2  "},
       [](const InterfaceDump& d, const auto&) {
         EXPECT_EQ(d.head.a5.NTERMS, 1);
         // With only the constant term left, each group's column is 1 followed by three zeros,
         // whatever its midpoint.
         EXPECT_EQ(d.a6.MIDPOW, (std::vector<double>{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
       }},
      {"two midpoints for four groups: 3 and 4 kept", job(">DRIFT MAX=1, MID=(-1.5, 0);\n"), {},
       {"\n  2    -1.50000     0.00000     3.00000     4.00000\n"}, {},
       [](const InterfaceDump& d, const auto&) {
         EXPECT_EQ(d.head.a5.NTERMS, 2);
         // The square of -1.5 does not appear, because MAX=1 stops at the second row. A given
         // midpoint of 0 is taken as a value: group 2 shows 0 there, not its preset 2.
         EXPECT_EQ(d.a6.MIDPOW, (std::vector<double>{1, -1.5, 0, 0, 1, 0, 0, 0, 1, 3, 0, 0, 1, 4, 0, 0}));
       }},
  });
}

// The starting-value file of the example: counts 2, 0 and 1 for subtests of
// 10, 5 and 8 items; positions 3, 7 and 19 change.
TEST(ItemCommands, StartingValues) {
  // The three subtests take running positions 1-10, 11-15 and 16-23. An entry of the file gives
  // its position within the subtest, then slope, threshold and chance, so the last entry, 4, means
  // position 15 + 4 = 19.
  const std::string job = T + ">GLOBAL NTE=3, PRN='start.prm';\n>LENGTH NIT=(10,5,8);\n>INPUT;\n>ITEMS;\n" +
                          n_tests(3) + "(23A1)\n";
  run_cases({
      // Numbers in any number of lines: a line may end inside an entry.
      {"the example", job, {{"start.prm", "2 0\n 1\n3 1.2 -0.5 0.2\n7, 0.8, 1.0,\n 0.25\n4 1.0 2.0 0.0\n"}},
       {"\n\n PARAMETER STARTING VALUES FOR SELECTED TEST ITEMS\n\n   TEST: MAINTEST  ITEM    NAME      "
        "SLOPE      THRESHOLD    CHANCE\n\n                      3   ITEM0003   1.2000     -0.5000      0.2000\n"
        "                      7   ITEM0007   0.8000      1.0000      0.2500\n\n   TEST: MAINTEST",
        "                      4   ITEM0019   1.0000      2.0000      0.0000\n"},
       {},
       [](const InterfaceDump&, const std::vector<std::string>& f) {
         ASSERT_EQ(f.size(), 4u + 23u);
         const std::string& p3 = f[4 + 2];
         // The record holds five values, each followed by its standard error, in ten columns
         // apiece. From slope 1.2 and threshold -0.5 come the intercept -(1.2 x -0.5) = 0.6 and
         // the reciprocal slope 1 / 1.2 = 0.83333. The errors are 0.
         EXPECT_EQ(p3.substr(16, 100), "   0.60000   0.00000   1.20000   0.00000  -0.50000   0.00000   0.83333"
                                       "   0.00000   0.20000   0.00000");
         EXPECT_EQ(field(f[4 + 6], 0), "  -0.80000");
         // The seventh field is again the reciprocal of the slope: 1 / 0.8 = 1.25.
         EXPECT_EQ(field(f[4 + 6], 6), "   1.25000");
         EXPECT_EQ(field(f[4 + 18], 0), "  -2.00000");
         EXPECT_EQ(field(f[4 + 18], 6), "   1.00000");
         EXPECT_EQ(field(f[4 + 18], 8), "   0.00000");
         // This is running position 4. It would change if the 4 of the third subtest's entry were
         // taken as a position in the whole run.
         EXPECT_EQ(field(f[4 + 3], 2), "   0.05006");  // not listed: from the statistics
       }},
      {"counts all 0", job, {{"start.prm", "0 0 0\n"}},
       {"   TEST: MAINTEST  ITEM    NAME      SLOPE      THRESHOLD    CHANCE\n\n\n   TEST:"}, {}, {}},
      // Under the DIF and DRIFT models the file is opened but not read.
      {"DIF model: not read", T + ">GLOBAL PRN='start.prm';\n>LENGTH NIT=(2);\n>INPUT NGR=2, DIF;\n"
                                  ">ITEMS;\n>TEST;\n>GROUP;\n>GROUP;\n(30A1,I1,2A1)\n" + group_records(2, 2),
       {{"start.prm", "not even numbers\n"}}, {}, {"PARAMETER STARTING VALUES"}, {}},
  });
}

// The low-slope rule at its boundary, with the running position in the
// message (the fourth item of the file is item number 8).
TEST(ItemCommands, LowSlopeRule) {
  // The first subtest fills positions 1 and 2, so items 7, 8 and 9 stand at positions 3, 4 and 5.
  // As a float, -0.15 is about -0.150000006, just below the double -0.15; the limit must therefore
  // be compared in single precision for the first of them to stay.
  run_cases({
      {"-0.15 stays, -0.1501 is caught, -0.1 stays",
       T + ">GLOBAL NTE=2;\n>LENGTH NIT=(2,3);\n>INPUT NTO=9;\n>ITEMS;\n>TEST;\n"
           ">TEST INU=(7,8,9), SLO=(-0.15,-0.1501,-0.1);\n(9A1)\n",
       {},
       {"\n **** ITEM    4 WITH BISERIAL  R  LESS THAN -0.15 WILLNOT BE CALIBRATED. ****\n"},
       {"ITEM    3 WITH", "ITEM    5 WITH"},
       [](const InterfaceDump&, const std::vector<std::string>& f) {
         EXPECT_EQ(field(f[4 + 2], 2), "  -0.15000");
         EXPECT_EQ(f[4 + 2].substr(146), "   710");
         // The slope that was caught is replaced by 0.001, and the blank mark on the next check
         // keeps the item out of calibration.
         EXPECT_EQ(field(f[4 + 3], 2), "   0.00100");
         EXPECT_EQ(f[4 + 3].substr(146), "   8 0");
         EXPECT_EQ(field(f[4 + 4], 2), "  -0.10000");
         EXPECT_EQ(f[4 + 4].substr(146), "   910");
       }},
  });
}

// 20 subtests give one record of lengths of 80 columns; 21 give two.
TEST(ItemCommands, LengthRecords) {
  for (int n : {20, 21}) {
    SCOPED_TRACE(n);
    TempDir dir;
    // The list 1(0)n repeats 1 n times, so there are as many items as subtests and each subtest
    // adds one item record.
    const std::string job = T + ">GLOBAL NTE=" + std::to_string(n) + ";\n>LENGTH NIT=(1(0)" +
                            std::to_string(n) + ");\n>INPUT;\n>ITEMS;\n" + n_tests(n) + "(21A1)\n" +
                            all_right_records() + "\n";
    ASSERT_EQ(run_job(dir, job).status, 0);
    const std::vector<std::string> f = lines_of(get_file(dir / "IF.DAT"));
    // Two titles and the counts, then the lengths, then the items: 3 + 1 + 20 = 24 lines, or 3 + 2
    // + 21 = 26.
    ASSERT_EQ(f.size(), static_cast<std::size_t>(3 + (n == 20 ? 1 : 2) + n));
    // The counts take four columns each; the two blanks written here suit numbers of two digits
    // only.
    EXPECT_EQ(f[2], "  " + std::to_string(n) + "  " + std::to_string(n));
    std::string ones;
    for (int i = 0; i < 20; ++i) ones += "   1";
    EXPECT_EQ(f[3], ones);
    if (n == 21) {
      // The second record of lengths is not filled up: it ends after the one length left over from
      // the first 20.
      EXPECT_EQ(f[4], "   1");
    }
  }
}

// A previously created item parameter file: the current layout with its
// standard errors, the older two-line layout, and the file that >GLOBAL
// says is to be replaced.
TEST(ItemCommands, PreviousItemFile) {
  const std::string kOld = item_file({1.0, 1.5, 0.5}, "EARLIER");
  // In the older layout an item takes two lines: the names, number, mark and flag with five
  // values, then the five standard errors below them. The item name has four columns here, against
  // eight in the current layout.
  std::string older =
      "AN OLDER FILE\nITS SECOND LINE\n   1   2\n   2\n"
      "I001OLDTEST    710      9.999999    1.250000   -0.400000    0.800000    0.200000\n"
      "                        0.100000    0.110000    0.120000    0.130000    0.140000\n"
      "I002OLDTEST    8 0      0.000000    2.000000    0.000000    0.500000    0.000000\n"
      "                        0.000000    0.000000    0.000000    0.000000    0.000000\n";
  // A blank mark from the earlier file stays, and no message comes with it.
  std::string unmarked = kOld;
  // Four columns of item number come before the mark, hence the + 4. The pattern has to occur in
  // kOld: find would otherwise return npos, and the sum would wrap round to 3, a character of the
  // title.
  unmarked[unmarked.find("   210") + 4] = ' ';
  run_cases({
      {"current layout: values, errors and subtest name taken", T + ">GLOBAL IFN='old.par';\n>LENGTH NIT=(3);\n"
                                                                    ">INPUT;\n>ITEMS;\n>TEST;\n(3A1)\n",
       {{"old.par", unmarked}},
       {"1\n\n PREVIOUSLY-PREPARED ITEM FILE READ FROM FILE # 12\n\n TITLE OF CREATION RUN: \n"
        " AN EARLIER RUN" + std::string(66, ' ') + "\n ITS SECOND TITLE LINE" + std::string(59, ' ') +
        "\n\n NUMBER OF SUBTESTS:     1\n\n\n SUBTEST LENGTHS:\n          3\n"},
       {"WILLNOT"},
       [&](const InterfaceDump& d, const std::vector<std::string>& f) {
         EXPECT_EQ(d.head.a3.TESTNAME[0], "EARLIER ");
         ASSERT_EQ(f.size(), 7u);
         const std::vector<std::string> old = lines_of(unmarked);
         // Only the item records are compared, since the titles at the top are this run's own. An
         // unchanged line means that values, errors and mark all passed through.
         for (int i = 4; i < 7; ++i) EXPECT_EQ(f[i], old[i]);
         EXPECT_EQ(f[5].substr(146), "   2 0");
       }},
      {"older layout", T + ">GLOBAL IFN='old.par';\n>LENGTH NIT=(2);\n>INPUT NTO=2;\n"
                           ">ITEMS INA=(I001, I002), INU=(7, 8);\n>TEST;\n(2A1)\n",
       {{"old.par", older}}, {}, {},
       [](const InterfaceDump& d, const std::vector<std::string>& f) {
         EXPECT_EQ(d.head.a3.TESTNAME[0], "OLDTEST ");
         ASSERT_EQ(f.size(), 6u);
         // The intercept is worked out again as -(1.25 x -0.4) = 0.5 with error 0; the 9.999999
         // and 0.100000 of the old lines are not carried over. The other four values keep their
         // errors, now beside them on one line.
         EXPECT_EQ(f[4].substr(0, 116),
                   "I001    OLDTEST    0.50000   0.00000   1.25000   0.11000  -0.40000   0.12000   0.80000"
                   "   0.13000   0.20000   0.14000");
         EXPECT_EQ(f[4].substr(146), "   710");
         EXPECT_EQ(f[5].substr(146), "   8 0");
         EXPECT_EQ(field(f[5], 0), "   0.00000");  // -(2 x 0), without a sign
       }},
      {"a file of more subtests than the run: its first lengths match",
       T + ">GLOBAL IFN='old.par';\n>LENGTH NIT=(3);\n>INPUT;\n>ITEMS;\n>TEST;\n(3A1)\n",
       {{"old.par", "T\nT\n   2   4\n   3   1\n" + lines_of(kOld)[4] + "\n" + lines_of(kOld)[5] + "\n" +
                        lines_of(kOld)[6] + "\n" + lines_of(kOld)[6] + "\n"}},
       {" SUBTEST LENGTHS:\n          3         1\n"}, {}, {}},
      // IFD=2: the file is read as one to be used, then replaced by the file
      // that phase 1 writes under the same name.
      {"IFD=2: read, then replaced", T + ">GLOBAL IFD=2;\n>LENGTH NIT=(3);\n>INPUT;\n>ITEMS;\n>TEST;\n(3A1)\n",
       {{"IF.DAT", kOld}}, {" PREVIOUSLY-PREPARED ITEM FILE READ FROM FILE # 12\n"}, {},
       [&](const InterfaceDump& d, const std::vector<std::string>& f) {
         EXPECT_EQ(d.head.a1.IFDISP, 2);
         const std::vector<std::string> old = lines_of(kOld);
         // The loop below indexes both files by the length of the new one, so a difference in
         // length has to stop the check here.
         ASSERT_EQ(f.size(), old.size());
         EXPECT_EQ(f[0].substr(0, 14), "TITLE LINE ONE");  // this run's title
         // From the counts on, nothing changes: what was read from the old file is what is written
         // back under its name.
         for (std::size_t i = 2; i < f.size(); ++i) EXPECT_EQ(f[i], old[i]);
       }},
  });
}
