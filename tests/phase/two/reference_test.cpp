// Calibrations of public data sets against the estimates of independent
// marginal maximum likelihood packages, with matching settings: the same
// 201 equally spaced points on [-8, 8] with normal weights, the latent
// distribution fixed at N(0, 1) (no estimation, no final adjustment), the
// same priors, and a tight criterion.
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

CalibOptions tight_options() {
  CalibOptions o = cycle_options(1000, 10, 1e-6);
  o.ite = 20;
  o.no_adjust = true;
  return o;
}

double ref_m2ll(const std::string& dataset, const std::string& model) {
  std::ifstream in(std::string(KVQ_TEST_DATA_DIR) + "/fitstats.csv");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) f.push_back(cell);
    if (f.size() > 6 && f[0] == dataset && f[3] == "mirt 1.47" && f[4] == model && f[5] == "tight")
      return std::stod(f[6]);
  }
  ADD_FAILURE() << "no reference row for " << dataset << " " << model;
  return 0.0;
}

struct RefCase {
  const char* dataset;
  int nitems;
  const char* model;  // 1PL, 2PL, 3PL_prior
  double tol_ab;      // agreement of slopes and thresholds
};

class Reference : public ::testing::TestWithParam<RefCase> {};

TEST_P(Reference, AgreesWithIndependentPackage) {
  const RefCase rc = GetParam();
  const std::string model = rc.model;
  const int nparm = model == "1PL" ? 1 : (model == "2PL" ? 2 : 3);
  CalibProblem pb = make_problem(read_reference(std::string(rc.dataset) + ".dat", rc.nitems), 1, nparm,
                                 201, -8.0, 8.0, nparm == 3 ? 0.2 : 0.0);
  CalibOptions o = tight_options();
  if (nparm == 3) o.gprior = true;  // beta(5, 17) on the asymptote, as the reference
  Recorder rep;
  Cycles obs;
  std::string err;
  ASSERT_TRUE(o.IsValid(pb, &err)) << err;
  const CalibSummary s = calibrate(o, pb, obs, rep);
  EXPECT_EQ(s.newton, Ended::Converged);

  const auto ref = read_ref_items(rc.dataset, "mirt 1.47", model, "tight", "logistic");
  ASSERT_EQ(static_cast<int>(ref.size()), rc.nitems);
  std::vector<double> ra, rd, rcc;
  for (int j = 0; j < rc.nitems; ++j) {
    SCOPED_TRACE(j);
    const auto ju = static_cast<std::size_t>(j);
    ra.push_back(ref[ju].a);
    rd.push_back(-ref[ju].a * ref[ju].b);
    rcc.push_back(ref[ju].c);
    EXPECT_NEAR(pb.slope[ju], ref[ju].a, rc.tol_ab);
    EXPECT_NEAR(threshold(pb, j), ref[ju].b, rc.tol_ab);
    if (nparm == 3) {
      EXPECT_NEAR(pb.asym[ju], ref[ju].c, rc.tol_ab);
    }
    // Standard errors from the cross-product information against the
    // package's observed information: the two agree to within about a fifth
    // (they differ by design, most for steep items).
    if (nparm == 2) {
      EXPECT_NEAR(pb.slope_se[ju], ref[ju].a_se, 0.25 * ref[ju].a_se);
    }
  }
  // -2 log L (with the log prior where there is one) at our estimates and at
  // the package's, both by plain quadrature: ours is at least as good.
  auto log_prior = [&](const std::vector<double>& c) {
    double t = 0.0;
    if (nparm == 3)
      for (double x : c) t += 4.0 * std::log(x) + 16.0 * std::log(1.0 - x);
    return t;
  };
  const double ours = direct_m2ll(pb, Metric::Logistic) - 2.0 * log_prior(pb.asym);
  const double theirs = direct_m2ll(pb.data, pb.nqpt, pb.X, pb.A, ra, rd, rcc, Metric::Logistic) - 2.0 * log_prior(rcc);
  EXPECT_LE(ours, theirs + 0.01);
  if (nparm < 3) {
    EXPECT_NEAR(direct_m2ll(pb, Metric::Logistic), ref_m2ll(rc.dataset, model), 0.05);
  }
}

// The one- and two-parameter estimates agree with the package's to its
// printed digits: the steps near the answer take every point of each
// examinee's group, as the package's quadrature does (over the points of
// the approximate posteriors alone they stopped 0.0034 away on lsat6).
// The package's 3PL with a prior stopped short of its optimum (our estimates
// reach a better penalised likelihood), so its values are matched loosely.
INSTANTIATE_TEST_SUITE_P(Packages, Reference,
                         ::testing::Values(RefCase{"lsat7", 5, "2PL", 0.0005}, RefCase{"lsat7", 5, "1PL", 0.0005},
                                           RefCase{"lsat6", 5, "2PL", 0.0005}, RefCase{"sat12", 32, "2PL", 0.0005},
                                           RefCase{"lsat7", 5, "3PL_prior", 0.1}),
                         [](const ::testing::TestParamInfo<RefCase>& i) {
                           return std::string(i.param.dataset) + "_" + i.param.model;
                         });

}  // namespace
}  // namespace kvq::p2
