// The key block: keys of several kinds and forms from one file, the answer
// key that differs between forms, a missing key record, and the runs that
// cannot have keys.
#include <gtest/gtest.h>

#include "one/data/keys.h"
#include "pass_harness.h"

namespace kvq::testing {
namespace {

using p1::KeyKind;

std::string cell(const p1::ItemKeys& k, KeyKind kind, int j) {
  const p1::Cell4& c = k.at(kind, j);
  return std::string(c.begin(), c.end());
}

// Two forms: form 1 carries items 1 and 2, form 2 items 2 and 3 (in its
// positions 1 and 2).
void two_forms(PassRun& run) {
  run.design.form_pos = {1, 2, 0, 0, 1, 2};
  run.design.positions = run.design.nto = 2;
  run.cx.RUNPAR.KFUNIT = run.cx.RUNPAR.OFUNIT = 15;
}

std::optional<std::string> keys_then_data(PassRun& run, const std::string& format) {
  try {
    p1::read_keys(run.cx, common::Layout(format), run.design, run.keys);
  } catch (const common::PhaseStop& s) {
    return s.text;
  }
  return run.pass(format);
}

TEST(RDKEYS, KindsAndFormsShareOneFileInOrder) {
  PassRun run(plain_design({3}, 2));
    two_forms(run);
  // Form 1 answer, omit; form 2 answer, omit; then the data.
  run.data("K1AB\nK199\nK2BC\nK288\nX1A9\nY2B8\n");
  ASSERT_EQ(keys_then_data(run, "(A1,I1,2A1)"), std::nullopt) << run.listing();
  EXPECT_EQ(cell(run.keys, KeyKind::Answer, 1), "A   ");
  EXPECT_EQ(cell(run.keys, KeyKind::Answer, 2), "B   ");
  EXPECT_EQ(cell(run.keys, KeyKind::Answer, 3), "C   ");
  // The later form's omit code wins without a message.
  EXPECT_EQ(cell(run.keys, KeyKind::Omit, 1), "9   ");
  EXPECT_EQ(cell(run.keys, KeyKind::Omit, 2), "8   ");
  EXPECT_EQ(cell(run.keys, KeyKind::Omit, 3), "8   ");
  EXPECT_TRUE(run.keys.cell[1].empty());  // no not-presented key
  const auto e = run.examinees(1);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].right, (std::vector<float>{1, 0, 0}));   // 9 is no longer item 2's omit code
  EXPECT_EQ(e[1].right, (std::vector<float>{0, 1, -1}));
  EXPECT_NE(run.listing().find("\n\n\n KEY SPECIFICATIONS\n ==================\n\n\n\n FORM    1\n"
                               " ----------\n\n ANSWER KEY:\n\n AB\n\n OMIT KEY:\n\n 99\n\n\n"
                               " FORM    2\n"),
            std::string::npos)
      << run.listing();
}

TEST(RDKEYS, StopsAndRefusals) {
  {
    PassRun run(plain_design({3}, 2));
    two_forms(run);
    run.data("K1AB\nK199\nK2DC\nK288\n");
    EXPECT_EQ(keys_then_data(run, "(A1,I1,2A1)"), "RUN ABORTED");
    EXPECT_NE(run.listing().find("\n THE KEY FOR ITEM  I02     IN FORM   2\n"
                                 " IS NOT THE SAME AS ITS KEY IN AN\n EARLIER FORM\n\n"
                                 " PLEASE CORRECT THE KEY AND RERUN THE PROGRAM\n"),
              std::string::npos);
  }
  {
    PassRun run(plain_design({3}, 2));
    two_forms(run);
    run.data("K1AB\nK199\nK2BC\n");
    EXPECT_EQ(keys_then_data(run, "(A1,I1,2A1)"), "RUN ABORTED");
    EXPECT_NE(run.listing().find(" OMIT KEY:\n EXPECTED BUT NOT FOUND.\n"), std::string::npos);
  }
  {
    // Number-tried data have no response characters to key.
    PassRun run(plain_design({2}));
    run.cx.RUNPAR.KFUNIT = 15;
    run.cx.FILUNT.DATATYPE = 3;
    run.data("K 1.0 1.0 1.0 1.0\n");
    EXPECT_EQ(keys_then_data(run, "(A1,4F4.1)"), "RUN ABORTED");
    EXPECT_NE(run.listing().find(" ***** KEYS CANNOT BE USED WITH NUMBER-TRIED, NUMBER-RIGHT"),
              std::string::npos);
  }
  {
    // A form longer than a record's response fields.
    PassRun run(plain_design({3}, 2));
    two_forms(run);
    run.design.positions = 3;
    run.data("");
    EXPECT_EQ(keys_then_data(run, "(A1,I1,2A1)"), "RUN ABORTED");
    EXPECT_NE(run.listing().find(" ***** A FORM OF     3 ITEMS IS LONGER THAN THE     2 RESPONSE"),
              std::string::npos);
  }
}

// A key record shorter than the format reads as blanks where it ends: the
// run goes on, and says which answer keys are blank.
TEST(RDKEYS, AShortAnswerKeyIsTold) {
  PassRun run(plain_design({3}));
  run.cx.RUNPAR.KFUNIT = 15;
  run.data("KA\nX1AB\n");
  ASSERT_EQ(keys_then_data(run, "(A1,3A1)"), std::nullopt) << run.listing();
  EXPECT_EQ(cell(run.keys, KeyKind::Answer, 1), "A   ");
  EXPECT_NE(run.listing().find(" ***** WARNING: THE ANSWER KEY OF FORM   1 IS BLANK FOR    2"
                               " ITEMS (THE FIRST: I02):"),
            std::string::npos)
      << run.listing();
}

TEST(RDKEYS, WithoutKeysEveryAnswerIsOne) {
  PassRun run(plain_design({2}));
  run.data("A10\n");
  ASSERT_EQ(keys_then_data(run, "(A1,2A1)"), std::nullopt);
  EXPECT_EQ(cell(run.keys, KeyKind::Answer, 2), "1   ");
  EXPECT_EQ(run.listing().find("KEY SPECIFICATIONS"), std::string::npos);
  EXPECT_EQ(run.examinees(1)[0].right, (std::vector<float>{1, 0}));
}

}  // namespace
}  // namespace kvq::testing
