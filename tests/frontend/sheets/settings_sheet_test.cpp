// The Settings sheet's pages over a store of the settings groups.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>

#include "platform/prompts.h"
#include "sheets/modal.h"
#include "sheets/option_settings.h"

namespace kvq::sheets {
namespace {

// The groups in memory; writes are counted.
class FakeStore : public SettingsStore {
 public:
  // Gives every editor type a record whose type field equals its key, so the map is complete
  // before a sheet reads it.
  FakeStore() {
    for (const QString& t : EditorTypes()) editor[t].type = t;
  }
  // Reads hand out copies, so a change made in the sheet reaches the store only through a Write
  // call.
  GeneralSettings ReadGeneral() override { return general; }
  bool WriteGeneral(const GeneralSettings& v) override {
    general = v;
    ++writes;
    return true;
  }
  ServerSettings ReadServer() override { return server; }
  bool WriteServer(const ServerSettings& v) override {
    server = v;
    ++writes;
    return true;
  }
  // The order is that of the Editor page's tabs: "*" comes fifth and is the tab at index 4,
  // labelled "Default".
  QStringList EditorTypes() override { return {"KVQ", "PH1", "PH2", "PH3", "*"}; }
  std::map<QString, EditorTypeRecord> ReadEditor() override { return editor; }
  bool WriteEditor(const std::map<QString, EditorTypeRecord>& r) override {
    editor = r;
    ++writes;
    return true;
  }
  GeneralSettings general;
  ServerSettings server;
  std::map<QString, EditorTypeRecord> editor;
  // Counts the writes of all three groups together, so 0 proves that nothing at all was stored.
  int writes = 0;
};

class SettingsSheetTest : public testing::Test {
 protected:
  // The handler set in show() refers to that call's sheet and step, which are gone once it
  // returns; clearing it keeps a later test from calling it.
  ~SettingsSheetTest() override { SetModalHandler({}); }
  // Shows the sheet; the step works on it and presses a button.
  int show(const std::function<void(CpsOptionSettings&)>& step) {
    // Each call builds a new sheet over the same store, so tests set up the store first and read
    // the outcome from it afterwards. DoModal runs the handler, and the button pressed in the step
    // decides the result. A failed ASSERT in a step leaves only the step, not the test.
    CpsOptionSettings sheet(store);
    SetModalHandler([&](QDialog&) {
      step(sheet);
      return sheet.result();
    });
    return sheet.DoModal();
  }
  FakeStore store;
  platform::ScriptedPrompts prompts;
};

TEST_F(SettingsSheetTest, CentreReplacesMaximizeAndStoresModeTwo) {
  store.general.appPlacement = 1;
  EXPECT_EQ(show([](CpsOptionSettings& s) {
              CppSettingGeneral& g = s.General();
              EXPECT_TRUE(g.Box(CppSettingGeneral::IDC_APP_MAX)->isChecked());
              g.Box(CppSettingGeneral::IDC_APP_CENTER)->click();
              EXPECT_FALSE(g.Box(CppSettingGeneral::IDC_APP_MAX)->isChecked());
              EXPECT_TRUE(g.Box(CppSettingGeneral::IDC_APP_CENTER)->isChecked());
              EXPECT_TRUE(s.ApplyButton()->isEnabled());
              // Unchecking changes no other box.
              g.Box(CppSettingGeneral::IDC_DOC_MAX)->click();
              EXPECT_FALSE(g.Box(CppSettingGeneral::IDC_DOC_MAX)->isChecked());
              s.PressOK();
            }),
            QDialog::Accepted);
  EXPECT_EQ(store.general.appPlacement, 2);
  // With the document maximize box cleared and the centre box untouched, the stored mode is 0.
  EXPECT_EQ(store.general.childPlacement, 0);
}

TEST_F(SettingsSheetTest, DocumentModeFiveShowsCentre) {
  store.general.childPlacement = 5;
  show([](CpsOptionSettings& s) {
    EXPECT_TRUE(s.General().Box(CppSettingGeneral::IDC_DOC_CENTER)->isChecked());
    EXPECT_FALSE(s.General().Box(CppSettingGeneral::IDC_DOC_MAX)->isChecked());
    s.PressCancel();
  });
  // Showing mode 5 as a checked centre box must not by itself cause a write when the sheet is
  // cancelled.
  EXPECT_EQ(store.writes, 0);
}

TEST_F(SettingsSheetTest, DefaultTabWidthIsWrittenWithoutSwitchingTabs) {
  show([](CpsOptionSettings& s) {
    ASSERT_TRUE(s.SetActivePage(1));
    CppSettingEditor& e = s.Editor();
    ASSERT_EQ(e.Tabs()->count(), 5);
    EXPECT_EQ(e.Tabs()->tabText(4), "Default");
    // The width is typed after this last tab change, so OK has to collect the current tab's edit
    // itself. Only the "*" record may take the 8; "KVQ" keeps 4.
    e.Tabs()->setCurrentIndex(4);
    e.TabWidthEdit()->setText("8");
    s.PressOK();
  });
  EXPECT_EQ(store.editor["*"].tabWidth, 8);
  EXPECT_EQ(store.editor["KVQ"].tabWidth, 4);
}

TEST_F(SettingsSheetTest, TabWidthArrowsStayWithinOneToSixteen) {
  show([](CpsOptionSettings& s) {
    ASSERT_TRUE(s.SetActivePage(1));
    QLineEdit* width = s.Editor().TabWidthEdit();
    QToolButton *up = nullptr, *down = nullptr;
    // The arrows have no accessor, so they are found among the children of the edit's parent and
    // told apart by arrow direction.
    for (QToolButton* b : width->parentWidget()->findChildren<QToolButton*>()) {
      if (b->arrowType() == Qt::UpArrow) up = b;
      if (b->arrowType() == Qt::DownArrow) down = b;
    }
    ASSERT_TRUE(up && down);
    // A width typed beyond int's range is as wide as can be.
    for (const char* typed : {"99999999999", "2147483647"}) {
      // The first text does not fit an int at all, and the second is the largest int, where adding
      // 1 would overflow. Both must end at 16.
      width->setText(typed);
      up->click();
      EXPECT_EQ(width->text(), "16") << typed;
    }
    // 0 is already below the range, so Down has to lift it to 1 instead of going on to -1.
    width->setText("0");
    down->click();
    EXPECT_EQ(width->text(), "1");
    s.PressCancel();
  });
}

TEST_F(SettingsSheetTest, SameFaceOtherSizeMarksThePageModified) {
  QFont chosen(QStringLiteral("Courier New"));
  chosen.setPointSize(14);
  // The answer is queued before the sheet opens; OnChangeFont then receives it in place of a
  // user's choice.
  prompts.chooseFontNext(chosen);
  show([&](CpsOptionSettings& s) {
    ASSERT_TRUE(s.SetActivePage(1));
    CppSettingEditor& e = s.Editor();
    EXPECT_FALSE(s.ApplyButton()->isEnabled());
    e.OnChangeFont();
    EXPECT_TRUE(s.ApplyButton()->isEnabled());
    // The family is taken from the font object, so the expected text matches whatever name it
    // reports.
    EXPECT_EQ(e.FontText()->text(), QStringLiteral("%1, 14 pt").arg(chosen.family()));
    s.PressOK();
  });
  // No tab was changed, so the new size belongs to the first type, "KVQ".
  EXPECT_EQ(store.editor["KVQ"].size, 14);
}

TEST_F(SettingsSheetTest, ApplyThenCancelKeepsWhatApplyWrote) {
  EXPECT_EQ(show([](CpsOptionSettings& s) {
              ASSERT_TRUE(s.SetActivePage(2));
              s.Server().Box(CppSettingServer::IDC_HIDE2)->click();
              EXPECT_TRUE(s.PressApply());
              EXPECT_FALSE(s.ApplyButton()->isEnabled());
              // This click comes after Apply, so Cancel must drop it, while the console box
              // applied before stays stored as hideConsole[1].
              s.Server().Box(CppSettingServer::IDC_MULTIPLE)->click();
              s.PressCancel();
            }),
            QDialog::Rejected);
  EXPECT_FALSE(store.server.hideConsole[0]);
  EXPECT_TRUE(store.server.hideConsole[1]);
  EXPECT_FALSE(store.server.openMultipleCmd);
}

TEST_F(SettingsSheetTest, OkWritesOnlyThePagesShown) {
  show([](CpsOptionSettings& s) { s.PressOK(); });
  // General is the page shown first, and OK writes it even though nothing was changed; the Editor
  // and Server pages were never activated and add no write.
  EXPECT_EQ(store.writes, 1);  // the General page alone
}

}  // namespace
}  // namespace kvq::sheets
