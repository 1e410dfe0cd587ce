// Whole phase-2 runs whose final table must be the item parameter file.  A
// run whose Newton cycles find no step that lowers -2 log L (a nearly flat
// item among five ordinary ones, generated here): the cycles end with the
// best estimates and one note, and the final table and the item parameter
// file hold the same estimates.  A one-parameter survey whose best common
// slope is 0.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>
#include <regex>

#include "calib_fixture.h"
#include "job2_harness.h"

namespace kvq::testing {
namespace {

using common::ItemParamFile;
using common::kIntercept;
using common::kSlope;
using common::kThreshold;

std::vector<double> values_of(const std::string& text, const std::regex& re) {
  std::vector<double> v;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back(std::stod((*it)[1]));
  return v;
}

// The final table's rows (intercept, slope, threshold) by item name.  A
// threshold beyond its field (a slope near 0) is shown as asterisks: NaN
// here.
std::map<std::string, std::array<double, 3>> table_rows(const std::string& listing) {
  const std::regex row(R"(\n (ITEM\d{4}) \| +(-?\d+\.\d+) +\| +(-?\d+\.\d+) +\| *(-?\d+\.\d+|\*+) +\|)");
  std::map<std::string, std::array<double, 3>> table;
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), row); it != std::sregex_iterator(); ++it) {
    const std::string b = (*it)[4];
    table[(*it)[1]] = {std::stod((*it)[2]), std::stod((*it)[3]), b[0] == '*' ? std::nan("") : std::stod(b)};
  }
  return table;
}

// Every item of the file holds what the table shows; an item whose slope
// is 0.01 or less is marked not calibrated (left out of scoring), and a
// threshold the table cannot show is 0.
void expect_file_is_table(const ItemParamFile& f, std::map<std::string, std::array<double, 3>> table) {
  for (const common::ItemRecord& it : f.items) {
    ASSERT_TRUE(table.count(it.name)) << it.name;
    const std::array<double, 3>& t = table[it.name];
    EXPECT_NEAR(t[0], it.values[kIntercept], 0.0006) << it.name;
    EXPECT_NEAR(t[1], it.values[kSlope], 0.0006) << it.name;
    if (std::isnan(t[2]))
      EXPECT_EQ(it.values[kThreshold], 0.0) << it.name;
    else  // the table shows the threshold in single precision
      EXPECT_NEAR(t[2], static_cast<float>(it.values[kThreshold]), 0.0006) << it.name;
    EXPECT_EQ(it.mark, it.values[kSlope] <= 0.01 ? ' ' : '1') << it.name;
  }
}

// The flat item (its best slope in the sample below 0, its slope held
// above the floor): the Newton steps move the rest of the item while the
// slope keeps its bound, and the cycles converge below the EM solution
// (cutting the whole item's step there, no step lowered -2 log L and the
// run kept the EM solution, 0.074 higher).
TEST(NewtonCyclesRun, TheFlatItemsCyclesConvergeBelowTheEmSolution) {
  const p2::CalibData data = p2::testing::flat_item_data(1005, 13u);
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.normal = false;
  job.tests = {{"SURVEY", 6}};
  job.examinees = data.count();
  job.command = ">CALIB NQPT=121, NSD=12, CYCLES=2000, NEWTON=20, CRIT=0.00001, NOSPRIOR;\n";
  job.response = [&](int e, int j) {
    return data.right(e, j - 1) > 0.5f ? 1 : 0;
  };
  const Run2 r = run_job2(dir, job);
  ASSERT_EQ(r.status, 0) << r.console;

  for (const std::string* text : {&r.listing, &r.console}) {
    EXPECT_FALSE(contains(*text, "NO NEWTON STEP LOWERS"));
    EXPECT_FALSE(contains(*text, "CONVERGENCE HAS NOT BEEN REACHED"));
  }

  // -2 log L of the EM solution (the first Newton cycle's line) never rises
  // to the end of the run.
  const std::vector<double> nw = values_of(r.listing, std::regex(R"(-2 LOG LIKELIHOOD: +(\d+\.\d+))"));
  ASSERT_FALSE(nw.empty());
  p2::testing::expect_never_rises(nw.front(), nw, 0.001);
  EXPECT_LT(nw.back(), nw.front() - 0.05);

  // The final table's rows (intercept, slope, threshold) against the file.
  // Every item, the flat one too.
  const ItemParamFile f = read_items(dir);
  ASSERT_EQ(f.items.size(), 6u);
  expect_file_is_table(f, table_rows(r.listing));
}

// A survey of 54 whose every respondent agreed with four of the eight
// statements: the sum score tells nothing, and the best common slope is 0.
// The listing says so item by item, and with no item of the only test
// left calibrated the phase stops: phase 3 could not score the test.  The
// item parameter file holds what the listing says, the final table's
// estimates marked not calibrated (it kept the starting values, slope 1
// against the table's 0.000), and the temporary plot file that phase 1 left
// is gone, as at a normal end (it was left behind).
TEST(ItemFileRun, CommonSlopeOfZeroLeavesNoItemAndStops) {
  std::mt19937_64 rng(54u);
  std::vector<int> resp(54 * 8, 0);
  for (int e = 0; e < 54; ++e) {
    std::array<int, 8> order = {0, 1, 2, 3, 4, 5, 6, 7};
    std::shuffle(order.begin(), order.end(), rng);
    for (int k = 0; k < 4; ++k) resp[static_cast<std::size_t>(e * 8 + order[static_cast<std::size_t>(k)])] = 1;
  }
  TempDir dir;
  Job2 job;
  job.engine = true;
  job.normal = false;
  job.nparm = 1;
  job.tests = {{"SURVEY", 8}};
  job.examinees = 54;
  job.command = ">CALIB NQPT=41, CYCLES=500, NEWTON=10, CRIT=0.00001;\n";
  job.response = [&](int e, int j) { return resp[static_cast<std::size_t>(e * 8 + j - 1)]; };
  job.write(dir);
  put_file(dir / "kqxtmp_file", " TEMP ICC FILE\n");  // as phase 1 leaves it
  const Run2 r = run_kvq2_in(dir, {"job"}, true);
  ASSERT_EQ(r.status, 1) << r.console;
  const ItemParamFile f = read_items(dir);
  ASSERT_EQ(f.items.size(), 8u);
  expect_file_is_table(f, table_rows(r.listing));
  EXPECT_FALSE(std::filesystem::exists(dir / "kqxtmp_file"));
  EXPECT_TRUE(contains(r.listing, " ***** NO ITEM OF SUBTEST SURVEY   ENDS CALIBRATED (EVERY SLOPE 0.01\n"))
      << r.listing;
  EXPECT_FALSE(contains(r.listing, "BYTES OF NUMERICAL WORKSPACE USED"));
  const std::regex note(R"(\*\*\*\*\* ITEM: +\d OF SUBTEST SURVEY  : SLOPE 0\.01 OR LESS; THE ITEM\n +PARAMETER FILE HOLDS ITS ESTIMATES, MARKED NOT CALIBRATED \*\*\*\*\*)");
  EXPECT_EQ(std::distance(std::sregex_iterator(r.listing.begin(), r.listing.end(), note), std::sregex_iterator()), 8);
}

// An item that parts the examinees at one ability with no error (everyone
// below 0.3 wrong, everyone above right) among twelve ordinary ones, without
// the slope prior: its slope has no finite maximum.  However the cycles end
// short of the criterion the listing says that the slope has no finite
// maximum and that the slope prior bounds it, not that more cycles may
// settle it, and the standard errors' note names the slope rather than
// reasons that do not hold:
//  - the Newton cycles raise it by the step limit each cycle and run out
//    (800 examinees);
//  - with 100 examinees (two samples) no Newton step lowers -2 log L at a
//    slope of 200 to 350 (the note had given no reason there, nor the
//    S.E.s' note; on the second sample a search that kept its radius after
//    a refused trial had repeated that trial without end);
//  - EM cycles alone run out as it rises (the note had advised more EM
//    cycles).
// The test's own -2 log L (on the run's 21 points of N(0, 1) over -4 to 4,
// no final adjustment, from the item parameter file's estimates) at twice
// and four times the slope, the item's threshold at its best, is no higher,
// where an ordinary item's doubled slope costs much; with the slope prior
// the note is not given.
TEST(NewtonCyclesRun, ASlopeWithoutAMaximumIsNamedSo) {
  constexpr int kItems = 13, kStep = 5;
  struct Case {
    const char* name;
    int people;
    std::uint64_t seed;
    const char* calib;  // the >CALIB keywords beside the common ones
    bool refused;       // the Newton cycles end "NO NEWTON STEP LOWERS"
  };
  const Case cases[] = {
      {"Newton cycles run out", 800, 86u, "NEWTON=20, NOSPRIOR", false},
      {"no Newton step lowers", 100, 6u, "NEWTON=20, NOSPRIOR", true},
      {"EM cycles alone run out", 800, 86u, "NEWTON=0, NOSPRIOR", false},
      {"no Newton step lowers, a second sample", 100, 4u, "NEWTON=20, NOSPRIOR", true},
      {"slope prior", 800, 86u, "NEWTON=20", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool sprior = std::string(c.calib).find("NOSPRIOR") == std::string::npos;
    const int people = c.people;
    std::mt19937_64 rng(c.seed);
    std::normal_distribution<double> z(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<int> resp(static_cast<std::size_t>(people * kItems));
    for (int e = 0; e < people; ++e) {
      const double th = z(rng);
      for (int j = 1; j <= kItems; ++j) {
        const double b = -1.5 + 0.25 * (j - 1), a = 0.8 + 0.05 * j;
        resp[static_cast<std::size_t>(e * kItems + j - 1)] =
            j == kStep ? (th > 0.3 ? 1 : 0) : (u(rng) < 1.0 / (1.0 + std::exp(-a * (th - b))) ? 1 : 0);
      }
    }
    TempDir dir;
    Job2 job;
    job.engine = true;
    job.normal = false;
    job.tests = {{"STEP", kItems}};
    job.examinees = people;
    job.command = std::string(">CALIB NQPT=21, CYCLES=50, CRIT=0.001, NOADJUST, ") + c.calib + ";\n";
    job.response = [&](int e, int j) { return resp[static_cast<std::size_t>(e * kItems + j - 1)]; };
    const Run2 r = run_job2(dir, job);
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(contains(r.listing, "NO NEWTON STEP LOWERS"), c.refused);
    if (sprior) {
      EXPECT_FALSE(contains(r.listing, "NO FINITE MAXIMUM"));
      continue;
    }
    for (const std::string* text : {&r.listing, &r.console}) {
      EXPECT_TRUE(contains(*text, "       ITEM0005'S SLOPE\n       -2 LOG LIKELIHOOD IS NO HIGHER AT TWICE, FOUR AND EIGHT\n"
                                  "       TIMES THE SLOPE: THE SLOPE HAS NO FINITE MAXIMUM ON THESE DATA\n") ||
                  contains(*text, "       ITEM0005'S INTERCEPT\n       -2 LOG LIKELIHOOD IS NO HIGHER AT TWICE, FOUR AND EIGHT\n"
                                  "       TIMES THE ITEM'S SLOPE: THE SLOPE HAS NO FINITE MAXIMUM ON THESE DATA\n"))
          << *text;
      EXPECT_TRUE(contains(*text, "A PRIOR ON THE SLOPES (>CALIB SPRIOR)\n       BOUNDS IT"));
      EXPECT_FALSE(contains(*text, "MAY SETTLE IT"));
      EXPECT_FALSE(contains(*text, "FEWER\n       EXAMINEES THAN PARAMETERS"));
    }
    // The standard errors' note names the slope: that of the observed
    // information where it came, else its own under the final table.
    EXPECT_TRUE(contains(r.listing, "(ITEM0005'S SLOPE HAS NO FINITE MAXIMUM; ITS STANDARD ERROR TELLS") !=
                contains(r.listing, "\n NOTE: ITEM0005'S SLOPE HAS NO FINITE MAXIMUM (THE NOTE AFTER THE CYCLES):\n"
                                    " ITS STANDARD ERROR, AND ITS INTERCEPT'S, TELL NOTHING.\n"))
        << r.listing;

    // The test's own -2 log L from the file's estimates: every examinee's
    // likelihood of the other items at each point, then item j at slope
    // m a and its best threshold (golden sections).
    const ItemParamFile f = read_items(dir);
    ASSERT_EQ(f.items.size(), static_cast<std::size_t>(kItems));
    constexpr int kQ = 21;
    std::vector<double> x(kQ), w(kQ);
    for (int k = 0; k < kQ; ++k) {
      x[static_cast<std::size_t>(k)] = -4.0 + 8.0 * k / (kQ - 1);
      w[static_cast<std::size_t>(k)] = std::exp(-0.5 * x[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(k)]);
    }
    auto prob = [](double a, double d, double t) { return 1.0 / (1.0 + std::exp(-(a * t + d))); };
    auto best_m2ll = [&](int item, double m) {
      const auto iu = static_cast<std::size_t>(item - 1);
      std::vector<double> rest(static_cast<std::size_t>(people * kQ), 1.0);
      for (int e = 0; e < people; ++e)
        for (int k = 0; k < kQ; ++k)
          for (int j = 0; j < kItems; ++j) {
            if (j == item - 1) continue;
            const common::ItemRecord& it = f.items[static_cast<std::size_t>(j)];
            const double p = prob(it.values[kSlope], it.values[kIntercept], x[static_cast<std::size_t>(k)]);
            rest[static_cast<std::size_t>(e * kQ + k)] *= resp[static_cast<std::size_t>(e * kItems + j)] ? p : 1.0 - p;
          }
      const double a = m * f.items[iu].values[kSlope];
      auto m2ll = [&](double b) {
        double ll = 0.0;
        for (int e = 0; e < people; ++e) {
          double s = 0.0;
          for (int k = 0; k < kQ; ++k) {
            const double p = prob(a, -a * b, x[static_cast<std::size_t>(k)]);
            s += w[static_cast<std::size_t>(k)] * rest[static_cast<std::size_t>(e * kQ + k)] *
                 (resp[static_cast<std::size_t>(e * kItems) + iu] ? p : 1.0 - p);
          }
          ll += std::log(s);
        }
        return -2.0 * ll;
      };
      const double b0 = f.items[iu].values[kThreshold];
      return p2::testing::golden_minimum(m2ll, b0 - 0.5, b0 + 0.5, 50);
    };
    const double at = best_m2ll(kStep, 1.0), twice = best_m2ll(kStep, 2.0), four = best_m2ll(kStep, 4.0);
    EXPECT_LE(twice, at + 0.01);
    EXPECT_LE(four, twice + 0.01);
    EXPECT_GT(best_m2ll(1, 2.0), best_m2ll(1, 1.0) + 1.0);
  }
}

}  // namespace
}  // namespace kvq::testing
