// The Find, Replace and options dialogs and the shared histories.
#include "editor_fixture.h"

#include <QListWidget>

// Each pass uses a fresh dialog, so the shared history is what links the two searches. Starting
// from "older", the first pass puts "target" in front, and the second must find it there rather
// than add it again.
TEST_F(EditorTest, SearchingTheSameTextTwiceLeavesOneHistoryEntryAtTheFront) {
  ZQAddToHistory(ZQFindHistory(), "older");
  for (int i = 0; i < 2; ++i) {
    CZQFindDlg dlg;
    dlg.show();
    zq::Control<QComboBox>(dlg, zq::IDC_FINDWHAT)->setEditText("target");
    dlg.PressButton(zq::IDC_FINDNEXT);
    EXPECT_EQ(dlg.result(), int(zq::IDC_FINDNEXT));
  }
  EXPECT_EQ(ZQFindHistory(), QStringList({"target", "older"}));
}

// An empty replacement is a real choice, since it deletes the match, so it has to enter the
// history like other text. The entry "earlier" shows that it goes in front and doesn't overwrite
// what was there.
TEST_F(EditorTest, AnEmptyReplaceTextGoesToTheFrontOfTheReplaceHistory) {
  ctrl->SetText("abc");
  ZQAddToHistory(ZQReplaceHistory(), "earlier");
  CZQReplaceDlg dlg(ctrl);
  dlg.InitDialog();
  zq::Control<QComboBox>(dlg, zq::IDC_FINDWHAT)->setEditText("b");
  zq::Control<QComboBox>(dlg, zq::IDC_REPLACEWITH)->setEditText("");
  dlg.PressButton(zq::IDC_REPLACE);
  EXPECT_EQ(ZQReplaceHistory(), QStringList({"", "earlier"}));
}

TEST_F(EditorTest, ReplaceDialogScopeFollowsTheSelection) {
  ctrl->SetText("one\ntwo\nthree");
  // The lines start at 0, 4 and 8, so 2 to 6 takes "e", the break and "tw". A selection that
  // crosses a break opens the dialog in selection scope, where Find Next and Replace are disabled
  // and Replace All is the default.
  ctrl->SetSel(2, 6);  // two lines
  CZQReplaceDlg* seen = nullptr;
  // The function stands in for the modal loop, and its IDCANCEL ends the dialog without a change.
  // The pointer it stores is later compared with null but not followed, because it proves just
  // that the dialog was opened.
  OnDialog([&](QDialog& d) {
    auto& dlg = dynamic_cast<CZQReplaceDlg&>(d);
    dlg.show();
    seen = &dlg;
    EXPECT_TRUE(zq::Control<QRadioButton>(dlg, zq::IDC_SCOPE_SELECTION)->isChecked());
    EXPECT_EQ(dlg.DefaultButton(), zq::IDC_REPLACEALL);
    EXPECT_FALSE(zq::Control<QPushButton>(dlg, zq::IDC_FINDNEXT)->isEnabled());
    EXPECT_FALSE(zq::Control<QPushButton>(dlg, zq::IDC_REPLACE)->isEnabled());
    return int(zq::IDCANCEL);
  });
  ctrl->Replace();
  ASSERT_NE(seen, nullptr);
  // An empty selection can't serve as a scope, so that button is disabled and the search falls
  // back to the whole file.
  ctrl->SetSel(1, 1);
  seen = nullptr;
  OnDialog([&](QDialog& d) {
    auto& dlg = dynamic_cast<CZQReplaceDlg&>(d);
    dlg.show();
    seen = &dlg;
    EXPECT_FALSE(zq::Control<QRadioButton>(dlg, zq::IDC_SCOPE_SELECTION)->isEnabled());
    EXPECT_TRUE(zq::Control<QRadioButton>(dlg, zq::IDC_SCOPE_FILE)->isChecked());
    EXPECT_EQ(dlg.DefaultButton(), zq::IDC_FINDNEXT);
    return int(zq::IDCANCEL);
  });
  ctrl->Replace();
  EXPECT_NE(seen, nullptr);
}

TEST_F(EditorTest, AFindNextThatFindsNothingMakesCancelTheDefault) {
  ctrl->SetText("alpha beta");
  CZQReplaceDlg dlg(ctrl);
  dlg.InitDialog();
  zq::Control<QComboBox>(dlg, zq::IDC_FINDWHAT)->setEditText("gamma");
  EXPECT_EQ(dlg.PressButton(zq::IDC_FINDNEXT), 0);
  EXPECT_EQ(dlg.DefaultButton(), unsigned(zq::IDCANCEL));
  EXPECT_EQ(prompts.beeps(), 1);
  zq::Control<QComboBox>(dlg, zq::IDC_FINDWHAT)->setEditText("beta");  // an edit resets it
  EXPECT_EQ(dlg.DefaultButton(), zq::IDC_FINDNEXT);
  EXPECT_EQ(dlg.PressButton(zq::IDC_FINDNEXT), 1);
  // "beta" starts at 6 in "alpha beta" and has four characters. With a match selected, the default
  // button moves on to Replace.
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{6, 10}));
  EXPECT_EQ(dlg.DefaultButton(), zq::IDC_REPLACE);
}

TEST_F(EditorTest, ReselectingACategoryShowsTheNearestPaletteColour) {
  CZQEditorOptionsDlg dlg;
  // The colour is set before InitDialog, which fills the list from it. It needn't equal a palette
  // entry, as the nearest one is shown.
  dlg.m_colors[0].clr = ZQ_RGB(250, 10, 5);
  dlg.InitDialog();
  auto* colours = zq::Control<QComboBox>(dlg, zq::IDC_COLORS);
  EXPECT_EQ(colours->count(), 20);
  EXPECT_EQ(colours->currentIndex(), 13);  // red
  dlg.SelectCategory(0);
  dlg.ChooseColor(4);  // navy
  // Going to another category and back makes the dialog work the index out again from the stored
  // colour, so the choice of 4 must have been kept there.
  dlg.SelectCategory(1);
  dlg.SelectCategory(0);
  EXPECT_EQ(colours->currentIndex(), 4);
  EXPECT_EQ(zq::NearestPaletteIndex(ZQ_RGB(130, 130, 130)), 12);
  EXPECT_EQ(zq::NearestPaletteIndex(ZQ_RGB(0, 0, 0)), 0);
  auto* categories = zq::Control<QListWidget>(dlg, zq::IDC_CATEGORIES);
  ASSERT_EQ(categories->count(), 11);
  EXPECT_EQ(categories->item(10)->text(), "User Defined 2");
}

TEST_F(EditorTest, OptionsDialogEnablesKeywordCaseWithSyntaxColoringAndShowsPoints) {
  CZQEditorOptionsDlg dlg;
  dlg.m_fontFace = "Courier New";
  // A negative height gives the size in pixels, here 16.
  dlg.m_nFontHeight = -16;
  dlg.m_bSyntaxColoring = 0;
  dlg.InitDialog();
  EXPECT_FALSE(zq::Control<QCheckBox>(dlg, zq::IDC_KEYWORDCASE)->isEnabled());
  zq::Control<QCheckBox>(dlg, zq::IDC_SYNTAXCOLORING)->click();
  EXPECT_TRUE(zq::Control<QCheckBox>(dlg, zq::IDC_KEYWORDCASE)->isEnabled());
  const int dpi = dlg.logicalDpiY();
  // Pixels become points at 72 to the inch, and adding half the dpi rounds to the nearest. At 96
  // dpi this is (1152 + 48) / 96 = 12.
  EXPECT_EQ(dlg.FontLabel(), QString("Courier New, %1 pt").arg((16 * 72 + dpi / 2) / dpi));
  kvq::platform::ScriptedPrompts script;
  QFont chosen("Liberation Mono");
  chosen.setPixelSize(20);
  script.chooseFontNext(chosen);
  dlg.OnFont();
  EXPECT_EQ(dlg.m_fontFace, "Liberation Mono");
  EXPECT_EQ(dlg.m_nFontHeight, -20);
  ASSERT_EQ(script.calls().size(), 1u);
}
