// The text document on its own, without a widget: edit groups and their
// signals, undo and redo of whole texts, line ends and bytes, the modified
// state and the hook that may refuse a change.
#include "editor/text_document.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// A user's change: a new undo step when asked, then the edit in a group.
void UserEdit(CZQTextDocument& doc, long start, long end, std::string_view text, bool newStep) {
  if (newStep) doc.SaveUndoState({start, end});
  CZQEditGroup group(doc);
  doc.Replace(start, end, text);
}

// A change made by the program itself: no step of its own.
void InternalEdit(CZQTextDocument& doc, long start, long end, std::string_view text) {
  doc.SetInternal(true);
  {
    CZQEditGroup group(doc);
    doc.Replace(start, end, text);
  }
  doc.SetInternal(false);
}

// The three ranges of a signal's arguments.
std::tuple<long, long, long> Ranges(const QList<QVariant>& args) {
  return {args[0].value<long>(), args[1].value<long>(), args[2].value<long>()};
}

}  // namespace

TEST(TextDocument, PrimitivesChangeTheTextOnlyInsideAnEditGroup) {
  CZQTextDocument doc;
  EXPECT_FALSE(doc.Insert(0, "lost"));
  EXPECT_FALSE(doc.Remove(0, 1));
  EXPECT_EQ(doc.Text(), "");
  EXPECT_EQ(doc.Revision(), 0u);
  {
    CZQEditGroup group(doc);
    EXPECT_TRUE(doc.Insert(0, "NITEMS=4"));
  }
  EXPECT_EQ(doc.Text(), "NITEMS=4");
  EXPECT_EQ(doc.Revision(), 1u);
}

TEST(TextDocument, AGroupIsOneChangeSignalWithTheRangeItTouched) {
  CZQTextDocument doc;
  doc.SetText("abcdefghij");
  QSignalSpy fine(&doc, &CZQTextDocument::textReplaced);
  QSignalSpy coarse(&doc, &CZQTextDocument::changed);
  const auto revision = doc.Revision();
  {
    CZQEditGroup outer(doc);
    doc.Replace(7, 8, "XYZ");  // h -> XYZ: "abcdefgXYZij"
    {
      CZQEditGroup inner(doc);  // groups nest
      doc.Remove(1, 2);         // "adefgXYZij"
    }
    EXPECT_EQ(coarse.count(), 0);
    doc.Insert(0, "#");  // "#adefgXYZij"
  }
  EXPECT_EQ(doc.Text(), "#adefgXYZij");
  ASSERT_EQ(fine.count(), 3);
  EXPECT_EQ(Ranges(fine[1]), std::make_tuple(1L, 2L, 0L));
  EXPECT_FALSE(fine[1][3].toBool());
  ASSERT_EQ(coarse.count(), 1);
  // Positions 0-8 of the old text ("abcdefgh") became 0-9 ("#adefgXYZ").
  EXPECT_EQ(Ranges(coarse[0]), std::make_tuple(0L, 8L, 9L));
  EXPECT_EQ(coarse[0][3].value<unsigned long long>(), revision + 1);
  EXPECT_EQ(doc.Revision(), revision + 1);
  // A group that changes nothing says nothing.
  { CZQEditGroup empty(doc); }
  EXPECT_EQ(coarse.count(), 1);
  EXPECT_EQ(doc.Revision(), revision + 1);
}

// Undo puts back whole texts: a step's text before, then the text that was
// there when it was undone. Changes made without a step of their own are
// part of what the step around them undoes.
TEST(TextDocument, UndoAndRedoGiveTheTextsOfTheSteps) {
  struct Case {
    const char* name;
    std::vector<std::tuple<char, long, long, const char*>> edits;  // 'u' new step, 't' same step, 'i' internal
    const char* afterUndo;
    const char* afterRedo;
  };
  const std::vector<Case> cases = {
      {"typed, then inserted in front", {{'u', 0, 0, "a"}, {'t', 1, 1, "b"}, {'t', 2, 2, "c"}, {'i', 0, 0, "XY"}}, "", "XYabc"},
      {"typed, then the start deleted",
       {{'u', 0, 0, "hello"}, {'u', 5, 5, " "}, {'t', 6, 6, "world"}, {'i', 0, 2, ""}}, "hello", "llo world"},
      {"internal change between two steps",
       {{'u', 0, 0, "one"}, {'i', 3, 3, "\n"}, {'u', 4, 4, "two"}}, "one\n", "one\ntwo"},
  };
  for (const Case& c : cases) {
    CZQTextDocument doc;
    for (const auto& [kind, s, e, text] : c.edits) {
      if (kind == 'i') {
        InternalEdit(doc, s, e, text);
      } else {
        UserEdit(doc, s, e, text, kind == 'u');
      }
    }
    const std::string done = doc.Text();
    ASSERT_TRUE(doc.Undo()) << c.name;
    EXPECT_EQ(doc.Text(), c.afterUndo) << c.name;
    ASSERT_TRUE(doc.Redo()) << c.name;
    EXPECT_EQ(doc.Text(), c.afterRedo) << c.name;
    EXPECT_EQ(doc.Text(), done) << c.name;
    while (doc.Undo()) {
    }
    EXPECT_EQ(doc.Text(), "") << c.name;
    while (doc.Redo()) {
    }
    EXPECT_EQ(doc.Text(), done) << c.name;
  }
}

TEST(TextDocument, ANewTextAfterEveryStepIsUndoneKeepsTheRedo) {
  CZQTextDocument doc;
  UserEdit(doc, 0, 0, "first", true);
  UserEdit(doc, 5, 5, " second", true);
  while (doc.Undo()) {
  }
  doc.SetText("loaded");
  EXPECT_TRUE(doc.CanRedo());
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(doc.Text(), "first");
  ASSERT_TRUE(doc.Redo());
  EXPECT_EQ(doc.Text(), "first second");
  ASSERT_TRUE(doc.Undo());
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(doc.Text(), "");
}

TEST(TextDocument, UndoIsAnInternalChangeAndLeavesTheModifiedStateAlone) {
  CZQTextDocument doc;
  QSignalSpy modified(&doc, &CZQTextDocument::modifiedChanged);
  UserEdit(doc, 0, 0, "text", true);
  EXPECT_FALSE(doc.IsModified());  // the view decides when a change marks it
  doc.SetModified(true);
  doc.SetModified(true);
  EXPECT_EQ(modified.count(), 1);
  doc.SetModified(false);
  QSignalSpy coarse(&doc, &CZQTextDocument::changed);
  bool internalSeen = false;
  QObject::connect(&doc, &CZQTextDocument::changed, [&] { internalSeen = doc.IsInternal(); });
  ASSERT_TRUE(doc.Undo());
  EXPECT_EQ(coarse.count(), 1);
  EXPECT_TRUE(internalSeen);
  EXPECT_FALSE(doc.IsModified());
  EXPECT_FALSE(doc.IsInternal());
}

TEST(TextDocument, TheHistoryHoldsWhatChangedNotWholeTexts) {
  CZQTextDocument doc;
  std::string big(4'000'000, 'x');
  for (std::size_t i = 99; i < big.size(); i += 100) big[i] = '\n';
  doc.SetText(big);
  for (int i = 0; i < 40; ++i) UserEdit(doc, i * 90'000, i * 90'000 + 10, "typed", true);
  EXPECT_EQ(doc.CmdProc().GetCommands().size(), 40u);
  EXPECT_LT(doc.UndoMemoryUsed(), 100'000u);
  while (doc.Undo()) {
  }
  EXPECT_EQ(doc.Text(), big);
  // The oldest steps go, and with them what only they needed.
  for (int i = 0; i < 40; ++i) UserEdit(doc, 0, 0, "y", true);
  doc.ClearUndo();
  EXPECT_LT(doc.UndoMemoryUsed(), 1000u);
}

TEST(TextDocument, FilesKeepTheirBytesAndLineEnds) {
  const std::vector<std::pair<std::string, CZQTextDocument::LineEnds>> files = {
      {"A\r\nB\r\n\xb1\xff\r\n", CZQTextDocument::LineEnds::CRLF},
      {"A\nB\n\xe9", CZQTextDocument::LineEnds::LF},
      {"mixed\r\nends\nkept\r", CZQTextDocument::LineEnds::LF},
      {"no line end at all", CZQTextDocument::LineEnds::LF},
      {"", CZQTextDocument::LineEnds::LF},
  };
  for (const auto& [bytes, ends] : files) {
    CZQTextDocument doc;
    doc.LoadFileBytes(bytes);
    EXPECT_EQ(doc.GetLineEnds(), ends) << bytes;
    EXPECT_EQ(doc.FileBytes(), bytes);
    if (ends == CZQTextDocument::LineEnds::CRLF) {
      EXPECT_EQ(doc.Text().find('\r'), std::string::npos);  // one character a line break
    }
  }
  // An edit keeps the file's line ends.
  CZQTextDocument doc;
  doc.LoadFileBytes("one\r\ntwo\r\n");
  UserEdit(doc, 3, 3, "\nand a half", true);
  EXPECT_EQ(doc.FileBytes(), "one\r\nand a half\r\ntwo\r\n");
}

TEST(TextDocument, TheHookMayRefuseAChangeButNotAnInternalOne) {
  CZQTextDocument doc;
  std::vector<ZQMsg> asked;
  doc.SetRefuseHook([&](const ZQENPROTECTED& change) {
    asked.push_back(change.msg);
    return change.msg == ZQMsg::Char;
  });
  EXPECT_FALSE(doc.Announce({ZQMsg::Char, 'a', {0, 0}}));
  EXPECT_TRUE(doc.Announce({ZQMsg::Paste, 0, {0, 0}}));
  doc.SetInternal(true);
  EXPECT_TRUE(doc.Announce({ZQMsg::Char, 'a', {0, 0}}));
  doc.SetInternal(false);
  EXPECT_EQ(asked, (std::vector<ZQMsg>{ZQMsg::Char, ZQMsg::Paste}));
}
