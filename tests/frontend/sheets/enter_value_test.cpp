// The Enter Value dialog's checks and the caret position edit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "platform/prompts.h"
#include "sheets/enter_value_dialog.h"
#include "sheets/line_col_edit.h"

namespace kvq::sheets {
namespace {

// One row of the table. A row with a max must give a min too, because both then go to
// SetRealRange; a min alone sets just the lower limit, and two NaNs leave the dialog without
// limits. Mode 1 rows are checked as real numbers, mode 0 rows as integers.
struct EnterValueCase {
  int mode;
  double min, max;  // NaN: no limit set
  const char* typed;
  bool accepted;
  const char* title;     // of the refusal
  const char* selected;  // the text selected after the refusal
};

class EnterValueTest : public testing::TestWithParam<EnterValueCase> {};

TEST_P(EnterValueTest, ChecksTheValue) {
  const EnterValueCase& c = GetParam();
  platform::ScriptedPrompts prompts;
  CdlgEnterValue dialog(c.mode);
  // NaN is unequal even to itself, so a missing limit can be found only with isnan, not by
  // comparing with kNone.
  if (!std::isnan(c.max)) dialog.SetRealRange(c.min, c.max);
  else if (!std::isnan(c.min)) dialog.SetRealMinimum(c.min);
  dialog.ValueEdit()->setText(QString::fromLatin1(c.typed));
  EXPECT_EQ(dialog.PressOK(), c.accepted);
  if (c.accepted) {
    // Acceptance shows no message and keeps the text exactly as typed: "5.0" stays "5.0", and an
    // empty field passes even with a range set.
    EXPECT_TRUE(prompts.messages().empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.m_strValue, QString::fromLatin1(c.typed));
    return;
  }
  // ASSERT ends the test here when no box was shown; the index below would otherwise read past an
  // empty list.
  ASSERT_EQ(prompts.messages().size(), 1u);
  const auto box = prompts.messages()[0];  // messages() returns a copy
  EXPECT_EQ(box.title, QString::fromLatin1(c.title));
  EXPECT_EQ(box.icon, platform::Icon::Warning);
  // The expected text follows from the title. "Integer Out of Range" starts with neither prefix
  // and so takes the last branch, for real values as well: 5.01 against -5 to 5 expects "5.01" in
  // quotes, then "is out of range."
  const QString expected = QString::fromLatin1(c.title).startsWith("Invalid Real")
                               ? QStringLiteral("\"%1\" is not a valid real number.")
                           : QString::fromLatin1(c.title).startsWith("Invalid Integer")
                               ? QStringLiteral("\"%1\" is not a valid integer value.")
                               : QStringLiteral("\"%1\" is out of range.");
  EXPECT_EQ(box.text, expected.arg(QString::fromLatin1(c.typed)));
  EXPECT_EQ(dialog.ValueEdit()->selectedText(), QString::fromLatin1(c.selected));
  // An empty selection alone would not show where the caret is. After a range refusal it must
  // stand at the end, so at position 4 for "0.04".
  if (!*c.selected) {
    EXPECT_EQ(dialog.ValueEdit()->cursorPosition(), dialog.ValueEdit()->text().size());
  }
}

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, EnterValueTest,
    testing::Values(
        // The slope prompt's minimum.
        EnterValueCase{1, 0.05, kNone, "0.04", false, "Integer Out of Range", ""},
        EnterValueCase{1, 0.05, kNone, "0.05", true, "", ""},
        EnterValueCase{1, 0.05, kNone, "0.05x", false, "Invalid Real Number", "x"},
        // A range of -5 to 5.
        EnterValueCase{1, -5.0, 5.0, "5.0", true, "", ""},
        EnterValueCase{1, -5.0, 5.0, "5.01", false, "Integer Out of Range", ""},
        EnterValueCase{1, -5.0, 5.0, "-5.5", false, "Integer Out of Range", ""},
        EnterValueCase{1, -5.0, 5.0, "", true, "", ""},
        EnterValueCase{1, kNone, kNone, "abc", false, "Invalid Real Number", "abc"},
        // Only finite numbers, also without limits.
        EnterValueCase{1, kNone, kNone, "inf", false, "Invalid Real Number", "inf"},
        EnterValueCase{1, kNone, kNone, "nan", false, "Invalid Real Number", "nan"},
        EnterValueCase{1, kNone, kNone, "1e999", false, "Invalid Real Number", "1e999"},
        // Integers.
        EnterValueCase{0, kNone, kNone, "12", true, "", ""},
        EnterValueCase{0, kNone, kNone, "12a", false, "Invalid Integer", "a"},
        EnterValueCase{0, kNone, kNone, "1.5", false, "Invalid Integer", ".5"},
        EnterValueCase{0, kNone, kNone, "+-3", false, "Invalid Integer", "+-3"},
        EnterValueCase{0, kNone, kNone, "99999999999", false, "Invalid Integer",
                       "99999999999"}));

TEST(CLineColEditTest, ShowsColumnAndLineOfTheCaret) {
  QWidget page;
  auto* edit = new CLineColEdit(&page);
  auto* other = new QLineEdit(&page);
  // The numbers start as "x", so the checks below pass only if the edit itself wrote or cleared
  // them.
  QLabel col_caption("Col"), col("x"), line_caption("Ln"), line("x");
  edit->SetCompanions(&col_caption, &col, &line_caption, &line);
  page.show();
  edit->setPlainText("first\nsecond");
  QTextCursor c = edit->textCursor();
  c.setPosition(6);  // the start of the second line
  edit->setTextCursor(c);
  edit->UpdatePosition();
  EXPECT_EQ(col.text(), "1");
  EXPECT_EQ(line.text(), "2");
  // End puts the caret behind the six letters of "second", hence column 7. UpdatePosition is not
  // called here: the key alone must refresh the label.
  QTest::keyClick(edit, Qt::Key_End);
  EXPECT_EQ(col.text(), "7");
  // Focus arriving on a wholly selected text shows no position.
  other->setFocus();
  edit->selectAll();
  QApplication::processEvents();
  // The focus events are sent by hand, so the checks do not depend on the window system giving
  // this window the focus.
  QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &in);
  EXPECT_EQ(col.text(), "");
  EXPECT_EQ(line.text(), "");
  EXPECT_FALSE(col_caption.isHidden());
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(edit, &out);
  EXPECT_TRUE(col_caption.isHidden());
}

}  // namespace
}  // namespace kvq::sheets
