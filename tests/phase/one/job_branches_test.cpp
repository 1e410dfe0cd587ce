// The branches of the job-level commands, each from a small command file
// run to its end: what the listing says and what the interface file carries.
#include <gtest/gtest.h>

#include <functional>

#include "job_harness.h"

using namespace kvq::testing;
namespace t99 = kvq::common::t99;

namespace {

// Builds small command files as text, runs phase 1 on them in a fresh folder, and compares the
// listing, the interface file job.T99 and the folder's files with what the commands ask for. Table
// cases go through run_cases to the shared runner, which puts the case's files in place, requires
// status 0, searches the listing for wanted and unwanted texts, reads job.T99 back and hands it to
// the case's own check. Tests that look at the console, a failing status or another stem start the
// run themselves. The helpers before the tests supply the title, the response records and the old
// files that cases claim to have from an earlier run.
const std::string T = "TITLE LINE ONE\nTITLE LINE TWO\n";

// The runner looks for this exact text in a command file and appends the records itself when it is
// absent. Cases that carry it therefore get the data once, and cases that end at the format
// statement get it too.
const std::string kOnes = all_right_records();

using BranchCase = NormalJob;

// Names in the interface file fill fixed-width fields padded with blanks or NULs, so both are
// stripped from the end before comparing.
std::string trimmed(const std::string& s) {
  // The length 2 is needed: built from the literal alone, the string would stop at the NUL and
  // hold just the blank.
  std::size_t e = s.find_last_not_of(std::string(" \0", 2));
  // A field of nothing but padding gives npos, which has to be caught before the + 1; the result
  // is then an empty name.
  return e == std::string::npos ? std::string() : s.substr(0, e + 1);
}

// Table entries are written in the order of NormalJob's members: label, command file, files to put
// there, texts wanted, texts unwanted, check. An empty check is skipped.
void run_cases(const std::vector<BranchCase>& cases) { run_normal_jobs(cases); }

// A job around a >GLOBAL command: one subtest of three items, data in the
// command file.
std::string global_job(const std::string& global, const std::string& input = ">INPUT;\n") {
  // The order is the one the commands are read in: title, >GLOBAL, >LENGTH, >INPUT, >ITEMS, >TEST,
  // format, data. `input` has to bring its own line end, since none is added after it. The empty
  // line after the records ends the data.
  return T + global + "\n>LENGTH NIT=(3);\n" + input + ">ITEMS;\n>TEST;\n(3A1)\n" + kOnes + "\n";
}

// Three slopes make three items, matching the NIT=(3) of the jobs that read this file.
const std::string kOld = item_file({1.0, 1.5, 0.5});

// An omit key record of 9s for jobs of three items read with (3A1).
std::string omit_key() {
  // Eleven lines of three characters give the 33 values one record takes under (3A1). The data are
  // all 1s, so no response equals the 9s of the key, and the cases turn on what the listing says
  // about omits.
  std::string k;
  for (int i = 0; i < 11; ++i) k += "999\n";
  return k;
}
const std::string kOmitKey = omit_key();

// A master data file of an earlier run: one subtest of three items, 30
// identification cells, two examinees (one record frame per record).
std::string old_master() {
  std::string f;
  // Writes one framed record: the byte count as four bytes, the bytes, then the same count again.
  // The second record, for instance, is 8 + 4 = 12 bytes long and takes 20 in the file.
  auto record = [&](const std::string& bytes) {
    const std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
    f.append(reinterpret_cast<const char*>(&n), 4).append(bytes).append(reinterpret_cast<const char*>(&n), 4);
  };
  // Both helpers copy the value's bytes as they lie in memory, so the numbers are in the byte
  // order of the machine running the test.
  auto i4 = [](std::int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto r4 = [](float v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  record(std::string(160, ' ') + i4(1) + i4(30));
  record("MAINTEST" + i4(3));
  for (int e = 0; e < 2; ++e) {
    // The numbers here have to agree with the next record: its first three values, 1 + 1 + 1, sum
    // to the 3, and its last three, 1 + (1 - e) + 0, sum to 2 - e, which is 2 for the first
    // examinee and 1 for the second.
    record(std::string(120, 'A') + i4(1) + r4(1) + r4(0) + r4(3) + r4(2.0f - e));
    record(r4(1) + r4(1) + r4(1) + r4(1) + r4(1 - e) + r4(0));
  }
  return f;
}

const std::string kPrevious = "                                            PREVIOUSLY-CREATED FILE TO BE USED\n";

}  // namespace

TEST(Phase1Branches, Global) {
  // The first two cases differ in DFN alone: with it, DFI=7 is passed over and the unit is 15;
  // without it, the unit is 7. The runner fills d.dat and DF.DAT with response records when a case
  // gives them as empty, so these are real data files in the run.
  run_cases({
      {"DFN given with DFI", global_job(">GLOBAL DFN='d.dat', DFI=7;"), {{"d.dat", ""}},
       {" SUBJECT DATA INPUT FILE     d.dat\n"}, {},
       [](const InterfaceDump& d, const TempDir&) { EXPECT_EQ(d.head.a1.DFUNIT, 15); }},
      {"DFI without DFN", global_job(">GLOBAL DFI=7;"), {{"DF.DAT", ""}},
       {" SUBJECT DATA INPUT FILE     DF.DAT\n"}, {},
       [](const InterfaceDump& d, const TempDir&) { EXPECT_EQ(d.head.a1.DFUNIT, 7); }},
      {"no data file: the data follow the commands", global_job(">GLOBAL;"), {},
       {" SUBJECT DATA INPUT FILE     DF.DAT\n"}, {},
       [](const InterfaceDump& d, const TempDir& dir) {
         // Unit 5 is the command file's own unit, so reading goes on there after the format
         // statement.
         EXPECT_EQ(d.head.a1.DFUNIT, 5);
         // The listing still names DF.DAT, the default, but naming it must not create it.
         EXPECT_FALSE(std::filesystem::exists(dir / "DF.DAT"));
         EXPECT_TRUE(std::filesystem::exists(dir / "mf.dat"));
       }},
      {"MFN given: no raw data", T + ">GLOBAL MFN='old.mf', MFD=0;\n>LENGTH NIT=(3);\n>INPUT;\n>ITEMS;\n>TEST;\n(3A1)\n",
       {{"old.mf", old_master()}},
       {" KAVRO-QX MASTER DATA FILE   old.mf\n" + kPrevious,
        " TYPE OF DATA                               NO DATA INPUT FILE PRESENT\n"},
       {"FORMAT FOR DATA INPUT", "BOTH DATA"},
       [](const InterfaceDump& d, const TempDir& dir) {
         // 1 marks a master file that was there before and is read; a case of >SAVE further down
         // gets 2 for one that this run makes.
         EXPECT_EQ(d.head.a1.MFDISP, 1);
         // With no raw data to read the type is 0, which is why the format and data-type lines
         // must be missing from the listing.
         EXPECT_EQ(d.head.a1.DATATYPE, 0);
         EXPECT_EQ(get_file(dir / "old.mf"), old_master());  // read, not written
       }},
      {"CFN given alone", T + ">GLOBAL CFN='old.cf';\n>LENGTH NIT=(3);\n>INPUT;\n>ITEMS;\n>TEST;\n",
       {{"MF.DAT", old_master()}, {"old.cf", old_master()}},
       {" CALIBRATION DATA FILE       old.cf\n" + kPrevious}, {},
       [](const InterfaceDump& d, const TempDir&) {
         // The command names just the calibration file, yet the master file too is taken as
         // already made.
         EXPECT_EQ(d.head.a1.MFDISP, 1);
         EXPECT_EQ(d.head.a1.CFDISP, 1);
       }},
      {"IFN given: used, not replaced", global_job(">GLOBAL IFN='old.par', IFD=2;"),
       {{"old.par", kOld}},
       {" ITEM PARAMETERS FILE        old.par\n" + kPrevious +
        "                                            BUT NOT REPLACED\n"},
       {},
       [](const InterfaceDump& d, const TempDir& dir) {
         // IFD=2 does not lead to replacement when IFN names the file: the disposition is 1. The
         // later case with IFD=2 and no IFN gets 2.
         EXPECT_EQ(d.head.a1.IFDISP, 1);
         EXPECT_EQ(d.head.a1.IFUNIT, 10);
         // IFNAME is the file to be written, so it keeps the default name here although old.par
         // was the file read.
         EXPECT_EQ(trimmed(d.head.a1.IFNAME), "IF.DAT");
         EXPECT_EQ(get_file(dir / "old.par"), kOld);
       }},
      // The file phase 1 writes takes unit 10 by default; the file read is
      // there already, so the written one moves.
      {"item file read on unit 10", global_job(">GLOBAL IFN='old.par', IFI=10;"),
       {{"old.par", kOld}},
       {" NOTE: THE ITEM PARAMETERS FILE IS ON UNIT  30;\n"
        "       UNIT  10 IS USED BY PREVIOUSLY-CREATED ITEM PARAMETERS FILE\n"},
       {},
       [](const InterfaceDump& d, const TempDir&) { EXPECT_EQ(d.head.a1.IFUNIT, 30); }},
      {"IFD=2: used and replaced", global_job(">GLOBAL IFD=2;"), {{"IF.DAT", kOld}},
       {" ITEM PARAMETERS FILE        IF.DAT\n" + kPrevious +
        "                                            AND REPLACED\n"},
       {},
       [](const InterfaceDump& d, const TempDir&) {
         EXPECT_EQ(d.head.a1.IFDISP, 2);
         // Without IFN the file read and the file written share the default name, so this one is
         // replaced in place.
         EXPECT_EQ(trimmed(d.head.a1.IFNAME), "IF.DAT");
       }},
      {"score file of this run", global_job(">GLOBAL SFD=1;"), {},
       {" CASE SCALE-SCORE FILE       SF.DAT\n                                            WILL BE "
        "CREATED THIS RUN\n"},
       {},
       [](const InterfaceDump& d, const TempDir& dir) {
         // 1 is what SFD=1 gives by itself; a file named with SCO on >SAVE turns it into 2.
         EXPECT_EQ(d.head.a1.SFDISP, 1);
         // Phase 3 writes it: a phase 3 that stops leaves no empty file.
         EXPECT_FALSE(std::filesystem::exists(dir / "SF.DAT"));
       }},
      {"logit metric", global_job(">GLOBAL LOG;"), {},
       {"                                            LOGIT  METRIC (I.E., D = 1.0)\n\n\n"}, {},
       [](const InterfaceDump& d, const TempDir&) { EXPECT_FALSE(d.head.a4.NORMET); }},
      {"LOG with a value is no switch", global_job(">GLOBAL LOG=1;"), {},
       {"NORMAL METRIC (I.E., D = 1.7)"}, {},
       [](const InterfaceDump& d, const TempDir&) { EXPECT_TRUE(d.head.a4.NORMET); }},
      // Omits are responses equal to the omit key: without one the switch
      // changes nothing, and the listing says so.
      {"OMI without an omit key", global_job(">GLOBAL OMI;"), {},
       {" OMITS WILL BE REPLACED BY THE RECIPROCAL OF THE NUMBER OF RESPONSE ALTERNATIVES\n",
        "\n **** WARNING  OMITS GIVEN WITHOUT AN OMIT KEY (OFNAME OR OMFILE):\n"
        "               NO RESPONSE IS TREATED AS OMITTED\n"},
       {}, {}},
      {"OMI=2 without an omit key", global_job(">GLOBAL OMI=2;"), {}, {"NO RESPONSE IS TREATED AS OMITTED"},
       {}, {}},
      // (3A1) takes the 30 identification fields and the 3 items from 11
      // lines; so does the key record.
      {"OMI with an omit key", global_job(">GLOBAL OMI;", ">INPUT OFN='o.key';\n"), {{"o.key", kOmitKey}},
       {" OMIT KEY:"}, {"WITHOUT AN OMIT KEY"}, {}},
      {"omit key without OMI", global_job(">GLOBAL;", ">INPUT OFN='o.key';\n"), {{"o.key", kOmitKey}}, {},
       {"WITHOUT AN OMIT KEY"}, {}},
      {"OMI bare", global_job(">GLOBAL OMI;"), {}, {"RECIPROCAL"}, {"ASYMPTOTE"},
       [](const InterfaceDump& d, const TempDir&) {
         // The two ways of treating omits are separate flags in separate records, A4 and A5, and
         // must not both be set. OMI bare sets this one, OMI=2 the other; values such as 3 or 1.5
         // print no line about omits.
         EXPECT_TRUE(d.head.a4.OMITRECIP);
         EXPECT_FALSE(d.head.a5.OMITASYMP);
       }},
      {"OMI=1", global_job(">GLOBAL OMI=1;"), {}, {"RECIPROCAL"}, {"ASYMPTOTE"}, {}},
      {"OMI=2", global_job(">GLOBAL OMI=2;"), {},
       {"\n\n\n OMITS WILL BE REPLACED BY THE LOWER ASYMPTOTE PARAMETER\n\n"}, {"RECIPROCAL"},
       [](const InterfaceDump& d, const TempDir&) {
         EXPECT_FALSE(d.head.a4.OMITRECIP);
         EXPECT_TRUE(d.head.a5.OMITASYMP);
       }},
      {"OMI=3", global_job(">GLOBAL OMI=3;"), {}, {}, {"OMITS"}, {}},
      {"OMI=1.5", global_job(">GLOBAL OMI=1.5;"), {}, {}, {"OMITS"}, {}},
      {"no weighting line for NWG=5", global_job(">GLOBAL NWG=5;"), {}, {}, {"CASE WEIGHTING"}, {}},
      {"weighting for calibration", global_job(">GLOBAL NWG=2;"), {},
       {" CASE WEIGHTING                             FOR ITEM CALIBRATION ONLY\n\n"}, {}, {}},
      {"SAV with a value reads no >SAVE", global_job(">GLOBAL SAV=1;"), {}, {},
       {"SAVE FILES"},
       [](const InterfaceDump& d, const TempDir&) { EXPECT_EQ(d.head.a2.COV.flag, 0); }},
      {"comment echo", T + ">COMMENT\nfirst\nsecond\nthird\n>GLOBAL;\n>LENGTH NIT=(3);\n>INPUT;\n>ITEMS;\n>TEST;\n(3A1)\n",
       {},
       {"TITLE LINE TWO" + std::string(66, ' ') + "\n\n\n\n\n >COMMENT" + std::string(72, ' ') +
        "\n first" + std::string(75, ' ') + "\n second" + std::string(74, ' ') + "\n third" +
        std::string(75, ' ') + "\n\n\n >GLOBAL;"},
       {}, {}},
      {"global first: no comment lines",
       global_job(">GLOBAL;"), {},
       {"TITLE LINE TWO" + std::string(66, ' ') + "\n\n\n\n >GLOBAL;"}, {}, {}},
  });
}

// Uses run_job directly because the counts are looked for on the console, which the table cases
// don't see.
TEST(Phase1Branches, GlobalConsoleCounts) {
  TempDir dir;
  // Three main subtests and two variant parts need five >TEST commands: the 0 in NVA makes no
  // part. The records and their closing empty line are added here because run_job adds nothing.
  JobRun r = run_job(dir, T + ">GLOBAL NTE=3, NVT=2;\n>LENGTH NIT=(3,4,5), NVA=(1,0,2);\n>INPUT;\n>ITEMS;\n>TEST;\n>TEST;\n>TEST;\n>TEST;\n>TEST;\n(12A1)\n" + kOnes + "\n");
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("\n\n NUMBER OF SUBTESTS                            3\n\n\n"
                           " NUMBER OF SUBTESTS WITH VARIANT ITEMS         2\n\n"),
            std::string::npos);
  EXPECT_EQ(r.listing.find("NUMBER OF SUBTESTS  "), std::string::npos);  // console only
  InterfaceDump d = read_interface(dir / "job.T99");
  // NIT counts the variant items too, so each main part is what remains: 3 - 1 = 2 followed by 1,
  // then 4 alone, then 5 - 2 = 3 followed by 2.
  EXPECT_EQ(d.head.a3.TESTLEN, (std::vector<std::int32_t>{2, 1, 4, 3, 2}));
  EXPECT_EQ(d.head.a3.VARFLAG, (std::vector<std::int32_t>{1, 0, 0, 1, 0}));
  // 3 + 4 + 5 = 12, the variant items being counted within their subtests and not added again.
  EXPECT_EQ(d.head.a1.NTOTAL, 12);
  EXPECT_EQ(d.head.a5.NMAIN, 3);
  // The third record grows by 20 bytes for each part, five here, after 8 fixed bytes: 108 in all.
  EXPECT_EQ(d.sizes[2], 8u + 20 * 5);
}

TEST(Phase1Branches, Save) {
  // The commands that follow >SAVE in every case. SAV without a value makes the run read a >SAVE
  // command, which stands between >GLOBAL and >LENGTH.
  const std::string L = ">LENGTH NIT=(3);\n>INPUT;\n>ITEMS;\n>TEST;\n(3A1)\n";
  run_cases({
      {"no keywords", T + ">GLOBAL SAV;\n>SAVE;\n" + L, {}, {" KAVRO-QX SAVE FILES\n\n\n >LENGTH"},
       {"[OUTPUT FILES]"}, {}},
      {"a unit without its file", T + ">GLOBAL SAV;\n>SAVE VFO=30;\n" + L, {}, {}, {"COVARIANCE"},
       [](const InterfaceDump& d, const TempDir&) {
         // VFO=30 has no effect without COV: the flag stays 0 and the default unit and name are
         // kept. A file counts as wanted through its name.
         EXPECT_EQ(d.head.a2.COV.flag, 0);
         EXPECT_EQ(d.head.a2.COV.unit, 9);
         EXPECT_EQ(trimmed(d.head.a2.COV.name), "VF.DAT");
       }},
      // >GLOBAL's file list names the files as >SAVE names them, and the
      // files under >GLOBAL's names are not made.
      {"score disposition becomes 2", T + ">GLOBAL SFD=1, SAV;\n>SAVE SCO='s.sco';\n" + L, {},
       {" CASE SCALE-SCORE FILE       s.sco\n                                            WILL BE "
        "CREATED THIS RUN\n\n CASE WEIGHTING",
        " [OUTPUT FILES]\n\n CASE SCALE-SCORE FILE       s.sco\n"},
       {"SF.DAT"},
       [](const InterfaceDump& d, const TempDir& dir) {
         // Naming the file on >SAVE raises the disposition from the 1 of SFD=1 to 2, and the new
         // name replaces the default in the record.
         EXPECT_EQ(d.head.a1.SFDISP, 2);
         EXPECT_EQ(trimmed(d.head.a1.SFNAME), "s.sco");
         EXPECT_FALSE(std::filesystem::exists(dir / "s.sco"));  // phase 3 writes it
         EXPECT_FALSE(std::filesystem::exists(dir / "SF.DAT"));
       }},
      {"item parameter and score files in the global file list",
       T + ">GLOBAL SAV;\n>SAVE PAR='new.par', SCO='s.sco';\n" + L, {},
       {" ITEM PARAMETERS FILE        new.par\n                                            WILL BE "
        "CREATED THIS RUN\n\n CASE SCALE-SCORE FILE       s.sco\n CASE WEIGHTING"},
       {"IF.DAT", "SF.DAT"},
       [](const InterfaceDump&, const TempDir& dir) {
         EXPECT_FALSE(std::filesystem::exists(dir / "IF.DAT"));
         EXPECT_FALSE(std::filesystem::exists(dir / "SF.DAT"));
       }},
      {"an empty file of the user's under a default name stays", T + ">GLOBAL SFD=1, SAV;\n>SAVE SCO='s.sco';\n" + L,
       {{"SF.DAT", ""}, {"IF.DAT", ""}}, {}, {},
       [](const InterfaceDump&, const TempDir& dir) {
         // Both files are put there empty, as the runner fills only d.dat and DF.DAT. Being empty
         // and under a default name must not get a file removed.
         EXPECT_TRUE(std::filesystem::exists(dir / "SF.DAT"));
         EXPECT_TRUE(std::filesystem::exists(dir / "IF.DAT"));
       }},
      // The master data go to the file >SAVE names: a file under the
      // default name is neither made nor emptied.
      {"master file kept", T + ">GLOBAL SAV;\n>SAVE MAS='Keep.mf';\n" + L,
       {{"mf.dat", "an earlier run's master data\n"}},
       {" KAVRO-QX MASTER DATA FILE   Keep.mf\n                                            WILL BE "
        "CREATED FROM DATA FILE\n",
        " [OUTPUT FILES]\n\n KAVRO-QX MASTER BINARY DATA FILEKeep.mf\n\n"},
       {"mf.dat"},
       [](const InterfaceDump& d, const TempDir& dir) {
         // 2 goes with a master file that is made in this run and named on >SAVE.
         EXPECT_EQ(d.head.a1.MFDISP, 2);
         EXPECT_EQ(d.head.a1.MFUNIT, 1);
         // Phase 1 itself writes the master data, so the file must already have content, unlike
         // the score file, which is left to phase 3.
         EXPECT_GT(std::filesystem::file_size(dir / "Keep.mf"), 0u);
         EXPECT_EQ(get_file(dir / "mf.dat"), "an earlier run's master data\n");
       }},
      {"unit truncated", T + ">GLOBAL SAV;\n>SAVE PAR='new.par', IFO=12.9;\n" + L, {},
       {" ITEM PARAMETERS FILE        new.par\n"}, {},
       [](const InterfaceDump& d, const TempDir& dir) {
         // The fraction is cut off, not rounded: 12.9 gives unit 12, where rounding would give 13.
         EXPECT_EQ(d.head.a1.IFUNIT, 12);
         EXPECT_EQ(d.head.a1.IFDISP, 2);
         EXPECT_FALSE(std::filesystem::exists(dir / "IF.DAT"));
       }},
      // The >GLOBAL file list names the file read.
      {"item file replaced under another name", T + ">GLOBAL IFN='old.par', SAV;\n>SAVE PAR='new.par';\n" + L,
       {{"old.par", kOld}},
       {" ITEM PARAMETERS FILE        old.par\n" + kPrevious, " ITEM PARAMETERS FILE        new.par\n"}, {},
       [](const InterfaceDump& d, const TempDir& dir) {
         // 3 stands for reading one file and writing another: old.par is used and new.par is made.
         EXPECT_EQ(d.head.a1.IFDISP, 3);
         // The new file keeps the default unit 10, since IFI did not put the old file there.
         EXPECT_EQ(d.head.a1.IFUNIT, 10);
         EXPECT_EQ(get_file(dir / "old.par"), kOld);
       }},
      {"item file of >GLOBAL already to be replaced", T + ">GLOBAL IFD=2, SAV;\n>SAVE;\n" + L,
       {{"IF.DAT", kOld}}, {" KAVRO-QX SAVE FILES\n\n [OUTPUT FILES]\n\n ITEM PARAMETERS FILE        IF.DAT\n"},
       {}, {}},
      // The covariance file's default unit is the starting-value file's:
      // the covariance file goes to a free unit, and the listing says so.
      {"default units meet", T + ">GLOBAL PRN='start.dat', SAV;\n>SAVE COV='c.cov';\n" + L,
       {{"start.dat", "0\n"}},
       {" NOTE: THE ESTIMATED COVARIANCE FILE IS ON UNIT  30;\n"
        "       UNIT   9 IS USED BY ITEM STARTING VALUES FILE\n"},
       {},
       [](const InterfaceDump& d, const TempDir&) {
         // Unit 9, the default seen in the case of a unit without its file, is held by start.dat
         // here, so the covariance file moves to 30.
         EXPECT_EQ(d.head.a2.COV.unit, 30);
         EXPECT_EQ(d.head.a2.COV.flag, 2);
       }},
      // Opening a save file does not empty it; phase 1 writes it not.
      {"save file opened, not emptied", T + ">GLOBAL SAV;\n>SAVE EXP='exp.dat', GRA='g.dat';\n" + L,
       {{"exp.dat", "earlier frequencies\n"}},
       {" EXPECTED FREQUENCY FILE     exp.dat\n\n GRAPHICS DISPLAY FILE       g.dat\n"}, {},
       [](const InterfaceDump& d, const TempDir& dir) {
         EXPECT_EQ(get_file(dir / "exp.dat"), "earlier frequencies\n");
         EXPECT_FALSE(std::filesystem::exists(dir / "g.dat"));  // named only
         // The flag is set by naming the file, although phase 1 does not create it; 24 is its
         // default unit.
         EXPECT_EQ(d.head.a2.GRA.flag, 2);
         EXPECT_EQ(d.head.a2.GRA.unit, 24);
       }},
      {"names keep their case in every save file",
       T + ">GLOBAL SAV;\n>SAVE POS='Post.Prob', DIF='Dif.Par', PDI='Dist.Out';\n" + L, {}, {},
       {},
       [](const InterfaceDump& d, const TempDir&) {
         // The position file's name and flag lie in record A1, the other save files in A2, so both
         // places are checked for names in mixed case.
         EXPECT_EQ(trimmed(d.head.a1.POSNAME), "Post.Prob");
         EXPECT_EQ(d.head.a1.POSFLAG, 2);
         EXPECT_EQ(trimmed(d.head.a2.DIF.name), "Dif.Par");
         EXPECT_EQ(trimmed(d.head.a2.PDI.name), "Dist.Out");
       }},
  });
}

TEST(Phase1Branches, Length) {
  run_cases({
      {"sixteen main subtests", T + ">GLOBAL NTE=16;\n>LENGTH NIT=(1(0)16);\n>INPUT NTO=16;\n>ITEMS;\n" + [] {
         // One >TEST for each of the sixteen subtests. NIT=(1(0)16) is short for sixteen lengths
         // of 1, a start of 1 with step 0.
         std::string s;
         for (int i = 0; i < 16; ++i) s += ">TEST;\n";
         return s;
       }() + "(16A1)\n", {},
       {"\n MAIN TEST LENGTHS:    " + [] {
          // A listing line holds fifteen lengths of seven columns each; the sixteenth goes to a
          // second line with the heading repeated.
          std::string s;
          for (int i = 0; i < 15; ++i) s += "      1";
          return s;
        }() + "\n\n MAIN TEST LENGTHS:          1\n\n\n\n"},
       {}, {}},
      {"lengths truncated", T + ">GLOBAL NTE=2;\n>LENGTH NIT=(10.7, 3.2);\n>INPUT;\n>ITEMS;\n>TEST;\n>TEST;\n(13A1)\n", {},
       {" MAIN TEST LENGTHS:         10      3\n"}, {},
       [](const InterfaceDump& d, const TempDir&) { EXPECT_EQ(d.head.a1.NTOTAL, 13); }},
      // Both counts are whole numbers before the main part is formed.
      {"variant count truncated first", T + ">GLOBAL NVT=1;\n>LENGTH NIT=(10.2), NVA=(3.7);\n>INPUT;\n>ITEMS;\n>TEST;\n>TEST;\n(10A1)\n",
       {}, {" MAIN TEST LENGTHS:         10\n\n VARIANT TEST LENGTHS:       3\n"}, {},
       [](const InterfaceDump& d, const TempDir&) {
         // 10.2 becomes 10 and 3.7 becomes 3, so the main part has 7 items. Subtracting first
         // would give 6.5 and, cut off, 6.
         EXPECT_EQ(d.head.a3.TESTLEN, (std::vector<std::int32_t>{7, 3}));
         EXPECT_EQ(d.head.a1.NTOTAL, 10);
       }},
      {"skipped records before >LENGTH", T + ">GLOBAL;\nstray words\n>LENGTH NIT=(3);\n>INPUT;\n>ITEMS;\n>TEST;\n(3A1)\n",
       {}, {"---> FIND WARNING:    1 RECORDS NOT CONTAINING > IN COLUMN 1 HAVE BEEN SKIPPED"}, {},
       {}},
  });
}

TEST(Phase1Branches, DataFormatStatement) {
  // Cases add the rest from >INPUT to the format statement, and the runner appends the data.
  const std::string head = T + ">GLOBAL;\n>LENGTH NIT=(3);\n";
  // The echo shows each format record as one blank and 80 columns: (3A1) is 5 characters and 75
  // blanks. NFM gives the number of records. They are joined without a gap, so 74 blanks and the 6
  // characters of (2X,3A fill the first, and 1) at the start of the next completes 3A1.
  run_cases({
      // (The format holds 3 of the 33 values the job names: 30 identification
      // characters, 3 responses; the warning follows the echo.)
      {"one record", head + ">INPUT;\n>ITEMS;\n>TEST;\n(3A1)\n", {},
       {" THE ITEMS COMMAND\n\n\n FORMAT FOR DATA INPUT IS:\n\n (3A1)" + std::string(75, ' ') +
        "\n\n **** WARNING  THE DATA FORMAT READS 3 VALUES BEFORE IT STARTS OVER;\n"},
       {}, {}},
      {"across two records", head + ">INPUT NFM=2;\n>ITEMS;\n>TEST;\n\n    (3A1)\n", {},
       {" FORMAT FOR DATA INPUT IS:\n\n" + std::string(81, ' ') + "\n     (3A1)" +
        std::string(71, ' ') + "\n"},
       {}, {}},
      {"a descriptor split at column 80", head + ">INPUT NFM=2;\n>ITEMS;\n>TEST;\n" + std::string(74, ' ') + "(2X,3A\n1)\n",
       {}, {std::string(75, ' ') + "(2X,3A\n 1)"}, {}, {}},
      {"columns past 80 are not read", head + ">INPUT;\n>ITEMS;\n>TEST;\n(3A1)" + std::string(75, ' ') + "XYZ\n", {},
       {"\n (3A1)" + std::string(75, ' ') + "\n"}, {"XYZ"}, {}},
      {"the item commands are passed over",
       head + ">INPUT;\n>ITEMS INAMES=(A1(1)A3);\n>TEST1 TNAME='T1',\n  INUMBERS=(1(1)3);\n(3A1)\n", {},
       {" (3A1)"}, {}, {}},
  });
}

TEST(Phase1Branches, CalibrationSampleSize) {
  struct Case {
    std::string input;
    std::int32_t NCALIB;
  };
  // TAK of 0 or below stands for no limit of its own and is carried as 10000000. A positive TAK is
  // carried as it is, and SAM=300 beside TAK=500 gives 300.
  for (const Case& c : {Case{">INPUT TAK=0;", 10000000}, Case{">INPUT TAK=-1;", 10000000},
                        Case{">INPUT TAK=500;", 500}, Case{">INPUT TAK=500, SAM=300;", 300}}) {
    SCOPED_TRACE(c.input);
    TempDir dir;
    // The line end is added because global_job puts >ITEMS straight after this text.
    ASSERT_EQ(run_job(dir, global_job(">GLOBAL;", c.input + "\n")).status, 0);
    EXPECT_EQ(read_interface(dir / "job.T99").head.a4.NCALIB, c.NCALIB);
  }
}

TEST(Phase1Branches, TitleMissing) {
  // A command file of one line: no banner, the run goes on to >GLOBAL.
  TempDir dir;
  // The single line stands where a title line is expected, so the search for >GLOBAL that follows
  // finds nothing and the run stops with status 1. The table runner can't be used, as it requires
  // status 0.
  JobRun r = run_job(dir, ">GLOBAL;\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.listing.find("PHASE 1  ***"), std::string::npos);
  EXPECT_NE(r.listing.find("GLOBAL PARAMETERS COMMAND LINE NOT FOUND"), std::string::npos);
}

TEST(Phase1Branches, ListingsOfTheLaterPhasesEmptied) {
  TempDir dir;
  // Old text is put there first, so that finding the files empty afterwards shows the run's own
  // doing.
  put_file(dir / "job.PH2", "an old phase-2 listing\n");
  put_file(dir / "job.PH3", "an old phase-3 listing\n");
  ASSERT_EQ(run_job(dir, global_job(">GLOBAL;")).status, 0);
  EXPECT_EQ(get_file(dir / "job.PH2"), "");
  EXPECT_EQ(get_file(dir / "job.PH3"), "");
}

// The stem is the whole argument, trimmed: a folder name may hold blanks.
TEST(Phase1Branches, FolderWithBlanks) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "my runs");
  // run_job always uses the stem job in the folder itself, so this test places the command file
  // and starts the run by hand.
  put_file(dir / "my runs/job.KVQ", global_job(">GLOBAL;"));
  // Declared after `dir` and therefore destroyed before it: the former working folder is back
  // before the temporary one goes out of scope.
  InFolder here(dir.path());
  std::ostringstream console;
  // The outer blanks must be trimmed while the one inside the folder name stays. CHAR=200 is an
  // argument of its own and must not become part of the stem.
  const std::vector<std::string> args{"  my runs/job ", "CHAR=200"};
  ASSERT_EQ(kvq::p1::run_kvq1(args, console), 0) << console.str();
  EXPECT_TRUE(std::filesystem::exists(dir / "my runs/job.PH1"));
  InterfaceDump d = read_interface(dir / "my runs/job.T99");
  // The recorded name is the trimmed stem with its folder and the ending .KVQ, relative to the
  // working folder as it was given.
  EXPECT_EQ(trimmed(d.head.a1.CMDNAME), "my runs/job.KVQ");
}
