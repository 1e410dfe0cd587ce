// The main window as the user meets it: its title after Save As and with a
// maximized document, the Window menu's list of windows, Cascade, the menu
// bar's Alt letters and each menu's letters, and why a save failed.
#include <QAction>
#include <QKeySequence>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <set>

#include "front_end_fixture.h"

namespace kvq::ui {
namespace {

using WindowsTest = FrontEndTest;

TEST_F(WindowsTest, TitleNamesTheActiveDocumentOnceAndFollowsSaveAs) {
  CMainFrame* frame = app->MainFrame();
  frame->show();
  CKVQCmdDoc* doc = open_cmd("junk.KVQ", kSmallJob);
  // Document windows open maximized: the name is shown once, in brackets.
  frame->ActiveChild()->showMaximized();
  QApplication::processEvents();
  EXPECT_EQ(frame->windowTitle(), "KAVRO-QX - [junk.KVQ]");
  prompts.chooseFile(job("junk2.KVQ"));
  ASSERT_TRUE(doc->OnFileSaveAs());
  QApplication::processEvents();
  EXPECT_EQ(frame->windowTitle(), "KAVRO-QX - [junk2.KVQ]");
  // Restored, without brackets.
  frame->ActiveChild()->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(frame->windowTitle(), "KAVRO-QX - junk2.KVQ");
  frame->hide();
}

TEST_F(WindowsTest, WindowMenuListsTheOpenWindowsAndActivatesOne) {
  CMainFrame* frame = app->MainFrame();
  open_cmd("job.KVQ", kSmallJob);
  write(job("job.PH1"), "LISTING\n");
  app->OpenDocumentFile(job("job.PH1"));
  QMenu* window = nullptr;
  for (QAction* a : frame->menuBar()->actions())
    if (a->text() == "&Window") window = a->menu();
  ASSERT_NE(window, nullptr);
  emit window->aboutToShow();
  QStringList entries;
  QAction* first = nullptr;
  for (QAction* a : window->actions()) {
    if (a->text().startsWith('&') && a->text().at(1).isDigit()) {
      entries << a->text() + (a->isChecked() ? " (active)" : "");
      if (!first) first = a;
    }
  }
  EXPECT_EQ(entries, (QStringList{"&1 job.KVQ", "&2 job.PH1 (active)"}));
  ASSERT_NE(first, nullptr);
  first->trigger();
  EXPECT_EQ(frame->ActiveDocument()->GetTitle(), "job.KVQ");
}

// Files of one name from two folders: the Window menu and the title bar say
// which folder each is from, and a name left alone says no folder again.
TEST_F(WindowsTest, FilesOfOneNameFromTwoFoldersSayTheirFolders) {
  sheets::ServerSettings v = app->Settings().ReadServer();
  v.openMultipleCmd = true;
  app->Settings().WriteServer(v);
  CMainFrame* frame = app->MainFrame();
  const QString a = job("a"), b = job("b");
  fs::create_directories(a.toStdString());
  fs::create_directories(b.toStdString());
  ASSERT_NE(open_cmd("a/job.KVQ", kSmallJob), nullptr);
  ASSERT_NE(open_cmd("b/job.KVQ", kSmallJob), nullptr);
  write(job("a/job.PH1"), "LISTING A\n");
  write(job("b/job.PH1"), "LISTING B\n");
  CAutoSaveDocument* listing_a = app->OpenDocumentFile(job("a/job.PH1"));
  ASSERT_NE(listing_a, nullptr);
  CAutoSaveDocument* listing_b = app->OpenDocumentFile(job("b/job.PH1"));
  ASSERT_NE(listing_b, nullptr);
  const auto entries = [frame] {
    QMenu* window = nullptr;
    for (QAction* a : frame->menuBar()->actions())
      if (a->text() == "&Window") window = a->menu();
    QStringList list;
    if (!window) return list;
    emit window->aboutToShow();
    for (QAction* a : window->actions())
      if (a->text().startsWith('&') && a->text().at(1).isDigit()) list << a->text();
    return list;
  };
  EXPECT_EQ(entries(), (QStringList{"&1 job.KVQ (" + a + ")", "&2 job.KVQ (" + b + ")",
                                    "&3 job.PH1 (" + a + ")", "&4 job.PH1 (" + b + ")"}));
  QApplication::processEvents();
  EXPECT_TRUE(frame->windowTitle().contains("job.PH1 (" + b + ")"))
      << frame->windowTitle().toStdString();
  ASSERT_TRUE(app->CloseDocument(listing_b));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QApplication::processEvents();
  EXPECT_EQ(listing_a->GetTitle(), "job.PH1");
  EXPECT_EQ(entries(), (QStringList{"&1 job.KVQ (" + a + ")", "&2 job.KVQ (" + b + ")",
                                    "&3 job.PH1"}));
}

TEST_F(WindowsTest, CascadeKeepsTheWindowsLargeEnoughToWorkIn) {
  CMainFrame* frame = app->MainFrame();
  frame->resize(1000, 760);
  frame->show();
  open_cmd("job.KVQ", kSmallJob);
  for (const char* name : {"job.PH1", "job.PH2", "job.PH3"}) {
    write(job(name), "LISTING\n");
    app->OpenDocumentFile(job(name));
  }
  QApplication::processEvents();
  frame->FindAction(id::ID_WINDOW_CASCADE)->trigger();
  const QRect area = frame->MdiArea()->viewport()->rect();
  std::set<int> tops;
  for (QMdiSubWindow* w : frame->MdiArea()->subWindowList()) {
    EXPECT_GE(w->width(), area.width() / 2) << w->windowTitle().toStdString();
    EXPECT_GE(w->height(), area.height() / 2) << w->windowTitle().toStdString();
    EXPECT_TRUE(area.contains(w->geometry())) << w->windowTitle().toStdString();
    tops.insert(w->y());
  }
  EXPECT_EQ(tops.size(), 4u);  // each one's title bar shows
  frame->hide();
}

// Closing the maximized window leaves the next one maximized, not at the
// small size it had before it was ever shown restored.
TEST_F(WindowsTest, ClosingTheMaximizedWindowKeepsTheNextOneMaximized) {
  CMainFrame* frame = app->MainFrame();
  frame->resize(1000, 760);
  frame->show();
  write(job("job.PH1"), "LISTING\n");
  app->OpenDocumentFile(job("job.PH1"));
  open_cmd("job.KVQ", kSmallJob);
  QApplication::processEvents();
  frame->ActiveChild()->showMaximized();
  QApplication::processEvents();
  frame->FindAction(id::ID_FILE_CLOSE)->trigger();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(frame->MdiArea()->subWindowList().size(), 1);
  QMdiSubWindow* left = frame->MdiArea()->subWindowList().front();
  EXPECT_EQ(frame->ActiveChild(), left);
  EXPECT_TRUE(left->isMaximized()) << left->width() << "x" << left->height();
  const QRect area = frame->MdiArea()->viewport()->rect();
  EXPECT_GE(left->width(), area.width() / 2);
  EXPECT_GE(left->height(), area.height() / 2);
  frame->hide();
}

TEST_F(WindowsTest, EachAltLetterOfTheMenuBarOpensOneThing) {
  open_cmd("job.KVQ", kSmallJob);
  std::set<QKeySequence> seen;
  for (const QString& title : app->MainFrame()->MenuTitles()) {
    const QKeySequence key = QKeySequence::mnemonic(title);
    ASSERT_FALSE(key.isEmpty()) << title.toStdString();
    EXPECT_TRUE(seen.insert(key).second) << title.toStdString() << " shares its Alt letter";
  }
}

// Within each menu of a command file's window a letter leads to one item:
// a letter two items share only moves between them (Alt+R then P did not
// start the plots while Stop Run took the P too).
TEST_F(WindowsTest, EachLetterOfAMenuChoosesOneItem) {
  open_cmd("job.KVQ", kSmallJob);
  int menus = 0;
  for (QAction* top : app->MainFrame()->menuBar()->actions()) {
    QMenu* menu = top->menu();
    if (!menu) continue;
    ++menus;
    emit menu->aboutToShow();
    std::set<QKeySequence> seen;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || a->menu()) continue;
      const QKeySequence key = QKeySequence::mnemonic(a->text());
      if (key.isEmpty()) continue;
      EXPECT_TRUE(seen.insert(key).second)
          << top->text().toStdString() << ": " << a->text().toStdString() << " shares its letter";
    }
  }
  EXPECT_GE(menus, 8);
}

TEST_F(WindowsTest, FailedSaveTellsWhy) {
  CKVQCmdDoc* doc = open_cmd("job.KVQ", kSmallJob);
  write(job("afile"), "not a folder\n");
  type_at_end(doc, "x");
  prompts.chooseFile(job("afile/job.KVQ"));
  EXPECT_FALSE(doc->OnFileSaveAs());
  ASSERT_EQ(titles(), std::vector<std::string>{"Invalid File Path"});
  EXPECT_NE(boxes()[0].find(job("afile/job.KVQ").toStdString()), std::string::npos);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->GetPathName(), job("job.KVQ"));
}

}  // namespace
}  // namespace kvq::ui
