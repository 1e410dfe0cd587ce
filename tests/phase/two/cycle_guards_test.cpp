// The safeguards of the cycles.  On items so steep that each examinee's
// posterior sits on a few points (fixtures generated here, fixed seeds) the
// EM cycles run to their criterion and end at the maximum of the marginal
// likelihood that a direct optimisation in the test finds on the same
// points, and cycles that end short of their criterion say so.  With priors
// the Newton cycles report the penalised -2 log L they lower.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>

#include "calib_fixture.h"
#include "job2_harness.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Four nearly deterministic items, 2PL, normal metric slopes 3 to 5.
const std::vector<TrueItem> kSteep = {{3.0, -0.9, 0.0}, {4.5, -0.2, 0.0}, {3.5, 0.4, 0.0}, {5.0, 1.0, 0.0}};
// Four more, a little closer together.
const std::vector<TrueItem> kSteepClose = {{5.0, -0.5, 0.0}, {4.0, -0.1, 0.0}, {3.0, 0.2, 0.0}, {4.5, 0.6, 0.0}};

// 400 examinees of N(0, 1); 121 points over [-6, 6] (NQPT=121, NSD=12).
CalibProblem steep_problem(const std::vector<TrueItem>& items, unsigned seed) {
  CalibData data;
  generate(data, items, {{0.0, 1.0, 400}}, Metric::Normal, seed);
  return make_problem(std::move(data), 1, 2, 121, -6.0, 6.0);
}

// CRIT=0.00001, no prior on the slopes (NOSPRIOR), no final rescaling.
CalibOptions steep_options(int cycles, int newton) {
  CalibOptions o;
  o.metric = Metric::Normal;
  o.cycles = cycles;
  o.newton = newton;
  o.crit = 0.00001;
  o.no_adjust = true;
  return o;
}

// The E-step forms each examinee's likelihood over the points where his
// posterior carries weight, and those points follow the estimates: with
// such steep items the -2 log L of two cycles moves with the points by more
// than rounding.  The EM cycles still run to their criterion (they ended at
// cycle 11 before, largest change 0.008, with a slope 0.30 from the maximum
// and -2 log L 0.038 above it), then the Newton cycles to theirs; the
// estimates are those of the maximum of the marginal likelihood over every
// point, found from the generating values.
TEST(EmGuard, SteepItemsReachTheCriterionAndTheMaximum) {
  CalibProblem pb = steep_problem(kSteep, 1u);
  Recorder rep;
  Cycles obs;
  const CalibSummary s = calibrate(steep_options(2000, 20), pb, obs, rep);
  EXPECT_EQ(s.em, Ended::Converged);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_LE(pb.largest_change, 0.00001);
  for (CycleRecord::Kind k : {CycleRecord::Kind::EmStopped, CycleRecord::Kind::NewtonStopped,
                              CycleRecord::Kind::NotConverged})
    EXPECT_EQ(obs.count(k), 0);

  std::vector<double> start, best;
  for (const TrueItem& it : kSteep) {
    start.push_back(it.a);
    start.push_back(-it.a * it.b);
  }
  DirectFit fit{pb, Metric::Normal, {}, {}, {}, {}};
  for (int j = 0; j < pb.nitt; ++j) {
    fit.sl.push_back(2 * j);
    fit.in.push_back(2 * j + 1);
  }
  const double top = fit.minimum(start, &best);
  EXPECT_NEAR(direct_m2ll(pb, Metric::Normal), top, 0.005);
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    EXPECT_NEAR(pb.slope[ju], best[2 * ju], 0.1) << "item " << j;
    EXPECT_NEAR(threshold(pb, j), -best[2 * ju + 1] / best[2 * ju], 0.01) << "item " << j;
  }
}

struct ShortCase {
  const char* name;
  int cycles, newton;
  Ended em, nw;  // how the EM and the Newton cycles end
  bool spoilt = false;  // the first Newton step spoilt (SpoiltNewtonStep)
};

class CyclesShortOfTheCriterion : public ::testing::TestWithParam<ShortCase> {};

// Cycles that end with the largest change above the criterion, however
// they end, say so after their last cycle: the note of the cycle limit
// follows the EM cycles and the Newton cycles alike, and the Newton cycles
// that end because no step lowers -2 log L (a first Newton step without a
// number, halved in vain).
TEST_P(CyclesShortOfTheCriterion, EndWithTheNote) {
  const ShortCase& sc = GetParam();
  CalibProblem pb = steep_problem(kSteepClose, 2u);
  CalibOptions o = steep_options(sc.cycles, sc.newton);
  SpoiltNewtonStep obs(pb);
  obs.armed = sc.spoilt;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.em, sc.em);
  EXPECT_EQ(s.newton, sc.nw);
  EXPECT_GT(pb.largest_change, 0.00001);
  using Kind = CycleRecord::Kind;
  std::size_t last_cycle = 0, last_note = 0;
  for (std::size_t i = 0; i < obs.recs.size(); ++i) {
    const Kind k = obs.recs[i].kind;
    if (k == Kind::EmCycle || k == Kind::NewtonCycle || k == Kind::NewtonStopped || k == Kind::EmStopped)
      last_cycle = i;
    if (k == Kind::NotConverged) last_note = i;
  }
  EXPECT_GT(last_note, last_cycle);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, CyclesShortOfTheCriterion,
    ::testing::Values(ShortCase{"NoEmCycleLeft", 5, 0, Ended::CycleLimit, Ended::NotRun},
                      ShortCase{"NoNewtonCycleLeft", 5, 2, Ended::CycleLimit, Ended::CycleLimit},
                      ShortCase{"NoNewtonStepLowers", 5, 20, Ended::CycleLimit, Ended::NoImprovement, true}),
    [](const auto& info) { return std::string(info.param.name); });


// Records, for every Newton step, the penalised value it reports and the
// log prior density of the estimates it started from, worked out here from
// the estimates at the start of its cycle: the beta(alpha, beta) prior on
// each asymptote and the normal prior on each log slope.
struct PriorLines : Cycles {
  void on_cycle(const CycleRecord& r, const CalibProblem& pb) override {
    Cycles::on_cycle(r, pb);
    if (r.kind == CycleRecord::Kind::CycleStart && r.newton) {
      double v = 0.0;
      for (std::size_t j = 0; j < pb.slope.size(); ++j) {
        const double c = pb.asym[j], la = std::log(pb.slope[j]) - pb.smean[j];
        v += (pb.alpha[j] - 1.0) * std::log(c) + (pb.beta[j] - 1.0) * std::log(1.0 - c);
        v -= la * la / (2.0 * pb.ssd[j] * pb.ssd[j]);
      }
      log_prior = v;
    }
    if (r.kind == CycleRecord::Kind::NewtonStep && r.has_m2ll) {
      EXPECT_TRUE(r.has_prior);
      plain.push_back(r.m2ll);
      penalised.push_back(r.m2ll_prior);
      expected.push_back(r.m2ll - 2.0 * log_prior);
    }
  }
  double log_prior = 0.0;
  std::vector<double> plain, penalised, expected;
};

// From starting values far from the items' own (slopes 1, intercepts 0),
// the EM cycles used to take an easy item's lower asymptote to its bound
// 0.5 and settle the other items around it: a step that would pass the
// bound cut the whole item's step, halving the asymptote's way there, so
// the item stood still while it crept up, and once there its slope and
// intercept stayed too.  They ended "converged" on the bound, more than 100
// above the maximum that Newton cycles from the same start reach.  The item
// step now stops the asymptote at the bound and moves the rest of the item:
// the EM cycles reach that maximum, and no asymptote ends at the bound
// (asymptote_bound_test names the items of jobs whose maximum holds one
// there).
TEST(AsymptoteBound, EmCyclesDoNotSettleOnTheBound) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 15; ++j) items.push_back({0.6 + 0.1 * ((j * 7) % 11), -2.0 + 4.0 * ((j * 13) % 15) / 14.0, 0.2});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 3000}}, Metric::Normal, 20261217u);
  const CalibProblem start = make_problem(std::move(data), 1, 3, 15, -4.0, 4.0, 0.2);
  CalibOptions o = cycle_options(500, 0, 0.0001);
  o.metric = Metric::Normal;
  o.gprior = true;
  o.no_adjust = true;
  CalibProblem em = start;
  Cycles eo;
  ASSERT_EQ(calibrate_unreported(o, em, eo).em, Ended::Converged);
  EXPECT_EQ(eo.count(CycleRecord::Kind::AsymptotesAtBound), 0);

  CalibProblem nw = start;
  o.newton = 20;
  Cycles no;
  ASSERT_EQ(calibrate_unreported(o, nw, no).newton, Ended::Converged);
  EXPECT_EQ(no.count(CycleRecord::Kind::AsymptotesAtBound), 0);
  // The penalised -2 log L (beta(5, 17) on each asymptote) at both ends.
  auto penalised = [](const CalibProblem& pb) {
    double v = direct_m2ll(pb, Metric::Normal);
    for (double c : pb.asym) v -= 2.0 * (4.0 * std::log(c) + 16.0 * std::log(1.0 - c));
    return v;
  };
  EXPECT_NEAR(penalised(em), penalised(nw), 0.01);
  for (double c : em.asym) EXPECT_LT(c, 0.45);
}

// Keeps the items' estimates at every EM and Newton cycle's record.
struct NewtonEstimates : Cycles {
  std::vector<Estimates> at;
  void on_cycle(const CycleRecord& r, const CalibProblem& pb) override {
    Cycles::on_cycle(r, pb);
    if (r.kind == CycleRecord::Kind::NewtonBegin || r.kind == CycleRecord::Kind::NewtonCycle ||
        r.kind == CycleRecord::Kind::EmCycle)
      at.push_back(pb);
  }
};

// Cycles that run out name the parameter their last step moved most: the
// one the test finds between the estimates before and after that step (one
// group on N(0, 1) points, no rescaling, two and three parameters), and
// under DIF the group of the intercept.  Newton cycles, and EM cycles with
// no Newton cycle after them.
TEST(UnsettledParameter, NamesWhatTheLastStepMovedMost) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 8; ++j) items.push_back({0.7 + 0.1 * j, -1.5 + 3.0 * j / 7.0, 0.2});
  for (int nparm : {2, 3}) {
    for (int groups : {1, 2}) {
      for (int newton : {2, 0}) {
        SCOPED_TRACE(std::to_string(nparm) + " parameters, " + std::to_string(groups) + " groups, " +
                     std::to_string(newton) + " Newton cycles");
        std::vector<GroupSpec> g = {{0.0, 1.0, 1500}};
        if (groups == 2) g.push_back({0.3, 1.0, 1500});
        CalibProblem pb = generated_problem(items, g, Metric::Logistic, 20261218u, nparm, 15, -4.0, 4.0,
                                            nparm == 3 ? 0.2 : 0.0);
        if (groups == 2) pb.model = kDif;
        CalibOptions o = cycle_options(3, newton, 1.0e-12);
        o.no_adjust = true;
        o.gprior = nparm == 3;
        o.print = 1;  // each step checked at once: its records come as it is taken
        NewtonEstimates obs;
        const CalibSummary s = calibrate_unreported(o, pb, obs);
        ASSERT_EQ(newton > 0 ? s.newton : s.em, Ended::CycleLimit);
        ASSERT_EQ(obs.count(CycleRecord::Kind::UnsettledParameter), 1);
        const CycleRecord& r = *std::find_if(obs.recs.begin(), obs.recs.end(), [](const CycleRecord& c) {
          return c.kind == CycleRecord::Kind::UnsettledParameter;
        });
        ASSERT_EQ(r.ints.size(), 3u);
        EXPECT_EQ(r.newton, newton > 0);
        ASSERT_GE(obs.at.size(), 2u);
        const Estimates &before = obs.at[obs.at.size() - 2], &after = obs.at.back();
        using K = ChangeAt::Kind;
        double most = 0.0;
        ChangeAt found;
        const auto ng = static_cast<std::size_t>(pb.ngroup);
        for (int j = 0; j < pb.nitt; ++j) {
          const auto ju = static_cast<std::size_t>(j);
          auto consider = [&](double d, K kind, int index) {
            if (std::fabs(d) > most) {
              most = std::fabs(d);
              found = {kind, j, index};
            }
          };
          for (std::size_t k = 0; k < ng; ++k)
            consider(after.slots[k + ng * ju] - before.slots[k + ng * ju], K::Intercept, static_cast<int>(k));
          consider(after.slope[ju] - before.slope[ju], K::Slope, 0);
          // The EM cycles' largest change leaves the asymptotes out.
          if (nparm == 3 && newton > 0) consider(after.asym[ju] - before.asym[ju], K::Asymptote, 0);
        }
        EXPECT_EQ(r.ints[0], static_cast<int>(found.kind));
        EXPECT_EQ(r.ints[1], found.item);
        EXPECT_EQ(r.ints[2], found.index);
        EXPECT_NEAR(r.largest_change, most, 1e-9);
      }
    }
  }
}

// A 3PL job with the prior on the asymptotes (and on the log slopes) at a
// tight criterion: the Newton steps lower the penalised -2 log L, which the
// cycles report beside -2 log L; it is -2 log L less twice the log prior
// density of the step's starting estimates, and it never rises, while
// -2 log L itself rises by 0.0005 on the way.
TEST(NewtonPriors, PenalisedValueIsReportedAndNeverRises) {
  std::vector<TrueItem> items;
  for (int j = 0; j < 20; ++j) items.push_back({0.7 + 0.05 * ((j * 7) % 20), -1.8 + 3.6 * j / 19.0, 0.2});
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 2000}}, Metric::Logistic, 4727u, 3, 41, -4.0, 4.0, 0.2);
  CalibOptions o = cycle_options(500, 20, 0.00001);
  o.gprior = true;
  o.sprior = true;
  o.no_adjust = true;
  PriorLines obs;
  calibrate_unreported(o, pb, obs);
  ASSERT_GE(obs.penalised.size(), 2u);
  for (std::size_t i = 0; i < obs.penalised.size(); ++i)
    EXPECT_NEAR(obs.penalised[i], obs.expected[i], 1e-6 * std::fabs(obs.expected[i])) << "step " << i + 1;
  expect_never_rises(obs.penalised.front(), obs.penalised, 0.0002);
  double rise = 0.0;
  for (std::size_t i = 1; i < obs.plain.size(); ++i) rise = std::max(rise, obs.plain[i] - obs.plain[i - 1]);
  EXPECT_GT(rise, 0.0003);
}

// Without priors no Newton step reports a penalised value.
TEST(NewtonPriors, NoPriorNoPenalisedValue) {
  CalibProblem pb = steep_problem(kSteep, 1u);
  Recorder rep;
  Cycles obs;
  calibrate(steep_options(2000, 20), pb, obs, rep);
  int steps = 0;
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::NewtonStep) {
      ++steps;
      EXPECT_FALSE(r.has_prior);
    }
  EXPECT_GT(steps, 1);
}

}  // namespace
}  // namespace kvq::p2

namespace kvq::testing {
namespace {

std::vector<double> listed_values(const std::string& text, const std::string& label) {
  const std::regex re(label + R"( +(-?\d+\.\d+))");
  std::vector<double> v;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
    v.push_back(std::stod((*it)[1]));
  return v;
}

// The listing and the console: with the priors of a 3PL job each Newton
// cycle's -2 log L line is followed by the penalised value; a 2PL job
// without the slope prior prints -2 log L alone.
TEST(NewtonPriorsRun, PenalisedLineFollowsEachNewtonLine) {
  for (const int nparm : {3, 2}) {
    TempDir dir;
    Job2 job;
    job.engine = true;
    job.nparm = nparm;
    job.tests = {{"TESTA", 6}};
    job.examinees = 300;
    job.command = nparm == 3 ? ">CALIB NQPT=21, CYCLES=100, NEWTON=5, CRIT=0.0001;\n"
                             : ">CALIB NQPT=21, CYCLES=100, NEWTON=5, CRIT=0.0001, NOSPRIOR;\n";
    const Run2 r = run_job2(dir, job);
    ASSERT_EQ(r.status, 0) << r.console;
    for (const std::string* text : {&r.listing, &r.console}) {
      const std::vector<double> plain = listed_values(*text, R"(\n -2 LOG LIKELIHOOD:)");
      const std::vector<double> penalised = listed_values(*text, R"(\n\n -2 LOG L - 2 LOG PRIOR:)");
      ASSERT_FALSE(plain.empty()) << nparm;
      if (nparm == 2) {
        EXPECT_TRUE(penalised.empty());
        continue;
      }
      ASSERT_EQ(penalised.size(), plain.size());
      for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_GT(penalised[i], plain[i]);
    }
  }
}

}  // namespace
}  // namespace kvq::testing
