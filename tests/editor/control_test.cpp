// The change pipeline, keys, clipboard, caret pane and context menu.
#include "editor_fixture.h"

#include "platform/resources.h"

#include <QClipboard>
#include <QMenu>

// The blank opens a new step and the letters after it join that step. So "ab cd" counts as two
// steps, "ab" and " cd", and a single undo leaves "ab".
TEST_F(EditorTest, TypingRunsMergeIntoOneUndoStepUntilABlank) {
  Type("abc");
  EXPECT_EQ(Text(), "abc");
  EXPECT_EQ(UndoSteps(), 1);
  // Dropping the earlier step lets the next count stand for the second run of typing alone.
  ctrl->ClearUndoBuffer();
  ctrl->SetText("");
  Type("ab cd");
  EXPECT_EQ(Text(), "ab cd");
  EXPECT_EQ(UndoSteps(), 2);
  ctrl->Undo();
  EXPECT_EQ(Text(), "ab");
}

// Delete leaves the caret at 2 and takes c, d and e as the text moves up to it; Backspace walks
// from 5 down to 2 and takes h, g and f. Either way the run is one step, and changing key and
// place starts the second.
TEST_F(EditorTest, RepeatedDeleteOrBackspaceAtOnePlaceIsOneStep) {
  ctrl->SetText("abcdefgh");
  Caret(2);
  Key(Qt::Key_Delete);
  Key(Qt::Key_Delete);
  Key(Qt::Key_Delete);
  EXPECT_EQ(Text(), "abfgh");
  EXPECT_EQ(UndoSteps(), 1);
  Caret(5);
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Backspace);
  EXPECT_EQ(Text(), "ab");
  EXPECT_EQ(UndoSteps(), 2);
  ctrl->Undo();
  EXPECT_EQ(Text(), "abfgh");
  ctrl->Undo();
  EXPECT_EQ(Text(), "abcdefgh");
}

TEST_F(EditorTest, ReadOnlyControlBeepsOnEveryChangeAndStillCopies) {
  ctrl->SetText("one\ntwo");
  ctrl->SetReadOnly(true);
  QApplication::clipboard()->setText("pasted");
  const std::vector<std::pair<const char*, std::function<void()>>> keys = {
      {"character", [&] { Type("x"); }},
      {"Delete", [&] { Key(Qt::Key_Delete); }},
      {"Backspace", [&] { Key(Qt::Key_Backspace); }},
      {"Enter", [&] { Key(Qt::Key_Return); }},
      {"Tab", [&] { Key(Qt::Key_Tab); }},
      {"cut", [&] { Key(Qt::Key_X, Qt::ControlModifier); }},
      {"paste", [&] { Key(Qt::Key_V, Qt::ControlModifier); }},
  };
  for (const auto& [name, press] : keys) {
    // The selection is set again for every key so that cut, Delete and the replacing keys have
    // something they could change. Otherwise an unchanged text would prove little for them.
    ctrl->SetSel(0, 3);
    const int before = prompts.beeps();
    press();
    // Only a rise in the count is required, so a key may beep more than once.
    EXPECT_GT(prompts.beeps(), before) << name;
    EXPECT_EQ(Text(), "one\ntwo") << name;
  }
  EXPECT_FALSE(ctrl->IsModified());
  ctrl->SetSel(4, 7);
  Key(Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "two");
}

TEST_F(EditorTest, TabIndentsASelectionOfLinesShiftTabOutdentsAndWithoutSelectionTypesATab) {
  CZQEditCtrlEx plain;  // the base control: Tab is a tab character
  plain.Initialize(false);
  plain.SetText("a\nb\nc\nd");
  // Offsets 0 to 5 run from the start of "a" to just after "c", so three lines are indented and
  // "d" stays. Shift+Tab relies on the selection still covering those lines after the first Tab.
  plain.SetSel(0, 5);
  QTest::keyClick(&plain, Qt::Key_Tab);
  EXPECT_EQ(plain.GetText(), "\ta\n\tb\n\tc\nd");
  QTest::keyClick(&plain, Qt::Key_Tab, Qt::ShiftModifier);
  EXPECT_EQ(plain.GetText(), "a\nb\nc\nd");
  plain.SetSel(1, 1);
  QTest::keyClick(&plain, Qt::Key_Tab);
  EXPECT_EQ(plain.GetText(), "a\t\nb\nc\nd");
  // Indenting, outdenting and typing a tab must all leave this count at zero.
  EXPECT_EQ(plain.UnannouncedChanges(), 0);
}

TEST_F(EditorTest, PlainControlTypesBlanksForTabUnlessItUsesTabs) {
  ctrl->SetTabSize(4);
  ctrl->SetText("xy\nab\ncd");
  // This selection stays within one line, so Tab puts four blanks, one tab size, in place of "xy"
  // and indents nothing.
  ctrl->SetSel(0, 2);
  Key(Qt::Key_Tab);  // replaces the selection
  EXPECT_EQ(Text(), "    \nab\ncd");
  ctrl->SetText("    a\n    b\nc");
  // Offset 8 lies inside the blanks of the second line. A partly selected line is still outdented
  // as a whole, by four blanks here.
  ctrl->SetSel(0, 8);
  Key(Qt::Key_Backtab);  // outdents the lines of the selection
  EXPECT_EQ(Text(), "a\nb\nc");
  Caret(1);
  Key(Qt::Key_Backtab);  // no selection: a tab character
  EXPECT_EQ(Text(), "a\t\nb\nc");
  ctrl->SetUseTab(true);
  Caret(0);
  Key(Qt::Key_Tab);
  EXPECT_EQ(Text(), "\ta\t\nb\nc");
  // Offset 6 is the very start of the line "c". The selection holds none of that line's
  // characters, so only the first two lines get a tab.
  ctrl->SetSel(0, 6);
  Key(Qt::Key_Tab);
  EXPECT_EQ(Text(), "\t\ta\t\n\tb\nc");
}

// Enter adds the line end plus the three characters "  \t", which takes the caret from 6 to 10.
// With autoindent off the second Enter adds the line end alone, although its line consists of
// blanks and a tab.
TEST_F(EditorTest, EnterRepeatsTheLeadingBlanksAndTabsOfTheLine) {
  ctrl->SetText("  \tabc");
  Caret(6);
  Key(Qt::Key_Return);
  EXPECT_EQ(Text(), "  \tabc\n  \t");
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{10, 10}));
  ctrl->SetAutoindent(false);
  Key(Qt::Key_Return);
  EXPECT_EQ(Text(), "  \tabc\n  \t\n");
}

// Ctrl does not widen the deletion to a word: only the last "a" of "alpha" goes, then only the "b"
// of "beta".
TEST_F(EditorTest, CtrlBackspaceAndCtrlDeleteRemoveOneCharacter) {
  ctrl->SetText("alpha beta");
  Caret(5);
  Key(Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(Text(), "alph beta");
  Caret(5);
  Key(Qt::Key_Delete, Qt::ControlModifier);
  EXPECT_EQ(Text(), "alph eta");
}

TEST_F(EditorTest, CaretPaneShowsLineAndColumnWithTabsAsTabSizeOnlyWithFocus) {
  GiveFocus();
  // Before any selection change: line 1, column 1.
  EXPECT_EQ(pane->text(), "Ln 1, Col 1");
  ctrl->SetTabSize(8);
  ctrl->SetText("one\ntwo\n\tthree");
  Caret(9);
  EXPECT_EQ(ctrl->GetCursorPos(), QPoint(9, 3));
  EXPECT_EQ(pane->text(), "Ln 3, Col 9");
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(ctrl, &out);
  EXPECT_EQ(pane->text(), "");
}

// The pane follows the caret that a change leaves, not the one before it.
TEST_F(EditorTest, CaretPaneFollowsEveryKindOfChange) {
  GiveFocus();
  ctrl->SetTabSize(4);
  view->GetEditCtrl()->SetUseTab(true);
  QApplication::clipboard()->setText("pq");
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* pane;
  };
  // The steps build on each other, so their order matters. A tab adds the full tab size wherever
  // it stands: from column 2 it leads to 6, not to the next multiple of four. The indented Enter
  // lands in column 3 because the two blanks of "  c" are repeated.
  const std::vector<Step> steps = {
      {"a character", [&] { Type("a"); }, "Ln 1, Col 2"},
      {"a tab", [&] { Key(Qt::Key_Tab); }, "Ln 1, Col 6"},
      {"a blank and a character", [&] { Type(" b"); }, "Ln 1, Col 8"},
      {"an Enter", [&] { Key(Qt::Key_Return); }, "Ln 2, Col 1"},
      {"an indented Enter", [&] { Type("  c"); Key(Qt::Key_Return); }, "Ln 3, Col 3"},
      {"a paste", [&] { Key(Qt::Key_V, Qt::ControlModifier); }, "Ln 3, Col 5"},
      {"a Backspace", [&] { Key(Qt::Key_Backspace); }, "Ln 3, Col 4"},
  };
  for (const Step& s : steps) {
    s.act();
    EXPECT_EQ(pane->text(), s.pane) << s.name;
  }
  EXPECT_EQ(Text(), "a\t b\n  c\n  p");
}

TEST_F(EditorTest, SetTextLeavesTheTextUnmodifiedTypingMarksItAndTheDocument) {
  ctrl->SetText("text");
  EXPECT_FALSE(ctrl->IsModified());
  EXPECT_FALSE(view->IsDocumentModified());
  EXPECT_EQ(UndoSteps(), 0);
  Caret(4);
  Type("s");
  EXPECT_TRUE(ctrl->IsModified());
  EXPECT_TRUE(view->IsDocumentModified());
}

// The text is three characters long before and after, so a change cannot be recognised by its
// length.
TEST_F(EditorTest, OverTypingOneCharacterWithAnotherStillMarksTheDocument) {
  ctrl->SetText("abc");
  ctrl->SetSel(1, 2);
  Type("x");
  EXPECT_EQ(Text(), "axc");
  EXPECT_TRUE(view->IsDocumentModified());
}

TEST_F(EditorTest, RightClickWithoutSelectionPlacesTheCaretBeforeTheMenu) {
  ctrl->SetText("first line\nsecond line\nthird line");
  Caret(0);
  long caretWhenShown = -1;
  QStringList items;
  CZQEditCtrl::MenuRunner() = [&](QMenu& m, const QPoint&) -> QAction* {
    caretWhenShown = ctrl->GetSel().cpMin;
    for (QAction* a : m.actions()) items << a->text();
    return nullptr;
  };
  QTextCursor c(ctrl->document());
  // Lines count from 0 here, so this is three characters into "third line", well away from the
  // caret at 0.
  c.setPosition(ctrl->LineIndex(2) + 3);
  const QPoint at = ctrl->cursorRect(c).center();
  QContextMenuEvent e(QContextMenuEvent::Mouse, at, ctrl->viewport()->mapToGlobal(at));
  QApplication::sendEvent(ctrl->viewport(), &e);
  // The runner is shared by all controls and the one above refers to local variables of this test,
  // so it must be replaced before they go out of scope.
  CZQEditCtrl::MenuRunner() = [](QMenu& m, const QPoint& p) { return m.exec(p); };
  EXPECT_EQ(ctrl->LineFromChar(caretWhenShown), 2);
  // Menu 28166, as the plain control sets it.
  EXPECT_TRUE(items.contains("Toggle &Bookmark"));
  EXPECT_TRUE(items.contains("Cu&t"));
}

TEST_F(EditorTest, ContextMenuItemsFollowTheirUpdateHandlers) {
  ctrl->SetText("abc");
  Caret(1);
  ctrl->EnableBreakpoints(false);
  QApplication::clipboard()->setText("clip");
  auto menu = ctrl->BuildContextMenu();
  ASSERT_TRUE(menu);
  // Items are found by the command id kept in their data. A missing item is reported as a failure,
  // since the false returned for it would otherwise satisfy the checks for disabled items.
  auto enabled = [&](unsigned id) {
    for (QAction* a : menu->actions()) {
      if (a->data().toUInt() == id) return a->isEnabled();
    }
    ADD_FAILURE() << "no item " << id;
    return false;
  };
  EXPECT_FALSE(enabled(zq::ID_EDIT_CUT));       // no selection
  EXPECT_FALSE(enabled(zq::ID_EDIT_COPY));
  EXPECT_TRUE(enabled(zq::ID_EDIT_PASTE));
  EXPECT_FALSE(enabled(zq::ID_TOGGLE_BREAKPOINT));
  EXPECT_TRUE(enabled(zq::ID_TOGGLE_BOOKMARK));
  EXPECT_TRUE(enabled(zq::ID_LIST_OBJECTS));    // handled; silent without a formatter
  ctrl->SetReadOnly(true);
  ctrl->SetSel(0, 2);
  // The states are taken from a newly built menu. The lambda holds the variable by reference and
  // therefore looks at this one.
  menu = ctrl->BuildContextMenu();
  EXPECT_TRUE(enabled(zq::ID_EDIT_COPY));
  EXPECT_FALSE(enabled(zq::ID_EDIT_PASTE));
}

// CR LF, a lone CR and a lone LF each become one "\n". The three line ends make four lines, the
// last holding only the closing bracket.
TEST_F(EditorTest, PasteTakesPlainTextAndMakesItsLineEndsOneCharacter) {
  ctrl->SetText("[]");
  Caret(1);
  QApplication::clipboard()->setText("one\r\ntwo\rthree\n");
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(), "[one\ntwo\nthree\n]");
  EXPECT_EQ(ctrl->GetLineCount(), 4);
}

TEST_F(EditorTest, CutAndPasteAreOneStepEachAndUndoRestoresTheSelection) {
  ctrl->SetText("move this word");
  // Offsets 5 to 10 take "this " with its blank, which is why the cut leaves "move word" with a
  // single blank.
  ctrl->SetSel(5, 10);
  Key(Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(Text(), "move word");
  Caret(9);
  Key(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Text(), "move wordthis ");
  Key(Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Text(), "move word");
  Key(Qt::Key_Backspace, Qt::AltModifier);  // Alt+Backspace undoes too
  EXPECT_EQ(Text(), "move this word");
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{5, 10}));
  // Both steps are undone by now, so one redo brings back the cut but not the paste.
  Key(Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(Text(), "move word");
}

TEST_F(EditorTest, DragMoveAndCopyGoThroughThePipelineAsOneStep) {
  ctrl->SetText("abc def ghi");
  // The target 8 is counted in the text before the move. Taking out the four characters "abc "
  // shifts it to 4, where the moved text ends up selected as 4 to 8.
  ASSERT_TRUE(ctrl->MoveText(0, 4, 8, false));
  EXPECT_EQ(Text(), "def abc ghi");
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{4, 8}));
  // With true as the last argument the source stays, so "ghi" stands at both ends afterwards. Two
  // undos suffice for the move and the copy.
  ASSERT_TRUE(ctrl->MoveText(8, 11, 0, true));
  EXPECT_EQ(Text(), "ghidef abc ghi");
  ctrl->Undo();
  ctrl->Undo();
  EXPECT_EQ(Text(), "abc def ghi");
}

TEST_F(EditorTest, CharactersOutsideLatin1AreRefusedWithABeep) {
  ctrl->SetText("");
  for (QChar ch : QString::fromUtf8("a\u00e9\u20acb")) {
    // The key code is 0, so the control has only the event's text to go by. Of the four characters
    // just the euro sign is outside Latin-1, hence one beep.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(ctrl, &press);
  }
  // The literal is split because "b" is a hexadecimal digit and would otherwise be read as part of
  // the escape.
  EXPECT_EQ(Text(), "a\xe9" "b");
  EXPECT_EQ(prompts.beeps(), 1);
}

TEST_F(EditorTest, HostFindsTheLibraryResourcesById) {
  auto menu = kvq::platform::LoadMenu(zq::IDR_CTXMENU_EX);
  ASSERT_TRUE(menu);
  const auto& items = menu->front().items;
  ASSERT_EQ(items.size(), 11u);
  EXPECT_EQ(items[9].id, zq::ID_TOGGLE_BREAKPOINT);
  EXPECT_EQ(items[9].text, "Toggle Brea&kpoint\tF9");
  EXPECT_EQ(kvq::platform::LoadString(60706), "Toggle breakpoint\nToggle Breakpoint");
  EXPECT_EQ(kvq::platform::LoadString(zq::ID_INDICATOR_POS), QString(23, ' '));
  EXPECT_EQ(kvq::platform::LoadMenu(zq::IDR_CTXMENU)->front().items.size(), 4u);
  auto accel = kvq::platform::LoadAccelerators(zq::IDR_CTXMENU_EX);
  ASSERT_TRUE(accel);
  EXPECT_EQ(accel->size(), 11u);
  // The smaller menu is found under this id, but no accelerator table is; the lookup then gives an
  // empty result.
  EXPECT_FALSE(kvq::platform::LoadAccelerators(zq::IDR_CTXMENU));
  auto bar = kvq::platform::LoadToolbar(zq::IDR_TOOLBAR);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->buttons.size(), 21u);
  for (unsigned id : {zq::IDR_TOOLBAR, zq::IDB_INDICATORS, zq::IDB_INLINELIST, 28172u, 28173u,
                      28174u, 28175u}) {
    const auto bitmap = kvq::platform::LoadBitmap(id);
    ASSERT_TRUE(bitmap) << id;
    EXPECT_FALSE(bitmap->isNull()) << id;
  }
}

TEST_F(EditorTest, FrontEndReachesTheControlOfEitherViewThroughTheCommonBase) {
  CZQEditView other;
  ASSERT_TRUE(other.OnCreate());
  // One view comes from the fixture and one is created here. Both are used only through the base
  // type, so the loop passes only if that type alone gives access to a working control.
  for (CZQEditViewBase* v : {static_cast<CZQEditViewBase*>(view), static_cast<CZQEditViewBase*>(&other)}) {
    CZQEditCtrl* c = v->GetEditCtrl();
    ASSERT_NE(c, nullptr);
    c->SetText("shared access");
    EXPECT_EQ(c->GetText(), "shared access");
  }
  EXPECT_EQ(static_cast<CZQEditViewBase*>(view)->GetEditCtrl(), ctrl);
}

TEST_F(EditorTest, AcceleratorsOfMenu28166ReachTheirCommands) {
  ctrl->SetText("one\ntwo\nthree");
  // Offset 5 is inside "two", the line with index 1.
  Caret(5);
  Key(Qt::Key_F2, Qt::ControlModifier);  // toggle bookmark
  EXPECT_TRUE(ctrl->IsBookmark(1));
  Caret(0);
  Key(Qt::Key_F2);  // next bookmark
  EXPECT_EQ(ctrl->LineFromChar(-1), 1);
  ctrl->EnableBreakpoints(false);
  Key(Qt::Key_F9);
  EXPECT_FALSE(ctrl->IsBreakpoint(1));
  ctrl->EnableBreakpoints(true);
  Key(Qt::Key_F9);
  EXPECT_TRUE(ctrl->IsBreakpoint(1));
}

// Enter first repeats the seven blanks of the line above. The ">" then finds nothing but
// indentation before it and removes those blanks, and the rest of the command follows as ordinary
// typing.
TEST_F(EditorTest, AGreaterThanTypedAfterTheIndentationStartsACommandInColumnOne) {
  ctrl->SetText(">INPUT NTOtal = 3,\n       NIDchar = 2;");
  Caret(static_cast<long>(Text().size()));
  Key(Qt::Key_Return);
  EXPECT_EQ(Text(), ">INPUT NTOtal = 3,\n       NIDchar = 2;\n       ");
  Type(">SCORE ;");
  EXPECT_EQ(Text(), ">INPUT NTOtal = 3,\n       NIDchar = 2;\n>SCORE ;");
  // Elsewhere a ">" is a character like any other.
  ctrl->SetText("  a");
  // Here an "a" stands between the indentation and the caret, so the two leading blanks are kept.
  Caret(3);
  Type(">");
  EXPECT_EQ(Text(), "  a>");
}
