/*
 * Tests two implementations of one prompt interface: a scripted one that records each request and
 * answers from queued values, and the real one that opens Qt dialogs. The scripted tests go
 * through prompts(), which yields the innermost ScriptedPrompts alive, so a script must exist
 * before the code that asks. The real calls block until their dialog closes, so whatever answers
 * them, a zero timer or a ModalDriver, is set up beforehand and runs inside the dialog's own event
 * loop. What such a callback sees is copied to locals of the test and checked after the call
 * returns.
 */
#include "platform/prompts.h"
#include "platform/file_box.h"

#include "modal_driver.h"
#include "qt_printers.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QHeaderView>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace kvq::platform;

namespace {

TEST(ScriptedPrompts, RecordsMessagesAndAnswersFromTheScript) {
  ScriptedPrompts script;
  // Only one answer is queued for three questions, so the first takes it and the other two show
  // the fallback.
  script.answer(Answer::No);
  EXPECT_EQ(&prompts(), &script);

  // askYesNo gives a bool, so the queued No arrives as false.
  EXPECT_FALSE(prompts().askYesNo(nullptr, "Warning", "Go on?"));
  // The script is used up: the default button answers.
  EXPECT_EQ(prompts().ask(nullptr, "Q", "Save?", Buttons::YesNoCancel), Answer::Yes);
  // Names No as its default, so the used-up script gives No here, where the unnamed default of the
  // question before gave Yes, the first button.
  EXPECT_EQ(prompts().message({nullptr, "Q", "Really?", Icon::Warning, Buttons::YesNo, Answer::No}),
            Answer::No);
  prompts().inform(nullptr, "File Not Found", "The executable cannot be found:\n\"x\"",
                   Icon::Error);
  prompts().beep();

  const std::vector<PromptCall> boxes = script.messages();
  // Five calls were made but four boxes are listed: the beep is counted apart, by beeps().
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].title, "Warning");
  EXPECT_EQ(boxes[0].answer, Answer::No);
  EXPECT_EQ(boxes[1].buttons, Buttons::YesNoCancel);
  EXPECT_EQ(boxes[2].answer, Answer::No);
  EXPECT_EQ(boxes[3].text, "The executable cannot be found:\n\"x\"");
  EXPECT_EQ(boxes[3].icon, Icon::Error);
  EXPECT_EQ(boxes[3].buttons, Buttons::Ok);
  EXPECT_EQ(script.beeps(), 1);
  EXPECT_EQ(script.unusedAnswers(), 0u);
}

TEST(ScriptedPrompts, DialogsTakeTheirOwnScriptOrAreCancelled) {
  ScriptedPrompts script;
  // File choices and fonts are queued apart from the button answers; the 1 is the index of the
  // chosen filter.
  script.chooseFile("/tmp/a.KVQ", 1);
  script.chooseFontNext(QFont("Courier New", 11));
  FileRequest open;
  open.title = "Open";
  open.fileName = "*.KVQ";
  open.filters = {"Command Files (*.KVQ)", "All Files (*)"};
  const auto chosen = prompts().openFile(open);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->path(), "/tmp/a.KVQ");
  EXPECT_EQ(chosen->filterIndex, 1);
  // The same request as before, but openFile has already used the only scripted file.
  EXPECT_FALSE(prompts().saveFile(open));  // nothing scripted: cancelled
  const auto font = prompts().chooseFont({nullptr, "Font", QFont(), true});
  ASSERT_TRUE(font);
  EXPECT_EQ(font->pointSize(), 11);
  EXPECT_FALSE(prompts().chooseColor({nullptr, "Colour", Qt::red}));
  // Cancelled dialogs are recorded too: open, save, font and colour make four, in call order, so
  // index 1 is the save.
  ASSERT_EQ(script.calls().size(), 4u);
  EXPECT_EQ(script.calls()[1].kind, PromptCall::Kind::SaveFile);
  EXPECT_TRUE(script.calls()[1].cancelled);
  EXPECT_EQ(script.calls()[1].file.filters.size(), 2);
}

TEST(ScriptedPrompts, NestedScriptsRestoreTheirPredecessor) {
  // Compared by address: leaving each scope must bring back the very object that was in place
  // before it, first outer, then the one from before the test.
  Prompts* before = &prompts();
  {
    ScriptedPrompts outer;
    {
      ScriptedPrompts inner;
      EXPECT_EQ(&prompts(), &inner);
    }
    EXPECT_EQ(&prompts(), &outer);
  }
  EXPECT_EQ(&prompts(), before);
}

TEST(ButtonSets, DefaultIsTheFirstButtonUnlessNamed) {
  EXPECT_EQ(DefaultAnswer({nullptr, "", "", Icon::None, Buttons::OkCancel, std::nullopt}),
            Answer::Ok);
  EXPECT_EQ(DefaultAnswer({nullptr, "", "", Icon::None, Buttons::YesNo, Answer::No}), Answer::No);
  // A default that is not in the set is ignored.
  EXPECT_EQ(DefaultAnswer({nullptr, "", "", Icon::None, Buttons::YesNo, Answer::Retry}),
            Answer::Yes);
  // The order matters as well as the content, since the first button is the default when none is
  // named.
  EXPECT_EQ(ButtonsOf(Buttons::AbortRetryIgnore),
            (std::vector<Answer>{Answer::Abort, Answer::Retry, Answer::Ignore}));
}

// The real box, shown on the offscreen platform and answered by a timer.
TEST(RealPrompts, MessageBoxShowsTitleTextIconAndButtons) {
  RealPrompts real;
  QString seenTitle, seenText;
  QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
  int buttonCount = 0;
  // A zero timer fires only once an event loop runs, and the next loop is the one message()
  // starts, so by then the box is the active modal widget.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seenTitle = box->windowTitle();
    seenText = box->text();
    seenIcon = box->icon();
    buttonCount = static_cast<int>(box->buttons().size());
    // The click ends the modal loop and lets message() return; everything wanted from the box has
    // to be read before it.
    box->button(QMessageBox::No)->click();
  });
  const Answer a = real.message({nullptr, "Warning", "Do you want to continue?", Icon::Warning,
                                 Buttons::YesNo, std::nullopt});
  EXPECT_EQ(a, Answer::No);
  EXPECT_EQ(seenTitle, "Warning");
  EXPECT_EQ(seenText, "Do you want to continue?");
  EXPECT_EQ(seenIcon, QMessageBox::Warning);
  EXPECT_EQ(buttonCount, 2);
}

// A title longer than the text is not cut: the box is wide enough for it, the
// program's name the title bar adds after it, and the title bar's controls.
TEST(RealPrompts, MessageBoxIsWideEnoughForItsTitle) {
  RealPrompts real;
  // The display name belongs to the whole application, so it is kept here and put back at the end
  // for the tests that follow.
  const QString program = QGuiApplication::applicationDisplayName();
  // A long title alone, and a short one after which the title bar shows the
  // program's name.
  for (const auto& [name, title] :
       {std::pair{QString(), QStringLiteral("Validation Error: Invalid Value For The Weights")},
        std::pair{QStringLiteral("Kavro-QX"), QStringLiteral("Run Successful")}}) {
    SCOPED_TRACE(title.toStdString());
    QGuiApplication::setApplicationDisplayName(name);
    const QString shown = name.isEmpty() ? title : title + QStringLiteral(" \u2014 ") + name;
    int width = 0, needed = 0;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      width = box->width();
      QFont bold = box->font();
      bold.setBold(true);
      // The title, bold as title bars draw it, beside a title bar's icon and
      // three buttons.
      needed = QFontMetrics(bold).horizontalAdvance(shown) + 6 * QFontMetrics(bold).height();
      box->button(QMessageBox::Ok)->click();
    });
    // The text is a single letter, so it cannot be what makes the box wide enough.
    real.message({nullptr, title, "x", Icon::Warning, Buttons::Ok, std::nullopt});
    EXPECT_GT(width, needed);
  }
  QGuiApplication::setApplicationDisplayName(program);
}

TEST(RealPrompts, FileDialogOffersTheFiltersAndReturnsTheChoice) {
  RealPrompts real;
  QStringList seenFilters;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<FileBox*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seenFilters = dialog->nameFilters();
    // value(1) gives an empty string if fewer than two filters are offered, where indexing would
    // be out of range; the comparison with r.filters then reports the difference.
    dialog->selectNameFilter(seenFilters.value(1));
    dialog->selectFile("/tmp/chosen.KVQ");
    // accept() is virtual, so calling it through QDialog, where it is public, still runs the
    // dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  });
  FileRequest r;
  r.title = "Save As";
  r.directory = "/tmp";
  r.filters = {"Command Files (*.KVQ)", "All Files (*)"};
  // The timer answers one dialog only; a question about overwriting an existing /tmp/chosen.KVQ
  // would have nobody to close it.
  r.confirmOverwrite = false;
  const auto choice = real.saveFile(r);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->path(), "/tmp/chosen.KVQ");
  // Filters count from 0, so 1 is "All Files (*)", the one selected in the timer.
  EXPECT_EQ(choice->filterIndex, 1);
  EXPECT_EQ(seenFilters, r.filters);
}

// An open dialog that asks only for the folder (File New) takes a name that
// does not exist; in a folder that does not exist it says so and stays open.
TEST(RealPrompts, OpenDialogForANewNameTakesANameThatDoesNotExist) {
  TempFolder folder;
  const QString dir = QString::fromStdString(folder.path().string());
  RealPrompts real;
  FileRequest r;
  r.title = "New";
  r.directory = dir;
  r.filters = {"Kavro-QX Files (*.KVQ)", "All Files (*.*)"};
  r.defaultSuffix = "KVQ";
  r.mustExist = MustExist::Folder;
  {
    // The inner scope ends this driver before the second one is made. The typed "job" has no
    // suffix and comes back as job.KVQ through defaultSuffix.
    kvq::test::ModalDriver driver({kvq::test::ModalDriver::TypeFileName("job")});
    const auto choice = real.openFile(r);
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << driver.Unexpected().join("\n").toStdString();
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->path(), dir + "/job.KVQ");
  }
  QString warning;
  // Three steps in order: type a path in a missing folder, press Ok in the warning that follows
  // while keeping its text, then reject the file box. The last step succeeds only if that box is
  // still open. The warning string is declared first so that it outlives the driver holding its
  // address.
  kvq::test::ModalDriver driver({kvq::test::ModalDriver::TypeFileName(dir + "/nofolder/job.KVQ"),
                                 kvq::test::ModalDriver::PressButton(QMessageBox::Ok, &warning),
                                 [](QWidget* w) {
                                   auto* dialog = qobject_cast<FileBox*>(w);
                                   if (dialog) dialog->reject();
                                   return dialog != nullptr;
                                 }});
  EXPECT_FALSE(real.openFile(r));
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << driver.Unexpected().join("\n").toStdString();
  EXPECT_TRUE(warning.contains("The folder does not exist.")) << warning.toStdString();
}

// "(*.*)" shows every file, also one without a dot; the detail view shows the
// size, type and date columns whole.
TEST(RealPrompts, FileDialogShowsEveryFileAndItsColumnsWhole) {
  TempFolder folder;
  std::ofstream(folder / "README") << "read me\n";
  std::ofstream(folder / "lsat7.DAT") << "11111 0\n";
  RealPrompts real;
  FileRequest r;
  r.directory = QString::fromStdString(folder.path().string());
  r.filters = {"All Files (*.*)"};
  QStringList shown;
  std::vector<std::pair<int, int>> widths;  // per column: shown, wanted
  // Returning false means the dialog is not ready and the step is to be tried again, as the
  // folder's contents arrive some time after the box opens.
  kvq::test::ModalDriver driver({[&](QWidget* w) {
    auto* dialog = qobject_cast<FileBox*>(w);
    if (!dialog) return false;
    auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    const QModelIndex root = tree->rootIndex();
    // An earlier try may have left a partial list.
    shown.clear();
    for (int i = 0; i < tree->model()->rowCount(root); ++i)
      shown << tree->model()->index(i, 0, root).data().toString();
    if (!shown.contains("lsat7.DAT")) return false;  // not read yet
    // Column 0, the name, is left out; the others must have text in the first row before their
    // widths mean anything.
    for (int c = 1; c < tree->header()->count(); ++c)
      if (tree->model()->index(0, c, root).data().toString().isEmpty()) return false;
    // Lets pending layout and resize events take effect before the columns are measured.
    QApplication::processEvents();
    for (int c = 1; c < tree->header()->count(); ++c) {
      // The wanted width is the largest of the header's own hint and each cell's text plus 6
      // pixels: a hint of 60 and a text of 90 give 96.
      int wanted = tree->header()->sectionSizeHint(c);
      for (int i = 0; i < tree->model()->rowCount(root); ++i)
        wanted = std::max(wanted, tree->fontMetrics().horizontalAdvance(
                                      tree->model()->index(i, c, root).data().toString()) +
                                      6);  // the cell's margins
      widths.emplace_back(tree->header()->sectionSize(c), wanted);
    }
    dialog->reject();
    return true;
  }});
  EXPECT_FALSE(real.openFile(r));
  EXPECT_TRUE(driver.Unexpected().isEmpty()) << driver.Unexpected().join("\n").toStdString();
  EXPECT_TRUE(shown.contains("README")) << shown.join(", ").toStdString();
  // Also makes sure that the step got as far as measuring; with an empty list the loop below would
  // check nothing.
  ASSERT_EQ(widths.size(), 3u);
  for (const auto& [width, wanted] : widths) EXPECT_GE(width, wanted);
}

TEST(RealPrompts, FontDialogStartsOnTheFaceInUseAndOffersFixedPitchOnly) {
  RealPrompts real;
  QString family;
  QStringList offered;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    family = dialog->currentFont().family();
    for (QListView* list : dialog->findChildren<QListView*>()) {
      // Takes the first list that has rows; once offered is filled, the dialog's other lists are
      // passed over.
      if (list->model() && list->model()->rowCount() > 0 && offered.isEmpty()) {
        for (int i = 0; i < list->model()->rowCount(); ++i) {
          offered << list->model()->index(i, 0).data().toString();
        }
      }
    }
    static_cast<QDialog*>(dialog)->accept();
  });
  const auto font = real.chooseFont({nullptr, "Font", QFont("Courier New", 11), true});
  ASSERT_TRUE(font);
  // "Courier New" is the metric alias of Liberation Mono (fonts-liberation).
  EXPECT_EQ(family, QFontInfo(QFont("Courier New")).family());
  EXPECT_EQ(font->pointSize(), 11);
  // Fails on an empty list too, so the loop below cannot pass by having nothing to look at.
  EXPECT_TRUE(offered.contains(family));
  for (const QString& f : offered) EXPECT_TRUE(QFontDatabase::isFixedPitch(f)) << f.toStdString();
}

}  // namespace
