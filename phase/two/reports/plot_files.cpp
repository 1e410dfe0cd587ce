/*
 * Writes the plot viewer's records, handing each one's values to a shared layout in the order that
 * layout expects. The writers do not check what came before, so the caller's order of calls makes
 * the block: a header first, then its curve, points or parameter record. Two routines also
 * compute. INFCRV adds each item's curve to the caller's running sum, and write_test_information
 * later writes that sum and turns it into standard errors.
 */
#include "two/reports/plot_files.h"

#include <cmath>
#include <vector>

#include "common/text/layout.h"
#include "common/text/plot_layout.h"
#include "two/reports/fit_stats.h"

namespace kvq::p2 {

using common::Arg;
using common::Layout;
namespace plot = common::plot;

namespace {

// The span refers to the caller's braced list, which lives until the call ends, so it must not be
// kept.
void put(common::OutUnit& u, common::LayoutText layout, std::initializer_list<Arg> args) {
  common::write_formatted(Layout::get(layout), std::span<const Arg>(args.begin(), args.size()),
                          u.line, u);
}

}  // namespace

void write_info_header(common::OutUnit& u, int metric, int nparm, HeaderName kind,
                       std::string_view name, int position, std::string_view item) {
  put(u, plot::kInfoHeader,
      {" *", metric, nparm, kind == HeaderName::Group ? plot::kInfoGroupLabel : plot::kInfoSubtestLabel,
       name, position, item});
}

void write_curve(common::OutUnit& u, std::span<const double> curve) {
  std::vector<Arg> args(curve.begin(), curve.end());
  common::write_formatted(Layout::get(plot::kCurveRecord), args, u.line, u);
}

void write_total_header(common::OutUnit& u, HeaderName kind, std::string_view name, int metric,
                        int nparm) {
  if (kind == HeaderName::Group) {
    put(u, plot::kTotalGroupHeader, {name, metric, nparm});
  } else {
    put(u, plot::kTotalSubtestHeader, {name, metric, nparm});
  }
}

// Here the position comes before the label and name, whereas the information header has it after
// them; the two argument lists are not interchangeable.
void write_param_header(common::OutUnit& u, std::string_view mark, int metric, int nparm,
                        int position, HeaderName kind, std::string_view name,
                        std::string_view item) {
  put(u, plot::kParamHeader,
      {mark, metric, nparm, position,
       kind == HeaderName::Group ? plot::kParamGroupLabel : plot::kParamSubtestLabel, name, item});
}

void write_param_record(common::OutUnit& u, double a, double b, double c) {
  put(u, plot::kParamRecord, {a, b, c});
}

// The group number and name are used for PassKind::Group alone; the other two passes ignore them.
void write_fit_header(common::OutUnit& u, PassKind pass, int metric, int nparm, int position,
                      int group, std::string_view group_name, std::string_view subtest,
                      std::string_view item) {
  switch (pass) {
    case PassKind::Group:
      put(u, plot::kFitHeaderGroup,
          {metric, nparm, position, group, group_name, subtest, item});
      break;
    case PassKind::AllGroups:
      put(u, plot::kFitHeaderAllGroups,
          {metric, nparm, position, subtest, item});
      break;
    case PassKind::OneGroup:
      put(u, plot::kFitHeaderOneGroup,
          {metric, nparm, position, subtest, item});
      break;
  }
}

void write_point_count(common::OutUnit& u, int m) { put(u, plot::kPointCount, {m}); }

void write_fit_point(common::OutUnit& u, double theta, double fitted, double band,
                     double observed) {
  put(u, plot::kFitPoint, {theta, fitted, band, observed});
}

void write_chisq_record(common::OutUnit& u, float chi, float df, float prob) {
  put(u, plot::kChisqRecord, {chi, df, prob});
}

void INFCRV(common::OutUnit& info, int n, double d, double a, double b, double c,
            std::span<double> tinfo) {
  // The curve has n points, and `tinfo` must hold at least as many because the loop below does not
  // check its size.
  std::vector<double> curve(static_cast<std::size_t>(n));
  item_information(d, a, b, c, curve);
  write_curve(info, curve);
  for (int k = 0; k < n; ++k) {
    // -1 marks a point where the item's curve is flat at 0 or 1: it has no
    // information there and takes none away from the test.
    if (curve[static_cast<std::size_t>(k)] > 0.0) tinfo[static_cast<std::size_t>(k)] += curve[static_cast<std::size_t>(k)];
  }
}

void write_test_information(common::OutUnit& u, std::span<double> tinfo) {
  write_curve(u, tinfo);
  // An information of 4 becomes 0.5. The test for v > 0 prevents a division by zero, and since the
  // values are replaced in place, the information has to be written first.
  for (double& v : tinfo) v = v > 0.0 ? 1.0 / std::sqrt(v) : 0.0;
  write_curve(u, tinfo);
}

}  // namespace kvq::p2
