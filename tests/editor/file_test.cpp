// Files keep their bytes through the view's load and store.
#include "editor_fixture.h"

TEST_F(EditorTest, ALatin1FileWithCrLfAndHighBytesSavesByteIdentical) {
  // The literal is split before "e" because a hex escape takes in as many hex digits as follow,
  // and "e" is one.
  std::string bytes = ">TITLE Gr\xfc\xdf" "e \xe9t\xe9\r\n";
  // The 128 high bytes must stay on one line, which the count of four lines below confirms.
  for (int c = 0x80; c <= 0xFF; ++c) bytes.push_back(char(c));
  bytes += "\r\n\tTAB\xa0NBSP\r\nlast line without end";
  view->SerializeLoad(bytes);
  EXPECT_EQ(ctrl->GetLineEnds(), CZQEditCtrl::LineEnds::CRLF);
  EXPECT_EQ(ctrl->GetLineCount(), 4);
  EXPECT_EQ(ctrl->GetLine(0), ">TITLE Gr\xfc\xdf" "e \xe9t\xe9");
  EXPECT_EQ(view->SerializeStore(), bytes);
  // An edit keeps the line ends of the file.
  ctrl->GotoLine(3, 0);
  // The new break is a single character in the text, yet the stored bytes must gain a CR LF pair.
  Key(Qt::Key_Return);
  std::string edited = bytes;
  edited.insert(edited.rfind("last"), "\r\n");
  EXPECT_EQ(view->SerializeStore(), edited);
}

TEST_F(EditorTest, EveryByteValueRoundTripsAndStrayCarriageReturnsStay) {
  std::string bytes;
  for (int c = 0; c < 256; ++c) bytes.push_back(char(c));
  bytes += "a\rb\r\nc\n";  // mixed: line feeds end lines, the carriage returns stay
  view->SerializeLoad(bytes);
  EXPECT_EQ(ctrl->GetLineEnds(), CZQEditCtrl::LineEnds::LF);
  EXPECT_EQ(view->SerializeStore(), bytes);
  // QTextDocument counts a closing paragraph separator that isn't part of the text, hence the
  // minus one. Stray carriage returns must still count as one character each.
  EXPECT_EQ(ctrl->GetTextLength(), ctrl->document()->characterCount() - 1);
}

TEST_F(EditorTest, EmptyFilesAndNewTextUseLineFeeds) {
  view->SerializeLoad("");
  EXPECT_EQ(Text(), "");
  EXPECT_EQ(view->SerializeStore(), "");
  Type("a");
  Key(Qt::Key_Return);
  Type("b");
  EXPECT_EQ(view->SerializeStore(), "a\nb");
}

TEST_F(EditorTest, ClearTextEmptiesTextAndUndo) {
  Type("abc");
  view->ClearText();
  EXPECT_EQ(Text(), "");
  EXPECT_FALSE(ctrl->CanUndo());
}
