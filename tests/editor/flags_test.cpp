// Line flags following edits, the indicator bar, bookmarks, protected range.
#include "editor_fixture.h"

#include <QMouseEvent>

namespace {
const char* kFiveLines = "zero\none\ntwo\nthree\nfour";  // line starts 0, 5, 9, 13, 19
}

TEST_F(EditorTest, TogglingABookmarkTwiceLeavesNoEntry) {
  ctrl->SetText(kFiveLines);
  ctrl->ToggleBookmark(2);
  EXPECT_TRUE(ctrl->IsBookmark(2));
  ctrl->ToggleBookmark(2);
  CZQLINEFLAGSArray flags;
  ctrl->GetLineFlags(flags);
  // Clearing the last flag of a line must remove its entry, as an entry with no flags left would
  // make this list non-empty.
  EXPECT_TRUE(flags.empty());
  ctrl->ToggleBookmark(7);  // past the last line: nothing
  ctrl->GetLineFlags(flags);
  EXPECT_TRUE(flags.empty());
}

TEST_F(EditorTest, FlagsFollowInsertsAndDeletes) {
  struct Case {
    const char* what;
    // The edits reach the fixture through an EditorTest reference, so the members they use must be
    // public there: a derived test class can't reach protected members through a reference to its
    // base.
    std::function<void(EditorTest&)> edit;
    std::vector<std::pair<int, std::uint8_t>> expected;  // line, flags
  };
  const std::vector<Case> cases = {
      {"a line inserted above moves the flag down",
       [](EditorTest& t) { t.Caret(0); t.Type("new"); t.Key(Qt::Key_Return); },
       {{3, ZQ_BOOKMARK}, {4, ZQ_BREAKPOINT}}},
      {"Enter at the first column of the flagged line moves the flag with its text",
       [](EditorTest& t) { t.Caret(9); t.Key(Qt::Key_Return); },
       {{3, ZQ_BOOKMARK}, {4, ZQ_BREAKPOINT}}},
      {"Enter inside the flagged line leaves the flag on its upper part",
       [](EditorTest& t) { t.Caret(10); t.Key(Qt::Key_Return); },
       {{2, ZQ_BOOKMARK}, {4, ZQ_BREAKPOINT}}},
      {"deleting the line with the break before it removes its flags",
       [](EditorTest& t) { t.ctrl->SetSel(8, 12); t.Key(Qt::Key_Delete); },
       {{2, ZQ_BREAKPOINT}}},
      {"deleting only the break joins the line above and merges the flags",
       [](EditorTest& t) { t.Caret(13); t.Key(Qt::Key_Backspace); },
       {{2, ZQ_BOOKMARK | ZQ_BREAKPOINT}}},
      {"Delete at the end of the line above joins as well",
       [](EditorTest& t) { t.Caret(12); t.Key(Qt::Key_Delete); },
       {{2, ZQ_BOOKMARK | ZQ_BREAKPOINT}}},
      {"deleting from inside a line through the next line's start joins them",
       [](EditorTest& t) { t.ctrl->SetSel(10, 13); t.Key(Qt::Key_Delete); },
       {{2, ZQ_BOOKMARK | ZQ_BREAKPOINT}}},
      {"text typed at the start of the flagged line keeps the flag there",
       [](EditorTest& t) { t.Caret(9); t.Type("xx"); },
       {{2, ZQ_BOOKMARK}, {3, ZQ_BREAKPOINT}}},
  };
  for (const Case& c : cases) {
    ctrl->SetText(kFiveLines);
    // The flags are cleared for each case so that those left by the case before can't mix with the
    // two set here.
    ctrl->ClearAllFlags(0xFF);
    ctrl->SetBookmark(2, true);
    ctrl->SetBreakpoint(3, true);
    c.edit(*this);
    CZQLINEFLAGSArray flags;
    ctrl->GetLineFlags(flags);
    std::vector<std::pair<int, std::uint8_t>> got;
    for (const auto& f : flags) got.emplace_back(f.line, f.flags);
    // Sorting by line makes the comparison independent of the order in which the control lists its
    // entries.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.what << "\n" << Text();
  }
}

TEST_F(EditorTest, NextBookmarkSkipsTheCaretLineAndWraps) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "line " + std::to_string(i) + "\n";
  ctrl->SetText(text);
  ctrl->SetBookmark(10, true);
  ctrl->GotoLine(10, 2);
  ctrl->GotoNextBookmark(true);
  EXPECT_EQ(ctrl->LineFromChar(-1), 10);  // the only bookmark: nothing
  // With no other bookmark to go to, the caret must keep its column as well as its line.
  EXPECT_EQ(ctrl->GetSel().cpMin, ctrl->LineIndex(10) + 2);
  ctrl->SetBookmark(3, true);
  ctrl->OnCmdMsg(zq::ID_NEXT_BOOKMARK);
  EXPECT_EQ(ctrl->GetSel().cpMin, ctrl->LineIndex(3));
  ctrl->OnCmdMsg(zq::ID_PREV_BOOKMARK);
  EXPECT_EQ(ctrl->GetSel().cpMin, ctrl->LineIndex(10));
}

TEST_F(EditorTest, DisabledBreakpointsIgnoreF9AndClicksAndTheirCommandsAreGrey) {
  ctrl->SetText(kFiveLines);
  ctrl->EnableBreakpoints(false);
  Caret(9);
  Key(Qt::Key_F9);
  CZQIndicatorBar* bar = ctrl->GetIndicatorBar();
  ASSERT_TRUE(bar->isVisible());
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, 3));
  EXPECT_FALSE(ctrl->IsBreakpoint(0));
  EXPECT_FALSE(ctrl->IsBreakpoint(2));
  CZQCmdUI ui;
  ui.id = zq::ID_TOGGLE_BREAKPOINT;
  ASSERT_TRUE(ctrl->OnUpdateCmdUI(ui));
  EXPECT_FALSE(ui.enabled);
  // A right click sets a bookmark on the line clicked.
  const int y = int(ctrl->BlockGeometry(ctrl->document()->findBlockByNumber(1))
                        .translated(ctrl->ContentOffset()).center().y());
  // The bar shares the control's vertical positions, so the middle of the block, shifted by the
  // scroll offset, is the height to click at.
  QTest::mouseClick(bar, Qt::RightButton, {}, QPoint(5, y));
  EXPECT_TRUE(ctrl->IsBookmark(1));
  ctrl->EnableBreakpoints(true);
  // The same spot takes a breakpoint once they are enabled, which shows that the position was good
  // and the switch alone decided.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(5, y));
  EXPECT_TRUE(ctrl->IsBreakpoint(1));
}

TEST_F(EditorTest, ProtectedHeadAndTailRefuseChangesOutsideTheEditableSpan) {
  // 10 characters of head, 5 of tail; the editable span is [10, length - 5),
  // whose last character is the line break before the tail.
  const std::string text = "head line\nbody one\nbody two\ntail";
  ctrl->SetText(text);
  // The margins are set once and must outlast the later SetText calls. They count characters from
  // the two ends, so the span follows the length of the text.
  ctrl->SetProtectedMargins(10, 5);
  const long len = long(text.size());
  Caret(9);
  Type("x");
  EXPECT_EQ(prompts.beeps(), 1);
  EXPECT_EQ(Text(), text);
  // With 32 characters the span is 10 to 27, so these carets are at its start, inside it and
  // before its last character, 26. None of them may beep, which is why the total below is 2 and
  // not more. The caret at 27 is already refused.
  for (long pos : {10L, 15L, len - 6}) {
    ctrl->SetText(text);
    Caret(pos);
    Type("y");
    EXPECT_EQ(long(Text().size()), len + 1) << pos;
  }
  ctrl->SetText(text);
  Caret(len - 5);
  Type("z");
  EXPECT_EQ(prompts.beeps(), 2);
  EXPECT_EQ(Text(), text);
}

TEST_F(EditorTest, ProtectedRangeRulesForDeletionAndEnterWithOneCharacterBreaks) {
  const std::string text = "head line\nbody one\nbody two\ntail";
  const long len = long(text.size());  // editable span [10, len - 5)
  // For a key press wParam holds the key, for Char the character typed. The range is the text that
  // would be removed, so Backspace with the caret at 10 is given as 9 to 10.
  struct Case {
    ZQMsg msg;
    int wParam;
    long from, to;
    int refused;
  };
  const Case cases[] = {
      {ZQMsg::KeyDown, ZQ_VK_DELETE, 10, 11, 0},             // first editable character
      {ZQMsg::KeyDown, ZQ_VK_DELETE, len - 7, len - 6, 0},   // the last character before it
      {ZQMsg::KeyDown, ZQ_VK_DELETE, len - 6, len - 5, 1},   // the break that closes the span
      {ZQMsg::KeyDown, ZQ_VK_DELETE, 9, 10, 1},              // the break that ends the head
      {ZQMsg::KeyDown, ZQ_VK_BACK, 9, 10, 1},
      {ZQMsg::Char, '\r', len - 5, len - 5, 0},              // Enter at the tail's start
      {ZQMsg::Char, '\r', 9, 9, 0},                          // Enter at the head's break
      {ZQMsg::Char, 'x', 9, 9, 1},
      {ZQMsg::Cut, 0, 12, 20, 0},
      {ZQMsg::Cut, 0, 12, len - 4, 1},
  };
  ctrl->SetText(text);
  ctrl->SetProtectedMargins(10, 5);
  // IsProtected is asked directly and changes nothing, so all the cases can share one text. In the
  // last two, a cut of 12 to 20 stays inside the span, while one ending at 28 passes its end at
  // 27.
  for (const Case& c : cases) {
    EXPECT_EQ(ctrl->IsProtected({c.msg, c.wParam, {c.from, c.to}}), c.refused)
        << int(c.msg) << " " << c.from << "-" << c.to;
  }
  ctrl->SetProtectedMargins(0, 5);  // a head of 0 with a tail refuses all
  EXPECT_EQ(ctrl->IsProtected({ZQMsg::Char, 'x', {12, 12}}), 1);
  // Two margins of 0 switch the protection off, so even the first position accepts a character.
  ctrl->SetProtectedMargins(0, 0);
  EXPECT_EQ(ctrl->IsProtected({ZQMsg::Char, 'x', {0, 0}}), 0);
}

TEST_F(EditorTest, ASelectionReachingIntoTheProtectedTextIsClippedBeforeADelete) {
  const std::string text = "head line\nbody one\ntail";
  ctrl->SetText(text);
  ctrl->SetProtectedMargins(10, 4);
  // The selection runs from 5 to 23 and reaches into both margins. What is removed is 10 to 18,
  // the text "body one", and the break at 18 is kept so that the tail still starts on a line of
  // its own.
  ctrl->SetSel(5, long(text.size()));
  Key(Qt::Key_Delete);
  EXPECT_EQ(Text(), "head line\n\ntail");
}
