/*
 * Prints a subtest's item parameters with their standard errors and fit, and leaves the matching
 * covariance, plot, drift and DIF records. PARPRT gathers its arguments and working state in one
 * Parprt and goes group by group over the items; item_rows gets threshold and loading from
 * item_values, prints the rows and sends the records. Thresholds collect in the result,
 * information curves in tinfo, which table_end writes and clears. The errors of thresholds come
 * from the item's covariance matrix by the delta method. A plot header has to reach its file
 * before the parameter record it introduces, so plot_headers runs ahead of param_records.
 */
#include "two/reports/parprt.h"

#include <cmath>

#include "common/formats/cov_record.h"
#include "common/formats/item_param_file.h"
#include "common/text/layout.h"
#include "common/text/report.h"
#include "two/reports/difout.h"
#include "two/reports/report_index.h"
#include "two/engine/engine.h"
#include "two/reports/plot_files.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
using common::LayoutText;
using common::Route;
using reports::at;

namespace {

constexpr LayoutText kChiHeading =
    "('1',/,/,' SUBTEST ',A8,';  ITEM PARAMETERS AFTER CYCLE',I4,/,/,' ITEM      INTERCEPT"
    "    SLOPE    THRESHOLD   LOADING','   ASYMPTOTE ','   CHISQ     DF',/,'              S.E."
    "       S.E.       S.E.       S.E.','       S.E.   ','   (PROB)',/,' ',79('-'))";
constexpr LayoutText kPlainHeading =
    "('1',/,/,' SUBTEST ',A8,';  ITEM PARAMETERS AFTER CYCLE',I4,/,/,' ITEM      INTERCEPT"
    "    SLOPE    THRESHOLD   LOADING','   ASYMPTOTE ',/,' ',64('-'))";
// The group headings drop the leading '1' line, because under DIF PARPRT prints that once, ahead
// of the first group.
constexpr LayoutText kChiGroupHeading =
    "(/,/,' GROUP ',I3,4X,A8,';  ITEM PARAMETERS AFTER CYCLE',I4,/,/,' ITEM      INTERCEPT"
    "    SLOPE    THRESHOLD   LOADING','   ASYMPTOTE ','   CHISQ     DF',/,'              S.E."
    "       S.E.       S.E.       S.E.','       S.E.   ','   (PROB)',/,' ',79('-'))";
constexpr LayoutText kPlainGroupHeading =
    "(/,/,' GROUP ',I3,4X,A8,';  ITEM PARAMETERS AFTER CYCLE',I4,/,/,' ITEM      INTERCEPT"
    "    SLOPE    THRESHOLD   LOADING','   ASYMPTOTE ',/,' ',64('-'))";
// Each estimate cell is 11 columns wide in the rows and in the separators below, so a change of
// width has to be made in all of them.
constexpr LayoutText kPlainRow = "(1X,A8,5(1X,'|',F8.3,1X),/,9X,5(1X,'|',F8.3,'*'))";
// Takes 14 values in this order: the name, five estimates, chi-square and its degrees of freedom,
// five standard errors, the probability. The fit values thus stand between the estimates and their
// errors in the argument list.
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

// Searches by item index, as the records need not stand at the item's position. The pointer leads
// into pb.records; null means that the item has no record, and the callers then leave its derived
// errors at 0.
const ItemRecord* record_of(const CalibProblem& pb, int i) {
  for (const ItemRecord& r : pb.records) {
    if (r.item == i) return &r;
  }
  return nullptr;
}

// An element beyond the stored matrix reads as 0, so an item with a short or empty covariance
// gives zero variances and no read past the end.
double V(const ItemRecord& r, int i, int j) {
  const std::size_t k = packed(i, j);
  return k < r.cov.size() ? r.cov[k] : 0.0;
}

// The intercept parameter (1-based) of group g in an item's record: under
// DIF the group map's, otherwise the first (the only one reported once
// standard errors exist).
int intercept_parameter(const ItemRecord& r, int model, int g) {
  // A map entry outside 1..ipd names no parameter of the record and falls through to parameter 1.
  if (model == kDif && at(g) < r.group_map.size()) {
    const int p = r.group_map[at(g)];
    if (p >= 1 && p <= r.ipd) return p;
  }
  return 1;
}

// The DRIFT parameter tables; the adjusted coefficients go into `thr`
// after each item's first slot.
void drift_tables(common::Report& out, const ParprtFiles& files, const CalibProblem& pb,
                  const ParprtCall& call, const ParprtNames& names, std::vector<double>& thr) {
  // Term j of item i lies in slot ng * i + j: the constant in slot 0, the coefficient of power j
  // after it. The terms use the same slots that hold group intercepts under other models, so an
  // item's nterms must not exceed ngroup.
  const int ng = pb.ngroup, k = pb.maxpower;
  const bool se = call.standard_errors;
  std::vector<Arg> powers;
  for (int p = 1; p < k; ++p) powers.emplace_back(p);
  const LayoutText rule = se ? LayoutText("(1X,79('-'))") : LayoutText("(1X,64('-'))");
  // An item with the constant term alone has no drift to show and is left out of both tables.
  auto listed = [&](int i) { return pb.calibrated[at(i)] && pb.nterms[at(i)] > 1; };
  say(out, se ? LayoutText("(/,/,' DRIFT PARAMETER (INTERCEPT GROUP)',/,/,"
                           "' ITEM      POWER =',I2,5X,5(3X,I3,5X))")
              : LayoutText("(/,/,' DRIFT PARAMETER',/,' ITEM  POWER=',I2,5X,5(3X,I3,5X))"),
      powers);
  say(out, rule, {});
  for (int i = call.first; i < call.last; ++i) {
    if (!listed(i)) continue;
    const int n = pb.nterms[at(i)];
    std::vector<Arg> a = {names.items[at(i)]};
    for (int j = 1; j < n; ++j) a.emplace_back(pb.slots[at(ng * i + j)]);
    say(out, "(1X,A8,2X,8(2X,F9.5))", a);
    std::vector<Arg> s;
    for (int j = 1; j < n; ++j) s.emplace_back(pb.slots_se[at(ng * i + j)]);
    if (se) say(out, "(12X,8(2X,F8.5,'*'))", s);
    if (files.drift) {
      std::vector<Arg> f = {names.items[at(i)]};
      std::vector<Arg> fs;
      // The file's row starts at j = 0 and so includes the constant term, which the listing's
      // table leaves to the main parameter table.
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
    say(out, "(/,/,' ADJUSTED DRIFT PARAMETER (THRESHOLD GROUP)',/,/,' ITEM      POWER =',I2,5X,"
             "5(3X,I3,5X))",
        powers);
    say(out, "(1X,79('-'))", {});
  } else {
    say(out, "(1X,64('-'))", {});
    say(out, "(/,/,' ADJUSTED DRIFT PARAMETER',/,' ITEM  POWER=',I2,5X,5(3X,I3,5X))", powers);
    say(out, "(1X,64('-'))", {});
  }
  for (int i = call.first; i < call.last; ++i) {
    if (!listed(i)) continue;
    const ItemRecord* r = record_of(pb, i);
    // The record's slope is preferred because the variances below belong to it; without a record
    // the current slope serves and the error stays 0.
    const double an = r ? r->slope : pb.slope[at(i)];
    const int n = pb.nterms[at(i)];
    std::vector<Arg> a = {names.items[at(i)]}, s;
    for (int j = 1; j < n; ++j) {
      const double dj = pb.slots[at(ng * i + j)];
      // The coefficient is turned into threshold units as b = -d / a: d = 0.2 with slope 0.8 gives
      // -0.25. A zero slope has no threshold and gives 0.
      const double adj = an != 0.0 ? -dj / an : 0.0;
      thr[at(ng * i + j)] = adj;
      a.emplace_back(adj);
      double v = 0.0;
      if (r && an != 0.0) {
        const int sl = r->ipa;
        // Delta method for -d / a. The constant is parameter 1, so the coefficient of power j is
        // parameter j + 1, and `sl` is the slope. The absolute value keeps a sum that rounding has
        // made slightly negative from giving a NaN.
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

// Applies the delta method to b = -c / a, whose derivatives are -1/a in c and c/a^2 in a.
// Rescaling divides the slope by s and multiplies the threshold by s, so s cancels in cov(a, b).
// With a = 2, c = 1, s = 1, var(c) = var(a) = 0.04 and no covariance, C[1] is 0.04 / 4 = 0.01 and
// C[2] is 0.04 / 4 + 0.04 / 16 = 0.0125.
std::array<double, 6> item_covariances(const ItemRecord& rec, int p, double c, double scale,
                                       int nparm) {
  std::array<double, 6> C{};
  const double a = rec.slope;
  if (a == 0.0) return C;  // no threshold, so no covariances either
  const int sl = rec.ipa, as = rec.ipg;
  const double v1 = V(rec, p, p), v2 = V(rec, sl, p), v3 = V(rec, sl, sl);
  const double s = scale;
  C[0] = v3 / (s * s);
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

namespace {

// One call of PARPRT: what it writes to and from, and what it gathers.
struct Parprt {
  // The members are references, so the helpers can fill `res` and `tinfo` through a const Parprt,
  // and the struct must not outlive the locals of PARPRT that it points to.
  common::Report& out;
  const ParprtFiles& files;
  const CalibProblem& pb;
  const ParprtCall& call;
  const ParprtNames& names;
  const ParprtFit& fit;
  ParprtResult& res;
  std::vector<double>& tinfo;
  bool chi_layout, dif_layout, direct_icc;
  int metric_flag;
  double D;
};

// An item's values in one group: intercept (slot), threshold, loading and
// their standard errors.
struct ItemValues {
  double a, slot, slot_se, b = 0.0, loading = 0.0, thse = 0.0, lse = 0.0;
};

// Also stores the threshold and its error in the result, so calling it is what fills them. With
// slope 0 it returns early: threshold, loading and their errors stay 0 and nothing is stored.
ItemValues item_values(const Parprt& p, const ItemRecord* rec, int i, int g) {
  const CalibProblem& pb = p.pb;
  const int ng = pb.ngroup;
  ItemValues v{pb.slope[at(i)], pb.slots[at(ng * i + g)], pb.slots_se[at(ng * i + g)]};
  const double a = v.a;
  if (a == 0.0) return v;
  // The quotient is rounded to single precision before it is stored and printed; covariance_record
  // forms its own in double, so the two may differ in the last digits.
  v.b = -static_cast<double>(static_cast<float>(v.slot / a));
  p.res.threshold[at(ng * i + g)] = v.b;
  // Slope 0.75 gives 0.75 / sqrt(1.5625) = 0.6, so the loading stays between -1 and 1.
  v.loading = a / std::sqrt(1.0 + a * a);
  if (rec && rec->slope != 0.0) {
    // Slope and intercept come from the record, not from `pb`, because the covariance was
    // estimated for those values. The factor `scale` then takes the error to the reported scale.
    const double an = rec->slope, cg = rec->slots[at(g)];
    const int q = intercept_parameter(*rec, pb.model, g), sl = rec->ipa;
    v.thse = p.call.scale * std::sqrt(std::fabs(V(*rec, q, q) / (an * an) -
                                                2.0 * cg * V(*rec, sl, q) / (an * an * an) +
                                                cg * cg * V(*rec, sl, sl) / (an * an * an * an)));
    p.res.threshold_se[at(ng * i + g)] = v.thse;
    v.lse = pb.slope_se[at(i)] / std::sqrt(1.0 + a * a);
  }
  return v;
}

void plain_row(const Parprt& p, int i, const ItemValues& v) {
  const CalibProblem& pb = p.pb;
  say(p.out, kPlainRow,
      std::vector<Arg>{p.names.items[at(i)], v.slot, pb.slope[at(i)], v.b, v.loading,
                       pb.asym[at(i)], v.slot_se, pb.slope_se[at(i)], v.thse, v.lse,
                       pb.asym_se[at(i)]});
}

// The plot files and the covariance records are read by other programs:
// an item whose estimates are not all numbers goes there as an item
// without any (slope, threshold and asymptote 0: no information), and a
// covariance that is no number as 0.  So does, in the plot files of the
// final table, an item whose slope ends at kFlatSlope or less, which the
// item parameter file marks not calibrated.
bool numbers(double a, double b, double c) { return std::isfinite(a) && std::isfinite(b) && std::isfinite(c); }
double number_or_zero(double x) { return std::isfinite(x) ? x : 0.0; }
bool plotted_without_estimates(const Parprt& p, int i, double a, double b, double c) {
  return !numbers(a, b, c) || (p.call.final_table && p.pb.slope[at(i)] <= common::kFlatSlope);
}

void param_records(const Parprt& p, int i, double a, double b, double c) {
  // The arguments are copies, so zeroing them leaves the values printed in the listing as they
  // are.
  if (plotted_without_estimates(p, i, a, b, c)) a = b = c = 0.0;
  if (p.files.tmp) write_param_record(*p.files.tmp, a, b, c);
  // direct_icc is set only when files.icc is not null, so no second test is needed here.
  if (p.direct_icc) write_param_record(*p.files.icc, a, b, c);
}

// The covariance record of an item in the final table.
void covariance_record(const Parprt& p, const ItemRecord& rec, int i, int g, double a,
                       double slot) {
  const CalibProblem& pb = p.pb;
  const int q = intercept_parameter(rec, pb.model, g);
  // The covariances are taken at the record's own intercept, while the slope and intercept written
  // beside them are the ones passed in.
  auto C = item_covariances(rec, q, rec.slots[at(g)], p.call.scale, pb.nparm);
  double bd = a != 0.0 ? -(slot / a) : 0.0, c = pb.asym[at(i)];
  // If one estimate is not finite, all three and the six covariances become 0, so that no
  // covariance stands beside a missing estimate.
  if (!numbers(a, bd, c)) {
    a = bd = c = 0.0;
    C.fill(0.0);
  }
  // Without an entry in `numbers` the item goes by its 1-based position.
  const int number = at(i) < p.names.numbers.size() ? p.names.numbers[at(i)] : i + 1;
  const std::vector<Arg> args = {number, p.names.items[at(i)], p.call.subtest, a, bd, c,
                                 number_or_zero(C[0]), number_or_zero(C[1]), number_or_zero(C[2]),
                                 number_or_zero(C[3]), number_or_zero(C[4]), number_or_zero(C[5]),
                                 p.call.variant_items ? 1 : 0};
  if (!p.call.final_table) return;
  // The layout depends on the values themselves, so it has to be built anew for each record and
  // cannot be a constant like the others.
  const std::string layout = common::cov_record_layout(args, false);
  // Each value's field is chosen by its size.
  if (p.files.t97) put(*p.files.t97, common::runtime_layout(layout), args);
  if (p.files.cov) put(*p.files.cov, common::runtime_layout(layout), args);
  // Counts items, not lines: one record adds 1 whether it goes to both files, one or neither.
  ++p.res.cov_records;
}

// The item's headers in the information and plot files, and its information
// curve.
void plot_headers(const Parprt& p, int i, int g, double a, double b) {
  const CalibProblem& pb = p.pb;
  const HeaderName kind = p.dif_layout ? HeaderName::Group : HeaderName::Subtest;
  const std::string_view hname =
      p.dif_layout ? std::string_view(p.names.groups[at(g)]) : p.call.subtest;
  const std::string& item = p.names.items[at(i)];
  if (p.files.info) {
    write_info_header(*p.files.info, p.metric_flag, pb.nparm, kind, hname, i + 1, item);
    double c = pb.asym[at(i)];
    // Zeroed after the header is written, so the item still has its header and a curve, and the
    // order of blocks in the file is kept.
    if (plotted_without_estimates(p, i, a, b, c)) a = b = c = 0.0;
    INFCRV(*p.files.info, kInfoPoints, p.D, a, b, c, p.tinfo);
  }
  if (p.files.tmp) {
    write_param_header(*p.files.tmp, "**", p.metric_flag, pb.nparm, i + 1, kind, hname, item);
  }
  if (p.direct_icc) {
    write_param_header(*p.files.icc, " *", p.metric_flag, pb.nparm, i + 1, kind, hname, item);
  }
}

// The fit of an item (in its group under DIF and DRIFT).
FitValue fit_of(const Parprt& p, int i, int g) {
  // Starts from a default FitValue, which is what the row shows when the table is too short for
  // this item. The per-group table runs group fastest, hence ngroup * i + g.
  FitValue fv;
  if (p.pb.model == kDif || p.pb.model == kDrift) {
    const std::size_t k = at(p.pb.ngroup * i + g);
    if (k < p.fit.group.size()) fv = p.fit.group[k];
  } else if (at(i) < p.fit.all.size()) {
    fv = p.fit.all[at(i)];
  }
  return fv;
}

// The rows of item i in group g.
void item_rows(const Parprt& p, int i, int g) {
  const CalibProblem& pb = p.pb;
  const ParprtCall& call = p.call;
  const bool last = i == call.last - 1;
  // The record is looked up only for tables with standard errors, and then in a variant pass, from
  // cycle 1 on, or when records exist at all. Otherwise it is null, the derived errors print as 0
  // and no covariance record is left.
  const ItemRecord* rec =
      (call.variant_pass && call.standard_errors) ||
              (call.standard_errors && (call.cycle >= 1 || !pb.records.empty()))
          ? record_of(pb, i)
          : nullptr;
  // Comes before the returns below, so a group's threshold reaches the result even when no row is
  // printed for it.
  const ItemValues v = item_values(p, rec, i, g);
  if (!call.standard_errors) {
    // The tables of the EM cycles leave no plot records: a parameter
    // record without its block header would be read as the point count
    // of the block before it.
    plain_row(p, i, v);
    if (!last) say(p.out, kPlainSeparator, {});
    return;
  }
  // Outside DIF, group 0 stands for the item in tables with standard errors; later groups would
  // repeat its row and its records.
  if (g != 0 && pb.model != kDif) return;
  if (rec) covariance_record(p, *rec, i, g, v.a, v.slot);
  plot_headers(p, i, g, v.a, v.b);
  if (call.no_fit) {
    plain_row(p, i, v);
    param_records(p, i, v.a, v.b, pb.asym[at(i)]);
    if (!last) say(p.out, kPlainSeparator, {});
    return;
  }
  const FitValue fv = fit_of(p, i, g);
  say(p.out, kChiRow,
      std::vector<Arg>{p.names.items[at(i)], v.slot, v.a, v.b, v.loading, pb.asym[at(i)], fv.chi,
                       fv.df, v.slot_se, pb.slope_se[at(i)], v.thse, v.lse, pb.asym_se[at(i)],
                       fv.prob});
  param_records(p, i, v.a, v.b, pb.asym[at(i)]);
  if (!last) say(p.out, kChiSeparator, {});
}

// The end of a table: the test information, the total fit and the largest
// change.
void table_end(const Parprt& p) {
  // write_test_information leaves standard errors in tinfo, so it must be cleared before another
  // table adds curves to it. Both steps precede the variant return, which skips just the footer.
  if (p.files.totinfo) write_test_information(*p.files.totinfo, p.tinfo);
  std::fill(p.tinfo.begin(), p.tinfo.end(), 0.0);
  if (p.call.variant_pass) return;
  if (p.chi_layout) {
    FitValue tot;
    // The totals stand one past the last item, at index nitt; if the table has no such element,
    // the footer shows a default FitValue.
    if (at(p.pb.nitt) < p.fit.all.size()) tot = p.fit.all[at(p.pb.nitt)];
    say(p.out, "(' ',79('-'),/,60X,'* STANDARD ERROR',/,/,'     LARGEST CHANGE =',F12.6,T57,"
               "F8.1,F6.1,/,' ',T59,'(',F6.4,')')",
        std::vector<Arg>{p.call.largest_change, tot.chi, tot.df, tot.prob});
  } else {
    say(p.out, "(' ',64('-'),/,46X,'* STANDARD ERROR',/,/,'     LARGEST CHANGE =',F12.6)",
        std::vector<Arg>{p.call.largest_change});
  }
}

// The DIF parameter file: the thresholds of every group, and their errors;
// blank for a group that did not take a calibrated item.
void dif_file(const Parprt& p) {
  const int ng = p.pb.ngroup;
  const std::span<const double> b = p.res.threshold, se = p.res.threshold_se;
  std::vector<char> shown(at(ng));
  for (int i = p.call.first; i < p.call.last; ++i) {
    // An uncalibrated item counts as shown in every group. A calibrated one is shown where the
    // group took it, since elsewhere its threshold is still the initial 0 and could pass for an
    // estimate.
    for (int g = 0; g < ng; ++g) shown[at(g)] = !p.pb.calibrated[at(i)] || p.pb.took(i, g);
    dif_item_lines(*p.files.dif, p.call.subtest, p.names.items[at(i)], b.subspan(at(ng * i), at(ng)),
                   p.call.standard_errors ? se.subspan(at(ng * i), at(ng)) : std::span<const double>{},
                   shown);
  }
}

}  // namespace

ParprtResult PARPRT(common::Report& out, const ParprtFiles& files, const CalibProblem& pb,
                    const ParprtCall& call, const ParprtNames& names, const ParprtFit& fit) {
  const int ng = pb.ngroup;
  ParprtResult res;
  // Sized for all nitt items, not just [first, last), so callers can index by the item's overall
  // position; entries that this call does not reach stay 0.
  res.threshold.assign(at(pb.nitt * ng), 0.0);
  res.threshold_se.assign(at(pb.nitt * ng), 0.0);
  std::vector<double> tinfo(kInfoPoints, 0.0);
  // Filled by position, so the order here must follow the members of Parprt. chi_layout uses the
  // same two conditions that item_rows branches on, which keeps headings and rows in the same
  // layout.
  const Parprt p{out, files, pb, call, names, fit, res, tinfo,
                 call.standard_errors && !call.no_fit,
                 pb.model == kDif && !call.variant_pass,
                 call.plot < 1.0e-10f && files.icc != nullptr,
                 call.metric == Metric::Normal ? 1 : 0,
                 call.metric == Metric::Normal ? 1.7 : 1.0};

  if (!p.dif_layout) {
    say(out, p.chi_layout ? kChiHeading : kPlainHeading,
        std::vector<Arg>{call.subtest, call.cycle});
    if (files.totinfo) {
      write_total_header(*files.totinfo, HeaderName::Subtest, call.subtest, p.metric_flag,
                         pb.nparm);
    }
  } else {
    say(out, "('1',/,/,' MODEL FOR GROUP DIFFERENTIAL ITEM FUNCTIONING')", {});
  }
  for (int g = 0; g < ng; ++g) {
    if (p.dif_layout) {
      say(out, p.chi_layout ? kChiGroupHeading : kPlainGroupHeading,
          std::vector<Arg>{g + 1, names.groups[at(g)], call.cycle});
      if (files.totinfo) {
        write_total_header(*files.totinfo, HeaderName::Group, names.groups[at(g)],
                           p.metric_flag, pb.nparm);
      }
      // Each DIF group has its own test information, so the sum starts from 0 under each group
      // heading.
      std::fill(tinfo.begin(), tinfo.end(), 0.0);
    }
    for (int i = call.first; i < call.last; ++i) {
      if (!pb.calibrated[at(i)]) continue;
      if (pb.model == kDif && !pb.took(i, g)) continue;
      item_rows(p, i, g);
    }
    if (g == 0 || p.dif_layout) table_end(p);
    // Under DRIFT the slots after the first hold power coefficients, so the loop must stop after
    // group 0: item_values would take them for group intercepts. The return also passes over the
    // DIF file and the closing rule.
    if (pb.model == kDrift && !call.variant_pass && call.cycle >= 1) {
      drift_tables(out, files, pb, call, names, res.threshold);
      return res;
    }
  }
  if (files.dif) dif_file(p);
  say(out, "(1X,79('-'))", {});
  return res;
}

}  // namespace kvq::p2
