// The small host links the library and finds its toolbar, prompts and
// tooltips by command id, as the front end does.
#include "editor/host/host_window.h"
#include "editor/printing.h"
#include "platform/prompts.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QMimeData>
#include <QUrl>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Writes a file of a test whole.
void PutFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A file "job.KVQ" of one line, "one", in a folder of its own.
struct OneLineFile {
  OneLineFile() { PutFile(path, "one\n"); }
  QTemporaryDir dir;
  QString path = dir.filePath(QStringLiteral("job.KVQ"));
};

}  // namespace

TEST(EditorHost, ToolbarButtonsShowTheLibraryPromptsTooltipsAndStates) {
  kvq::platform::ScriptedPrompts prompts;
  HostWindow w(QString{});
  auto* bar = w.findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  std::vector<QAction*> buttons;
  for (QAction* a : bar->actions()) {
    if (!a->isSeparator()) buttons.push_back(a);
  }
  ASSERT_EQ(buttons.size(), 15u);
  const struct {
    std::size_t button;
    const char* tooltip;
    const char* prompt;
  } expected[] = {
      {0, "Toggle Breakpoint", "Toggle breakpoint"},
      {1, "Indent", "Indent selected lines of text"},
      {4, "Uncomment", "Uncomment selected lines of text"},
      {12, "Options", "Set editor options"},
      {13, "Undo", "Undo changes"},
      {14, "Redo", "Redo changes"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(buttons[e.button]->toolTip(), e.tooltip) << e.button;
    EXPECT_EQ(buttons[e.button]->statusTip(), e.prompt) << e.button;
  }

  // States follow the update handlers: breakpoints are off in this host,
  // undo needs a change, indent a selection.
  CStdZQEditCtrlEx* ctrl = w.View()->GetEditCtrl();
  ctrl->SetText("one\ntwo");
  w.UpdateButtons();
  EXPECT_FALSE(buttons[0]->isEnabled());
  EXPECT_FALSE(buttons[1]->isEnabled());
  EXPECT_FALSE(buttons[13]->isEnabled());
  ctrl->SetSel(0, 0);
  QTest::keyClicks(ctrl, "x");
  ctrl->SetSel(0, 5);
  w.UpdateButtons();
  EXPECT_TRUE(buttons[1]->isEnabled());
  EXPECT_TRUE(buttons[13]->isEnabled());
  EXPECT_EQ(buttons[13]->toolTip(), "Undo");
  EXPECT_FALSE(buttons[14]->isEnabled());
}

// Save writes the file only as it was read: one changed on the disk since is
// asked about (No keeps the other's bytes, Yes writes).
TEST(EditorHost, SaveAsksAboutAFileChangedOnTheDisk) {
  kvq::platform::ScriptedPrompts prompts;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("job.KVQ"));
  const auto put = [&](const char* bytes) { PutFile(path, bytes); };
  const auto get = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  };
  put("one\n");
  HostWindow w(path);
  put("theirs\n");
  w.View()->GetEditCtrl()->SetText("mine\n");
  QAction* save = nullptr;
  for (QAction* a : w.findChildren<QAction*>())
    if (a->text() == QStringLiteral("&Save")) save = a;
  ASSERT_NE(save, nullptr);
  prompts.answer(kvq::platform::Answer::No);
  save->trigger();
  EXPECT_EQ(get(), "theirs\n");
  prompts.answer(kvq::platform::Answer::Yes);
  save->trigger();
  EXPECT_EQ(get(), "mine\n");
  ASSERT_EQ(prompts.messages().size(), 2u);
  EXPECT_EQ(prompts.messages()[0].title, "File Changed");
}

// The host's prints keep off every file of the jobs of the folder, as their
// command files say; the file the host shows is its own to save, a job's
// data file too.
TEST(EditorHost, PrintsNeverReplaceAJobsFileAndItsOwnFileSaves) {
  kvq::platform::ScriptedPrompts prompts;
  QTemporaryDir dir;
  const auto put = [&](const char* name, const char* bytes) {
    PutFile(dir.filePath(QString::fromLatin1(name)), bytes);
  };
  const auto get = [&](const char* name) {
    QFile f(dir.filePath(QString::fromLatin1(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  };
  put("job.KVQ", "JOB\nTITLE\n>GLOBAL DFName = 'job.dat', SAVe;\n>SAVE PARm = 'job.PAR';\n");
  put("job.dat", "AB 01\n");
  put("job.PAR", "PARAMETERS\n");
  HostWindow w(dir.filePath(QStringLiteral("job.dat")));
  QPrinter printer;
  printer.setOutputFormat(QPrinter::PdfFormat);
  for (const char* target : {"job.PAR", "job.KVQ"}) {
    prompts.clear();
    printer.setOutputFileName(dir.filePath(QString::fromLatin1(target)));
    EXPECT_FALSE(zq::PrintThroughWriter(printer, &w, [&] {
      QPainter p(&printer);
      p.drawText(10, 10, QStringLiteral("page"));
    }));
    ASSERT_EQ(prompts.messages().size(), 1u) << target;
    EXPECT_EQ(prompts.messages()[0].title, "File Not Written");
    EXPECT_TRUE(prompts.messages()[0].text.contains(dir.filePath(QStringLiteral("job.KVQ"))))
        << prompts.messages()[0].text.toStdString();
  }
  EXPECT_EQ(get("job.PAR"), "PARAMETERS\n");
  EXPECT_EQ(get("job.KVQ").substr(0, 4), "JOB\n");
  prompts.clear();
  w.View()->GetEditCtrl()->SetText("CD 10\n");
  w.Save();
  EXPECT_TRUE(prompts.messages().empty());
  EXPECT_EQ(get("job.dat"), "CD 10\n");
}

// The host names its file in its title and marks a change not saved; it
// asks before it closes with changes: Cancel keeps it, Yes saves, No lets
// the text go. Without changes it closes without a question.
TEST(EditorHost, ClosingWithChangesAsksAndTheTitleNamesTheFile) {
  kvq::platform::ScriptedPrompts prompts;
  const OneLineFile file;
  const QString& path = file.path;
  HostWindow w(path);
  w.show();
  EXPECT_EQ(w.windowTitle(), "job.KVQ[*] - Script Editor - Kavro-QX");
  EXPECT_FALSE(w.isWindowModified());
  CStdZQEditCtrlEx* ctrl = w.View()->GetEditCtrl();
  ctrl->SetSel(0, 0);
  QTest::keyClicks(ctrl, "x");
  EXPECT_TRUE(w.isWindowModified());

  prompts.answer(kvq::platform::Answer::Cancel);
  EXPECT_FALSE(w.close());
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(prompts.messages()[0].text, "Save changes to " + path + "?");
  EXPECT_EQ(prompts.messages()[0].buttons, kvq::platform::Buttons::YesNoCancel);
  EXPECT_TRUE(w.isVisible());

  prompts.clear();
  prompts.answer(kvq::platform::Answer::Yes);
  EXPECT_TRUE(w.close());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), "xone\n");
  EXPECT_FALSE(w.isWindowModified());

  // No changes: no question.
  HostWindow again(path);
  again.show();
  prompts.clear();
  EXPECT_TRUE(again.close());
  EXPECT_TRUE(prompts.messages().empty());
}

// A host without a file asks for a name when its text is to be saved; a
// file dropped on its text is opened, never typed in as its URL.
TEST(EditorHost, AnUntitledHostSavesAsAndADroppedFileOpens) {
  kvq::platform::ScriptedPrompts prompts;
  QTemporaryDir dir;
  HostWindow w(QString{});
  w.show();
  EXPECT_EQ(w.windowTitle(), "Untitled[*] - Script Editor - Kavro-QX");
  CStdZQEditCtrlEx* ctrl = w.View()->GetEditCtrl();
  QTest::keyClicks(ctrl, "typed");
  const QString saved = dir.filePath(QStringLiteral("new.txt"));
  prompts.answer(kvq::platform::Answer::Yes);
  prompts.chooseFile(saved);
  EXPECT_TRUE(w.SaveModified());
  EXPECT_EQ(w.Path(), saved);
  EXPECT_EQ(w.windowTitle(), "new.txt[*] - Script Editor - Kavro-QX");

  const QString other = dir.filePath(QStringLiteral("other.KVQ"));
  PutFile(other, "OTHER\n");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(other)});
  data.setText(QUrl::fromLocalFile(other).toString());
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ctrl->viewport(), &enter);
  QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(ctrl->viewport(), &drop);
  EXPECT_EQ(ctrl->GetText(), "OTHER\n");
  EXPECT_EQ(w.Path(), other);
}

// Save As never takes a name the programs keep for themselves: a lock file
// (there or, through a link, not yet) or another job's listing. Each is
// refused with its role named, and nothing is written there.
TEST(EditorHost, SaveAsNeverTakesANameTheProgramsKeep) {
  kvq::platform::ScriptedPrompts prompts;
  QTemporaryDir dir;
  {
    QFile f(dir.filePath(QStringLiteral("other.PH2")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("ANOTHER JOB'S LISTING\n");
  }
  ASSERT_TRUE(QFile::link(QStringLiteral("next.LCK"), dir.filePath(QStringLiteral("notes.txt"))));
  HostWindow w(QString{});
  w.show();
  QTest::keyClicks(w.View()->GetEditCtrl(), "typed");
  const struct {
    const char* name;
    const char* role;
  } cases[] = {{"job.LCK", "is the lock file of a job"},
               {"other.PH2", "is the listing of a phase"},
               {"notes.txt", "is the lock file of a job"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.clear();
    prompts.chooseFile(dir.filePath(QString::fromLatin1(c.name)));
    EXPECT_FALSE(w.SaveAs());
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_TRUE(prompts.messages()[0].text.contains(QString::fromLatin1(c.role) +
                                                    ", a name the Kavro-QX programs keep"))
        << prompts.messages()[0].text.toStdString();
  }
  EXPECT_TRUE(w.Path().isEmpty());
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("job.LCK"))));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("next.LCK"))));
  QFile listing(dir.filePath(QStringLiteral("other.PH2")));
  ASSERT_TRUE(listing.open(QIODevice::ReadOnly));
  EXPECT_EQ(listing.readAll(), "ANOTHER JOB'S LISTING\n");
}

// Undoing every change brings the text back to the file's: nothing is asked
// at closing and the title loses its change mark. Undoing past a save
// leaves a change to ask about; redoing back to the saved text does not.
TEST(EditorHost, UndoneChangesAreNotAskedAbout) {
  kvq::platform::ScriptedPrompts prompts;
  const OneLineFile file;
  const QString& path = file.path;
  HostWindow w(path);
  w.show();
  CStdZQEditCtrlEx* ctrl = w.View()->GetEditCtrl();
  ctrl->SetSel(0, 0);
  QTest::keyClicks(ctrl, "xy");
  ctrl->SetSel(5, 5);
  QTest::keyClicks(ctrl, "z");
  ASSERT_TRUE(w.isWindowModified());
  while (ctrl->CanUndo()) ctrl->Undo();
  ASSERT_EQ(ctrl->GetText(), "one\n");
  EXPECT_FALSE(ctrl->IsModified());
  EXPECT_FALSE(w.isWindowModified());
  ctrl->Redo();
  EXPECT_TRUE(w.isWindowModified());
  ctrl->Undo();
  EXPECT_FALSE(w.isWindowModified());

  QTest::keyClicks(ctrl, "s");
  ASSERT_TRUE(w.Save());
  ctrl->Undo();
  ASSERT_EQ(ctrl->GetText(), "one\n");
  EXPECT_TRUE(w.isWindowModified());
  ctrl->Redo();
  ASSERT_EQ(ctrl->GetText(), "sone\n");
  EXPECT_FALSE(w.isWindowModified());
  prompts.clear();
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(prompts.messages().empty());
}

// Undo and Redo as a user gives them (the keys Ctrl+Z and Ctrl+Y, the Edit
// menu, the toolbar's buttons) follow the saved text too: all undone, the
// title loses its change mark and closing asks nothing.
TEST(EditorHost, UndoByKeysMenuAndButtonsFollowsTheSavedText) {
  kvq::platform::ScriptedPrompts prompts;
  const OneLineFile file;
  HostWindow w(file.path);
  w.show();
  CStdZQEditCtrlEx* ctrl = w.View()->GetEditCtrl();
  const auto action = [&](QWidget& where, const QString& tip) -> QAction* {
    for (QAction* a : where.findChildren<QAction*>())
      if (a->text() == tip || a->toolTip() == tip) return a;
    return nullptr;
  };
  QToolBar* bar = w.findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  const std::vector<std::pair<const char*, std::function<void(bool)>>> ways = {
      {"keys",
       [&](bool undo) { QTest::keyClick(ctrl, undo ? Qt::Key_Z : Qt::Key_Y, Qt::ControlModifier); }},
      {"menu",
       [&](bool undo) {
         for (QAction* a : w.menuBar()->findChildren<QAction*>())
           if (a->data().toUInt() == (undo ? zq::ID_EDIT_UNDO : zq::ID_EDIT_REDO)) a->trigger();
       }},
      {"button",
       [&](bool undo) { action(*bar, undo ? QStringLiteral("Undo") : QStringLiteral("Redo"))->trigger(); }},
  };
  for (const auto& [way, give] : ways) {
    SCOPED_TRACE(way);
    ctrl->SetSel(0, 0);
    QTest::keyClicks(ctrl, "xy");
    ASSERT_TRUE(w.isWindowModified());
    for (int i = 0; i < 5 && ctrl->CanUndo(); ++i) give(true);
    ASSERT_EQ(ctrl->GetText(), "one\n");
    EXPECT_FALSE(w.isWindowModified());
    give(false);
    EXPECT_TRUE(w.isWindowModified());
    give(true);
    EXPECT_FALSE(w.isWindowModified());
  }
  prompts.clear();
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(prompts.messages().empty());
}

// A file dropped on the search texts of Find and Replace gives its path as
// the editor shows it (one character a byte, so "donn\xe9es" finds the name
// written in the text), never its URL.
TEST(EditorHost, AFileDroppedOnASearchTextGivesItsPath) {
  kvq::platform::ScriptedPrompts prompts;
  QTemporaryDir dir;
  const std::string file = dir.path().toStdString() + "/donn\xe9" "es.dat";
  PutFile(kvq::platform::PathText(file), {});
  HostWindow w(QString{});
  CStdZQEditCtrlEx* ctrl = w.View()->GetEditCtrl();
  QMimeData data;
  data.setUrls({QUrl(QStringLiteral("file://") +
                     QString::fromLatin1(QByteArray(file.c_str()).toPercentEncoding("/")))});
  data.setText(data.urls().front().toString());
  const auto drop_on = [&](QWidget* target) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  };
  CZQFindDlg find(ctrl);
  CZQReplaceDlg replace(ctrl);
  find.show();
  replace.show();
  for (QComboBox* box : {zq::Control<QComboBox>(find, zq::IDC_FINDWHAT),
                         zq::Control<QComboBox>(replace, zq::IDC_FINDWHAT),
                         zq::Control<QComboBox>(replace, zq::IDC_REPLACEWITH)}) {
    ASSERT_NE(box, nullptr);
    box->setEditText(QStringLiteral("old"));
    EXPECT_TRUE(drop_on(box->lineEdit()));
    EXPECT_EQ(box->currentText(), QString::fromLatin1(file.c_str()));
  }
}
