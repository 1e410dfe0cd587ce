// Every stop of the driver and the job-level readers, each from a small
// command file: the reader's message, its stop text, no completion lines and
// no interface file (an old one is deleted).
#include <gtest/gtest.h>

#include "job_harness.h"

using namespace kvq::testing;

namespace {

const std::string T = "TITLE LINE ONE\nTITLE LINE TWO\n";
// Rows that need other settings write their own >GLOBAL line in place of this one, because a row
// tests a single >GLOBAL command.
const std::string G = ">GLOBAL NPA=1;\n";
// One subtest of three items. Numbers in many rows rest on this 3: INU=(1,2,3,4) on >ITEMS is one
// too many, LEN=4 on >FORM or >GROUP is longer than the record, and the format is (3A1). A change
// here means going through those rows.
const std::string L = ">LENGTH NIT=(3);\n";
// With no keyword given, the number of items in a record follows the subtest length: the row with
// NFM=11 gives no NTO, yet its listing reports 3 items in the input stream.
const std::string I = ">INPUT;\n";
// Both commands without keywords, for rows whose stop comes later, at the format, >FORM, >GROUP,
// >DRIFT or a parameter file. Rows about >ITEMS or >TEST themselves spell the commands out.
const std::string IT = ">ITEMS;\n>TEST;\n";
// The starting-value file is read after the data: the job has some.
const std::string kStartJob =
    T + ">GLOBAL PRN='s.prm';\n" + L + I + IT + "(3A1)\n" + all_right_records() + "\n";

// Rows fill this struct by position, so the order of the fields is part of the table: two
// neighbouring strings swapped would still compile. A row has to give listing_has or console_has.
// With both empty, the check that the message is absent from the console would look for an empty
// string, which is found in any text, and the row would fail.
struct StopCase {
  // More than a label: the second test picks its rows by the first five characters, "save ".
  // Renaming a row can add it to that test or drop it without notice.
  const char* what;
  // The whole file, titles included. Rows named "to the end of the file" leave a comment or a
  // quoted string open, so the text simply runs out while the reader is still inside it.
  std::string command_file;
  // Name and bytes of a file. Empty bytes are of use too: the row for the missing calibration file
  // supplies an empty MF.DAT and expects old.cf, not MF.DAT, to be the name reported.
  std::vector<std::pair<std::string, std::string>> files;  // put in the folder first
  // Matched as one unbroken piece of text, so blanks, column widths and line ends count. It may be
  // just the first part of a message, but its last line with text must stand within the last 12
  // lines of the listing.
  std::string listing_has;  // a line or lines of the message in the listing ("" none)
  // Empty does not mean unchecked: the test then requires that the last line of listing_has is
  // absent from the console. When stop_text is empty, this must be the message right to its final
  // line end, because the console has to end with it.
  std::string console_has;  // the same on the console ("" none)
  // Compared with the whole last line, so the leading blank in " RUN ABORTED" matters and sets
  // those stops apart from "RUN ABORTED". Leave it empty for a stop that prints nothing after its
  // message.
  std::string stop_text;    // the console's last line when the stop has a text
};

// Used for lengths just past a limit: 129 letters for a name field of 128. The count must not be
// negative, since the cast would turn it into a huge size. The round brackets matter as well: with
// braces the two values would be taken as a list of characters.
std::string repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }

// Gives the message for a file that is not found, the same on listing and console. The row for
// missing starting values does not use it, because that message has another wording and no padding
// after the name.
std::string sorry(const std::string& name) {
  std::string field = name;
  // The name is printed in a field of 128 columns, so the blanks up to the line end are part of
  // the expected text: "nodata.dat" has 10 characters and gets 118 blanks. A name longer than 128
  // would be cut here.
  field.resize(128, ' ');
  return " Sorry, cannot find  " + field + "\n Supply requested file or correct the file name.\n";
}

// Also serves as a mark: the first test compares console_has with this text and skips its check on
// the end of the listing for rows that use it, the two where no >GLOBAL is found. Another row
// given this text would lose that check too.
const std::string kGlobalNotFound = "\n ***** GLOBAL PARAMETERS COMMAND LINE NOT FOUND *****\n\n";
// Three different causes lead to this one text: a string left open, a name of 129 characters and
// the value 1-2. The rows therefore prove that the command is refused, not which cause was
// recognised.
const std::string kGlobalError = "\n *****      ERROR WHEN READING GLOBAL INPUT     *****\n\n";
// Stands alone when >LENGTH cannot be read. When a main subtest has no items it follows the
// printed lengths: NTE=2 with NIT=(3) leaves the second length at 0, and the row expects the line
// with 3 and 0 first.
const std::string kLengthError = "\n ***** ERROR WHILE READING TEST LENGTHS *****\n\n";
const std::string kInputError = "\n ***** ERROR OCCURRED WHILE READING >INPUT COMMAND *****\n\n";
const std::string kItemsNotFound = "\n ***** >ITEMS COMMAND LINE EXPECTED BUT NOT FOUND *****\n\n";
const std::string kItemsError = "\n ***** ERROR OCCURRED IN >ITEMS COMMAND LINE *****\n\n";
// Most rows put the reason after this heading, but scan errors come before it. In ">TEST
// INU=(99(1)24);" the first 9 is the 12th character, hence COL 12, counted from 1. For the
// starting slope, 12345.6 with 5 decimals is 12345.60000, which takes 11 columns where the field
// has 10.
const std::string kTestError = "\n ***** ERROR OCCURRED ON >TEST COMMAND FOR SUBTEST #   1 *****\n\n";
// The number is right-aligned in its field, so the run of blanks before the 1 is part of the
// match. The rows append the reason after the blank line that closes this heading.
const std::string kFormError = "\n **** ERROR OCCURRED WHILE SCANNING FOR >FORM #    1\n\n";
const std::string kGroupError = "\n **** ERROR OCCURRED WHILE SCANNING FOR >GROUP    1 ****\n\n";
// Two lines of text and a blank one. Checks that need a single line of it take the second, the
// last that is not empty.
const std::string kDriftNotFound =
    "\n ***** >DRIFT COMMAND LINE EXPECTED BUT NOT FOUND;\n"
    "       THE DRIFT MODEL NEEDS IT AFTER THE >GROUP COMMANDS *****\n\n";
// Without a leading line end, unlike the texts above, because the rows put different lines before
// it: the NID line and one blank line for >GLOBAL, the line on included subjects and three blank
// lines for >INPUT. The values tried are 40 there and 31, one past the limit, here.
const std::string kNidRange =
    " ***** NUMBER OF SUBJECT ID CHARACTERS IS OUTSIDE\n       OF PERMISSIBLE RANGE, 1-30; *****\n";

// Builds the table anew at each call, for both tests. Rows run roughly in the order in which a job
// is read: >GLOBAL, >SAVE, >LENGTH, >INPUT, the format, the item, form and group commands, then
// the parameter files. A command file has to be acceptable up to the point it tests, or an earlier
// stop would answer instead. Several rows also fix which fault is told first: INU=(5,3,9) has two
// unknown numbers and 5 is the one expected.
std::vector<StopCase> cases() {
  // Some expected values are worked out from the input. A slope of 0.00001 means a dispersion of
  // 1/0.00001 = 100000.00000, 12 columns for a field of 10. In the starting-value files the count
  // is record 1, so the first item is RECORD 2. In the short item file two titles and two lines of
  // counts come first, so "short" is record 5 with 5 columns. File names clash whatever their
  // case: DATA.DAT is refused against data.dat, and the message keeps the spelling given in >SAVE.
  return {
      {"no global command", T + L, {}, kGlobalNotFound, kGlobalNotFound, "RUN ABORTED"},
      {"comment to the end of the file", T + ">COMMENT\nsome words\n", {}, kGlobalNotFound,
       kGlobalNotFound, "RUN ABORTED"},
      {"comment then save: scanned as global", T + ">COMMENT\n>SAVE MAS='x';\n", {},
       " ---> SCAN ERROR: KEYWORD  MAS       NOT ON LIST; JOB ABORTED.\n\n",
       " ---> SCAN ERROR: KEYWORD  MAS       NOT ON LIST; JOB ABORTED.\n\n", ""},
      {"global string to the end of the file", T + ">GLOBAL DFN='data\n", {}, kGlobalError,
       kGlobalError, "RUN ABORTED"},
      {"global name longer than 128", T + ">GLOBAL DFN='" + repeat('d', 129) + "';\n", {},
       kGlobalError, kGlobalError, "RUN ABORTED"},
      {"global scan error of any status", T + ">GLOBAL NPA=1-2;\n", {}, kGlobalError,
       kGlobalError, "RUN ABORTED"},
      {"data file missing", T + ">GLOBAL DFN='nodata.dat';\n", {}, sorry("nodata.dat"),
       sorry("nodata.dat"), "Job aborted."},
      {"data file on a unit, default name missing", T + ">GLOBAL DFI=7;\n", {}, sorry("DF.DAT"),
       sorry("DF.DAT"), "Job aborted."},
      {"previously created master file missing", T + ">GLOBAL MFN='old.mf';\n", {},
       sorry("old.mf"), sorry("old.mf"), "Job aborted."},
      {"previously created calibration file missing", T + ">GLOBAL CFN='old.cf';\n",
       {{"MF.DAT", ""}}, sorry("old.cf"), sorry("old.cf"), "Job aborted."},
      {"previously created item file missing", T + ">GLOBAL IFN='old.par';\n", {},
       sorry("old.par"), sorry("old.par"), "Job aborted."},
      {"starting values missing", T + ">GLOBAL PRN='nostart.dat';\n", {},
       "     Cannot find nostart.dat\n     Supply requested file or correct the file name.\n", "",
       "Job aborted."},
      {"global NID out of range", T + ">GLOBAL NID=40;\n", {},
       " NUMBER OF SUBJECT ID CHARACTERS              40\n\n" + kNidRange,
       " NUMBER OF SUBJECT ID CHARACTERS              40\n\n" + kNidRange, "RUN ABORTED"},
      {"data and master files", T + ">GLOBAL MFD=-1;\n", {},
       " ***** ERROR: BOTH DATA AND MASTER FILES PRESENT *****\n",
       " ***** ERROR: BOTH DATA AND MASTER FILES PRESENT *****\n", "RUN ABORTED"},
      {"no main subtest", T + ">GLOBAL NTE=0;\n", {}, " ***** NUMBER OF SUBTESTS IS BELOW 1; *****\n",
       " ***** NUMBER OF SUBTESTS IS BELOW 1; *****\n", "RUN ABORTED"},
      {"parameter count of two digits", T + ">GLOBAL NPA=10;\n", {},
       " ***** NUMBER OF ITEM PARAMETERS IS OUTSIDE\n       OF PERMISSIBLE RANGE, 1-3; *****\n",
       " ***** NUMBER OF ITEM PARAMETERS IS OUTSIDE\n       OF PERMISSIBLE RANGE, 1-3; *****\n",
       "RUN ABORTED"},
      {"no parameters", T + ">GLOBAL NPA=0;\n", {},
       " ***** NUMBER OF ITEM PARAMETERS IS OUTSIDE\n",
       " ***** NUMBER OF ITEM PARAMETERS IS OUTSIDE\n", "RUN ABORTED"},
      {"more variant parts than subtests", T + ">GLOBAL NVT=2;\n", {},
       " ***** NUMBER OF SUBTESTS WITH VARIANT ITEMS IS OUTSIDE\n",
       " ***** NUMBER OF SUBTESTS WITH VARIANT ITEMS IS OUTSIDE\n", "RUN ABORTED"},
      {"save expected", T + ">GLOBAL SAV;\n" + L, {},
       " ***** SAVE COMMAND EXPECTED BUT NOT FOUND *****\n",
       " ***** SAVE COMMAND EXPECTED BUT NOT FOUND *****\n", " RUN ABORTED"},
      {"save string to the end of the file", T + ">GLOBAL SAV;\n>SAVE SCO='x\n", {},
       " ***** ERROR WHEN READING SAVE COMMAND *****\n",
       " ***** ERROR WHEN READING SAVE COMMAND *****\n", " RUN ABORTED"},
      {"save keyword not on the list", T + ">GLOBAL SAV;\n>SAVE PAR='p.par', XYZ='x';\n" + L, {},
       " ---> SCAN ERROR: KEYWORD  XYZ       NOT ON LIST; JOB ABORTED.\n\n",
       " ---> SCAN ERROR: KEYWORD  XYZ       NOT ON LIST; JOB ABORTED.\n\n", ""},
      {"save names the global item file", T + ">GLOBAL IFN='old.par', SAV;\n>SAVE PAR='old.par';\n",
       {{"old.par", ""}}, "",
       " Specify another Item Parameter File name in SAVE command\n"
       " a previously created IFILE with the same name already\n"
       " exists in the GLOBAL command.\n",
       "RUN ABORTED"},
      {"save name keyword without a name", T + ">GLOBAL SAV;\n>SAVE COV='';\n" + L, {},
       " ***** NO FILE NAME GIVEN WITH COV *****\n", " ***** NO FILE NAME GIVEN WITH COV *****\n",
       "RUN ABORTED"},
      {"length not found", T + G + I, {}, " *****    >LENGTH COMMAND LINE NOT FOUND     *****\n",
       " *****    >LENGTH COMMAND LINE NOT FOUND     *****\n", "RUN ABORTED"},
      {"length string to the end of the file", T + G + ">LENGTH NIT='3\n", {}, kLengthError,
       kLengthError, "RUN ABORTED"},
      {"a main subtest without items", T + ">GLOBAL NTE=2;\n>LENGTH NIT=(3);\n" + I, {},
       " MAIN TEST LENGTHS:          3      0\n\n\n\n" + kLengthError,
       " MAIN TEST LENGTHS:          3      0\n\n\n\n" + kLengthError, "RUN ABORTED"},
      {"variant part as long as its subtest", T + ">GLOBAL NVT=1;\n>LENGTH NIT=(3), NVA=(3);\n",
       {}, " ***** NUMBER OF VARIANT ITEMS OF SUBTEST   1 IS OUTSIDE\n",
       " ***** NUMBER OF VARIANT ITEMS OF SUBTEST   1 IS OUTSIDE\n", "RUN ABORTED"},
      {"variant parts unlike the global count",
       T + ">GLOBAL NTE=2, NVT=1;\n>LENGTH NIT=(3,4), NVA=(1,1);\n", {},
       " *****   2 SUBTESTS HAVE VARIANT ITEMS, BUT THE GLOBAL\n",
       " *****   2 SUBTESTS HAVE VARIANT ITEMS, BUT THE GLOBAL\n", "RUN ABORTED"},
      {"input not found", T + G + L + ">ITEMS;\n", {},
       "\n ***** >INPUT COMMAND LINE NOT FOUND *****\n\n",
       "\n ***** >INPUT COMMAND LINE NOT FOUND *****\n\n", "RUN ABORTED"},
      {"input string to the end of the file", T + G + L + ">INPUT KFN='x\n", {}, kInputError,
       kInputError, "RUN ABORTED"},
      {"one form named", T + G + L + ">INPUT NFO=1;\n", {},
       " NFORMS MUST BE  2  OR GREATER.  JOB ABORTED\n",
       " NFORMS MUST BE  2  OR GREATER.  JOB ABORTED\n", ""},
      {"format records out of range", T + G + L + ">INPUT NFM=11;\n", {},
       " NUMBER OF FORMAT LINES                          11\n"
       " ***** NUMBER OF FORMAT RECORDS IS OUTSIDE\n"
       "       OF PERMISSIBLE RANGE, 1-10; RUN ABORTED *****\n"
       " NUMBER OF ITEMS IN INPUT STREAM                  3\n",
       " NUMBER OF FORMAT LINES                          11\n"
       " ***** NUMBER OF FORMAT RECORDS IS OUTSIDE\n"
       "       OF PERMISSIBLE RANGE, 1-10; RUN ABORTED *****\n",
       ""},
      {"data type out of range", T + G + L + ">INPUT TYP=5;\n", {},
       " TYPE OF DATA                               DATA TYPE NUMBER OUT OF RANGE\n",
       " TYPE OF DATA                               DATA TYPE NUMBER OUT OF RANGE\n",
       " RUN ABORTED"},
      {"no data and no master file", T + G + L + ">INPUT TYP=0;\n", {},
       " ***** NO DATA INPUT FILE AND NO PREVIOUSLY-CREATED MASTER\n",
       " ***** NO DATA INPUT FILE AND NO PREVIOUSLY-CREATED MASTER\n", " RUN ABORTED"},
      {"input NID out of range", T + G + L + ">INPUT NID=31;\n", {},
       " ALL SUBJECTS INCLUDED IN RUN\n\n\n\n" + kNidRange,
       " ALL SUBJECTS INCLUDED IN RUN\n\n\n\n" + kNidRange, "RUN ABORTED"},
      {"answer key file missing", T + G + L + ">INPUT KYF=20;\n", {}, sorry("KF.DAT"),
       sorry("KF.DAT"), "Job aborted."},
      {"no items in a record", T + G + L + ">INPUT NTO=0;\n", {},
       " ***** NUMBER OF ITEMS IN INPUT STREAM IS BELOW 1; *****\n",
       " ***** NUMBER OF ITEMS IN INPUT STREAM IS BELOW 1; *****\n", "RUN ABORTED"},
      {"no group", T + G + L + ">INPUT NGR=0;\n", {}, " ***** NUMBER OF GROUPS IS BELOW 1; *****\n",
       " ***** NUMBER OF GROUPS IS BELOW 1; *****\n", "RUN ABORTED"},
      {"one alternative, three parameters", T + ">GLOBAL NPA=3;\n" + L + ">INPUT NAL=1;\n", {},
       " ***** NUMBER OF RESPONSE ALTERNATIVES IS BELOW 2; *****\n",
       " ***** NUMBER OF RESPONSE ALTERNATIVES IS BELOW 2; *****\n", "RUN ABORTED"},
      {"format without its parenthesis", T + G + L + I + IT + "3A1)\n", {},
       "\n ***** DATA FORMAT NOT FOUND; JOB ABORTED *****\n",
       "\n ***** DATA FORMAT NOT FOUND; JOB ABORTED *****\n", ""},
      {"blank format", T + G + L + I + IT + "   \n", {},
       "\n ***** DATA FORMAT NOT FOUND; JOB ABORTED *****\n\n", "", ""},
      {"command file ends in the format", T + G + L + ">INPUT NFM=2;\n" + IT + "(3A1)\n", {},
       " ***** FILE ERROR ON UNIT    5: END OF FILE\n ***** FILE: job.KVQ\n",
       " ***** FILE ERROR ON UNIT    5: END OF FILE\n ***** FILE: job.KVQ\n", ""},
      {"item file read would be written over", T + ">GLOBAL IFN='if.dat';\n", {{"if.dat", "x"}},
       " ***** THE ITEM PARAMETERS FILE TO BE WRITTEN IS THE\n"
       "       PREVIOUSLY-CREATED FILE if.dat\n",
       " ***** THE ITEM PARAMETERS FILE TO BE WRITTEN IS THE\n", "RUN ABORTED"},
      {"a unit given twice", T + ">GLOBAL SFN='s.out', SFI=11;\n", {},
       " ***** UNIT  11 OF THE CASE SCALE-SCORE FILE\n"
       "       IS ALREADY USED BY CALIBRATION DATA FILE *****\n",
       " ***** UNIT  11 OF THE CASE SCALE-SCORE FILE\n", "RUN ABORTED"},
      {"a unit of the programs' own", T + ">GLOBAL MFI=5;\n", {},
       " ***** UNIT   5 OF THE KAVRO-QX MASTER DATA FILE\n",
       " ***** UNIT   5 OF THE KAVRO-QX MASTER DATA FILE\n", "RUN ABORTED"},
      {"the posterior file over the starting values",
       T + ">GLOBAL PRN='PF.DAT', SAV;\n>SAVE POS='pf.dat';\n", {{"PF.DAT", "start\n"}},
       " ***** FILE pf.dat NAMED AS CASE WEIGHT AND POSTERIOR PROBABILITY FILE\n"
       "       IS ALREADY USED AS ITEM STARTING VALUES FILE *****\n",
       " ***** FILE pf.dat NAMED AS CASE WEIGHT AND POSTERIOR PROBABILITY FILE\n", "RUN ABORTED"},
      {"a save file over the data", T + ">GLOBAL DFN='data.dat', SAV;\n>SAVE SCO='DATA.DAT';\n",
       {{"data.dat", "000001 101\n"}},
       " ***** FILE DATA.DAT NAMED AS CASE SCALE-SCORE FILE\n"
       "       IS ALREADY USED AS SUBJECT DATA INPUT FILE *****\n",
       " ***** FILE DATA.DAT NAMED AS CASE SCALE-SCORE FILE\n", "RUN ABORTED"},
      // The job's scratch files and its interface file are its own: no saved
      // file may be one of them.
      {"a save file over the interface file", T + ">GLOBAL SAV;\n>SAVE SCO='job.T99';\n", {},
       " ***** FILE job.T99 NAMED AS CASE SCALE-SCORE FILE\n"
       "       IS ALREADY USED AS INTERFACE FILE *****\n",
       " ***** FILE job.T99 NAMED AS CASE SCALE-SCORE FILE\n", "RUN ABORTED"},
      {"the item parameter file over a scratch file", T + ">GLOBAL SAV;\n>SAVE PAR='job.T97';\n",
       {}, " ***** FILE job.T97 NAMED AS ITEM PARAMETERS FILE\n"
       "       IS ALREADY USED AS SCRATCH FILE *****\n",
       " ***** FILE job.T97 NAMED AS ITEM PARAMETERS FILE\n", "RUN ABORTED"},
      // The item commands.
      {">ITEMS not found", T + G + L + I + ">TEST;\n", {}, kItemsNotFound, kItemsNotFound, "RUN ABORTED"},
      {">ITEMS list longer than the record", T + G + L + I + ">ITEMS INU=(1,2,3,4);\n", {},
       kItemsError + "\n ***** THE NUMBER OF ITEMS LISTED EXCEEDS NTOTAL *****\n\n",
       kItemsError + "\n ***** THE NUMBER OF ITEMS LISTED EXCEEDS NTOTAL *****\n\n", "RUN ABORTED"},
      {">TEST not found", T + G + L + I + ">ITEMS;\n(3A1)\n", {},
       "\n ***** >TEST COMMAND LINE EXPECTED BUT NOT FOUND:  SUBTEST #   1 *****\n\n",
       "\n ***** >TEST COMMAND LINE EXPECTED BUT NOT FOUND:  SUBTEST #   1 *****\n\n", "RUN ABORTED"},
      {">TEST with numbers and names", T + G + L + I + ">ITEMS;\n>TEST INU=(1), INA=(ITEM0001);\n", {},
       kTestError + "\n ***** BOTH ITEM NAMES AND NUMBERS ARE SUPPLIED ON THE TEST COMMAND *****\n\n",
       kTestError + "\n ***** BOTH ITEM NAMES AND NUMBERS ARE SUPPLIED ON THE TEST COMMAND *****\n\n",
       "RUN ABORTED"},
      // A run that never reaches its end gave no number: the default list
      // was taken.
      {">TEST run of numbers that never reaches its end", T + G + L + I + ">ITEMS;\n>TEST INU=(99(1)24);\n",
       {},
       "\n ---> SCAN ERROR: THE SEQUENCE IN COL  12 NEVER REACHES ITS LAST VALUE\n\n" + kTestError,
       "\n ---> SCAN ERROR: THE SEQUENCE IN COL  12 NEVER REACHES ITS LAST VALUE\n\n" + kTestError,
       "RUN ABORTED"},
      {">TEST number not in INUM", T + G + L + I + ">ITEMS;\n>TEST INU=(5,3,9);\n", {},
       kTestError + "\n ***** ITEM NUMBER:   5 NOT FOUND IN >ITEMS INUM LIST *****\n\n",
       kTestError + "\n ***** ITEM NUMBER:   5 NOT FOUND IN >ITEMS INUM LIST *****\n\n", "RUN ABORTED"},
      {">TEST name not in INAME", T + G + L + I + ">ITEMS;\n>TEST INA=(xyz);\n", {},
       kTestError + "\n ***** ITEM NAME: XYZ      NOT FOUND IN >ITEMS INAME LIST *****\n\n",
       kTestError + "\n ***** ITEM NAME: XYZ      NOT FOUND IN >ITEMS INAME LIST *****\n\n", "RUN ABORTED"},
      {">TEST list longer than the subtest", T + G + L + I + ">ITEMS;\n>TEST INT=(1,2,3,4);\n", {},
       kTestError + " ***** THE NUMBER OF ITEMS LISTED EXCEEDS THE *****\n"
                    " ***** NUMBER SUPPLIED IN THE >LENGTH COMMAND *****\n",
       kTestError + " ***** THE NUMBER OF ITEMS LISTED EXCEEDS THE *****\n", "RUN ABORTED"},
      {">TEST item number infinite", T + G + L + I + ">ITEMS;\n>TEST INU=(1,inf,3);\n", {},
       " ---> SCAN ERROR: INF IS NO NUMBER FOR KEYWORD INU\n\n" + kTestError,
       " ---> SCAN ERROR: INF IS NO NUMBER FOR KEYWORD INU\n\n" + kTestError, "RUN ABORTED"},
      {">TEST starting value wider than its field", T + G + L + I + ">ITEMS;\n>TEST SLO=(12345.6);\n", {},
       kTestError + "\n ***** THE STARTING SLOPE OF ITEM    1 DOES NOT FIT\n"
                    "       THE ITEM PARAMETER FILE (10 COLUMNS, 5 DECIMALS) *****\n",
       kTestError + "\n ***** THE STARTING SLOPE OF ITEM    1 DOES NOT FIT\n", "RUN ABORTED"},
      {"more than 9999 items a record", T + G + L + ">INPUT NTO=10000;\n", {},
       " ***** NUMBER OF ITEMS IN INPUT STREAM,     10000, IS ABOVE 9999,\n",
       " ***** NUMBER OF ITEMS IN INPUT STREAM,     10000, IS ABOVE 9999,\n", "RUN ABORTED"},
      {"more than 9999 subtest items", T + G + ">LENGTH NIT=(10000);\n>INPUT NTO=3;\n", {},
       " ***** NUMBER OF SUBTEST ITEMS,     10000, IS ABOVE 9999,\n",
       " ***** NUMBER OF SUBTEST ITEMS,     10000, IS ABOVE 9999,\n", "RUN ABORTED"},
      {"one group of more items than its list holds",
       T + ">GLOBAL NPA=1, NTE=5;\n>LENGTH NIT=(1,1,1,1,1);\n>INPUT NTO=1;\n>ITEMS;\n" +
           ">TEST INU=(1);\n>TEST INU=(1);\n>TEST INU=(1);\n>TEST INU=(1);\n>TEST INU=(1);\n",
       {},
       " ***** THE SUBTESTS HOLD     5 ITEMS, MORE THAN THE     4 PLACES\n",
       " ***** THE SUBTESTS HOLD     5 ITEMS, MORE THAN THE     4 PLACES\n", "RUN ABORTED"},
      {">FORM not found", T + G + L + ">INPUT NFO=2;\n" + IT + "(3A1)\n", {},
       "\n **** >FORM COMMAND LINE EXPECTED BUT NOT FOUND; FORM #    1\n\n",
       "\n **** >FORM COMMAND LINE EXPECTED BUT NOT FOUND; FORM #    1\n\n", "RUN ABORTED"},
      {">FORM without its length", T + G + L + ">INPUT NFO=2;\n" + IT + ">FORM INU=(1,2);\n", {},
       kFormError + "\n ***** WHEN NFORMS>1, FORM LENGTH MUST BE SUPPLIED *****\n",
       kFormError + "\n ***** WHEN NFORMS>1, FORM LENGTH MUST BE SUPPLIED *****\n", "RUN ABORTED"},
      {">FORM without its items", T + G + L + ">INPUT NFO=2;\n" + IT + ">FORM LEN=2;\n", {},
       kFormError + "\n ***** WHEN NFORMS>1, ITEM NAMES OR NUMBERS MUST BE SUPPLIED *****\n",
       kFormError + "\n ***** WHEN NFORMS>1, ITEM NAMES OR NUMBERS MUST BE SUPPLIED *****\n", "RUN ABORTED"},
      {">FORM with numbers and names", T + G + L + ">INPUT NFO=2;\n" + IT + ">FORM LEN=1, INU=(1), INA=(A);\n",
       {}, kFormError + "\n ***** BOTH ITEM NAMES AND NUMBERS ARE SUPPLIED ON THE >FORMS COMMAND*****\n",
       kFormError + "\n ***** BOTH ITEM NAMES AND NUMBERS ARE SUPPLIED ON THE >FORMS COMMAND*****\n",
       "RUN ABORTED"},
      {">FORM longer than the record", T + G + L + ">INPUT NFO=2;\n" + IT + ">FORM LEN=4, INU=(1,2,3);\n", {},
       "\n ***** LENGTH OF THE FORM EXCEEDS NTOTAL *****\n\n",
       "\n ***** LENGTH OF THE FORM EXCEEDS NTOTAL *****\n\n", "RUN ABORTED"},
      {">FORM with fewer items than its length",
       T + G + L + ">INPUT NFO=2;\n" + IT + ">FORM LEN=3, INU=(1,2);\n", {},
       kFormError + "\n *****    2 ITEM NUMBERS GIVEN FOR A FORM OF    3 ITEMS ON THE >FORMS COMMAND *****\n",
       kFormError + "\n *****    2 ITEM NUMBERS GIVEN FOR A FORM OF    3 ITEMS ON THE >FORMS COMMAND *****\n",
       "RUN ABORTED"},
      {">FORM number not in INUM", T + G + L + ">INPUT NFO=2;\n" + IT + ">FORM LEN=1, INU=(7);\n", {},
       kFormError + "\n ***** ITEM NUMBER:   7 NOT FOUND IN >ITEMS INUM LIST *****\n",
       kFormError + "\n ***** ITEM NUMBER:   7 NOT FOUND IN >ITEMS INUM LIST *****\n", "RUN ABORTED"},
      {">GROUP not found", T + G + L + ">INPUT NGR=2;\n" + IT + "(3A1)\n", {},
       "\n **** >GROUP COMMAND LINE EXPECTED BUT NOT FOUND; GROUP #    1 ****\n\n",
       "\n **** >GROUP COMMAND LINE EXPECTED BUT NOT FOUND; GROUP #    1 ****\n\n", "RUN ABORTED"},
      {">GROUP without items under two forms",
       T + G + L + ">INPUT NGR=2, NFO=2;\n" + IT + ">FORM LEN=3, INU=(1,2,3);\n>FORM LEN=1, INU=(2);\n"
                   ">GROUP GNA='A', LEN=2;\n",
       {}, kGroupError + "\n ***** WHEN NFORMS>1, ITEM NAMES OR NUMBERS MUST BE SUPPLIED FOR >GROUPS *****\n",
       kGroupError + "\n ***** WHEN NFORMS>1, ITEM NAMES OR NUMBERS MUST BE SUPPLIED FOR >GROUPS *****\n",
       "RUN ABORTED"},
      {">GROUP with numbers and names", T + G + L + ">INPUT NGR=2;\n" + IT + ">GROUP INU=(1), INA=(A);\n", {},
       kGroupError + "\n ***** BOTH ITEM NAMES AND NUMBERS ARE SUPPLIED ON THE >GROUP COMMAND*****\n",
       kGroupError + "\n ***** BOTH ITEM NAMES AND NUMBERS ARE SUPPLIED ON THE >GROUP COMMAND*****\n",
       "RUN ABORTED"},
      {">GROUP longer than the record", T + G + L + ">INPUT NGR=2;\n" + IT + ">GROUP LEN=4;\n", {},
       "\n ***** LENGTH OF >GROUP EXCEEDS NTOTAL *****\n\n", "\n ***** LENGTH OF >GROUP EXCEEDS NTOTAL *****\n\n",
       "RUN ABORTED"},
      {">GROUP name not in INAME", T + G + L + ">INPUT NGR=2;\n" + IT + ">GROUP LEN=1, INA=(NONE);\n", {},
       kGroupError + "\n ***** ITEM NAME: NONE     NOT FOUND IN >ITEMS INAME LIST *****\n",
       kGroupError + "\n ***** ITEM NAME: NONE     NOT FOUND IN >ITEMS INAME LIST *****\n", "RUN ABORTED"},
      {"DRIFT model without >DRIFT", T + G + L + ">INPUT NGR=2, DRI;\n" + IT + ">GROUP;\n>GROUP;\n(3A1)\n111\n",
       {}, kDriftNotFound, kDriftNotFound, "RUN ABORTED"},
      {">DRIFT with a negative power", T + G + L + ">INPUT NGR=2, DRI;\n" + IT + ">GROUP;\n>GROUP;\n>DRIFT MAX=-1;\n",
       {}, " ***** ERROR OCCURRED ON >DRIFT COMMAND: MAXPOWER MUST BE\n",
       " ***** ERROR OCCURRED ON >DRIFT COMMAND: MAXPOWER MUST BE\n", "RUN ABORTED"},
      // The file of starting values.
      {"starting values for a place outside the subtest", kStartJob, {{"s.prm", "1\n4 1.0 0.0 0.2\n"}},
       " ***** ITEM STARTING VALUES FILE s.prm, RECORD    2:\n"
       "       ITEM 4 OF SUBTEST 1 IS OUTSIDE THE SUBTEST, WHICH HAS 3 ITEMS *****\n",
       " ***** ITEM STARTING VALUES FILE s.prm, RECORD    2:\n", "RUN ABORTED"},
      {"starting slope 0", kStartJob, {{"s.prm", "1\n2 0 0.5 0.2\n"}},
       "       THE SLOPE 0 OF ITEM 2 OF SUBTEST 1 IS NOT ABOVE 0 (NO DISPERSION 1/SLOPE) *****\n",
       "       THE SLOPE 0 OF ITEM 2 OF SUBTEST 1 IS NOT ABOVE 0 (NO DISPERSION 1/SLOPE) *****\n",
       "RUN ABORTED"},
      {"starting values: a dispersion too wide", kStartJob, {{"s.prm", "1\n2 0.00001 0.5 0.2\n"}},
       " ***** ITEM STARTING VALUES FILE s.prm, RECORD    2:\n"
       "       THE DISPERSION OF ITEM 2 OF SUBTEST 1 DOES NOT FIT THE ITEM PARAMETER FILE (10 COLUMNS, 5 DECIMALS) *****\n",
       " ***** ITEM STARTING VALUES FILE s.prm, RECORD    2:\n", "RUN ABORTED"},
      {"starting values end early", kStartJob, {{"s.prm", "2\n1 1.0 0.0 0.2\n"}},
       "\n ***** ITEM STARTING VALUES FILE s.prm:\n       THE FILE ENDS WHERE AN ITEM OF SUBTEST 1 SHOULD BE *****\n",
       "\n ***** ITEM STARTING VALUES FILE s.prm:\n       THE FILE ENDS WHERE AN ITEM OF SUBTEST 1 SHOULD BE *****\n",
       "RUN ABORTED"},
      {"starting values: a count below 0", kStartJob, {{"s.prm", "-1\n1 1.0 0.0 0.2\n"}},
       "\n ***** ITEM STARTING VALUES FILE s.prm:\n       THE NUMBER OF ITEMS OF SUBTEST   1 IS    -1, BELOW 0 *****\n",
       "\n ***** ITEM STARTING VALUES FILE s.prm:\n       THE NUMBER OF ITEMS OF SUBTEST   1 IS    -1, BELOW 0 *****\n",
       "RUN ABORTED"},
      {"starting values: not a number", kStartJob, {{"s.prm", "one\n"}},
       " ***** ITEM STARTING VALUES FILE s.prm, RECORD    1:\n"
       "       one IS NOT A NUMBER (THE NUMBERS OF ITEMS OF THE SUBTESTS) *****\n",
       " ***** ITEM STARTING VALUES FILE s.prm, RECORD    1:\n", "RUN ABORTED"},
      // A previously created item parameter file.
      {"item file of other lengths", T + ">GLOBAL IFN='old.par';\n" + L + I + IT,
       {{"old.par", item_file({1.0, 1.0})}},
       " SUBTEST LENGTHS:\n          2\n\n\n\n *****  LENGTHS OF SUBTESTS ON ITEM FILE DO NOT  *****\n"
       " *****     MATCH  LENGTHS SPECIFIED IN GLOBAL    *****\n *****            PARAMETER LIST.                *****\n",
       " *****  LENGTHS OF SUBTESTS ON ITEM FILE DO NOT  *****\n", "RUN ABORTED"},
      {"item file of fewer subtests", T + ">GLOBAL IFN='old.par', NTE=2;\n>LENGTH NIT=(3,1);\n" + I + IT,
       {{"old.par", item_file({1.0, 1.0, 1.0})}},
       " *****  LENGTHS OF SUBTESTS ON ITEM FILE DO NOT  *****\n",
       " *****  LENGTHS OF SUBTESTS ON ITEM FILE DO NOT  *****\n", "RUN ABORTED"},
      {"item file with a short item record", T + ">GLOBAL IFN='old.par';\n" + L + I + IT,
       {{"old.par", "T\nT\n   1   3\n   3\nshort\n"}},
       "\n ***** ERROR WHILE READING THE PREVIOUSLY-PREPARED ITEM FILE old.par:\n"
       "       ITEM PARAMETER FILE, RECORD 5 (ITEM 1): THE LINE HAS 5 COLUMNS; AN ITEM RECORD HAS 152\n",
       "\n ***** ERROR WHILE READING THE PREVIOUSLY-PREPARED ITEM FILE old.par:\n", "RUN ABORTED"},
  };
}

// The last line of a message that is not empty.
std::string last_text_line(const std::string& message) {
  // Messages mostly close with blank lines, so these are dropped from the back. A line made of
  // blanks is not empty and would be kept as text.
  std::vector<std::string> l = lines_of(message);
  while (!l.empty() && l.back().empty()) l.pop_back();
  // An empty message gives an empty string. Callers have to rule that out first, since a search
  // for it succeeds in any text.
  return l.empty() ? std::string() : l.back();
}

// Exact match, with case and blanks counting. An empty part is found in every text, which is why
// the tests check for empty expectations before they call this.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Runs the whole table through the same checks. They are EXPECT checks, so a row that fails does
// not keep the later rows from running.
TEST(Phase1Stops, EachStopEndsWithoutCompletionLinesOrInterfaceFile) {
  for (const StopCase& c : cases()) {
    // All rows fail on the same source lines, so the trace is what tells which row it was. It ends
    // with the pass through the loop.
    SCOPED_TRACE(c.what);
    // A new folder for each row: a file left by one job could otherwise satisfy a "missing" row or
    // clash with a name in another.
    TempDir dir;
    // Must come before run_job, since the job looks for these files while it reads its commands.
    for (const auto& [name, bytes] : c.files) put_file(dir / name, bytes);
    JobRun r = run_job(dir, c.command_file);
    // The status is 1 for every kind of stop, whether or not a stop text follows the message.
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.t99);
    // These words stand for the completion lines. As the check is for absence, it would go on
    // passing if the wording of those lines changed, so the two have to be kept in step.
    EXPECT_FALSE(contains(r.listing, "BYTES OF"));
    EXPECT_FALSE(contains(r.console, "BYTES OF"));
    // The row where >SAVE names the item file of >GLOBAL has no listing text, as its message is
    // expected on the console alone.
    if (!c.listing_has.empty()) {
      EXPECT_TRUE(contains(r.listing, c.listing_has)) << r.listing;
    }
    if (!c.console_has.empty()) {
      // The text is printed on failure because most mismatches are a matter of blanks or line
      // ends.
      EXPECT_TRUE(contains(r.console, c.console_has)) << r.console;
    } else {
      // For messages meant for the listing alone, such as the one for a blank format. Looking for
      // the last line with text is enough to show that the message did not reach the console.
      EXPECT_FALSE(contains(r.console, last_text_line(c.listing_has))) << r.console;
    }
    if (!c.stop_text.empty()) {
      // Equality, not a search: the stop text must be the entire last line, with its line end and
      // nothing after it.
      EXPECT_EQ(tail(r.console, 1), c.stop_text + "\n");
    } else if (!c.console_has.empty()) {
      // Without a stop text the message itself must close the console output, blank lines
      // included. A row with neither text, such as the blank format, has no check on how the
      // console ends.
      EXPECT_TRUE(r.console.ends_with(c.console_has)) << r.console;
    }
    // The listing ends with the message.
    if (!c.listing_has.empty() && c.console_has != kGlobalNotFound) {
      // Just the last line with text is looked for, because listing_has may hold the first part of
      // a longer message. The 12 lines leave room for the rest of it and for blank lines.
      EXPECT_TRUE(contains(tail(r.listing, 12), last_text_line(c.listing_has))) << r.listing;
    }
  }
}

// >GLOBAL's file list names the files that >SAVE gives, so it reads >SAVE
// ahead without a word: a >SAVE that does not read is told once, in its
// place after the list, which then names the files as >GLOBAL gives them.
TEST(Phase1Stops, ASaveThatDoesNotReadIsToldOnceAfterTheGlobalFileList) {
  // The default name is expected even in the row whose >SAVE gives PAR='p.par' before the unknown
  // keyword XYZ: a command that fails as a whole must not lend the list any of its names.
  const std::string list = " ITEM PARAMETERS FILE        IF.DAT\n";
  for (const StopCase& c : cases()) {
    // Both conditions are needed. The first takes rows whose name begins with "save ", which
    // leaves out "a save file over the data". The second leaves out the row whose >GLOBAL starts
    // with IFN. Four rows remain. If renaming left none, the test would pass without checking
    // anything.
    if (std::string_view(c.what).substr(0, 5) != "save " ||
        c.command_file.find(">GLOBAL SAV;") == std::string::npos)
      continue;
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The files of the row are not put in the folder here, as the four rows chosen have none. A
    // new "save " row that needs files would have to have them written first.
    JobRun r = run_job(dir, c.command_file);
    EXPECT_EQ(r.status, 1);
    // One line serves for both outputs, because the chosen rows expect the same message on listing
    // and console.
    const std::string told = last_text_line(c.listing_has);
    for (const std::string* text : {&r.listing, &r.console}) {
      const std::size_t at = text->find(told);
      // ASSERT and not EXPECT: the next search starts at at + 1, and with npos that would wrap
      // round to 0. A failure here leaves the test, so the remaining rows are not run.
      ASSERT_NE(at, std::string::npos) << *text;
      // Starting one character further on finds any second copy, such as one printed while >GLOBAL
      // reads ahead.
      EXPECT_EQ(text->find(told, at + 1), std::string::npos) << *text;
      // Covers a missing list as well: find then returns npos, the largest value of its type,
      // which is not below at.
      EXPECT_LT(text->find(list), at) << *text;
    }
    // Matters for the row that gives PAR='p.par' ahead of the bad keyword: a name read before the
    // failure must not leave a file behind. The other rows do not mention p.par.
    EXPECT_FALSE(std::filesystem::exists(dir / "p.par"));
  }
}

// Calls the program's entry directly, because the subject is the name given as argument and not
// the content of a command file.
TEST(Phase1Stops, StemTooLongForTheNameFields) {
  TempDir dir;
  // Declared after dir on purpose to keep: locals are destroyed in reverse order, so this object
  // ends before the folder it was given does.
  InFolder here(dir.path());
  std::ostringstream console;
  // A single argument of 120 letters, one more than the 119 allowed. The inner round brackets give
  // count and character; the outer braces make a list of one string.
  const std::vector<std::string> args{std::string(120, 'j')};
  // No command file is put in the folder, so the expected message also shows that the length is
  // judged before a missing file could be reported.
  EXPECT_EQ(kvq::p1::run_kvq1(args, console), 1);
  // This stop closes with PHASE-1 ABORTED instead of the texts in the table, and nothing may
  // follow it.
  EXPECT_TRUE(console.str().ends_with(
      "\n ***** THE COMMAND FILE NAME IS LONGER THAN 119 CHARACTERS *****\n\nPHASE-1 ABORTED\n"));
}
