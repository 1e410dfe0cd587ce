/*
 * Turns the covariance records into listed item statistics and test information curves. The
 * records are read once into a vector, and the blocks hold indices into it, so that vector must
 * keep its order and contents until the curves are formed. Tables and curves share each block's
 * mean, S.D. and population flag, which have to be settled before either is made. All curves are
 * computed before the first is drawn, because a common scale needs the largest maximum among them.
 */
#include "three/information/information_analysis.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "three/information/information_plot.h"
#include "three/scoring/statistics_output.h"

namespace kvq::p3 {

using namespace common;

namespace {

using Opt = std::optional<double>;

// The default mean 0 and S.D. 1 hold when neither a user form nor a calibration scale applies to
// the block's first record. The population flag starts false, and INFO3 sets it once the S.D. is
// known.
struct Block {
  int form = 0;
  std::string test;
  double mean = 0.0, sd = 1.0;
  bool population = false;  // population indices are formed
  std::vector<std::size_t> records;
};

// The blocks of the records, in order.  A block of the forms of phase 1
// takes the standard normal population of the calibration's scale, which
// under the Rasch conventions stands at GM (0 - MB), S.D. GM on the items'
// scale; the forms of >FORMS take the population they give.
std::vector<Block> form_blocks(const std::vector<CovRecord>& recs, bool user_forms,
                               const FormPopulations& forms,
                               std::span<const common::RaschScale> rasch) {
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const CovRecord& r = recs[i];
    // Only the last block is compared, so records of one form and test must be adjacent to share a
    // block. For example, form 1 records of test A followed by a variant record of test B make one
    // block with user forms and two without.
    const bool continues =
        !blocks.empty() && ((r.form == blocks.back().form && r.test == blocks.back().test) ||
                            (r.variant == 1 && user_forms && r.form == blocks.back().form));
    if (!continues) {
      Block b;
      b.form = r.form;
      b.test = r.test;
      // A form below 1 wraps to a huge index here, so the test for r.form >= 1 must come before
      // the index is used. The S.D. vector has to be as long as the mean vector, since only the
      // latter's size is checked.
      const auto f = static_cast<std::size_t>(r.form - 1);
      if (user_forms && r.form >= 1 && f < forms.mean.size()) {
        b.mean = forms.mean[f];
        b.sd = forms.sd[f];
      } else if (r.main_test >= 1 && static_cast<std::size_t>(r.main_test) <= rasch.size()) {
        const common::RaschScale& scale = rasch[static_cast<std::size_t>(r.main_test - 1)];
        b.mean = common::on_scale(0.0, scale);
        b.sd = common::spread_on_scale(1.0, scale);
      }
      blocks.push_back(b);
    }
    // The first record of a block sets its name and population; later ones add just their index.
    blocks.back().records.push_back(i);
  }
  return blocks;
}

// Put together: the population line is there only for a population.
std::string table_heading(bool population) {
  std::string h = "('1',/,' ITEM INFORMATION STATISTICS FOR TEST ',A8,1X,'FORM',I5,/,";
  if (population) h += "' FOR A NORMAL POPULATION WITH MEAN = ',F8.3,'  AND S.D. = ',F8.3,/,";
  h += "/,'               MAXIMUM        POINT OF          MAXIMUM','           AVERAGE',/,"
       "'            INFORMATION   MAX INFORMATION    EFFECTIVENESS','      INFORMATION',/,"
       "' ITEM         STANDARD        STANDARD         POINT OF','           INDEX OF',/,"
       "'               ERROR *         ERROR *     MAX EFFECTIVENESS',' *   RELIABILITY *',/,"
       "1X,19('----'))";
  return h;
}

// The two lines of an item's row; `wide` (a population S.D. above 2) shows
// the information values in D format.  An undefined value is an empty field.
// Put together: each field is F or D, or blank for a value not known.
std::string item_row(bool wide, const std::string& name, const ItemInfoStats& st,
                     std::vector<Arg>& args) {
  // One cell of the row: its value, its width in columns, and whether it is shown in D format.
  struct Field {
    Opt v;
    int w;
    bool d;
  };
  const Field top[] = {{st.info_max, 12, wide}, {st.theta_max, 12, false},
                       {st.effectiveness, 15, wide}, {st.average_info, 15, wide}};
  const Field bottom[] = {{st.se_info_max, 12, wide}, {st.se_theta_max, 12, false},
                          {st.theta_effective, 15, wide}, {st.reliability, 15, wide}};
  args.emplace_back(name);
  std::string l = "(1X,A8";
  // Layout and arguments must stay in step: a known value adds a field and an argument, such as
  // F12.4, while an unknown one adds 12X and no argument. Both endings, 3X in the top line and
  // '*',2X in the bottom one, take three columns, so the bars line up.
  auto put = [&](const Field& f, std::string_view after) {
    l += ",'|',";
    if (f.v) {
      l += f.d ? "D" : "F";
      l += std::to_string(f.w);
      l += ".4";
      args.emplace_back(*f.v);
    } else {
      l += std::to_string(f.w) + "X";
    }
    l += after;
  };
  for (const Field& f : top) put(f, ",3X");
  l += ",/,9X";
  for (const Field& f : bottom) put(f, ",'*',2X");
  return l + ")";
}

// The factor 1.7 is the usual constant that brings the logistic curve close to the normal ogive.
// Both passes take it from here, so that tables and curves describe the same metric.
double metric_factor(const RunContext& cx) { return cx.RUNPAR.NORMET ? 1.7 : 1.0; }

// Pass 1: the tables of item statistics (INFO 2), or the closing rule alone.
void item_tables(RunContext& cx, const StatLines& lines, const std::vector<CovRecord>& recs,
                 const std::vector<Block>& blocks) {
  const double d = metric_factor(cx);
  constexpr LayoutText rule = "(1X,19('----'),/)";
  // The INFO test sits in the loop condition, so another value skips the tables but still reaches
  // the closing rule below.
  for (std::size_t bi = 0; bi < blocks.size() && cx.SCORE.INFO == 2; ++bi) {
    const Block& b = blocks[bi];
    if (bi > 0) lines.lct(rule);
    if (b.population) {
      lines.lct(runtime_layout(table_heading(true)), {b.test, b.form, b.mean, b.sd});
    } else {
      lines.lct(runtime_layout(table_heading(false)), {b.test, b.form});
    }
    // Without a population no quadrature is formed, and item_information receives a null pointer
    // in its place.
    const std::optional<Population> pop =
        b.population ? std::optional(population_quadrature(b.mean, b.sd)) : std::nullopt;
    for (std::size_t n = 0; n < b.records.size(); ++n) {
      const CovRecord& r = recs[b.records[n]];
      const ItemInfoStats st = item_information(r.a, r.b, r.c, d, r.cov, pop ? &*pop : nullptr);
      if (n > 0) lines.lct("(9X,'|',12X,3X,'|',12X,3X,2('|',15X,3X))");
      std::vector<Arg> args;
      const std::string row = item_row(b.sd > 2.0, r.name, st, args);
      lines.lct(runtime_layout(row), args);
    }
  }
  lines.lct(rule);
}

// The curves of one block, as pass 2 finishes it.
struct BlockCurve {
  std::vector<double> info, se;  // se 0 where not defined
  double top = 0.0;              // the largest information
  double at = 0.0;               // its point (the last grid point that reaches it)
  Opt average, reliability;
};

// Information adds up over items, so the curve is the sum of the item values at each grid point.
// With a population the same sum is also formed at its 41 quadrature points, and the weighted
// total of those gives the average information.
BlockCurve block_curve(const std::vector<CovRecord>& recs, const Block& b, double d) {
  BlockCurve c;
  c.info.assign(kCurvePoints, 0.0);
  std::array<double, 41> ti41{};
  const std::optional<Population> pop =
      b.population ? std::optional(population_quadrature(b.mean, b.sd)) : std::nullopt;
  for (const std::size_t i : b.records) {
    const CovRecord& r = recs[i];
    for (int k = 1; k <= kCurvePoints; ++k)
      c.info[static_cast<std::size_t>(k - 1)] += ITINFO(r.a, r.b, r.c, d, curve_theta(b.mean, b.sd, k));
    if (pop)
      for (std::size_t j = 0; j < 41; ++j) ti41[j] += ITINFO(r.a, r.b, r.c, d, pop->x[j]);
  }
  int kstar = 1;
  for (int k = 1; k <= kCurvePoints; ++k) {
    const double v = c.info[static_cast<std::size_t>(k - 1)];
    // Since the comparison starts from 0 and accepts equality, a tie moves the maximum to the
    // later point. A curve of zeros leaves top at 0, which draw_block takes as no information.
    if (v >= c.top) {
      c.top = v;
      kstar = k;
    }
    // Information 4 gives a standard error of 0.5. The 0 pushed for an undefined error keeps this
    // vector the same length as the information, so that one index serves both.
    c.se.push_back(v > 0.0 ? 1.0 / std::sqrt(v) : 0.0);
  }
  // Point 1 stands 4 S.D.s below the mean, point 33 at the mean and point 64 at 3.875 S.D.s above
  // it.
  c.at = b.mean + b.sd * ((kstar - 1) / 8.0 - 4.0);
  if (pop) {
    double avg = 0.0;
    for (std::size_t j = 0; j < 41; ++j) avg += pop->w[j] * ti41[j];
    c.average = avg;
    const double var = b.sd * b.sd;
    // The error variance is taken as the reciprocal of the average information: S.D. 1 and average
    // 4 give 1 / (1 + 0.25) = 0.8. With an average of 0 the index stays empty.
    if (avg > 0.0) c.reliability = var / (var + 1.0 / avg);
  }
  return c;
}

// The information top comes before the error top here, whereas TINFPL takes the error curve and
// its top first; both are doubles, so a swap would compile unnoticed.
void draw_block(RunContext& cx, const StatLines& lines, const Block& b, const BlockCurve& c,
                double b_top, double a_top) {
  OutUnit& totinfo = cx.units.out(kTotInfoUnit);
  const std::array<std::string, 8> labels = information_labels(b.test);
  if (!(c.top > 0.0)) {
    lines.lct("(/,' *****  WARNING:  TEST ',A8,' FORM',I5,' CARRIES NO INFORMATION;',/,"
              "'        NO TEST INFORMATION CURVE IS DRAWN  *****')",
              {b.test, b.form});
    write_totinfo_entry(totinfo, b.mean, b.sd, c.se, c.info, labels, b.form);
    return;
  }
  TINFPL(lines, totinfo, b.mean, b.sd, c.se, a_top, c.info, b_top, labels, b.form);
  lines.lct("(/,' MAXIMUM INFORMATION APPROXIMATELY',D12.4,'  AT',F12.4)", {c.top, c.at});
  if (!b.population) return;
  // The average can be dereferenced because block_curve sets it whenever the block has a
  // population. The reliability may still be missing, and then the layout without its field must
  // be used.
  std::vector<Arg> args = {b.mean, b.sd, *c.average};
  if (c.reliability) args.emplace_back(*c.reliability);
  lines.lct(c.reliability ? LayoutText("(/,' FOR A NORMAL POPULATION WITH MEAN',F8.3,' AND S.D.',F8.3,/,"
                                       "' AVERAGE INFORMATION=',D12.4,'  AND RELIABILITY INDEX=',F8.3)")
                          : LayoutText("(/,' FOR A NORMAL POPULATION WITH MEAN',F8.3,' AND S.D.',F8.3,/,"
                                       "' AVERAGE INFORMATION=',D12.4,'  AND RELIABILITY INDEX=')"),
            args);
}

}  // namespace

// The order matters: blocks are formed, their population flags settled, the tables printed, and
// then the curves computed and drawn.
void INFO3(RunContext& cx, const FormPopulations& forms) {
  const RUNPAR3& rp = cx.RUNPAR;
  const SCOPAR& s = cx.SCORE;
  // A null pointer stands for the test information file when none is named.
  const StatLines lines{cx.out, rp.TST.named() ? &cx.units.out(rp.TST.unit) : nullptr};

  std::vector<CovRecord> recs;
  cx.units.rewind(kT97);
  int record = 0;
  for (CovRecord r; read_cov_record(cx, kT97, kFormCovLayout, record, r);) recs.push_back(r);

  std::vector<Block> blocks = form_blocks(recs, s.READF, forms, rp.RASCH);
  for (Block& b : blocks) {
    b.population = s.POP;
    // Written as a negation so that an S.D. that is not a number is refused as well as zero or a
    // negative one. The block keeps its table and curve and loses just the population indices.
    if (s.POP && !(b.sd > 0.0)) {
      lines.lct("(/,' *****  WARNING:  FORM',I5,' HAS A POPULATION S.D. OF',F8.3,';',/,"
                "'        NO POPULATION-DEPENDENT INDICES ARE FORMED  *****')",
                {b.form, b.sd});
      b.population = false;
    }
  }

  // This runs before the test for an empty file, so the closing rule is printed even when no block
  // exists.
  item_tables(cx, lines, recs, blocks);
  if (recs.empty()) {
    lines.lct("(/,' *****  WARNING:  ITEM AND/OR TEST INFORMATION',' REQUESTED BUT ITEM "
              "COVARIANCE FILE IS EMPTY  *****')");
    return;
  }

  const double d = metric_factor(cx);
  std::vector<BlockCurve> curves;
  double largest = 0.0;
  for (const Block& b : blocks) {
    curves.push_back(block_curve(recs, b, d));
    largest = std::max(largest, curves.back().top);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const BlockCurve& c = curves[i];
    if (s.YCOMMON) {
      // The smallest error on any curve is 1/sqrt(largest), so the left scale reaches 14 times
      // that: a largest information of 4 gives a top of 7. Larger errors fall above the plot.
      draw_block(cx, lines, blocks[i], c, largest, largest > 0.0 ? 14.0 / std::sqrt(largest) : 0.0);
      continue;
    }
    // The standard-error scale reaches the larger error at 1 1/8 and at 7
    // S.D.s from the bottom of the grid (points 10 and 58), within 14/sqrt
    // of the maximum information.
    double a_top = c.top > 0.0 ? 14.0 / std::sqrt(c.top) : 0.0;
    const double edge = std::max(c.se[9], c.se[57]);
    // Dividing by 0.7 puts the larger edge error at seven tenths of the height. With maximum
    // information 4 and an edge error of 1.4, the top falls from 7 to 2. If both edge errors are
    // undefined, the first limit stands.
    if (edge > 0.0) a_top = std::min(a_top, edge / 0.7);
    draw_block(cx, lines, blocks[i], c, c.top, a_top);
  }
}

}  // namespace kvq::p3
