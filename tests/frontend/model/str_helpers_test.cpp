/*
 * Pins down the results of the string helpers on small literal texts, with emphasis on starts
 * outside the text, empty input and refused input. Positions count from 0, and the searches answer
 * -1 when nothing is found. Some helpers edit the string passed to them and return a count or the
 * word taken out, so those tests check both the result and the text left behind. Where several
 * calls share one variable, each call starts from what the one before it left.
 */
#include "model/str_helpers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <utility>
#include <vector>

namespace kvq::model {
namespace {

TEST(StrHelpers, CountAndRemoveDuplicates) {
  EXPECT_EQ(StrCountUniqueChars("ABCA", 0), 3);
  EXPECT_EQ(StrCountUniqueChars("ABCA", 1), 3);
  // The start is included: from position 2 the text is "b,,c", which holds two commas.
  EXPECT_EQ(StrCountChar("a,b,,c", ',', 2), 2);
  // The end position is included as well: the commas at 1 and 3 both count. An end past the text,
  // as in the next check, stops at its last character.
  EXPECT_EQ(StrCountCharBefore("a,b,,c", ',', 3), 2);
  EXPECT_EQ(StrCountCharBefore("a,b", ',', 99), 1);

  struct Case { const char* text; int start; const char* result; };
  const Case cases[] = {
      {"ABCA", 0, "ABC"},
      {"AAAAAA", 0, "A"},        // deletions shorten the text as it is walked
      {"ABABAB", 1, "ABA"},      // the part before the start is left alone
      {"XYZZYX", 0, "XYZ"},
      {"", 0, ""},
      {"AB", 5, "AB"},
  };
  for (const Case& c : cases) {
    std::string t = c.text;
    StrRemoveDuplicateChars(t, c.start);
    EXPECT_EQ(t, c.result) << c.text << " from " << c.start;
  }
}

TEST(StrHelpers, FindFunctions) {
  EXPECT_EQ(StrFindCharNoCase("xAbA", 'a', 0), 1);
  EXPECT_EQ(StrFindCharNoCase("xAbA", 'B', 0), 2);
  EXPECT_EQ(StrFindCharNoCase("xAbA", 'q', 0), -1);
  EXPECT_EQ(StrFindNoCase("the NQPt keyword", "nqp", 0), 4);
  EXPECT_EQ(StrFindNoCase("abcabc", "BC", 2), 4);
  // A negative start is taken as 0, while a start past the end finds nothing.
  EXPECT_EQ(StrFindOneOf("a=b;c", "=;", -5), 1);
  EXPECT_EQ(StrFindOneOf("a=b;c", "=;", 2), 3);
  EXPECT_EQ(StrFindOneOf("a=b;c", "", 0), -1);
  EXPECT_EQ(StrFindOneOf("a=b;c", "=", 9), -1);
  // For the reverse searches -1 means from the end of the text; another value is the last position
  // the match may touch.
  EXPECT_EQ(StrReverseFindChar("a/b/c", '/', -1), 3);
  EXPECT_EQ(StrReverseFindChar("a/b/c", '/', 2), 1);
  EXPECT_EQ(StrReverseFindChar("", '/', 2), -1);
  EXPECT_EQ(StrReverseFind("abcabc", "bc", -1), 4);
  EXPECT_EQ(StrReverseFind("abcabc", "bc", 4), 1);   // at or before 4 - 2 + 1 = 3
  EXPECT_EQ(StrReverseFind("abcabc", "bc", 5), 4);
  EXPECT_EQ(StrReverseFind("ab", "abc", -1), -1);
}

TEST(StrHelpers, Replace) {
  std::string t = "a   b";  // three blanks
  EXPECT_EQ(StrReplace(t, "  ", " ", true), 1);
  EXPECT_EQ(t, "a  b");  // the search resumes after the inserted blank
  t = "x.x.x";
  // Each replacement contains the text searched for, so the search has to go on behind what it
  // inserted or it would never finish.
  EXPECT_EQ(StrReplace(t, ".", "..", true), 2);
  EXPECT_EQ(t, "x..x..x");
  t = "x.x.x";
  // With false as the last argument only the first match is replaced; an empty search text matches
  // nothing and leaves the string alone.
  EXPECT_EQ(StrReplace(t, ".", "", false), 1);
  EXPECT_EQ(t, "xx.x");
  EXPECT_EQ(StrReplace(t, "", "y", true), 0);
  EXPECT_EQ(t, "xx.x");
  t = "a,b,c";
  EXPECT_EQ(StrReplaceChar(t, ',', ' ', true), 2);
  EXPECT_EQ(t, "a b c");
  EXPECT_EQ(StrReplaceChar(t, ' ', '_', false), 1);
  EXPECT_EQ(t, "a_b c");
}

TEST(StrHelpers, NumberConversion) {
  // Blanks before the number are skipped and reading stops at the first character that cannot
  // belong to it. No number, or a start past the end, gives 0.
  EXPECT_EQ(StrMidToInt("NQPT=  42xyz", 5), 42);
  EXPECT_EQ(StrMidToInt("-17", 0), -17);
  EXPECT_EQ(StrMidToInt("abc", 0), 0);
  EXPECT_EQ(StrMidToInt("12", 7), 0);
  EXPECT_TRUE(StrMidIsNonZero("x3", 1));
  EXPECT_FALSE(StrMidIsNonZero("x0", 1));
  // Beyond the range of int: clamped, and the checked form says so.
  int v = 0;
  EXPECT_EQ(StrMidToInt("99999999999", 0), INT_MAX);
  EXPECT_FALSE(StrMidToIntChecked("99999999999", 0, v));
  EXPECT_TRUE(StrMidToIntChecked("2147483647", 0, v));
  EXPECT_EQ(v, INT_MAX);
  EXPECT_FALSE(StrMidToIntChecked("2147483648", 0, v));
  EXPECT_TRUE(StrMidToIntChecked("-2147483648", 0, v));
  EXPECT_EQ(v, INT_MIN);

  EXPECT_DOUBLE_EQ(StrMidToDouble("  1.5e3", 0), 1500.0);
  EXPECT_DOUBLE_EQ(StrMidToDouble("x-.25y", 1), -0.25);
  EXPECT_DOUBLE_EQ(StrMidToDouble("+2", 0), 2.0);
  EXPECT_DOUBLE_EQ(StrMidToDouble("abc", 0), 0.0);
  EXPECT_DOUBLE_EQ(StrMidToDouble2("7.5", 0), 7.5);
  // Overflow gives infinity here, unlike the integer form, which clamps; underflow gives 0.
  EXPECT_TRUE(std::isinf(StrMidToDouble("1e999", 0)));
  EXPECT_EQ(StrMidToDouble("1e-999", 0), 0.0);
}

TEST(StrHelpers, Predicates) {
  EXPECT_TRUE(StrIsBlank(""));
  EXPECT_TRUE(StrIsBlank(" \t\r\n"));
  EXPECT_FALSE(StrIsBlank(" x "));

  int other = 99;
  // A text without characters counts as all digits, and the position of the first other character
  // is then -1. The position is optional, as the null pointer below shows.
  EXPECT_TRUE(StrIsDigits("", &other, 0));
  EXPECT_EQ(other, -1);
  EXPECT_FALSE(StrIsDigits("12a4", &other, 0));
  EXPECT_EQ(other, 2);
  EXPECT_TRUE(StrIsDigits("ab12", &other, 2));
  EXPECT_TRUE(StrIsDigits("12", nullptr, 7));

  struct Case { const char* text; bool real; int used; };
  // Blanks are taken before the number but not after it. An exponent without digits is not
  // consumed, so "1e" stops at 1, and a text refused from the outset reports 0.
  const Case cases[] = {
      {"1.5e3", true, 5}, {" 2", true, 2},  {"2 ", false, 1}, {"1,5", false, 1},
      {"", true, 0},      {"-.5", true, 3}, {"+3", true, 2},  {"+-3", false, 0},
      {"abc", false, 0},  {"1e", false, 1}, {"  ", false, 0}, {".", false, 0},
  };
  for (const Case& c : cases) {
    int used = -1;
    EXPECT_EQ(StrIsReal(c.text, &used), c.real) << '"' << c.text << '"';
    EXPECT_EQ(used, c.used) << '"' << c.text << '"';
  }
  // With a start position: the end position counts from the text's start.
  int end = -1;
  EXPECT_TRUE(StrIsReal("ACC=0.5", &end, 4));
  EXPECT_EQ(end, 7);
  EXPECT_FALSE(StrIsReal("ACC=0.5x", &end, 4));
  // Position 3 is the end of "abc", so an empty rest is tested, and that is accepted.
  EXPECT_TRUE(StrIsReal("abc", nullptr, 3));
}

TEST(StrHelpers, Words) {
  EXPECT_EQ(StrSkipSpace("  ab", 0), 2);
  EXPECT_EQ(StrSkipSpace("   ", 0), -1);
  // A quoted part is skipped as one piece: the blank inside 'a b' does not end the word, so the
  // first blank found is at 5.
  EXPECT_EQ(StrSkipNonSpace("'a b' c", 0), 5);
  EXPECT_EQ(StrSkipNonSpace("abc", 0), -1);

  EXPECT_EQ(StrCountWords("INAMES = 'FIRST ITEM'"), 3);
  EXPECT_EQ(StrCountWords("  "), 0);
  EXPECT_EQ(StrCountWords("a \"it's\" b"), 3);  // the apostrophe inside double quotes is ordinary
  EXPECT_EQ(StrGetWord("INAMES = 'FIRST ITEM'", 2), "'FIRST ITEM'");
  EXPECT_EQ(StrGetWord("a b", 2), "");

  std::string line = ">COMMENT first words";
  // Only the word itself is cut out. The blanks around it stay, which is why "a b c" becomes "a
  // c" with two blanks, and an index past the last word changes nothing.
  EXPECT_EQ(StrRemoveWord(line, 0), ">COMMENT");
  EXPECT_EQ(line, " first words");
  line = "a b c";
  EXPECT_EQ(StrRemoveWord(line, 1), "b");
  EXPECT_EQ(line, "a  c");
  EXPECT_EQ(StrRemoveWord(line, 1), "c");
  EXPECT_EQ(line, "a  ");
  EXPECT_EQ(StrRemoveWord(line, 5), "");
  EXPECT_EQ(line, "a  ");

  std::string t = " \t x y \r\n";
  StrTrim(t);
  EXPECT_EQ(t, "x y");
}

TEST(StrHelpers, Lines) {
  const std::string text = "a\r\nb\r\n";
  // A closing separator opens one more, empty line, hence 3 and not 2; empty text has no lines at
  // all. The last argument picks the separator: here 1, 2 and 3 split at CR LF, 4 at CR, 6 and 8
  // at LF, and 9 is refused.
  EXPECT_EQ(StrCountLines(text, 1), 3);
  EXPECT_EQ(StrGetLine(text, 0, 1), "a");
  EXPECT_EQ(StrGetLine(text, 1, 2), "b");
  EXPECT_EQ(StrGetLine(text, 2, 3), "");
  EXPECT_EQ(StrGetLine(text, 5, 1), "");
  EXPECT_EQ(StrCountLines("", 1), 0);
  EXPECT_EQ(StrCountLines("x", 9), -1);
  EXPECT_EQ(StrGetLine("x", 0, 9), "");
  EXPECT_EQ(StrCountLines("a\rb", 4), 2);
  EXPECT_EQ(StrCountLines("a\nb\nc", 6), 3);
  EXPECT_EQ(StrGetLine("a\nb\nc", 2, 8), "c");
  EXPECT_EQ(StrCountLines("a\nb", 1), 1);  // LF alone is no CR LF separator
}

TEST(StrHelpers, SplitLines) {
  using Lines = std::vector<std::string>;
  // No separator is chosen here: CR LF and LF both end a line, even mixed in one text. Ctrl-Z
  // characters at the end are dropped before they can form a line of their own.
  const std::pair<std::string, Lines> cases[] = {
      {"a\r\nb\r\n", {"a", "b", ""}},
      {"a\nb", {"a", "b"}},
      {"a\r\n\nb", {"a", "", "b"}},
      {"x\ry\n", {"x\ry", ""}},  // a CR alone stays inside its line
      {"end\r\n\x1a\x1a", {"end", ""}},
      {"", {}},
  };
  for (const auto& [text, lines] : cases) EXPECT_EQ(StrSplitLines(text), lines);
}

}  // namespace
}  // namespace kvq::model
