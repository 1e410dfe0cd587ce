/*
 * Compares, at each quadrature point, how often an item was answered correctly with what its model
 * predicts. expected_tables computes the model probabilities, then spreads every examinee's
 * answers over the points by posterior weight; PRFIT prints the sums as proportions beside the
 * model's. The tables share the pb.pig(k, i, g) index, so one cell means the same point, item and
 * group in each of them.
 */
#include "two/reports/prfit.h"

#include <algorithm>
#include <cmath>

#include "common/text/layout.h"
#include "two/engine/engine.h"
#include "two/reports/report_index.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
using common::LayoutText;
using reports::at;

ExpectedTables expected_tables(const CalibProblem& pb, const CalibOptions& opt) {
  const int nq = pb.nqpt, nm = pb.nmain, ng = pb.ngroup;
  ExpectedTables t;
  const std::size_t size = at(nq) * at(pb.nitt) * at(ng);
  // Sized for all nitt items, though only the first nmain are filled; the cells of the others, and
  // of items a group did not take, stay 0.
  for (auto* v : {&t.tried, &t.right, &t.resid, &t.p, &t.q}) v->assign(size, 0.0);
  for (int g = 0; g < ng; ++g) {
    for (int i = 0; i < nm; ++i) {
      if (!pb.took(i, g)) continue;
      const double d = item_intercept(pb, pb.model, i, g);
      const double a = pb.slope[at(i)], c = pb.asym[at(i)];
      for (int k = 0; k < nq; ++k) {
        // The asymptote lifts the curve: with c = 0.2 and a logistic value of 0.5, P is 0.2 + 0.8
        // * 0.5 = 0.6. Each group has its own run of nq points in X.
        const double P = c + (1.0 - c) * common::logistic_of(a * pb.X[at(k + nq * g)] + d, opt.metric);
        t.p[pb.pig(k, i, g)] = P;
        t.q[pb.pig(k, i, g)] = 1.0 - P;
      }
    }
  }
  const CalibData& data = pb.data;
  std::vector<float> tv(at(nm)), rv(at(nm));
  std::vector<double> L(at(nq)), post(at(nq));
  for (int e = 0; e < data.count(); ++e) {
    const int g = data.group[at(e)] - 1;
    float total = 0.0f;
    for (int i = 0; i < nm; ++i) {
      data.values(e, i, tv[at(i)], rv[at(i)]);
      total += tv[at(i)];
    }
    // Written as !(x > 0) so that a NaN total is skipped too. The second test below drops
    // examinees whose tried items are all uncalibrated, as they have no likelihood to work with.
    if (!(total > 0.0f)) continue;
    OMITSC(nm, rv, pb.calibrated, pb.asym, opt.omit, opt.nalt);
    float used = 0.0f;
    for (int i = 0; i < nm; ++i) {
      if (tv[at(i)] > 0.0f && pb.calibrated[at(i)]) used += tv[at(i)];
    }
    if (!(used > 0.0f)) continue;
    std::fill(L.begin(), L.end(), 0.0);
    for (int i = 0; i < nm; ++i) {
      if (!(tv[at(i)] > 0.0f) || !pb.calibrated[at(i)]) continue;
      for (int k = 0; k < nq; ++k) {
        // Uses the log probabilities held in `pb`, not the P computed above, so those must already
        // match the current parameters.
        L[at(k)] += rv[at(i)] * pb.lnp[pb.pig(k, i, g)] + (tv[at(i)] - rv[at(i)]) * pb.lnq[pb.pig(k, i, g)];
      }
    }
    double m = -1.0e69;
    for (double l : L) m = std::max(m, l);
    const double* W = pb.A.data() + at(nq) * at(g);
    double S = 0.0;
    for (int k = 0; k < nq; ++k) {
      // Dividing out the largest likelihood avoids underflow: logs of -800 and -802 would both
      // give 0, but become 1 and about 0.135. Points more than 170 below the maximum count as 0.
      post[at(k)] = L[at(k)] - m > -170.0 ? std::exp(L[at(k)] - m) : 0.0;
      S += post[at(k)] * W[k];
    }
    // After this step, post times W sums to 1 over the points, or to the case weight. With W =
    // 0.5, 0.5 and scaled likelihoods 1 and 0.25, S is 0.625, post becomes 1.6 and 0.4, and the
    // shares are 0.8 and 0.2.
    double f = S != 0.0 ? 1.0 / S : 0.0;
    if (opt.case_weights) f *= data.weight[at(e)];
    for (double& p : post) p *= f;
    for (int i = 0; i < nm; ++i) {
      if (!(tv[at(i)] > 0.0f) || !pb.calibrated[at(i)]) continue;
      const double ti = tv[at(i)], ri = rv[at(i)];
      for (int k = 0; k < nq; ++k) {
        const std::size_t c = pb.pig(k, i, g);
        t.resid[c] += (ri * t.q[c] * t.q[c] + (ti - ri) * t.p[c] * t.p[c]) * post[at(k)];
        t.tried[c] += ti * post[at(k)] * W[k];
        t.right[c] += ri * post[at(k)] * W[k];
      }
    }
  }
  return t;
}

void PRFIT(common::OutUnit& exp, const CalibProblem& pb, const CalibOptions& opt,
           std::span<const std::string> item_names) {
  const ExpectedTables t = expected_tables(pb, opt);
  const int nq = pb.nqpt;
  auto row = [&](common::LayoutText layout, std::string_view name, int g, std::string_view label,
                 const std::vector<Arg>& values) {
    std::vector<Arg> a = {name, g, label};
    a.insert(a.end(), values.begin(), values.end());
    common::write_formatted(Layout::get(layout), a, exp.line, exp);
  };
  // The label field A has no width, so every label must be padded to 10 characters to keep the
  // columns aligned.
  constexpr LayoutText kRow = "(A8,2X,I5,2X,A,5(F10.5,1X))";
  for (int g = 0; g < pb.ngroup; ++g) {
    for (int i = 0; i < pb.nmain; ++i) {
      if (!pb.took(i, g)) continue;
      const std::string_view name = item_names[at(i)];
      // Rounds up: 12 points make three blocks, of 5, 5 and 2.
      const int chunks = (nq + 4) / 5;
      for (int ch = 0; ch < chunks; ++ch) {
        std::vector<Arg> x, w, tr, rt, pr, se, mp;
        for (int k = 5 * ch; k < std::min(nq, 5 * ch + 5); ++k) {
          const std::size_t c = pb.pig(k, i, g);
          const float ft = static_cast<float>(t.tried[c]);
          x.emplace_back(pb.X[at(k + nq * g)]);
          w.emplace_back(pb.A[at(k + nq * g)]);
          tr.emplace_back(ft);
          rt.emplace_back(static_cast<float>(t.right[c]));
          // A point that nobody reached shows 0 and is not divided by.
          pr.emplace_back(ft > 0.0f ? static_cast<float>(t.right[c] / t.tried[c]) : 0.0f);
          se.emplace_back(t.tried[c] != 0.0 ? static_cast<float>(std::sqrt(t.resid[c]) / t.tried[c]) : 0.0f);
          mp.emplace_back(static_cast<float>(t.p[c]));
        }
        row(kRow, name, g + 1, "POINT     ", x);
        row(kRow, name, g + 1, "WEIGHT    ", w);
        row(kRow, name, g + 1, "TRIED     ", tr);
        row(kRow, name, g + 1, "RIGHT     ", rt);
        row(kRow, name, g + 1, "PROPORTION", pr);
        row("(A8,2X,I5,2X,A,5(4X,F6.5,1X))", name, g + 1, "S.E.      ", se);
        row(kRow, name, g + 1, "MODEL PROP", mp);
        // A line of '=' closes the item and '-' parts its blocks; the pieces of 40 and 42 make 82
        // columns, the width of a full row.
        const char rule = ch == chunks - 1 ? '=' : '-';
        const std::string left(40, rule), right(42, rule);
        const std::vector<Arg> pieces = {left, right};
        common::write_formatted(Layout::get("(A,A)"), pieces, exp.line, exp);
      }
    }
  }
}

}  // namespace kvq::p2
