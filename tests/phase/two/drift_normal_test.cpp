// DRIFT over three occasions with normal groups (fixtures generated here,
// fixed seed): the Newton cycles step the groups' means and S.D.s with the
// items, each drift term's sum over the items held, and end converged at
// the criterion 0.00001 in a few cycles, within 0.00001 of the maximum over
// the items' slopes and drift terms (their sum held, as the centring holds
// it) and the other groups' curves that a direct optimisation in the test
// finds, whatever the occasions' origin.  The Newton cycles used to leave
// the groups' curves to an update between their steps, which moved them at
// the EM cycles' rate: ten cycles "not converged", 0.00005 above it.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

constexpr int kItems = 8, kGroups = 3;

// Eight items whose intercepts drift by up to 0.3 an occasion (centred),
// groups of 600 at means 0, 0.3 and 0.6 and S.D.s 1, 1.2 and 0.9, the first
// occasion's design value `origin` (the others following by 1); calibrated
// with normal groups (the first the reference) to the criterion 0.00001,
// the Newton cycles taking the job from the fifth EM cycle.
CalibProblem drift_normal_job(double origin, Cycles& obs, CalibSummary& s, bool approximate = false) {
  const std::vector<double> drift = {0.3, -0.2, 0.1, 0.0, -0.3, 0.2, 0.1, -0.2};
  std::vector<std::vector<TrueItem>> per(kGroups);
  for (int g = 0; g < kGroups; ++g)
    for (int j = 0; j < kItems; ++j) {
      const double a = 0.8 + 0.1 * j;
      per[static_cast<std::size_t>(g)].push_back({a, -1.4 + 0.4 * j - drift[static_cast<std::size_t>(j)] * (g - 1) / a, 0.0});
    }
  CalibData data;
  generate(data, per, {{0.0, 1.0, 600}, {0.3, 1.2, 600}, {0.6, 0.9, 600}}, Metric::Logistic, 83u);
  CalibProblem pb = make_group_problem(std::move(data), kDrift, kGroups, 2, 31, -5.0, 5.0);
  for (int g = 0; g < kGroups; ++g) pb.design[static_cast<std::size_t>(1 + kGroups * g)] = origin + g;
  CalibOptions o = approximate ? cycle_options(300, 10, 0.00001) : cycle_options(5, 10, 0.00001);
  o.approximate = approximate;
  o.empirical = true;
  o.normal_latent = true;
  o.ref = 1;
  o.no_adjust = true;
  s = calibrate_unreported(o, pb, obs);
  return pb;
}

// -2 log L over every point of the items' slopes and two drift terms, the
// last item's second term minus the sum of the others' (the sum held at
// nothing), and the other groups' normal curves (mean, variance) on their
// points; the first group keeps its curve.  By the fixture's DirectFit on
// every group's intercepts, its gradient taken back through the terms.
struct DriftNormalFit {
  const CalibProblem& pb;
  DirectFit fit;
  explicit DriftNormalFit(const CalibProblem& p) : pb(p), fit{p, Metric::Logistic, {}, {}, {}, {}} {
    // The fit's places: per item the slope, then its intercept in each
    // group; then the curves.
    for (int j = 0; j < kItems; ++j) {
      fit.sl.push_back(j * (1 + kGroups));
      fit.in.push_back(j * (1 + kGroups) + 1);
      for (int g = 0; g < kGroups; ++g) fit.ig.push_back(j * (1 + kGroups) + 1 + g);
    }
    fit.cm.assign(kGroups, -1);
    fit.cv.assign(kGroups, -1);
    for (int g = 1; g < kGroups; ++g) {
      fit.cm[static_cast<std::size_t>(g)] = kItems * (1 + kGroups) + 2 * (g - 1);
      fit.cv[static_cast<std::size_t>(g)] = kItems * (1 + kGroups) + 2 * (g - 1) + 1;
    }
  }
  double t(int g) const { return pb.design[static_cast<std::size_t>(1 + kGroups * g)]; }
  // The parameters: per item the slope and the constant term, then the
  // second terms of all items but the last, then the curves.
  static constexpr int kSecond = 2 * kItems, kCurves = 3 * kItems - 1;
  std::vector<double> start() const {
    std::vector<double> q(static_cast<std::size_t>(kCurves + 2 * (kGroups - 1)));
    for (int j = 0; j < kItems; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      q[2 * ju] = pb.slope[ju];
      q[2 * ju + 1] = pb.slots[kGroups * ju];
      if (j + 1 < kItems) q[static_cast<std::size_t>(kSecond + j)] = pb.slots[1 + kGroups * ju];
    }
    for (int g = 1; g < kGroups; ++g) {
      const auto gu = static_cast<std::size_t>(g);
      q[static_cast<std::size_t>(kCurves + 2 * (g - 1))] = pb.curve_mu[gu];
      q[static_cast<std::size_t>(kCurves + 2 * (g - 1) + 1)] =
          normal_curve_variance(pb.col(pb.X, g), pb.curve_sd[gu], pb.curve_corrected[gu] != 0);
    }
    return q;
  }
  double second(const std::vector<double>& q, int j) const {
    if (j + 1 < kItems) return q[static_cast<std::size_t>(kSecond + j)];
    double s = 0.0;
    for (int i = 0; i + 1 < kItems; ++i) s -= q[static_cast<std::size_t>(kSecond + i)];
    return s;
  }
  double value(const std::vector<double>& q, std::vector<double>* grad) const {
    std::vector<double> p(static_cast<std::size_t>(kItems * (1 + kGroups) + 2 * (kGroups - 1)));
    for (int j = 0; j < kItems; ++j) {
      p[static_cast<std::size_t>(fit.sl[static_cast<std::size_t>(j)])] = q[2 * static_cast<std::size_t>(j)];
      for (int g = 0; g < kGroups; ++g)
        p[fit.intercept_at(j, g)] = q[2 * static_cast<std::size_t>(j) + 1] + t(g) * second(q, j);
    }
    for (int m = 0; m < 2 * (kGroups - 1); ++m)
      p[static_cast<std::size_t>(kItems * (1 + kGroups) + m)] = q[static_cast<std::size_t>(kCurves + m)];
    std::vector<double> gp;
    const double v = fit.value(p, grad ? &gp : nullptr);
    if (!grad) return v;
    grad->assign(q.size(), 0.0);
    for (int j = 0; j < kItems; ++j) {
      (*grad)[2 * static_cast<std::size_t>(j)] = gp[static_cast<std::size_t>(fit.sl[static_cast<std::size_t>(j)])];
      for (int g = 0; g < kGroups; ++g) {
        const double d = gp[fit.intercept_at(j, g)];
        (*grad)[2 * static_cast<std::size_t>(j) + 1] += d;
        if (j + 1 < kItems) {
          (*grad)[static_cast<std::size_t>(kSecond + j)] += t(g) * d;
        } else {
          for (int i = 0; i + 1 < kItems; ++i) (*grad)[static_cast<std::size_t>(kSecond + i)] -= t(g) * d;
        }
      }
    }
    for (int m = 0; m < 2 * (kGroups - 1); ++m)
      (*grad)[static_cast<std::size_t>(kCurves + m)] = gp[static_cast<std::size_t>(kItems * (1 + kGroups) + m)];
    return v;
  }
};

class DriftNormal : public ::testing::TestWithParam<double> {};

TEST_P(DriftNormal, NewtonCyclesEndAtTheMaximum) {
  Cycles obs;
  CalibSummary s;
  const CalibProblem pb = drift_normal_job(GetParam(), obs, s);
  EXPECT_EQ(s.newton, Ended::Converged);
  EXPECT_LE(s.newton_cycles, 5);
  const DriftNormalFit d(pb);
  const std::vector<double> q = d.start();
  const double here = d.value(q, nullptr);
  const double top = newton_minimum([&d](const std::vector<double>& r, std::vector<double>* g) { return d.value(r, g); }, q);
  EXPECT_LE(here - top, 0.00001) << "here " << here << ", maximum " << top;
}

// Approximate E-steps take each examinee's posterior from his number right,
// which does not follow the groups' points as the centring of the drift
// terms moves them (that move keeps the likelihood, not the approximation):
// the approximate cycles must leave the points where they are, or each
// cycle's centring adds to the last and the points run off (a generated
// job of three groups: 1.3 in a hundred cycles, then no convergence).
// Here the approximate cycles move away from the maximum (changes of 10,
// -2 log L 250 to 400 above its best) and exact E-steps follow from the
// best estimates; the exact cycles' centring moves the points, as it
// should (by 0.11 here, by 0.25 in the exact run), so the points are
// looked at as the approximate cycles left them: exactly where they
// started.
struct ApproximatePoints : Cycles {
  std::vector<double> X;  // the points after the last approximate cycle
  bool turned = false;
  void on_cycle(const CycleRecord& r, const CalibProblem& p) override {
    Cycles::on_cycle(r, p);
    turned = turned || r.kind == CycleRecord::Kind::ApproximateRunOff;
    if (!turned && r.kind == CycleRecord::Kind::EmCycle) X = p.X;
  }
};

TEST_P(DriftNormal, ApproximateCyclesKeepTheGroupsPoints) {
  ApproximatePoints obs;
  Cycles exact_obs;
  CalibSummary s, exact;
  const CalibProblem pb = drift_normal_job(GetParam(), obs, s, true);
  const CalibProblem ex = drift_normal_job(GetParam(), exact_obs, exact);
  EXPECT_EQ(s.newton, Ended::Converged);
  // How far the approximate cycles moved the groups' points from where
  // they started (31 points over -5, 5).
  auto moved = [](const std::vector<double>& X) {
    double most = 0.0;
    for (std::size_t k = 0; k < X.size(); ++k)
      most = std::max(most, std::fabs(X[k] - (-5.0 + 10.0 * static_cast<double>(k % 31) / 30.0)));
    return most;
  };
  ASSERT_FALSE(obs.X.empty());
  EXPECT_LE(moved(obs.X), 1e-9);
  if (!obs.turned) {
    EXPECT_LE(moved(pb.X), 0.05);
  }
  EXPECT_NEAR(s.m2ll, exact.m2ll, 0.02);
}

INSTANTIATE_TEST_SUITE_P(Origins, DriftNormal, ::testing::Values(-1.0, 0.0, 1.0),
                         [](const auto& info) { return info.index == 0 ? std::string("Centred") : info.index == 1 ? std::string("FromZero") : std::string("FromOne"); });

}  // namespace
}  // namespace kvq::p2
