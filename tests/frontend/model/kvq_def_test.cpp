// The command-file model: its reader, its writer, and the setters and checks
// that keep its records consistent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "temp_dir_fixture.h"

namespace kvq::model {
namespace {

using Captions = std::vector<std::string>;

Captions captions(const ScopedMessageRecorder& rec) {
  Captions out;
  for (const auto& b : rec.boxes) out.push_back(b.caption);
  return out;
}

// Lines joined with CR LF, each ended by one.
std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// A small valid job around the lines given for the middle of the file.
std::string job(const std::vector<std::string>& commands) {
  std::vector<std::string> lines{"Title one", "Title two"};
  lines.insert(lines.end(), commands.begin(), commands.end());
  return crlf(lines);
}

const std::vector<std::string> kPlainCommands{
    ">GLOBAL NPArm = 2;",  ">LENGTH NITems = (3);", ">INPUT NTOtal = 3, NIDchar = 2;",
    ">ITEMS ;",            ">TEST1 TNAme = 'T', INUmber = (1(1)3);",
    "(2A1,1X,3A1)",        "01 101",
    "02 111",              "",
    ">CALIB ;",            ">SCORE ;"};

// ---------------------------------------------------------------------------
// Reader

TEST(KVQDefReader, CleanFileReportsNothing) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  EXPECT_TRUE(d.Parse(job(kPlainCommands)));
  EXPECT_TRUE(rec.boxes.empty()) << (rec.boxes.empty() ? "" : rec.boxes[0].text);
  EXPECT_EQ(d.arrTitle, (StringList{"Title one", "Title two"}));
  EXPECT_EQ(d.strVarFormat, "(2A1,1X,3A1)");
  EXPECT_EQ(d.listRawData, (StringList{"01 101", "02 111"}));
  EXPECT_TRUE(d.listLines.empty());
}

TEST(KVQDefReader, CommentAndLinesBeforeGlobal) {
  {
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines{">COMMENT", "first line", "second line", ""};
    lines.insert(lines.end(), kPlainCommands.begin(), kPlainCommands.end());
    EXPECT_TRUE(d.Parse(job(lines)));
    EXPECT_TRUE(rec.boxes.empty());
    // The blank line that ends the comment is not kept: it is the one the
    // writer adds.
    EXPECT_EQ(d.strComment, "first line\r\nsecond line\r\n");
  }
  {
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines{"a stray line"};
    lines.insert(lines.end(), kPlainCommands.begin(), kPlainCommands.end());
    EXPECT_FALSE(d.Parse(job(lines)));
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, "Command Parsing Warning");
    EXPECT_EQ(rec.boxes[0].text,
              "Line(s) before \n     \">GLO\" \nare ignored:\n\n     \"a stray line\"");
    EXPECT_EQ(rec.boxes[0].owner, MessageOwner::ActiveView);
    EXPECT_EQ(d.listRawData, (StringList{"01 101", "02 111"}));
  }
}

TEST(KVQDefReader, StatementOverSeveralLinesInLowerCase) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  std::vector<std::string> lines = kPlainCommands;
  lines[0] = ">global ntest = 1,";
  lines.insert(lines.begin() + 1, {"   nparm = 3", "   ;"});
  d.Parse(job(lines));
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(d.cmdGlobal.iNParm, 3);
  EXPECT_EQ(d.cmdGlobal.strStatement, "ntest = 1, nparm = 3 ;");
}

TEST(KVQDefReader, StatementWithoutSemicolonStopsAtTheNextCommand) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  std::vector<std::string> lines = kPlainCommands;
  lines[1] = ">LENGTH NITems = (3)";
  EXPECT_FALSE(d.Parse(job(lines)));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Command Parsing Warning");
  EXPECT_EQ(rec.boxes[0].text,
            "The command \n     \">LENGTH NITems = (3)\" \ndoes not end with \";\" before the "
            "next command:\n     \">INPUT NTOtal = 3, NIDchar = 2;\"");
  EXPECT_EQ(d.cmdInput.iNTotal, 3);  // >INPUT was not swallowed
  EXPECT_EQ(d.cmdLength.arrNItems, (std::vector<int>{3}));
}

// The second statement of a single command is read by no phase: it is
// reported and left out, never taken as raw data.
TEST(KVQDefReader, SecondStatementOfASingleCommandIsReportedAndLeftOut) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  std::vector<std::string> lines = kPlainCommands;
  lines[0] = ">GLOBAL NPArm = 2, DFName = 'x.dat', SAVe;";
  lines.insert(lines.begin() + 1, {">SAVE PARm = 'a.par';", ">SAVE PARm = 'b.par';"});
  lines.erase(lines.begin() + 8, lines.begin() + 11);  // no inline data
  EXPECT_FALSE(d.Parse(job(lines)));
  EXPECT_EQ(d.cmdSave.arrName[CCmdSave::PARM], "a.par");
  EXPECT_TRUE(d.listRawData.empty());
  EXPECT_EQ(captions(rec), Captions{"Command Parsing Warning"});
  EXPECT_NE(rec.boxes[0].text.find(">SAVE PARm = 'b.par';"), std::string::npos);
}

// An >ITEMS list longer than the items of the job is refused and cut to
// them (it was read silently and then written back item by item).
TEST(KVQDefReader, ItemListsLongerThanTheItemsAreRefused) {
  for (const char* items : {">ITEMS INUmbers = (1(1)99999);", ">ITEMS INAmes = (I1(1)I9);"}) {
    SCOPED_TRACE(items);
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = kPlainCommands;
    lines[3] = items;
    EXPECT_FALSE(d.Parse(job(lines)));
    EXPECT_EQ(captions(rec), Captions{"Too Many Items"});
    EXPECT_EQ(d.cmdItems.arrINumbers.size(), 3u);
    EXPECT_EQ(d.cmdItems.arrINames.size(), 3u);
  }
}

// The same for a >TEST list longer than the test's length.
TEST(KVQDefReader, TestListsLongerThanTheTestAreRefused) {
  for (const char* test : {">TEST1 TNAme = 'T', INUmber = (1(1)99999);",
                           ">TEST1 TNAme = 'T', INUmber = (1, 2, 3, 1, 2);"}) {
    SCOPED_TRACE(test);
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines = kPlainCommands;
    lines[4] = test;
    EXPECT_FALSE(d.Parse(job(lines)));
    EXPECT_EQ(captions(rec), Captions{"Too Many Items"});
    ASSERT_EQ(d.arrTest.size(), 1u);
    EXPECT_EQ(d.arrTest[0].GetLength(), 3);
    EXPECT_LE(d.arrTest[0].arrINames.size(), 3u);
  }
}

// Empty fields between keywords are passed over in one pass: a megabyte of
// commas reads like one.
TEST(KVQDefReader, AMegabyteOfEmptyFieldsReadsLikeOne) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  std::vector<std::string> lines = kPlainCommands;
  // The phases read 80 columns of a line: the commas stand on continuation
  // lines.
  std::vector<std::string> commas(((1 << 20) + 77) / 78, std::string(78, ','));
  lines[0] = ">GLOBAL NPArm = 2,";
  lines.insert(lines.begin() + 1, commas.begin(), commas.end());
  lines.insert(lines.begin() + 1 + static_cast<std::ptrdiff_t>(commas.size()), " LOGistic;");
  EXPECT_TRUE(d.Parse(job(lines))) << (rec.boxes.empty() ? "" : rec.boxes[0].text);
  EXPECT_EQ(d.cmdGlobal.iNParm, 2);
}

// A long comment and a statement that runs over many lines are read whole
// and in order (bench/command_reader_bench.cc times them).
TEST(KVQDefReader, LongCommentAndLongStatementReadWhole) {
  constexpr int kLines = 20000;
  std::vector<std::string> lines{">COMMENT"};
  std::string comment;
  for (int i = 0; i < kLines; ++i) {
    lines.push_back("comment line " + std::to_string(i));
    comment += lines.back() + "\r\n";
  }
  lines.insert(lines.end(), {">GLOBAL NPArm = 2;", ">LENGTH NITems = (" + std::to_string(kLines) + ");",
                             ">INPUT NTOtal = " + std::to_string(kLines) + ", NIDchar = 2;",
                             ">ITEMS INAmes = ("});
  std::vector<std::string> names;
  for (int i = 1; i <= kLines; ++i) {
    names.push_back("N" + std::to_string(i));
    lines.push_back("  " + names.back() + (i < kLines ? "," : ");"));
  }
  lines.insert(lines.end(), {">TEST1 TNAme = 'T';", "(2A1,1X,20000A1)", ">CALIB ;", ">SCORE ;"});
  ScopedMessageRecorder rec;
  CKVQDef d;
  EXPECT_TRUE(d.Parse(job(lines))) << rec.boxes[0].text;
  EXPECT_EQ(d.strComment, comment);
  EXPECT_EQ(d.cmdItems.arrINames, names);
  EXPECT_EQ(d.cmdInput.iNTotal, kLines);
  EXPECT_EQ(d.strVarFormat, "(2A1,1X,20000A1)");
  EXPECT_TRUE(d.listRawData.empty());
}

TEST(KVQDefReader, FormsAndQuadsAfterCalibAndScore) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  std::vector<std::string> lines = kPlainCommands;
  lines.insert(lines.end() - 1, ">QUAD POInts = (-1, 1), WEIghts = (0.5, 0.5);");
  lines.insert(lines.end(), {">FORM1 LENgth = 3, INUmbers = (1(1)3);",
                             ">QUAD POInts = (-1, 1), WEIghts = (0.5, 0.5);"});
  d.Parse(job(lines));
  EXPECT_EQ(d.listForm.size(), 0u);
  EXPECT_EQ(d.listForms.size(), 1u);
  EXPECT_EQ(d.listQuad.size(), 1u);
  EXPECT_EQ(d.listQuads.size(), 1u);
  EXPECT_EQ(captions(rec), (Captions{"Redundant \">QUAD\" Command", "Redundant \">QUADS\" Command"}));
  EXPECT_EQ(rec.boxes[0].icon, MessageIcon::Information);
}

TEST(KVQDefReader, TestStatementsFollowTheLengths) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(job({">GLOBAL NTEst = 2, NVTEst = 1;", ">LENGTH NITems = (2, 5), NVAriant = (0, 3);",
               ">INPUT NTOtal = 7, NIDchar = 2;", ">ITEMS ;", ">TEST1 TNAme = 'A';",
               ">TEST2 TNAme = 'B';", ">TEST2V TNAme = 'BV';", ">TEST3 TNAme = 'EXTRA';",
               "(2A1,1X,7A1)", ">CALIB ;", ">SCORE ;"}));
  EXPECT_EQ(d.GetTestName(0), "A");
  EXPECT_EQ(d.GetTestName(1), "B");
  EXPECT_EQ(d.GetVariantTestName(1), "BV");
  EXPECT_EQ(d.GetTestLength(1), 2);
  EXPECT_EQ(d.GetVariantTestLength(1), 3);
  // A part that lists no items has, as to phase 1, the items at its own
  // places in the run: A 1-2, B 3-4, BV 5-7.
  EXPECT_EQ(d.GetTestItem(1, 0), 3);
  EXPECT_EQ(d.GetVariantTestItem(1, 2), 7);
  EXPECT_EQ(captions(rec), (Captions{"Mismatch >TEST Command", "Consistency Error: Test Items"}));
}

TEST(KVQDefReader, LengthBelowVariantCount) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(job({">GLOBAL NVTEst = 1;", ">LENGTH NITems = (2), NVAriant = (3);",
               ">INPUT NTOtal = 5, NIDchar = 2;", ">ITEMS ;", ">TEST1 ;", ">TEST1V ;",
               "(2A1,1X,5A1)", ">CALIB ;", ">SCORE ;"}));
  ASSERT_FALSE(rec.boxes.empty());
  EXPECT_EQ(rec.boxes[0].caption, "Invalid Number of Items Specification");
  EXPECT_EQ(rec.boxes[0].icon, MessageIcon::Error);
  EXPECT_EQ(rec.boxes[0].text,
            "In >LENGTH command, number of items (NITEMS) in subtest 1\nalso includes the "
            "number of variant test (NVARIANT)\n\n     NITEMS   = (..., 2, ...),\n     NVARIANT "
            "= (..., 3, ...);");
  EXPECT_EQ(d.cmdLength.arrNItems, (std::vector<int>{5}));
  EXPECT_EQ(d.GetTestLength(0), 2);
  EXPECT_EQ(d.GetVariantTestLength(0), 3);
}

TEST(KVQDefReader, TestItemsByName) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(job({">GLOBAL NTEst = 2;", ">LENGTH NITems = (2, 2);", ">INPUT NTOtal = 4, NIDchar = 2;",
               ">ITEMS INAmes = (A1, A2, B1, B2);", ">TEST1 INAmes = (b1, A2);",
               ">TEST2 INAmes = (B2, ZZ);", "(2A1,1X,4A1)", ">CALIB ;", ">SCORE ;"}));
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(d.arrTest[0].arrINumber, (std::vector<int>{3, 2}));
  d.BuildSyntax("job");
  // Names that >ITEMS holds become numbers; a part with a name it does not
  // hold keeps its names, so that phase 1 reports them.
  // The test's name is phase 1's (MAINTEST), not written.
  EXPECT_EQ(d.arrTest[0].strTName, "MAINTEST");
  EXPECT_NE(d.strSyntax.find(">TEST1 INUmber = (3, 2);"), std::string::npos) << d.strSyntax;
  EXPECT_NE(d.strSyntax.find("INAmes = (B2, ZZ);"), std::string::npos);
}

TEST(KVQDefReader, FormatStatementLines) {
  struct Case {
    std::vector<std::string> tail;
    int nfmt;
    std::string statement;
    Captions boxes;
    StringList raw;
  };
  const Case cases[] = {
      {{"", "(2A1,1X,", "  3A1)", "01 101"}, 2, "(2A1,1X,3A1)", {}, {"01 101"}},
      {{"(2A1,1X,", "3A1)", "01 101"}, 1, "(2A1,1X,3A1)", {"Error in Format Line"},
       {"(2A1,1X,", "3A1)", "01 101"}},
      {{"2A1,1X,3A1)", "01 101"}, 1, "", {"Error In Format String"}, {"2A1,1X,3A1)", "01 101"}},
      {{}, 1, "", {"Error in Format Line"}, {}},
  };
  for (const auto& c : cases) {
    ScopedMessageRecorder rec;
    CKVQDef d;
    std::vector<std::string> lines{">GLOBAL NPArm = 2;", ">LENGTH NITems = (3);",
                                   Format(">INPUT NTOtal = 3, NIDchar = 2, NFMt = %d;", c.nfmt),
                                   ">ITEMS ;", ">TEST1 ;"};
    lines.insert(lines.end(), c.tail.begin(), c.tail.end());
    d.Parse(job(lines));
    EXPECT_EQ(d.strVarFormat, c.statement);
    EXPECT_EQ(d.listRawData, c.raw);
    Captions got = captions(rec);
    EXPECT_EQ(got, c.boxes) << c.statement;
  }
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(job({">GLOBAL NPArm = 2;", ">LENGTH NITems = (3);", ">INPUT NTOtal = 3, NFMt = 1;",
               ">ITEMS ;", ">TEST1 ;", "(2A1,", "3A1)"}));
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].text,
            "Number of format statements (2) is inconsistent with the value specified in the "
            ">INPUT NFMT keyword (1)");
}

TEST(KVQDefReader, LineEndsAndCtrlZ) {
  std::string lf = job(kPlainCommands);
  std::string text;
  for (char c : lf)
    if (c != '\r') text += c;
  text += "\x1a\x1a";
  ScopedMessageRecorder rec;
  CKVQDef d;
  EXPECT_TRUE(d.Parse(text));
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_EQ(d.listRawData, (StringList{"01 101", "02 111"}));

  CKVQDef none;
  EXPECT_FALSE(none.Parse("Title only"));
  ASSERT_FALSE(rec.boxes.empty());
  EXPECT_EQ(rec.boxes[0].caption, "First Required Command Not Found");
  EXPECT_EQ(rec.boxes[0].text,
            "Required command \n     \">GLO\" \nnot present.  \n\nDefault values will be used "
            "in parsing the rest\nof the commands.\n\nMake sure the command \">GLO\" does not "
            "appear\nin the first 2 lines, which are used as the\ntitle lines\n");
}

TEST(KVQDefReader, CodesFromCod) {
  CKVQDef d;
  std::vector<std::string> lines = kPlainCommands;
  lines[2] = ">INPUT NTOtal = 3, NIDchar = 2, NALt = 3, COD = 'ABCNO';";
  d.Parse(job(lines));
  EXPECT_EQ(d.strResponseCodes, "ABC");
  EXPECT_EQ(d.chNotPresented, 'N');
  EXPECT_EQ(d.chOmit, 'O');
  d.BuildSyntax("job");
  EXPECT_NE(d.strSyntax.find("COD = 'ABCNO'"), std::string::npos);
  d.chOmit = 'X';
  d.BuildSyntax("job");
  EXPECT_NE(d.strSyntax.find("COD = 'ABCNX'"), std::string::npos);
}

// Without a code string the default codes hold one code per alternative,
// and the text written back has no code string either.
TEST(KVQDefReader, DefaultCodesFollowFewerAlternatives) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(job({">GLOBAL NPArm = 3;", ">LENGTH NITems = (3);", ">INPUT NTOtal = 3, NALt = 4, NIDchar = 2;",
               ">ITEMS ;", ">TEST1 ;", "(2A1,1X,3A1)", ">CALIB ;", ">SCORE ;"}));
  EXPECT_EQ(d.strResponseCodes, "0123");
  ASSERT_TRUE(d.BuildSyntax("job"));
  EXPECT_EQ(d.strSyntax.find("COD"), std::string::npos) << d.strSyntax;
}

TEST(KVQDefReader, MalformedFilesAreReadWithoutHarm) {
  const std::vector<std::string> texts = {
      "",
      ">",
      ">GLOBAL",
      job({">GLOBAL NTEst = 99999999999, NVTEst = 2147483647;"}),
      job({">GLOBAL NTEst = 20000;", ">LENGTH NITems = (2147483647), NVAriant = (2147483647);"}),
      job({">GLOBAL ;", ">LENGTH NITems = (1);", ">INPUT NTOtal = 1, NGRoup = 10000;",
           ">CALIB IDIst = 1, NQPt = 2147483647;", ">SCORE IDIst = 1, NQPt = (2000000000);"}),
      job({">GLOBAL MFName = 'unclosed, NPArm = (((;", ">TEST1 INUmber = (1(1)2000000000);",
           ">ITEMS INAmes = [A;", "(((", ")))"}),
      job({">GLOBAL NPArm = 2;", ">TEST1 FIX = (1,,,2), SLOpe = (x, y);", "\t(2A1)\t"}),
  };
  for (const auto& text : texts) {
    ScopedMessageRecorder rec;
    CKVQDef d;
    d.Parse(text);
    d.BuildSyntax("job");
    CKVQDef again;
    again.Parse(d.strSyntax);
    EXPECT_LE(d.cmdGlobal.iNTest, kMaxParts);
  }
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(job({">GLOBAL NTEst = 20000;"}));
  ASSERT_FALSE(rec.boxes.empty());
  EXPECT_EQ(rec.boxes[0].caption, "Value Out of Range");
  EXPECT_EQ(rec.boxes[0].text, "In command GLOBAL:\nThe maximum value for the keyword \"NTEst\" is 10000");
  EXPECT_EQ(d.cmdGlobal.iNTest, 1);
}

// ---------------------------------------------------------------------------
// Model

TEST(KVQDefModel, NewJobSizes) {
  CKVQDef d;
  d.NewJob();
  EXPECT_EQ(d.arrTest.size(), 1u);
  EXPECT_EQ(d.GetTestLength(0), 1);
  EXPECT_EQ(d.GetVariantTestLength(0), 0);
  EXPECT_EQ(d.arrForm.size(), 1u);
  EXPECT_EQ(d.arrGroup.size(), 1u);
  EXPECT_EQ(d.arrPriors.size(), 1u);
  EXPECT_EQ(d.arrPriors[0].arrAlpha.size(), 1u);
  EXPECT_EQ(d.cmdItems.arrINumbers, (std::vector<int>{1}));
  EXPECT_EQ(d.cmdScore.arrNQPt.size(), 1u);
  EXPECT_EQ(d.cmdCalib.arrSelect, (std::vector<int>{1}));
}

TEST(KVQDefModel, SetNTestKeepsAndAdds) {
  CKVQDef d;
  d.NewJob();
  d.SetNGroup(2);
  d.cmdCalib.iIDist = 1;
  d.SetNTest(2);
  d.SetTestName(0, "FIRST");
  d.SetTestLength(0, 3, 0);
  d.SetTestItem(0, 2, 9);
  d.SetNTest(3);
  EXPECT_EQ(d.GetTestName(0), "FIRST");
  EXPECT_EQ(d.GetTestItem(0, 2), 9);
  EXPECT_EQ(d.GetTestName(2), "TEST0003");
  EXPECT_EQ(d.GetTestLength(2), 1);
  EXPECT_EQ(d.arrPriors[2].arrAlpha.size(), 1u);
  EXPECT_EQ(d.arrQuad.size(), 6u);
  EXPECT_EQ(d.arrQuad[5].GetNQPt(), d.cmdCalib.iNQPt);
  d.SetNTest(1);
  EXPECT_EQ(d.arrTest.size(), 1u);
  EXPECT_EQ(d.arrPriors.size(), 1u);
  EXPECT_EQ(d.arrQuad.size(), 2u);
}

TEST(KVQDefModel, CalibDefaultsFollowTheGroups) {
  CKVQDef d;
  d.NewJob();
  EXPECT_FALSE(d.cmdCalib.bEmpirical);
  EXPECT_EQ(d.GetCalibNQPt(), 15);
  d.SetNGroup(2);
  EXPECT_TRUE(d.cmdCalib.bEmpirical);
  EXPECT_TRUE(d.cmdCalib.bFloat);
  EXPECT_EQ(d.GetCalibNQPt(), 30);
  EXPECT_FLOAT_EQ(d.cmdCalib.fAccel, 1.0f);
  d.SetSpecialModel(1);
  EXPECT_FLOAT_EQ(d.cmdCalib.fAccel, 0.5f);
  d.BuildSyntax("job");
  EXPECT_NE(d.strSyntax.find(">CALIB ;"), std::string::npos);
}

TEST(KVQDefModel, SetNAltMovesOnlyDefaults) {
  CKVQDef d;
  d.NewJob();
  d.SetNAlt(5);
  d.SetTestLength(0, 2, 0);
  d.SetTestValue(0, 1, 0.3f);
  d.SetNAlt(4);
  EXPECT_EQ(d.GetTestValue(0, 0), 0.25f);
  EXPECT_EQ(d.GetTestValue(0, 1), 0.3f);
  EXPECT_EQ(d.arrPriors[0].arrAlpha[0], 6.0f);
  EXPECT_EQ(d.arrPriors[0].arrBeta[0], 16.0f);
}

// A change of model moves NALt only when it stands at the old model's
// default (1000 for one and two parameters, 5 for three), with the starting
// values 1/NALt and the priors alpha = 20/NALt + 1, beta = 20(1 - 1/NALt) + 1
// that follow it; a number the user gave stays.
TEST(KVQDefModel, SetNParmMovesNAltOnlyFromTheOldDefault) {
  struct Case {
    int user_nalt;  // 0: none given
    std::vector<int> models;
    int nalt;
  };
  const Case cases[] = {{0, {3}, 5}, {0, {3, 2}, 1000}, {0, {1, 2}, 1000},
                        {4, {3}, 4}, {4, {3, 1}, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.user_nalt << " " << c.models.back());
    CKVQDef d;
    d.NewJob();
    d.SetTestLength(0, 3, 0);
    if (c.user_nalt) d.SetNAlt(c.user_nalt);
    for (int m : c.models) d.SetNParm(m);
    EXPECT_EQ(d.cmdInput.iNAlt, c.nalt);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(d.GetTestValue(0, i), 1.0f / static_cast<float>(c.nalt));
      EXPECT_FLOAT_EQ(d.arrPriors[0].arrAlpha[static_cast<std::size_t>(i)], 20.0f / c.nalt + 1.0f);
      EXPECT_FLOAT_EQ(d.arrPriors[0].arrBeta[static_cast<std::size_t>(i)],
                      20.0f * (1.0f - 1.0f / c.nalt) + 1.0f);
    }
    d.BuildSyntax("job");
    EXPECT_EQ(d.strSyntax.find("NALt"), c.user_nalt ? d.strSyntax.find("NALt = 4") : std::string::npos)
        << d.strSyntax;
  }
}

// A new group or form holds every item, as the one group of a file without
// >GROUP does, in whichever order the counts are set; one whose items were
// chosen keeps them when the number of items changes.
TEST(KVQDefModel, NewGroupsAndFormsHoldEveryItem) {
  const auto every = [](int n) {
    std::vector<int> v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
  };
  for (bool total_first : {true, false}) {
    SCOPED_TRACE(total_first);
    CKVQDef d;
    d.NewJob();
    if (total_first) d.SetNTotal(30);
    d.SetNGroup(2);
    d.SetNForm(2);
    if (!total_first) d.SetNTotal(30);
    for (const auto& g : d.arrGroup) EXPECT_EQ(g.arrINumbers, every(30));
    for (const auto& f : d.arrForm) EXPECT_EQ(f.arrINumbers, every(30));
    d.SetGroupLength(0, 2);
    d.SetGroupItem(0, 1, 7);
    d.SetNTotal(40);
    EXPECT_EQ(d.arrGroup[0].arrINumbers, (std::vector<int>{1, 7}));
    EXPECT_EQ(d.arrGroup[1].arrINumbers, every(40));
    EXPECT_EQ(d.arrForm[1].arrINumbers, every(40));
  }
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(job(kPlainCommands));
  d.SetNGroup(2);
  for (const auto& g : d.arrGroup) EXPECT_EQ(g.arrINumbers, every(3));
}

TEST(KVQDefModel, SetTestLengthTouchesOnlyItsPriors) {
  CKVQDef d;
  d.NewJob();
  d.SetNTest(3);
  d.SetTestLength(1, 4, 2);
  EXPECT_EQ(d.arrPriors[0].arrTMu.size(), 1u);
  EXPECT_EQ(d.arrPriors[1].arrTMu.size(), 6u);
  EXPECT_EQ(d.arrPriors[1].arrAlpha.size(), 4u);
  EXPECT_EQ(d.arrPriors[2].arrTMu.size(), 1u);
  EXPECT_EQ(d.cmdLength.arrNItems, (std::vector<int>{1, 6, 1}));
  EXPECT_EQ(d.cmdLength.arrNVariant, (std::vector<int>{0, 2, 0}));
}

TEST(KVQDefModel, SpecialModelAndWeights) {
  CKVQDef d;
  d.NewJob();
  d.cmdInput.bDif = d.cmdInput.bDrift = true;
  EXPECT_EQ(d.GetSpecialModel(), -1);
  EXPECT_EQ(d.iSpecialModel, -1);
  d.SetSpecialModel(3);
  EXPECT_FALSE(d.cmdInput.bDif || d.cmdInput.bDrift);
  d.cmdInput.iType = 0;
  d.SetWeighted(true);
  EXPECT_EQ(d.cmdInput.iType, 0);
  d.cmdInput.iType = 3;
  d.SetWeighted(true);
  EXPECT_EQ(d.cmdInput.iType, 4);
  EXPECT_TRUE(d.IsWeighted());
}

TEST(KVQDefModel, ScoreQuadratures) {
  CKVQDef d;
  d.NewJob();
  d.SetNTest(2);
  d.SetNGroup(2);
  d.SetScoreIDist(2);
  // Phase 3 reads one >QUAD for IDIST 2, shared by every test and group.
  EXPECT_EQ(d.arrQuads.size(), 1u);
  d.SetScoreNQPt(1, 30);
  EXPECT_EQ(d.cmdScore.arrNQPt, (std::vector<int>{0, 30}));
  EXPECT_EQ(d.arrQuads[0].GetNQPt(), 0);
  d.SetScoreNQPt(0, 12);
  EXPECT_EQ(d.cmdScore.arrNQPt, (std::vector<int>{12, 12}));
  EXPECT_EQ(d.arrQuads[0].GetNQPt(), 12);
  d.SetScoreIDist(1);
  EXPECT_EQ(d.arrQuads.size(), 4u);
  EXPECT_EQ(d.arrQuads[3].GetNQPt(), 12);
}

TEST(KVQDefModel, DefaultLabels) {
  CKVQDef d;
  d.SetNTotal(9);
  EXPECT_EQ(d.strLabels, "ITEM1(1)ITEM9");
  d.SetNTotal(250);
  EXPECT_EQ(d.strLabels, "ITEM001(1)ITEM250");
  d.SetNTotal(12345);
  EXPECT_EQ(d.strLabels, "ITM00001(1)ITM12345");
  d.SetNTotal(123456);
  EXPECT_EQ(d.strLabels, "I000001(1)I123456");
  d.bDefaultLabels = false;
  d.SetNTotal(7);
  EXPECT_EQ(d.strLabels, "I000001(1)I123456");
  EXPECT_EQ(d.cmdItems.arrINames.size(), 7u);
}

TEST(KVQDefModel, IndexesOutOfRangeAreHarmless) {
  CKVQDef d;
  d.NewJob();
  EXPECT_EQ(d.GetTestName(5), "");
  EXPECT_EQ(d.GetTestItem(0, 9), 0);
  EXPECT_EQ(d.GetVariantTestValue(-1, 0), 0.0f);
  EXPECT_FALSE(d.GroupHasItem(4, 1));
  EXPECT_EQ(d.GetCalibSelect(3), 0);
  d.SetTestItem(0, 9, 2);
  d.SetGroupName(7, "X");
  d.SetPriorAlpha(2, 0, 1.0f);
  d.SetCalibSelect(4, 0);
  d.SetTestLength(3, 2, 2);
  EXPECT_EQ(d.cmdLength.arrNItems, (std::vector<int>{1}));
}

TEST(KVQDefModel, ConsistencyChecksAllRun) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(job({">GLOBAL NTEst = 2, DFName = 'd.dat';", ">LENGTH NITems = (2, 2);",
               ">INPUT NTOtal = 4, NIDchar = 2, NGRoup = 3;", ">ITEMS ;", ">TEST1 ;",
               ">GROUP1 ;", ">GROUP2 ;", ">GROUP3 ;", "(2A1,1X,I1,1X,4A1)", "01 1 1010",
               ">CALIB IDIst = 2, READPRI;", ">QUAD ;", ">QUAD ;", ">QUAD ;", ">QUAD ;",
               ">SCORE ;"}));
  EXPECT_EQ(captions(rec),
            (Captions{"Insufficient >TEST Command", "Consistency Error: Test Items",
                      "Redundant \">QUAD\" Command", "Missing \">PRIORS\" Command",
                      "Conflict in Raw Data Specification"}));
  EXPECT_EQ(rec.boxes[2].text,
            "The following commands are read:\n   In \">INPUT\":  NGRoup = 3\n   In \">CALIB\":  "
            "IDIst = 2\n\n   Number of \">QUAD\" command found: 4\n\n   Number of \">QUAD\" "
            "command required: 3.\n");
  EXPECT_EQ(d.arrQuad.size(), 3u);
}

// A job of three items in two groups, its phase-2 and phase-3 commands given.
std::string two_groups(const std::vector<std::string>& later) {
  std::vector<std::string> lines{">GLOBAL NPArm = 2;", ">LENGTH NITems = (3);",
                                 ">INPUT NTOtal = 3, NIDchar = 2, NGRoup = 2;", ">ITEMS ;",
                                 ">TEST1 ;", ">GROUP1 ;", ">GROUP2 ;", "(2A1,1X,I1,1X,3A1)"};
  lines.insert(lines.end(), later.begin(), later.end());
  return job(lines);
}

TEST(KVQDefModel, OneScoringQuadratureForIdistTwo) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(two_groups({">CALIB ;", ">SCORE IDIst = 2, NQPt = (2);",
                      ">QUAD POInts = (-1, 1), WEIghts = (0.5, 0.5);",
                      ">QUAD POInts = (-1, 1), WEIghts = (0.5, 0.5);"}));
  ASSERT_EQ(captions(rec), Captions{"Redundant \">QUADS\" Command"});
  EXPECT_EQ(rec.boxes[0].text,
            "The following commands are read:\n   In \">INPUT\":  NGRoup = 2\n   In \">SCORE\":  "
            "IDIst = 2\n   Number of \">QUADS\" command found: 2\n\n   Number of \">QUADS\" "
            "command required: 1.\n");
  EXPECT_EQ(d.arrQuads.size(), 1u);
  EXPECT_EQ(d.arrQuads[0].arrPoints, (std::vector<float>{-1, 1}));
}

// The record holds the points z with weights exp(-z^2/2) over their sum.
void ExpectStandardNormal(const CCmdQuad& q, const std::vector<double>& z) {
  ASSERT_EQ(q.arrPoints.size(), z.size());
  ASSERT_EQ(q.arrWeights.size(), z.size());
  double total = 0;
  for (double x : z) total += std::exp(-x * x / 2);
  for (std::size_t i = 0; i < z.size(); ++i) {
    EXPECT_NEAR(q.arrPoints[i], z[i], 1e-6);
    EXPECT_NEAR(q.arrWeights[i], std::exp(-z[i] * z[i] / 2) / total, 1e-6);
  }
}

// >QUAD records the model makes for >CALIB IDIST 1 or 2 start from phase 2's
// own distribution (points equally spaced over NSD S.D.s, n - 1 S.D.s below
// 9 points, weights proportional to the normal density), so the job runs as
// built; Build Syntax never writes a record phase 2 would refuse.
TEST(KVQDefModel, CalibrationQuadraturesStartFromTheNormalAndAlwaysRun) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(two_groups({">CALIB IDIst = 2, NQPt = 5;", ">SCORE ;"}));
  ASSERT_EQ(captions(rec), Captions{"Missing \">QUAD\" Command"});
  ASSERT_EQ(d.arrQuad.size(), 2u);
  for (const CCmdQuad& q : d.arrQuad) ExpectStandardNormal(q, {-2, -1, 0, 1, 2});
  // 21 points over 8 S.D.s: the middle one is 0, not the rounding rest of
  // the spacing, which the text would show as "-5.551115e-16".
  CCmdQuad wide;
  wide.SetNQPt(21);
  d.StartQuadFromNormal(wide);
  EXPECT_EQ(wide.arrPoints[10], 0.0f);
  EXPECT_NEAR(wide.arrPoints[11], 0.4, 1e-6);
  // More points: records without weights take the new distribution.
  d.arrQuad[1].arrWeights.assign(5, 0.0f);
  d.SetCalibNQPt(3);
  EXPECT_NEAR(d.arrQuad[1].arrPoints[0], -1.0, 1e-6);
  EXPECT_NEAR(d.arrQuad[1].arrWeights[1],
              1.0 / (1.0 + 2.0 * std::exp(-0.5)), 1e-6);
  rec.clear();
  ASSERT_TRUE(d.BuildSyntax("job"));
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_NE(d.strSyntax.find(">QUAD POInts"), std::string::npos);
  // Weights phase 2 refuses (none, or a negative one) stop the build.
  const std::string built = d.strSyntax;
  for (const std::vector<float>& weights :
       {std::vector<float>{0, 0, 0}, std::vector<float>{0.6f, 0.6f, -0.2f}}) {
    d.arrQuad[1].arrWeights = weights;
    rec.clear();
    EXPECT_FALSE(d.BuildSyntax("job"));
    ASSERT_EQ(captions(rec), Captions{"Quadrature Weights"});
    EXPECT_NE(rec.boxes[0].text.find("of group GROUP002 has weights"), std::string::npos)
        << rec.boxes[0].text;
    EXPECT_EQ(d.strSyntax, built);
  }
}

// Scoring >QUAD records the model makes for >SCORE IDIST 1 or 2 start from
// phase 3's normal prior (points over 8 S.D.s, spacing 1 below 9 points,
// standard normal weights), and Build Syntax never writes one phase 3 would
// refuse.
TEST(KVQDefModel, ScoringQuadraturesStartFromTheNormalAndAlwaysRun) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(two_groups({">CALIB ;", ">SCORE IDIst = 1, NQPt = (5);"}));
  ASSERT_EQ(captions(rec), Captions{"Missing \">QUADS\" Command"});
  ASSERT_EQ(d.arrQuads.size(), 2u);
  for (const CCmdQuads& q : d.arrQuads) ExpectStandardNormal(q, {-2, -1, 0, 1, 2});
  // IDIST 2 on a new job: one record of the ten points from -4 to 4.
  CKVQDef fresh;
  fresh.Parse(two_groups({">CALIB ;", ">SCORE NQPt = (10);"}));
  fresh.SetScoreIDist(2);
  ASSERT_EQ(fresh.arrQuads.size(), 1u);
  std::vector<double> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(-4.0 + 8.0 * i / 9.0);
  ExpectStandardNormal(fresh.arrQuads[0], ten);
  // More points: a record without weights takes the new prior.
  d.arrQuads[1].arrWeights.assign(5, 0.0f);
  d.SetScoreNQPt(0, 3);
  ExpectStandardNormal(d.arrQuads[1], {-1, 0, 1});
  rec.clear();
  ASSERT_TRUE(d.BuildSyntax("job"));
  EXPECT_TRUE(rec.boxes.empty());
  const std::string built = d.strSyntax;
  EXPECT_NE(built.find(">QUAD POInts"), std::string::npos);
  // Weights phase 3 refuses stop the build and name the record.
  for (const std::vector<float>& weights :
       {std::vector<float>{0, 0, 0}, std::vector<float>{0.6f, 0.6f, -0.2f},
        std::vector<float>{0.5f, std::numeric_limits<float>::infinity(), 0.5f}}) {
    d.arrQuads[1].arrWeights = weights;
    rec.clear();
    EXPECT_FALSE(d.BuildSyntax("job"));
    ASSERT_EQ(captions(rec), Captions{"Quadrature Weights"});
    EXPECT_NE(rec.boxes[0].text.find("The scoring \">QUAD\" command of subtest "),
              std::string::npos)
        << rec.boxes[0].text;
    EXPECT_NE(rec.boxes[0].text.find("group GROUP002 has weights that phase 3 cannot use"),
              std::string::npos)
        << rec.boxes[0].text;
    EXPECT_EQ(d.strSyntax, built);
  }
}

TEST(KVQDefModel, CaseIdWidth) {
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.Parse(job(kPlainCommands));
  EXPECT_TRUE(d.CheckCaseIdWidth());
  d.cmdInput.iNIDChar = 4;
  EXPECT_FALSE(d.CheckCaseIdWidth());
  ASSERT_EQ(rec.boxes.size(), 1u);
  EXPECT_EQ(rec.boxes[0].caption, "Error: Number of Case ID");
  EXPECT_EQ(rec.boxes[0].text,
            "Number of case ID characters (4) must be equal to the \nwidth of the Case ID field (2)");
  d.bVarFormat = false;
  EXPECT_TRUE(d.CheckCaseIdWidth());
}

// ---------------------------------------------------------------------------
// Writer

TEST(KVQDefWriter, NewJob) {
  CKVQDef d;
  d.NewJob();
  d.BuildSyntax("JOB1");
  EXPECT_EQ(d.strSyntax,
            crlf({"", "", ">GLOBAL NPArm = 2;", ">LENGTH NITems = (1);",
                  ">INPUT NTOtal = 1, ", "       NIDchar = 5;", ">ITEMS ;",
                  ">TEST1 TNAme = 'TEST0001', ", "       INUmber = (1);", ">CALIB ;",
                  ">SCORE ;"}));
  EXPECT_EQ(d.cmdSave.arrName[CCmdSave::PARM], "JOB1.PAR");
}

// Lengths that do not add up to the total number of items are written as
// they stand, with a warning that says so; lengths that add up say nothing.
TEST(KVQDefWriter, LengthsThatDoNotAddUpAreNamed) {
  for (const int total : {5, 3}) {
    ScopedMessageRecorder rec;
    CKVQDef d;
    d.Parse(job({">GLOBAL NPArm = 2;", ">LENGTH NITems = (3);",
                 ">INPUT NTOtal = " + std::to_string(total) + ", NIDchar = 2;", ">ITEMS ;",
                 ">TEST1 ;", "(2A1,1X," + std::to_string(total) + "A1)", ">CALIB ;", ">SCORE ;"}));
    rec.clear();
    ASSERT_TRUE(d.BuildSyntax("job"));
    EXPECT_NE(d.strSyntax.find(">LENGTH NITems = (3);"), std::string::npos) << d.strSyntax;
    if (total == 3) {
      EXPECT_TRUE(rec.boxes.empty()) << total;
      continue;
    }
    ASSERT_EQ(captions(rec), Captions{"Subtest Lengths"});
    EXPECT_EQ(rec.boxes[0].text.substr(0, 84),
              "The lengths of the subtests add up to 3 item(s), but the total number of items is 5.");
  }
}

TEST(KVQDefWriter, QuadraturesPriorsAndForms) {
  CKVQDef d;
  d.NewJob();
  d.SetNTest(2);
  d.SetNGroup(2);
  d.cmdCalib.iIDist = 1;
  d.cmdCalib.bReadPri = true;
  d.RebuildQuadArray();
  d.SetCalibNQPt(2);
  d.arrForm.resize(2);
  d.BuildSyntax("job");
  std::string order;
  std::istringstream in(d.strSyntax);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(">QUAD") || line.starts_with(">PRIORS") || line.starts_with(">FORM"))
      order += line.substr(0, line.find(' ')) + " ";
  EXPECT_EQ(order, ">QUAD >QUAD >PRIORS1 >QUAD >QUAD >PRIORS2 ");
}

TEST(KVQDefWriter, ScoringQuadraturesComeBeforeFormsForEap) {
  CKVQDef d;
  d.NewJob();
  d.SetScoreIDist(2);
  d.SetScoreNQPt(0, 3);
  d.cmdScore.iNForms = 1;
  d.cmdScore.bReadF = true;
  d.arrForms.resize(1);
  d.BuildSyntax("job");
  const auto quad = d.strSyntax.find(">QUAD ");
  const auto forms = d.strSyntax.find(">FORMS1 ");
  ASSERT_NE(quad, std::string::npos);
  ASSERT_NE(forms, std::string::npos);
  EXPECT_LT(quad, forms);
  d.cmdScore.iMethod = 0;  // ML: phase 3 reads no quadrature, the forms come first
  d.BuildSyntax("job");
  EXPECT_GT(d.strSyntax.find(">QUAD "), d.strSyntax.find(">FORMS1 "));
}

TEST(KVQDefWriter, LongFormatStatementWrapsTheSameEveryTime) {
  CKVQDef d;
  d.NewJob();
  std::string statement = "(" + std::string(68, 'A') + " " + std::string(30, 'B') + ")";
  d.strVarFormat = statement;
  d.BuildSyntax("job");
  EXPECT_EQ(d.cmdInput.iNFmt, 2);
  EXPECT_NE(d.strSyntax.find("(" + std::string(68, 'A') + " \r\n" + std::string(30, 'B') + ")\r\n"),
            std::string::npos);
  const std::string first = d.strSyntax;
  d.BuildSyntax("job");
  EXPECT_EQ(d.strSyntax, first);
  CKVQDef again;
  again.Parse(first);
  EXPECT_EQ(again.cmdInput.iNFmt, 2);
}

TEST(KVQDefWriter, CommentDoesNotGrow) {
  CKVQDef d;
  std::vector<std::string> lines{">COMMENT", "one", "", "two"};
  lines.insert(lines.end(), kPlainCommands.begin(), kPlainCommands.end());
  d.Parse(job(lines));
  d.BuildSyntax("job");
  const std::string first = d.strSyntax;
  CKVQDef e;
  e.Parse(first);
  e.BuildSyntax("job");
  EXPECT_EQ(e.strSyntax, first);
  EXPECT_EQ(e.strComment, "one\r\n\r\ntwo\r\n");
}

class KVQDefDataFile : public TempDirTest {
 protected:
  std::string read(const std::string& name) {
    std::ifstream f(dir / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
};

// Raw data read from a command file without a data file go to the data file
// named afterwards (as the Enter Data page names one).
TEST_F(KVQDefDataFile, RawDataGoToTheDataFileNamedAfterwards) {
  const std::string path = (dir / "data.dat").string();
  put("data.dat", "old 1\r\nold 2\r\n");
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.SetFolder(dir.string());  // names resolve against the command file's folder
  EXPECT_TRUE(d.Parse(job(kPlainCommands)));
  d.cmdGlobal.strDFName = path;
  EXPECT_TRUE(d.BuildSyntax("job"));
  EXPECT_TRUE(rec.boxes.empty()) << rec.boxes[0].text;
  EXPECT_EQ(read("data.dat"), "01 101\r\n02 111\r\n");  // its CR LF line ends kept
  EXPECT_EQ(d.strSyntax.find("01 101"), std::string::npos);
  EXPECT_NE(d.strSyntax.find("(2A1,1X,3A1)\r\n>CALIB"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / "data.dat.kvqnew"));

  // Read again, the model holds no raw data and the file stays as it is.
  CKVQDef e;
  e.SetFolder(dir.string());
  e.Parse(d.strSyntax);
  EXPECT_TRUE(rec.boxes.empty());
  e.BuildSyntax("job");
  EXPECT_EQ(read("data.dat"), "01 101\r\n02 111\r\n");
}

// A command file not read completely and cleanly (NFMt that the format
// statement does not have, a command among the lines after it, lines after
// the format statement of a command file that names its data file) has no
// raw data that Build Syntax may write: the data file keeps its bytes and the
// build is refused.
TEST_F(KVQDefDataFile, NoDataFileIsWrittenFromACommandFileNotReadCleanly) {
  // A name the folder resolves: a command line holds 80 columns.
  const std::string path = "data.dat";
  const std::string data = "01 101\r\n02 111\r\n01 001\r\n";
  std::vector<std::vector<std::string>> jobs;
  for (const char* nfmt : {"2", "3", "10", "99999"}) {
    std::vector<std::string> lines = kPlainCommands;
    lines[0] = ">GLOBAL NPArm = 2, DFName = '" + path + "';";
    lines[2] = std::string(">INPUT NTOtal = 3, NIDchar = 2, NFMt = ") + nfmt + ";";
    lines.erase(lines.begin() + 6, lines.begin() + 9);  // the data are in the file
    jobs.push_back(lines);
  }
  std::vector<std::string> command = kPlainCommands;
  command[0] = ">GLOBAL NPArm = 2, DFName = '" + path + "';";
  command.insert(command.begin() + 1, {">SAVE PARm = 'a.par';", ">SAVE PARm = 'b.par';"});
  command.erase(command.begin() + 8, command.begin() + 11);
  jobs.push_back(command);
  // A stray line after the format statement, the format statement twice,
  // and the data themselves left in a command file that names its data file.
  for (const char* after : {"x", "(2A1,1X,3A1)", "01 101"}) {
    std::vector<std::string> lines = kPlainCommands;
    lines[0] = ">GLOBAL NPArm = 2, DFName = '" + path + "';";
    lines.erase(lines.begin() + 6, lines.begin() + 9);
    lines.insert(lines.begin() + 6, after);
    jobs.push_back(lines);
  }
  for (const auto& lines : jobs) {
    SCOPED_TRACE(lines[2] + " " + lines[1] + " " + lines[6]);
    put("data.dat", data);
    ScopedMessageRecorder rec;
    CKVQDef d;
    d.SetFolder(dir.string());
    d.Parse(job(lines));
    EXPECT_FALSE(d.BuildSyntax("job"));
    EXPECT_EQ(read("data.dat"), data);
    EXPECT_EQ(captions(rec).back(), "Raw Data Not Written");
  }
}

// Keys kept in the command file itself (a key file name that names it) are
// read as keys, not as raw data: Build Syntax writes them back after the
// format statement and leaves the data file alone.
TEST_F(KVQDefDataFile, KeysInTheCommandFileStayThere) {
  const std::string data = "01 101\r\n02 111\r\n01 001\r\n";
  put("data.dat", data);
  struct Case {
    const char* input;
    const char* format;
    StringList keys;
  };
  const Case cases[] = {
      {">INPUT NTOtal = 3, NIDchar = 2, KFName = 'job.KVQ';", "(2A1,1X,3A1)", {"KEY 111"}},
      {">INPUT NTOtal = 3, NIDchar = 2, KFName = 'job.KVQ', OFName = 'job.KVQ';",
       "(2A1,1X,3A1)", {"KEY 111", "OMT 999"}},
      {">INPUT NTOtal = 3, NIDchar = 2, NFOrm = 2, KFName = 'job.KVQ';",
       "(2A1,1X,I1,1X,3A1)", {"KY 1 111", "KY 2 111"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    std::vector<std::string> lines = kPlainCommands;
    lines[0] = ">GLOBAL NPArm = 2, DFName = 'data.dat';";
    lines[2] = c.input;
    lines[5] = c.format;
    lines.erase(lines.begin() + 6, lines.begin() + 9);
    lines.insert(lines.begin() + 6, c.keys.begin(), c.keys.end());
    const std::string text = job(lines);
    put("job.KVQ", text);
    ScopedMessageRecorder rec;
    CKVQDef d;
    d.SetFolder(dir.string());
    d.SetFileName("job.KVQ");
    EXPECT_TRUE(d.Parse(text)) << rec.boxes[0].caption;
    EXPECT_EQ(d.listKeyLines, c.keys);
    EXPECT_TRUE(d.listRawData.empty());
    ASSERT_TRUE(d.BuildSyntax("job"));
    EXPECT_EQ(read("data.dat"), data);
    std::string format_and_keys = std::string(c.format) + "\r\n";
    for (const auto& k : c.keys) format_and_keys += k + "\r\n";
    EXPECT_NE(d.strSyntax.find(format_and_keys + ">CALIB"), std::string::npos) << d.strSyntax;
    EXPECT_NE(d.strSyntax.find("KFName = 'job.KVQ'"), std::string::npos);
  }
}

TEST_F(KVQDefDataFile, AFileThatCannotBeWrittenIsLeftAlone) {
  const std::string path = (dir / "missing" / "data.dat").string();
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.SetFolder(dir.string());
  d.Parse(job(kPlainCommands));
  d.cmdGlobal.strDFName = path;
  EXPECT_FALSE(d.BuildSyntax("job"));
  EXPECT_EQ(rec.boxes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(d.strSyntax.find("01 101"), std::string::npos);
}

// ---------------------------------------------------------------------------
// File names and the phases' 80 columns

// The last non-blank column of the text's longest line (the blank after a
// record's "," is cut by the phases without loss).
std::size_t longest_line(const std::string& text) {
  std::size_t longest = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    longest = std::max(longest, line.size());
  }
  return longest;
}

class KVQDefFileNames : public KVQDefDataFile {
 protected:
  // The plain job with `global` as its >GLOBAL command and a >SAVE command.
  static std::string with(const std::string& global, const std::string& save) {
    std::vector<std::string> lines = kPlainCommands;
    lines.erase(lines.begin() + 6, lines.begin() + 9);  // no raw data
    lines[0] = global;
    lines.insert(lines.begin() + 1, save);
    return job(lines);
  }
  // A folder below the command file's whose path makes names long.
  std::string deep_folder() {
    const std::filesystem::path sub = dir / "a_folder_for_the_data" / "second_level";
    std::filesystem::create_directories(sub);
    return sub.string();
  }
};

TEST_F(KVQDefFileNames, LongNamesInsideTheFolderAreWrittenRelative) {
  const std::string data = deep_folder() + "/responses.dat";
  const std::string score = deep_folder() + "/examinee_scores.SCO";
  ASSERT_GT(data.size(), 60u);
  ASSERT_GT(score.size(), 63u);
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.SetFolder(dir.string());
  // Names too long for a command line are given on the pages.
  d.Parse(with(">GLOBAL NPArm = 2;", ">SAVE SCOre = 's.sco';"));
  d.cmdGlobal.strDFName = data;
  d.cmdSave.arrName[CCmdSave::SCORE] = score;
  rec.clear();
  ASSERT_TRUE(d.BuildSyntax("job"));
  EXPECT_TRUE(rec.boxes.empty()) << rec.boxes[0].text;
  EXPECT_NE(d.strSyntax.find("DFName = 'a_folder_for_the_data/second_level/responses.dat'"),
            std::string::npos)
      << d.strSyntax;
  EXPECT_NE(d.strSyntax.find("SCOre = 'a_folder_for_the_data/second_level/examinee_scores.SCO'"),
            std::string::npos);
  EXPECT_LE(longest_line(d.strSyntax), 80u) << d.strSyntax;
  // The model keeps the names as given; only the text is relative.
  EXPECT_EQ(d.cmdGlobal.strDFName, data);
}

TEST_F(KVQDefFileNames, ANameThatFitsStaysAsWrittenUpToColumn80) {
  // >GLOBAL DFName: 8 + 6 + 4 columns before the name, a quote and ";" after.
  const std::string fits(60, 'd');
  ScopedMessageRecorder rec;
  CKVQDef d;
  d.SetFolder(dir.string());
  d.Parse(with(">GLOBAL NPArm = 2,\r\n        DFName = '" + fits + "';", ">SAVE SCOre = 's.sco';"));
  rec.clear();
  ASSERT_TRUE(d.BuildSyntax("job"));
  EXPECT_TRUE(rec.boxes.empty());
  EXPECT_NE(d.strSyntax.find(">GLOBAL DFName = '" + fits + "', \r\n"), std::string::npos)
      << d.strSyntax;
  EXPECT_EQ(longest_line(d.strSyntax), 80u);
}

TEST_F(KVQDefFileNames, ANameThatCannotFitIsRefusedAndTheTextKept) {
  const struct {
    const char* what;
    std::string global, save, key;
  } cases[] = {
      {"data file one character too long",
       ">GLOBAL NPArm = 2,\r\n        DFName = '" + std::string(61, 'd') + "';",
       ">SAVE SCOre = 's.sco';", "DFName"},
      {"score file outside the folder", ">GLOBAL NPArm = 2;", "", "SCOre"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMessageRecorder rec;
    CKVQDef d;
    d.SetFolder(dir.string());
    const std::string text = with(c.global, c.save.empty() ? ">SAVE SCOre = 's.sco';" : c.save);
    d.Parse(text);
    // A name no command line holds is given on the pages.
    if (c.save.empty()) d.cmdSave.arrName[CCmdSave::SCORE] = "/" + std::string(70, 'x') + "/scores.sco";
    rec.clear();
    EXPECT_FALSE(d.BuildSyntax("job"));
    ASSERT_EQ(captions(rec), Captions{"File Name Too Long"});
    EXPECT_NE(rec.boxes[0].text.find("the file name given for " + c.key), std::string::npos)
        << rec.boxes[0].text;
    EXPECT_EQ(d.strSyntax, text);  // nothing written that a phase would cut
  }
}

}  // namespace
}  // namespace kvq::model
