// Tooltips with function signatures and the inline list, in a VBScript view;
// the popups that carry them never take the focus and follow their owner.
#include "script_fixture.h"

#include "editor/ids.h"

namespace {

// Three tests compare the tooltip with this text as a whole, so spacing, brackets and defaults all
// count. The two literals join into one line, which is why the first ends in a blank.
const QString kMsgBox = QStringLiteral(
    "Function MsgBox(Prompt, [Buttons As VbMsgBoxStyle = vbOKOnly], [Title], [HelpFile], "
    "[Context]) As VbMsgBoxResult");

using VBScriptTooltip = ScriptTest<CZQVBScriptEditView>;

// The first line with its line break is 6 characters long, so Caret(6) is the start of the empty
// second line and the typed name begins there. The opening parenthesis brings the signature up,
// and the quote typed after it takes it down again.
TEST_F(VBScriptTooltip, TypingAnOpeningParenthesisShowsTheSignatureUntilTheNextCharacter) {
  ctrl->SetText("x = 1\n");
  Caret(6);
  Type("MsgBox(");
  CZQToolTip* tip = ctrl->GetToolTip();
  ASSERT_TRUE(tip->isVisible());
  EXPECT_EQ(tip->Text(), kMsgBox);
  // Below the line, starting at the name.
  QTextCursor c(ctrl->document());
  c.setPosition(6);
  const QRect line = ctrl->cursorRect(c).translated(ctrl->viewport()->mapToGlobal(QPoint(0, 0)));
  EXPECT_GT(tip->geometry().top(), line.top());
  // Screen coordinates are compared here. The popup has to start a whole line height below the top
  // of the caret's line, or it would cover the call being typed.
  EXPECT_GE(tip->geometry().top(), line.top() + ctrl->GetLineHeight());
  EXPECT_FALSE(tip->IsAbove());
  EXPECT_EQ(Text(), "x = 1\nMsgBox(");
  // Focus can only be demanded while the window is active. Where the platform never activates the
  // test window, the second half lets the check pass.
  EXPECT_TRUE(ctrl->hasFocus() || !window->isActiveWindow());  // the popup took no focus
  Type("\"");
  EXPECT_FALSE(tip->isVisible());
}

// "MsgBox(x, " is 10 characters, so the caret stands after the first argument and its comma. The
// lookup has to go back over "x, " to the parenthesis and take the name in front of it.
TEST_F(VBScriptTooltip, QuickInfoWalksBackToTheCall) {
  ctrl->SetText("MsgBox(x, ");
  Caret(10);
  ctrl->OnCmdMsg(zq::ID_QUICK_INFO);
  ASSERT_TRUE(ctrl->GetToolTip()->isVisible());
  EXPECT_EQ(ctrl->GetToolTip()->Text(), kMsgBox);
  // The next caret move hides it.
  Key(Qt::Key_Left);
  EXPECT_FALSE(ctrl->GetToolTip()->isVisible());
}

// Caret(8) is directly behind the name in "' MsgBox", a known function that the comment mark must
// hide. The end of the text is behind "Foo(", a proper call whose name has no signature.
TEST_F(VBScriptTooltip, NothingInsideACommentOrForAnUnknownName) {
  ctrl->SetText("' MsgBox\nFoo(");
  Caret(8);
  ctrl->OnCmdMsg(zq::ID_QUICK_INFO);
  EXPECT_FALSE(ctrl->GetToolTip()->isVisible());
  Caret(ctrl->GetTextLength());
  ctrl->OnCmdMsg(zq::ID_QUICK_INFO);
  EXPECT_FALSE(ctrl->GetToolTip()->isVisible());
  // The plain view has no formatter and shows nothing either.
  CStdEdtEditView plain;
  ASSERT_TRUE(plain.OnCreate());
  plain.GetEditCtrl()->SetText("MsgBox(");
  // Position 7 is right behind "MsgBox(", the same text that yields a signature in the VBScript
  // view, so only the kind of view makes the difference.
  plain.GetEditCtrl()->SetSel(7, 7);
  plain.GetEditCtrl()->OnCmdMsg(zq::ID_QUICK_INFO);
  EXPECT_FALSE(plain.GetEditCtrl()->GetToolTip()->isVisible());
}

TEST(ToolTipWindow, NearTheBottomOfTheScreenItOpensAbove) {
  QWidget owner;
  owner.resize(400, 100);
  owner.show();
  CZQToolTip tip(&owner);
  tip.Create(&owner);
  // The override takes the real screen out of the test: with a height of 600 the anchors 300 and
  // 595 mean the same on every machine.
  CZQToolTip::ScreenHeightOverride() = 600;
  tip.SetPosition(10, 300, false);
  tip.ShowText("Function Now()");
  EXPECT_FALSE(tip.IsAbove());
  EXPECT_EQ(tip.geometry().top(), 300);
  // Only 5 pixels remain between 595 and the assumed bottom at 600, too few for a line of text, so
  // the popup has to flip. QRect::bottom() is the last row inside the rectangle, hence the + 1 in
  // the check below.
  tip.SetPosition(10, 595, false);
  tip.ShowText("Function Now()");
  EXPECT_TRUE(tip.IsAbove());
  EXPECT_EQ(tip.geometry().bottom() + 1, 595);  // it ends at the anchor
  // It never runs past the owner's right edge.
  const int right = owner.mapToGlobal(QPoint(owner.width(), 0)).x();
  tip.SetPosition(right - 5, 300, false);
  tip.ShowText("Function Now()");
  EXPECT_LE(tip.geometry().left() + tip.width() - 7, right);
  // The override belongs to the class, not to this tip, so it would stay in force for later tests.
  // The checks above are all EXPECT, which do not leave the function, so this line is reached even
  // when one fails.
  CZQToolTip::ScreenHeightOverride() = 0;
}

TEST(PopupWindow, FollowsItsOwner) {
  QWidget owner;
  owner.setGeometry(100, 100, 300, 200);
  owner.show();
  CZQToolTip tip(&owner);
  tip.Create(&owner);
  tip.SetPosition(120, 150, false);
  tip.ShowText("Function Now()");
  const QPoint before = tip.pos();
  owner.move(owner.pos() + QPoint(30, 40));
  // Pending events are handled first so that the owner's move has taken effect before the tip is
  // asked to follow it.
  QApplication::processEvents();
  tip.FollowOwner();
  EXPECT_EQ(tip.pos(), before + QPoint(30, 40));
  // The stored anchor moves along with the window: (120, 150) plus (30, 40) is (150, 190).
  EXPECT_EQ(tip.Anchor(), QPoint(150, 190));
}

// A control that lists a few members, as a host's derived control would.
class ListingCtrl : public CZQEditCtrlEx {
 public:
  // Kind 3 yields the function names, which the ID_LIST_FUNCTIONS test depends on; other kinds
  // yield the mixed entries. Both lists are handed over unsorted, so the order the tests see is
  // the control's own work.
  void GetInlineListItems(const ZQTOOLTIPINFO&, CZQINLINEITEMINFOArray& items, int kind) override {
    if (kind == 3) {
      items = {{"MsgBox", 3}, {"Abs", 3}};
      return;
    }
    // The bits 0x4000 and 0x8000 put an entry into a colour group. Gamma's group comes before
    // Delta's although D sorts before G, so this pair tells grouped from plain alphabetical order.
    items = {{"beta", 1}, {"Delta", 4 | 0x8000}, {"Alpha", 0}, {"Gamma", 2 | 0x4000}, {"alpine", 1}};
  }
  using CZQEditCtrlEx::GetInlineText;
};

class ListingView : public CZQVBScriptEditView {
 public:
  using CZQVBScriptEditView::CZQVBScriptEditView;
  // Replacing the control here is the whole difference from the VBScript view; the fixture then
  // drives a control that has entries to list.
  CZQEditCtrl* AllocEditCtrl() override { return new ListingCtrl; }
};

using InlineList = ScriptTest<ListingView>;

QStringList Entries(CZQNoFocusListBox* box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->item(i)->text();
  return out;
}

TEST_F(InlineList, ShowsSortedEntriesAndFollowsTyping) {
  ctrl->SetText("x = ");
  Caret(4);
  Key(Qt::Key_Space, Qt::ControlModifier);  // List Objects
  ASSERT_TRUE(ctrl->IsInlineListVisible());
  CZQNoFocusListBox* box = ctrl->GetInlineListBox();
  // The colour group first, then the text ignoring case.
  EXPECT_EQ(Entries(box), (QStringList{"Alpha", "alpine", "beta", "Gamma", "Delta"}));
  EXPECT_EQ(ctrl->GetInlineAnchor(), 4);
  // Nothing stands between the anchor and the caret yet, so there is no prefix to match and no row
  // is chosen.
  EXPECT_EQ(box->currentRow(), -1);
  // "AL" fits both Alpha and alpine when case is ignored, and the first row wins. With "pi" added
  // only alpine still fits.
  Type("AL");
  EXPECT_EQ(box->currentItem()->text(), "Alpha");
  Type("pi");
  EXPECT_EQ(box->currentItem()->text(), "alpine");
  // Up and Down move in the list, not the caret.
  Key(Qt::Key_Down);
  EXPECT_EQ(box->currentItem()->text(), "beta");
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{8, 8}));
  // Enter commits the entry and inserts no line break.
  Key(Qt::Key_Return);
  // The entry replaces what was typed since the anchor: "ALpi" at 4 to 8 gives way to "beta",
  // which leaves the caret at 8 once more.
  EXPECT_EQ(Text(), "x = beta");
  EXPECT_FALSE(ctrl->IsInlineListVisible());
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{8, 8}));
}

TEST_F(InlineList, EscapeAndCaretMovesCloseIt) {
  ctrl->SetText("x = ");
  Caret(4);
  ctrl->OnCmdMsg(zq::ID_LIST_OBJECTS);
  Type("g");
  ASSERT_TRUE(ctrl->IsInlineListVisible());
  Key(Qt::Key_Escape);
  EXPECT_FALSE(ctrl->IsInlineListVisible());
  EXPECT_EQ(Text(), "x = g");
  // A caret before the anchor closes it.
  ctrl->OnCmdMsg(zq::ID_LIST_MEMBERS);
  ASSERT_TRUE(ctrl->IsInlineListVisible());
  EXPECT_EQ(ctrl->GetInlineAnchor(), 4);
  EXPECT_EQ(ctrl->GetInlineListBox()->currentItem()->text(), "Gamma");
  Key(Qt::Key_Left);
  EXPECT_TRUE(ctrl->IsInlineListVisible());  // at the anchor: still open
  Key(Qt::Key_Left);
  EXPECT_FALSE(ctrl->IsInlineListVisible());
  EXPECT_EQ(Text(), "x = g");
}

TEST_F(InlineList, FunctionsShowTheirSignatureAndACommitCharacterCommits) {
  ctrl->SetText("");
  ctrl->OnCmdMsg(zq::ID_LIST_FUNCTIONS);
  ASSERT_TRUE(ctrl->IsInlineListVisible());
  Type("ms");
  EXPECT_EQ(ctrl->GetInlineListBox()->currentItem()->text(), "MsgBox");
  ASSERT_TRUE(ctrl->GetToolTip()->isVisible());
  EXPECT_EQ(ctrl->GetToolTip()->Text(), kMsgBox);
  // The tooltip sits just above the line, the list below it.
  EXPECT_TRUE(ctrl->GetToolTip()->IsAbove());
  EXPECT_GT(ctrl->GetInlinePopup()->geometry().top(), ctrl->GetToolTip()->geometry().bottom());
  // The parenthesis does two jobs: it commits MsgBox in place of "ms" and is then inserted itself,
  // which leaves the signature showing as after normal typing.
  Type("(");
  EXPECT_EQ(Text(), "MsgBox(");
  EXPECT_FALSE(ctrl->IsInlineListVisible());
  EXPECT_EQ(ctrl->GetToolTip()->Text(), kMsgBox);
}

TEST_F(InlineList, AClickSelectsWithoutTakingTheFocusAndADoubleClickCommits) {
  ctrl->setFocus();
  ctrl->OnCmdMsg(zq::ID_LIST_OBJECTS);
  CZQNoFocusListBox* box = ctrl->GetInlineListBox();
  ASSERT_TRUE(ctrl->IsInlineListVisible());
  // Row 2 is beta in the sorted list. The mouse events go to the viewport because that is the
  // widget in which a Qt item view receives them, and visualItemRect uses its coordinates.
  const QRect r = box->visualItemRect(box->item(2));
  QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(box->currentRow(), 2);
  EXPECT_FALSE(box->hasFocus());
  EXPECT_EQ(box->focusPolicy(), Qt::NoFocus);
  QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, r.center());
  EXPECT_EQ(Text(), "beta");
  EXPECT_FALSE(ctrl->IsInlineListVisible());
}

TEST_F(InlineList, AlternateColoursAndGrouping) {
  EXPECT_EQ(ctrl->GetAltColor(0), ZQ_RGB(0, 0, 255));
  EXPECT_EQ(ctrl->GetAltColor(3), 0u);
  ctrl->SetAltColor(3, ZQ_RGB(1, 1, 1));  // ignored
  // Index 0 is the colour of flag 0x4000, as the next check shows. Index 3 lies past the last
  // colour: it reads as 0 and cannot be set.
  ctrl->SetAltColor(0, ZQ_RGB(9, 8, 7));
  EXPECT_EQ(ctrl->GetInlineListBox()->AltColor(0x4000), QColor(9, 8, 7));
  EXPECT_EQ(ctrl->GetInlineListBox()->AltColor(0x8000), QColor(0, 128, 0));
  EXPECT_EQ(ctrl->GetInlineListBox()->AltColor(0xC000), QColor(255, 0, 0));
  ctrl->SetGroupByColor(false);
  ctrl->OnCmdMsg(zq::ID_LIST_OBJECTS);
  EXPECT_EQ(Entries(ctrl->GetInlineListBox()),
            (QStringList{"Alpha", "alpine", "beta", "Delta", "Gamma"}));
  // The open list is closed before the grouping changes, so the next command builds a new one
  // under the new setting.
  Key(Qt::Key_Escape);
  ctrl->SetGroupByColor(true);
  ctrl->SetText("");
  ctrl->OnCmdMsg(zq::ID_LIST_OBJECTS);
  EXPECT_EQ(Entries(ctrl->GetInlineListBox()),
            (QStringList{"Alpha", "alpine", "beta", "Gamma", "Delta"}));
}

}  // namespace
