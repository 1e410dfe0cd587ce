// The main window, its menus and toolbars, start-up and shut-down, and the
// commands that write the settings file.
#include <QAction>
#include <QLineEdit>
#include <QMdiArea>
#include <QRegularExpression>
#include <QToolBar>

#include "platform/ini_file.h"
#include "platform/path_text.h"
#include "sheets/about_dialog.h"
#include "sheets/option_settings.h"
#include "sheets/workspace_dialog.h"
#include "front_end_fixture.h"

namespace kvq::ui {
namespace {

using ApplicationTest = FrontEndTest;

TEST_F(ApplicationTest, ToolbarsShowTheListedButtons) {
  CMainFrame* frame = app->MainFrame();
  EXPECT_EQ(CMainFrame::ToolBarIds(frame->MainToolBar()),
            (std::vector<int>{id::ID_FILE_NEW, id::ID_FILE_OPEN, id::ID_FILE_SAVE, 0,
                              id::ID_EDIT_CUT, id::ID_EDIT_COPY, id::ID_EDIT_PASTE, 0,
                              id::ID_FILE_PRINT, 0, id::ID_HELP_FINDER}));
  EXPECT_EQ(CMainFrame::ToolBarIds(frame->EditorToolBar()),
            (std::vector<int>{id::ID_TOGGLE_BOOKMARK, id::ID_CLEAR_BOOKMARKS, id::ID_NEXT_BOOKMARK,
                              id::ID_PREV_BOOKMARK, 0, id::ID_EDIT_FIND, id::ID_EDIT_REPLACE,
                              id::ID_EDIT_REPEAT, 0, id::ID_EDIT_UNDO, id::ID_EDIT_REDO}));
  // The status bar's panes, the caret pane second.
  EXPECT_EQ(frame->GetStatusText(id::ID_INDICATOR_POS), QString(23, ' '));
  EXPECT_EQ(frame->GetStatusText(id::ID_INDICATOR_CAPS), "CAP");
  EXPECT_EQ(frame->GetStatusText(12345), "");
  EXPECT_FALSE(frame->SetStatusText(12345, "x"));
  EXPECT_TRUE(frame->SetStatusText(0, "Busy", true));
  EXPECT_EQ(frame->GetStatusText(0, true), "Busy");
}

TEST_F(ApplicationTest, MenusFollowTheActiveDocument) {
  CMainFrame* frame = app->MainFrame();
  EXPECT_EQ(frame->MenuId(), id::IDR_MAINFRAME);
  EXPECT_EQ(frame->MenuTitles(), (QStringList{"&File", "&View", "&Options", "&Help"}));
  open_cmd("menu.KVQ", kSmallJob);
  EXPECT_EQ(frame->MenuId(), id::IDR_KVQCMDTYPE);
  EXPECT_EQ(frame->MenuTitles(),
            (QStringList{"&File", "&Edit", "&Setup", "&Data", "&Technical", "S&ave", "&Run",
                         "O&utput", "&View", "&Options", "Wor&kspace", "&Window", "&Help"}));
  ASSERT_NE(frame->FindAction(id::ID_RUN_BUILDSYNTAX), nullptr);
  EXPECT_EQ(frame->FindAction(id::ID_RUN_ALL)->text(), "S&tats, Calibration and Scoring");
  // The caret pane follows the editor.
  CKVQWinView* view = frame->ActiveView();
  CStdZQEditCtrlEx* ctrl = view->GetEditCtrl();
  frame->activateWindow();
  ctrl->setFocus();
  QApplication::processEvents();
  ctrl->SetSel(ctrl->LineIndex(1) + 3, ctrl->LineIndex(1) + 3);
  EXPECT_EQ(frame->GetStatusText(id::ID_INDICATOR_POS), "Ln 2, Col 4");
  // The Help commands stay disabled: there is no help file.
  EXPECT_FALSE(frame->FindAction(id::ID_HELP_FINDER)->isEnabled());
}

TEST_F(ApplicationTest, WorkspaceWritesBothSizesAtOnce) {
  CKVQCmdDoc* doc = open_cmd("ws.KVQ", kSmallJob);
  sheets::SetModalHandler([](QDialog& d) {
    auto& dialog = static_cast<sheets::CdlgWorkspace&>(d);
    EXPECT_EQ(dialog.CharEdit()->text(), "500");
    dialog.CharEdit()->setText("800");
    dialog.NumEdit()->setText("4000");
    dialog.PressOK();
    return dialog.result();
  });
  doc->Action(id::ID_WORKSPACE)->trigger();
  // In the file now, before any shut-down.
  platform::IniFile file(ini().toStdString());
  EXPECT_EQ(file.getInt("Workspace", "CharWS", 0), 800);
  EXPECT_EQ(file.getInt("Workspace", "NumWS", 0), 4000);
  // The next run passes them.
  fake_phases();
  doc->OnRunClassicalStatistics();
  EXPECT_EQ(read(job("args1")), "ws CHAR=800 NUM=4000\n");
}

TEST_F(ApplicationTest, SettingsOkReachesTheOpenViews) {
  CKVQCmdDoc* doc = open_cmd("set.KVQ", kSmallJob);
  CStdZQEditCtrlEx* edit = doc->GetView()->GetEditCtrl();
  const double before = edit->tabStopDistance();
  sheets::SetModalHandler([](QDialog& d) {
    auto& sheet = static_cast<sheets::CpsOptionSettings&>(d);
    sheet.SetActivePage(1);
    sheet.Editor().TabWidthEdit()->setText("8");  // the KVQ tab
    sheet.PressOK();
    return sheet.result();
  });
  app->OnOptionsSettings();
  EXPECT_NEAR(edit->tabStopDistance(), before * 2, 0.5);
  platform::IniFile file(ini().toStdString());
  EXPECT_EQ(file.getInt("Editor.KVQ", "TabWidth", 0), 8);
}

TEST_F(ApplicationTest, ClosingRecordsTheActiveDocumentAndStartReopensIt) {
  open_cmd("last.KVQ", kSmallJob);
  app->MainFrame()->close();
  app->ExitInstance();
  app.reset();
  app = std::make_unique<CKVQWinApp>();
  ASSERT_TRUE(app->InitInstance({}, ini()));
  ASSERT_EQ(app->Documents().size(), 1u);
  EXPECT_EQ(app->Documents()[0]->GetPathName(), job("last.KVQ"));
  // A file on the command line wins over the last document.
  write(job("other.KVQ"), kSmallJob);
  app->MainFrame()->close();
  app->ExitInstance();
  app.reset();
  app = std::make_unique<CKVQWinApp>();
  ASSERT_TRUE(app->InitInstance({job("other.KVQ")}, ini()));
  ASSERT_EQ(app->Documents().size(), 1u);
  EXPECT_EQ(app->Documents()[0]->GetPathName(), job("other.KVQ"));
}

// KVQWin in a folder whose name is not UTF-8 keeps its settings file
// beside itself, under the folder's bytes.
TEST_F(ApplicationTest, TheSettingsFileLiesBesideTheProgramByTheFoldersBytes) {
  const fs::path bin = root / "b\xe9n";
  fs::create_directories(bin);
  app->MainFrame()->close();
  app->ExitInstance();
  app.reset();
  app = std::make_unique<CKVQWinApp>();
  app->SetProgramDirectory(platform::PathText(bin.string()));
  ASSERT_TRUE(app->InitInstance({}, QString()));
  EXPECT_EQ(platform::PathString(app->Settings().FilePath()), (bin / "KVQWin.INI").string());
}

// A name given relative to a current folder whose name is not UTF-8 (as on
// KVQWin's command line there) opens the file of that folder, by its bytes.
// Two files of one name each show their folder in the title, the home
// folder as "~", as a person reads the bytes.
TEST_F(ApplicationTest, NamesInFoldersThatAreNotUtf8OpenAndAreShownReadably) {
  const fs::path home = root / "h\xe9me";
  for (const char* sub : {"a", "b\xe9"}) {
    fs::create_directories(home / sub);
    std::ofstream(home / sub / "same.txt", std::ios::binary) << "text\n";
  }
  const fs::path cwd = fs::current_path();
  fs::current_path(home / "a");
  CAutoSaveDocument* first = app->OpenDocumentFile(platform::PathText("same.txt"));
  fs::current_path(cwd);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(platform::PathString(first->GetPathName()), (home / "a" / "same.txt").string());
  EXPECT_EQ(first->GetView()->GetWindowText(), "text\n");

  const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
  ::setenv("HOME", home.c_str(), 1);
  CAutoSaveDocument* second =
      app->OpenDocumentFile(platform::PathText((home / "b\xe9" / "same.txt").string()));
  ::setenv("HOME", saved_home.c_str(), 1);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->GetTitle(), QString::fromLatin1("same.txt (~/b\xe9)"));
}

// File > Open and File > New start in the active document's folder, not in
// the folder the program was started in.
TEST_F(ApplicationTest, FileDialogsStartInTheActiveDocumentsFolder) {
  app->OnFileOpen();  // no document: the dialog's own choice
  ASSERT_EQ(prompts.calls().size(), 1u);
  EXPECT_TRUE(prompts.calls()[0].file.directory.isEmpty());
  ASSERT_NE(open_cmd("job.KVQ", kSmallJob), nullptr);
  prompts.clear();
  app->OnFileOpen();
  app->MainFrame()->OnFileNew();
  ASSERT_EQ(prompts.calls().size(), 2u);
  for (const auto& call : prompts.calls())
    EXPECT_EQ(call.file.directory.toStdString(), (root / "job").string());
}

TEST_F(ApplicationTest, NothingToReopenOpensNoDocument) {
  EXPECT_TRUE(app->Documents().empty());
}

TEST_F(ApplicationTest, AboutBoxShowsTheProgramsVersion) {
  sheets::CAboutDlg about("About Kavro-QX");
  about.OnInitDialog();
  EXPECT_EQ(about.windowTitle(), "About Kavro-QX");
  EXPECT_TRUE(about.Text(sheets::CAboutBaseDlg::IDC_VERSION).contains(QRegularExpression(
      "^Version: \\d+\\.\\d+\\.\\d+\\.\\d+$")));
  EXPECT_TRUE(about.Text(sheets::CAboutBaseDlg::IDC_BUILD).contains(QRegularExpression(
      "^[A-Z][a-z]+ \\d{4}$")));
}

}  // namespace
}  // namespace kvq::ui
