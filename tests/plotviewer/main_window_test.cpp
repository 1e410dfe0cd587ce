// The viewer's main window: the plot kinds and their file checks, keys,
// paging between the two page windows of a kind, the page buttons and menu.
#include <QAction>
#include <QFile>
#include <QTest>

#include <fstream>
#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/path_text.h"
#include "viewer_fixture.h"
#include "write_faults.h"

namespace kvq::plotviewer::testing {
namespace {

using platform::Icon;

class MainWindowTest : public ViewerTest {};

// Every job of a folder writes plot files of the same names: the viewer
// says whose they are, the job whose listing was written last.
TEST_F(MainWindowTest, TheTitleNamesTheJobThatRanLastInTheFolder) {
  const auto listing = [&](const std::string& name) { std::ofstream(dir_ / name) << "LISTING\n"; };
  listing("sat12.PH1");
  listing("sat12.PH3");
  listing("lsat7.PH2");
  std::filesystem::last_write_time(dir_ / "lsat7.PH2", std::filesystem::last_write_time(
                                                           dir_ / "sat12.PH3") + std::chrono::seconds(1));
  MainWindow& w = window();
  EXPECT_EQ(w.windowTitle(), "Kavro-QX Plots - lsat7");
  w.title_panel().ensure_built();
  EXPECT_TRUE(w.title_panel().graph(0).has_text(
      "The plots of the job \"lsat7\", which ran last in the folder"));
  EXPECT_TRUE(w.title_panel().graph(0).has_text(qpath(dir_)));
}

// A job and a folder whose names are not UTF-8 (made under a Latin-1
// locale) are named in the title and on the title page as a person reads
// them, never as replacement marks.
TEST_F(MainWindowTest, NamesThatAreNotUtf8AreShownReadably) {
  const fs::path folder = dir_ / "d\xe9j\xe0";
  fs::create_directory(folder);
  std::ofstream(folder / "r\xe9sultats.PH1") << "LISTING\n";
  MainWindow& w = window(platform::PathText(folder.string()));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Kavro-QX Plots - r\u00e9sultats"));
  w.title_panel().ensure_built();
  EXPECT_TRUE(w.title_panel().graph(0).has_text(
      QStringLiteral("The plots of the job \"r\u00e9sultats\", which ran last in the folder")));
  EXPECT_TRUE(w.title_panel().graph(0).has_text(qpath(dir_) + QStringLiteral("/d\u00e9j\u00e0")));
}

// Another job that runs in the folder while the viewer is open rewrites the
// plot files: a kind opened afterwards shows its curves under its name, and
// while that run goes (it holds the folder's lock) the viewer waits for it.
TEST_F(MainWindowTest, AKindIsShownUnderTheNameOfTheJobWhoseFilesItReads) {
  const auto listing = [&](const std::string& name, int seconds) {
    std::ofstream(dir_ / name) << "LISTING\n";
    std::filesystem::last_write_time(
        dir_ / name, std::filesystem::file_time_type::clock::now() + std::chrono::seconds(seconds));
  };
  listing("sat12.PH3", 0);
  write("kqxicc_file", {"a", "b", "c"});
  MainWindow& w = window();
  EXPECT_EQ(w.windowTitle(), "Kavro-QX Plots - sat12");
  w.title_panel().ensure_built();
  // The other job's run holds the folder: nothing is read meanwhile.
  const int fd = ::open((dir_ / "kqxrun.lock").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::write(fd, "/elsewhere/lsat7.KVQ\n4242\n", 26), 26);
  listing("lsat7.PH1", 5);
  w.command(kIcc);
  EXPECT_EQ(w.page(), nullptr);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "The job \"lsat7\" runs in the folder:\n\"" + qpath(dir_) +
                                    "\"\nand writes its plot files now.\n\nPlot them when the "
                                    "run has ended.");
  ::close(fd);
  std::filesystem::remove(dir_ / "kqxrun.lock");
  // It has ended: its curves are named after it.
  listing("lsat7.PH3", 10);
  prompts_.clear();
  w.command(kIcc);
  EXPECT_NE(w.page(), nullptr);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(w.windowTitle(), "Kavro-QX Plots - lsat7");
  w.title_panel().ensure_built();
  EXPECT_TRUE(w.title_panel().graph(0).has_text(
      "The plots of the job \"lsat7\", which ran last in the folder"));
  // A listing of another job of the same last time (a disk that keeps whole
  // seconds): which ran last cannot be told, and the plots name no job.
  std::filesystem::last_write_time(dir_ / "sat12.PH3",
                                   std::filesystem::last_write_time(dir_ / "lsat7.PH3"));
  w.command(kIcc);
  EXPECT_EQ(w.windowTitle(), "Kavro-QX Plots");
}

TEST_F(MainWindowTest, ClassTitleButtonsAndTitleArea) {
  MainWindow& w = window();
  EXPECT_EQ(w.objectName(), "KVQPLOTWND");
  EXPECT_EQ(w.windowTitle(), "Kavro-QX Plots");
  const std::pair<int, const char*> captions[] = {
      {kIcc, "I&CC"},           {kInformation, "&Information"},   {kIccAndInfo, "ICC &and Info"},
      {kTotalInfo, "&Total Info"}, {kMatrix, "&Matrix Plot"},    {kBivariate, "&Bivariate Plot"},
      {kHistogram, "&Histogram"}, {kExit, "&Exit"}};
  int previous_y = -1;
  for (const auto& [id, caption] : captions) {
    ASSERT_NE(w.button(id), nullptr) << id;
    EXPECT_EQ(w.button(id)->text(), caption);
    EXPECT_GT(w.button(id)->y(), previous_y);  // top to bottom in this order
    previous_y = w.button(id)->y();
  }
  w.title_panel().ensure_built();
  const chart::Graph& panel = w.title_panel().graph(0);
  EXPECT_TRUE(panel.has_text("Kavro-QX Plots"));
  EXPECT_TRUE(panel.has_text("Version 1.0"));
  EXPECT_EQ(panel.all<chart::Text>()[0]->font, (chart::Font{3, 25, true}));
  w.title_picture().ensure_built();
  const auto curves = w.title_picture().graph(0).all<chart::Line>();
  ASSERT_EQ(curves.size(), 3u);
  // The three category curves of the sample item add up to 1 everywhere.
  for (std::size_t j = 0; j < 61; j += 10)
    EXPECT_NEAR(curves[0]->points[j].y() + curves[1]->points[j].y() + curves[2]->points[j].y(), 1.0, 1e-12);
}

TEST_F(MainWindowTest, AfterPhaseOneAloneEveryKindWarns) {
  // What the first phase leaves in every plot file: one title record.
  write("kqxicc_file", {" ITEM ICC FILE"});
  write("kqxinfo_file", {" ITEM INFORMATION FILE"});
  write("kqxtotinfo_file", {" TOTAL INFORMATION FILE"});
  write("kqxscore_file", {" SCORE FILE"});
  MainWindow& w = window();
  const std::pair<int, const char*> cases[] = {
      {kIcc, "No item characteristic curves to plot"},
      {kInformation, "No item information curves to plot"},
      {kIccAndInfo, "No item information curves to plot"},
      {kTotalInfo, "No total item information curves to plot"},
      {kMatrix, "No item characteristic curves to plot"},
      {kBivariate, "No data available for this model or SCORE command required"},
      {kHistogram, "No data available for this model or SCORE command required"},
  };
  for (const auto& [id, text] : cases) {
    prompts_.clear();
    w.command(id);
    EXPECT_EQ(w.page(), nullptr) << id;
    const auto m = messages();
    ASSERT_EQ(m.size(), 1u) << id;
    EXPECT_EQ(m[0].title, "Warning:");
    EXPECT_EQ(m[0].text, text);
    EXPECT_EQ(m[0].icon, Icon::Warning);
    EXPECT_EQ(m[0].owner, nullptr);
  }
}

TEST_F(MainWindowTest, IccAndInfoTestsTheInformationFileFirst) {
  write("kqxicc_file", {"a", "b", "c"});
  write("kqxinfo_file", {" ITEM INFORMATION FILE"});
  MainWindow& w = window();
  w.command(kIccAndInfo);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "No item information curves to plot");
  // A missing or empty file warns alike.
  std::filesystem::remove(dir_ / "kqxinfo_file");
  write("kqxicc_file", {});
  prompts_.clear();
  w.command(kIccAndInfo);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "No item information curves to plot");
  prompts_.clear();
  w.command(kMatrix);
  EXPECT_EQ(messages()[0].text, "No item characteristic curves to plot");
}

TEST_F(MainWindowTest, KeysOfTheMainWindow) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  MainWindow& w = window(qpath(run));
  w.show();
  QTest::keyClick(&w, Qt::Key_C);  // lower-case c
  ASSERT_NE(w.page(), nullptr);
  EXPECT_EQ(w.state().kind, kIcc);
  w.close_page();
  QTest::keyClick(&w, Qt::Key_C, Qt::KeypadModifier);
  EXPECT_EQ(w.page(), nullptr);
  QTest::keyClick(&w, Qt::Key_H, Qt::ShiftModifier);  // upper-case H
  ASSERT_NE(w.page(), nullptr);
  EXPECT_EQ(w.state().kind, kHistogram);
  // Esc on a page goes back to the main window; on the main window it ends.
  PlotPage* page = w.page();
  QTest::keyClick(page, Qt::Key_Escape);
  EXPECT_EQ(w.page(), nullptr);
  EXPECT_EQ(w.state().kind, 0);
  EXPECT_TRUE(w.isVisible());
  QTest::keyClick(&w, Qt::Key_Escape);
  EXPECT_FALSE(w.isVisible());
}

TEST_F(MainWindowTest, NextAndPrevAlternateTheTwoPageWindows) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  window(qpath(run));
  PlotPage* p = open(kIcc);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->objectName(), "PAGE 1");
  EXPECT_EQ(p->windowTitle(), "Page 1");
  EXPECT_EQ(win_->state().index, 1);
  // Prev on the first item keeps the first item.
  p = next(false);
  EXPECT_EQ(p->objectName(), "PAGE 2");
  EXPECT_EQ(win_->state().index, 1);
  QPointer<PlotPage> slot1 = p;
  p = next(true);
  EXPECT_EQ(p->objectName(), "PAGE 1");
  EXPECT_TRUE(slot1.isNull());  // the slot-1 window is gone
  EXPECT_EQ(win_->state().index, 2);
  for (int k = 3; k <= 5; ++k) {
    p = next(true);
    EXPECT_EQ(win_->state().index, k);
    EXPECT_TRUE(graph(0).has_text(QStringLiteral("Item Characteristic Curve: I%1").arg(k)));
  }
  // Next on the last item shows the first.
  next(true);
  EXPECT_EQ(win_->state().index, 1);
  // Keys of the page: Down, N, Page Down go on; Up, P, Page Up go back.
  QTest::keyClick(win_->page(), Qt::Key_N);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  win_->page()->chart().ensure_built();
  EXPECT_EQ(win_->state().index, 2);
  QTest::keyClick(win_->page(), Qt::Key_PageUp);
  win_->page()->chart().ensure_built();
  EXPECT_EQ(win_->state().index, 1);
  // The kinds' window names.
  const std::pair<int, const char*> names[] = {{kInformation, "PAGE 3"}, {kIccAndInfo, "Page 5"},
                                               {kTotalInfo, "INFORMATION1"}, {kMatrix, "MATPLOT1"},
                                               {kBivariate, "PLOT1"},        {kHistogram, "HISTO1"}};
  for (const auto& [kind, name] : names) EXPECT_EQ(open(kind)->objectName(), name);
}

// Next and Prev read the plot files as they are then: while another job's
// run holds the folder the page stays, and the user is told why; once that
// job has run, its plots are shown from their first page under its name.
TEST_F(MainWindowTest, PagingMeetsAnotherJobsRunInTheFolder) {
  const fs::path done = real_run("lsat7");
  if (done.empty()) GTEST_SKIP() << "the phase programs did not run";
  const fs::path run = dir_;  // a copy: the folder of the run is shared by the tests
  for (const auto& e : fs::directory_iterator(done))
    fs::copy_file(e.path(), run / e.path().filename(), fs::copy_options::overwrite_existing);
  window(qpath(run));
  ASSERT_NE(open(kIcc), nullptr);
  next(true);
  ASSERT_EQ(win_->state().index, 2);
  prompts_.clear();
  const int fd = ::open((run / "kqxrun.lock").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  ASSERT_EQ(::write(fd, "/elsewhere/other.KVQ\n4242\n", 26), 26);
  const QPointer<PlotPage> shown = win_->page();
  win_->step_page(true);
  EXPECT_EQ(win_->page(), shown.data());
  EXPECT_EQ(win_->state().index, 2);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].text, "The job \"other\" runs in the folder:\n\"" + qpath(run) +
                                    "\"\nand writes its plot files now.\n\nPlot them when the "
                                    "run has ended.");
  ::close(fd);
  fs::remove(run / "kqxrun.lock");
  std::ofstream(run / "other.PH3") << "LISTING\n";
  fs::last_write_time(run / "other.PH3",
                      fs::last_write_time(run / "lsat7.PH3") + std::chrono::seconds(5));
  prompts_.clear();
  PlotPage* p = next(true);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(win_->windowTitle(), "Kavro-QX Plots - other");
  EXPECT_EQ(win_->state().index, 1);
  EXPECT_TRUE(graph(0).has_text(QStringLiteral("Item Characteristic Curve: I1")));
}

TEST_F(MainWindowTest, PageButtonsAndMenu) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  window(qpath(run));
  PlotPage* p = open(kIcc);
  for (int id : {kNext, kPrev, kAbout, kMainMenu}) EXPECT_NE(p->button(id), nullptr) << id;
  EXPECT_FALSE(p->button(kAbout)->isEnabled());  // no about box
  for (int id : {kPrintingOptions, kGraphParameters, kHelp}) EXPECT_FALSE(p->action(id)->isEnabled()) << id;
  for (int id : {kSaveMetafile, kPrintPage, kPrintGraph, kPrinterSetup, kCopyGraph, kCopyPage, kFillPage,
                 kShowSelectors, kHighlightSelected})
    EXPECT_TRUE(p->action(id)->isEnabled()) << id;
  // The matrix page has no About button.
  EXPECT_EQ(open(kMatrix)->button(kAbout), nullptr);
  p = open(kIcc);
  p->command(kFillPage);
  EXPECT_TRUE(p->action(kFillPage)->isChecked());
  EXPECT_TRUE(p->chart().fill_page());
  p->action(kShowSelectors)->trigger();
  EXPECT_TRUE(p->chart().show_selectors());
  p->button(kMainMenu)->click();
  EXPECT_EQ(win_->page(), nullptr);
  EXPECT_EQ(win_->state().kind, 0);
}

TEST_F(MainWindowTest, PrintingAsksForThePrinterOnceAndWritesPdf) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  window(qpath(run));
  PlotPage* p = open(kIcc);
  // Cancelled: nothing printed, nothing remembered.
  prompts_.cancelFile();
  p->command(kPrintPage);
  EXPECT_TRUE(win_->state().print_file.isEmpty());
  const QString pdf = qpath(dir_ / "page.pdf");
  prompts_.chooseFile(pdf);
  p->command(kPrintPage);
  ASSERT_EQ(win_->state().print_file, pdf);
  QFile f(pdf);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(5) == "%PDF-");
  f.close();
  QFile::remove(pdf);
  // Later prints go to the same file without asking.
  const auto asked = prompts_.calls().size();
  p->command(kPrintGraph);
  EXPECT_EQ(prompts_.calls().size(), asked);
  EXPECT_TRUE(QFile::exists(pdf));
  // Save As Metafile writes an SVG drawing, and says so in its dialog.
  const QString svg = qpath(dir_ / "page.svg");
  prompts_.chooseFile(svg);
  p->command(kSaveMetafile);
  EXPECT_TRUE(QFile::exists(svg));
  EXPECT_TRUE(prompts_.calls().back().file.filters.join(" ").contains("SVG"));
  // A name that asks for a picture gets one.
  const QString png = qpath(dir_ / "page.png");
  prompts_.chooseFile(png);
  p->command(kSaveMetafile);
  QFile picture(png);
  ASSERT_TRUE(picture.open(QIODevice::ReadOnly));
  EXPECT_TRUE(picture.read(4) == QByteArray("\x89PNG", 4));
  // A print that cannot be written says so.
  win_->state().print_file = qpath(dir_ / "no" / "such" / "page.pdf");
  prompts_.clear();
  p->command(kPrintPage);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].title, "Print Error");
}

// Save As Metafile writes the kind the name or, for a name of neither kind,
// the filter chosen says, and replaces a file only when the user agrees.
TEST_F(MainWindowTest, SaveAsMetafileTakesTheFilterAndAsksBeforeReplacing) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  window(qpath(run));
  PlotPage* p = open(kIcc);
  auto head = [](const fs::path& path) {
    QFile f(QString::fromStdString(path.string()));
    return f.open(QIODevice::ReadOnly) ? f.read(5) : QByteArray();
  };
  // A bare name with the PNG filter: a picture named so.
  prompts_.chooseFile(qpath(dir_ / "bare"), 1);
  p->command(kSaveMetafile);
  EXPECT_EQ(head(dir_ / "bare.png").left(4), QByteArray("\x89PNG", 4));
  EXPECT_FALSE(fs::exists(dir_ / "bare.svg"));
  EXPECT_FALSE(fs::exists(dir_ / "bare"));
  // A name of another kind over an existing drawing: asked, and No keeps it.
  std::ofstream(dir_ / "plot.emf.svg") << "keep";
  prompts_.clear();
  prompts_.chooseFile(qpath(dir_ / "plot.emf"), 0);
  prompts_.answer(platform::Answer::No);
  p->command(kSaveMetafile);
  EXPECT_EQ(head(dir_ / "plot.emf.svg"), QByteArray("keep"));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_TRUE(messages()[0].text.contains("plot.emf.svg"));
  prompts_.chooseFile(qpath(dir_ / "plot.emf"), 0);
  prompts_.answer(platform::Answer::Yes);
  p->command(kSaveMetafile);
  EXPECT_EQ(head(dir_ / "plot.emf.svg").left(5), QByteArray("<?xml"));
  // On a full disk or in a read-only folder the drawing and the print keep
  // the files they would replace, and say why.
  std::ofstream(dir_ / "keep.svg") << "keep";
  std::ofstream(dir_ / "keep.pdf") << "keep";
  win_->state().print_file = qpath(dir_ / "keep.pdf");
  for (int disk = 0; disk < 2; ++disk) {
    prompts_.clear();
    prompts_.chooseFile(qpath(dir_ / "keep.svg"), 0);
    {
      std::optional<kvq_test::FileSizeLimit> full;
      std::optional<kvq_test::ReadOnlyFolder> locked;
      if (disk == 0) full.emplace(2);
      else locked.emplace(dir_);
      p->command(kSaveMetafile);
      p->command(kPrintPage);
    }
    EXPECT_EQ(head(dir_ / "keep.svg"), QByteArray("keep")) << disk;
    EXPECT_EQ(head(dir_ / "keep.pdf"), QByteArray("keep")) << disk;
    ASSERT_EQ(messages().size(), 2u) << disk;
    EXPECT_EQ(messages()[0].title, "Save Error");
    EXPECT_EQ(messages()[1].title, "Print Error");
  }
}

TEST_F(MainWindowTest, FolderOfAnyLength) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  // A folder whose path is far longer than 255 characters, with a blank
  // and a per cent sign in its names.
  fs::path deep = dir_;
  for (int i = 0; i < 6; ++i) deep /= std::string(60, static_cast<char>('a' + i)) + " %d";
  fs::create_directories(deep);
  ASSERT_GT(deep.string().size(), 300u);
  for (const char* f : {"kqxicc_file", "kqxinfo_file", "kqxtotinfo_file", "kqxscore_file"})
    fs::copy_file(run / f, deep / f);
  window(qpath(deep));
  for (int kind : {kIcc, kInformation, kTotalInfo, kMatrix, kHistogram}) {
    ASSERT_NE(open(kind), nullptr) << kind;
    EXPECT_FALSE(graph(0).all<chart::Line>().empty()) << kind;
  }
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(folder_argument({"KVQWPlot", qpath(deep)}), qpath(deep));
  EXPECT_EQ(folder_argument({"KVQWPlot"}), QString());
  EXPECT_EQ(plot_files_in(QString()).icc, "kqxicc_file");  // the current folder
}

TEST_F(MainWindowTest, TheTitlePictureTakesTheMouseOnlyAfterAScoreOrMatrixPage) {
  const fs::path run = real_run("lsat7");
  if (run.empty()) GTEST_SKIP() << "the phase programs did not run";
  MainWindow& w = window(qpath(run));
  w.show();
  chart::ChartPage& pict = w.title_picture();
  pict.ensure_built();
  pict.add_graph(QRectF(0.5, 0.5, 0.5, 0.5), {15, 0, 0});  // a second graph to select
  const QPoint inside = pict.graph_rect(1, QRectF(pict.rect())).center().toPoint();
  QTest::mouseClick(&pict, Qt::LeftButton, {}, inside);
  EXPECT_EQ(pict.selected(), 0);
  open(kIcc);
  w.close_page();
  QTest::mouseClick(&pict, Qt::LeftButton, {}, inside);
  EXPECT_EQ(pict.selected(), 0);
  open(kMatrix);
  w.close_page();  // Main Menu does not clear the flag
  QTest::mouseClick(&pict, Qt::LeftButton, {}, inside);
  EXPECT_EQ(pict.selected(), 1);
}

}  // namespace
}  // namespace kvq::plotviewer::testing
