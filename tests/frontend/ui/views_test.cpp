// The document views on the editor library: bytes and line ends of the files,
// the library's commands reached from the menus and toolbars, the type's
// settings at first display, printing, and the toolbars' state in the
// settings file.
#include <QComboBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QTest>
#include <QToolBar>

#include "editor/dialogs.h"
#include "editor/find.h"
#include "front_end_fixture.h"
#include "platform/ini_file.h"

namespace kvq::ui {
namespace {

using EditorViewTest = FrontEndTest;

// The action of a command in the menus shown now or on a toolbar.
QAction* command(CMainFrame* frame, int id) {
  if (QAction* a = frame->FindAction(id)) return a;
  for (QToolBar* bar : {frame->MainToolBar(), frame->EditorToolBar()})
    for (QAction* a : bar->actions())
      if (!a->isSeparator() && a->data().toInt() == id) return a;
  return nullptr;
}

// The print dialog, answered: print to the PDF file `pdf`.
void print_dialog_chooses(const QString& pdf) {
  sheets::SetModalHandler([pdf](QDialog& d) {
    auto& dialog = dynamic_cast<QPrintDialog&>(d);
    dialog.printer()->setOutputFormat(QPrinter::PdfFormat);
    dialog.printer()->setOutputFileName(pdf);
    return int(QDialog::Accepted);
  });
}

void trigger(CMainFrame* frame, int id) {
  frame->UpdateCommandUI();
  QAction* a = command(frame, id);
  ASSERT_NE(a, nullptr) << id;
  ASSERT_TRUE(a->isEnabled()) << id;
  a->trigger();
}

TEST_F(EditorViewTest, FilesKeepTheirBytesAndLineEndsThroughAnEditAndASave) {
  std::string crlf_job = kSmallJob;
  for (std::size_t at = crlf_job.find('\n'); at != std::string::npos;
       at = crlf_job.find('\n', at + 2))
    crlf_job.replace(at, 1, "\r\n");
  crlf_job = "* caf\xE9 \xFF\xA0\r\n" + crlf_job;
  const struct {
    const char* name;
    std::string before;
    std::string added;  // what typing "Z" and a line break adds
  } cases[] = {
      {"crlf.KVQ", crlf_job, "Z\r\n"},
      {"lf.PH1", "LISTING \xE9\xE8\nLINE 2\n", "Z\n"},
      // Not every line feed has its carriage return: the lone ones stay
      // characters of the text.
      {"mixed.txt", "a\r\nb\rc\n", "Z\n"},
      {"no-end.PH2", "last line without end \xB5", "Z\n"},
  };
  for (const auto& c : cases) {
    write(job(c.name), c.before);
    CAutoSaveDocument* doc = app->OpenDocumentFile(job(c.name));
    ASSERT_NE(doc, nullptr) << c.name;
    EXPECT_FALSE(doc->IsModified()) << c.name;
    type_at_end(doc, "Z\n");
    EXPECT_TRUE(doc->IsModified()) << c.name;
    EXPECT_EQ(doc->GetTitle(), QString::fromLatin1(c.name) + " *");
    ASSERT_TRUE(doc->DoFileSave()) << c.name;
    EXPECT_EQ(read(job(c.name)), c.before + c.added) << c.name;
    EXPECT_FALSE(doc->IsModified()) << c.name;
  }
  // The command file's model read the text without its carriage returns.
  auto* cmd = qobject_cast<CKVQCmdDoc*>(CDocList().FindByPath(job("crlf.KVQ")));
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->Model().cmdInput.iNTotal, 2);
  EXPECT_EQ(cmd->TextBuffer().indexOf('\r'), -1);
}

TEST_F(EditorViewTest, MenusAndToolbarsReachTheLibrarysUndoFindReplaceAndBookmarks) {
  CKVQCmdDoc* doc = open_cmd("edit.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  CMainFrame* frame = app->MainFrame();
  CStdZQEditCtrlEx* ctrl = doc->GetView()->GetEditCtrl();
  ZQGetEditState() = ZQEDITSTATE();

  // Undo is the control's own: one step back to the loaded text.
  frame->UpdateCommandUI();
  EXPECT_FALSE(command(frame, id::ID_EDIT_UNDO)->isEnabled());
  type_at_end(doc, "AB 01\n");
  trigger(frame, id::ID_EDIT_UNDO);
  EXPECT_EQ(ctrl->GetText(), kSmallJob);
  trigger(frame, id::ID_EDIT_REDO);
  EXPECT_EQ(ctrl->GetText(), std::string(kSmallJob) + "AB 01\n");

  // Find selects the next match after the caret.
  ctrl->SetSel(0, 0);
  sheets::SetModalHandler([](QDialog& d) {
    auto& dialog = dynamic_cast<CZQFindDlg&>(d);
    dialog.m_strFind = "NIDchar";  // what the user typed
    dialog.PressButton(zq::IDC_FINDNEXT);
    return dialog.result();
  });
  trigger(frame, id::ID_EDIT_FIND);
  const long found = static_cast<long>(std::string(kSmallJob).find("NIDchar"));
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{found, found + 7}));

  // Replace All through the Replace dialog changes the text and the title.
  ASSERT_TRUE(doc->DoFileSave());
  sheets::SetModalHandler([](QDialog& d) {
    auto& dialog = dynamic_cast<CZQReplaceDlg&>(d);
    dialog.InitDialog();
    zq::Control<QComboBox>(dialog, zq::IDC_FINDWHAT)->setEditText("I2");
    zq::Control<QComboBox>(dialog, zq::IDC_REPLACEWITH)->setEditText("Q2");
    dialog.PressButton(zq::IDC_REPLACEALL);
    return int(QDialog::Rejected);
  });
  trigger(frame, id::ID_EDIT_REPLACE);
  EXPECT_NE(ctrl->GetText().find("(I1, Q2)"), std::string::npos);
  EXPECT_EQ(ctrl->GetText().find("I2"), std::string::npos);
  EXPECT_EQ(doc->GetTitle(), "edit.KVQ *");

  // Bookmarks from the editor toolbar.
  ctrl->SetSel(ctrl->LineIndex(3), ctrl->LineIndex(3));
  trigger(frame, id::ID_TOGGLE_BOOKMARK);
  EXPECT_TRUE(ctrl->IsBookmark(3));
  ctrl->SetSel(0, 0);
  trigger(frame, id::ID_NEXT_BOOKMARK);
  EXPECT_EQ(ctrl->LineFromChar(-1), 3);
  trigger(frame, id::ID_CLEAR_BOOKMARKS);
  EXPECT_FALSE(ctrl->IsBookmark(3));
  // Select All covers the whole text.
  trigger(frame, id::ID_EDIT_SELECT_ALL);
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{0, ctrl->GetTextLength()}));
  EXPECT_EQ(ctrl->UnannouncedChanges(), 0);
}

TEST_F(EditorViewTest, PrintGoesToThePrinterTheDialogChose) {
  CKVQCmdDoc* doc = open_cmd("print.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  const QString pdf = job("print.pdf");
  print_dialog_chooses(pdf);
  trigger(app->MainFrame(), id::ID_FILE_PRINT);
  EXPECT_EQ(read(pdf).substr(0, 5), "%PDF-");
  // Cancel prints nothing.
  fs::remove(pdf.toStdString());
  sheets::SetModalHandler([](QDialog&) { return int(QDialog::Rejected); });
  trigger(app->MainFrame(), id::ID_FILE_PRINT);
  EXPECT_FALSE(fs::exists(pdf.toStdString()));
  // Print Setup sets the page the document prints on.
  sheets::SetModalHandler([](QDialog& d) {
    auto& dialog = dynamic_cast<QPageSetupDialog&>(d);
    dialog.printer()->setPageMargins(QMarginsF(1, 0.5, 1, 0.5), QPageLayout::Inch);
    return int(QDialog::Accepted);
  });
  trigger(app->MainFrame(), id::ID_FILE_PRINT_SETUP);
  EXPECT_EQ(doc->GetView()->GetEditCtrl()->GetMargins(), QMargins(1440, 720, 1440, 720));
  // With no document there is nothing to set up.
  ASSERT_TRUE(app->CloseDocument(doc));
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(app->MainFrame()->MenuId(), id::IDR_MAINFRAME);
  app->MainFrame()->UpdateCommandUI();
  EXPECT_FALSE(app->MainFrame()->FindAction(id::ID_FILE_PRINT_SETUP)->isEnabled());
}

// A listing prints a new page at each "1" in column 1 (its carriage
// control); another text prints the "1" and goes on.  The text is kept.
TEST_F(EditorViewTest, ListingsPrintANewPageAtEachOneInColumnOne) {
  const std::string text = "1 PHASE 2\n LINE\n1 PHASE 2 (CONT.)\n LINE\n";
  const QString pdf = job("listing.pdf");
  print_dialog_chooses(pdf);
  for (const auto& [name, pages] : {std::pair{"run.PH2", 2}, std::pair{"run.PH3", 2}, std::pair{"notes.txt", 1}}) {
    write(job(name), text);
    CAutoSaveDocument* doc = app->OpenDocumentFile(job(name));
    ASSERT_NE(doc, nullptr) << name;
    trigger(app->MainFrame(), id::ID_FILE_PRINT);
    EXPECT_EQ(read(pdf).substr(0, 5), "%PDF-") << name;
    EXPECT_EQ(doc->GetView()->GetEditCtrl()->LastPagePrepared(), pages) << name;
    EXPECT_EQ(doc->GetView()->GetEditCtrl()->GetText(), text) << name;
    EXPECT_FALSE(doc->IsModified()) << name;
    fs::remove(pdf.toStdString());
  }
}

TEST_F(EditorViewTest, FirstDisplayTakesTheTypesFontAndTabsAndTheLibrarysOptions) {
  write(ini(),
        "[ScriptEditor]\n=1\nAutoindent=0\nTabSize=2\n"
        "[Editor]\nExt=KVQ\n"
        "[Editor.KVQ]\nTabWidth=8\nFontSize=Liberation Mono, 14\n");
  CKVQCmdDoc* cmd = open_cmd("type.KVQ", kSmallJob);
  write(job("type.PH1"), "LISTING\n");
  CAutoSaveDocument* listing = app->OpenDocumentFile(job("type.PH1"));
  ASSERT_NE(cmd, nullptr);
  ASSERT_NE(listing, nullptr);
  const auto pixels = [](CStdZQEditCtrlEx* c, int points) {
    return -((points * c->logicalDpiY() + 36) / 72);
  };
  CStdZQEditCtrlEx* c = cmd->GetView()->GetEditCtrl();
  EXPECT_EQ(c->GetFontFace(), "Liberation Mono");
  EXPECT_EQ(c->GetFontHeight(), pixels(c, 14));
  EXPECT_EQ(c->GetTabSize(), 8);
  EXPECT_FALSE(c->GetAutoindent());  // the library's own options, from our file
  CStdZQEditCtrlEx* l = listing->GetView()->GetEditCtrl();
  EXPECT_EQ(l->GetFontFace(), "Courier New");
  EXPECT_EQ(l->GetFontHeight(), pixels(l, 11));
  EXPECT_EQ(l->GetTabSize(), 4);
  EXPECT_FALSE(l->GetAutoindent());
  // The view's control is set up as the front end wants it.
  EXPECT_FALSE(c->BreakpointsEnabled());
  EXPECT_TRUE(c->IsIndicatorBarVisible());
  EXPECT_EQ(c->GetCtxMenuId(), static_cast<unsigned>(zq::IDR_CTXMENU_EX));
}

// ---------------------------------------------------------------------------
// Toolbar state

class ToolBarStateTest : public FrontEndTest {
 protected:
  void restart() {
    app->MainFrame()->close();
    app->ExitInstance();
    app.reset();
    app = std::make_unique<CKVQWinApp>();
    app->SetProgramDirectory(QString::fromStdString((root / "bin").string()));
    ASSERT_TRUE(app->InitInstance({}, ini()));
  }
};

TEST_F(ToolBarStateTest, PlacesAndVisibilitySurviveARestart) {
  CMainFrame* frame = app->MainFrame();
  EXPECT_EQ(frame->toolBarArea(frame->MainToolBar()), Qt::TopToolBarArea);
  frame->addToolBar(Qt::BottomToolBarArea, frame->MainToolBar());
  frame->EditorToolBar()->hide();
  restart();
  frame = app->MainFrame();
  EXPECT_EQ(frame->toolBarArea(frame->MainToolBar()), Qt::BottomToolBarArea);
  EXPECT_TRUE(frame->EditorToolBar()->isHidden());
  EXPECT_FALSE(frame->MainToolBar()->isHidden());
  platform::IniFile file(ini().toStdString());
  EXPECT_EQ(file.getInt("AppWin.ToolBarState-Bar0", "BarID", 0), id::IDR_MAINFRAME);
  EXPECT_EQ(file.getInt("AppWin.ToolBarState-Bar1", "BarID", 0), id::IDR_EDITOR_TOOLBAR);
  EXPECT_EQ(file.getInt("AppWin.ToolBarState-Bar1", "Visible", 1), 0);
  // The Toolbar command shows what the main bar shows, and switches both.
  frame->UpdateCommandUI();
  QAction* toolbar = frame->FindAction(id::ID_VIEW_TOOLBAR);
  EXPECT_TRUE(toolbar->isChecked());
  toolbar->trigger();
  EXPECT_TRUE(frame->MainToolBar()->isHidden());
  EXPECT_TRUE(frame->EditorToolBar()->isHidden());
  toolbar->trigger();
  EXPECT_FALSE(frame->MainToolBar()->isHidden());
  EXPECT_FALSE(frame->EditorToolBar()->isHidden());
}

TEST_F(ToolBarStateTest, ADamagedLayoutFallsBackToEachBarsSideAndVisibility) {
  restart();  // writes the sections
  {
    platform::IniFile file(ini().toStdString());
    ASSERT_TRUE(file.writeString("AppWin.ToolBarState-Summary", "Layout", "not a layout"));
    ASSERT_TRUE(file.writeInt("AppWin.ToolBarState-Bar1", "Side", 2));
    ASSERT_TRUE(file.writeInt("AppWin.ToolBarState-Bar0", "Visible", 0));
    ASSERT_TRUE(file.writeInt("AppWin.ToolBarState-Bar0", "Side", 99));
  }
  app->ExitInstance();
  app.reset();
  app = std::make_unique<CKVQWinApp>();
  app->SetProgramDirectory(QString::fromStdString((root / "bin").string()));
  ASSERT_TRUE(app->InitInstance({}, ini()));
  CMainFrame* frame = app->MainFrame();
  EXPECT_EQ(frame->toolBarArea(frame->EditorToolBar()), Qt::LeftToolBarArea);
  EXPECT_EQ(frame->toolBarArea(frame->MainToolBar()), Qt::TopToolBarArea);
  EXPECT_TRUE(frame->MainToolBar()->isHidden());
  EXPECT_FALSE(frame->EditorToolBar()->isHidden());
}

}  // namespace
}  // namespace kvq::ui

namespace kvq::ui {
namespace {

TEST_F(EditorViewTest, KeysTypedInTheViewMarkTheDocumentAndUndoTakesOneStepBack) {
  CKVQCmdDoc* doc = open_cmd("keys.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  CMainFrame* frame = app->MainFrame();
  CStdZQEditCtrlEx* ctrl = doc->GetView()->GetEditCtrl();
  frame->activateWindow();
  ctrl->setFocus();
  QApplication::processEvents();
  ctrl->SetSel(0, 0);
  QTest::keyClicks(ctrl, "AB");
  EXPECT_EQ(ctrl->GetText().substr(0, 4), "ABSM");
  EXPECT_EQ(doc->GetTitle(), "keys.KVQ *");
  // Ctrl+Z reaches the control once, whether the menu's shortcut or the
  // control's own accelerator takes it.
  QTest::keyClick(ctrl, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ctrl->GetText(), kSmallJob);
  // Tab puts blanks (the type's tab width) into a command file.
  QTest::keyClick(ctrl, Qt::Key_Tab);
  EXPECT_EQ(ctrl->GetText().substr(0, 6), "    SM");
  EXPECT_EQ(ctrl->UnannouncedChanges(), 0);
}

// The text Build Syntax puts in is a change of its own: Ctrl+Z gives back
// the text as typed before it, and again the text before the typing; Redo
// goes forward the same two steps.
TEST_F(EditorViewTest, BuildSyntaxIsOneUndoStepOfItsOwn) {
  CKVQCmdDoc* doc = open_cmd("undo.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  CStdZQEditCtrlEx* ctrl = doc->GetView()->GetEditCtrl();
  app->MainFrame()->activateWindow();
  ctrl->setFocus();
  QApplication::processEvents();
  ctrl->SetSel(9, 9);  // after the title
  QTest::keyClicks(ctrl, " ZZZ");
  const std::string typed = ctrl->GetText();
  ASSERT_EQ(typed.substr(0, 14), "SMALL JOB ZZZ\n");
  prompts.answer(platform::Answer::Yes);  // replace the text typed
  doc->OnRunBuildSyntax();
  ASSERT_EQ(prompts.unusedAnswers(), 0u);
  const std::string built = ctrl->GetText();
  ASSERT_NE(built, typed);
  EXPECT_EQ(built.find("ZZZ"), std::string::npos);
  QTest::keyClick(ctrl, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ctrl->GetText(), typed);
  QTest::keyClick(ctrl, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(ctrl->GetText(), kSmallJob);
  QTest::keyClick(ctrl, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(ctrl->GetText(), typed);
  QTest::keyClick(ctrl, Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(ctrl->GetText(), built);
  EXPECT_EQ(doc->GetTitle(), "undo.KVQ *");
  EXPECT_EQ(ctrl->UnannouncedChanges(), 0);
}

}  // namespace
}  // namespace kvq::ui
