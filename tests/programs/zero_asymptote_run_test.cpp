// Three-parameter items without the asymptote prior, seven of whose true
// lower asymptotes are 0 (one group of 3,000, 30 items, NOGprior), run as a
// user runs the programs.  Near the maximum the Newton steps on the cross
// products of the examinees' gradients converge at a linear rate: on this
// job a step that did not cut the change of the step before it met the
// criterion 0.001 right after a cycle that had lowered the penalised
// -2 log L by 0.05, and the run said "converged" 0.035 above the maximum,
// of the order of that fall.  Converged estimates are within 0.01 of the
// maximum's penalised -2 log L per 1,000 examinees: here at the job's own
// settings and at tight ones.  The maximum is found here directly over the
// same points: Newton's method on the cross products of the examinees'
// scores of the penalised marginal likelihood, the asymptotes held in
// [0, 0.5].
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>

#include "program_run.h"
#include "support/free_newton_step.h"

using namespace kvq::testing;

namespace {

constexpr int kItems = 30, kExaminees = 3000, kPoints = 21;
constexpr double kD = 1.7;
// The slope prior the programs take by default for three-parameter items:
// log a normal with mean 0 and S.D. log 1.649 (0.5).
constexpr double kSlopeSd = 0.5;

struct Job {
  std::vector<std::vector<char>> right;  // per examinee, per item
};

// The job's data (tests/programs/data/zero_asymptotes.dat: items 4, 21 to
// 24, 26 and 27 with true asymptote 0, the others 0.13 to 0.25, slopes 0.7
// to 1.8, thresholds -1.8 to 1.8, the normal metric; abilities N(0, 1))
// into `dir`, with `calib` for its
// >CALIB keywords besides the points and NOGprior.
Job write_job(const std::filesystem::path& dir, const std::string& calib) {
  const std::string dat = get_file(std::string(KVQ_TEST_DATA_DIR) + "/zero_asymptotes.dat");
  put_file(dir / "zero.dat", dat);
  put_file(dir / "zero.KVQ",
           "3PL, SEVEN ASYMPTOTES 0, NO ASYMPTOTE PRIOR\nTHE TEST'S DATA\n"
           ">GLOBAL DFName = 'zero.dat', NPArm = 3, SAVe;\n>SAVE PARm = 'zero.PAR';\n"
           ">LENGTH NITems = (30);\n>INPUT NTOtal = 30, NIDchar = 5, NALt = 4;\n>ITEMS INUmbers = (1(1)30);\n"
           ">TEST1 TNAme = 'ZERO', INUmber = (1(1)30);\n(5A1,1X,30A1)\n>CALIB NQPt = 21, NOGprior, " +
               calib + ";\n");
  Job job;
  std::istringstream in(dat);
  std::string line;
  while (std::getline(in, line)) {
    if (line.size() < 6 + static_cast<std::size_t>(kItems)) continue;
    std::vector<char> r(kItems);
    for (std::size_t j = 0; j < r.size(); ++j) r[j] = line[6 + j] == '1' ? 1 : 0;
    job.right.push_back(std::move(r));
  }
  return job;
}

// The penalised -2 log L of p (slope, intercept, asymptote per item) over
// 21 points on [-4, 4] with normal weights; with `grad` its gradient and
// with `info` the sum of the products of the examinees' scores (times 2).
double penalised(const Job& job, const std::vector<double>& p, std::vector<double>* grad,
                 std::vector<double>* info) {
  const std::size_t n = p.size(), ni = kItems, nq = kPoints;
  std::vector<double> X(nq), A(nq), S(nq * ni), P(nq * ni);
  double sum_a = 0.0;
  for (std::size_t k = 0; k < nq; ++k) {
    X[k] = -4.0 + 8.0 * static_cast<double>(k) / (nq - 1);
    sum_a += A[k] = std::exp(-0.5 * X[k] * X[k]);
  }
  for (double& w : A) w /= sum_a;
  for (std::size_t k = 0; k < nq; ++k)
    for (std::size_t j = 0; j < ni; ++j) {
      S[k * ni + j] = 1.0 / (1.0 + std::exp(-kD * (p[3 * j] * X[k] + p[3 * j + 1])));
      P[k * ni + j] = p[3 * j + 2] + (1.0 - p[3 * j + 2]) * S[k * ni + j];
    }
  if (grad) grad->assign(n, 0.0);
  if (info) info->assign(n * n, 0.0);
  std::vector<double> w(nq), g(n);
  double f = 0.0;
  for (const std::vector<char>& r : job.right) {
    double l_sum = 0.0;
    for (std::size_t k = 0; k < nq; ++k) {
      double l = A[k];
      for (std::size_t j = 0; j < ni; ++j) l *= r[j] ? P[k * ni + j] : 1.0 - P[k * ni + j];
      l_sum += w[k] = l;
    }
    f -= 2.0 * std::log(l_sum);
    if (!grad) continue;
    std::fill(g.begin(), g.end(), 0.0);
    for (std::size_t k = 0; k < nq; ++k)
      for (std::size_t j = 0; j < ni; ++j) {
        const double pk = P[k * ni + j], sk = S[k * ni + j];
        const double d = w[k] / l_sum * ((r[j] ? 1.0 : 0.0) - pk) / (pk * (1.0 - pk));
        const double dz = d * (1.0 - p[3 * j + 2]) * sk * (1.0 - sk) * kD;
        g[3 * j] += dz * X[k];
        g[3 * j + 1] += dz;
        g[3 * j + 2] += d * (1.0 - sk);
      }
    for (std::size_t i = 0; i < n; ++i) {
      (*grad)[i] -= 2.0 * g[i];
      if (info)
        for (std::size_t m = 0; m < n; ++m) (*info)[i * n + m] += 2.0 * g[i] * g[m];
    }
  }
  for (std::size_t j = 0; j < ni; ++j) {
    const double la = std::log(p[3 * j]), s2 = kSlopeSd * kSlopeSd;
    f += la * la / s2;
    if (grad) (*grad)[3 * j] += 2.0 * la / (s2 * p[3 * j]);
    if (info) (*info)[3 * j * n + 3 * j] += 2.0 * std::fabs(1.0 - la) / (s2 * p[3 * j] * p[3 * j]);
  }
  return f;
}

// The least penalised -2 log L with every asymptote in [0, 0.5], from
// slopes 1, intercepts 0 and asymptotes 0.1: Newton's steps on the scores'
// products over the parameters off their bounds (an asymptote on a bound
// whose gradient points past it stays there), projected onto the bounds,
// halved while they rise, until a step lowers it by less than 1e-7.
double direct_minimum(const Job& job) {
  std::vector<double> p(3 * kItems);
  for (std::size_t j = 0; j < static_cast<std::size_t>(kItems); ++j) p[3 * j] = 1.0, p[3 * j + 2] = 0.1;
  const std::size_t n = p.size();
  std::vector<double> g, H;
  double f = penalised(job, p, &g, &H);
  for (int it = 0; it < 500; ++it) {
    std::vector<std::size_t> free;
    for (std::size_t i = 0; i < n; ++i)
      if (!(i % 3 == 2 && ((p[i] <= 0.0 && g[i] > 0.0) || (p[i] >= 0.5 && g[i] < 0.0)))) free.push_back(i);
    const std::vector<double> s = free_newton_step(H, g, free);
    double fall = -1.0;
    for (double t = 1.0; t > 1e-8 && fall < 0.0; t *= 0.5) {
      std::vector<double> q = p;
      for (std::size_t i = 0; i < n; ++i) {
        q[i] += t * s[i];
        if (i % 3 == 2) q[i] = std::clamp(q[i], 0.0, 0.5);
        if (i % 3 == 0) q[i] = std::max(q[i], 0.01);
      }
      std::vector<double> gq, Hq;
      const double fq = penalised(job, q, &gq, &Hq);
      if (fq < f) {
        fall = f - fq;
        p = std::move(q), g = std::move(gq), H = std::move(Hq), f = fq;
      }
    }
    if (fall < 1e-7) break;
  }
  return f;
}

// The listing's last penalised -2 log L (the Newton cycles' last line).
double last_objective(const std::string& listing) {
  static const std::regex line(R"(-2 LOG L - 2 LOG PRIOR: +([0-9.]+))");
  double last = 0.0;
  for (std::sregex_iterator it(listing.begin(), listing.end(), line), end; it != end; ++it)
    last = std::stod((*it)[1].str());
  return last;
}

TEST(ZeroAsymptotesRun, EndConvergedWithinTheToleranceOfTheMaximum) {
  double top = 0.0;
  for (const char* calib : {"CYCles = 50, NEWton = 10, CRIt = 0.001", "CYCles = 300, NEWton = 20, CRIt = 0.0001"}) {
    SCOPED_TRACE(calib);
    TempDir dir;
    const Job job = write_job(dir.path(), calib);
    ASSERT_EQ(job.right.size(), static_cast<std::size_t>(kExaminees));
    if (top == 0.0) top = direct_minimum(job);
    ASSERT_TRUE(phases_end_normally(dir.path(), "zero"));
    const std::string listing = get_file(dir / "zero.PH2");
    EXPECT_EQ(listing.find("NOT BEEN REACHED"), std::string::npos);
    EXPECT_EQ(listing.find("NO NEWTON STEP"), std::string::npos);
    const double here = last_objective(listing);
    EXPECT_LE(here - top, 0.01 * kExaminees / 1000.0) << "the maximum " << top;
    EXPECT_GE(here - top, -0.01 * kExaminees / 1000.0) << "the maximum " << top;
  }
}

// The item parameter file's estimates as `penalised` takes them (slope,
// intercept, asymptote per item).
std::vector<double> saved_estimates(const std::string& par) {
  std::vector<double> p;
  for (const auto& [intercept, slope, asymptote] : par_intercept_slope_asymptote(par))
    p.insert(p.end(), {slope, intercept, asymptote});
  return p;
}

// A step on the cross products that met the criterion without cutting
// the change of the step before it (its rate linear, what it leaves many
// times what it promises) is no answer until the next pass, on the
// observed information, confirms it; in the last cycle allowed no pass is
// left, and the run says it has not converged.  Here the second Newton
// cycle's step is such a step: with NEWton = 2 its estimates are farther
// from the maximum than converged estimates may be.
TEST(ZeroAsymptotesRun, ASlowStepInTheLastCycleIsNotConverged) {
  TempDir dir;
  const Job job = write_job(dir.path(), "CYCles = 50, NEWton = 2, CRIt = 0.001");
  ASSERT_TRUE(phases_end_normally(dir.path(), "zero"));
  const std::vector<double> p = saved_estimates(get_file(dir / "zero.PAR"));
  ASSERT_EQ(p.size(), 3u * kItems);
  const double above = penalised(job, p, nullptr, nullptr) - direct_minimum(job);
  EXPECT_GT(above, 0.01 * kExaminees / 1000.0) << "the estimates are within the tolerance of the maximum";
  EXPECT_NE(get_file(dir / "zero.PH2").find("CONVERGENCE HAS NOT BEEN REACHED"), std::string::npos) << above;
}

}  // namespace
