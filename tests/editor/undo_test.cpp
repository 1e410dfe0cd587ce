// The undo processor: steps, limit, redo tail, groups, enabling, tooltips.
#include "editor_fixture.h"

// A new edit cuts off whatever could still be redone. The undo that follows therefore goes from
// "x" straight to the empty text and never meets "first".
TEST_F(EditorTest, TypingAfterAnUndoDiscardsTheRedo) {
  Type("first");
  ctrl->Undo();
  EXPECT_TRUE(ctrl->CanRedo());
  Type("x");
  EXPECT_FALSE(ctrl->CanRedo());
  EXPECT_EQ(Text(), "x");
  ctrl->Undo();
  EXPECT_EQ(Text(), "");
}

TEST_F(EditorTest, OnlyTheLastFortyChangesCanBeUndone) {
  ctrl->SetText("");
  for (int i = 0; i < 41; ++i) {
    Caret(0);  // each change a step of its own
    ctrl->ReplaceSel("x");
  }
  // 41 insertions against a limit of 40 push out the oldest step. Its "x" can no longer be taken
  // back, which is why one "x" is left after 40 undos.
  EXPECT_EQ(UndoSteps(), 40);
  int undone = 0;
  while (ctrl->CanUndo()) {
    ASSERT_TRUE(ctrl->Undo());
    ++undone;
  }
  EXPECT_EQ(undone, 40);
  EXPECT_EQ(Text(), "x");
  EXPECT_FALSE(ctrl->Undo());
}

TEST_F(EditorTest, RedoIsEnabledOnlyAfterAnUndoAndItsTooltipSaysRedo) {
  Type("abc");
  CZQCmdUI ui;
  ui.id = zq::ID_EDIT_REDO;
  // The same ui object serves several queries, so each update has to write enabled afresh for the
  // id it is given.
  ASSERT_TRUE(view->OnUpdateCmdUI(ui));
  EXPECT_FALSE(ui.enabled);
  ui.id = zq::ID_EDIT_UNDO;
  ASSERT_TRUE(view->OnUpdateCmdUI(ui));
  EXPECT_TRUE(ui.enabled);
  ASSERT_TRUE(view->OnCmdMsg(zq::ID_EDIT_UNDO));
  ui.id = zq::ID_EDIT_REDO;
  view->OnUpdateCmdUI(ui);
  EXPECT_TRUE(ui.enabled);
  QString tip;
  ASSERT_TRUE(view->OnToolTipText(zq::ID_EDIT_REDO, tip));
  EXPECT_EQ(tip, "Redo");
  ASSERT_TRUE(view->OnToolTipText(zq::ID_EDIT_UNDO, tip));
  EXPECT_EQ(tip, "Undo");
}

TEST_F(EditorTest, UndoRestoresTheSelectionBeforeTheChangeAndDoesNotMarkModified) {
  ctrl->SetText("keep replace keep");
  // Positions 5 to 12 cover the word "replace". Undo selects it again, while redo leaves an empty
  // selection at 6, behind the "R".
  ctrl->SetSel(5, 12);
  Type("R");
  EXPECT_EQ(Text(), "keep R keep");
  // The flag is cleared after the edit, so if the undo set it again, the check below would see
  // that.
  ctrl->SetModified(false);
  ctrl->Undo();
  EXPECT_EQ(Text(), "keep replace keep");
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{5, 12}));
  EXPECT_FALSE(ctrl->IsModified());
  ctrl->Redo();
  EXPECT_EQ(Text(), "keep R keep");
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{6, 6}));
}

TEST_F(EditorTest, UndoAndRedoAcrossBlockOperationsAndPlainEdits) {
  ctrl->SetText("a\nb\nc");
  ctrl->SetSel(0, -1);
  ctrl->CommentBlock();   // group 1
  Caret(0);
  Type("X");              // a step of its own
  ctrl->SetSel(0, -1);
  ctrl->IndentBlock();    // group 2
  EXPECT_EQ(Text(), "\tX?a\n\t?b\n\t?c");
  // Each undo takes back one whole unit: first the three tabs, then the X, then the three comment
  // marks. The plain edit in between keeps its own place between the two groups.
  ctrl->Undo();
  EXPECT_EQ(Text(), "X?a\n?b\n?c");
  ctrl->Undo();
  EXPECT_EQ(Text(), "?a\n?b\n?c");
  ctrl->Undo();
  EXPECT_EQ(Text(), "a\nb\nc");
  ctrl->Redo();
  ctrl->Redo();
  ctrl->Redo();
  EXPECT_EQ(Text(), "\tX?a\n\t?b\n\t?c");
  EXPECT_FALSE(ctrl->CanRedo());
}

TEST_F(EditorTest, ProcessorGroupsUndoTogetherAndTheLimitDropsTheOldest) {
  // The command keeps a reference to the test's counter, so value is declared before proc and
  // outlives it.
  struct Counter : CZQCommand {
    explicit Counter(int& v) : value(v) {}
    bool Do() override { ++value; return true; }
    bool Undo() override { --value; return true; }
    int& value;
  };
  int value = 0;
  CZQCmdProc proc(3);
  proc.Submit(new Counter(value), true);
  proc.BeginOfGroup();
  proc.Submit(new Counter(value), true);
  proc.Submit(new Counter(value), true);
  proc.EndOfGroup();
  EXPECT_EQ(value, 3);
  // A group is undone as one, yet its members count singly: one command plus a group of two fill
  // the limit of 3.
  EXPECT_EQ(proc.GetCommands().size(), 3u);
  EXPECT_TRUE(proc.Undo(true));
  EXPECT_EQ(value, 1);
  EXPECT_TRUE(proc.Redo(true));
  EXPECT_EQ(value, 3);
  proc.Submit(new Counter(value), true);  // the fourth: the oldest goes
  EXPECT_EQ(proc.GetCommands().size(), 3u);
  while (proc.Undo(true)) {
  }
  // The fourth command brings the value to 4 and pushes out the first. Undoing the fourth gives 3,
  // undoing the group gives 1, and the dropped command's increment stays.
  EXPECT_EQ(value, 1);
}

// Replace All is one undo step of its own, however many replacements it
// made (more than the steps the list holds): one Undo gives back the text as
// typed before it, the next the text before the typing.
TEST_F(EditorTest, ReplaceAllIsOneUndoStepOfItsOwn) {
  std::string words;
  // 45 matches exceed the forty steps that are kept. Were each replacement a step, one undo could
  // not restore the text and the typing before it would be lost.
  for (int i = 0; i < 45; ++i) words += "cat ";
  ctrl->SetText(words);
  Caret(0);
  Type("my");
  const std::string typed = Text();
  CZQReplaceDlg dlg(ctrl);
  dlg.InitDialog();
  zq::Control<QComboBox>(dlg, zq::IDC_FINDWHAT)->setEditText("cat");
  zq::Control<QComboBox>(dlg, zq::IDC_REPLACEWITH)->setEditText("dog");
  EXPECT_EQ(dlg.PressButton(zq::IDC_REPLACEALL), 1);
  const std::string replaced = Text();
  EXPECT_EQ(replaced.find("cat"), std::string::npos);
  ASSERT_TRUE(ctrl->Undo());
  EXPECT_EQ(Text(), typed);
  ASSERT_TRUE(ctrl->Undo());
  EXPECT_EQ(Text(), words);
  ASSERT_TRUE(ctrl->Redo());
  ASSERT_TRUE(ctrl->Redo());
  EXPECT_EQ(Text(), replaced);
  // What is typed after it is a step of its own again.
  Caret(0);
  Type("x");
  ctrl->Undo();
  EXPECT_EQ(Text(), replaced);
}

TEST_F(EditorTest, ReplacingTheWholeTextKeepsUndoCoherent) {
  Type("abc");
  ctrl->SetText("other text");
  // The typed step began with the empty text, so undo returns there. Redo brings back the text as
  // it stood when undo was called, "other text", and not the "abc" that was typed.
  ctrl->Undo();
  EXPECT_EQ(Text(), "");
  ctrl->Redo();
  EXPECT_EQ(Text(), "other text");
}

TEST_F(EditorTest, TheRevisionChangesWithEveryChangeOfTheTextAndOnlyThen) {
  ctrl->SetText("abc");
  auto seen = ctrl->Revision();
  // Each call compares with the last revision seen and then remembers the new one, so a check
  // covers just what happened since the previous check.
  const auto changed = [&] {
    const bool moved = ctrl->Revision() != seen;
    seen = ctrl->Revision();
    return moved;
  };
  Caret(1);
  EXPECT_FALSE(changed());
  Type("x");
  EXPECT_TRUE(changed());
  ctrl->Undo();
  EXPECT_TRUE(changed());
  ctrl->Redo();
  EXPECT_TRUE(changed());
  ctrl->InsertText("y", 0);
  EXPECT_TRUE(changed());
  ctrl->SetText("abc");
  EXPECT_TRUE(changed());
  // Selecting and reading leave the text alone, so the revision has to stand still over both
  // calls.
  ctrl->SetSel(0, 2);
  ctrl->GetTextRange({0, 2});
  EXPECT_FALSE(changed());
}

// Inserting and deleting through the control's own calls are internal
// changes: they take no step of their own, and undo puts back the whole text
// the step began with.
TEST_F(EditorTest, UndoAfterInsertTextAndDeleteTextRangeGivesTheTextsOfTheSteps) {
  Type("abc");
  ctrl->InsertText("XY", 0);
  EXPECT_EQ(Text(), "XYabc");
  ASSERT_TRUE(ctrl->Undo());
  EXPECT_EQ(Text(), "");
  ASSERT_TRUE(ctrl->Redo());
  EXPECT_EQ(Text(), "XYabc");

  // The steps of the first half are dropped so that the count of 1 at the end covers only the
  // typing of " world".
  ctrl->ClearUndoBuffer();
  ctrl->SetText("hello");
  Caret(5);
  Type(" world");
  // The deletion removes "he", which was there before the typed step. Undo still returns "hello",
  // so it restores the step's whole starting text and does not merely remove " world".
  ctrl->DeleteTextRange({0, 2});
  EXPECT_EQ(Text(), "llo world");
  ASSERT_TRUE(ctrl->Undo());
  EXPECT_EQ(Text(), "hello");
  ASSERT_TRUE(ctrl->Redo());
  EXPECT_EQ(Text(), "llo world");
  EXPECT_EQ(UndoSteps(), 1);
}

TEST_F(EditorTest, SetTextAfterEveryStepIsUndoneKeepsTheRedoList) {
  Type("first");
  Type(" ");
  Type("second");
  while (ctrl->CanUndo()) ctrl->Undo();
  EXPECT_EQ(Text(), "");
  // Setting the text with no step left to undo keeps the redo list, unlike typing. Redo then puts
  // back the first step's text in full, and "loaded" is gone.
  ctrl->SetText("loaded");
  EXPECT_TRUE(ctrl->CanRedo());
  ASSERT_TRUE(ctrl->Redo());
  EXPECT_EQ(Text(), "first");
}
