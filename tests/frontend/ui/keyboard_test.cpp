// Keys in the sheets' text fields as a user presses them: Alt with a letter
// is a mnemonic or nothing, Tab moves on from a multi-line field.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "front_end_fixture.h"
#include "sheets/gen_labels.h"
#include "sheets/line_col_edit.h"
#include "sheets/setup_general.h"

namespace kvq::ui {
namespace {

using KeyboardTest = FrontEndTest;

TEST_F(KeyboardTest, AltWithoutAMnemonicTypesNothingAndTabLeavesMultiLineFields) {
  CKVQCmdDoc* doc = open_cmd("keys.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  bool shown = false;
  sheets::SetModalHandler([&](QDialog& dialog) {
    auto& sheet = static_cast<sheets::CpsSetupGeneral&>(dialog);
    sheet.show();
    QApplication::setActiveWindow(&sheet);
    const auto focus_on = [](QWidget* w) {
      w->setFocus();
      QApplication::processEvents();
      return QApplication::focusWidget() == w;
    };
    // Job Description: Tab from the title goes to the comment, from the
    // comment on to the next field; neither gets a tab character.
    sheet.SetActivePage(0);
    sheets::CppGenJobDescription& job = sheet.job;
    EXPECT_TRUE(focus_on(job.title));
    const QString title = job.title->toPlainText();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), job.comment);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), job.comment);
    EXPECT_EQ(job.title->toPlainText(), title);
    EXPECT_FALSE(job.comment->toPlainText().contains(QLatin1Char('\t')));
    // Labels: Alt+D is no mnemonic there and types nothing; Alt+N is the
    // file name's and moves there, typing nothing either.
    sheet.SetActivePage(3);
    sheets::CppGenLabel& labels = *sheet.labels;
    EXPECT_TRUE(focus_on(labels.expression));
    const QString names = labels.expression->toPlainText();
    labels.expression->moveCursor(QTextCursor::Start);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(labels.expression->toPlainText(), names);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), labels.file);
    EXPECT_EQ(labels.file->text(), QString());
    QTest::keyClick(labels.file, Qt::Key_D, Qt::AltModifier);
    EXPECT_EQ(labels.file->text(), QString());
    // Without Alt the letter types.
    QTest::keyClick(labels.file, Qt::Key_D);
    EXPECT_EQ(labels.file->text(), QStringLiteral("d"));
    labels.file->clear();
    // Tab leaves the labels too.
    EXPECT_TRUE(focus_on(labels.expression));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), labels.expression);
    EXPECT_EQ(labels.expression->toPlainText(), names);
    shown = true;
    return int(QDialog::Rejected);
  });
  doc->Action(id::ID_SETUP_GENERAL)->trigger();
  sheets::SetModalHandler({});
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace kvq::ui
