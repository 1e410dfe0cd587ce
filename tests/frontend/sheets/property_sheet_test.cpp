// The page pattern: pages are built when their sheet is shown, initialised
// when first shown, load when activated, store when left; a page that
// refuses to be left stays.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QLineEdit>
#include <QRadioButton>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include "sheets/modal.h"
#include "sheets/property_sheet.h"

namespace kvq::sheets {
namespace {

// A page over one integer of a "model".
class ValuePage : public CPropertyPage {
 public:
  ValuePage(int& value, const QString& caption) : CPropertyPage(1, caption), value_(value) {}
  bool OnSetActive() override {
    edit->setText(QString::number(value_));
    ++activations;
    return true;
  }
  bool OnKillActive() override {
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    if (!ok) return false;  // refused: the page stays
    value_ = v;
    return true;
  }
  bool OnInitDialog() override {
    ++inits;
    return true;
  }
  QLineEdit* edit = nullptr;
  QTableWidget* table = nullptr;  // takes Ctrl+Tab itself
  QButtonGroup* choice = nullptr;  // three option buttons
  int builds = 0, inits = 0, activations = 0;

 protected:
  void BuildControls() override {
    ++builds;
    edit = new QLineEdit(this);
    table = new QTableWidget(2, 2, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit);
    layout->addWidget(table);
    choice = new QButtonGroup(this);
    for (int k = 0; k < 3; ++k) {
      auto* radio = new QRadioButton(QStringLiteral("Option %1").arg(k), this);
      choice->addButton(radio, k);
      layout->addWidget(radio);
    }
    choice->button(1)->setChecked(true);
  }

 private:
  int& value_;
};

class TwoPageSheet : public CPropertySheet {
 public:
  TwoPageSheet(int& a, int& b) : CPropertySheet("Sheet"), first(a, "First"), second(b, "Second") {}
  ~TwoPageSheet() override { RemoveAllPages(); }
  ValuePage first, second;

 protected:
  void AddPages() override {
    if (GetPageCount() == 0) {
      AddPage(&first);
      AddPage(&second);
    }
    HeaderFlags() |= PSH_NOAPPLYNOW;
  }
};

TEST(PropertySheetTest, PagesAreBuiltLazilyLoadOnActivateAndStoreOnLeave) {
  int a = 1, b = 2;
  TwoPageSheet sheet(a, b);
  SetModalHandler([&](QDialog&) {
    EXPECT_EQ(sheet.first.builds, 1);
    // Every page's controls exist to size the sheet; a page not shown yet
    // is not initialised.
    EXPECT_EQ(sheet.second.builds, 1);
    EXPECT_EQ(sheet.second.inits, 0);
    EXPECT_FALSE(sheet.ApplyButton()->isVisible());
    sheet.first.edit->setText("10");
    EXPECT_TRUE(sheet.SetActivePage(1));
    EXPECT_EQ(a, 10);
    EXPECT_EQ(sheet.second.edit->text(), "2");
    sheet.PressCancel();
    return sheet.result();
  });
  EXPECT_EQ(sheet.DoModal(), QDialog::Rejected);
  // What the first page stored stays after Cancel; the second stored nothing.
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 2);

  // The next showing uses the same pages: built once, initialised again.
  SetModalHandler([&](QDialog&) {
    sheet.first.edit->setText("11");
    EXPECT_TRUE(sheet.PressOK());
    return sheet.result();
  });
  EXPECT_EQ(sheet.DoModal(), QDialog::Accepted);
  SetModalHandler({});
  EXPECT_EQ(a, 11);
  EXPECT_EQ(sheet.first.builds, 1);
  EXPECT_EQ(sheet.first.inits, 2);
}

TEST(PropertySheetTest, RefusingPageKeepsItselfActiveAndTheSheetOpen) {
  int a = 1, b = 2;
  TwoPageSheet sheet(a, b);
  SetModalHandler([&](QDialog&) {
    sheet.first.edit->setText("not a number");
    EXPECT_FALSE(sheet.SetActivePage(1));
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    // A click on the other tab is refused the same way.
    sheet.TabBar()->setCurrentIndex(1);
    EXPECT_EQ(sheet.TabBar()->currentIndex(), 0);
    EXPECT_EQ(sheet.GetActiveIndex(), 0);
    EXPECT_FALSE(sheet.PressOK());
    EXPECT_TRUE(sheet.isVisible() || sheet.result() != QDialog::Accepted);
    sheet.first.edit->setText("5");
    EXPECT_TRUE(sheet.PressOK());
    return sheet.result();
  });
  EXPECT_EQ(sheet.DoModal(), QDialog::Accepted);
  SetModalHandler({});
  EXPECT_EQ(a, 5);
  EXPECT_EQ(sheet.second.inits, 0);
  EXPECT_EQ(sheet.second.activations, 0);
}

// The keys of a tabbed dialog change pages from wherever the focus is, as
// far as the page left allows; past the last page comes the first.
TEST(PropertySheetTest, CtrlTabAndCtrlPageKeysChangePages) {
  int a = 1, b = 2;
  TwoPageSheet sheet(a, b);
  SetModalHandler([&](QDialog&) {
    struct Key {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
      int page;
    };
    const Key keys[] = {{Qt::Key_Tab, Qt::ControlModifier, 1},
                        {Qt::Key_Tab, Qt::ControlModifier, 0},
                        {Qt::Key_PageDown, Qt::ControlModifier, 1},
                        {Qt::Key_PageUp, Qt::ControlModifier, 0},
                        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 1}};
    bool in_table = false;
    for (const Key& k : keys) {
      ValuePage& from = sheet.GetActiveIndex() == 0 ? sheet.first : sheet.second;
      QTest::keyClick(in_table ? static_cast<QWidget*>(from.table) : from.edit, k.key, k.mods);
      in_table = !in_table;
      EXPECT_EQ(sheet.GetActiveIndex(), k.page) << k.key;
      EXPECT_EQ(sheet.TabBar()->currentIndex(), k.page);
    }
    // A page that refuses to be left keeps the keys from leaving it.
    sheet.second.edit->setText("not a number");
    QTest::keyClick(sheet.second.edit, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    sheet.PressCancel();
    return sheet.result();
  });
  sheet.DoModal();
  SetModalHandler({});
}

// Tab reaches a group of option buttons at its checked button only (the
// others are no Tab stops): Space there cannot change the choice by mistake.
TEST(PropertySheetTest, OnlyTheCheckedOptionButtonIsATabStop) {
  int a = 1, b = 2;
  TwoPageSheet sheet(a, b);
  SetModalHandler([&](QDialog&) {
    QButtonGroup& group = *sheet.first.choice;
    const auto stops = [&] {
      std::vector<bool> out;
      for (int k = 0; k < 3; ++k) out.push_back(group.button(k)->focusPolicy() & Qt::TabFocus);
      return out;
    };
    EXPECT_EQ(stops(), (std::vector<bool>{false, true, false}));
    group.button(2)->click();
    EXPECT_EQ(stops(), (std::vector<bool>{false, false, true}));
    // The buttons stay reachable by a click.
    EXPECT_TRUE(group.button(0)->focusPolicy() & Qt::ClickFocus);
    sheet.PressCancel();
    return sheet.result();
  });
  sheet.DoModal();
  SetModalHandler({});
}

}  // namespace
}  // namespace kvq::sheets
