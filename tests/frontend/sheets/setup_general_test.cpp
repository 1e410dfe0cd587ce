// The Setup General sheet: job description, model and response pages.
#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QButtonGroup>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QLabel>
#include <QLineEdit>
#include <QTextBlock>

#include <algorithm>
#include <memory>

#include "setup_fixture.h"
#include "sheets/line_col_edit.h"
#include "sheets/setup_general.h"
#include "sheets/spin_edit.h"

namespace kvq::sheets {
namespace {

class GeneralSheetTest : public SetupSheetTest {
 protected:
  // The Response page, shown in the active sheet.
  static CppGenResponse& ShownResponse(CpsSetupGeneral& sheet) {
    sheet.SetActivePage(2);
    Visible(sheet);
    QApplication::setActiveWindow(&sheet);
    return sheet.response;
  }
};

TEST_F(GeneralSheetTest, TitleLinesLoadStoreAndCheck) {
  Parse(SmallJob());
  def.arrTitle = {"ONLY LINE", ""};
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenJobDescription& p = sheet.job;
    // The load ends the text with a line break: the empty third line passes.
    EXPECT_EQ(p.title->toPlainText().toStdString(), "ONLY LINE\n\n");
    EXPECT_TRUE(p.CheckTitle());
    p.title->setPlainText(QString(78, QLatin1Char('x')) + "\nSECOND");
    EXPECT_TRUE(p.CheckTitle());
    p.title->setPlainText("FIRST\n" + QString(79, QLatin1Char('y')));
    EXPECT_FALSE(p.CheckTitle());
    EXPECT_EQ(Boxes().back(), "Line Length Exceeded|Line 2 is more than 78 characters");
    p.title->setPlainText("ONE\nTWO\nTHREE");
    EXPECT_FALSE(p.CheckTitle());
    EXPECT_EQ(Boxes().back(), "Title Limit|The title is limited to 2 lines only");
    p.title->setPlainText("NEW TITLE");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.arrTitle, (std::vector<std::string>{"NEW TITLE", ""}));
  def.arrTitle = {"", ""};
  Show(sheet, [&] { EXPECT_TRUE(sheet.job.title->toPlainText().isEmpty()); });
}

TEST_F(GeneralSheetTest, ReferenceGroupFollowsTheGroups) {
  Parse(SmallJob());
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenJobDescription& p = sheet.job;
    EXPECT_FALSE(p.reference->isEnabled());
    p.ngroup->setText("3");
    EXPECT_TRUE(p.reference->isEnabled());
    EXPECT_EQ(p.reference_max, 3);
    p.reference->setText("4");
    EXPECT_FALSE(sheet.PressOK());
    EXPECT_EQ(LastTitle(), "Invalid Reference Group Value");
    EXPECT_NE(Boxes().back().find("between 0 (all groups together) and 3 for the Reference Group"),
              std::string::npos);
    // REFerence = 0 (every group together) is a reference the programs take.
    p.reference->setText("0");
    EXPECT_TRUE(sheet.PressOK());
    EXPECT_EQ(def.cmdCalib.iReference, 0);
    p.reference->setText("2");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.cmdInput.iNGroup, 3);
  EXPECT_EQ(def.cmdCalib.iReference, 2);
  model::CKVQDef again;
  def.cmdCalib.iReference = 0;
  Rebuild(again);
  EXPECT_EQ(again.cmdCalib.iReference, 0);
  Show(sheet, [&] {
    EXPECT_EQ(sheet.job.reference->text(), "0");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.cmdCalib.iReference, 0);
}

TEST_F(GeneralSheetTest, CountFieldsSpinWithinTheirRanges) {
  Parse(SmallJob(5, 2, "", ", NGRoup = 2"));
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenJobDescription& p = sheet.job;
    // Every count is a spin box named by its edit, stepping over 1 to 32767.
    for (auto [id, spin_id] : {std::pair{1004, 1010}, {1007, 1011}, {1008, 1012}, {1009, 1013}}) {
      auto* spin = p.findChild<CSpinEdit*>(QString::number(id));
      ASSERT_NE(spin, nullptr) << id;
      EXPECT_EQ(spin->SpinId(), spin_id);
      EXPECT_EQ(std::pair(spin->Low(), spin->High()), std::pair(1, 32767)) << id;
    }
    p.ntest->setText("32766");
    p.ntest->stepBy(1);
    p.ntest->stepBy(1);
    EXPECT_EQ(p.ntest->text().toStdString(), "32767");
    p.ntest->setText("3");
    p.ntest->stepBy(-5);
    EXPECT_EQ(p.ntest->text().toStdString(), "1");
    // Only the number of items speeds up when its arrow is held.
    const std::pair<int, int> steps[] = {{0, 1}, {1000, 1}, {2000, 5}, {3500, 10}, {4000, 50}, {9000, 100}};
    for (const auto& [held, step] : steps) EXPECT_EQ(p.ntotal->StepAfter(held), step) << held;
    EXPECT_EQ(p.nform->StepAfter(9000), 1);
    // The reference spin reaches the number of groups.
    EXPECT_EQ(p.reference->High(), 2);
    p.ngroup->setText("3");
    EXPECT_EQ(p.reference->High(), 3);
    p.reference->setText("2");
    p.reference->stepBy(5);
    EXPECT_EQ(p.reference->text().toStdString(), "3");
    // A number typed outside the range stays as typed when the field is
    // left: the page refuses it when it is left.
    Visible(sheet);
    QApplication::setActiveWindow(&sheet);
    p.ntotal->setFocus();
    p.ntotal->Edit()->selectAll();
    QTest::keyClicks(p.ntotal->Edit(), "0");
    p.ntest->setFocus();
    EXPECT_EQ(p.ntotal->text().toStdString(), "0");
    EXPECT_FALSE(sheet.PressOK());
    EXPECT_EQ(Boxes().back(), "Kavro-QX|Please enter an integer between 1 and 32767.");
    sheet.PressCancel();
  });
  CppGenResponse* response = nullptr;
  Show(sheet, [&] {
    sheet.SetActivePage(2);
    response = &sheet.response;
    EXPECT_EQ(response->nalt->SpinId(), 1035);
    EXPECT_EQ(std::pair(response->nalt->Low(), response->nalt->High()), std::pair(1, 32767));
  });
}

TEST_F(GeneralSheetTest, CountsBelowOneNeverReachTheModel) {
  Parse(SmallJob());
  CpsSetupGeneral sheet;
  struct Case {
    CSpinEdit* CppGenJobDescription::*field;
    const char* text;
  };
  for (const Case& c : {Case{&CppGenJobDescription::ntotal, "0"}, Case{&CppGenJobDescription::ntest, "-1"},
                        Case{&CppGenJobDescription::nform, "0"}, Case{&CppGenJobDescription::ngroup, "0"},
                        Case{&CppGenJobDescription::ntotal, "x"}}) {
    prompts.clear();
    Show(sheet, [&] {
      (sheet.job.*c.field)->setText(QString::fromLatin1(c.text));
      EXPECT_FALSE(sheet.PressOK()) << c.text;
      sheet.PressCancel();
    });
    ASSERT_EQ(prompts.messages().size(), 1u);
    EXPECT_TRUE(prompts.messages()[0].text.startsWith("Please enter an integer")) << c.text;
    EXPECT_EQ(def.cmdInput.iNTotal, 5);
    EXPECT_EQ(def.cmdGlobal.iNTest, 1);
    EXPECT_EQ(def.cmdInput.iNForm, 1);
    EXPECT_EQ(def.cmdInput.iNGroup, 1);
  }
}

TEST_F(GeneralSheetTest, ResponseCodesAgainstTheAlternatives) {
  Parse(SmallJob());
  struct Case {
    const char* codes;
    int nalt;
    const char* title;  // empty: passes
    const char* after;  // the codes shown afterwards
  };
  const Case cases[] = {
      {"ABCD", 5, "", "ABCD"},
      {"ABCDE", 4, "Error: Response Alternative and Response Code Size", "ABCDE"},
      {"ABCA", 3, "Duplicate Response Code", "ABC"},
      {"ABCA", 4, "Duplicate Response Code", "ABCA"},
      {"ABAB", 3, "Error In Response Code", "ABAB"},
  };
  CpsSetupGeneral sheet;
  for (const Case& c : cases) {
    prompts.clear();
    prompts.answer(platform::Answer::Yes);
    Show(sheet, [&] {
      sheet.SetActivePage(2);
      CppGenResponse& p = sheet.response;
      p.nalt->setText(QString::number(c.nalt));
      p.codes->setMaxLength(100);
      p.codes->setText(QString::fromLatin1(c.codes));
      const bool left = sheet.PressOK();
      EXPECT_EQ(left, *c.title == 0) << c.codes;
      EXPECT_EQ(p.codes->text().toStdString(), c.after);
      if (!left) sheet.PressCancel();
    });
    EXPECT_EQ(LastTitle(), c.title) << c.codes << " " << c.nalt;
    if (c.nalt == 4 && std::string(c.codes) == "ABCA") {
      EXPECT_EQ(Boxes().back(),
                "Duplicate Response Code|There are duplicates in the response code you specified.  ");
    }
  }
  EXPECT_EQ(def.strResponseCodes, "ABCD");
  EXPECT_EQ(def.cmdInput.iNAlt, 5);
}

// Fewer alternatives never cut the codes the edit holds: typing stops at
// NALT characters, and leaving the page says that the sizes differ.
TEST_F(GeneralSheetTest, FewerAlternativesNeverCutTheCodes) {
  Parse(SmallJob(5, 2, "", ", NALt = 5"));
  def.strResponseCodes = "ABCDE";
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenResponse& p = ShownResponse(sheet);
    EXPECT_EQ(p.codes->text().toStdString(), "ABCDE");
    p.nalt->setText("4");
    p.codes->setFocus();  // the limit follows NALT now
    QApplication::processEvents();
    EXPECT_EQ(p.codes->text().toStdString(), "ABCDE");
    p.codes->end(false);
    QTest::keyClicks(p.codes, "F");
    EXPECT_EQ(p.codes->text().toStdString(), "ABCDE");  // no longer than it was
    EXPECT_EQ(prompts.beeps(), 1);
    EXPECT_FALSE(sheet.PressOK());
    EXPECT_EQ(Boxes().back(),
              "Error: Response Alternative and Response Code Size|The number of response "
              "alternative is 4, but there are 5 response codes (\"ABCDE\").");
    QTest::keyClick(p.codes, Qt::Key_Backspace);
    QTest::keyClicks(p.codes, "X");
    EXPECT_EQ(p.codes->text().toStdString(), "ABCD");  // at the limit: nothing more
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.strResponseCodes, "ABCD");
  EXPECT_EQ(def.cmdInput.iNAlt, 4);
}

// A paste from the edit's own menu and a drop keep the NALT limit that
// typing keeps: what would pass it is refused whole, with a beep.
TEST_F(GeneralSheetTest, PasteAndDropIntoTheCodesKeepTheLimit) {
  Parse(SmallJob(5, 2, "", ", NALt = 4"));
  def.strResponseCodes = "AB";
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenResponse& p = ShownResponse(sheet);
    p.codes->setFocus();
    QApplication::processEvents();
    p.codes->end(false);
    const auto paste_from_menu = [&](const QString& text) {
      QApplication::clipboard()->setText(text);
      std::unique_ptr<QMenu> menu(p.codes->createStandardContextMenu());
      for (QAction* a : menu->actions())
        if (a->text().startsWith(QStringLiteral("&Paste"))) a->trigger();
    };
    const auto drop = [&](const QString& text) {
      QMimeData mime;
      mime.setText(text);
      const QPoint at(p.codes->width() - 2, p.codes->height() / 2);
      QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(p.codes, &enter);
      QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(p.codes, &move);
      QDropEvent event(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(p.codes, &event);
    };
    paste_from_menu("CDE");
    EXPECT_EQ(p.codes->text().toStdString(), "AB");
    EXPECT_EQ(prompts.beeps(), 1);
    drop("XYZ");
    EXPECT_EQ(p.codes->text().toStdString(), "AB");
    EXPECT_EQ(prompts.beeps(), 2);
    paste_from_menu("C");
    EXPECT_EQ(p.codes->text().toStdString(), "ABC");
    drop("D");
    EXPECT_EQ(p.codes->text().toStdString(), "ABCD");
    drop("E");
    EXPECT_EQ(p.codes->text().toStdString(), "ABCD");
    EXPECT_EQ(prompts.beeps(), 3);
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.strResponseCodes, "ABCD");
}

// Lowering the groups to one switches the reference field off and brings
// it into range: the page can be left (it never sends the focus to a field
// the user cannot reach).
TEST_F(GeneralSheetTest, OneGroupLeavesNoReferenceOutOfRange) {
  Parse(SmallJob(5, 2, "", ", NGRoup = 2"));
  def.cmdCalib.iReference = 2;
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenJobDescription& p = sheet.job;
    EXPECT_TRUE(p.reference->isEnabled());
    EXPECT_EQ(p.reference->text().toStdString(), "2");
    p.ngroup->setText("1");
    EXPECT_FALSE(p.reference->isEnabled());
    EXPECT_EQ(p.reference->text().toStdString(), "1");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_TRUE(prompts.messages().empty()) << Boxes().front();
  EXPECT_EQ(def.cmdInput.iNGroup, 1);
  EXPECT_EQ(def.cmdCalib.iReference, 1);
}

// The caret's Line and Col windows keep their room while hidden: nothing on
// the page moves when the user starts typing into the title or the comment.
TEST_F(GeneralSheetTest, TheJobPageStaysStillWhileTheUserTypes) {
  Parse(SmallJob());
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenJobDescription& p = sheet.job;
    Visible(sheet);
    QApplication::setActiveWindow(&sheet);
    p.ntotal->setFocus();
    QApplication::processEvents();
    const auto where = [&](QWidget* w) { return w->mapTo(&sheet, QPoint()); };
    const QPoint comment = where(p.comment), items = where(p.ntotal);
    for (CLineColEdit* edit : {p.title, p.comment}) {
      edit->setFocus();
      QTest::keyClicks(edit, "TYPED");
      QApplication::processEvents();
      EXPECT_EQ(where(p.comment), comment);
      EXPECT_EQ(where(p.ntotal), items);
    }
    const auto captions = p.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(captions.begin(), captions.end(), [](QLabel* l) {
      return l->text() == "Line:" && l->isVisible();
    }));
  });
}

// A new job's one subtest holds items 1 to the total: a new total of items
// takes the subtest with it, and Build Syntax writes lengths that add up. A
// subtest of chosen items stays as it is.
TEST_F(GeneralSheetTest, TheOneSubtestFollowsTheTotalOfItems) {
  def.NewJob();
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    sheet.job.ntotal->setText("5");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.GetTestLength(0), 5);
  EXPECT_EQ(def.GetTestItem(0, 4), 5);
  model::CKVQDef again;
  const std::string text = Rebuild(again);
  EXPECT_NE(text.find(">LENGTH NITems = (5);"), std::string::npos) << text;
  EXPECT_NE(text.find("NTOtal = 5"), std::string::npos) << text;
  for (const auto& box : model_boxes.boxes) EXPECT_NE(box.caption, "Subtest Lengths");

  Parse(SmallJob(5));
  def.SetTestLength(0, 3, 0);
  def.SetTestItem(0, 2, 5);  // items 1, 2 and 5
  Show(sheet, [&] {
    sheet.job.ntotal->setText("6");
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_EQ(def.GetTestLength(0), 3);
}

TEST_F(GeneralSheetTest, CodesMustDifferIgnoringCase) {
  Parse(SmallJob());
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    sheet.SetActivePage(2);
    CppGenResponse& p = sheet.response;
    p.nalt->setText("3");
    p.codes->setText("ABC");
    p.not_presented->setText("a");
    EXPECT_FALSE(sheet.SetActivePage(0));
    EXPECT_EQ(Boxes().back(),
              "Duplicate Code Error|The character 'a' CANNOT be used to represent both "
              "Not-Presented Code and one of the Response Codes");
    p.not_presented->setText("N");
    p.omit->setText("n");
    EXPECT_FALSE(sheet.SetActivePage(0));
    EXPECT_EQ(Boxes().back(),
              "Duplicate Code Error|The character 'N' CANNOT be used to represent both "
              "Not-Presented Code and Omit Code");
    p.omit->setText("O");
    EXPECT_TRUE(sheet.SetActivePage(0));
  });
  EXPECT_EQ(def.chNotPresented, 'N');
  EXPECT_EQ(def.chOmit, 'O');
}

TEST_F(GeneralSheetTest, SpecialModelThePageCannotShowIsKept) {
  Parse(SmallJob(5, 2, "", ", NGRoup = 2, DIF, DRIft"));
  ASSERT_TRUE(def.cmdInput.bDif && def.cmdInput.bDrift);
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    sheet.SetActivePage(1);
    EXPECT_EQ(sheet.model.special->checkedId(), -1);
    EXPECT_TRUE(sheet.PressOK());
  });
  EXPECT_TRUE(def.cmdInput.bDif && def.cmdInput.bDrift);
}

TEST_F(GeneralSheetTest, PagesThenBuildSyntaxRoundTrip) {
  Parse(SmallJob());
  CpsSetupGeneral sheet;
  Show(sheet, [&] {
    CppGenJobDescription& j = sheet.job;
    j.title->setPlainText("ROUND TRIP\nOF THE GENERAL SHEET");
    j.ntotal->setText("8");
    j.ngroup->setText("2");
    j.reference->setText("2");
    sheet.SetActivePage(1);
    sheet.model.nparm->button(2)->setChecked(true);
    sheet.model.metric->button(1)->setChecked(true);
    sheet.SetActivePage(2);
    sheet.response.nalt->setText("4");
    sheet.response.codes->setText("ABCD");
    sheet.response.omits->button(1)->setChecked(true);
    sheet.response.omit->setText("9");
    EXPECT_TRUE(sheet.PressOK());
  });
  // Without an omit key file the omit code does nothing: said once.
  ASSERT_EQ(prompts.messages().size(), 1u);
  EXPECT_EQ(LastTitle(), "Omit Code");
  model::CKVQDef again;
  Rebuild(again);
  EXPECT_EQ(again.arrTitle[0], "ROUND TRIP");
  EXPECT_EQ(again.arrTitle[1], "OF THE GENERAL SHEET");
  EXPECT_EQ(again.cmdInput.iNTotal, 8);
  EXPECT_EQ(again.cmdInput.iNGroup, 2);
  EXPECT_EQ(again.cmdCalib.iReference, 2);
  EXPECT_EQ(again.cmdGlobal.iNParm, 3);
  EXPECT_EQ(again.cmdGlobal.iLogistic, 1);
  EXPECT_EQ(again.cmdInput.iNAlt, 4);
  EXPECT_EQ(again.strResponseCodes, "ABCD");
  EXPECT_EQ(again.cmdGlobal.iOmits, 1);
  EXPECT_EQ(again.chOmit, '9');
}

// The omit code takes effect only through an omit key: set for a job without
// one, the page says so; with an omit key file named, nothing is said.
TEST_F(GeneralSheetTest, AnOmitCodeWithoutAnOmitKeyIsNamed) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key);
    Parse(SmallJob());
    if (key) def.cmdInput.strOFName = "omit.key";
    const std::size_t before = prompts.messages().size();
    CpsSetupGeneral sheet;
    Show(sheet, [&] {
      sheet.SetActivePage(2);
      sheet.response.omit->setText("9");
      EXPECT_TRUE(sheet.SetActivePage(0));
      // Left again unchanged, the page says nothing more.
      sheet.SetActivePage(2);
      EXPECT_TRUE(sheet.PressOK());
    });
    EXPECT_EQ(def.chOmit, '9');
    EXPECT_EQ(prompts.messages().size() - before, key ? 0u : 1u);
    if (!key) {
      EXPECT_EQ(LastTitle(), "Omit Code");
      EXPECT_NE(Boxes().back().find("only through an omit key"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace kvq::sheets
