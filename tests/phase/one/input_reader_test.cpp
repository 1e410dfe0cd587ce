// RDINPT on its own: the counts, the model type, the forms, the seed and the
// key files that one >INPUT command gives.
#include <gtest/gtest.h>

#include "job_harness.h"
#include "one/commands/readers.h"

using namespace kvq;
using namespace kvq::testing;

namespace {

// A run context on a command file of `commands`, as the driver leaves it
// when the body starts: the listing open, >GLOBAL's defaults in place.
struct ReaderRun {
  explicit ReaderRun(const std::string& commands) : here(dir.path()), cx(console) {
    put_file(dir / "job.KVQ", commands);
    cx.units.open_text(5, "job.KVQ", common::How::Existing);
    cx.units.open_text(55, "job.PH1", common::How::Replace);
    cx.units.set_listing(55);
    cx.FILNAM.CMDNAME = "job.KVQ";
    cx.FILNAM.DFNAME = "data.dat";
    cx.FILUNT.DFUNIT = 15;
    cx.RUNPAR.NTOTAL = 7;
    cx.RUNPAR.NPARM = 2;
    cx.RUNPAR.NIDCHAR = 30;
  }
  std::string listing() {
    cx.units.text(55).flush();
    return get_file(dir / "job.PH1");
  }

  TempDir dir;
  InFolder here;
  std::ostringstream console;
  p1::RunContext cx;
};

}  // namespace

TEST(RDINPT, CountsModelFormsAndSeed) {
  struct Case {
    std::string command;
    int nparm;
    std::int32_t mfdisp;
    std::int32_t NITEMS, NALT, NGROUP, MODEL, NFORM;
    bool ONEFORM, ALIGNED;
    std::int32_t DATATYPE, ISEED;
  };
  const Case cases[] = {
      {">INPUT;", 2, 0, 7, 1000, 1, 0, 1, true, false, 1, 1048595},
      {">INPUT;", 3, 0, 7, 5, 1, 0, 1, true, false, 1, 1048595},
      {">INPUT NTO=12, NAL=4, ISE=10;", 2, 0, 12, 4, 1, 0, 1, true, false, 1, 1048613},
      {">INPUT DRI, DIF, NGR=2;", 2, 0, 7, 1000, 2, 3, 1, true, false, 1, 1048595},
      {">INPUT NGR=3;", 2, 0, 7, 1000, 3, 1, 1, true, false, 1, 1048595},
      {">INPUT DIF;", 2, 0, 7, 1000, 1, 2, 1, true, false, 1, 1048595},
      {">INPUT DIF=1, NGR=2;", 2, 0, 7, 1000, 2, 1, 1, true, false, 1, 1048595},  // a switch with a value is absent
      {">INPUT ALI, NGR=2;", 2, 0, 7, 1000, 2, 1, 1, true, false, 1, 1048595},
      {">INPUT ALI, DIF, NGR=2;", 2, 0, 7, 1000, 2, 2, 1, true, true, 1, 1048595},
      {">INPUT NFO=0;", 2, 0, 7, 1000, 1, 0, 1, true, false, 1, 1048595},
      {">INPUT NFO=0, REO;", 2, 0, 7, 1000, 1, 0, 0, false, false, 1, 1048595},
      {">INPUT NFO=3;", 2, 0, 7, 1000, 1, 0, 3, false, false, 1, 1048595},
      {">INPUT TYP=3;", 2, 0, 7, 1000, 1, 0, 1, true, false, 3, 1048595},
      {">INPUT TYP=3;", 2, 1, 7, 1000, 1, 0, 1, true, false, 0, 1048595},  // master file: TYP not taken
      // The seed's arithmetic wraps in 32 bits.
      {">INPUT ISE=1073741824;", 2, 0, 7, 1000, 1, 0, 1, true, false, 1, -2146435055},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ReaderRun run(c.command + "\n");
    run.cx.RUNPAR.NPARM = c.nparm;
    run.cx.FILUNT.MFDISP = c.mfdisp;
    p1::RDINPT(run.cx);
    const p1::RUNPAR& rp = run.cx.RUNPAR;
    EXPECT_EQ(rp.NITEMS, c.NITEMS);
    EXPECT_EQ(rp.NFMT, 1);
    EXPECT_EQ(run.cx.TITLE.NALT, c.NALT);
    EXPECT_EQ(rp.NGROUP, c.NGROUP);
    EXPECT_EQ(rp.MODEL, c.MODEL);
    EXPECT_EQ(rp.NFORM, c.NFORM);
    EXPECT_EQ(rp.ONEFORM, c.ONEFORM);
    EXPECT_EQ(rp.ALIGNED, c.ALIGNED);
    EXPECT_EQ(run.cx.FILUNT.DATATYPE, c.DATATYPE);
    EXPECT_EQ(rp.ISEED, c.ISEED);
    EXPECT_EQ(run.listing().find("ALIGNED") != std::string::npos, c.ALIGNED);
  }
}

TEST(RDINPT, SampleAndDataTypeLines) {
  struct Case {
    std::string command;
    std::string lines;
  };
  const Case cases[] = {
      {">INPUT TAK=0;", " TYPE OF DATA                               SINGLE-SUBJECT DATA, NO CASE WEIGHTS\n"
                        " MAXIMUM SAMPLE SIZE FOR ITEM CALIBRATION  10000000\n"
                        " ALL SUBJECTS INCLUDED IN RUN\n\n\n\n"},
      {">INPUT TAK=500, SAM=300, PER, TYP=4, EXT;",
       " TYPE OF DATA                               NUMBER TRIED, NUMBER RIGHT DATA,\n"
       " CASE WEIGHTS\n"
       "                                            EXTERNAL CASE POSTERIOR MEANS AND SDS\n"
       " MAXIMUM SAMPLE SIZE FOR ITEM CALIBRATION       300\n"
       " TAKE ONLY FIRST OBSERVATIONS, MAXIMUM OF       500\n"
       " SUBJECTS HAVE PERSONALIZED TESTS\n\n\n\n"},
      {">INPUT TYP=3;", " TYPE OF DATA                               NUMBER TRIED, NUMBER RIGHT DATA,\n"
                        "                                            NO CASE WEIGHTS\n"},
      {">INPUT TYP=2;", " TYPE OF DATA                               SINGLE-SUBJECT DATA, CASE WEIGHTS\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ReaderRun run(c.command + "\n");
    p1::RDINPT(run.cx);
    const std::string listing = run.listing();
    EXPECT_NE(listing.find(c.lines), std::string::npos) << listing;
    EXPECT_NE(run.console.str().find(c.lines), std::string::npos);
  }
}

// Where each key is read: its own file, the data file or the command file.
// A name is told to be the command file's or the data file's by the file it
// reaches, not by its spelling.
TEST(RDINPT, KeyFiles) {
  struct Case {
    std::string command;
    std::int32_t KFUNIT;
    std::string KFNAME;
    bool opened;  // on its own unit
  };
  const Case cases[] = {
      {">INPUT;", 0, "", false},
      {">INPUT KFN='data.dat';", 15, "data.dat", false},
      {">INPUT KFN='DATA.DAT';", 15, "DATA.DAT", false},
      {">INPUT KFN='job.KVQ';", 5, "job.KVQ", false},
      {">INPUT KFN='JOB.kvq';", 5, "JOB.kvq", false},
      {">INPUT KFN='./job.KVQ';", 5, "./job.KVQ", false},
      {">INPUT KYF=15;", 15, "data.dat", false},
      {">INPUT KYF=5;", 5, "job.KVQ", false},
      {">INPUT KYF=20;", 20, "KF.DAT", true},
      {">INPUT KFN='Keys.Dat';", 16, "Keys.Dat", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    ReaderRun run(c.command + "\n");
    put_file(run.dir / "data.dat", "");
    put_file(run.dir / "KF.DAT", "");
    put_file(run.dir / "Keys.Dat", "");
    p1::RDINPT(run.cx);
    EXPECT_EQ(run.cx.RUNPAR.KFUNIT, c.KFUNIT);
    EXPECT_EQ(run.cx.FILNAM.KFNAME, c.KFNAME);
    EXPECT_EQ(run.cx.units.connected(c.KFUNIT) && c.KFUNIT != 5, c.opened);
    EXPECT_FALSE(run.cx.RUNPAR.NPKEY);
  }
}

TEST(RDINPT, NotPresentedAndOmitKeysSetTheirFlags) {
  ReaderRun run(">INPUT NPF=5, OMF=15;\n");
  p1::RDINPT(run.cx);
  EXPECT_TRUE(run.cx.RUNPAR.NPKEY);
  EXPECT_TRUE(run.cx.RUNPAR.OMKEY);
  EXPECT_EQ(run.cx.FILNAM.NFNAME, "job.KVQ");
  EXPECT_EQ(run.cx.FILNAM.OFNAME, "data.dat");
}

// The identification width that the data format lays out before its first
// skip, as the data pass reads the format: repeat counts, A fields with and
// without a width, every kind of skip; 0 when something else comes first or
// the format is malformed.
TEST(DataFormat, LeadingIdentificationWidth) {
  const struct {
    const char* format;
    int width;
  } cases[] = {
      {"(6A1,5X,5A1)", 6},               // A fields with a repeat count, X
      {"(A6,T10,5A1)", 6},               // T
      {"(2A3,TR2,5A1)", 6},              // repeat count times width, TR
      {"(A4,A2,TL1,5A1)", 6},            // two A fields, TL
      {"  ( a2 , 2a2 , 3x , 5a1)  rest", 6},  // blanks, lower case, the rest of the record
      {"(6A,1X,5A1)", 24},               // an A without a width reads a 4-character cell
      {"(1 0A1,2X,5A1)", 10},            // a count split by blanks, as the reader takes it
      {"(5X,A6,5A1)", 0},                // a skip first
      {"(A6,5A1)", 0},                   // no skip after the A fields
      {"(2(A3),1X,5A1)", 0},             // a group
      {"(A6,/,1X,5A1)", 0},              // a new record
      {"(I2,A6,1X,5A1)", 0},             // a number first
      {"(A6,1X,5Q1)", 0},                // malformed
      {"(1000A100,1X,5A1)", 0},          // beyond any identification
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(p1::leading_identification_width(c.format), c.width);
  }
}
