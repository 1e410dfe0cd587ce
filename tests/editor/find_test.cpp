// Find, Find Next, Mark All, Replace, Replace All and the block operations.
#include "editor_fixture.h"
#include "support/modal_driver.h"

namespace {

// Runs the Find dialog with a text and presses one of its buttons.
std::function<int(QDialog&)> FindDialogPressing(const QString& what, unsigned button) {
  // The text and button are captured by value because the returned function is called after this
  // one has ended. It fills in the text afresh at every run, so one handler can serve several Find
  // calls.
  return [what, button](QDialog& d) {
    auto& dlg = dynamic_cast<CZQFindDlg&>(d);
    dlg.show();
    zq::Control<QComboBox>(dlg, zq::IDC_FINDWHAT)->setEditText(what);
    dlg.PressButton(button);
    return dlg.result();
  };
}

}  // namespace

TEST_F(EditorTest, FindDialogCyclesThroughTheTextThenBeepsThenStartsAgain) {
  ctrl->SetText("word other word third word");
  Caret(6);  // on the second word
  OnDialog(FindDialogPressing("word", zq::IDC_FINDNEXT));
  // "word" stands at 0, 11 and 22. From 6 the search takes 11 and 22, wraps to 0, and has then
  // been through the whole text. The fourth call beeps and leaves the selection at 0 to 4, and the
  // fifth begins a new round at 11.
  const std::vector<CHARRANGE> expected = {{11, 15}, {22, 26}, {0, 4}, {0, 4}, {11, 15}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ctrl->Find();
    EXPECT_EQ(ctrl->GetSel(), expected[i]) << "step " << i;
    // The beeps add up over the loop, so 1 at both of the last two steps means that the fifth call
    // made no sound.
    EXPECT_EQ(prompts.beeps(), i >= 3 ? 1 : 0) << "step " << i;
  }
}

TEST_F(EditorTest, FindNextKeyStartsTheNewCycleAtOnceWithoutBeeping) {
  ctrl->SetText("word other word third word");
  ZQGetEditState().strFind = "word";
  Caret(6);
  // The search key has no pause at the end of a round: after 0 to 4 the next press goes straight
  // to 11, where the dialog would first have beeped and stayed.
  const std::vector<CHARRANGE> expected = {{11, 15}, {22, 26}, {0, 4}, {11, 15}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Key(Qt::Key_F3);
    EXPECT_EQ(ctrl->GetSel(), expected[i]) << "step " << i;
  }
  EXPECT_EQ(prompts.beeps(), 0);
}

TEST_F(EditorTest, AnEmptyFindTextFindsNothingAnywhere) {
  ctrl->SetText("some text");
  Caret(2);
  ZQGetEditState().strFind = "";
  // The non-empty replacement would show up in the text if an empty find text were taken to match
  // at some position.
  ZQGetEditState().strReplace = "X";
  ctrl->FindNext();
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{2, 2}));
  EXPECT_FALSE(ctrl->FindTextA(&ZQGetEditState()));
  // The Find dialog ends as cancelled.
  OnDialog(FindDialogPressing("", zq::IDC_FINDNEXT));
  ctrl->Find();
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{2, 2}));
  CZQReplaceDlg dlg(ctrl);
  dlg.InitDialog();
  // A result of 0 means nothing was found or replaced, and the text compared below must be
  // untouched after both buttons.
  EXPECT_EQ(dlg.PressButton(zq::IDC_REPLACE), 0);
  EXPECT_EQ(dlg.PressButton(zq::IDC_REPLACEALL), 0);
  EXPECT_EQ(Text(), "some text");
}

// "Cat" is selected and "cat" is sought. Without match case the two are equal, so the selection
// becomes "dog" and the next match at 4 is selected. With match case "Cat" isn't a match, so
// nothing is replaced and the button just moves to the match at 4. Both runs end at 4 to 7 because
// "dog" is as long as "Cat".
TEST_F(EditorTest, ReplaceReplacesASelectionEqualToTheFindTextAsMatchCaseSays) {
  for (int matchCase : {0, 1}) {
    ctrl->SetText("Cat cat cat");
    ctrl->SetSel(0, 3);
    CZQReplaceDlg dlg(ctrl);
    dlg.m_strFind = "cat";
    dlg.InitDialog();
    zq::Control<QComboBox>(dlg, zq::IDC_FINDWHAT)->setEditText("cat");
    zq::Control<QComboBox>(dlg, zq::IDC_REPLACEWITH)->setEditText("dog");
    zq::Control<QCheckBox>(dlg, zq::IDC_MATCHCASE)->setChecked(matchCase);
    EXPECT_EQ(dlg.PressButton(zq::IDC_REPLACE), 1);
    EXPECT_EQ(Text(), matchCase ? "Cat cat cat" : "dog cat cat");
    EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{4, 7})) << matchCase;
    EXPECT_EQ(dlg.DefaultButton(), zq::IDC_REPLACE);
  }
}

TEST_F(EditorTest, ReplaceAllByATextContainingTheFindTextDoesNotLoop) {
  ctrl->SetText("a b a");
  CZQReplaceDlg dlg(ctrl);
  dlg.InitDialog();
  zq::Control<QComboBox>(dlg, zq::IDC_FINDWHAT)->setEditText("a");
  zq::Control<QComboBox>(dlg, zq::IDC_REPLACEWITH)->setEditText("aa");
  zq::Control<QCheckBox>(dlg, zq::IDC_WHOLEWORD)->setChecked(true);
  // The result is 1 for success and isn't a count, as two places are replaced here. Each "a" that
  // stood alone becomes "aa" once, and inserted text is not searched again.
  EXPECT_EQ(dlg.PressButton(zq::IDC_REPLACEALL), 1);
  EXPECT_EQ(Text(), "aa b aa");
  EXPECT_EQ(dlg.DefaultButton(), unsigned(zq::IDCANCEL));
  // The replacements are one undo step.
  ctrl->Undo();
  EXPECT_EQ(Text(), "a b a");
  // Setting the text left no undo step of its own, so a single Undo empties the history.
  EXPECT_FALSE(ctrl->CanUndo());
}

TEST_F(EditorTest, ReplaceAllInASelectionKeepsTheRestAndTheSelectionCoversTheChanges) {
  ctrl->SetText("x1 x2\nx3 x4\nx5 x6");
  // The matches inside are at 3, 6 and 9, while "x1" before and "x5 x6" after must stay. Each
  // replacement adds one character, so the end of the selection moves from 11 to 14.
  ctrl->SetSel(3, 11);  // "x2\nx3 x4"
  CZQReplaceDlg dlg(ctrl);
  // The scope fields are set by hand before InitDialog, since this dialog is built directly and
  // not opened through the control's Replace.
  dlg.m_bSelectionAllowed = 1;
  dlg.m_nScope = 1;
  dlg.InitDialog();
  zq::Control<QComboBox>(dlg, zq::IDC_FINDWHAT)->setEditText("x");
  zq::Control<QComboBox>(dlg, zq::IDC_REPLACEWITH)->setEditText("yy");
  EXPECT_EQ(dlg.PressButton(zq::IDC_REPLACEALL), 1);
  EXPECT_EQ(Text(), "x1 yy2\nyy3 yy4\nx5 x6");
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{3, 14}));
}

// Find and Replace open on the last find text, selected: what the user
// types is a new search, not the old text with more after it.
TEST_F(EditorTest, FindAndReplaceOpenOnTheLastFindTextSelected) {
  using kvq::test::ModalDriver;
  OnDialog([](QDialog& d) { return d.exec(); });  // the real dialogs
  ctrl->SetText("old new old new");
  ZQGetEditState().strFind = "old";
  ZQAddToHistory(ZQFindHistory(), "old");
  // Types into whatever has the focus, then presses a button.
  const auto type_and_press = [](const QString& keys, unsigned button,
                                 const QString& replacement = QString()) -> ModalDriver::Step {
    return [=](QWidget* w) {
      auto* dialog = qobject_cast<QDialog*>(w);
      QWidget* focus = QApplication::focusWidget();
      // Until the dialog holds the focus the step reports false and types nothing, so the keys
      // can't land in the editor or another window.
      if (!dialog || !focus || focus->window() != dialog) return false;
      // The keys go to the focused widget as a user's would. If the old text weren't selected,
      // "new" would be added to "old" instead of taking its place.
      QTest::keyClicks(focus, keys);
      // A null string means that no replacement was passed, which QString keeps apart from an
      // empty one, so the Find dialog is never asked for a field it may lack.
      if (!replacement.isNull())
        zq::Control<QComboBox>(*dialog, zq::IDC_REPLACEWITH)->setEditText(replacement);
      ModalDriver::Press(zq::Control<QPushButton>(*dialog, button));
      // The Replace dialog is closed by a queued call, which runs after the button's own handling
      // is done and lets exec() return. Naming the dialog as the context drops the call if the
      // dialog is destroyed first.
      if (dynamic_cast<CZQReplaceDlg*>(dialog))
        QTimer::singleShot(0, dialog, [dialog] { dialog->reject(); });
      return true;
    };
  };
  GiveFocus();
  Caret(0);
  {
    ModalDriver driver({type_and_press("new", zq::IDC_FINDNEXT)});
    ctrl->Find();
    EXPECT_TRUE(driver.AllStepsTaken());
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << driver.Unexpected().join("\n").toStdString();
  }
  EXPECT_EQ(ZQGetEditState().strFind, "new");
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{4, 7}));
  {
    ModalDriver driver({type_and_press("old", zq::IDC_REPLACEALL, "NEW")});
    ctrl->Replace();
    EXPECT_TRUE(driver.AllStepsTaken());
    EXPECT_TRUE(driver.Unexpected().isEmpty()) << driver.Unexpected().join("\n").toStdString();
  }
  // Both "old" words change although the first one lies before the selection at 4 to 7, so Replace
  // All covers the whole text and not just what follows the caret.
  EXPECT_EQ(Text(), "NEW new NEW new");
  EXPECT_EQ(prompts.beeps(), 0);
}

TEST_F(EditorTest, MarkAllBookmarksEachLineWithAMatchOnce) {
  ctrl->SetText("one two one\nnothing\ntwo one");
  OnDialog(FindDialogPressing("one", zq::IDC_MARKALL));
  ctrl->Find();
  CZQLINEFLAGSArray flags;
  ctrl->GetLineFlags(flags);
  // The first line holds "one" twice but gives one entry, and marking leaves the caret where it
  // was.
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_TRUE(ctrl->IsBookmark(0));
  EXPECT_FALSE(ctrl->IsBookmark(1));
  EXPECT_TRUE(ctrl->IsBookmark(2));
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{0, 0}));
}

TEST_F(EditorTest, WholeWordAndMatchCaseNarrowTheSearch) {
  const std::string text = "Item item items _item ITEM";
  EXPECT_EQ(zq::FindInText(text, 0, long(text.size()), "item", false, false), 0);
  EXPECT_EQ(zq::FindInText(text, 0, long(text.size()), "item", true, false), 5);
  // From 6 on, "items" fails because a letter follows the match and "_item" because the underscore
  // counts as part of a word, which leaves "ITEM" at 22. Adding match case rules that out too,
  // hence the -1 on the next line.
  EXPECT_EQ(zq::FindInText(text, 6, long(text.size()), "item", false, true), 22);
  EXPECT_EQ(zq::FindInText(text, 6, long(text.size()), "item", true, true), -1);
  // Upper and lower case are also matched for Latin-1 letters above 127, here 0xC9 and 0xE9.
  EXPECT_EQ(zq::FindInText("caf\xc9 CAF\xe9", 0, 9, "caf\xe9", false, false), 0);
  EXPECT_EQ(zq::FindInText("abc", 0, 3, "", false, false), -1);
  // Searching 1 to 5 misses both matches: the one at 0 starts too early and the one at 3 would end
  // at 6.
  EXPECT_EQ(zq::FindInText("abcabc", 1, 5, "abc", true, false), -1);  // must end inside
}

TEST_F(EditorTest, IndentingLinesIsOneUndoStepAndRedoIndentsThemAgain) {
  ctrl->SetText("a\nb\nc\nd");
  ctrl->SetSel(0, 6);  // ends at the start of line 4: three lines
  ctrl->IndentBlock();
  EXPECT_EQ(Text(), "\ta\n\tb\n\tc\nd");
  // Three tabs push the start of the last line from 6 to 9, but the new selection ends at 8,
  // before the break. Indenting again would therefore still leave "d" alone.
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{0, 8}));
  EXPECT_EQ(UndoSteps(), 1);
  ctrl->Undo();
  EXPECT_EQ(Text(), "a\nb\nc\nd");
  ctrl->Redo();
  EXPECT_EQ(Text(), "\ta\n\tb\n\tc\nd");
  ctrl->Undo();
  EXPECT_EQ(Text(), "a\nb\nc\nd");
}

TEST_F(EditorTest, AGroupLargerThanTheUndoLimitStillUndoesWhole) {
  std::string text;
  // The 60 lines mean 60 separate insertions in one group. If the limit dropped some of them, Undo
  // would leave part of the lines indented.
  for (int i = 0; i < 60; ++i) text += "line\n";
  ctrl->SetText(text);
  ctrl->SetSel(0, -1);
  ctrl->IndentBlock();
  ctrl->Undo();
  EXPECT_EQ(Text(), text);
}

TEST_F(EditorTest, OutdentRemovesATabOrUpToTabSizeBlanksAndATabAfterFewerBlanks) {
  ctrl->SetTabSize(4);
  // With tabs of 4, six blanks lose four and keep two. Two blanks and a tab fill a single tab stop
  // and go together, a line without indentation stays as it is, and a leading tab is removed
  // whole.
  ctrl->SetText("      six\n  \tmixed\nnone\n\ttab");
  ctrl->SetSel(0, -1);
  ctrl->OutdentBlock();
  EXPECT_EQ(Text(), "  six\nmixed\nnone\ntab");
}

TEST_F(EditorTest, CommentingTwiceDoesNotDoubleTheMarkerAndUncommentKeepsIndentation) {
  ctrl->SetText("  a\n\n?b");
  ctrl->SetSel(0, -1);
  ctrl->CommentBlock();
  EXPECT_EQ(Text(), "?  a\n?\n?b");  // empty lines too; without a formatter the marker is "?"
  ctrl->SetSel(0, -1);
  ctrl->CommentBlock();
  EXPECT_EQ(Text(), "?  a\n?\n?b");
  // The marker is found behind the indentation and taken out alone, so the blanks and the tab
  // before it stay. "z" has no marker and is left unchanged.
  ctrl->SetText("  ?x\n\t?y\nz");
  ctrl->SetSel(0, -1);
  ctrl->UncommentBlock();
  EXPECT_EQ(Text(), "  x\n\ty\nz");
}
