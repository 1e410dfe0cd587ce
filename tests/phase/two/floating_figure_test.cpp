// Three-parameter items in two groups with normal latent distributions and
// floating priors on the asymptotes and the log slopes (fixture generated
// here, fixed seed).  Each Newton cycle re-centres the priors on its
// estimates and gives the penalised -2 log L under the priors so
// re-centred: the beta prior weighs each asymptote's logit in proportion
// to its centre, the mean asymptote, so the re-centring between the cycles
// raises the figure while no step does.  The cycles used to end on a
// figure above their first one and call that converged with no word of
// what the figure is; the listing now says how far the re-centring raised
// it, and the estimates are where the priors re-centred on them no longer
// move them (the minimum, in the test's own sums, of the penalised
// -2 log L with the priors' centres held where the estimates put them).
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// The penalised -2 log L of the estimates of `at` under the priors
// centred on the estimates of `centre`: the beta prior of weight w with
// its mode their mean asymptote, the log-normal slope prior of S.D. sd
// about their mean log slope, both centres held while the parameters
// move.  With `top` the minimum from there.
double figure(const CalibProblem& at, const CalibProblem& centre, double w, double sd, double* top = nullptr) {
  DirectFit d{at, Metric::Normal, {}, {}, {}, {}};
  std::vector<double> p = item_parameters_with_asymptotes(d, at);
  group_curves(d, p, at, 0);
  double m = 0.0, mu = 0.0;
  for (int j = 0; j < centre.nitt; ++j) {
    m += centre.asym[static_cast<std::size_t>(j)];
    mu += std::log(centre.slope[static_cast<std::size_t>(j)]);
  }
  m /= centre.nitt;
  mu /= centre.nitt;
  d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
    double v = 0.0;
    for (int j = 0; j < at.nitt; ++j) {
      const auto c = static_cast<std::size_t>(d.cs[static_cast<std::size_t>(j)]);
      const auto s = static_cast<std::size_t>(d.sl[static_cast<std::size_t>(j)]);
      const double u = std::log(q[s]) - mu;
      v += -2.0 * (m * w * std::log(q[c]) + (1.0 - m) * w * std::log(1.0 - q[c])) + u * u / (sd * sd);
      if (grad) {
        (*grad)[c] += -2.0 * (m * w / q[c] - (1.0 - m) * w / (1.0 - q[c]));
        (*grad)[s] += 2.0 * u / (sd * sd * q[s]);
      }
    }
    return v;
  };
  const double here = d.value(p, nullptr);
  if (top) *top = d.minimum(p);
  return here;
}

// Keeps the estimates at the start of every Newton cycle (after its
// re-centring).
struct NewtonStarts : Cycles {
  std::vector<CalibProblem> at;
  void on_cycle(const CycleRecord& r, const CalibProblem& seen) override {
    Cycles::on_cycle(r, seen);
    if (r.kind == CycleRecord::Kind::CycleStart && r.newton) at.push_back(seen);
  }
};

TEST(FloatingFigure, ListingSaysTheRecentringRaisedTheFigure) {
  std::mt19937_64 rng(7u);
  std::uniform_real_distribution<double> ua(0.8, 1.8), ub(-1.5, 1.5), uc(0.08, 0.3);
  std::vector<TrueItem> items;
  for (int j = 0; j < 12; ++j) {
    const double a = ua(rng), b = ub(rng), c = uc(rng);
    items.push_back({a, b, c});
  }
  CalibData data;
  generate(data, items, {{0.0, 1.0, 1500}, {0.5, 1.0, 1500}}, Metric::Normal, 8u);
  CalibProblem pb = make_problem(std::move(data), 2, 3, 21, -4.0, 4.0, 0.2);
  CalibOptions o = normal_groups_options(cycle_options(200, 30, 1.0e-5), 1, Metric::Normal);
  o.gprior = true;
  o.sprior = true;
  o.floating = true;
  NewtonStarts obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  EXPECT_EQ(s.newton, Ended::Converged);
  ASSERT_GE(obs.at.size(), 2u);
  ASSERT_EQ(obs.count(CycleRecord::Kind::FloatingFigureRose), 1);
  std::vector<double> note;
  for (const CycleRecord& r : obs.recs)
    if (r.kind == CycleRecord::Kind::FloatingFigureRose) note = r.values;
  ASSERT_EQ(note.size(), 2u);

  const double w = pb.alpha[0] + pb.beta[0] - 2.0, sd = pb.ssd[0];
  // The figure the first cycle gave and the one the estimates end on, in
  // the test's own sums: the note's rise is theirs.
  const double first = figure(obs.at.front(), obs.at.front(), w, sd);
  double top = 0.0;
  const double last = figure(pb, pb, w, sd, &top);
  EXPECT_GT(last - first, 0.01);
  EXPECT_NEAR(note[1] - note[0], last - first, 2.0e-3);
  // No step raised it under the priors its cycle held: from each cycle's
  // start to the next, the figure with the earlier centres held fell, so
  // the rise is the re-centring's.
  for (std::size_t k = 0; k + 1 < obs.at.size(); ++k)
    EXPECT_GE(figure(obs.at[k], obs.at[k], w, sd) + 1.0e-4, figure(obs.at[k + 1], obs.at[k], w, sd))
        << "cycle " << k + 1;
  // The estimates are where the priors re-centred on them no longer move
  // them: the minimum with those centres held.
  EXPECT_LE(last - top, 1.0e-3);
}

}  // namespace
}  // namespace kvq::p2
