// The standard errors of a two-form calibration of two groups, checked
// against the information of the marginal likelihood formed here.  Group 1
// takes form 1 (items 1..L), group 2 form 2 (items L-C+1..2L-C); the items
// follow the logistic 2PL, P = 1 / (1 + exp(-(c + a theta))); group 1 is
// N(0, 1) and group 2 N(mu, sd).  By default the marginal -log L is taken
// on 161 points of the standard normal over -8..8 moved to each group's
// moments (whole normal curves; the trapezoidal rule is exact far below
// the figures compared); -q POINTS HALF_RANGE sets those points, and
// -p POINTS HALF_RANGE takes fixed points instead, with each group's normal
// curve as weights on them, as a run's quadrature does (-p 41 4 for
// NQPt = 41).  The gradient is analytic, the Hessian the central
// differences of the gradient.  From the run's estimates, Newton steps
// find the maximum; there the inverse of the Hessian (the observed
// information) and of the cross products of the examinees' gradients give
// the S.E.s of the intercepts, slopes and thresholds (b = -c / a) and of
// group 2's mean and S.D., printed beside the run's with their ratios.
//   two_forms_se [-q|-p POINTS HALF_RANGE] DATA PAR LISTING [L [C]]
//   (L and C default to 20 and 10: bench/make_two_forms.py)
// DATA: one line per examinee, 5 characters of identification, blank,
// form, blank, group, blank, one 0/1 character per item of the form.
// PAR: the item parameter file written by phase 2; LISTING: its listing
// (group 2's MEAN, S.E., S.D., S.E. lines of the final latent report).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Examinee {
  int group = 0;
  std::vector<int> u;  // per item of the form
};

struct Design {
  int L = 20, C = 10, n = 30;
  std::vector<int> first;  // first item of each form (0-based)
  std::vector<Examinee> people;
};

int kNodes = 161;
double kHalfRange = 8.0;
// Fixed points: the groups' normal curves are weights on the same points
// (a curve cut at the ends), as a run's quadrature has them, instead of
// the standard normal's points moved to each group's moments.
bool kFixed = false;

struct Quadrature {
  std::vector<double> z, w;
  Quadrature() : z(kNodes), w(kNodes) {
    double s = 0.0;
    for (int k = 0; k < kNodes; ++k) {
      z[k] = -kHalfRange + 2.0 * kHalfRange * k / (kNodes - 1);
      w[k] = std::exp(-0.5 * z[k] * z[k]);
      s += w[k];
    }
    for (double& v : w) v /= s;
  }
};

// -log L and its gradient; th = (c_1..c_n, a_1..a_n, mu, sd).
// With `xpd`, also the sum over the examinees of the outer products of
// their gradients (the cross-product information), np x np.
double minus_log_l(const Design& d, const Quadrature& q, const std::vector<double>& th, std::vector<double>* grad,
                   std::vector<double>* xpd = nullptr) {
  const int n = d.n;
  const std::size_t np = th.size();
  if (grad) grad->assign(np, 0.0);
  if (xpd) xpd->assign(np * np, 0.0);
  std::vector<std::size_t> at;
  std::vector<double> ge;
  double nll = 0.0;
  std::vector<double> lp(static_cast<std::size_t>(n) * kNodes), lq(lp.size()), p(lp.size()), theta(kNodes),
      lk(kNodes), post(kNodes);
  for (int g = 0; g < 2; ++g) {
    const double mu = g == 0 ? 0.0 : th[2 * n], sd = g == 0 ? 1.0 : th[2 * n + 1];
    std::vector<double> wg = q.w;
    double ex = 0.0, ex2 = 0.0;  // the curve's E (x - mu) and E (x - mu)^2
    if (kFixed) {
      double s = 0.0;
      for (int k = 0; k < kNodes; ++k) {
        theta[k] = q.z[k];
        const double t = (q.z[k] - mu) / sd;
        wg[k] = std::exp(-0.5 * t * t);
        s += wg[k];
      }
      for (int k = 0; k < kNodes; ++k) {
        wg[k] /= s;
        ex += wg[k] * (q.z[k] - mu);
        ex2 += wg[k] * (q.z[k] - mu) * (q.z[k] - mu);
      }
    } else {
      for (int k = 0; k < kNodes; ++k) theta[k] = mu + sd * q.z[k];
    }
    const int f0 = d.first[g];
    for (int i = 0; i < d.L; ++i) {
      const int j = f0 + i;
      for (int k = 0; k < kNodes; ++k) {
        const double x = th[j] + th[n + j] * theta[k];
        const double pk = 1.0 / (1.0 + std::exp(-x));
        p[i * kNodes + k] = pk;
        // log P and log Q without cancellation
        lp[i * kNodes + k] = x >= 0 ? -std::log1p(std::exp(-x)) : x - std::log1p(std::exp(x));
        lq[i * kNodes + k] = lp[i * kNodes + k] - x;
      }
    }
    for (const Examinee& e : d.people) {
      if (e.group != g + 1) continue;
      double top = -1e300;
      for (int k = 0; k < kNodes; ++k) {
        double s = 0.0;
        for (int i = 0; i < d.L; ++i) s += e.u[i] ? lp[i * kNodes + k] : lq[i * kNodes + k];
        lk[k] = s;
        top = std::max(top, s);
      }
      double m = 0.0;
      for (int k = 0; k < kNodes; ++k) {
        post[k] = wg[k] * std::exp(lk[k] - top);
        m += post[k];
      }
      nll -= top + std::log(m);
      if (!grad) continue;  // (xpd needs grad)
      for (double& v : post) v /= m;
      std::vector<double>& G = *grad;
      double dmu = 0.0, dsd = 0.0;
      for (int i = 0; i < d.L; ++i) {
        const int j = f0 + i;
        double rc = 0.0, ra = 0.0;
        for (int k = 0; k < kNodes; ++k) {
          const double r = post[k] * (e.u[i] - p[i * kNodes + k]);
          rc += r;
          ra += r * theta[k];
          if (g == 1 && !kFixed) dsd += r * th[n + j] * q.z[k];
        }
        G[j] -= rc;
        G[n + j] -= ra;
        if (g == 1 && !kFixed) dmu += rc * th[n + j];
        if (xpd) {
          at.push_back(j);
          ge.push_back(rc);
          at.push_back(n + j);
          ge.push_back(ra);
        }
      }
      if (g == 1 && kFixed) {
        double e1 = 0.0, e2 = 0.0;
        for (int k = 0; k < kNodes; ++k) {
          e1 += post[k] * (q.z[k] - mu);
          e2 += post[k] * (q.z[k] - mu) * (q.z[k] - mu);
        }
        dmu = (e1 - ex) / (sd * sd);
        dsd = (e2 - ex2) / (sd * sd * sd);
      }
      if (g == 1) {
        G[2 * n] -= dmu;
        G[2 * n + 1] -= dsd;
        if (xpd) {
          at.push_back(2 * n);
          ge.push_back(dmu);
          at.push_back(2 * n + 1);
          ge.push_back(dsd);
        }
      }
      if (xpd) {
        for (std::size_t r = 0; r < at.size(); ++r)
          for (std::size_t c = 0; c < at.size(); ++c) (*xpd)[at[r] * np + at[c]] += ge[r] * ge[c];
        at.clear();
        ge.clear();
      }
    }
  }
  return nll;
}

std::vector<std::vector<double>> hessian(const Design& d, const Quadrature& q, const std::vector<double>& th) {
  const std::size_t np = th.size();
  std::vector<std::vector<double>> H(np, std::vector<double>(np));
  std::vector<double> gp, gm;
  for (std::size_t i = 0; i < np; ++i) {
    const double h = 1e-5 * std::max(1.0, std::fabs(th[i]));
    std::vector<double> t = th;
    t[i] = th[i] + h;
    minus_log_l(d, q, t, &gp);
    t[i] = th[i] - h;
    minus_log_l(d, q, t, &gm);
    for (std::size_t k = 0; k < np; ++k) H[k][i] = (gp[k] - gm[k]) / (2.0 * h);
  }
  for (std::size_t i = 0; i < np; ++i)
    for (std::size_t k = 0; k < i; ++k) H[i][k] = H[k][i] = 0.5 * (H[i][k] + H[k][i]);
  return H;
}

// Inverse of a symmetric positive definite matrix (Gauss-Jordan with
// partial pivoting); false if singular.
bool invert(std::vector<std::vector<double>> a, std::vector<std::vector<double>>& b) {
  const std::size_t n = a.size();
  b.assign(n, std::vector<double>(n, 0.0));
  for (std::size_t i = 0; i < n; ++i) b[i][i] = 1.0;
  for (std::size_t c = 0; c < n; ++c) {
    std::size_t r = c;
    for (std::size_t k = c + 1; k < n; ++k)
      if (std::fabs(a[k][c]) > std::fabs(a[r][c])) r = k;
    if (a[r][c] == 0.0) return false;
    std::swap(a[r], a[c]);
    std::swap(b[r], b[c]);
    const double piv = a[c][c];
    for (std::size_t k = 0; k < n; ++k) {
      a[c][k] /= piv;
      b[c][k] /= piv;
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (k == c || a[k][c] == 0.0) continue;
      const double f = a[k][c];
      for (std::size_t m = 0; m < n; ++m) {
        a[k][m] -= f * a[c][m];
        b[k][m] -= f * b[c][m];
      }
    }
  }
  return true;
}

struct Printed {
  double c, c_se, a, a_se, b, b_se;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && (std::string(argv[1]) == "-q" || std::string(argv[1]) == "-p")) {
    kFixed = std::string(argv[1]) == "-p";
    kNodes = std::atoi(argv[2]);
    kHalfRange = std::atof(argv[3]);
    argc -= 3;
    argv += 3;
  }
  if (argc < 4 || argc > 6 || kNodes < 3 || !(kHalfRange > 0.0)) {
    std::fprintf(stderr, "usage: two_forms_se [-q|-p POINTS HALF_RANGE] DATA PAR LISTING [L [C]]\n");
    return 2;
  }
  Design d;
  if (argc > 4) d.L = std::atoi(argv[4]);
  if (argc > 5) d.C = std::atoi(argv[5]);
  d.n = 2 * d.L - d.C;
  d.first = {0, d.L - d.C};
  {
    std::ifstream in(argv[1]);
    std::string line;
    while (std::getline(in, line)) {
      if (line.size() < 10 + static_cast<std::size_t>(d.L)) continue;
      Examinee e;
      e.group = line[8] - '0';
      for (int i = 0; i < d.L; ++i) e.u.push_back(line[10 + i] == '1' ? 1 : 0);
      d.people.push_back(std::move(e));
    }
  }
  std::vector<Printed> items;
  {
    std::ifstream in(argv[2]);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string name, test;
      Printed p{};
      if (s >> name >> test >> p.c >> p.c_se >> p.a >> p.a_se >> p.b >> p.b_se) items.push_back(p);
    }
  }
  double mu = 0.0, mu_se = 0.0, sd = 1.0, sd_se = 0.0;
  {
    std::ifstream in(argv[3]);
    std::string line, key;
    std::vector<double> v;
    while (std::getline(in, line)) {
      std::istringstream s(line);
      std::string w1;
      s >> w1;
      if (w1 == "MEAN" || w1 == "S.E." || w1 == "S.D.") {
        double x;
        if (s >> x) v.push_back(x);
      }
    }
    // the last group's four values: MEAN, S.E., S.D., S.E.
    if (v.size() >= 4) {
      mu = v[v.size() - 4];
      mu_se = v[v.size() - 3];
      sd = v[v.size() - 2];
      sd_se = v[v.size() - 1];
    }
  }
  if (static_cast<int>(items.size()) != d.n) {
    std::fprintf(stderr, "two_forms_se: %zu items in the parameter file, %d expected\n", items.size(), d.n);
    return 1;
  }
  const int n = d.n, np = 2 * n + 2;
  std::vector<double> th(np), run(np);
  for (int j = 0; j < n; ++j) {
    th[j] = items[j].c;
    th[n + j] = items[j].a;
  }
  th[2 * n] = mu;
  th[2 * n + 1] = sd;
  run = th;
  const Quadrature q;
  const double at_run = minus_log_l(d, q, run, nullptr);
  std::vector<std::vector<double>> H, C;
  H = hessian(d, q, th);
  if (!invert(H, C)) {
    std::fprintf(stderr, "two_forms_se: singular Hessian\n");
    return 1;
  }
  // Newton steps with the Hessian at the start (the run's estimates lie
  // close to the maximum).
  for (int it = 0; it < 50; ++it) {
    std::vector<double> g;
    minus_log_l(d, q, th, &g);
    double big = 0.0;
    for (int i = 0; i < np; ++i) {
      double s = 0.0;
      for (int k = 0; k < np; ++k) s += C[i][k] * g[k];
      th[i] -= s;
      big = std::max(big, std::fabs(s));
    }
    if (big < 1e-9) break;
  }
  H = hessian(d, q, th);
  invert(H, C);
  std::vector<double> gx, X;
  const double at_max = minus_log_l(d, q, th, &gx, &X);
  std::vector<std::vector<double>> XC, Xm(np, std::vector<double>(np));
  for (int i = 0; i < np; ++i)
    for (int k = 0; k < np; ++k) Xm[i][k] = X[static_cast<std::size_t>(i) * np + k];
  invert(Xm, XC);
  std::printf("-2 log L: at the run's estimates %.4f, at the maximum %.4f\n", 2 * at_run, 2 * at_max);
  // The S.E.s of (intercept, slope, threshold) of item j from covariance V.
  auto item_se = [&](const std::vector<std::vector<double>>& V, int j, double out[3]) {
    const double c = th[j], a = th[n + j];
    const double vc = V[j][j], va = V[n + j][n + j], vca = V[j][n + j];
    // b = -c / a: db/dc = -1/a, db/da = c/a^2
    const double jc = -1.0 / a, ja = c / (a * a);
    out[0] = std::sqrt(vc);
    out[1] = std::sqrt(va);
    out[2] = std::sqrt(jc * jc * vc + 2 * jc * ja * vca + ja * ja * va);
  };
  std::printf("S.E.s of the run, of the observed information (finite differences) and of the\n"
              "cross products at the maximum; ratios run / observed and run / cross products\n");
  std::printf("item   a(run)   a(max)   b(run)   b(max) | SE a(run)  (obs)   (xpd) r.obs r.xpd | SE b(run)  (obs)"
              "   (xpd) r.obs r.xpd | SE c r.obs r.xpd\n");
  std::vector<double> ro[3], rx[3];
  double da = 0.0, db = 0.0;
  for (int j = 0; j < n; ++j) {
    double so[3], sx[3];
    item_se(C, j, so);
    item_se(XC, j, sx);
    const Printed& p = items[j];
    const double run_se[3] = {p.c_se, p.a_se, p.b_se};
    for (int k = 0; k < 3; ++k) {
      ro[k].push_back(run_se[k] / so[k]);
      rx[k].push_back(run_se[k] / sx[k]);
    }
    const double a = th[n + j], b = -th[j] / a;
    da = std::max(da, std::fabs(p.a - a));
    db = std::max(db, std::fabs(p.b - b));
    std::printf("%4d %8.4f %8.4f %8.4f %8.4f |  %7.4f %7.4f %7.4f %5.3f %5.3f |  %7.4f %7.4f %7.4f %5.3f %5.3f |      "
                "%5.3f %5.3f\n",
                j + 1, p.a, a, p.b, b, p.a_se, so[1], sx[1], ro[1].back(), rx[1].back(), p.b_se, so[2], sx[2],
                ro[2].back(), rx[2].back(), ro[0].back(), rx[0].back());
  }
  auto range = [](const char* what, const char* to, const std::vector<double>& v) {
    std::printf("%-11s S.E. ratio run / %-15s min %.3f  median %.3f  max %.3f\n", what, to,
                *std::min_element(v.begin(), v.end()), median(v), *std::max_element(v.begin(), v.end()));
  };
  const char* names[3] = {"intercepts", "slopes", "thresholds"};
  for (int k : {1, 2, 0}) {
    range(names[k], "observed:", ro[k]);
    range(names[k], "cross products:", rx[k]);
  }
  const double smu = std::sqrt(C[2 * n][2 * n]), ssd = std::sqrt(C[2 * n + 1][2 * n + 1]);
  const double xmu = std::sqrt(XC[2 * n][2 * n]), xsd = std::sqrt(XC[2 * n + 1][2 * n + 1]);
  std::printf("group 2 mean: run %.5f (S.E. %.5f), maximum %.5f (S.E. observed %.5f, cross products %.5f), "
              "ratios %.3f %.3f\n",
              mu, mu_se, th[2 * n], smu, xmu, mu_se / smu, mu_se / xmu);
  std::printf("group 2 S.D.: run %.5f (S.E. %.5f), maximum %.5f (S.E. observed %.5f, cross products %.5f), "
              "ratios %.3f %.3f\n",
              sd, sd_se, th[2 * n + 1], ssd, xsd, sd_se / ssd, sd_se / xsd);
  std::printf("largest difference from the maximum: slope %.5f, threshold %.5f\n", da, db);
  return 0;
}
