// The chart kit: what a graph records, how it maps plot units to pixels,
// zooming, the page's selection and output to PDF, SVG and the clipboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include "plotviewer/chart/chart_output.h"
#include "plotviewer/chart/chart_page.h"
#include "qt_printers.h"

namespace kvq::chart {
namespace {

TEST(ChartKit, PaletteIsAFixedTableAndRgbValuesStayApart) {
  EXPECT_EQ(qcolour(0), QColor(0, 0, 0));
  EXPECT_EQ(qcolour(12), QColor(255, 0, 0));  // the red of the highest category
  EXPECT_EQ(qcolour(15), QColor(255, 255, 255));
  EXPECT_EQ(qcolour(rgb(95, 160, 215)), QColor(95, 160, 215));
  EXPECT_EQ(qcolour(rgb(0, 0, 12)), QColor(0, 0, 12));  // not palette index 12
  EXPECT_NE(rgb(0, 0, 0), 0);
  for (int i = 0; i < kPaletteSize; ++i) EXPECT_TRUE(qcolour(i).isValid()) << i;
}

TEST(ChartKit, NiceStepsAndDecimals) {
  struct Case {
    double range, step;
  };
  for (const Case c : {Case{6.0, 1.0}, Case{8.0, 2.0}, Case{1.0, 0.2}, Case{1.5, 0.25}, Case{0.42, 0.1},
                       Case{100.0, 20.0}, Case{350.0, 100.0}, Case{0.0, 1.0}})
    EXPECT_DOUBLE_EQ(nice_step(c.range), c.step) << c.range;
  EXPECT_EQ(decimals_for(1.0), 0);
  EXPECT_EQ(decimals_for(0.2), 1);
  EXPECT_EQ(decimals_for(0.25), 2);
  EXPECT_EQ(decimals_for(0.123456), 4);
}

TEST(ChartKit, ElementsTakeTheStateThatHoldsWhenRecorded) {
  Graph g(QRectF(0, 0, 1, 1), {15, 0, 0});
  g.set_plot_area(0.1, 0.1, 0.9, 0.9, 15);
  g.set_scale(-3, 0, 3, 1);
  g.set_line_style(LineStyle::Dotted, 2, 12);
  g.plot_line("A", {{-3, 0}, {3, 1}});
  g.set_line_style(LineStyle::Solid, 1, 0);
  g.select_font(1, 12, true);
  g.title("Title");
  g.select_font(0, 10, false);
  g.text_at_point("b", 0.5, 0.12);
  g.draw_arrow(0.5, 0.07, 0.5, 0.0);
  const auto lines = g.all<Line>();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]->pen, (Pen{LineStyle::Dotted, 2, 12}));
  EXPECT_EQ(g.all<Title>()[0]->font, (Font{1, 12, true}));
  EXPECT_EQ(g.all<Text>()[0]->font, (Font{0, 10, false}));
  EXPECT_TRUE(g.all<Text>()[0]->plot_units);
  EXPECT_EQ(g.all<Arrow>()[0]->pen, (Pen{LineStyle::Solid, 1, 0}));
  EXPECT_TRUE(g.has_text("Title"));
  EXPECT_FALSE(g.has_text("Titl"));
}

TEST(ChartKit, CreateAxesWidensToWholeTicks) {
  Graph g(QRectF(0, 0, 1, 1), {15, 0, 0});
  const auto [x, y] = g.create_axes(-3.0, 0.0, 3.0, 0.42);
  EXPECT_EQ(g.scale(), (Scale{-3.0, 0.0, 3.0, 0.5}));
  EXPECT_DOUBLE_EQ(g.axis(x).tick_step, 1.0);
  EXPECT_DOUBLE_EQ(g.axis(y).tick_step, 0.1);
  EXPECT_TRUE(g.axis(x).horizontal);
  EXPECT_EQ(g.axis(y).side, Side::Left);
  EXPECT_TRUE(g.axis(x).numbered && g.axis(y).numbered);
  // An axis at the right end of the scale numbers on its right.
  g.set_axes_intercept(3.0, 0.0);
  EXPECT_EQ(g.axis(g.create_axis_y(1.0)).side, Side::Right);
  // No extent at all still gives a scale.
  Graph flat(QRectF(0, 0, 1, 1), {15, 0, 0});
  flat.create_axes(-3.0, 0.0, 3.0, 0.0);
  EXPECT_GT(flat.scale().ymax, flat.scale().ymin);
}

// The colour of a pixel of the graph painted into a 200 x 200 image.
QColor pixel(const Graph& g, QPointF at) {
  QImage img(200, 200, QImage::Format_ARGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  g.paint(p, QRectF(0, 0, 200, 200));
  p.end();
  return img.pixelColor(at.toPoint());
}

TEST(ChartKit, PlotUnitsMapIntoThePlotArea) {
  Graph g(QRectF(0, 0, 1, 1), {15, 0, 0});
  g.set_plot_area(0.1, 0.1, 0.9, 0.9, 15);  // pixels 20 to 180
  g.set_scale(0, 0, 100, 100);
  g.draw_rectangle(0, 0, 50, 50, 12);  // the lower left quarter
  EXPECT_EQ(pixel(g, {40, 140}), QColor(255, 0, 0));
  EXPECT_EQ(pixel(g, {140, 40}), QColor(255, 255, 255));
  const QRectF target(0, 0, 200, 200);
  const QPointF p = g.to_plot(QPointF(100, 100), target);
  EXPECT_NEAR(p.x(), 50.0, 1e-9);
  EXPECT_NEAR(p.y(), 50.0, 1e-9);
  // Data outside the plot area are cut off at its edge.
  g.draw_rectangle(-50, -50, 0, 0, 9);
  EXPECT_EQ(pixel(g, {10, 190}), QColor(255, 255, 255));
}

TEST(ChartKit, ZoomToDraggedLimitsAndBack) {
  Graph g(QRectF(0, 0, 1, 1), {15, 0, 0});
  g.set_scale(0, 0, 100, 100);
  g.zoom_to(Scale{60, 40, 20, 10});  // dragged from the upper right
  EXPECT_EQ(g.view(), (Scale{20, 10, 60, 40}));
  EXPECT_TRUE(g.zoomed());
  g.zoom_to(Scale{30, 30, 30, 30});  // a click is no region
  EXPECT_EQ(g.view(), (Scale{20, 10, 60, 40}));
  g.reset_zoom();
  EXPECT_FALSE(g.zoomed());
  EXPECT_EQ(g.scale(), (Scale{0, 0, 100, 100}));
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page_.resize(400, 300);
    page_.set_builder([](ChartPage& p) {
      Graph& a = p.add_graph(QRectF(0, 0, 0.5, 1), {15, 0, 0});
      a.set_plot_area(0.1, 0.1, 0.9, 0.9, 15);
      a.set_scale(0, 0, 100, 100);
      a.set_zoomable(true);
      Graph& b = p.add_graph(QRectF(0.5, 0, 0.5, 1), {12, 0, 0});
      b.title("Right");
    });
    page_.ensure_built();
  }
  ChartPage page_{QColor(150, 205, 205)};
};

TEST_F(PageTest, BuildsOnceAndPlacesGraphsAtFractions) {
  page_.ensure_built();
  EXPECT_EQ(page_.graph_count(), 2);
  EXPECT_EQ(page_.graph_rect(1, QRectF(0, 0, 400, 300)), QRectF(200, 0, 200, 300));
  page_.select(1);
  page_.set_fill_page(true);
  EXPECT_EQ(page_.graph_rect(1, QRectF(0, 0, 400, 300)), QRectF(0, 0, 400, 300));
  EXPECT_EQ(page_.page_image().pixelColor(50, 150), QColor(255, 0, 0));  // the red graph alone
  page_.set_fill_page(false);
  EXPECT_EQ(page_.page_image().pixelColor(50, 150), QColor(255, 255, 255));
}

TEST_F(PageTest, LeftClickSelectsRightDragZoomsDoubleClickResets) {
  page_.show();
  QTest::mouseClick(&page_, Qt::LeftButton, {}, QPoint(300, 150));
  EXPECT_EQ(page_.selected(), 1);
  // Graph 0: pixels 20..180 across and 30..270 down hold 0..100.
  QTest::mousePress(&page_, Qt::RightButton, {}, QPoint(20, 270));
  QTest::mouseMove(&page_, QPoint(100, 150));
  QTest::mouseRelease(&page_, Qt::RightButton, {}, QPoint(100, 150));
  const Scale v = page_.graph(0).view();
  EXPECT_NEAR(v.xmin, 0.0, 1e-6);
  EXPECT_NEAR(v.xmax, 50.0, 1e-6);
  EXPECT_NEAR(v.ymin, 0.0, 1e-6);
  EXPECT_NEAR(v.ymax, 50.0, 1e-6);
  QTest::mouseDClick(&page_, Qt::RightButton, {}, QPoint(100, 150));
  EXPECT_FALSE(page_.graph(0).zoomed());
  // A graph that is not zoomable keeps its scale; a closed gate stops all.
  page_.set_mouse_gate([] { return false; });
  QTest::mouseClick(&page_, Qt::LeftButton, {}, QPoint(50, 150));
  EXPECT_EQ(page_.selected(), 1);
}

TEST_F(PageTest, PrintsToPdfSavesSvgAndCopiesPictures) {
  QTemporaryDir dir;
  QString error;
  const QString pdf = dir.filePath("page.pdf");
  ASSERT_TRUE(print_to_pdf(page_, -1, pdf, &error)) << error.toStdString();
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5) == "%PDF-");
  f.close();
  ASSERT_TRUE(print_to_pdf(page_, 1, dir.filePath("graph.pdf"), &error));

  const QString svg = dir.filePath("page.svg");
  ASSERT_TRUE(save_svg(page_, svg, &error));
  QFile s(svg);
  ASSERT_TRUE(s.open(QIODevice::ReadOnly));
  EXPECT_TRUE(s.readAll().contains("<svg"));

  // A folder that does not exist: an error, and nothing claims success.
  EXPECT_FALSE(print_to_pdf(page_, -1, dir.filePath("no/such/page.pdf"), &error));
  EXPECT_FALSE(error.isEmpty());
  error.clear();
  EXPECT_FALSE(save_svg(page_, dir.filePath("no/such/page.svg"), &error));
  EXPECT_FALSE(error.isEmpty());

  // What is saved is what the name says; a name of no picture kind becomes
  // a drawing with its extension.
  const struct {
    const char* name;
    const char* written;
    QByteArray starts;
  } saves[] = {{"plot.png", "plot.png", QByteArray("\x89PNG", 4)},
               {"plot.JPG", "plot.JPG", QByteArray("\xFF\xD8", 2)},
               {"plot.bmp", "plot.bmp", QByteArray("BM")},
               {"drawing.svg", "drawing.svg", QByteArray("<?xml")},
               {"plot", "plot.svg", QByteArray("<?xml")},
               {"plot.emf", "plot.emf.svg", QByteArray("<?xml")}};
  for (const auto& c : saves) {
    QString file = dir.filePath(QString::fromLatin1(c.name));
    ASSERT_TRUE(save_picture(page_, file, &error)) << c.name << error.toStdString();
    EXPECT_EQ(file, dir.filePath(QString::fromLatin1(c.written)));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << c.written;
    EXPECT_TRUE(written.read(c.starts.size()) == c.starts) << c.name;
  }
  EXPECT_FALSE(QFile::exists(dir.filePath("plot.emf")));

  copy_to_clipboard(page_, -1);
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(400, 300));
  copy_to_clipboard(page_, 1);
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(200, 300));
}

}  // namespace
}  // namespace kvq::chart
