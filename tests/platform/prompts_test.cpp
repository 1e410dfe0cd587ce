#include "platform/prompts.h"

#include "qt_printers.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

using namespace kvq::platform;

namespace {

TEST(ScriptedPrompts, RecordsMessagesAndAnswersFromTheScript) {
  ScriptedPrompts script;
  script.answer(Answer::No);
  EXPECT_EQ(&prompts(), &script);

  EXPECT_FALSE(prompts().askYesNo(nullptr, "Warning", "Go on?"));
  // The script is used up: the default button answers.
  EXPECT_EQ(prompts().ask(nullptr, "Q", "Save?", Buttons::YesNoCancel), Answer::Yes);
  EXPECT_EQ(prompts().message({nullptr, "Q", "Really?", Icon::Warning, Buttons::YesNo, Answer::No}),
            Answer::No);
  prompts().inform(nullptr, "File Not Found", "The executable cannot be found:\n\"x\"",
                   Icon::Error);
  prompts().beep();

  const std::vector<PromptCall> boxes = script.messages();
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
  EXPECT_FALSE(prompts().saveFile(open));  // nothing scripted: cancelled
  const auto font = prompts().chooseFont({nullptr, "Font", QFont(), true});
  ASSERT_TRUE(font);
  EXPECT_EQ(font->pointSize(), 11);
  EXPECT_FALSE(prompts().chooseColor({nullptr, "Colour", Qt::red}));
  ASSERT_EQ(script.calls().size(), 4u);
  EXPECT_EQ(script.calls()[1].kind, PromptCall::Kind::SaveFile);
  EXPECT_TRUE(script.calls()[1].cancelled);
  EXPECT_EQ(script.calls()[1].file.filters.size(), 2);
}

TEST(ScriptedPrompts, NestedScriptsRestoreTheirPredecessor) {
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
  EXPECT_EQ(ButtonsOf(Buttons::AbortRetryIgnore),
            (std::vector<Answer>{Answer::Abort, Answer::Retry, Answer::Ignore}));
}

// The real box, shown on the offscreen platform and answered by a timer.
TEST(RealPrompts, MessageBoxShowsTitleTextIconAndButtons) {
  RealPrompts real;
  QString seenTitle, seenText;
  QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
  int buttonCount = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seenTitle = box->windowTitle();
    seenText = box->text();
    seenIcon = box->icon();
    buttonCount = static_cast<int>(box->buttons().size());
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

TEST(RealPrompts, FileDialogOffersTheFiltersAndReturnsTheChoice) {
  RealPrompts real;
  QStringList seenFilters;
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    seenFilters = dialog->nameFilters();
    dialog->selectNameFilter(seenFilters.value(1));
    dialog->selectFile("/tmp/chosen.KVQ");
    static_cast<QDialog*>(dialog)->accept();
  });
  FileRequest r;
  r.title = "Save As";
  r.directory = "/tmp";
  r.filters = {"Command Files (*.KVQ)", "All Files (*)"};
  r.confirmOverwrite = false;
  const auto choice = real.saveFile(r);
  ASSERT_TRUE(choice);
  EXPECT_EQ(choice->path(), "/tmp/chosen.KVQ");
  EXPECT_EQ(choice->filterIndex, 1);
  EXPECT_EQ(seenFilters, r.filters);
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
  EXPECT_TRUE(offered.contains(family));
  for (const QString& f : offered) EXPECT_TRUE(QFontDatabase::isFixedPitch(f)) << f.toStdString();
}

}  // namespace
