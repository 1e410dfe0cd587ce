// How the pages read their plot files: each file once for a page, again
// only when it has changed or a kind of plot is opened anew; and what a
// page could not read is told once, after the page is drawn.
#include <QMessageBox>

#include <map>

#include "core/plot_records.h"
#include "modal_driver.h"
#include "viewer_fixture.h"

namespace kvq::plotviewer::testing {
namespace {

class Reading : public ViewerTest {
 protected:
  // A window over `folder` whose store counts the reads of each plot file
  // by name.
  MainWindow& counted_window(const fs::path& folder) {
    MainWindow& w = window(qpath(folder));
    w.state().store = PlotStore([this](const std::string& path) {
      ++reads_[fs::path(path).filename().string()];
      return plotdata::PlotRecords::load(path);
    });
    return w;
  }
  // An item curve file of n parameter blocks.
  void write_items(int n) {
    std::vector<std::string> f;
    for (int i = 1; i <= n; ++i) {
      const Item it{0, 2, i, "IT" + std::to_string(i), 1.0, -1.0 + 0.05 * i, 0.0};
      append(f, std::vector{appended(parameter_header(it, "MATH")), appended(parameter_record(it))});
    }
    write("kqxicc_file", f);
  }
  std::map<std::string, int> reads_;
};

// The cells of the matrix, m of them: lines named "Fitted Data Set k ".
int cells(const chart::Graph& g) {
  int n = 0;
  for (const auto* l : g.all<chart::Line>()) n += l->name.startsWith("Fitted Data Set") ? 1 : 0;
  return n;
}

TEST_F(Reading, TheMatrixReadsItsFileOnceForAllItsCells) {
  write_items(30);
  counted_window(dir_);
  PlotPage* page = open(kMatrix);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(cells(graph(0)), 30);
  EXPECT_EQ(reads_, (std::map<std::string, int>{{"kqxicc_file", 1}}));  // the check and 30 cells
  // Painting again reads nothing; nor does Next while the file stays as it was.
  page->chart().grab();
  page->chart().grab();
  next();
  EXPECT_EQ(cells(graph(0)), 30);
  EXPECT_EQ(reads_["kqxicc_file"], 1);
  // A new run rewrites the file: the next page reads it again, once.
  write_items(7);
  next();
  EXPECT_EQ(cells(graph(0)), 7);
  EXPECT_EQ(reads_["kqxicc_file"], 2);
  next();
  EXPECT_EQ(reads_["kqxicc_file"], 2);
  // Opened anew from the main window: read again although unchanged.
  win_->close_page();
  open(kMatrix);
  EXPECT_EQ(reads_["kqxicc_file"], 3);
  EXPECT_TRUE(messages().empty());
}

// A run writes its plot file anew and puts it in place in the second in
// which the page read the one before (a file system of whole seconds gives
// both the same time), of the same size: the next page reads the new file.
TEST_F(Reading, AFilePutInPlaceInTheSecondOfTheReadIsReadAgain) {
  write_items(30);
  counted_window(dir_);
  ASSERT_NE(open(kMatrix), nullptr);
  ASSERT_EQ(reads_["kqxicc_file"], 1);
  const fs::path file = dir_ / "kqxicc_file";
  const auto size = fs::file_size(file);
  const auto time = fs::last_write_time(file);
  fs::rename(file, dir_ / "kqxicc_file.earlier");
  write_items(30);
  ASSERT_EQ(fs::file_size(file), size);
  fs::last_write_time(file, time);
  next();
  EXPECT_EQ(reads_["kqxicc_file"], 2);
  EXPECT_EQ(cells(graph(0)), 30);
}

// Every kind reads each of its files once for a page (before, the item curve
// page read its file three times, the score pages theirs twice).
TEST_F(Reading, EveryKindReadsEachOfItsFilesOnce) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  const std::pair<int, std::map<std::string, int>> cases[] = {
      {kIcc, {{"kqxicc_file", 1}}},
      {kInformation, {{"kqxinfo_file", 1}}},
      {kIccAndInfo, {{"kqxicc_file", 1}, {"kqxinfo_file", 1}}},
      {kTotalInfo, {{"kqxtotinfo_file", 1}}},
      {kMatrix, {{"kqxicc_file", 1}}},
      {kBivariate, {{"kqxscore_file", 1}, {"kqxicc_file", 1}}},
      {kHistogram, {{"kqxscore_file", 1}, {"kqxicc_file", 1}}},
  };
  for (const auto& [kind, expected] : cases) {
    counted_window(run);
    reads_.clear();
    open(kind);
    EXPECT_EQ(reads_, expected) << kind;
    next();
    EXPECT_EQ(reads_, expected) << kind << " after Next";
  }
  EXPECT_TRUE(messages().empty());
}

TEST_F(Reading, WhatAPageCouldNotReadIsToldOnceAfterItIsDrawn) {
  write("kqxicc_file", {"garbage", "more garbage", "and more"});
  window().command(kIcc);
  PlotPage* page = win_->page();
  ASSERT_NE(page, nullptr);
  // The page builds while it paints; no box opens inside the painting.
  page->chart().grab();
  EXPECT_TRUE(page->chart().built());
  EXPECT_TRUE(messages().empty());
  // Back in the event loop the page tells it, once, as a box of its own.
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].title, "Item Characteristic Curve Error:");
  EXPECT_EQ(messages()[0].text, "The .ITCC file does not exist or is corrupted");
  EXPECT_EQ(messages()[0].icon, platform::Icon::Warning);
  EXPECT_EQ(messages()[0].owner, page);
  for (int k = 0; k < 3; ++k) {
    page->chart().grab();
    page->chart().repaint();
    QCoreApplication::sendPostedEvents();
  }
  EXPECT_EQ(messages().size(), 1u);
  // The next page is another page open: it tells again, once.
  next();
  EXPECT_EQ(messages().size(), 2u);
  // A page closed before control gets back to the event loop says nothing.
  prompts_.clear();
  win_->close_page();
  win_->command(kIcc);
  win_->page()->chart().ensure_built();
  win_->close_page();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(messages().empty());
}

// The same warning through the real prompts service: a message box of the
// page window, opened after the page was drawn.
TEST_F(Reading, TheWarningIsARealMessageBoxOfThePage) {
  write("kqxicc_file", {"garbage", "more garbage", "and more"});
  platform::RealPrompts real;
  platform::Prompts* previous = platform::SetPrompts(&real);
  QString text;
  QWidget* owner = nullptr;
  bool drawn = false;
  test::ModalDriver driver({[&](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return false;
    owner = box->parentWidget();
    drawn = win_->page() && win_->page()->chart().built();
    return test::ModalDriver::PressButton(QMessageBox::Ok, &text)(w);
  }});
  window().command(kIcc);
  PlotPage* page = win_->page();
  ASSERT_NE(page, nullptr);
  page->chart().grab();
  EXPECT_TRUE(QTest::qWaitFor([&] { return driver.AllStepsTaken(); }, 20000));
  platform::SetPrompts(previous);
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << driver.Unexpected().join("\n").toStdString();
  EXPECT_EQ(text, "The .ITCC file does not exist or is corrupted");
  EXPECT_EQ(owner, page);
  EXPECT_TRUE(drawn);
}

}  // namespace
}  // namespace kvq::plotviewer::testing
