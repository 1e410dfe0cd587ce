// Syntax colouring in the script views: categories of the attribute words,
// multi-line comments accepted within their limit and kept across edits,
// keyword case when the caret leaves a word, and how much an edit recolours.
#include "script_fixture.h"

#include "editor/views.h"

#include <QClipboard>

#include <string>

namespace {

using JScriptColouring = ScriptTest<CZQJScriptEditView>;
using VBScriptColouring = ScriptTest<CZQVBScriptEditView>;

TEST_F(VBScriptColouring, CategoriesFollowTheAttributeWords) {
  ctrl->SetText("Dim x ' note\nMsgBox \"hi\", vbOKOnly + 12");
  EXPECT_EQ(Categories(), "1110002222220"
                          "77777703333006666666605044");
  // The colours and styles are those of the category table.
  const QTextCharFormat f = FormatAt(0);
  EXPECT_EQ(f.foreground().color(), QColor(0, 0, 255));
  EXPECT_EQ(FormatAt(29).fontWeight(), QFont::Bold);  // a constant
}

TEST_F(VBScriptColouring, SyntaxColouringOffShowsDefault) {
  ctrl->SetText("Dim x");
  EXPECT_EQ(Categories(), "11100");
  ctrl->SetSyntaxColoring(false);
  EXPECT_EQ(Categories(), "00000");
  ctrl->SetSyntaxColoring(true);
  EXPECT_EQ(Categories(), "11100");
}

TEST(PlainView, ShowsPlainText) {
  CZQEditView view;
  ASSERT_TRUE(view.OnCreate());
  CZQEditCtrl* ctrl = view.GetEditCtrl();
  ctrl->SetText("Dim x /* y */ \"s\"");
  for (long i = 0; i < ctrl->GetTextLength(); ++i) EXPECT_EQ(ctrl->GetCategoryAt(i), 0);
  EXPECT_EQ(ctrl->GetSLCommentChar(), "?");
}

TEST_F(JScriptColouring, CommentOpenedAndClosed) {
  ctrl->SetText("a /* b */ c");
  EXPECT_EQ(Categories(), "00222222200");
  // Deleting the closer turns the opener and the rest back into plain text:
  // the opener is no comment boundary, the formatter sees blanks in its place.
  ctrl->SetSel(7, 9);
  Key(Qt::Key_Delete);
  EXPECT_EQ(Text(), "a /* b  c");
  EXPECT_EQ(Categories(), "000000000");
  // Typing the closer again restores the comment.
  Caret(7);
  Type("*/");
  EXPECT_EQ(Categories(), "00222222200");
}

TEST_F(JScriptColouring, CommentOverLinesAndAStrayCloser) {
  ctrl->SetText("x\n/* a\nb */ y\nz */ w");
  const std::string text = Text();
  EXPECT_EQ(Categories(), "00" "2222" "0" "2222" "000000000");
  // The stray closer is neither comment nor operators.
  EXPECT_EQ(ctrl->GetCategoryAt(long(text.rfind("*/"))), 0);
  EXPECT_EQ(ctrl->GetMLComments().back().state, 0);
}

TEST_F(JScriptColouring, CommentLimitIs1023Characters) {
  // The closer starts 1023 characters after the opener: a comment.
  const std::string inside(1019, 'x');
  ctrl->SetText("/* " + inside + " */ y");
  ASSERT_EQ(ctrl->GetText().find("*/"), 1023u);
  EXPECT_EQ(ctrl->GetCategoryAt(500), 2);
  EXPECT_EQ(ctrl->GetCategoryAt(1024), 2);
  // One more character and it is plain text; the opener and closer too.
  Caret(500);
  Type("x");
  EXPECT_EQ(ctrl->GetText().find("*/"), 1024u);
  EXPECT_EQ(ctrl->GetCategoryAt(0), 0);
  EXPECT_EQ(ctrl->GetCategoryAt(500), 0);
  EXPECT_EQ(ctrl->GetCategoryAt(1024), 0);
  for (const ZQMLCOMMENTPOS& m : ctrl->GetMLComments()) EXPECT_EQ(m.state, 0);
  // And back.
  Key(Qt::Key_Backspace);
  EXPECT_EQ(ctrl->GetCategoryAt(500), 2);
}

TEST_F(JScriptColouring, NestedOpenersAreNumbered) {
  ctrl->SetText("/* a /* b */ c */");
  const auto& m = ctrl->GetMLComments();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].state, 1);
  EXPECT_EQ(m[1].state, 2);
  EXPECT_EQ(m[2].state, 2);
  EXPECT_EQ(m[3].state, 0);  // the second closer has no opener
  EXPECT_EQ(ctrl->GetCategoryAt(13), 0);  // c: after the comment
}

TEST_F(JScriptColouring, MarkerThatBecomesPartOfAStringIsNoLongerAComment) {
  ctrl->SetText("x = /* a */ 1");
  EXPECT_EQ(ctrl->GetCategoryAt(7), 2);
  Caret(4);
  Type("\"");
  // The opener now lies in a string that runs to the line end.
  EXPECT_EQ(Text(), "x = \"/* a */ 1");
  EXPECT_TRUE(ctrl->GetMLComments().empty());
  EXPECT_EQ(ctrl->GetCategoryAt(8), 3);
}

TEST_F(JScriptColouring, UndoAndRedoKeepTheColours) {
  ctrl->SetText("a b c");
  Caret(2);
  Type("/*");
  Caret(6);
  Type("*/");
  EXPECT_EQ(Text(), "a /*b */c");
  EXPECT_EQ(Categories(), "002222220");
  ctrl->Undo();
  EXPECT_EQ(Categories(), "0000000");
  ctrl->Redo();
  EXPECT_EQ(Categories(), "002222220");
}

TEST_F(JScriptColouring, SpecialCharactersSurviveAndTheRtfDocumentEscapesThem) {
  const std::string text = "a\\b{c}\td\r\ne\nf";
  ctrl->SetText(text);
  EXPECT_EQ(Text(), text);
  const std::string rtf = ctrl->BuildRTFText(text, false, nullptr);
  EXPECT_EQ(rtf.rfind("{{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue255;", 0), 0u);
  const std::string body = rtf.substr(rtf.find("}\r\n") + 3);
  EXPECT_EQ(body, "\\cf0\\b0\\i0 a\\\\b\\{c\\}\\tab d\r\n\\par e\nf}");
  EXPECT_TRUE(ctrl->BuildRTFText("x", true, nullptr).ends_with("x\r\n\\par }"));
  // Coloured runs switch colour, weight and slant.
  ctrl->SetSymbolColor(1, ZQ_RGB(1, 2, 3), 1, 1);
  CZQMLCOMMENTPOSArray markers;
  const std::string coloured = ctrl->BuildRTFText("if /* x */", false, &markers);
  EXPECT_NE(coloured.find("\\red1\\green2\\blue3;"), std::string::npos);
  EXPECT_NE(coloured.find("\\cf1\\b\\i if\\cf0\\b0\\i0  \\cf2\\b0\\i0 /* x */}"), std::string::npos);
  ASSERT_EQ(markers.size(), 2u);
  EXPECT_EQ(markers[1].state, 1);
}

TEST_F(VBScriptColouring, KeywordCaseWaitsUntilTheCaretLeaves) {
  Type("x = vbcrlf");
  EXPECT_EQ(Text(), "x = vbcrlf");
  EXPECT_EQ(ctrl->GetKeywordCaseRange(), (CHARRANGE{4, 10}));
  Key(Qt::Key_Left);  // still inside the word
  EXPECT_EQ(Text(), "x = vbcrlf");
  Key(Qt::Key_Home);
  EXPECT_EQ(Text(), "x = vbCrlf");
  EXPECT_EQ(ctrl->GetKeywordCaseRange().cpMin, -1);
  // A blank after a keyword changes it at once; functions keep their case.
  Key(Qt::Key_End);
  Type(" and msgbox dim ");
  EXPECT_EQ(Text(), "x = vbCrlf And msgbox Dim ");
  EXPECT_TRUE(ctrl->IsModified());
  // Undo takes the typing back with its case change.
  while (ctrl->Undo()) {
  }
  EXPECT_EQ(Text(), "");
}

TEST_F(VBScriptColouring, KeywordCaseOffLeavesWordsAlone) {
  ctrl->SetChangeCase(false);
  Type("dim x");
  EXPECT_EQ(Text(), "dim x");
  EXPECT_EQ(Categories(), "11100");
}

TEST_F(VBScriptColouring, BoldAndItalicAfterTypingAndAfterALongPaste) {
  ctrl->SetSymbolColor(1, ZQ_RGB(200, 0, 0), 1, 1);
  Type("Dim a");
  EXPECT_EQ(FormatAt(0).fontWeight(), QFont::Bold);
  EXPECT_TRUE(FormatAt(0).fontItalic());
  std::string block;
  while (block.size() < 4000) block += "Dim x\n";
  QApplication::clipboard()->setText(QString::fromLatin1(block));
  Key(Qt::Key_Return);
  ctrl->Paste();
  const long last = long(Text().rfind("Dim"));
  EXPECT_EQ(ctrl->GetCategoryAt(last), 1);
  EXPECT_EQ(FormatAt(last).fontWeight(), QFont::Bold);
  EXPECT_TRUE(FormatAt(last).fontItalic());
  EXPECT_EQ(FormatAt(2000).foreground().color(), QColor(200, 0, 0));
}

TEST_F(JScriptColouring, AKeystrokeRecoloursOnlyTheLinesItReaches) {
  // 50,000 lines with a short block comment every hundred lines.
  std::string text;
  for (int i = 0; i < 50'000; ++i) {
    text += i % 100 == 0 ? "/* note\n" : i % 100 == 2 ? "end */ var a = 1;\n" : "if (a) { b = 2; }\n";
  }
  ctrl->SetText(text);
  ctrl->GotoLine(25'050, 3);
  QApplication::processEvents();
  long before = ctrl->ColouredCharacters();
  Type("x");
  EXPECT_LT(ctrl->ColouredCharacters() - before, 40);  // its own line
  // An opener reaches to the next closer (three lines) and no further.
  const long line = ctrl->LineIndex(25'098);
  Caret(line);
  before = ctrl->ColouredCharacters();
  Type("/*");
  EXPECT_LT(ctrl->ColouredCharacters() - before, 200);
  EXPECT_EQ(ctrl->GetCategoryAt(ctrl->LineIndex(25'099)), 2);
  EXPECT_EQ(ctrl->GetCategoryAt(ctrl->LineIndex(25'103)), 1);
  // Deleting it colours the same lines back.
  before = ctrl->ColouredCharacters();
  Key(Qt::Key_Backspace);
  Key(Qt::Key_Backspace);
  EXPECT_LT(ctrl->ColouredCharacters() - before, 400);
  EXPECT_EQ(ctrl->GetCategoryAt(ctrl->LineIndex(25'099)), 1);
}

TEST_F(JScriptColouring, CommentBlockColoursTheLines) {
  ctrl->SetText("var a;\nvar b;\nx");
  ctrl->SetSel(0, 10);
  ctrl->CommentBlock();
  EXPECT_EQ(Text(), "//var a;\n//var b;\nx");
  EXPECT_EQ(Categories(0, 8), "22222222");
  ctrl->SetSel(0, 12);
  ctrl->UncommentBlock();
  EXPECT_EQ(Categories(0, 6), "111000");
}

}  // namespace

namespace {

using VBScriptView = ScriptTest<CZQVBScriptEditView>;

TEST_F(VBScriptView, SavesWhatItLoadedByteForByteAndKeepsTheBarLeft) {
  // Colouring and keyword case never touch a loaded text.
  const std::string bytes = "dim x\r\nmsgbox \"\xe9\xfc\" ' \\{}\r\nrem end\r\n";
  view->SerializeLoad(bytes);
  EXPECT_EQ(Categories(0, 3), "111");
  Caret(2);
  Key(Qt::Key_End);
  EXPECT_EQ(view->SerializeStore(), bytes);
  window->resize(500, 300);
  QApplication::processEvents();
  EXPECT_EQ(ctrl->GetIndicatorBar()->x(), ctrl->contentsRect().left());
  EXPECT_GT(ctrl->viewport()->x(), ctrl->GetIndicatorBar()->geometry().right());
}

}  // namespace
