// The data pass: every record layout, the scoring rules, the records passed
// over and dropped, and the stops.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <cstdlib>

#include "common/formats/examinee_cap.h"
#include "common/formats/interface_file.h"
#include "one/data/cell_scoring.h"
#include "pass_harness.h"

namespace kvq::testing {
namespace {

using p1::Cell4;
using p1::KeyKind;

// One subtest of three items; the record layout from five switches.  Form 2
// carries item 1 at position 3, item 2 at 1 and item 3 at 2.
struct LayoutCase {
  bool counts, forms, groups, ext, weight;
};

TEST(RDOBS, ReadsEveryOneOfTheThirtyTwoLayouts) {
  for (int bits = 0; bits < 32; ++bits) {
    const LayoutCase c{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0,
                       (bits & 16) != 0};
    SCOPED_TRACE("layout " + std::to_string(bits));
    PassRun run(plain_design({3}, c.forms ? 2 : 1, c.groups ? 2 : 1));
    if (c.forms) run.design.form_pos = {1, 2, 3, 3, 1, 2};
    p1::RUNPAR& rp = run.cx.RUNPAR;
    rp.NIDCHAR = 2;
    rp.EXTPOST = c.ext;
    run.cx.FILUNT.DATATYPE = (c.counts ? 3 : 1) + (c.weight ? 1 : 0);

    std::string fmt = "(2A1,";
    if (c.forms) fmt += "I1,";
    if (c.groups) fmt += "I1,";
    if (c.ext) fmt += "2F5.2,";
    if (c.weight) fmt += "F4.1,";
    fmt += c.counts ? "6F4.1)" : "3A1)";
    auto record = [&](char group) {
      std::string rec = "AB";
      if (c.forms) rec += "2";
      if (c.groups) rec += group;
      if (c.ext) rec += " 0.50 0.25";
      if (c.weight) rec += " 2.0";
      // Positions 1 to 3: right, wrong, right; as counts (2,1), (1,0), (3,2.5).
      rec += c.counts ? " 2.0 1.0 1.0 0.0 3.0 2.5" : "101";
      return rec + "\n";
    };
    // With groups, five examinees of each group pass the group count check.
    std::string data;
    for (int i = 0; i < (c.groups ? 5 : 1); ++i) data += record('2');
    for (int i = 0; i < (c.groups ? 5 : 0); ++i) data += record('1');
    run.data(data);
    ASSERT_EQ(run.pass(fmt), std::nullopt) << run.console.str();
    const auto e = run.examinees(1);
    ASSERT_EQ(e.size(), c.groups ? 10u : 1u);
    EXPECT_EQ(e[0].id, "A   B   ");
    EXPECT_EQ(e[0].group, std::vector<std::int32_t>{c.groups ? 2 : 1});
    EXPECT_EQ(e[0].weight, c.weight ? 2.0f : 1.0f);
    std::vector<float> tried, right;
    if (c.counts) {
      tried = c.forms ? std::vector<float>{3, 2, 1} : std::vector<float>{2, 1, 3};
      right = c.forms ? std::vector<float>{2.5f, 1, 0} : std::vector<float>{1, 0, 2.5f};
    } else {
      tried = {1, 1, 1};
      right = c.forms ? std::vector<float>{1, 1, 0} : std::vector<float>{1, 0, 1};
    }
    EXPECT_EQ(e[0].tried, tried);
    EXPECT_EQ(e[0].right, right);
    const float T = tried[0] + tried[1] + tried[2], R = right[0] + right[1] + right[2];
    EXPECT_EQ(e[0].test_tried, std::vector<float>{T});
    EXPECT_EQ(e[0].test_right, std::vector<float>{R});
    if (c.ext) {
      EXPECT_EQ(e[0].value, std::vector<float>{0.5f});
      EXPECT_EQ(e[0].post_sd, std::vector<float>{0.25f});
    } else {
      // Threshold 0 and dispersion 1: the plain logit of R over T - R.
      EXPECT_NEAR(e[0].value[0], std::log(R / (T - R)), 1e-6);
    }
    EXPECT_EQ(rp.NSUBJECT, c.groups ? 10 : 1);
  }
}

TEST(RDOBS, ProvisionalScoresAtTheEnds) {
  struct Case {
    float T, R, want;
  };
  const Case cases[] = {
      {10, 0, std::log(0.5f / 10.5f)}, {10, 10, std::log(10.0f / 1.0f)}, {0, 0, 0.0f},
      {4, 1, std::log(1.0f / 3.0f)}};
  for (const Case& c : cases) {
    EXPECT_NEAR(p1::provisional_score(c.T, c.R, 0.5f, 2.0f), 0.5f + 2.0f * c.want, 1e-5)
        << c.T << " " << c.R;
  }
  // A subtest with a dispersion at or below 0.01, or without items, scores
  // on the plain logit scale.
  const p1::ScoreScale s = p1::score_scale({2, 2, 0}, {1, 3, 1, 1}, {2, 8, 0.01f, 1});
  EXPECT_FLOAT_EQ(s.location[0], 2.0f);
  EXPECT_FLOAT_EQ(s.scale[0], 4.0f);
  EXPECT_EQ(s.location[1], 0.0f);
  EXPECT_EQ(s.scale[1], 1.0f);
  EXPECT_EQ(s.location[2], 0.0f);
  EXPECT_EQ(s.scale[2], 1.0f);
}

// The frequency of each alternative per item over the examinees written:
// the alternatives are the non-blank codes in the order the data first give
// them, at most NALT.  Counted here from the records themselves.
TEST(RDOBS, CountsTheAlternativesOfEveryItem) {
  PassRun run(plain_design({3, 2}));
  p1::RunContext& cx = run.cx;
  ASSERT_TRUE(cx.ws.create(600, 100));
  const std::int32_t nalt = 3;
  cx.TITLE.NALT = nalt;
  cx.WSPNTR.ALTCODES = common::CHRSPC(cx.ws, cx.out, 4, nalt);
  cx.items.ALTFREQ.assign(nalt * 5, 0.0f);
  // The fourth code, "4", finds no room; blanks are no alternative.
  const std::vector<std::string> records = {"A21 12", "B12223", "C3 214", "D44442", "E2 3 1"};
  std::string text;
  for (const std::string& r : records) text += r + "\n";
  run.data(text);
  ASSERT_EQ(run.pass("(A1,5A1)"), std::nullopt);

  std::string codes;  // the first nalt codes in order of appearance
  std::vector<float> want(nalt * 5, 0.0f);
  for (const std::string& r : records) {
    for (std::size_t j = 0; j < 5; ++j) {
      const char c = r[1 + j];
      if (c == ' ') continue;
      std::size_t a = codes.find(c);
      if (a == std::string::npos && codes.size() < static_cast<std::size_t>(nalt)) {
        a = codes.size();
        codes += c;
      }
      if (a != std::string::npos) want[j * nalt + a] += 1.0f;
    }
  }
  EXPECT_EQ(codes, "213");
  EXPECT_EQ(cx.items.ALTFREQ, want);
  const common::CharView view = cx.ws.CW4(cx.WSPNTR.ALTCODES, nalt);
  EXPECT_EQ(view.str(1), "2   ");
  EXPECT_EQ(view.str(2), "1   ");
  EXPECT_EQ(view.str(3), "3   ");
  EXPECT_FLOAT_EQ(want[0 * nalt + 0] + want[0 * nalt + 1] + want[0 * nalt + 2], 4.0f);  // item 1: 2,1,3,2
}

TEST(RDOBS, OmitAndNotPresentedKeysScoreInTheirOrder) {
  // Item 1: answer and omit key equal: omitted.  Item 2: answer and not
  // presented equal, alone in its subtest: R 1 > T 0 drops the examinee.
  PassRun run(plain_design({1, 1}));
  run.keys.reset(2, true, true);
  run.keys.at(KeyKind::Answer, 1) = Cell4{'A', ' ', ' ', ' '};
  run.keys.at(KeyKind::Omit, 1) = Cell4{'A', ' ', ' ', ' '};
  run.keys.at(KeyKind::Answer, 2) = Cell4{'B', ' ', ' ', ' '};
  run.keys.at(KeyKind::NotPresented, 2) = Cell4{'N', ' ', ' ', ' '};
  run.data("1AB\n2AN\n3AC\n");
  ASSERT_EQ(run.pass("(A1,2A1)"), std::nullopt);
  const auto e = run.examinees(1);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].right, (std::vector<float>{-1, 1}));
  EXPECT_EQ(e[0].test_right, (std::vector<float>{0, 1}));
  EXPECT_EQ(e[1].tried, (std::vector<float>{1, 0}));
  EXPECT_EQ(e[1].right, (std::vector<float>{-1, 0}));
  EXPECT_EQ(e[2].right, (std::vector<float>{-1, 0}));

  run.keys.at(KeyKind::NotPresented, 2) = Cell4{'B', ' ', ' ', ' '};
  run.data("1AB\n2AC\n");
  ASSERT_EQ(run.pass("(A1,2A1)"), std::nullopt);
  EXPECT_EQ(run.examinees(1).size(), 1u);
  EXPECT_NE(run.listing().find(" *****  WARNING: SUBJECT #       1 SKIPPED BECAUSE OF SUBTEST #"
                               "       2  *****\n*****  NUMBER RIGHT      1.00 EXCEEDS NUMBER"
                               " TRIED      0.00*****"),
            std::string::npos)
        << run.listing();
}

TEST(RDOBS, RecordsPassedOverAndTheGroupRule) {
  // Three groups, personalized over two main tests: a group field out of
  // range on either test refuses the examinee, with the group warning.
  PassRun run(plain_design({1, 1}, 1, 3));
  p1::RUNPAR& rp = run.cx.RUNPAR;
  rp.PERSONAL = true;
  run.cx.FILUNT.DATATYPE = 2;
  std::string data;
  const char* recs[] = {"A05 1.01", "B25 1.01", "C12 0.01", "D12-1.01", "E12    1"};
  for (const char* r : recs) data += std::string(r) + "\n";
  for (int i = 0; i < 15; ++i) data += "F" + std::to_string(1 + i % 3) + std::to_string(1 + i % 3) + " 1.011\n";
  run.data(data);
  ASSERT_EQ(run.pass("(A1,2I1,F4.1,2A1)"), std::nullopt);
  EXPECT_EQ(rp.NSUBJECT, 15);
  const std::string l = run.listing();
  EXPECT_NE(l.find(" **** WARNING  SUBJECT SKIPPED BECAUSE GROUP NUMBER IS OUT OF RANGE FOR ALL"
                   " SUBTESTS.\n               SUBJECT #     1,  ID:A\n"),
            std::string::npos)
        << run.listing();
  EXPECT_NE(l.find(" **** WARNING  SUBJECT SKIPPED BECAUSE GROUP NUMBER IS OUT OF RANGE FOR SOME"
                   " SUBTESTS.\n               SUBJECT #     2,  ID:B\n"),
            std::string::npos)
        << run.listing();
  EXPECT_NE(l.find("        20 OBSERVATIONS READ FROM FILE:   d.dat\n"
                   "        15 OBSERVATIONS WRITTEN TO FILE:  mf.dat\n"),
            std::string::npos)
        << run.listing();
  EXPECT_NE(l.find("             GROUP   3    GROUP3        5 OBSERVATIONS\n\n"
                   "           SUBTEST   2    T2      \n"),
            std::string::npos)
        << run.listing();
  for (const auto& e : run.examinees(1)) {
    for (std::int32_t g : e.group) EXPECT_TRUE(g >= 1 && g <= 3);
  }
}

TEST(RDOBS, TakeFormsAndTheEndOfTheData) {
  PassRun run(plain_design({2}, 2));
  run.design.positions = 2;
  p1::RUNPAR& rp = run.cx.RUNPAR;
  rp.NTAKE = 3;
  // TAKE counts the records passed over: D is never read.
  run.data("A011\nB311\nC211\nD111\n");
  ASSERT_EQ(run.pass("(A1,I1,2A1)"), std::nullopt);
  EXPECT_EQ(rp.NSUBJECT, 1);
  EXPECT_NE(run.listing().find(" **** WARNING  SUBJECT SKIPPED BECAUSE FORM NUMBER IS OUT OF RANGE\n"
                               "               SUBJECT #     1,  ID:A\n"),
            std::string::npos)
        << run.listing();

  // A blank identification ends the data; in a file of its own the records
  // after it are reported.
  PassRun two(plain_design({2}));
  two.data("A11\nB10\n   \nC11\n\nD00\n");
  ASSERT_EQ(two.pass("(A1,2A1)"), std::nullopt);
  EXPECT_EQ(two.cx.RUNPAR.NSUBJECT, 2);
  EXPECT_NE(two.listing().find(" **** WARNING  A RECORD WITH A BLANK IDENTIFICATION ENDED THE DATA\n"
                               "      AFTER          2 RECORDS;          2 FURTHER RECORDS OF THE FILE\n"),
            std::string::npos)
        << two.listing();
}

// Without >INPUT TAKE the pass reads no more records than the cap (999999;
// lowered here so that a few records pass it) and says how many it left;
// TAKE reads as many as it gives.
TEST(RDOBS, ReadsNoMoreThanTheCapWithoutTake) {
  struct Case {
    int records, take, subjects;
    const char* warning;  // nullptr: none
  };
  const common::ScopedExamineeCap cap(3);
  for (const Case& c : {Case{5, 0, 3,
                             " **** WARNING  WITHOUT >INPUT TAKE ONLY THE FIRST          3 RECORDS\n"
                             "      OF THE DATA ARE READ;          2 FURTHER RECORDS OF THE FILE\n"
                             "      WERE NOT USED ****\n"},
                        Case{3, 0, 3, nullptr}, Case{2, 0, 2, nullptr}, Case{6, 5, 5, nullptr},
                        Case{6, 6, 6, nullptr}}) {
    PassRun run(plain_design({1}));
    run.cx.RUNPAR.NTAKE = c.take;
    std::string data;
    for (int i = 0; i < c.records; ++i) data += i % 2 ? "A1\n" : "B0\n";
    run.data(data);
    ASSERT_EQ(run.pass("(A1,A1)"), std::nullopt) << c.records << ' ' << c.take;
    EXPECT_EQ(run.cx.RUNPAR.NSUBJECT, c.subjects) << c.records << ' ' << c.take;
    const std::string l = run.listing();
    EXPECT_EQ(l.find("NOT USED") == std::string::npos, c.warning == nullptr) << l;
    if (c.warning != nullptr) {
      EXPECT_NE(l.find(c.warning), std::string::npos) << l;
      EXPECT_NE(run.console.str().find("FURTHER RECORDS OF THE FILE"), std::string::npos);
    }
  }
}

// A data file of its own is read in batches of records shared among the
// run's threads: what the pass writes and says is the same on one thread and
// on three, and the same as the record-at-a-time pass of inline data says
// (less the report of the records after the blank identification, which
// only a file of its own gives): skipped records warned in order across the
// batches, the lines read ahead after the blank identification counted with
// the rest of the file.
TEST(RDOBS, LongFilesInBatchesOnAnyThreadCount) {
  std::string data;
  for (int i = 1; i <= 16400; ++i) {
    if (i == 16381) {
      data += "    \n";
      continue;
    }
    data += static_cast<char>('A' + i % 26);
    data += i % 4000 == 7 ? '3' : static_cast<char>('1' + i % 2);
    // Codes first given far into the file, one of them past the room for
    // four alternatives.
    data += i == 5000 ? "17\n" : i == 5001 ? "3 \n" : i == 10000 ? "99\n" : i % 3 ? "10\n" : "01\n";
  }
  const char* was = std::getenv("KVQ_THREADS");
  const std::string saved = was != nullptr ? was : "";
  struct Out {
    std::string listing, master, codes;
    std::vector<float> freq;
    std::int32_t subjects = 0;
  };
  constexpr std::int32_t nalt = 4;
  auto run_pass = [&](const char* threads, bool inline_data) {
    ::setenv("KVQ_THREADS", threads, 1);
    PassRun run(plain_design({2}, 1, 2));
    EXPECT_TRUE(run.cx.ws.create(600, 100));
    run.cx.TITLE.NALT = nalt;
    run.cx.WSPNTR.ALTCODES = common::CHRSPC(run.cx.ws, run.cx.out, 4, nalt);
    run.cx.items.ALTFREQ.assign(nalt * 2, 0.0f);
    run.data(data);
    if (inline_data) {
      run.cx.FILUNT.CMDUNIT = run.cx.FILUNT.DFUNIT;
      run.cx.FILNAM.CMDNAME = run.cx.FILNAM.DFNAME;
    }
    EXPECT_EQ(run.pass("(A1,I1,2A1)"), std::nullopt);
    run.cx.units.records(1).flush();
    // The stamp taken as the file was written is the one read back.
    EXPECT_EQ(run.cx.units.records(1).file().written_sum(), common::t99::file_sum(run.dir / "mf.dat"));
    std::string codes;
    for (std::int32_t a = 1; a <= nalt; ++a) codes += run.cx.ws.CW4(run.cx.WSPNTR.ALTCODES, nalt).str(a).substr(0, 1);
    return Out{run.listing(), get_file(run.dir / "mf.dat"), codes, run.cx.items.ALTFREQ, run.cx.RUNPAR.NSUBJECT};
  };
  const Out one = run_pass("1", false), three = run_pass("3", false), single = run_pass("3", true);
  if (was != nullptr) {
    ::setenv("KVQ_THREADS", saved.c_str(), 1);
  } else {
    ::unsetenv("KVQ_THREADS");
  }
  EXPECT_EQ(one.subjects, 16380 - 5);
  EXPECT_EQ(one.listing, three.listing);
  EXPECT_EQ(one.master, three.master);
  EXPECT_EQ(one.master, single.master);
  // The alternatives: 1, 0, 7 and 3 in the order the data first give them
  // (9 finds no room), counted over the examinees written.
  std::vector<float> want(nalt * 2, 0.0f);
  const std::string codes = "1073";
  for (int i = 1; i < 16381; ++i) {
    if (i % 4000 == 7) continue;
    const std::string r = i == 5000 ? "17" : i == 5001 ? "3 " : i == 10000 ? "99" : i % 3 ? "10" : "01";
    for (std::size_t j = 0; j < 2; ++j) {
      if (const std::size_t a = codes.find(r[j]); r[j] != ' ' && a != std::string::npos) want[j * nalt + a] += 1.0f;
    }
  }
  EXPECT_EQ(one.codes, codes);
  EXPECT_EQ(one.freq, want);
  EXPECT_EQ(three.codes, codes);
  EXPECT_EQ(three.freq, want);
  EXPECT_EQ(single.codes, codes);
  EXPECT_EQ(single.freq, want);
  const std::string blank =
      "\n **** WARNING  A RECORD WITH A BLANK IDENTIFICATION ENDED THE DATA\n"
      "      AFTER      16380 RECORDS;         19 FURTHER RECORDS OF THE FILE\n"
      "      WERE NOT READ ****\n";
  std::string l = one.listing;
  const std::size_t at = l.find(blank);
  ASSERT_NE(at, std::string::npos) << l;
  EXPECT_EQ(l.erase(at, blank.size()), single.listing);
  EXPECT_NE(l.find("SUBJECT #  8007,  ID:"), std::string::npos) << l;
}

TEST(RDOBS, StopsWithTheirMessages) {
  {
    // A record that does not fit its format names its record number.
    PassRun run(plain_design({2}));
    run.cx.FILUNT.DATATYPE = 2;
    run.data("A 1.011\nB x.511\n");
    EXPECT_EQ(run.pass("(A1,F4.1,2A1)"), "RUN ABORTED");
    const std::string l = run.listing();
    EXPECT_NE(l.find(" ***** RESPONSE RECORD          2 OF FILE d.dat\n"
                     "       DOES NOT FIT THE DATA FORMAT: COLUMN    2, FIELD ' x.5'\n"),
              std::string::npos) << l;
  }
  {
    PassRun run(plain_design({2}));
    run.cx.FILUNT.DATATYPE = 2;
    run.data("A 0.011\n");
    EXPECT_EQ(run.pass("(A1,F4.1,2A1)"), "");
    EXPECT_NE(run.listing().find(" ***** THERE ARE NO VALID OBSERATIONS; JOB ABORTED *****"),
              std::string::npos)
        << run.listing();
    EXPECT_TRUE(run.examinees(1).empty());
  }
  {
    // Group 2 has four examinees.
    PassRun run(plain_design({1}, 1, 2));
    run.data("A11\nB11\nC11\nD11\nE11\nF21\nG21\nH21\nI21\n");
    EXPECT_EQ(run.pass("(A1,I1,A1)"), "    JOB ABORTED");
    EXPECT_NE(run.listing().find("             GROUP   2    GROUP2        4 OBSERVATIONS\n\n"
                                 " **** A GROUP HAS FEWER THAN FIVE OBSERVATIONS\n"),
              std::string::npos)
        << run.listing();
  }
}

TEST(RDOBS, ExternalPosteriorSummary) {
  PassRun run(plain_design({1}));
  run.cx.RUNPAR.EXTPOST = true;
  run.cx.FILUNT.DATATYPE = 2;
  // The first record is passed over (weight 0): the extremes are those of
  // the examinees written.
  run.data("A 9.0 9.0 0.01\nB 1.0 0.5 1.01\nC 3.0 1.5 3.01\n");
  ASSERT_EQ(run.pass("(A1,2F4.1,F4.1,A1)"), std::nullopt);
  // Weighted: mean (1 + 9) / 4 = 2.5, S.D. sqrt((1 + 27) / 4 - 6.25) = 0.866,
  // root mean square S.D. sqrt((0.25 + 6.75) / 4) = 1.323.
  const std::string l = run.listing();
  EXPECT_NE(l.find(" TEST:      T1      \n MEAN:      2.500\n S.D.:      0.866\n"
                   " MIN.:      1.000\n MAX.:      3.000\n"),
            std::string::npos) << l;
  EXPECT_NE(l.find(" MEAN:      1.323\n MIN.:      0.500\n MAX.:      1.500\n"), std::string::npos)
        << run.listing();
}

// The rule of one cell, which the scalar paths take (the rest after the
// vector lanes, and the items of a record whose test is not in consecutive
// cells): a table of every case, keys that coincide included.
TEST(RDOBS, OneCellScoresByTheRule) {
  struct Case {
    bool answer, not_presented, omit, np_key, om_key;
    int tried, right, counted;
  };
  const Case cases[] = {
      {false, false, false, true, true, 1, 0, 0},   // a wrong answer
      {true, false, false, true, true, 1, 1, 1},    // the right answer
      {false, true, false, true, true, 0, 0, 0},    // not presented
      {false, true, false, false, true, 1, 0, 0},   // ... without the not-presented key
      {false, false, true, true, true, 1, -1, 0},   // an omit
      {false, false, true, true, false, 1, 0, 0},   // ... without the omit key
      {true, false, true, true, true, 1, -1, 0},    // the omit key is the answer key: an omit
      {true, false, true, true, false, 1, 1, 1},    // ... without the omit key: right
      {true, true, false, true, true, 0, 1, 1},     // the not-presented key is the answer key
      {false, true, true, true, true, 0, -1, 0},    // not presented and omitted
      {true, true, true, false, false, 1, 1, 1},    // every key the answer's, none in use
  };
  const std::uint32_t cell = 0x20202031u, other = 0x20202032u;
  for (const Case& c : cases) {
    const p1::CellScore got = p1::score_cell(cell, c.answer ? cell : other, c.not_presented ? cell : other,
                                             c.omit ? cell : other, c.np_key, c.om_key);
    EXPECT_EQ(got.tried, c.tried) << c.answer << c.not_presented << c.omit << c.np_key << c.om_key;
    EXPECT_EQ(got.right, c.right) << c.answer << c.not_presented << c.omit << c.np_key << c.om_key;
    EXPECT_EQ(got.counted, c.counted) << c.answer << c.not_presented << c.omit << c.np_key << c.om_key;
  }
}

// The scoring of consecutive cells, against its rule item by item: runs of
// every length up to 23 (the vector lanes and the rest after them), cells
// drawn from the keys, blanks and cells of several characters, with and
// without the not-presented and the omit key, keys that coincide included.
TEST(RDOBS, ConsecutiveCellsScoreByTheirRule) {
  const std::vector<std::string> pool{"1   ", "2   ", "0   ", "    ", "9   ", "12  ", "A B ", std::string("\0\0\0\0", 4)};
  auto word = [](const std::string& c) {
    std::uint32_t w;
    std::memcpy(&w, c.data(), 4);
    return w;
  };
  std::uint32_t seed = 12345;
  auto draw = [&](std::size_t n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::size_t>((seed >> 16) % n);
  };
  for (int keys = 0; keys < 4; ++keys) {
    const bool np_key = (keys & 1) != 0, om_key = (keys & 2) != 0;
    for (std::size_t n = 0; n <= 23; ++n) {
      for (int round = 0; round < 20; ++round) {
        std::string cells;
        std::vector<std::uint32_t> answer(n), np(n), omit(n);
        for (std::size_t i = 0; i < n; ++i) {
          cells += pool[draw(pool.size())];
          answer[i] = word(pool[draw(3)]);
          np[i] = word(pool[draw(5)]);
          omit[i] = round % 5 == 0 ? answer[i] : word(pool[draw(5)]);
        }
        std::vector<float> tried(n + 1, 7.0f), right(n + 1, 7.0f);
        int tried_sum = 3, right_sum = 4;
        p1::score_cells(cells.data(), {answer.data(), np.data(), omit.data()}, n, np_key, om_key, tried.data(),
                        right.data(), tried_sum, right_sum);
        int want_tried = 3, want_right = 4;
        for (std::size_t i = 0; i < n; ++i) {
          const std::uint32_t w = word(cells.substr(4 * i, 4));
          const bool is_np = np_key && w == np[i], is_omit = om_key && w == omit[i];
          const float t = is_np ? 0.0f : 1.0f, r = is_omit ? -1.0f : w == answer[i] ? 1.0f : 0.0f;
          EXPECT_EQ(std::bit_cast<std::uint32_t>(tried[i]), std::bit_cast<std::uint32_t>(t)) << n << ' ' << i;
          EXPECT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(r)) << n << ' ' << i;
          want_tried += is_np ? 0 : 1;
          want_right += r == 1.0f ? 1 : 0;
        }
        EXPECT_EQ(tried[n], 7.0f);  // nothing beyond the n items
        EXPECT_EQ(right[n], 7.0f);
        EXPECT_EQ(tried_sum, want_tried) << n;
        EXPECT_EQ(right_sum, want_right) << n;
      }
    }
  }
}

// What the pass takes of each examinee in order (his groups for the group
// counts, his posterior values and weight for their summary, the whole of
// the first two for their echo, his responses where the alternatives are
// counted record by record) is the same on one thread and on three, over
// several batches, as the record-at-a-time pass of inline data gives it:
// records without weight, with a group out of range and with responses of
// two characters among them.
TEST(RDOBS, GroupsAndPosteriorsInBatchesOnAnyThreadCount) {
  std::string data;
  for (int i = 1; i <= 2600; ++i) {
    char line[64];
    const int group = i % 997 == 5 ? 3 : 1 + i % 2;
    const float weight = i % 331 == 0 ? 0.0f : 0.5f + static_cast<float>(i % 7);
    std::snprintf(line, sizeof line, "%c%d%5.2f%5.2f%5.2f%5.2f%4.1f", 'A' + i % 26, group, (i % 13) * 0.25 - 1.5,
                  0.25 + (i % 5) * 0.1, (i % 11) * 0.3 - 1.5, 0.5 + (i % 3) * 0.1, weight);
    std::string resp;
    for (int j = 0; j < 5; ++j) resp += static_cast<char>('1' + (i * 7 + j * 3) % 3);
    if (i == 1800) resp[2] = ' ';
    data += std::string(line) + resp + (i == 1500 ? "7\n" : "\n");
  }
  const char* was = std::getenv("KVQ_THREADS");
  const std::string saved = was != nullptr ? was : "";
  struct Out {
    std::string listing, master;
    std::vector<float> freq;
  };
  auto run_pass = [&](const char* threads, bool inline_data, const char* format) {
    ::setenv("KVQ_THREADS", threads, 1);
    PassRun run(plain_design({3, 2}, 1, 2));
    p1::RunContext& cx = run.cx;
    EXPECT_TRUE(cx.ws.create(600, 100));
    cx.RUNPAR.EXTPOST = true;
    cx.FILUNT.DATATYPE = 2;
    cx.TITLE.NALT = 3;
    cx.WSPNTR.ALTCODES = common::CHRSPC(cx.ws, cx.out, 4, 3);
    cx.items.ALTFREQ.assign(3 * 5, 0.0f);
    run.data(data);
    if (inline_data) {
      cx.FILUNT.CMDUNIT = cx.FILUNT.DFUNIT;
      cx.FILNAM.CMDNAME = cx.FILNAM.DFNAME;
    }
    EXPECT_EQ(run.pass(format), std::nullopt) << run.console.str();
    cx.units.records(1).flush();
    return Out{run.listing(), get_file(run.dir / "mf.dat"), cx.items.ALTFREQ};
  };
  // A1 responses, and (the 1500th record's sixth position read into the
  // fifth item's cell) one of two characters.
  for (const char* format : {"(A1,I1,4F5.2,F4.1,5A1)", "(A1,I1,4F5.2,F4.1,4A1,A2)"}) {
    const Out one = run_pass("1", false, format), three = run_pass("3", false, format),
              single = run_pass("3", true, format);
    EXPECT_NE(one.listing.find("GROUP NUMBER IS OUT OF RANGE"), std::string::npos);
    EXPECT_NE(one.listing.find("POSTERIOR MEANS"), std::string::npos);
    EXPECT_NE(one.listing.find("OBSERVATION #     2"), std::string::npos);
    EXPECT_EQ(one.listing, three.listing) << format;
    EXPECT_EQ(one.master, three.master) << format;
    EXPECT_EQ(one.freq, three.freq) << format;
    EXPECT_EQ(one.listing, single.listing) << format;
    EXPECT_EQ(one.master, single.master) << format;
    EXPECT_EQ(one.freq, single.freq) << format;
  }
  if (was != nullptr) {
    ::setenv("KVQ_THREADS", saved.c_str(), 1);
  } else {
    ::unsetenv("KVQ_THREADS");
  }
}

}  // namespace
}  // namespace kvq::testing
