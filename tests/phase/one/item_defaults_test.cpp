// The item defaults and the small lookups, on a run context of our own: the
// default names, the guessing default, the marks and the subtest names.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "one/commands/item_readers.h"
#include "one/commands/item_stats.h"

using namespace kvq::p1;
using kvq::common::CharView;

namespace {

// A run context with the subtest tables of `lengths` and the kept blocks
// that the item defaults fill.
struct SmallRun {
  // Must stay ahead of cx, which is constructed on this stream: members are initialised in the
  // order of their declaration.
  std::ostringstream console;
  RunContext cx{console};

  // The counts are set first because the sizes of the blocks and tables below come from them.
  // Build an ItemBlocks only on the finished object, since it works from the pointers stored here.
  SmallRun(const std::vector<std::int32_t>& lengths, const std::vector<std::int32_t>& varflag,
      std::int32_t nparm, std::int32_t nalt, std::int32_t model = 0, std::int32_t ngroup = 1) {
    RUNPAR& rp = cx.RUNPAR;
    // A constructor cannot use the ASSERT macros, which return from the function, so a failure
    // here is recorded and the set-up goes on.
    EXPECT_TRUE(cx.ws.create(1000, 1000));
    rp.NTEST = static_cast<std::int32_t>(lengths.size());
    rp.NTOTAL = 0;
    for (std::int32_t n : lengths) rp.NTOTAL += n;
    rp.NPARM = nparm;
    rp.MODEL = model;
    rp.NGROUP = ngroup;
    cx.TITLE.NALT = nalt;
    cx.VARFLAG = varflag;
    WSPNTR& w = cx.WSPNTR;
    w.TESTLEN = NUMSPC(cx.ws, cx.out, 4, rp.NTEST);
    w.TESTNAME = CHRSPC(cx.ws, cx.out, 8, rp.NTEST);
    w.ITEMNAME = CHRSPC(cx.ws, cx.out, 8, rp.NTOTAL);
    w.KEYANS = CHRSPC(cx.ws, cx.out, 4, rp.NTOTAL);
    w.GROUPNAME = CHRSPC(cx.ws, cx.out, 8, rp.NGROUP);
    w.CALMARK = CHRSPC(cx.ws, cx.out, 4, rp.NTOTAL);
    for (std::size_t t = 0; t < lengths.size(); ++t) {
      // The workspace view counts from 1 and the vector from 0, hence t + 1.
      cx.ws.IW(w.TESTLEN, rp.NTEST)(static_cast<std::int32_t>(t + 1)) = lengths[t];
    }
    // The model and the number of groups decide the size of the DIF tables: 3 items and 3 groups
    // under model 2 give 9 entries, model 0 none.
    cx.items.create(rp.NTOTAL, 1, ngroup, model);
  }
};

}  // namespace

// With lengths 5, 3 and 4 the names restart at positions 6 and 9 while the item numbers run on to
// 12. The flag on subtest 2 makes the subtest after it the variant one, so the third is named
// VARIANT.
TEST(ItemDefaults, NamesOfEachSubtestStartAgain) {
  SmallRun run({5, 3, 4}, {0, 1, 0}, 2, 1000);
  const ItemBlocks b(run.cx);
  ITMDEF(run.cx, b);
  const char* names[] = {"ITEM0001", "ITEM0002", "ITEM0003", "ITEM0004", "ITEM0005", "ITEM0001",
                         "ITEM0002", "ITEM0003", "ITEM0001", "ITEM0002", "ITEM0003", "ITEM0004"};
  for (std::int32_t p = 1; p <= 12; ++p) {
    EXPECT_EQ(b.ITEMNAME.str(p), names[p - 1]);
    EXPECT_EQ(run.cx.items.ITEMNUM[static_cast<std::size_t>(p - 1)], p);
    EXPECT_EQ(run.cx.items.ITEMLIN[static_cast<std::size_t>(p - 1)], 1);
    EXPECT_EQ(b.CALMARK.str(p), "1   ");
    EXPECT_EQ(b.KEYANS.str(p), "1   ");
  }
  EXPECT_EQ(b.TESTNAME.str(1), "MAINTEST");
  EXPECT_EQ(b.TESTNAME.str(2), "MAINTEST");
  EXPECT_EQ(b.TESTNAME.str(3), "VARIANT ");
}

// Only the three-parameter model gets a guess, 1 / NALT: 0.2 for five alternatives, 0.25 for four.
// The floats are compared exactly, so the calculation must also round as before.
TEST(ItemDefaults, MarksAndGuessing) {
  struct Case {
    std::int32_t nparm, nalt;
    float guess;
  };
  for (const Case& c : {Case{3, 5, 0.2f}, Case{3, 4, 0.25f}, Case{3, 2, 0.49999997f}, Case{2, 5, 0.0f},
                        Case{1, 2, 0.0f}}) {
    SCOPED_TRACE(c.nalt);
    SmallRun run({2}, {0}, c.nparm, c.nalt);
    ITMDEF(run.cx, ItemBlocks(run.cx));
    const ItemTables& it = run.cx.items;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(it.ITEMGUE[i], c.guess);
      EXPECT_EQ(it.ITEMINT[i], kNotGiven);
      EXPECT_EQ(it.ITEMTHR[i], kNotGiven);
      // Slope and dispersion carry a mark of their own; code that asks whether a value was given
      // has to use the constant of that table.
      EXPECT_EQ(it.ITEMSLO[i], kSlopeNotGiven);
      EXPECT_EQ(it.ITEMDIS[i], kSlopeNotGiven);
      // These errors start at a true 0, unlike DIFPARSE, which starts at the not-given mark.
      for (const std::vector<float>* se : {&it.SEINT, &it.SESLO, &it.SETHR, &it.SEDIS, &it.SEGUE}) {
        EXPECT_EQ((*se)[i], 0.0f);
      }
    }
  }
  // The guess for two alternatives is not one half.
  EXPECT_NE(0.49999997f, 0.5f);
}

TEST(ItemDefaults, DifValuesMarkedPerGroup) {
  SmallRun run({3}, {0}, 2, 1000, 2, 3);
  ITMDEF(run.cx, ItemBlocks(run.cx));
  EXPECT_EQ(run.cx.items.DIFPAR, std::vector<float>(9, kNotGiven));
  EXPECT_EQ(run.cx.items.DIFPARSE, std::vector<float>(9, kNotGiven));
  SmallRun one_group({3}, {0}, 2, 1000);
  EXPECT_TRUE(one_group.cx.items.DIFPAR.empty());
}

TEST(ItemDefaults, DefaultNames) {
  std::vector<char> cells(8 * 3, ' ');
  const CharView names(cells.data(), 3, 8);
  struct Case {
    std::int32_t index;
    const char* name;
  };
  // The name has room for four digits, so the number is taken modulo 10000: item 10000 becomes
  // ITEM0000, and 10001 repeats the name of item 1.
  for (const Case& c : {Case{1, "ITEM0001"}, Case{999, "ITEM0999"}, Case{1000, "ITEM1000"},
                        Case{9999, "ITEM9999"}, Case{10000, "ITEM0000"}, Case{10001, "ITEM0001"}}) {
    // The name of index i: ITMNAM names 1..i, the last is i's.
    std::vector<char> all(8 * static_cast<std::size_t>(c.index), ' ');
    ITMNAM(c.index, CharView(all.data(), c.index, 8));
    EXPECT_EQ(std::string(all.end() - 8, all.end()), c.name);
  }
  ITMNAM(0, names);  // nothing for 0
  EXPECT_EQ(std::string(cells.begin(), cells.end()), std::string(24, ' '));
  // The third argument moves the cells, not the numbering: two names go into cells 2 and 3, the
  // last of the view, and still start at ITEM0001.
  ITMNAM(2, names, 2);  // from the second cell on
  EXPECT_EQ(std::string(cells.begin(), cells.end()), "        ITEM0001ITEM0002");
}

// Places count from 1 and 0 means not found. Of the two 3s in the table the first wins, so 3 gives
// 2.
TEST(ItemDefaults, Locate) {
  const std::vector<std::int32_t> table{5, 3, 9, 3};
  std::vector<std::int32_t> places(4, -1);
  LOCATE(std::vector<std::int32_t>{3, 9, 4, 5}, places, table);
  EXPECT_EQ(places, (std::vector<std::int32_t>{2, 3, 0, 1}));
  // An empty table finds nothing, so the two values asked for give 0; the third and fourth places
  // are left over from the call before.
  LOCATE(std::vector<std::int32_t>{3, 9}, places, {});
  EXPECT_EQ(places, (std::vector<std::int32_t>{0, 0, 0, 1}));
  LOCATE({}, places, table);  // no values: nothing changes
  EXPECT_EQ(places, (std::vector<std::int32_t>{0, 0, 0, 1}));
}

TEST(ItemDefaults, FieldsOfTheItemFile) {
  struct Case {
    double v;
    bool fits;
  };
  for (const Case& c : {Case{9999.99999, true}, Case{10000.0, false}, Case{-999.99999, true},
                        Case{-1000.0, false}, Case{0.000004, true}, Case{1e30, false}}) {
    EXPECT_EQ(fits_item_field(c.v), c.fits) << c.v;
  }
  EXPECT_EQ(intercept_of(1.2f, -0.5f), 0.6f);
  // Negating 2 x 0 would give -0.0, which prints with a minus sign.
  EXPECT_FALSE(std::signbit(intercept_of(2.0f, 0.0f)));
}
