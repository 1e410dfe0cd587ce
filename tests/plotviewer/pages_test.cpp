// What every page kind draws, read from the display lists: from the plot
// files of real runs of our example jobs, and from small files of our own
// for the cases the examples do not reach.
#include <QFile>

#include <cmath>
#include <fstream>
#include <numbers>

#include "viewer_fixture.h"

namespace kvq::plotviewer::testing {
namespace {

using chart::Axis;
using chart::Colour;
using chart::Line;
using chart::Pen;
using chart::Text;

// Slope, threshold and asymptote of the items of an item parameter file
// (columns 37-46, 57-66, 97-106 of the item records).
std::vector<std::array<double, 3>> item_parameters(const fs::path& p) {
  std::ifstream in(p);
  std::string line;
  std::vector<std::array<double, 3>> items;
  for (int k = 0; std::getline(in, line); ++k) {
    if (k < 4 || line.size() < 106) continue;
    items.push_back({std::stod(line.substr(36, 10)), std::stod(line.substr(56, 10)), std::stod(line.substr(96, 10))});
  }
  return items;
}

const Text* text_starting(const chart::Graph& g, const QString& start) {
  for (const auto* t : g.all<Text>())
    if (t->text.startsWith(start)) return t;
  return nullptr;
}

class Pages : public ViewerTest {
 protected:
  fs::path lsat7() { return real_run("lsat7"); }
  fs::path twoforms() { return real_run("twoforms"); }
  // A fresh window over `dir` and the first page of `kind`.
  PlotPage* first(const fs::path& dir, int kind) {
    window(qpath(dir));
    return open(kind);
  }
  // An item curve file of n parameter blocks.
  void write_parameter_blocks(int n) {
    std::vector<std::string> f;
    for (int i = 1; i <= n; ++i) {
      const Item it{0, 2, i, "IT" + std::to_string(i), 1.0, 0.0, 0.0};
      append(f, std::vector{appended(parameter_header(it, "MATH")), appended(parameter_record(it))});
    }
    write("kqxicc_file", f);
  }
  // Item curve file of our own: fit plots for the items `fitted`, then the
  // parameter blocks of all `n` items.
  void write_icc(int n, const std::vector<int>& fitted, const std::vector<ObservedRow>& rows = {}) {
    std::vector<std::string> f;
    for (int i : fitted) {
      const Item it{0, 2, i, "FIT" + std::to_string(i), 1.0, 0.0, 0.0};
      append(f, std::vector{fit_header_one_group(it, "MATH"), parameter_record(it)});
      if (!rows.empty()) {
        f.push_back(count_record(static_cast<int>(rows.size())));
        for (const auto& r : rows) f.push_back(observed_record(r));
      }
      f.push_back(chisq_record(3.5, 4.0, 0.4778));
    }
    for (int i = 1; i <= n; ++i) {
      const Item it{0, 2, i, "PAR" + std::to_string(i), 1.0 + 0.01 * i, -1.0 + 0.02 * i, 0.0};
      append(f, std::vector{appended(parameter_header(it, "MATH")), appended(parameter_record(it))});
    }
    write("kqxicc_file", f);
  }
};

#define NEED(dir) \
  if ((dir).empty()) GTEST_SKIP() << "the phase programs did not run"

TEST_F(Pages, ItemCharacteristicCurvesOfARealRun) {
  const fs::path run = lsat7();
  NEED(run);
  const auto pars = item_parameters(run / "lsat7.PAR");
  ASSERT_EQ(pars.size(), 5u);
  first(run, kIcc);
  for (int item = 1; item <= 5; ++item) {
    const chart::Graph& g = graph(0);
    const auto [a, b, c] = pars[static_cast<std::size_t>(item) - 1];
    EXPECT_TRUE(g.has_text(QStringLiteral("Item Characteristic Curve: I%1").arg(item)));
    EXPECT_TRUE(g.has_text(QString::asprintf("a = %6.3f ", a)));
    EXPECT_TRUE(g.has_text(QString::asprintf("b = %6.3f ", b)));
    EXPECT_FALSE(text_starting(g, "c = "));
    EXPECT_TRUE(g.has_text("Ability") && g.has_text("Probability"));
    EXPECT_EQ(g.scale(), (chart::Scale{-3, 0, 3, 1}));
    const Line* curve = line_named(g, "ICC-Curve 1");
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->points.size(), 61u);
    EXPECT_EQ(curve->pen, (Pen{chart::LineStyle::Solid, 1, 0}));
    for (std::size_t k : {0u, 30u, 60u}) {
      const double theta = -3.0 + 0.1 * static_cast<double>(k);
      EXPECT_NEAR(curve->points[k].x(), theta, 1e-9);
      EXPECT_NEAR(curve->points[k].y(), 1.0 / (1.0 + std::exp(-a * (theta - b))), 2e-4);
    }
    // The b arrow where the threshold lies (all lsat7 thresholds are above -2.99).
    const auto arrows = g.all<chart::Arrow>();
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_NEAR(arrows[0]->from.x(), b, 1e-5);
    EXPECT_EQ(arrows[0]->to, QPointF(arrows[0]->from.x(), 0.0));
    // The axes: ticks of 0.2 up, 1 across.
    const auto axes = g.all<Axis>();
    ASSERT_EQ(axes.size(), 2u);
    EXPECT_DOUBLE_EQ(axes[0]->tick_step, 0.2);
    EXPECT_DOUBLE_EQ(axes[1]->tick_step, 1.0);
    // The help panel of a parameter block written as a fitted block.
    const chart::Graph& help = graph(1);
    EXPECT_TRUE(help.has_text("2-Parameter Model, Logistic Metric"));
    EXPECT_TRUE(help.has_text(QStringLiteral("Item: %1").arg(item)));
    EXPECT_TRUE(help.has_text("Subtest:  LSAT7"));
    next();
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(Pages, ObservedProportionsWithTheirIntervals) {
  write_icc(3, {1, 2, 3},
            {{-1.0, 0.30, 0.05, 0.28}, {0.0, 0.50, 0.10, 0.55}, {1.5, 0.98, 0.05, 0.97}, {-2.5, 0.03, 0.05, 0.02}});
  first(dir_, kIcc);
  const chart::Graph& g = graph(0);
  // A dot of width 6 in colour 1 at each observed proportion.
  std::vector<const Line*> dots, intervals;
  for (const auto* l : g.all<Line>()) {
    if (l->pen.width == 6) dots.push_back(l);
    if (l->pen.colour == 5 && l->points[0].x() == l->points[1].x()) intervals.push_back(l);
  }
  ASSERT_EQ(dots.size(), 4u);
  EXPECT_NEAR(dots[1]->points[0].y(), 0.55, 1e-6);
  EXPECT_EQ(dots[1]->points[0].x(), 0.0);
  EXPECT_EQ(dots[1]->pen.colour, 1);
  ASSERT_EQ(intervals.size(), 4u);
  // Expected 0.98 with length 0.05: 0.93 up to 0.999; 0.03 with 0.05: 0.001 up to 0.08.
  EXPECT_NEAR(intervals[2]->points[0].y(), 0.93, 1e-6);
  EXPECT_NEAR(intervals[2]->points[1].y(), 0.999, 1e-9);
  EXPECT_NEAR(intervals[3]->points[0].y(), 0.001, 1e-9);
  EXPECT_NEAR(intervals[3]->points[1].y(), 0.08, 1e-6);
  // The fitted block's help panel: group and subtest, and the chi-square.
  EXPECT_TRUE(text_starting(graph(1), "Chisq ="));
}

TEST_F(Pages, ItemsWithoutAFitPlotAreReachedAfterTheFittedOnes) {
  write_icc(5, {2, 5});
  first(dir_, kIcc);
  QStringList shown;
  QList<int> kinds;
  for (int k = 0; k < 6; ++k) {
    for (const QString& t : graph(0).texts())
      if (t.startsWith("Item Characteristic Curve: ")) shown << t.mid(27);
    kinds << win_->state().block_kind;
    next();
  }
  EXPECT_EQ(shown, (QStringList{"FIT2", "FIT5", "PAR1", "PAR3", "PAR4", "FIT2"}));
  EXPECT_EQ(kinds, (QList<int>{1, 1, 2, 2, 2, 1}));
  // A parameter block's help panel explains the parameters.
  window(qpath(dir_));
  open(kIcc);
  next();
  next();
  EXPECT_TRUE(text_starting(graph(1), "The parameter a is the item discriminating power"));
}

TEST_F(Pages, ParameterBlocksOnlyAndTheModelsOwnMarks) {
  std::vector<std::string> f;
  const Item items[] = {{0, 3, 1, "GUESS", 1.2, 0.5, 0.2},   // a c line and label
                        {0, 2, 2, "EASY", 1.0, -3.2, 0.3},   // no b arrow, c ignored
                        {1, 3, 3, "LOWC", 0.8, 0.0, 0.005}}; // c too small to mark
  for (const auto& it : items) append(f, std::vector{appended(parameter_header(it, "MATH")), appended(parameter_record(it))});
  write("kqxicc_file", f);
  first(dir_, kIcc);
  EXPECT_EQ(win_->state().block_kind, 2);  // asked for fitted blocks, got parameter blocks
  const chart::Graph& g = graph(0);
  EXPECT_TRUE(g.has_text("c = " + QString::asprintf("%6.3f ", 0.2)));
  EXPECT_TRUE(g.has_text("c"));
  EXPECT_TRUE(g.has_text("b"));
  const auto dotted = [](const chart::Graph& gr) {
    int n = 0;
    for (const auto* l : gr.all<Line>()) n += l->pen.style == chart::LineStyle::Dotted && l->pen.colour == 4;
    return n;
  };
  EXPECT_EQ(dotted(g), 1);
  EXPECT_EQ(g.all<chart::Arrow>().size(), 2u);
  EXPECT_TRUE(text_starting(graph(1), "dispersion, b is an item location parameter and c the guessing"));
  next();
  EXPECT_EQ(graph(0).all<chart::Arrow>().size(), 0u);
  EXPECT_FALSE(graph(0).has_text("c"));
  EXPECT_FALSE(text_starting(graph(0), "c = "));
  // The two-parameter curve leaves c out.
  EXPECT_NEAR(line_named(graph(0), "ICC-Curve 1")->points[0].y(), 1.0 / (1.0 + std::exp(-1.0 * (-3.0 + 3.2))), 1e-5);
  next();
  EXPECT_EQ(dotted(graph(0)), 0);
  EXPECT_TRUE(graph(1).has_text("3-Parameter Model, Normal Metric"));
}

TEST_F(Pages, ItemInformationOfARealRun) {
  const fs::path run = twoforms();
  NEED(run);
  const auto pars = item_parameters(run / "twoforms.PAR");
  ASSERT_EQ(pars.size(), 30u);
  // The highest information of all items: (a/2)^2 / ... at theta = b is a^2/4.
  std::size_t best = 0;
  for (std::size_t i = 1; i < pars.size(); ++i)
    if (pars[i][0] > pars[best][0]) best = i;
  first(run, kInformation);
  const double top = pars[best][0] * pars[best][0] / 4.0;
  for (int item = 1; item <= 3; ++item) {
    const chart::Graph& g = graph(0);
    EXPECT_TRUE(g.has_text(QStringLiteral("Item Information Curve: SC%1").arg(item, 2, 10, QChar('0'))));
    const Line* curve = line_named(g, "Test Information");
    ASSERT_NE(curve, nullptr);
    ASSERT_EQ(curve->points.size(), 61u);
    const auto [a, b, c] = pars[static_cast<std::size_t>(item) - 1];
    for (std::size_t k : {0u, 30u, 60u}) {
      const double p = 1.0 / (1.0 + std::exp(-a * (curve->points[k].x() - b)));
      EXPECT_NEAR(curve->points[k].y(), a * a * p * (1 - p), 2e-3);
    }
    // One information axis for every item, from 0 past the highest value.
    EXPECT_EQ(g.scale().xmin, -3.0);
    EXPECT_EQ(g.scale().ymin, 0.0);
    EXPECT_GE(g.scale().ymax, top - 1e-3);
    EXPECT_LT(g.scale().ymax, 2 * top + 0.5);
    EXPECT_TRUE(g.has_text("2-Parameter Logistic (Logistic Metric)"));
    // Above the plot area's top right corner, clear of the frame.
    for (const chart::Text* t : g.all<chart::Text>())
      if (t->text == "2-Parameter Logistic (Logistic Metric)") {
        EXPECT_TRUE(t->above_plot);
      }
    EXPECT_TRUE(graph(1).has_text(QStringLiteral("(Item %1 contains the maximum value in this case)").arg(best + 1)));
    next();
  }
}

TEST_F(Pages, IccAndInformationSideBySide) {
  const fs::path run = twoforms();
  NEED(run);
  first(run, kIccAndInfo);
  next();
  EXPECT_EQ(win_->state().index, 2);
  EXPECT_TRUE(graph(0).has_text("Item Characteristic Curve: SC02"));
  EXPECT_TRUE(graph(1).has_text("Item Information Curve: SC02"));  // the ICC graph's name
  EXPECT_FALSE(text_starting(graph(1), "2-Parameter Logistic"));  // no model text here
  EXPECT_TRUE(graph(2).has_text("Item: 2"));
  EXPECT_EQ(graph(0).place(), QRectF(QPointF(0.05, 0.05), QPointF(0.495, 0.81)));
  EXPECT_EQ(graph(1).place(), QRectF(QPointF(0.5, 0.05), QPointF(0.99, 0.81)));
}

TEST_F(Pages, TotalInformationOfTheCalibration) {
  const fs::path run = twoforms();
  NEED(run);
  first(run, kTotalInfo);
  const chart::Graph& g = graph(0);
  EXPECT_TRUE(g.has_text("Subtest: SCIENCE"));
  const Line* info = line_named(g, "Test Information");
  const Line* se = line_named(g, "Measurement Error");
  ASSERT_TRUE(info && se);
  ASSERT_EQ(info->points.size(), 61u);
  EXPECT_EQ(info->pen.colour, 1);
  EXPECT_EQ(se->pen, (Pen{chart::LineStyle::Dotted, 2, 12}));
  EXPECT_EQ(g.all<chart::Markers>().size(), 1u);
  EXPECT_EQ(g.scale().xmin, -3.0);
  EXPECT_EQ(g.scale().xmax, 3.0);
  // The right-hand axis numbers the standard errors where they stand: the
  // smallest error is mapped onto the smallest information of the curve.
  const auto axes = g.all<Axis>();
  ASSERT_EQ(axes.size(), 3u);
  const Axis& right = *axes[2];
  EXPECT_EQ(right.side, chart::Side::Right);
  EXPECT_TRUE(right.mapped);
  EXPECT_EQ(right.font.colour, 12);
  double ymin = 1e9, ymax = -1e9;
  for (const auto& p : info->points) ymin = std::min(ymin, p.y()), ymax = std::max(ymax, p.y());
  double smin = 1e9, smax = -1e9;
  for (const auto& p : se->points) smin = std::min(smin, p.y()), smax = std::max(smax, p.y());
  EXPECT_NEAR(smin, ymin, 1e-3);
  EXPECT_NEAR(smax, ymax, 1e-3);
  EXPECT_GT(right.factor, 0.0);
  EXPECT_DOUBLE_EQ(right.from, 0.0);
  EXPECT_NEAR(right.step, 0.2 * right.to, 1e-9);
  EXPECT_TRUE(graph(1).has_text("Standard error curve: dotted line"));
}

TEST_F(Pages, TotalInformationOfTheScoringPhase) {
  std::vector<double> info(64), se(64);
  for (int k = 0; k < 64; ++k) {
    const double z = -4.0 + k / 8.0;
    info[static_cast<std::size_t>(k)] = 5.0 * std::exp(-z * z / 2);
    se[static_cast<std::size_t>(k)] = 1.0 / std::sqrt(info[static_cast<std::size_t>(k)] + 1.0);
  }
  std::vector<std::string> f{total_header_scoring("MATH", 1, 0.0, 1.0)};
  append(f, curve_records(info));
  append(f, curve_records(se));
  write("kqxtotinfo_file", f);
  first(dir_, kTotalInfo);
  const Line* curve = line_named(graph(0), "Test Information");
  ASSERT_NE(curve, nullptr);
  ASSERT_EQ(curve->points.size(), 64u);
  EXPECT_DOUBLE_EQ(curve->points.front().x(), -4.0);
  EXPECT_DOUBLE_EQ(curve->points.back().x(), 3.875);
  EXPECT_EQ(graph(0).scale().xmin, -4.0);
  EXPECT_EQ(graph(0).scale().xmax, 4.0);
  EXPECT_EQ(line_named(graph(0), "Measurement Error")->points.size(), 64u);
}

TEST_F(Pages, MatrixOfARealRun) {
  const fs::path run = twoforms();
  NEED(run);
  first(run, kMatrix);
  const chart::Graph& g = graph(0);
  EXPECT_TRUE(g.has_text("Matrix Plot of Item Characteristic Curves"));
  EXPECT_TRUE(g.zoomable());
  EXPECT_TRUE(win_->state().mouse_flag);
  // 30 items: 6 columns, 5 rows.
  EXPECT_EQ(g.all<chart::Rectangle>().size(), 30u);
  const QStringList rows{"1 - 6", "7 - 12", "13 - 18", "19 - 24", "25 - 30"};
  for (const QString& r : rows) EXPECT_TRUE(g.has_text(r)) << r.toStdString();
  const Line* first_cell = line_named(g, "Fitted Data Set 1 ");
  const Line* last_cell = line_named(g, "Fitted Data Set 30 ");
  ASSERT_TRUE(first_cell && last_cell);
  EXPECT_EQ(first_cell->points.size(), 61u);
  // Item 1 in the top left cell, item 30 in the bottom right one.
  const double g30 = 1.25 - 0.0075 * 30;
  EXPECT_NEAR(first_cell->points.front().x(), g30, 1e-4);
  EXPECT_GT(first_cell->points.back().y(), 80.0);
  EXPECT_NEAR(last_cell->points.back().x(), 100.0 - g30, 1e-4);
  EXPECT_LT(last_cell->points.front().y(), 20.0);
  EXPECT_TRUE(graph(1).has_text("High Category marked red."));
  EXPECT_EQ(graph(1).all<Text>().back()->font.colour, 12);
}

TEST_F(Pages, MatrixSetsAndGrids) {
  struct Case {
    int items;
    std::size_t cells;
    QStringList rows;
  };
  const Case cases[] = {
      {7, 9, {"1 - 3", "4 - 6", "7 - 7"}},
      {2, 2, {"1 - 2"}},
      {100, 100, {"1 - 10", "91 - 100"}},
  };
  for (const auto& c : cases) {
    write_parameter_blocks(c.items);
    first(dir_, kMatrix);
    EXPECT_EQ(graph(0).all<chart::Rectangle>().size(), c.cells) << c.items;
    for (const QString& r : c.rows) EXPECT_TRUE(graph(0).has_text(r)) << c.items << " " << r.toStdString();
  }
  // 100 items: item 1 from 0.5 to 9.5 across and 90.5 to 99.5 up.
  const Line* one = line_named(graph(0), "Fitted Data Set 1 ");
  EXPECT_NEAR(one->points.front().x(), 0.5, 1e-4);
  EXPECT_NEAR(one->points.back().x(), 9.5, 1e-4);
  // 101 items: two sets, the second of one item; Next on it shows the first.
  write_parameter_blocks(101);
  first(dir_, kMatrix);
  EXPECT_EQ(graph(0).all<chart::Rectangle>().size(), 100u);
  next();
  EXPECT_EQ(graph(0).all<chart::Rectangle>().size(), 1u);
  EXPECT_TRUE(graph(0).has_text("101 - 101"));
  EXPECT_NE(line_named(graph(0), "Fitted Data Set 101 "), nullptr);
  next();
  EXPECT_TRUE(graph(0).has_text("1 - 10"));
  EXPECT_TRUE(messages().empty());
}

// A DIF run writes every item once for each group: the pages of an item or
// of a group's test information name the group.
TEST_F(Pages, PlotsOfSeveralGroupsNameTheGroup) {
  std::vector<std::string> icc, info, tot;
  for (const std::string group : {"REF", "FOCAL"}) {
    std::vector<double> total(61, 0.0);
    for (int i = 1; i <= 2; ++i) {
      const Item it{0, 2, i, "D" + std::to_string(i), 1.0, -0.5 + 0.5 * i, 0.0};
      append(icc, std::vector{appended(parameter_header_group(it, group)), appended(parameter_record(it))});
      const auto curve = written_information(it);
      info.push_back(info_header_group(it, group));
      append(info, curve_records(curve));
      for (std::size_t k = 0; k < curve.size(); ++k) total[k] += curve[k];
    }
    std::vector<double> se;
    for (double v : total) se.push_back(1.0 / std::sqrt(v));
    tot.push_back(total_header_group(group, 0, 2));
    append(tot, curve_records(total));
    append(tot, curve_records(se));
  }
  write("kqxicc_file", icc);
  write("kqxinfo_file", info);
  write("kqxtotinfo_file", tot);

  const QStringList items{"D1   Group: REF", "D2   Group: REF", "D1   Group: FOCAL", "D2   Group: FOCAL"};
  first(dir_, kIcc);
  for (const QString& item : items) {
    EXPECT_TRUE(graph(0).has_text("Item Characteristic Curve: " + item)) << item.toStdString();
    next();
  }
  first(dir_, kInformation);
  for (const QString& item : items) {
    EXPECT_TRUE(graph(0).has_text("Item Information Curve: " + item)) << item.toStdString();
    next();
  }
  first(dir_, kIccAndInfo);
  next();
  next();
  EXPECT_TRUE(graph(0).has_text("Item Characteristic Curve: D1   Group: FOCAL"));
  EXPECT_TRUE(graph(1).has_text("Item Information Curve: D1   Group: FOCAL"));
  // The test information of each group, without the flags that follow its name.
  first(dir_, kTotalInfo);
  EXPECT_TRUE(graph(0).has_text("Group:   REF"));
  next();
  EXPECT_TRUE(graph(0).has_text("Group:   FOCAL"));
  first(dir_, kMatrix);
  // Each row of the matrix names its items' group under their numbers.
  for (const char* text : {"1 - 2", "REF", "3 - 4", "FOCAL"}) EXPECT_TRUE(graph(0).has_text(text)) << text;
  EXPECT_TRUE(messages().empty());
}

// A group whose name is a part of the label "Group:" is still named whole.
TEST_F(Pages, TestInformationOfAGroupNamedLikeThePartOfItsLabel) {
  std::vector<std::string> tot;
  for (const std::string group : {"up", "ro", "G"}) {
    const Item it{0, 2, 1, "D1", 1.0, 0.0, 0.0};
    const auto curve = written_information(it);
    std::vector<double> se;
    for (double v : curve) se.push_back(1.0 / std::sqrt(v));
    tot.push_back(total_header_group(group, 0, 2));
    append(tot, curve_records(curve));
    append(tot, curve_records(se));
  }
  write("kqxtotinfo_file", tot);
  first(dir_, kTotalInfo);
  for (const char* group : {"up", "ro", "G"}) {
    EXPECT_TRUE(graph(0).has_text(QStringLiteral("Group:   %1").arg(QLatin1String(group)))) << group;
    EXPECT_FALSE(graph(0).has_text(QStringLiteral("Group"))) << group;
    next();
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(Pages, HistogramAndRegressionOfARealRun) {
  const fs::path run = lsat7();
  NEED(run);
  // Independent sums over the score file.
  std::ifstream in(run / "kqxscore_file");
  std::string line;
  double w = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int k = 0; std::getline(in, line); ++k) {
    if (k < 2) continue;
    const double wt = std::stod(line.substr(3, 6)), y = std::stod(line.substr(9, 12)), x = std::stod(line.substr(21, 12));
    w += wt, sx += wt * x, sy += wt * y, sxx += wt * x * x, sxy += wt * x * y;
  }
  const double slope = (sxy - sx * sy / w) / (sxx - sx * sx / w);
  const double intercept = sy / w - slope * sx / w;

  first(run, kHistogram);
  const chart::Graph& h = graph(0);
  EXPECT_TRUE(h.has_text("Gaussian Fit to Ability Scores for Group: 1"));
  const auto bars = h.all<chart::Bars>();
  ASSERT_EQ(bars.size(), 1u);
  ASSERT_EQ(bars[0]->points.size(), 20u);
  double total = 0;
  for (std::size_t i = 0; i < 20; ++i) {
    EXPECT_NEAR(bars[0]->points[i].x(), -2.85 + 0.3 * static_cast<double>(i), 1e-12);
    total += bars[0]->points[i].y();
  }
  EXPECT_NEAR(total, w, 1e-3);
  EXPECT_EQ(bars[0]->half_width, 0.15);
  EXPECT_EQ(bars[0]->fill, chart::rgb(95, 160, 215));
  const Line* fit = line_named(h, "Fitted Data");
  ASSERT_NE(fit, nullptr);
  // The curve encloses the histogram's area, 0.3 x the total weight.
  EXPECT_NEAR(fit->points[10].y(), 0.3 * w / std::sqrt(2 * std::numbers::pi) * std::exp(-0.15 * 0.15 / 2), 0.05);
  EXPECT_DOUBLE_EQ(fit->points[9].y(), fit->points[10].y());  // the peak at -0.15 and 0.15 alike
  EXPECT_EQ(fit->pen, (Pen{chart::LineStyle::Solid, 2, 12}));

  open(kBivariate);
  const chart::Graph& r = graph(0);
  EXPECT_TRUE(r.has_text("Regression of Ability on Percentage Correct.   Group: 1"));
  // The labels round to three decimals; the reader's sums run in another
  // order and precision than these, so a value next to a rounding edge
  // (the intercept near -2.0335) may print either way.
  for (const auto& [name, value] : {std::pair{QStringLiteral("Intercept= "), intercept}, std::pair{QStringLiteral("Slope= "), slope}}) {
    const Text* t = text_starting(r, name);
    ASSERT_NE(t, nullptr) << name.toStdString();
    bool number = false;
    EXPECT_NEAR(t->text.mid(name.size()).trimmed().toDouble(&number), value, 0.0006) << name.toStdString();
    EXPECT_TRUE(number) << t->text.toStdString();
  }
  const Line* fitted = line_named(r, "Fitted Data");
  const Line* low = line_named(r, "Lower CI");
  const Line* upp = line_named(r, "Upper CI");
  ASSERT_TRUE(fitted && low && upp);
  ASSERT_EQ(fitted->points.size(), 100u);
  EXPECT_NEAR(fitted->points[49].y(), intercept + 50 * slope, 1e-3);
  EXPECT_EQ(fitted->pen.colour, 12);
  // From the lower band at 2 per cent to the upper band at 100 per cent;
  // the band at 1 per cent lies below and is cut where it leaves the plot.
  ASSERT_EQ(low->points.size(), 99u);
  EXPECT_DOUBLE_EQ(low->points.front().x(), fitted->points[1].x());
  EXPECT_DOUBLE_EQ(r.scale().ymin, low->points.front().y());
  EXPECT_EQ(upp->points.size(), 100u);
  EXPECT_DOUBLE_EQ(r.scale().ymax, upp->points.back().y());
  for (const auto* band : {low, upp})
    for (const QPointF& p : band->points) {
      EXPECT_GE(p.y(), r.scale().ymin);
      EXPECT_LE(p.y(), r.scale().ymax);
    }
  // Ticks about 6 per cent of the range apart, at a round step and its
  // multiples: 1, 2, 2.5 or 5 times a power of ten.
  const Axis& ticks = *r.all<Axis>()[1];
  const double range = r.scale().ymax - r.scale().ymin;
  EXPECT_GE(ticks.tick_step, 0.06 * range);
  EXPECT_LT(ticks.tick_step, 0.06 * range * 2.5);
  const double mantissa = ticks.tick_step / std::pow(10.0, std::floor(std::log10(ticks.tick_step)));
  EXPECT_TRUE(std::abs(mantissa - 1) < 1e-9 || std::abs(mantissa - 2) < 1e-9 ||
              std::abs(mantissa - 2.5) < 1e-9 || std::abs(mantissa - 5) < 1e-9)
      << ticks.tick_step;
  EXPECT_TRUE(ticks.ticks_at_multiples);
  const auto legend = r.all<chart::Legend>();
  ASSERT_EQ(legend.size(), 1u);
  EXPECT_EQ(legend[0]->entries[1].first, "95% C.I.(low)");
  EXPECT_TRUE(messages().empty());
}

// The score file numbers the groups; the calibration's fit plots of each
// group in the same folder name them, and the score graphs take the name.
TEST_F(Pages, ScoreGraphsNameTheGroupTheCalibrationNamed) {
  std::vector<Score> s;
  for (int g : {1, 2})
    for (int i = 0; i < 10; ++i) s.push_back({g, 1.0, 0.1 * i - 0.4 * g, 10.0 * i});
  write("kqxscore_file", score_file(s));
  const std::pair<int, const char*> titled[] = {{kHistogram, "Gaussian Fit to Ability Scores for Group: "},
                                                {kBivariate, "Regression of Ability on Percentage Correct.   Group: "}};
  // Without names (no item curve file) the number stays.
  for (const auto& [kind, title] : titled) {
    first(dir_, kind);
    EXPECT_TRUE(graph(0).has_text(QString::fromLatin1(title) + "1")) << kind;
  }
  std::vector<std::string> f;
  for (const auto& [number, name] : {std::pair{1, "URBAN"}, std::pair{2, "RURAL"}}) {
    const Item it{1, 2, 1, "Q1", 1.0, 0.0, 0.0};
    append(f, std::vector{fit_header_group(it, number, name, "MATH"), parameter_record(it),
                          chisq_record(3.5, 4.0, 0.4778)});
  }
  write("kqxicc_file", f);
  for (const auto& [kind, title] : titled) {
    first(dir_, kind);
    EXPECT_TRUE(graph(0).has_text(QString::fromLatin1(title) + "URBAN")) << kind;
    next();
    EXPECT_TRUE(graph(0).has_text(QString::fromLatin1(title) + "RURAL")) << kind;
  }
  EXPECT_TRUE(messages().empty());
}

// A several-group run whose fit plots combine all groups names no group in
// its plot files: the score graphs take the names from the run's command
// file, the one whose title lines the score file begins with.
TEST_F(Pages, CombinedFitPlotsLeaveTheGroupNamesToTheCommandFile) {
  const std::string title1 = "GRADES 8 AND 9", title2 = "SCIENCE, SCORED";
  std::vector<Score> s;
  for (int g : {1, 2})
    for (int i = 0; i < 10; ++i) s.push_back({g, 1.0, 0.1 * i - 0.4 * g, 10.0 * i});
  write("kqxscore_file", score_file(s, title1, title2));
  const Item it{0, 2, 1, "Q1", 1.0, 0.0, 0.0};
  write("kqxicc_file", {fit_header_all_groups(it, "SCIENCE"), parameter_record(it), chisq_record(3.5, 4.0, 0.4778)});
  // A command file of the job with its title and its two group names.
  const auto job = [](const std::string& t1, const std::string& g1, const std::string& g2) {
    return std::vector<std::string>{t1,
                                    "SCIENCE, SCORED",
                                    ">GLOBAL DFName = 'job.dat', NPArm = 2;",
                                    ">LENGTH NITems = (4);",
                                    ">INPUT NTOtal = 4, NIDchar = 2, NGRoup = 2;",
                                    ">ITEMS INAmes = (Q1(1)Q4);",
                                    ">TEST1 TNAme = 'SCIENCE', INUmber = (1(1)4);",
                                    ">GROUP1 GNAme = '" + g1 + "', LENgth = 4, INUmbers = (1(1)4);",
                                    ">GROUP2 GNAme = '" + g2 + "', LENgth = 4, INUmbers = (1(1)4);",
                                    "(2A1,1X,I1,1X,4A1)",
                                    ">CALIB NQPt = 11;",
                                    ">SCORE METhod = 2;"};
  };
  const auto without = [](std::vector<std::string> recs, const std::string& text) {
    for (auto& r : recs)
      if (const auto at = r.find(text); at != std::string::npos) r.erase(at, text.size());
    return recs;
  };
  struct Case {
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    QString first, second;
  };
  const Case cases[] = {
      {{}, "1", "2"},
      {{{"job.KVQ", job(title1, "URBAN", "RURAL")}}, "URBAN", "RURAL"},
      // A copy that names them alike.
      {{{"job.KVQ", job(title1, "URBAN", "RURAL")}, {"copy.kvq", job(title1, "URBAN", "RURAL")}}, "URBAN", "RURAL"},
      // Another job's title; a job of the same title naming them otherwise.
      {{{"job.KVQ", job("GRADE 7", "URBAN", "RURAL")}}, "1", "2"},
      {{{"job.KVQ", job(title1, "URBAN", "RURAL")}, {"other.KVQ", job(title1, "URBAN", "TOWN")}}, "1", "2"},
      // A blank name; no name given.
      {{{"job.KVQ", job(title1, "", "RURAL")}}, "1", "RURAL"},
      {{{"job.KVQ", without(job(title1, "URBAN", "RURAL"), "GNAme = 'URBAN', ")}}, "1", "RURAL"},
  };
  for (const auto& c : cases) {
    for (const char* name : {"job.KVQ", "copy.kvq", "other.KVQ"}) fs::remove(dir_ / name);
    for (const auto& [name, text] : c.files) write(name, text);
    first(dir_, kHistogram);
    EXPECT_TRUE(graph(0).has_text("Gaussian Fit to Ability Scores for Group: " + c.first)) << c.first.toStdString();
    next();
    EXPECT_TRUE(graph(0).has_text("Gaussian Fit to Ability Scores for Group: " + c.second)) << c.second.toStdString();
    first(dir_, kBivariate);
    EXPECT_TRUE(graph(0).has_text("Regression of Ability on Percentage Correct.   Group: " + c.first));
  }
  EXPECT_TRUE(messages().empty());
}

// The same through the phases: two groups calibrated with their fit plots
// combined, then scored.
TEST_F(Pages, ScoreGraphsOfASeveralGroupRunNameItsGroups) {
  if (!kvq::testing::have_programs()) GTEST_SKIP() << "the phase programs are not built";
  kvq::testing::TempDir run;
  for (const auto& e : fs::directory_iterator(fs::path(KVQ_SOURCE_DIR) / "examples" / "twoforms"))
    fs::copy_file(e.path(), run.path() / e.path().filename());
  std::string text = kvq::testing::get_file((run.path() / "twoforms.KVQ").string());
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"ISTat = 'twoforms.IST'", "SCOre = 'twoforms.SCO'"},
                                 {"CRIt = 0.001", "CRIt = 0.001, PLOt = 1.0"}}) {
    ASSERT_NE(text.find(from), std::string::npos) << from;
    text.replace(text.find(from), from.size(), to);
  }
  std::ofstream(run.path() / "twoforms.KVQ", std::ios::binary) << text;
  ASSERT_TRUE(kvq::testing::run_phases(run, "twoforms"));
  ASSERT_NE(kvq::testing::get_file((run.path() / "kqxicc_file").string()).find("All Groups Combined"), std::string::npos);
  first(run.path(), kHistogram);
  EXPECT_TRUE(graph(0).has_text("Gaussian Fit to Ability Scores for Group: GRADE8"));
  next();
  EXPECT_TRUE(graph(0).has_text("Gaussian Fit to Ability Scores for Group: GRADE9"));
  EXPECT_TRUE(messages().empty());
}

TEST_F(Pages, OuterBarsKeepTheirWidthWhenTheirBoundsWiden) {
  // Nine scores near 0 and one far below: it lands in bar 1, whose lower
  // bound moves out, but the bar is drawn where and as wide as the others.
  std::vector<Score> s;
  for (int i = 0; i < 30; ++i) s.push_back({1, 1.0, 0.1 * (i % 7) - 0.3, 50.0 + i});
  s.push_back({1, 1.0, -20.0, 10.0});
  write("kqxscore_file", score_file(s));
  first(dir_, kHistogram);
  const auto* bars = graph(0).all<chart::Bars>()[0];
  EXPECT_DOUBLE_EQ(bars->points[0].x(), -2.85);
  EXPECT_DOUBLE_EQ(bars->points[0].y(), 1.0);
  EXPECT_EQ(bars->half_width, 0.15);
}

TEST_F(Pages, TooFewExamineesAndDamagedFiles) {
  // Group 2 has four examinees: both score graphs say so and stay empty.
  std::vector<Score> s;
  for (int i = 0; i < 10; ++i) s.push_back({1, 1.0, 0.1 * i, 10.0 * i});
  for (int i = 0; i < 4; ++i) s.push_back({2, 1.0, 0.1 * i, 10.0 * i});
  write("kqxscore_file", score_file(s));
  for (int kind : {kHistogram, kBivariate}) {
    prompts_.clear();
    first(dir_, kind);
    EXPECT_TRUE(messages().empty());
    next();  // group 2
    ASSERT_EQ(messages().size(), 1u) << kind;
    EXPECT_EQ(messages()[0].title, "Histogram Error:");
    EXPECT_EQ(messages()[0].text, "The .SCR file does not exist or the number of records is less than 5");
    EXPECT_TRUE(graph(0).elements().empty());
    EXPECT_NE(win_->page(), nullptr);  // the page stays
  }
  // Item curve and information files that hold records but no blocks.
  write("kqxicc_file", {"garbage", "more garbage", "and more"});
  write("kqxinfo_file", {"garbage", "more garbage", "and more"});
  write("kqxtotinfo_file", {"garbage", "more garbage", "and more"});
  const std::tuple<int, const char*, const char*> cases[] = {
      {kIcc, "Item Characteristic Curve Error:", "The .ITCC file does not exist or is corrupted"},
      {kMatrix, "Matrix Plot of ICC's", "The .ITCC file does not exist or is incorrect"},
  };
  for (const auto& [kind, title, text] : cases) {
    prompts_.clear();
    first(dir_, kind);
    ASSERT_EQ(messages().size(), 1u) << kind;
    EXPECT_EQ(messages()[0].title, title);
    EXPECT_EQ(messages()[0].text, text);
    EXPECT_EQ(messages()[0].icon, platform::Icon::Warning);
    for (const auto* l : graph(0).all<Line>()) EXPECT_NE(l->points.size(), 61u);  // no curve
    EXPECT_NE(win_->page(), nullptr);
  }
  // The information reader finds no fault in a file without blocks (its
  // value reads report nothing): the page shows what was read, and stays.
  for (int kind : {kInformation, kTotalInfo}) {
    prompts_.clear();
    first(dir_, kind);
    EXPECT_TRUE(messages().empty()) << kind;
    EXPECT_NE(line_named(graph(0), "Test Information"), nullptr) << kind;
  }
  // An information file that ends before the block asked for: two
  // headers without their curves.
  write("kqxtotinfo_file", {" *TOTAL, Subtest: MATH", " *TOTAL, Subtest: MORE", "1"});
  prompts_.clear();
  first(dir_, kTotalInfo);
  next();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "The .TINF file does not exist or is incorrect");
}

}  // namespace
}  // namespace kvq::plotviewer::testing
