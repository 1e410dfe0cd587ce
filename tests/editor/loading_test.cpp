// A long text enters the document a piece at a time: the first lines at
// once, the rest from the event loop. Meanwhile the user cannot change it,
// and every question about a line or position answers for the whole text.
#include "editor_fixture.h"

#include <QClipboard>
#include <QTextBlock>
#include <QTextDocument>

namespace {

constexpr int kLines = 20'000;

// Over a megabyte: lines of 60 characters, some with a byte above 0x7F.
std::string LongText(const char* lineEnd = "\n") {
  std::string s;
  char buf[96];
  for (int i = 0; i < kLines; ++i) {
    const int n = std::snprintf(buf, sizeof buf, "line %05d  value %9.4f  caf\xe9 %-26d", i,
                                i * 0.25, i % 977);
    s.append(buf, std::size_t(n)).append(lineEnd);
  }
  return s + "LAST LINE";
}

std::string Line(int i) {
  const std::string text = LongText();
  std::size_t at = 0;
  for (int k = 0; k < i; ++k) at = text.find('\n', at) + 1;
  return text.substr(at, text.find('\n', at) - at);
}

}  // namespace

class LoadingTest : public EditorTest {
 protected:
  void WaitLoaded() {
    while (ctrl->IsLoading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  std::string DocumentText() const { return ctrl->document()->toPlainText().toLatin1().toStdString(); }
};

TEST_F(LoadingTest, AFileShowsItsFirstLinesAtOnceAndGetsTheRestFromTheEventLoop) {
  const std::string bytes = LongText("\r\n");
  view->SerializeLoad(bytes);
  ASSERT_TRUE(ctrl->IsLoading());
  // A first part of whole lines, already drawn at the top.
  const std::string first = DocumentText();
  EXPECT_LT(first.size(), std::size_t(ctrl->GetTextLength()));
  EXPECT_GT(ctrl->document()->blockCount(), 100);
  EXPECT_EQ(first.back(), '\n');
  EXPECT_EQ(first, ctrl->GetText().substr(0, first.size()));
  EXPECT_EQ(ctrl->GetFirstVisibleLine(), 0);
  // Saving needs no document: the bytes are all there.
  EXPECT_EQ(view->SerializeStore(), bytes);
  // A selection up to the end of the part loaded stays put as the rest comes.
  const long edge = long(first.size());
  ctrl->SetSel(edge - 5, edge);
  int turns = 0;
  while (ctrl->IsLoading()) {
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    ++turns;
  }
  EXPECT_GT(turns, 1);  // in pieces, not all in one turn
  EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{edge - 5, edge}));
  EXPECT_EQ(DocumentText(), ctrl->GetText());
  EXPECT_EQ(ctrl->GetLineCount(), kLines + 1);
  EXPECT_EQ(ctrl->GetLine(kLines), "LAST LINE");
  EXPECT_EQ(view->SerializeStore(), bytes);
  EXPECT_FALSE(ctrl->IsModified());
  EXPECT_FALSE(ctrl->CanUndo());
}

TEST_F(LoadingTest, WhileLoadingTheUserCannotChangeTheText) {
  QApplication::clipboard()->setText("pasted");
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"character", [&] { Type("x"); }},
      {"Enter", [&] { Key(Qt::Key_Return); }},
      {"Delete", [&] { Key(Qt::Key_Delete); }},
      {"paste", [&] { Key(Qt::Key_V, Qt::ControlModifier); }},
      {"cut", [&] { ctrl->SetSel(0, 4); Key(Qt::Key_X, Qt::ControlModifier); }},
      {"indent", [&] { ctrl->SetSel(0, 200); Key(Qt::Key_Tab); }},
      {"comment", [&] { ctrl->SetSel(0, 200); ctrl->CommentBlock(); }},
  };
  const std::string text = LongText();
  for (const auto& [name, change] : changes) {
    ctrl->SetText(text);
    ASSERT_TRUE(ctrl->IsLoading()) << name;
    Caret(3);
    const int beeps = prompts.beeps();
    change();
    EXPECT_GT(prompts.beeps(), beeps) << name;
    EXPECT_EQ(Text(), text) << name;
    EXPECT_FALSE(ctrl->IsModified()) << name;
    EXPECT_EQ(UndoSteps(), 0) << name;
  }
  // Once all of it is there, typing works as ever.
  WaitLoaded();
  Caret(0);
  Type("x");
  EXPECT_EQ(Text(), "x" + text);
  EXPECT_EQ(DocumentText(), Text());
  ctrl->Undo();
  EXPECT_EQ(Text(), text);
}

TEST_F(LoadingTest, QuestionsAboutLinesAndPositionsBeyondTheLoadedPartCompleteIt) {
  const std::string text = LongText();
  const long end = long(text.size());
  const long lastLine = long(text.rfind('\n')) + 1;
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"line count", [&] { EXPECT_EQ(ctrl->GetLineCount(), kLines + 1); }},
      {"line text", [&] { EXPECT_EQ(ctrl->GetLine(15'000), Line(15'000)); }},
      {"line start", [&] { EXPECT_EQ(ctrl->LineIndex(kLines), lastLine); }},
      {"line of a position", [&] { EXPECT_EQ(ctrl->LineFromChar(end - 1), kLines); }},
      {"selection", [&] {
         ctrl->SetSel(end - 4, end);
         EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{end - 4, end}));
       }},
      {"go to line", [&] {
         ctrl->GotoLine(kLines, 2);
         EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{lastLine + 2, lastLine + 2}));
       }},
      {"Ctrl+End", [&] {
         Key(Qt::Key_End, Qt::ControlModifier);
         EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{end, end}));
       }},
      {"Ctrl+A", [&] {
         Key(Qt::Key_A, Qt::ControlModifier);
         EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{0, end}));
       }},
      {"find next", [&] {
         ZQGetEditState().strFind = "LAST";
         ctrl->FindNext();
         EXPECT_EQ(ctrl->GetSel(), (CHARRANGE{lastLine, lastLine + 4}));
       }},
      {"bookmark", [&] {
         ctrl->ToggleBookmark(kLines);
         EXPECT_TRUE(ctrl->IsBookmark(kLines));
       }},
  };
  for (const auto& [name, ask] : cases) {
    SCOPED_TRACE(name);
    ctrl->SetText(text);
    ASSERT_TRUE(ctrl->IsLoading());
    ask();
    EXPECT_FALSE(ctrl->IsLoading());
    EXPECT_EQ(DocumentText(), text);
  }
  // Lines already there are answered without waiting for the rest.
  ctrl->SetText(text);
  EXPECT_EQ(ctrl->GetLine(3), Line(3));
  EXPECT_EQ(ctrl->LineIndex(1), long(Line(0).size()) + 1);
  EXPECT_TRUE(ctrl->IsLoading());
}

TEST_F(LoadingTest, ANewTextWhileLoadingReplacesTheOldOneCompletely) {
  ctrl->SetText(LongText());
  ASSERT_TRUE(ctrl->IsLoading());
  ctrl->SetText("short\ntext");
  EXPECT_FALSE(ctrl->IsLoading());
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  EXPECT_EQ(DocumentText(), "short\ntext");
  // And a long one after a long one.
  const std::string other = LongText("\n") + "\nMORE";
  ctrl->SetText(LongText());
  ctrl->SetText(other);
  WaitLoaded();
  EXPECT_EQ(DocumentText(), other);
}

// The document may change while its text is still being shown piece by
// piece: inside the part shown, across its end, or beyond it. What is shown
// follows the document in each case.
TEST_F(LoadingTest, ChangesOfTheDocumentWhileItsTextLoadsReachWhatIsShown) {
  const std::string text = LongText();
  struct Case {
    const char* name;
    long start, end;
  };
  const long shownFirst = 1 << 16;  // about the first piece
  const std::vector<Case> cases = {
      {"inside the part shown", 100, 110},
      {"across the end of the part shown", shownFirst - 30, shownFirst + 300},
      {"beyond the part shown", long(text.size()) - 50, long(text.size()) - 40},
  };
  for (const Case& c : cases) {
    ctrl->SetText(text);
    ASSERT_TRUE(ctrl->IsLoading()) << c.name;
    {
      CZQEditGroup group(ctrl->Document());
      ctrl->Document().Replace(c.start, c.end, "NEW\nTEXT");
    }
    std::string expected = text;
    expected.replace(std::size_t(c.start), std::size_t(c.end - c.start), "NEW\nTEXT");
    EXPECT_EQ(Text(), expected) << c.name;
    WaitLoaded();
    EXPECT_EQ(DocumentText(), expected) << c.name;
    EXPECT_EQ(ctrl->GetLineCount(), std::count(expected.begin(), expected.end(), '\n') + 1) << c.name;
  }
}
