// The command records: what each reads from its statement, the messages it
// shows, and what its writer makes of it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/cmd_calib.h"
#include "model/cmd_priors.h"
#include "model/cmd_score.h"
#include "model/cmd_setup.h"
#include "model/cmd_test.h"
#include "model/ui_services.h"

namespace kvq::model {
namespace {

// Keeps the order of the boxes, so comparing with a list checks which messages came, how many, and
// in what sequence.
std::vector<std::string> captions(const ScopedMessageRecorder& rec) {
  std::vector<std::string> out;
  for (const auto& b : rec.boxes) out.push_back(b.caption);
  return out;
}

using Captions = std::vector<std::string>;

// ---------------------------------------------------------------------------
// >GLOBAL

TEST(CmdGlobal, BothParameterFilesKeepThePrName) {
  // Collects the message boxes raised while it is in scope. It has to exist before Parse is
  // called.
  ScopedMessageRecorder rec;
  CCmdGlobal g;
  g.strStatement = "IFName = 'old.par', PRName = 'start.prm';";
  // False means that something was reported, not that the record is unusable. Here the conflict is
  // settled in favour of PRName, and Build writes the result without IFName.
  EXPECT_FALSE(g.Parse());
  EXPECT_EQ(captions(rec), Captions{"Conflict in Item Parameter File Specification"});
  std::string out;
  g.Build(out, false);
  // Each further keyword goes on a line of its own, ended by a carriage return and line feed and
  // indented to stand under the first keyword: eight blanks for ">GLOBAL ".
  EXPECT_EQ(out, ">GLOBAL NPArm = 2, \r\n        PRName = 'start.prm';\r\n");
}

TEST(CmdGlobal, DefaultsWriteOnlyNParm) {
  CCmdGlobal g;
  std::string out;
  g.Build(out, false);
  // NPArm is written even at its default of 2, so this command does not come out without a
  // keyword.
  EXPECT_EQ(out, ">GLOBAL NPArm = 2;\r\n");
}

TEST(CmdGlobal, KeywordsOfPhaseOneAreKeptAsWritten) {
  ScopedMessageRecorder rec;
  CCmdGlobal g;
  g.strStatement =
      "NTEst = 2, NVTEst = 1, NSUbjext = 40, SFName = 'x.sco', DFI = 7, LOG = 1, OMI = 2, "
      "PARname = 'old.prm', NID = 6;";
  // PARname is another spelling of PRName: it sets the same file kind and is written back as
  // PRName. The keywords from NPArm to SFName come out in the writer's own order, while DFI, LOG,
  // OMI and NID follow in the order of the statement.
  EXPECT_TRUE(g.Parse());
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(g.iNTest, 2);
  EXPECT_EQ(g.iNVTest, 1);
  EXPECT_EQ(g.iLogistic, 0);  // a switch with a value does not count
  EXPECT_EQ(g.iOmits, 0);
  EXPECT_EQ(g.iParamFileKind, 2);
  std::string out;
  g.Build(out, false);
  EXPECT_EQ(out,
            ">GLOBAL NPArm = 2, \r\n        NSUbjext = 40, \r\n        NTEst = 2, \r\n"
            "        NVTEst = 1, \r\n        PRName = 'old.prm', \r\n"
            "        SFName = 'x.sco', \r\n        DFI = 7, \r\n        LOG = 1, \r\n"
            "        OMI = 2, \r\n        NID = 6;\r\n");
}

TEST(CmdGlobal, UnknownKeywordIsReportedAndDropped) {
  ScopedMessageRecorder rec;
  CCmdGlobal g;
  // The valid keyword stands after the unknown one to show that parsing goes on: FOO is reported
  // and NPArm = 3 is still stored.
  g.strStatement = "FOO = 1, NPArm = 3;";
  EXPECT_FALSE(g.Parse());
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Unknown Keyword");
  EXPECT_EQ(rec.boxes[0].text, "Unknown keyword in GLOBAL command: \"FOO\"");
  EXPECT_EQ(g.iNParm, 3);
}

TEST(CmdGlobal, ValueOutOfRangeIsNotStored) {
  ScopedMessageRecorder rec;
  CCmdGlobal g;
  g.strStatement = "NPArm = 4;";
  EXPECT_FALSE(g.Parse());
  EXPECT_EQ(captions(rec), Captions{"Value Out of Range"});
  // The refused 4 leaves the default in place.
  EXPECT_EQ(g.iNParm, 2);
}

// ---------------------------------------------------------------------------
// >SAVE

TEST(CmdSave, EntriesAndThePosteriorFileName) {
  ScopedMessageRecorder rec;
  CCmdSave s;
  // An empty name stops phase 1 ("NO FILE NAME GIVEN WITH PAR"): refused,
  // and left out.
  s.strStatement = "PARm = '', PPDist = 'a.pd', GRA = 'g.dat';";
  EXPECT_FALSE(s.Parse());
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Invalid File Name");
  EXPECT_FALSE(s.arrSaved[CCmdSave::PARM]);
  // PPDist is an alias: it sets the PDIST entry, and the writer gives it back as PDIstribution.
  // GRA has no such translation and is written as it was read.
  EXPECT_TRUE(s.arrSaved[CCmdSave::PDIST]);
  std::string out;
  s.Build(out);
  EXPECT_EQ(out, ">SAVE PDIstribution = 'a.pd', \r\n      GRA = 'g.dat';\r\n");
  EXPECT_EQ(CCmdSave::GetDefaultExtension(11), "PPD");
}

// ---------------------------------------------------------------------------
// >LENGTH

TEST(CmdLength, ChecksAndTheirMessages) {
  struct Case {
    const char* statement;
    int ntest, nvtest;
    Captions boxes;
  };
  // Most rows break one rule. The first passes although it has three values, one of them 0, for
  // two tests. A positive nvtest asks for NVAriant, and a list of zeros counts as missing. In the
  // sixth row one test has variant items while nvtest is 0, hence the mismatch.
  const Case cases[] = {
      {"NITems = (10, 0, 5);", 2, 0, {}},
      {";", 1, 0, {"Missing Keyword"}},
      {"NITems = (10);", 2, 0, {"Consistency Error: Test Items"}},
      {"NITems = (10, 5);", 2, 1, {"Missing Keyword"}},
      {"NITems = (10, 5), NVAriant = (0, 0);", 2, 1, {"Missing Keyword"}},
      {"NITems = (10, 5), NVAriant = (0, 2);", 2, 0, {"Number of Variant Items Mismatch"}},
      {"NITems = (10, 5), NVAriant = (0, 2, 0);", 2, 1, {"Consistency Error: Test Items"}},
  };
  for (const auto& c : cases) {
    ScopedMessageRecorder rec;
    CCmdLength l;
    l.strStatement = c.statement;
    // Parse returns true exactly when no box is expected, so the one list in the table decides
    // both checks.
    EXPECT_EQ(l.Parse(c.ntest, c.nvtest), c.boxes.empty()) << c.statement;
    EXPECT_EQ(captions(rec), c.boxes) << c.statement;
    // Sized to NTEST whatever the checks gave.
    EXPECT_EQ(l.arrNItems.size(), static_cast<std::size_t>(c.ntest)) << c.statement;
    EXPECT_EQ(l.arrNVariant.size(), static_cast<std::size_t>(c.ntest)) << c.statement;
  }
}

// ---------------------------------------------------------------------------
// >INPUT

TEST(CmdInput, WriterRules) {
  ScopedMessageRecorder rec;
  CCmdInput in;
  in.strStatement = "NTOtal = 20, NALt = 5, ISEed = 0, SAMple = 1000, COD = '01239', KYF = 3;";
  EXPECT_TRUE(in.Parse(3));
  EXPECT_TRUE(rec.boxes.empty());
  std::string with3, with2;
  // The second argument decides about NALt = 5: it is left out with 3 and written with 2. ISEed =
  // 0 is written, since 0 is a value that was given.
  in.Build(with3, 3, false);
  in.Build(with2, 2, false);
  // NIDchar not given is phase 1's default width, 30.
  EXPECT_EQ(with3,
            ">INPUT NTOtal = 20, \r\n       SAMple = 1000, \r\n       NIDchar = 30, \r\n"
            "       ISEed = 0, \r\n       COD = '01239', \r\n       KYF = 3;\r\n");
  EXPECT_NE(with2.find("NALt = 5"), std::string::npos);
  // A seed of -1 stands for none, unlike the 0 written above. The last argument asks for
  // everything to be written, yet neither this seed nor NFOrm = 1 appears.
  in.iSeed = -1;
  in.iNForm = 1;
  std::string all;
  in.Build(all, 3, true);
  EXPECT_EQ(all.find("ISEed"), std::string::npos);
  EXPECT_EQ(all.find("NFOrm"), std::string::npos);  // phase 1 refuses NFOrm = 1
}

TEST(CmdInput, SampleIsWrittenUnlessItIsPhaseOnesDefault) {
  CCmdInput in;
  std::string out;
  in.Build(out, 2, false);
  EXPECT_EQ(out.find("SAMple"), std::string::npos);
  // Being given is not enough: a sample equal to the default of phase 1 is still left out. The
  // write-all flag, used at the end, overrides both reasons for leaving it out.
  in.bSampleGiven = true;
  in.iSample = CCmdInput::kPhaseDefaultSample;
  out.clear();
  in.Build(out, 2, false);
  EXPECT_EQ(out.find("SAMple"), std::string::npos);
  in.bSampleGiven = false;
  out.clear();
  in.Build(out, 2, true);
  EXPECT_NE(out.find("SAMple = 10000000"), std::string::npos);
}

// ---------------------------------------------------------------------------
// >ITEMS

TEST(CmdItems, VectorsAreCompletedAndWrittenWhenTheyDiffer) {
  CCmdItems items;
  items.strStatement = "INAmes = (A, B);";
  EXPECT_TRUE(items.Parse(4));
  // The lists are filled up to the four items passed to Parse. Numbers run from 1, and a missing
  // name is "ITEM" with the position in four digits, so the third becomes ITEM0003.
  EXPECT_EQ(items.arrINumbers, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(items.arrINames, (std::vector<std::string>{"A", "B", "ITEM0003", "ITEM0004"}));
  std::string out;
  items.Build(out, false);
  // One name that differs from its default brings out the whole list, with the filled-in names.
  // The numbers are still 1 to 4 and are not written.
  EXPECT_EQ(out, ">ITEMS INAmes = (A, B, ITEM0003, ITEM0004);\r\n");
  // The search ignores case and returns a position counted from 1, which leaves 0 free to mean not
  // found.
  EXPECT_EQ(items.FindItemName("b"), 2);
  EXPECT_EQ(items.FindItemName("C"), 0);

  CCmdItems numbers;
  numbers.strStatement = "INUmbers = (5, 6, 7);";
  numbers.Parse(3);
  // Default names come from the position and not from the item number: the items numbered 5, 6 and
  // 7 are still ITEM0001 to ITEM0003.
  EXPECT_EQ(numbers.arrINames, (std::vector<std::string>{"ITEM0001", "ITEM0002", "ITEM0003"}));

  CCmdItems plain;
  plain.Init(3);
  out.clear();
  plain.Build(out, false);
  EXPECT_EQ(out, ">ITEMS ;\r\n");
}

// ---------------------------------------------------------------------------
// >TEST

TEST(CmdTest, NamesAreAlwaysWritten) {
  CCmdTest first, second;
  first.Init(1, 2, 5, false);
  second.Init(2, 1, 5, false);
  // The second test takes the name the first has by default. The writer neither drops nor alters
  // it, though the two are equal.
  second.strTName = "TEST0001";
  std::string a, b;
  first.Build(a, 5, 0, false, false);
  // The third argument is the index of the test counted from 0, while the command name counts from
  // 1: index 1 writes ">TEST2".
  second.Build(b, 5, 1, false, false);
  EXPECT_EQ(a, ">TEST1 TNAme = 'TEST0001', \r\n       INUmber = (1, 2);\r\n");
  EXPECT_EQ(b, ">TEST2 TNAme = 'TEST0001', \r\n       INUmber = (1);\r\n");
  CCmdTest v;
  v.Init(1, 0, 5, true);
  EXPECT_EQ(v.strTName, "VTST0001");
}

TEST(CmdTest, LongNameIsCut) {
  ScopedMessageRecorder rec;
  CCmdTest t;
  t.strStatement = "TNAme = 'ABCDEFGHIJ';";
  // A name that is too long gives false and a message, but its first 8 characters are stored all
  // the same, unlike a number out of range, which is dropped.
  EXPECT_FALSE(t.Parse());
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Value Exceed Limits");
  EXPECT_EQ(rec.boxes[0].text,
            "In the \">TEST\" command:\nthe value for keyword TNAme exceed 8 "
            "characters:\n\"ABCDEFGHIJ\"\n\nThe value will be truncated.");
  EXPECT_EQ(t.strTName, "ABCDEFGH");
}

TEST(CmdTest, ValuesAsWritten) {
  CCmdTest t;
  t.Init(1, 3, 5, false);
  t.strStatement = "GUEss = (0.2, 0.2, 0.2), FIX = (0, 2, 0), LIN = (1, 1, 0);";
  EXPECT_TRUE(t.Parse());
  std::string five, four;
  // The default guess is one over the number of alternatives. With 5 that is 0.2, so GUEss is left
  // out; with 4 it is 0.25, so the same values have to be written.
  t.Build(five, 5, 0, false, false);
  t.Build(four, 4, 0, false, false);
  EXPECT_EQ(five.find("GUEss"), std::string::npos);
  EXPECT_NE(four.find("GUEss = (0.2000, 0.2000, 0.2000)"), std::string::npos);
  // FIX goes back as read: phase 1 fixes an item only when its value is 1.
  EXPECT_NE(five.find("FIX = (0, 2, 0)"), std::string::npos);
  // Items are counted from 0 here, so this asks about the middle one, whose FIX value is 2.
  EXPECT_FALSE(t.IsFixed(1));
  EXPECT_NE(five.find("LIN = (1, 1, 0)"), std::string::npos);
}

TEST(CmdTest, StartValuesNotGivenAreWrittenAsPhaseMarkers) {
  CCmdTest t;
  t.Init(1, 4, 5, false);
  // A gap between given slopes needs a marker to hold its place, and 1.00001 serves for that; a
  // real slope of 1 is written as 1.0000. The gap at the end is simply cut off. Reading turns both
  // back into kNotGiven, so the vector survives the round trip.
  t.arrSlope = {1.5f, CCmdTest::kNotGiven, 0.5f, CCmdTest::kNotGiven};
  std::string out;
  t.Build(out, 5, 0, false, false);
  EXPECT_NE(out.find("SLOpe = (1.5000, 1.00001, 0.5000)"), std::string::npos) << out;
  CCmdTest back;
  back.Init(1, 4, 5, false);
  back.strStatement = "SLOpe = (1.5000, 1.00001, 0.5000);";
  back.Parse();
  EXPECT_EQ(back.arrSlope, t.arrSlope);
}

TEST(CmdTest, StartValueTests) {
  CCmdTest t;
  t.Init(1, 2, 4, false);
  // Item 1 gets a value in each of the three vectors and item 0 in none. A slope of 1 and a
  // threshold of 0 count as user values here, so the answer rests on the value being given.
  t.arrSlope[1] = 1.0f;
  t.arrThreshld[1] = 0.0f;
  t.arrGuess[1] = 0.3f;
  for (int model = 0; model < 3; ++model) {
    EXPECT_TRUE(t.IsDefaultStartValue(0, model, 4));
    EXPECT_FALSE(t.IsUserStartValue(0, model, 4));
    EXPECT_TRUE(t.IsUserStartValue(1, model, 4));
  }
  // For 3, which is outside the kinds 0 to 2, both questions are answered with false.
  EXPECT_FALSE(t.IsDefaultStartValue(0, 3, 4));
  EXPECT_FALSE(t.IsUserStartValue(1, 3, 4));
}

// ---------------------------------------------------------------------------
// >FORM, >GROUP, >DRIFT

TEST(CmdForm, SetLengthKeepsAndAdds) {
  CCmdForm f;
  f.strStatement = "LENgth = 3, INUmbers = (7, 8, 9);";
  f.Parse();
  f.arrINames = {"A", "B", "C"};
  // Growing from 3 to 5 keeps what is there. The added entries take their own positions as
  // numbers, 4 and 5, and do not carry on from 9.
  f.SetLength(5);
  EXPECT_EQ(f.arrINumbers, (std::vector<int>{7, 8, 9, 4, 5}));
  EXPECT_EQ(f.arrINames, (std::vector<std::string>{"A", "B", "C", "ITEM0004", "ITEM0005"}));
}

TEST(CmdForm, ItemsGivenByNameAreWrittenByName) {
  CCmdForm f;
  f.strStatement = "LENgth = 2, INAmes = (Q1, Q2);";
  EXPECT_TRUE(f.Parse());
  std::string out;
  f.Build(out, 1);
  // A form whose items were read by name gets no INUmbers, so the names remain what identifies its
  // items.
  EXPECT_EQ(out, ">FORM2 LENgth = 2, \r\n       INAmes = (Q1, Q2);\r\n");
}

TEST(CmdGroup, LongNameGivesTwoMessages) {
  ScopedMessageRecorder rec;
  CCmdGroup g;
  g.Init(1, 2);
  g.strStatement = "GNAme = 'LONGGROUPNAME';";
  EXPECT_FALSE(g.Parse());
  // One bad name raises two boxes, and the comparison fixes their order. The name itself is cut to
  // 8 characters, as for a test.
  EXPECT_EQ(captions(rec), (Captions{"Value String Too Long", "Value Exceed Limits"}));
  EXPECT_EQ(g.strGName, "LONGGROU");
  std::string out;
  CCmdGroup d;
  // Group 1 with one item: the name becomes GROUP001 and the item list (1). Unlike defaults
  // elsewhere, these are written out.
  d.Init(1, 1);
  d.Build(out, 0, false);
  EXPECT_EQ(out, ">GROUP1 GNAme = 'GROUP001', \r\n        LENgth = 1, \r\n        INUmbers = (1);\r\n");
}

TEST(CmdDrift, MaxPowerOnlyWhenGivenAndRealMidpoints) {
  CCmdDrift d;
  std::string out;
  d.Build(out);
  EXPECT_EQ(out, ">DRIFT ;\r\n");
  // MAXpower = 1 comes back because it was given; the bare command above shows that nothing is
  // written without it.
  d.strStatement = "MAXpower = 1, MIDpoint = (0.5, 1.5);";
  EXPECT_TRUE(d.Parse());
  out.clear();
  d.Build(out);
  EXPECT_EQ(out, ">DRIFT MAXpower = 1, \r\n       MIDpoint = (0.5000, 1.5000);\r\n");
}

// ---------------------------------------------------------------------------
// >CALIB

std::string calib_text(const std::string& statement, int ntest, int ngroup, int nparm,
                       bool dif_drift, Captions* boxes = nullptr) {
  // Reads and writes with the same counts, so the expected text shows what survives the round
  // trip. The result of Parse is not passed on; a caller who wants to know about messages hands in
  // boxes.
  ScopedMessageRecorder rec;
  CCmdCalib c;
  c.strStatement = statement;
  c.Parse(ntest, ngroup, nparm, dif_drift);
  std::string out;
  c.Build(out, nparm, ngroup, false, dif_drift);
  if (boxes) *boxes = captions(rec);
  return out;
}

TEST(CmdCalib, PhaseTwoDefaultsAreNotWrittenButTheCommandIs) {
  EXPECT_EQ(calib_text(";", 1, 1, 2, false), ">CALIB ;\r\n");
  EXPECT_EQ(calib_text(";", 1, 3, 2, false), ">CALIB ;\r\n");  // NQPT 30, EMP and FLO on
  EXPECT_EQ(calib_text(";", 1, 2, 2, true), ">CALIB ;\r\n");   // ACC 0.5 under DIF
  EXPECT_EQ(calib_text("ACCel = 0.5;", 1, 1, 2, false), ">CALIB ACCel = 0.5000;\r\n");
  // What counts as a default depends on the setting. For one group NQPt = 30 is written, while for
  // three groups 30 is the default and is left out. ACCel = 0.5 behaves alike: written here, but
  // silent under DIF.
  EXPECT_EQ(calib_text("NQPt = 30;", 1, 1, 2, false), ">CALIB NQPt = 30;\r\n");
  EXPECT_EQ(calib_text("NQPt = 15;", 1, 2, 2, false), ">CALIB NQPt = 15;\r\n");
  // The order is the writer's: NORmal comes before FIXed although the statement has them the other
  // way round.
  EXPECT_EQ(calib_text("FIXed, NORmal;", 1, 2, 2, false), ">CALIB NORmal, \r\n       FIXed;\r\n");
  CCmdCalib c;
  c.strStatement = ";";
  // The defaults are filled into the record even though the writer leaves them out, so other code
  // can read the values in force.
  c.Parse(1, 3, 2);
  EXPECT_EQ(c.iNQPt, 30);
  EXPECT_TRUE(c.bEmpirical);
  EXPECT_FLOAT_EQ(c.fAccel, 1.0f);
}

TEST(CmdCalib, PriorPairs) {
  Captions boxes;
  // Asking for both the prior and no prior is reported, and the default stands. With 3 parameters
  // that is the prior, which is why GPRior alone also writes nothing.
  EXPECT_EQ(calib_text("GPRior, NOGprior;", 1, 1, 3, false, &boxes), ">CALIB ;\r\n");
  EXPECT_EQ(boxes, Captions{"Mixing Mutual Exclusive Keywords"});
  EXPECT_EQ(calib_text("NOGprior;", 1, 1, 3, false), ">CALIB NOGprior;\r\n");
  EXPECT_EQ(calib_text("GPRior;", 1, 1, 3, false), ">CALIB ;\r\n");
  // A reference group needs more than one group. With a single group the keyword is dropped, and
  // no text is written for it.
  EXPECT_EQ(calib_text("REFerence = 2;", 1, 1, 2, false), ">CALIB ;\r\n");
  EXPECT_EQ(calib_text("REFerence = 2;", 1, 2, 2, false), ">CALIB REFerence = 2;\r\n");
}

TEST(CmdCalib, RidgeChiSquareAndSelect) {
  struct Case {
    const char* statement;
    Captions boxes;
    const char* written;
  };
  // A box does not mean that the keyword is lost. RIDge needs three values and is dropped when one
  // is missing or unreadable, but SELect with two values for three tests is reported and still
  // written. CHIsquare = (10) passes and is completed with a 9.
  const Case cases[] = {
      {"RIDge = (3, 0.2);", {"Invalid Value"}, ">CALIB ;\r\n"},
      {"RIDge = (3, x, 0.1);", {"Invalid l-Value"}, ">CALIB ;\r\n"},
      {"RIDge = (3, 0.2, 0.02);", {}, ">CALIB RIDge = (3, 0.2000, 0.0200);\r\n"},
      {"CHIsquare = (10);", {}, ">CALIB CHIsquare = (10, 9);\r\n"},
      {"CHIsquare = (1, 2, 3);", {"Invalid Value"}, ">CALIB ;\r\n"},
      {"SELect = (1, 0);", {"Mismatch SELECT Size"}, ">CALIB SELect = (1, 0);\r\n"},
      {"SELect = (1, 0, 1), EXA, LIM = 50;", {}, ">CALIB SELect = (1, 0, 1), \r\n       EXA, \r\n       LIM = 50;\r\n"},
  };
  for (const auto& c : cases) {
    Captions boxes;
    EXPECT_EQ(calib_text(c.statement, 3, 1, 2, false, &boxes), c.written) << c.statement;
    EXPECT_EQ(boxes, c.boxes) << c.statement;
  }
}

// ---------------------------------------------------------------------------
// >PRIORS, >QUAD, scoring quadratures

TEST(CmdPriors, DefaultsFollowNAlt) {
  CCmdPriors p;
  p.Init(3, 0, 5);
  // Alpha and beta fit 20 / n + 1 and 20 - 20 / n + 1 for n alternatives: 5 and 17 for n = 5, 6
  // and 16 for n = 4. The prior then peaks at 4 / 20 = 0.2, the chance of a blind guess.
  EXPECT_EQ(p.arrAlpha, (std::vector<float>(3, 5.0f)));
  EXPECT_EQ(p.arrBeta, (std::vector<float>(3, 17.0f)));
  std::string out;
  p.Build(out, 0, 5, false);
  EXPECT_EQ(out, ">PRIORS1 ;\r\n");
  CCmdPriors q;
  q.Init(3, 0, 4);
  EXPECT_EQ(q.arrAlpha, (std::vector<float>(3, 6.0f)));
  EXPECT_EQ(q.arrBeta, (std::vector<float>(3, 16.0f)));
  // With 3 main and 2 variant items, the threshold vectors cover all 5 while the slope means and
  // beta stay at 3.
  q.SetSize(3, 2, 4);
  EXPECT_EQ(q.arrTMu.size(), 5u);
  EXPECT_EQ(q.arrTSigma.size(), 5u);
  EXPECT_EQ(q.arrSMu.size(), 3u);
  EXPECT_EQ(q.arrBeta.size(), 3u);
  EXPECT_EQ(CCmdPriors::DefaultSSigma(), static_cast<float>(std::exp(0.5)));
}

TEST(CmdPriors, ShortVectorsTakeDefaults) {
  CCmdPriors p;
  p.strStatement = "TSIgma = (1.5), SSIgma = (1.6487, 1.6487, 1.6487);";
  EXPECT_TRUE(p.Parse(3, 0, 5));
  // One value was given for three items; the other two take the default of 2.0.
  EXPECT_EQ(p.arrTSigma, (std::vector<float>{1.5f, 2.0f, 2.0f}));
  std::string out;
  p.Build(out, 1, 5, false);
  // The default for SSIgma is exp(0.5), about 1.64872. The value 1.6487 read here is not equal to
  // it, so it is written, although both look the same with four decimals.
  EXPECT_EQ(out, ">PRIORS2 TSIgma = (1.5000, 2.0000, 2.0000), \r\n"
                 "         SSIgma = (1.6487, 1.6487, 1.6487);\r\n");
}

TEST(CmdQuad, CountsAndSizes) {
  ScopedMessageRecorder rec;
  CCmdQuad q;
  q.strStatement = "POInts = (-1, 0, 1), WEIghts = (0.5, 0.5);";
  EXPECT_FALSE(q.Parse(5));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Error In Command \">QUAD\"");
  EXPECT_EQ(rec.boxes[0].text,
            "In command \">QUAD\",\nThe number of values in the POINTS keyword (3) is "
            "different from the number of values in the WEIGHT keyword (2)");
  // Both vectors are brought to the 5 points passed to Parse and padded with 0, even though the
  // counts 3 and 2 disagree.
  EXPECT_EQ(q.arrPoints, (std::vector<float>{-1, 0, 1, 0, 0}));
  EXPECT_EQ(q.arrWeights, (std::vector<float>{0.5f, 0.5f, 0, 0, 0}));

  CCmdQuads s;
  s.strStatement = "POInts = (-1.5, -0.5, 0.5, 1.5), WEIghts = (0.1, 0.4, 0.4, 0.1);";
  EXPECT_TRUE(s.Parse());
  std::string out;
  s.Build(out);
  // Evenly spaced values are shortened to first(step)last: -1.5 to 1.5 in steps of 1. The weights
  // have no constant step and are listed one by one.
  EXPECT_EQ(out, ">QUAD POInts = (-1.5000(1.0000)1.5000), \r\n"
                 "      WEIghts = (0.1000, 0.4000, 0.4000, 0.1000);\r\n");
}

// ---------------------------------------------------------------------------
// >SCORE, >FORMS

TEST(CmdScore, WrittenAlwaysAndMethod) {
  CCmdScore s;
  s.Init(2);
  std::string out;
  s.Build(out, false);
  EXPECT_EQ(out, ">SCORE ;\r\n");
  ScopedMessageRecorder rec;
  s.strStatement = "METhod = 1, STA, ADQ = 2;";
  EXPECT_TRUE(s.Parse(2, 1));
  // The record counts methods from 0, so METhod = 1 is stored as 0. The refused 4 below leaves
  // that 0 standing.
  EXPECT_EQ(s.iMethod, 0);
  s.strStatement = "METhod = 4;";
  EXPECT_FALSE(s.Parse(2, 1));
  EXPECT_EQ(s.iMethod, 0);
  EXPECT_EQ(captions(rec), Captions{"Value Out of Range"});
  s.strStatement = "METhod = 2;";
  s.Parse(2, 1);
  out.clear();
  s.Build(out, false);
  // METhod = 2 is the default and is not written. STA and ADQ from the first statement do not
  // linger either.
  EXPECT_EQ(out, ">SCORE ;\r\n");
}

TEST(CmdScore, PerGroupVectors) {
  ScopedMessageRecorder rec;
  CCmdScore s;
  s.strStatement = "PMN = (0.5);";
  EXPECT_FALSE(s.Parse(2, 3));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Mismatch PMN size");
  EXPECT_EQ(rec.boxes[0].text,
            "In the \">SCORE\" command, the number of values specified in the \"PMN\" keyword "
            "must be equal to the product of NTest (in \">GLOBAL\" command) and NGroup (in "
            "\">INPUT\" command).\n\nThe value for NTest is 2\nThe value for NGroup is "
            "3\nNumber of values read from PMN keyword = 1\n\nNumber of values required for PMN "
            "keyword = 6\n\n");
  // The vector has 2 tests times 3 groups = 6 places. The one value read stays first and the rest
  // are filled with the default mean, 0.
  EXPECT_EQ(s.arrPMN, (std::vector<float>{0.5f, 0, 0, 0, 0, 0}));
  rec.clear();
  // With a step of 0 the last number is a count: 1(0)8 means eight ones. That is two more than the
  // 6 needed, so the message ends differently and the surplus is cut.
  s.strStatement = "PSD = (1(0)8);";
  s.Parse(2, 3);
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_NE(rec.boxes[0].text.find("= 8\n\n"), std::string::npos);
  EXPECT_TRUE(rec.boxes[0].text.ends_with("Extra items will be discarded."));
  EXPECT_EQ(s.arrPSD.size(), 6u);
}

// The means and S.D.s are refused outside the range phase 3 reads (S.D.s
// above 0, every value a finite 4-byte real) with the message of a single
// value out of range; the defaults stand then and are not written back.
// Values of any size within it are taken: a nearly flat prior, a mean far
// out, as phase 3 scores them.
TEST(CmdScore, PriorMeansAndSdsOutOfRangeAreRefused) {
  struct Case {
    const char* statement;
    const char* text;  // of the one box
  };
  // A nan is reported against the minimum and an inf against the maximum. The value 1e39 is finite
  // as a double but too large for a 4-byte real. For PSD the bound 0 is itself refused, though the
  // message names it as the minimum.
  const Case cases[] = {
      {"PMN = (nan);",
       "In command SCORE:\nThe minimum value for the keyword \"PMN\" is "
       "-340282346638528859811704183484516925440.000000"},
      {"PSD = (0.0);", "In command SCORE:\nThe minimum value for the keyword \"PSD\" is 0.000000"},
      {"PSD = (-1);", "In command SCORE:\nThe minimum value for the keyword \"PSD\" is 0.000000"},
      {"PSD = (inf);",
       "In command SCORE:\nThe maximum value for the keyword \"PSD\" is "
       "340282346638528859811704183484516925440.000000"},
      {"LOCation = (1e39);",
       "In command SCORE:\nThe maximum value for the keyword \"LOCation\" is "
       "340282346638528859811704183484516925440.000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    ScopedMessageRecorder rec;
    CCmdScore s;
    s.strStatement = c.statement;
    EXPECT_FALSE(s.Parse(1, 1));
    ASSERT_FALSE(rec.boxes.empty());
    EXPECT_EQ(rec.boxes[0].caption, "Value Out of Range");
    EXPECT_EQ(rec.boxes[0].text, c.text);
    for (float m : s.arrPMN) EXPECT_TRUE(std::isfinite(m)) << m;
    for (float sd : s.arrPSD) EXPECT_GT(sd, 0.0f);
    for (float l : s.arrLocation) EXPECT_TRUE(std::isfinite(l));
    std::string out;
    s.Build(out, false);
    EXPECT_EQ(out.find("nan"), std::string::npos) << out;
    EXPECT_EQ(out.find("150"), std::string::npos) << out;
    // The record has fallen back to the default S.D., so the writer has no reason to mention PSD.
    EXPECT_EQ(out.find("PSD"), std::string::npos) << out;
  }
  ScopedMessageRecorder rec;
  CCmdScore s;
  s.strStatement = "PMN = (-150, 1E6), PSD = (0.001, 1000.0);";
  EXPECT_TRUE(s.Parse(2, 1));
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(s.arrPMN, (std::vector<float>{-150.0f, 1.0e6f}));
  EXPECT_EQ(s.arrPSD, (std::vector<float>{0.001f, 1000.0f}));
}

TEST(CmdScore, ChecksAndTheirMessages) {
  struct Case {
    const char* statement;
    Captions boxes;
  };
  // Every row is read for 2 tests and 1 group, so the lists need two values. IDIst = 2 also wants
  // the same NQPt for both tests: 10 and 20 fail, 10 and 10 pass. DOMain and FILe need each other.
  // The last row shows that one failed check does not stop the next.
  const Case cases[] = {
      {"IDIst = 2, NQPt = (10, 20);", {"\">SCORE\" Command Error"}},
      {"IDIst = 2, NQPt = (10, 10);", {}},
      {"NQPt = (10);", {"Mismatch NQPT size"}},
      {"LOCation = (1);", {"Mismatch Location size"}},
      {"SCAle = (1, 2, 3);", {"Mismatch Scale size"}},
      {"DOMain = 5, FILe = 'dom.txt';", {}},
      {"DOMain = 5;", {"Missing Keyword"}},
      {"FILe = 'dom.txt';", {"Missing Keyword"}},
      {"NQPt = (1), LOCation = (1);", {"Mismatch NQPT size", "Mismatch Location size"}},
  };
  for (const auto& c : cases) {
    ScopedMessageRecorder rec;
    CCmdScore s;
    s.strStatement = c.statement;
    EXPECT_EQ(s.Parse(2, 1), c.boxes.empty()) << c.statement;
    EXPECT_EQ(captions(rec), c.boxes) << c.statement;
  }
  CCmdScore d;
  d.strStatement = "DOMain = 5, FILe = 'dom.txt';";
  d.Parse(1, 1);
  std::string out;
  d.Build(out, false);
  EXPECT_EQ(out, ">SCORE DOMain = 5, \r\n       FILe = 'dom.txt';\r\n");
}

TEST(CmdForms, MeansMayBeZeroOrNegativeAndNoLengthIsNotWritten) {
  ScopedMessageRecorder rec;
  CCmdForms f;
  std::string out;
  f.Build(out, 0);
  // PMN and PSD are written even at their defaults, while a length that was not given is left out.
  EXPECT_EQ(out, ">FORMS1 PMN = 0.0000, \r\n        PSD = 1.0000;\r\n");
  f.strStatement = "LENgth = 2, INUmbers = (3, 4), PMN = -0.5, PSD = 2;";
  EXPECT_TRUE(f.Parse());
  // A later statement changes just what it names. PSD = 2 from the statement before survives this
  // one, which is why 2 and not the default 1 is expected at the end.
  f.strStatement = "PMN = 0;";
  EXPECT_TRUE(f.Parse());
  EXPECT_TRUE(rec.boxes.empty());
  f.strStatement = "PSD = 0;";
  EXPECT_FALSE(f.Parse());
  EXPECT_EQ(captions(rec), Captions{"Value Out of Range"});
  EXPECT_EQ(f.fPSD, 2.0f);  // the refused value is not stored
}

}  // namespace
}  // namespace kvq::model
