/*
 * Prints the item parameter table of a subtest and returns the thresholds and their errors. PARPRT
 * walks groups, then items, turning each intercept slot and slope into a threshold and a loading;
 * errors come from the item's covariance record, found by record_of and read through V. Before
 * standard errors exist only the table rows are written; afterwards information, parameter and
 * covariance records go to whichever files are open. Headings, rows and closing lines are picked
 * by the same flags and have to agree. Under the DRIFT model drift_tables takes over after the
 * first group and finishes the result.
 */
#include "two/parprt.h"

#include <cmath>

#include "common/cov_record.h"
#include "common/layout.h"
#include "common/report.h"
#include "two/report_index.h"
#include "two/engine.h"
#include "two/plot_files.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
using common::LayoutText;
using common::Route;
using reports::at;

namespace {

// The layouts are in Fortran FORMAT notation and consume their arguments by position. The two
// subtest headings take a name and the cycle; the two group headings take a group number, a name
// and the cycle. The CHISQ variants belong with kChiRow, the plain ones with kPlainRow.
constexpr LayoutText kChiHeading =
    "('1',/,/,' SUBTEST ',A8,';  ITEM PARAMETERS AFTER CYCLE',I4,/,/,' ITEM      INTERCEPT"
    "    SLOPE    THRESHOLD   LOADING','   ASYMPTOTE ','   CHISQ     DF',/,'              S.E."
    "       S.E.       S.E.       S.E.','       S.E.   ','   (PROB)',/,' ',79('-'))";
constexpr LayoutText kPlainHeading =
    "('1',/,/,' SUBTEST ',A8,';  ITEM PARAMETERS AFTER CYCLE',I4,/,/,' ITEM      INTERCEPT"
    "    SLOPE    THRESHOLD   LOADING','   ASYMPTOTE ',/,' ',64('-'))";
constexpr LayoutText kChiGroupHeading =
    "(/,/,' GROUP ',I3,4X,A8,';  ITEM PARAMETERS AFTER CYCLE',I4,/,/,' ITEM      INTERCEPT"
    "    SLOPE    THRESHOLD   LOADING','   ASYMPTOTE ','   CHISQ     DF',/,'              S.E."
    "       S.E.       S.E.       S.E.','       S.E.   ','   (PROB)',/,' ',79('-'))";
constexpr LayoutText kPlainGroupHeading =
    "(/,/,' GROUP ',I3,4X,A8,';  ITEM PARAMETERS AFTER CYCLE',I4,/,/,' ITEM      INTERCEPT"
    "    SLOPE    THRESHOLD   LOADING','   ASYMPTOTE ',/,' ',64('-'))";
// Takes the name, five estimates, then their five errors. The 9X opening the second line equals
// the width of 1X,A8, which puts each error under its own estimate.
constexpr LayoutText kPlainRow = "(1X,A8,5(1X,'|',F8.3,1X),/,9X,5(1X,'|',F8.3,'*'))";
// Fourteen arguments in print order: name, five estimates, chi-square, degrees of freedom, five
// errors and last the probability, which lands on the error line.
constexpr LayoutText kChiRow =
    "(1X,A8,5(1X,'|',F8.3,1X),' |',F8.1,F6.1,/,9X,5(1X,'|',F8.3,'*'),' | (',F6.4,')')";
constexpr LayoutText kPlainSeparator = "(9X,5(1X,'|',8X,1X))";
constexpr LayoutText kChiSeparator = "(9X,5(1X,'|',8X,1X),1X,'|')";

void put(common::OutUnit& u, common::LayoutText layout, std::span<const Arg> args) {
  common::write_formatted(Layout::get(layout), args, u.line, u);
}

void say(common::Report& out, common::LayoutText layout, std::span<const Arg> args) {
  out.write(Route::ListingThenConsole, Layout::get(layout), args);
}

// Linear search by item index; the first match wins. The pointer refers into pb.records, and null
// means the item has no record, which callers must test.
const ItemRecord* record_of(const CalibProblem& pb, int i) {
  for (const ItemRecord& r : pb.records) {
    if (r.item == i) return &r;
  }
  return nullptr;
}

// Element (i, j), counted from 1, of the record's packed covariance matrix. A position past the
// stored length reads as 0, so an absent term drops out of the error formulas.
double V(const ItemRecord& r, int i, int j) {
  const std::size_t k = packed(i, j);
  return k < r.cov.size() ? r.cov[k] : 0.0;
}

// The intercept parameter (1-based) of group g in an item's record: under
// DIF the group map's, otherwise the first (the only one reported once
// standard errors exist).
int intercept_parameter(const ItemRecord& r, int model, int g) {
  if (model == kDif && at(g) < r.group_map.size()) {
    const int p = r.group_map[at(g)];
    // A map entry outside 1..ipd names no parameter of this record, so the first one is used: with
    // ipd 3, an entry of 0 or 4 gives 1.
    if (p >= 1 && p <= r.ipd) return p;
  }
  return 1;
}

// The DRIFT parameter tables; the adjusted coefficients go into `thr`
// after each item's first slot.
void drift_tables(common::Report& out, const ParprtFiles& files, const CalibProblem& pb,
                  const ParprtCall& call, const ParprtNames& names, std::vector<double>& thr) {
  const int ng = pb.ngroup, k = pb.maxpower;
  const bool se = call.standard_errors;
  std::vector<Arg> powers;
  for (int p = 1; p < k; ++p) powers.emplace_back(p);
  const LayoutText rule = se ? LayoutText("(1X,79('-'))") : LayoutText("(1X,64('-'))");
  // An item with a single term has only its slot 0 and no power to show, so both tables pass it
  // over.
  auto listed = [&](int i) { return pb.calibrated[at(i)] && pb.nterms[at(i)] > 1; };
  say(out, se ? LayoutText("(/,/,' DRIFT PARAMETER (INTERCEPT GROUP)',/,/,"
                           "' ITEM      POWER = ',I1,5X,5(5X,I1,5X))")
              : LayoutText("(/,/,' DRIFT PARAMETER',/,' ITEM  POWER= ',I1,5X,5(5X,I1,5X))"),
      powers);
  say(out, rule, {});
  for (int i = call.first; i < call.last; ++i) {
    if (!listed(i)) continue;
    const int n = pb.nterms[at(i)];
    std::vector<Arg> a = {names.items[at(i)]};
    // Each item owns ng consecutive slots, and under this model they hold polynomial terms instead
    // of group values. With ng 4, term 1 of item 2 is at 4 * 2 + 1 = 9; a term index of ng or more
    // would land in the next item.
    for (int j = 1; j < n; ++j) a.emplace_back(pb.slots[at(ng * i + j)]);
    say(out, "(1X,A8,2X,8(2X,F9.5))", a);
    std::vector<Arg> s;
    for (int j = 1; j < n; ++j) s.emplace_back(pb.slots_se[at(ng * i + j)]);
    if (se) say(out, "(12X,8(2X,F8.5,'*'))", s);
    if (files.drift) {
      std::vector<Arg> f = {names.items[at(i)]};
      std::vector<Arg> fs;
      // The file record starts at term 0, while the printed table starts at power 1.
      for (int j = 0; j < n; ++j) {
        f.emplace_back(pb.slots[at(ng * i + j)]);
        fs.emplace_back(pb.slots_se[at(ng * i + j)]);
      }
      put(*files.drift, "(1X,A8,2X,8(2X,F9.5))", f);
      if (se) put(*files.drift, "(11X,8(2X,F9.5))", fs);
    }
  }
  if (se) {
    say(out, "(1X,79('-'))", {});
    say(out, "(1X,'*STANDARD ERROR')", {});
    say(out, "(/,/,' ADJUSTED DRIFT PARAMETER (THRESHOLD GROUP)',/,/,' ITEM      POWER = ',I1,5X,"
             "5(5X,I1,5X))",
        powers);
    say(out, "(1X,79('-'))", {});
  } else {
    say(out, "(1X,64('-'))", {});
    say(out, "(/,/,' ADJUSTED DRIFT PARAMETER',/,' ITEM  POWER= ',I1,5X,5(5X,I1,5X))", powers);
    say(out, "(1X,64('-'))", {});
  }
  for (int i = call.first; i < call.last; ++i) {
    if (!listed(i)) continue;
    const ItemRecord* r = record_of(pb, i);
    // The record's slope is preferred because the covariances used below come from that record;
    // without one the current slope serves and the errors stay 0.
    const double an = r ? r->slope : pb.slope[at(i)];
    const int n = pb.nterms[at(i)];
    std::vector<Arg> a = {names.items[at(i)]}, s;
    for (int j = 1; j < n; ++j) {
      const double dj = pb.slots[at(ng * i + j)];
      // The coefficient is moved from the intercept to the threshold scale by the same sign change
      // and division as the threshold itself: 0.3 with slope 1.5 becomes -0.2. A zero slope gives
      // 0 instead of a division by zero.
      const double adj = an != 0.0 ? -dj / an : 0.0;
      thr[at(ng * i + j)] = adj;
      a.emplace_back(adj);
      double v = 0.0;
      if (r && an != 0.0) {
        const int sl = r->ipa;
        // Delta method for -d/a: var(d)/a² - 2d·cov(a,d)/a³ + d²·var(a)/a⁴. With d 0.5, a 1,
        // variances 0.04 and 0.02 and covariance 0.01 this is 0.04 - 0.01 + 0.005 = 0.035, an
        // error of about 0.187. Term j is parameter j + 1 because parameters count from 1. The
        // absolute value keeps the root defined if rounding leaves a small negative sum.
        v = std::sqrt(std::fabs(V(*r, j + 1, j + 1) / (an * an) -
                                2.0 * dj * V(*r, sl, j + 1) / (an * an * an) +
                                dj * dj * V(*r, sl, sl) / (an * an * an * an)));
      }
      s.emplace_back(v);
    }
    say(out, "(1X,A8,2X,8(2X,F9.5))", a);
    if (se) say(out, "(12X,8(2X,F8.5,'*'))", s);
  }
  say(out, "(1X,79('-'))", {});
  say(out, "(1X,'*STANDARD ERROR')", {});
}

}  // namespace

// Covariances of the reported slope a/s, threshold -s·c/a and asymptote, derived by the delta
// method from those of the estimated parameters. The result is the lower triangle by rows: slope;
// threshold with slope, threshold; asymptote with slope, with threshold, asymptote. Here p is the
// intercept's parameter number and c its value. Unless nparm is 3, the last three stay 0.
std::array<double, 6> item_covariances(const ItemRecord& rec, int p, double c, double scale,
                                       int nparm) {
  std::array<double, 6> C{};
  const double a = rec.slope;
  if (a == 0.0) return C;  // no threshold, so no covariances either
  const int sl = rec.ipa, as = rec.ipg;
  const double v1 = V(rec, p, p), v2 = V(rec, sl, p), v3 = V(rec, sl, sl);
  const double s = scale;
  C[0] = v3 / (s * s);
  // The scale cancels here, as the slope is divided by it and the threshold multiplied. With a 2,
  // c 1, v3 0.08 and v2 0.01 the result is 0.02 - 0.005 = 0.015.
  C[1] = c * v3 / (a * a) - v2 / a;
  C[2] = s * s * (v1 / (a * a) - 2.0 * c * v2 / (a * a * a) + c * c * v3 / (a * a * a * a));
  if (nparm == 3) {
    const double v4 = V(rec, as, p), v5 = V(rec, as, sl), v6 = V(rec, as, as);
    C[3] = v5 / s;
    C[4] = s * (c * v5 / (a * a) - v4 / a);
    C[5] = v6;
  }
  return C;
}

ParprtResult PARPRT(common::Report& out, const ParprtFiles& files, const CalibProblem& pb,
                    const ParprtCall& call, const ParprtNames& names, const ParprtFit& fit) {
  const int ng = pb.ngroup;
  const double D = call.metric == Metric::Normal ? 1.7 : 1.0;
  const int metric_flag = call.metric == Metric::Normal ? 1 : 0;
  // Chi-square columns need both standard errors and fit values. This flag picks heading and
  // closing lines, while the item loop reaches kChiRow through its own tests of the same two
  // conditions; change them together.
  const bool chi_layout = call.standard_errors && !call.no_fit;
  const bool dif_layout = pb.model == kDif && !call.variant_pass;
  // Parameter blocks go straight to the icc file only when the plot criterion is practically zero
  // and that file is open.
  const bool direct_icc = call.plot < 1.0e-10f && files.icc != nullptr;
  ParprtResult res;
  // Zero is the value left for items that are not calibrated, not taken by a group or have a zero
  // slope; the loops below simply skip them.
  res.threshold.assign(at(pb.nitt * ng), 0.0);
  res.threshold_se.assign(at(pb.nitt * ng), 0.0);
  // One buffer serves all items of a table: INFCRV receives it for each item, it is written out at
  // the table's end, and it must be zeroed before the next group.
  std::vector<double> tinfo(kInfoPoints, 0.0);

  if (!dif_layout) {
    say(out, chi_layout ? kChiHeading : kPlainHeading, std::vector<Arg>{call.subtest, call.cycle});
    if (files.totinfo) write_total_header(*files.totinfo, HeaderName::Subtest, call.subtest, metric_flag, pb.nparm);
  } else {
    say(out, "('1',/,/,' MODEL FOR GROUP DIFFERENTIAL ITEM FUNCTIONING')", {});
  }

  auto plain_row = [&](int i, double slot, double slot_se, double b, double loading, double thse,
                       double lse) {
    say(out, kPlainRow,
        std::vector<Arg>{names.items[at(i)], slot, pb.slope[at(i)], b, loading, pb.asym[at(i)], slot_se,
                         pb.slope_se[at(i)], thse, lse, pb.asym_se[at(i)]});
  };
  auto param_records = [&](double a, double b, double c) {
    if (files.tmp) write_param_record(*files.tmp, a, b, c);
    if (direct_icc) write_param_record(*files.icc, a, b, c);
  };

  for (int g = 0; g < ng; ++g) {
    if (dif_layout) {
      say(out, chi_layout ? kChiGroupHeading : kPlainGroupHeading,
          std::vector<Arg>{g + 1, names.groups[at(g)], call.cycle});
      if (files.totinfo) write_total_header(*files.totinfo, HeaderName::Group, names.groups[at(g)], metric_flag, pb.nparm);
      std::fill(tinfo.begin(), tinfo.end(), 0.0);
    }
    for (int i = call.first; i < call.last; ++i) {
      if (!pb.calibrated[at(i)]) continue;
      if (pb.model == kDif && !pb.took(i, g)) continue;
      const bool last = i == call.last - 1;
      // A record is looked up only with standard errors, and then in a variant pass or from cycle
      // 1 on. Null leaves the threshold error at 0 and suppresses the covariance record.
      const ItemRecord* rec =
          (call.variant_pass && call.standard_errors) || (call.standard_errors && call.cycle >= 1)
              ? record_of(pb, i)
              : nullptr;
      const double a = pb.slope[at(i)];
      const double slot = pb.slots[at(ng * i + g)], slot_se = pb.slots_se[at(ng * i + g)];
      double b = 0.0, loading = 0.0, thse = 0.0, lse = 0.0;
      if (a != 0.0) {
        // The quotient is rounded to single precision before it is printed, returned and plotted;
        // the covariance record below recomputes it in full precision. A slot of 0.6 with slope
        // 1.2 gives -0.5.
        b = -static_cast<double>(static_cast<float>(slot / a));
        res.threshold[at(ng * i + g)] = b;
        // Maps the slope into the open interval -1 to 1: a slope of 0.75 gives 0.75 / 1.25 = 0.6.
        loading = a / std::sqrt(1.0 + a * a);
        if (rec && rec->slope != 0.0) {
          const double an = rec->slope, cg = rec->slots[at(g)];
          const int p = intercept_parameter(*rec, pb.model, g), sl = rec->ipa;
          // The same expansion as in drift_tables, times the scale. Its square is C[2] of
          // item_covariances wherever the sum is not negative, so the two formulas must change
          // together.
          thse = call.scale * std::sqrt(std::fabs(V(*rec, p, p) / (an * an) -
                                                  2.0 * cg * V(*rec, sl, p) / (an * an * an) +
                                                  cg * cg * V(*rec, sl, sl) / (an * an * an * an)));
          res.threshold_se[at(ng * i + g)] = thse;
          lse = pb.slope_se[at(i)] / std::sqrt(1.0 + a * a);
        }
      }
      if (!call.standard_errors) {
        // The tables of the EM cycles leave no plot records: a parameter
        // record without its block header would be read as the point count
        // of the block before it.
        plain_row(i, slot, slot_se, b, loading, thse, lse);
        if (!last) say(out, kPlainSeparator, {});
        continue;
      }
      // Outside DIF, later groups add no rows or records here. The test stands after the threshold
      // code because the result and the dif file need thresholds for every group.
      if (g != 0 && pb.model != kDif) continue;
      if (rec) {
        const int p = intercept_parameter(*rec, pb.model, g);
        const auto C = item_covariances(*rec, p, rec->slots[at(g)], call.scale, pb.nparm);
        const double bd = a != 0.0 ? -(slot / a) : 0.0;
        const int number = at(i) < names.numbers.size() ? names.numbers[at(i)] : i + 1;
        const std::vector<Arg> args = {number, names.items[at(i)], call.subtest, a, bd,
                                       pb.asym[at(i)], C[0], C[1], C[2], C[3], C[4], C[5],
                                       call.variant_items ? 1 : 0};
        // The count goes up once per item and group in the final table, whether neither, one or
        // both of the files are open.
        if (call.final_table) {
          const std::string layout = common::cov_record_layout(args, false);
          // Each value's field is chosen by its size.
          if (files.t97) put(*files.t97, common::runtime_layout(layout), args);
          if (files.cov) put(*files.cov, common::runtime_layout(layout), args);
          ++res.cov_records;
        }
      }
      const HeaderName kind = dif_layout ? HeaderName::Group : HeaderName::Subtest;
      const std::string_view hname = dif_layout ? std::string_view(names.groups[at(g)]) : call.subtest;
      if (files.info) {
        write_info_header(*files.info, metric_flag, pb.nparm, kind, hname, i + 1, names.items[at(i)]);
        INFCRV(*files.info, kInfoPoints, D, a, b, pb.asym[at(i)], tinfo);
      }
      // Opens the block that param_records fills further down. Both use the same file tests, so
      // each header keeps its record; nothing else may be written to these files in between.
      if (files.tmp) write_param_header(*files.tmp, "**", metric_flag, pb.nparm, i + 1, kind, hname, names.items[at(i)]);
      if (direct_icc) write_param_header(*files.icc, " *", metric_flag, pb.nparm, i + 1, kind, hname, names.items[at(i)]);
      if (call.no_fit) {
        plain_row(i, slot, slot_se, b, loading, thse, lse);
        param_records(a, b, pb.asym[at(i)]);
        if (!last) say(out, kPlainSeparator, {});
        continue;
      }
      FitValue fv;
      // Fit values are stored by item and group for DIF and DRIFT, by item alone otherwise. An
      // index past the end leaves the default FitValue in the row.
      if (pb.model == kDif || pb.model == kDrift) {
        const std::size_t k = at(ng * i + g);
        if (k < fit.group.size()) fv = fit.group[k];
      } else if (at(i) < fit.all.size()) {
        fv = fit.all[at(i)];
      }
      say(out, kChiRow,
          std::vector<Arg>{names.items[at(i)], slot, a, b, loading, pb.asym[at(i)], fv.chi, fv.df, slot_se,
                           pb.slope_se[at(i)], thse, lse, pb.asym_se[at(i)], fv.prob});
      param_records(a, b, pb.asym[at(i)]);
      if (!last) say(out, kChiSeparator, {});
    }
    // Closes a table: one per group in the DIF layout, otherwise just one after the first group.
    if (g == 0 || dif_layout) {
      if (files.totinfo) write_test_information(*files.totinfo, tinfo);
      std::fill(tinfo.begin(), tinfo.end(), 0.0);
      if (!call.variant_pass) {
        if (chi_layout) {
          FitValue tot;
          // The totals sit one place after the last item, at index nitt, so fit.all must hold nitt
          // + 1 entries for them to be printed.
          if (at(pb.nitt) < fit.all.size()) tot = fit.all[at(pb.nitt)];
          say(out, "(' ',79('-'),/,60X,'* STANDARD ERROR',/,/,'     LARGEST CHANGE =',F12.6,T57,"
                   "F8.1,F6.1,/,' ',T59,'(',F6.4,')')",
              std::vector<Arg>{call.largest_change, tot.chi, tot.df, tot.prob});
        } else {
          say(out, "(' ',64('-'),/,46X,'* STANDARD ERROR',/,/,'     LARGEST CHANGE =',F12.6)",
              std::vector<Arg>{call.largest_change});
        }
      }
    }
    // Returning here ends the group loop after group 0, so neither the dif file nor the closing
    // rule below is reached. The first slot of each item keeps the threshold computed above; the
    // drift tables fill the others.
    if (pb.model == kDrift && !call.variant_pass && call.cycle >= 1) {
      drift_tables(out, files, pb, call, names, res.threshold);
      return res;
    }
  }

  if (files.dif) {
    for (int i = call.first; i < call.last; ++i) {
      std::vector<Arg> a = {call.subtest, names.items[at(i)]}, s;
      for (int g = 0; g < ng; ++g) {
        a.emplace_back(res.threshold[at(ng * i + g)]);
        s.emplace_back(res.threshold_se[at(ng * i + g)]);
      }
      put(*files.dif, "(A8,2X,A8,2X,20F10.5)", a);
      if (call.standard_errors) put(*files.dif, "(20X,20F10.5)", s);
    }
  }
  say(out, "(1X,79('-'))", {});
  return res;
}

}  // namespace kvq::p2
