// The Newton cycles where the cross products of the examinees' gradients
// have no inverse (fixtures generated here, fixed seeds): two items that
// every examinee answered alike (their gradients agree examinee by
// examinee), and fewer examinees than parameters.  The steps and the
// standard errors take the observed information there: the cycles converge
// at the maximum of the penalised likelihood that a direct minimisation in
// the test finds, and the errors agree with the inverse of a Hessian of
// central differences of the marginal likelihood at the estimates.  On the
// cross products the errors were thousands (printed as stars) or no
// numbers, and with two parameters the steps went nowhere near the answer
// and the cycles ended "no Newton step lowers -2 log likelihood".
#include <gtest/gtest.h>

#include "calib_fixture.h"

namespace kvq::p2 {
namespace {

using namespace testing;

// Responses of `n` examinees from N(0, 1) to `items`; item `copy` gets the
// responses of item `copy - 1` (none when copy is 0).
CalibData responses(const std::vector<TrueItem>& items, int n, std::size_t copy, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> z(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  CalibData data;
  data.nitems = static_cast<int>(items.size());
  std::vector<float> t(items.size(), 1.0f), r(items.size());
  for (int e = 0; e < n; ++e) {
    const double th = z(rng);
    for (std::size_t j = 0; j < items.size(); ++j) r[j] = u(rng) < prob(items[j], th, Metric::Logistic) ? 1.0f : 0.0f;
    if (copy > 0) r[copy] = r[copy - 1];
    data.add(1, 1.0f, t, r);
  }
  return data;
}

// The inverse of the symmetric matrix a (n x n), by Gauss-Jordan.
std::vector<double> inverse(std::vector<double> a, std::size_t n) {
  std::vector<double> b(n * n, 0.0);
  for (std::size_t i = 0; i < n; ++i) b[i * n + i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t piv = c;
    for (std::size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[piv * n + c])) piv = r;
    for (std::size_t k = 0; k < n; ++k) {
      std::swap(a[c * n + k], a[piv * n + k]);
      std::swap(b[c * n + k], b[piv * n + k]);
    }
    const double d = a[c * n + c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c * n + k] /= d;
      b[c * n + k] /= d;
    }
    for (std::size_t r = 0; r < n; ++r) {
      if (r == c) continue;
      const double f = a[r * n + c];
      for (std::size_t k = 0; k < n; ++k) {
        a[r * n + k] -= f * a[c * n + k];
        b[r * n + k] -= f * b[c * n + k];
      }
    }
  }
  return b;
}

struct ErrorsCase {
  const char* name;
  int nparm;
  int items;
  int examinees;
  std::size_t copy;  // the item that repeats the one before it (0: none)
};

class StandardErrors : public ::testing::TestWithParam<ErrorsCase> {};

TEST_P(StandardErrors, ComeFromTheObservedInformationWhereTheCrossProductsHaveNoInverse) {
  const ErrorsCase& ec = GetParam();
  std::vector<TrueItem> items;
  for (int j = 0; j < ec.items; ++j) items.push_back({0.8 + 0.1 * (j % 5), -1.0 + 2.0 * j / (ec.items - 1), 0.0});
  CalibProblem pb = make_problem(responses(items, ec.examinees, ec.copy, 20261216u), 1, ec.nparm, 21, -4.0, 4.0);
  // Each item answered both ways, so that the maximum is finite.
  for (int j = 0; j < pb.nitt; ++j) {
    int right = 0;
    for (int e = 0; e < pb.data.count(); ++e) right += pb.data.right(e, j) > 0.5f ? 1 : 0;
    ASSERT_GT(right, 0) << "item " << j + 1;
    ASSERT_LT(right, pb.data.count()) << "item " << j + 1;
  }
  // Two items answered alike have no finite maximum without a prior on
  // their slopes: the log-normal one, held where it is.
  const double mu = 0.0, sd = 0.5;
  CalibOptions o = cycle_options(200, 20, 0.0001);
  o.no_adjust = true;
  o.sprior = ec.nparm == 2;
  std::fill(pb.smean.begin(), pb.smean.end(), mu);
  std::fill(pb.ssd.begin(), pb.ssd.end(), sd);
  Cycles obs;
  const CalibSummary s = calibrate_unreported(o, pb, obs);
  ASSERT_EQ(s.newton, Ended::Converged);
  EXPECT_EQ(obs.count(CycleRecord::Kind::ObservedErrors), 1);

  // -2 log L by the items' slopes and intercepts (one common slope with
  // one parameter); its Hessian by central differences of the gradient,
  // with the prior's curvature, and the covariance 2 H^-1.
  DirectFit d{pb, Metric::Logistic, {}, {}, {}, {}};
  std::vector<double> p;
  if (ec.nparm == 1) p.push_back(pb.slope[0]);
  for (int j = 0; j < pb.nitt; ++j) {
    if (ec.nparm != 1) {
      d.sl.push_back(static_cast<int>(p.size()));
      p.push_back(pb.slope[static_cast<std::size_t>(j)]);
    } else {
      d.sl.push_back(0);
    }
    d.in.push_back(static_cast<int>(p.size()));
    p.push_back(pb.slots[static_cast<std::size_t>(j)]);
  }
  const std::size_t n = p.size();
  std::vector<double> H(n * n), gp, gm;
  const double h = 1.0e-5;
  for (std::size_t c = 0; c < n; ++c) {
    std::vector<double> q = p;
    q[c] = p[c] + h;
    d.value(q, &gp);
    q[c] = p[c] - h;
    d.value(q, &gm);
    for (std::size_t r = 0; r < n; ++r) H[r * n + c] = (gp[r] - gm[r]) / (2.0 * h);
  }
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < r; ++c) H[r * n + c] = H[c * n + r] = 0.5 * (H[r * n + c] + H[c * n + r]);
  // The slope prior's curvature as the Newton step takes it (its
  // magnitude, so that the information stays positive; the second
  // derivative of (ln a - mu)^2 / sd^2 is 2 (1 - (ln a - mu)) / (sd a)^2).
  if (o.sprior)
    for (int j = 0; j < pb.nitt; ++j) {
      const double a = pb.slope[static_cast<std::size_t>(j)];
      const auto at = static_cast<std::size_t>(d.sl[static_cast<std::size_t>(j)]);
      H[at * n + at] += 2.0 * std::fabs(1.0 - (std::log(a) - mu)) / ((sd * a) * (sd * a));
    }
  const std::vector<double> cov = inverse(H, n);
  // The estimates are the maximum of the penalised likelihood.
  if (o.sprior)
    d.penalty = [&](const std::vector<double>& q, std::vector<double>* grad) {
      double v = 0.0;
      for (int at : d.sl) {
        const double a = q[static_cast<std::size_t>(at)], u = std::log(a) - mu;
        v += u * u / (sd * sd);
        if (grad) (*grad)[static_cast<std::size_t>(at)] += 2.0 * u / (sd * sd * a);
      }
      return v;
    };
  EXPECT_LE(d.value(p, nullptr) - d.minimum(p), 1.0e-3);
  for (int j = 0; j < pb.nitt; ++j) {
    const auto ju = static_cast<std::size_t>(j);
    const auto in = static_cast<std::size_t>(d.in[ju]), sl = static_cast<std::size_t>(d.sl[ju]);
    EXPECT_NEAR(pb.slots_se[ju], std::sqrt(2.0 * cov[in * n + in]), 0.02 * pb.slots_se[ju]) << "item " << j + 1;
    EXPECT_NEAR(pb.slope_se[ju], std::sqrt(2.0 * cov[sl * n + sl]), 0.02 * pb.slope_se[ju]) << "item " << j + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, StandardErrors,
                         ::testing::Values(ErrorsCase{"TwoItemsAnsweredAlike", 1, 7, 600, 3},
                                           ErrorsCase{"TwoItemsAnsweredAlikeWithSlopes", 2, 7, 600, 3},
                                           ErrorsCase{"FewerExamineesThanParameters", 1, 12, 10, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvq::p2
