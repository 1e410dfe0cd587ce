// The Newton step outside the final pass takes the observed information of
// the marginal likelihood (items, and the groups' means and S.D.s where
// they join the step).  On small generated jobs (fixed seeds): the
// information equals a Hessian of central differences of the marginal log
// likelihood over every point, written here; near the answer each Newton
// cycle cuts the largest change by 3 or more.
#include <gtest/gtest.h>

#include <cmath>

#include "calib_fixture.h"
#include "two/engine/engine.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct InfoCase {
  const char* name;
  int nparm, model;
  std::vector<GroupSpec> groups;
  Metric metric;
  bool gaps;  // every fifth examinee was not given the first item
};

const std::vector<TrueItem> kItems = {{1.2, -1.0, 0.15}, {0.8, -0.4, 0.2}, {1.5, 0.0, 0.1},
                                      {1.0, 0.5, 0.2},   {1.3, 1.0, 0.15}, {0.9, -0.2, 0.1}};

// The job of a case with its estimates near the generating values; the
// second group's mean and S.D. 0.3 and 0.9.
CalibProblem info_problem(const InfoCase& c) {
  std::vector<TrueItem> items = kItems;
  if (c.nparm != 3)
    for (TrueItem& it : items) it.c = 0.0;
  CalibData data;
  generate(data, items, c.groups, c.metric, 20261215u);
  if (c.gaps)
    data = transformed(data, [](int e, int j, float& t, float& r) {
      if (j == 0 && e % 5 == 0) t = r = 0.0f;
    });
  const int ng = static_cast<int>(c.groups.size());
  CalibProblem pb = c.model == kDif ? make_group_problem(std::move(data), kDif, ng, 1, 21, -4.0, 4.0)
                                    : make_problem(std::move(data), ng, c.nparm, 21, -4.0, 4.0);
  pb.nparm = c.nparm;
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.slope[ju] = items[ju].a * 1.1;
    pb.asym[ju] = items[ju].c;
    for (int g = 0; g < ng; ++g)
      pb.slots[static_cast<std::size_t>(g) + static_cast<std::size_t>(ng) * ju] =
          -items[ju].a * items[ju].b + 0.05 * (g + 1) * (j % 3 - 1);
  }
  if (ng > 1) {
    pb.mu[1] = 0.3;
    pb.sd[1] = 0.9;
  }
  return pb;
}

CalibOptions info_options(const InfoCase& c) {
  CalibOptions o;
  o.metric = c.metric;
  o.nfull = 100;
  o.ref = 1;
  o.empirical = c.groups.size() > 1;
  o.normal_latent = c.groups.size() > 1;
  return o;
}

// The parameters of the step in its order (per item its intercepts, one
// per group under DIF, its slope and its asymptote; then the second
// group's mean and S.D.), and the marginal log likelihood over every
// point at parameters p: the groups with a mean and S.D. on the normal
// curve of variance sd^2 + h^2 / 12 over their points, the others on the
// problem's weights.
struct Marginal {
  const CalibProblem& pb;
  int nparm, model;
  std::vector<double> start() const {
    std::vector<double> p;
    const int ng = pb.ngroup;
    for (int j = 0; j < pb.nitt; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      for (int g = 0; g < (model == kDif ? ng : 1); ++g)
        p.push_back(pb.slots[static_cast<std::size_t>(g) + static_cast<std::size_t>(ng) * ju]);
      p.push_back(pb.slope[ju]);
      if (nparm == 3) p.push_back(pb.asym[ju]);
    }
    if (ng > 1) {
      p.push_back(pb.mu[1]);
      p.push_back(pb.sd[1]);
    }
    return p;
  }
  double loglik(const std::vector<double>& p) const {
    const int ng = pb.ngroup, nq = pb.nqpt, ni = pb.nitt;
    const double D = metric_factor(metric);
    std::vector<double> A = pb.A;
    const std::size_t tail = p.size() - 2;
    if (ng > 1 && second_curve) {
      const double mu = p[tail], sd = p[tail + 1];
      const double h = pb.X[static_cast<std::size_t>(nq + 1)] - pb.X[static_cast<std::size_t>(nq)];
      const double v = sd * sd + h * h / 12.0;
      double z = 0.0;
      for (int k = 0; k < nq; ++k) {
        const double x = pb.X[static_cast<std::size_t>(nq + k)] - mu;
        z += A[static_cast<std::size_t>(nq + k)] = std::exp(-x * x / (2.0 * v));
      }
      for (int k = 0; k < nq; ++k) A[static_cast<std::size_t>(nq + k)] /= z;
    }
    const int per = (model == kDif ? ng : 1) + 1 + (nparm == 3 ? 1 : 0);
    double ll = 0.0;
    for (int e = 0; e < pb.data.count(); ++e) {
      const int g = pb.data.group[static_cast<std::size_t>(e)] - 1;
      double s = 0.0;
      for (int k = 0; k < nq; ++k) {
        const double x = pb.X[static_cast<std::size_t>(k + nq * g)];
        double l = A[static_cast<std::size_t>(k + nq * g)];
        for (int j = 0; j < ni; ++j) {
          if (pb.data.tried(e, j) <= 0.0f) continue;
          const std::size_t at = static_cast<std::size_t>(per * j);
          const double d = p[at + static_cast<std::size_t>(model == kDif ? g : 0)];
          const double a = p[at + static_cast<std::size_t>(model == kDif ? ng : 1)];
          const double c = nparm == 3 ? p[at + static_cast<std::size_t>(per - 1)] : 0.0;
          const double pk = c + (1.0 - c) / (1.0 + std::exp(-D * (a * x + d)));
          l *= pb.data.right(e, j) > 0.5f ? pk : 1.0 - pk;
        }
        s += l;
      }
      ll += std::log(s);
    }
    return ll;
  }
  Metric metric;
  bool second_curve = true;  // else every group on the problem's weights, p the items' alone
};

// The information of the fast sums (info[0]) equals the Hessian of central
// differences of the log likelihood `loglik` at p0, within 2e-4 of its
// largest element, and the reference sums' (info[1]) equals it within
// 1e-9 of that.
template <class LogLik>
void expect_hessian(const std::vector<double> (&info)[2], const std::vector<double>& p0, LogLik loglik) {
  const std::size_t n = p0.size();
  ASSERT_EQ(info[0].size(), n * n);
  const double h = 1.0e-3;
  auto at = [&](std::size_t a, double da, std::size_t b, double db) {
    std::vector<double> p = p0;
    p[a] += da;
    p[b] += db;
    return loglik(p);
  };
  double big = 0.0;
  std::vector<double> H(n * n);
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b <= a; ++b) {
      const double v = -(at(a, h, b, h) - at(a, h, b, -h) - at(a, -h, b, h) + at(a, -h, b, -h)) / (4.0 * h * h);
      H[a * n + b] = H[b * n + a] = v;
      big = std::max(big, std::fabs(v));
    }
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = 0; b < n; ++b) {
      EXPECT_NEAR(info[0][a * n + b], H[a * n + b], 2.0e-4 * big) << "element " << a << ", " << b;
      EXPECT_NEAR(info[1][a * n + b], info[0][a * n + b], 1.0e-9 * big) << "reference sums " << a << ", " << b;
    }
}

// The information newton_information forms at pb, by the fast sums
// (info[0]) and by the reference sums (info[1]): `form` forms it with the
// engine of each, on a copy of pb with its tables built.
template <class Form>
void both_sums(const CalibOptions& o, const CalibProblem& pb, std::vector<double> (&info)[2], Form form) {
  Recorder rep;
  Cycles obs;
  for (int reference = 0; reference < 2; ++reference) {
    CalibOptions oo = o;
    oo.reference_sums = reference == 1;
    CalibProblem copy = pb;
    Engine en(oo, copy, obs, rep);
    en.pass = Engine::Pass::CheckEveryPoint;
    LOGPQ(oo, copy);
    info[reference] = form(en);
  }
}

class ObservedInformation : public ::testing::TestWithParam<InfoCase> {};

TEST_P(ObservedInformation, IsTheHessianOfTheMarginalLikelihood) {
  const InfoCase& c = GetParam();
  CalibProblem pb = info_problem(c);
  const CalibOptions o = info_options(c);
  const std::vector<int> moment_groups = newton_moment_groups(o, pb);
  moment_curves(pb, moment_groups);
  std::vector<double> info[2];
  both_sums(o, pb, info, [&](Engine& en) { return newton_information(en, moment_groups); });
  const Marginal f{pb, c.nparm, c.model, c.metric};
  const std::vector<double> p0 = f.start();
  expect_hessian(info, p0, [&f](const std::vector<double>& p) { return f.loglik(p); });
}

INSTANTIATE_TEST_SUITE_P(
    Jobs, ObservedInformation,
    ::testing::Values(InfoCase{"OneGroup2PL", 2, kOneGroup, {{0.0, 1.0, 800}}, Metric::Logistic, false},
                      InfoCase{"OneGroup3PL", 3, kOneGroup, {{0.0, 1.0, 800}}, Metric::Normal, true},
                      InfoCase{"TwoGroupsNormal", 2, kSeveralGroups, {{0.0, 1.0, 500}, {0.4, 0.8, 500}},
                               Metric::Logistic, true},
                      InfoCase{"DifNormal", 2, kDif, {{0.0, 1.0, 500}, {0.4, 0.8, 500}}, Metric::Normal, false}),
    [](const auto& i) { return std::string(i.param.name); });

// The groups' estimated histograms in the step: the log weight of every
// point of every group (the weights exp(eta) normalised per group).  On a
// generated job of two groups with uneven histograms, the information of
// the items and the log weights together equals a Hessian of central
// differences of the marginal log likelihood over every point.
TEST(HistogramWeights, InformationIsTheHessianOfTheMarginalLikelihood) {
  std::vector<TrueItem> items = kItems;
  for (TrueItem& it : items) it.c = 0.0;
  CalibData data;
  generate(data, items, {{0.0, 1.0, 400}, {0.5, 0.8, 400}}, Metric::Logistic, 20261216u);
  CalibProblem pb = make_problem(std::move(data), 2, 2, 15, -4.0, 4.0);
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    pb.slope[ju] = items[ju].a * 1.1;
    for (int g = 0; g < 2; ++g) pb.slots[static_cast<std::size_t>(g + 2 * j)] = -items[ju].a * items[ju].b + 0.05 * (j % 3 - 1);
  }
  const int nq = pb.nqpt;
  for (int g = 0; g < 2; ++g) {
    double s = 0.0;
    for (int k = 0; k < nq; ++k) s += pb.A[static_cast<std::size_t>(k + nq * g)] *= 1.0 + 0.4 * std::sin(1.3 * k + g);
    for (int k = 0; k < nq; ++k) pb.A[static_cast<std::size_t>(k + nq * g)] /= s;
  }
  CalibOptions o;
  o.metric = Metric::Logistic;
  o.nfull = 100;
  o.ref = 1;
  o.empirical = true;
  o.normal_latent = false;
  std::vector<double> info[2];
  both_sums(o, pb, info, [](Engine& en) { return newton_information(en, {}, true); });
  // The marginal log likelihood at items p and log weights (after the
  // items' 12 parameters).
  const Marginal items_only{pb, 2, kSeveralGroups, Metric::Logistic, false};
  std::vector<double> p0 = items_only.start();
  p0.resize(12);
  for (double a : pb.A) p0.push_back(std::log(a));
  auto loglik = [&](const std::vector<double>& p) {
    CalibProblem q = pb;
    for (int g = 0; g < 2; ++g) {
      double s = 0.0;
      for (int k = 0; k < nq; ++k) s += std::exp(p[static_cast<std::size_t>(12 + k + nq * g)]);
      for (int k = 0; k < nq; ++k)
        q.A[static_cast<std::size_t>(k + nq * g)] = std::exp(p[static_cast<std::size_t>(12 + k + nq * g)]) / s;
    }
    const Marginal f{q, 2, kSeveralGroups, Metric::Logistic, false};
    return f.loglik(std::vector<double>(p.begin(), p.begin() + 12));
  };
  expect_hessian(info, p0, loglik);
}

// Ten items, two groups of 1,500 (the second 0.5 above, S.D. 0.8); the EM
// cycles stopped early so that the Newton cycles start short of the answer.
// The responses have a lower asymptote of 0.25 that the two-parameter
// model leaves out: where the model fits exactly, the cross products of the
// examinees' gradients come close to the information near the answer, and
// their step too is fast; here it cuts the change by 0.4 to 1 a cycle.
struct RateCase {
  const char* name;
  int model;
  bool floating;  // the floating slope prior on
  bool normal = true;  // NORMAL; else the histograms, which the Newton cycles hold
};

// The largest change of every Newton cycle of the job, whose Newton cycles
// must meet the criterion (with estimated histograms, the histograms
// settled too).
std::vector<double> newton_changes(const CalibOptions& o, CalibProblem& pb) {
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  return obs.newton_changes();
}

class NewtonRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(NewtonRate, NearTheAnswerEachCycleCutsTheChangeByThree) {
  const RateCase& rc = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < 10; ++j) items.push_back({0.7 + 0.12 * (j % 6), -1.6 + 0.35 * j, 0.25});
  CalibData data;
  generate(data, items, {{0.0, 1.0, 1500}, {0.5, 0.8, 1500}}, Metric::Logistic, 4242u);
  CalibProblem pb = rc.model == kDif ? make_group_problem(std::move(data), kDif, 2, 1, 31, -4.5, 4.5)
                                     : make_problem(std::move(data), 2, 2, 31, -4.5, 4.5);
  CalibOptions o = cycle_options(6, 20, 1.0e-6);
  o.ref = 1;
  o.empirical = true;
  o.normal_latent = rc.normal;
  o.sprior = rc.floating;
  o.floating = rc.floating;
  o.no_adjust = true;
  // Estimated histograms six EM cycles from the start are far from their
  // maximum, and the weights' first steps are damped (their information
  // is not positive definite there): more cycles, and Newton's rate once
  // the damping has gone, over the last three cycles.
  if (!rc.normal) o.newton = 40;
  const std::vector<double> change = newton_changes(o, pb);
  ASSERT_GE(change.size(), 2u);
  const std::size_t from = rc.normal ? 1 : std::max<std::size_t>(1, change.size() - 3);
  int near = 0;
  for (std::size_t k = from; k < change.size(); ++k) {
    // Near the answer, and above what rounding leaves.
    if (change[k - 1] > 0.05 || change[k - 1] < 1.0e-5) continue;
    ++near;
    EXPECT_LE(change[k], change[k - 1] / 3.0) << "cycle " << k + 1 << ": " << ::testing::PrintToString(change);
  }
  EXPECT_GE(near, 1);
}

INSTANTIATE_TEST_SUITE_P(Jobs, NewtonRate,
                         ::testing::Values(RateCase{"TwoGroupsNormal", kSeveralGroups, false},
                                           RateCase{"TwoGroupsNormalFloatingSlopePrior", kSeveralGroups, true},
                                           RateCase{"DifNormal", kDif, false},
                                           RateCase{"TwoGroupsHistograms", kSeveralGroups, false, false}),
                         [](const auto& i) { return std::string(i.param.name); });

// One group, the items' step alone: 3,000 examinees, the EM cycles stopped
// early; the responses have a lower asymptote of 0.25, which the
// two-parameter model leaves out (the three-parameter job has its asymptote
// prior).
// The cross products' steps shrink slowly near the answer: once one has
// cut the change by less than 3x, the next step takes the observed
// information (its change the rest of the way the slow steps crept along)
// and every cycle after it cuts the change by 3x or more.  Ten items take
// the joint matrix, 24 item blocks.
struct OneGroupCase {
  const char* name;
  int nparm, items;
};

class OneGroupNewtonRate : public ::testing::TestWithParam<OneGroupCase> {};

TEST_P(OneGroupNewtonRate, NearTheAnswerTheCyclesCutTheChangeByThree) {
  const OneGroupCase& rc = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < rc.items; ++j)
    items.push_back({0.7 + 0.12 * (j % 6), -1.6 + 3.2 * j / (rc.items - 1), 0.25});
  CalibProblem pb = generated_problem(items, {{0.0, 1.0, 3000}}, Metric::Logistic, 52u, rc.nparm, 31, -4.5, 4.5, rc.nparm == 3 ? 0.2 : 0.0);
  CalibOptions o = cycle_options(6, 20, 1.0e-6);
  o.no_adjust = true;
  o.gprior = rc.nparm == 3;
  const std::vector<double> change = newton_changes(o, pb);
  ASSERT_GE(change.size(), 2u);
  std::size_t first_slow = 0;
  int near = 0, late_slow = 0;
  for (std::size_t k = 1; k < change.size(); ++k) {
    // Near the answer, and above what rounding leaves.
    if (change[k - 1] > 0.05 || change[k - 1] < 1.0e-5) continue;
    ++near;
    const bool slow = change[k] > change[k - 1] / 3.0;
    if (slow && first_slow == 0) first_slow = k;
    if (slow && first_slow > 0 && k >= first_slow + 2) ++late_slow;
  }
  EXPECT_GE(near, 3);
  EXPECT_EQ(late_slow, 0) << "cycles near the answer that cut the change by less than 3x: "
                          << ::testing::PrintToString(change);
}

INSTANTIATE_TEST_SUITE_P(Jobs, OneGroupNewtonRate,
                         ::testing::Values(OneGroupCase{"TwoParametersItemBlocks", 2, 24},
                                           OneGroupCase{"ThreeParametersTenItems", 3, 10},
                                           OneGroupCase{"ThreeParametersItemBlocks", 3, 24}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kvq::p2
