// Several groups with normal latent distributions and the floating priors
// on the slopes and lower asymptotes (three-parameter items, fixtures
// generated here, fixed seed): the EM cycles never climb, and the cycles end
// within 0.02 of the maximum of the penalised marginal likelihood (the
// priors as the cycles left them) that a direct optimisation in the test
// finds over every item's slope, intercept and asymptote and the other
// groups' curves.  The E-step's check of an extrapolated step was passed
// over while the priors floated: three groups with the second as the
// reference climbed by up to 4770 between E-steps and ended 57 above the
// maximum after 149 EM cycles.
#include <gtest/gtest.h>

#include "calib_fixture.h"
#include "two/engine/prior_terms.h"

namespace kvq::p2 {
namespace {

using namespace testing;

struct PriorsCase {
  const char* name;
  std::vector<GroupSpec> groups;
  int ref;
};

class SeveralGroupsPriors : public ::testing::TestWithParam<PriorsCase> {};

// Under the sanitizers, where these cases take minutes, the same designs run
// with a third of the examinees: there they check the memory and arithmetic
// of the same paths; the release run keeps the full sizes.
int priors_group_size(int full) {
#ifdef KVQ_SANITIZED
  return full / 3;
#else
  return full;
#endif
}

// The -2 log L of each E-step of the EM cycles, and its penalised value: the
// -2 log L less twice the priors' log density at its estimates, under the
// priors as they stand there.  With floating priors the cycles climb neither
// alone: the priors' means follow the estimates, so the penalised value may
// rise where the items settle (10 over the two groups with a third of the
// examinees), and -2 log L alone may rise where the priors pull (0.18 at the
// fourth E-step of the two groups, whose asymptotes reach their bound at the
// first).  No E-step rises in both.
struct EStepValues : CalibObserver {
  std::vector<double> m2ll, penalised;
  void on_cycle(const CycleRecord& r, const CalibProblem& pb) override {
    if (r.kind != CycleRecord::Kind::EStep || !r.has_m2ll) return;
    double v = r.m2ll;
    for (int j = 0; j < pb.nitt; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      v -= 2.0 * (slope_prior(pb.slope[ju], pb.smean[ju], pb.ssd[ju], PriorForm::Newton).value +
                  asymptote_prior(pb.asym[ju], pb.alpha[ju], pb.beta[ju]).value);
    }
    m2ll.push_back(r.m2ll);
    penalised.push_back(v);
  }
  // From the second E-step on (the first is at the starting values): no
  // value rises more than `tol` above the lowest before it in both measures.
  void expect_no_rise_in_both(double tol) const {
    double plain_low = m2ll.at(1), penalised_low = penalised.at(1);
    for (std::size_t i = 2; i < m2ll.size(); ++i) {
      EXPECT_TRUE(m2ll[i] <= plain_low + tol || penalised[i] <= penalised_low + tol)
          << "E-step " << i + 1 << ": -2 log L " << m2ll[i] << " (lowest " << plain_low
          << "), penalised " << penalised[i] << " (lowest " << penalised_low << ")";
      plain_low = std::min(plain_low, m2ll[i]);
      penalised_low = std::min(penalised_low, penalised[i]);
    }
  }
};

TEST_P(SeveralGroupsPriors, EmNeverClimbsAndEndsAtTheMaximum) {
  const PriorsCase& pc = GetParam();
  std::mt19937_64 rng(11u);
  std::uniform_real_distribution<double> ua(0.6, 1.8), ub(-1.8, 1.8), uc(0.12, 0.28);
  std::vector<TrueItem> items;
  for (int j = 0; j < 25; ++j) {
    const double a = ua(rng), b = ub(rng), c = uc(rng);
    items.push_back({a, b, c});
  }
  CalibData data;
  generate(data, items, pc.groups, Metric::Normal, 12u);
  const int ng = static_cast<int>(pc.groups.size());
  CalibProblem pb = make_problem(std::move(data), ng, 3, 21, -4.0, 4.0, 0.2);
  CalibOptions o = normal_groups_options(cycle_options(200, 10, 0.001), pc.ref, Metric::Normal);
  o.sprior = true;
  o.gprior = true;
  o.floating = true;
  EStepValues obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.em, Ended::Converged);
  EXPECT_EQ(s.newton, Ended::Converged);
  ASSERT_GE(obs.m2ll.size(), 2u);
  obs.expect_no_rise_in_both(0.05);

  DirectFit d{pb, Metric::Normal, {}, {}, {}, {}};
  std::vector<double> p = item_parameters_with_asymptotes(d, pb);
  group_curves(d, p, pb, pc.ref - 1);
  // The priors' -2 log density, their means and weights where the cycles
  // left them.
  d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
    double v = 0.0;
    for (int j = 0; j < pb.nitt; ++j) {
      const auto ju = static_cast<std::size_t>(j);
      const auto sa = static_cast<std::size_t>(d.sl[ju]), ca = static_cast<std::size_t>(d.cs[ju]);
      const PriorTerm ts = slope_prior(q[sa], pb.smean[ju], pb.ssd[ju], PriorForm::Newton);
      const PriorTerm tc = asymptote_prior(q[ca], pb.alpha[ju], pb.beta[ju]);
      v += -2.0 * (ts.value + tc.value);
      if (grad) {
        (*grad)[sa] += -2.0 * ts.grad;
        (*grad)[ca] += -2.0 * tc.grad;
      }
    }
    return v;
  };
  const double here = d.value(p, nullptr);
  const double top = d.minimum(p);
  EXPECT_LE(here - top, 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Groups, SeveralGroupsPriors,
    ::testing::Values(PriorsCase{"TwoGroups",
                                 {{0.0, 1.0, priors_group_size(1000)}, {0.5, 1.0, priors_group_size(1000)}}, 1},
                      PriorsCase{"ThreeGroupsSecondReference",
                                 {{0.0, 1.0, priors_group_size(800)}, {0.5, 1.2, priors_group_size(800)},
                                  {-0.4, 0.8, priors_group_size(800)}},
                                 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
