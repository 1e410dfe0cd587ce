// The script formatters: attribute words of the tokenizer and number scanners,
// the keyword pass, the comment marker lister, keyword case, tooltip parsing,
// code templates and the signatures of the built-in functions.
#include "editor/script_formatters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The formatter's text: a line break as a carriage return.
std::u16string Wide(const std::string& s) {
  std::u16string w;
  for (char c : s) w.push_back(c == '\n' ? u'\r' : char16_t(static_cast<unsigned char>(c)));
  return w;
}

char Code(std::uint16_t a) {
  switch (a) {
    case 0: return '.';
    case zq::ATTR_KEYWORD: return 'k';
    case zq::ATTR_COMMENT: return 'c';
    case zq::ATTR_OPERATOR: return 'o';
    case zq::ATTR_NUMBER: return 'n';
    case zq::ATTR_STRING: return 's';
    case zq::ATTR_CONSTANT: return 'C';
    case zq::ATTR_FUNCTION: return 'f';
    default: return '?';
  }
}

// One letter per character: . plain, k keyword, c comment, o operator,
// n number, s string, C constant, f function.
std::string Attributes(CZQFormater& f, const std::string& text) {
  const std::u16string w = Wide(text);
  std::vector<std::uint16_t> a(w.size(), 0);
  f.GetScriptTextAttributes(w.data(), w.size(), a.data());
  std::string out;
  for (std::uint16_t x : a) out.push_back(Code(x));
  return out;
}

struct Case {
  const char* text;
  const char* expected;
};

TEST(VBScriptFormatter, AttributeWords) {
  CZQVBScriptFormater f;
  const Case cases[] = {
      {"REMARK = 1", ".......o.n"},             // REM running on into a word is no comment
      {"rem note", "cccccccc"},                 // REM in any case starts a comment
      {"x ' note\ny", "..cccccc.."},           // an apostrophe comments to the line end
      {"&H1F& + a & b", "nnnnn.o...o.."},       // one hexadecimal number; a lone & operates
      {"dim Dim", "kkk.kkk"},                   // not case-sensitive
      {"x = \"a\\\"b\" 'c", "..o.ssssss.cc"},  // an escaped quote stays inside the string
      {"s = \"abc\ny", "..o.ssss.."},           // an unterminated string ends at the line end
      {"MsgBox vbCrLf, Null", "ffffff.CCCCCC..CCCC"},
      {"a Mod b", "..ooo.."},
      {"String", "ffffff"},                     // the function table wins over the keyword
      {"1.5e-3 10-2 1.2.3", "nnnnnn.nnnn.nnn.n"},
      {"x2 _y", "....."},                       // digits inside words; '_' starts no word
  };
  for (const Case& c : cases) EXPECT_EQ(Attributes(f, c.text), c.expected) << c.text;
}

TEST(JScriptFormatter, AttributeWords) {
  CZQJScriptFormater f;
  const Case cases[] = {
      {"0x1F 0X2a", "nnnn.nnnn"},
      {"typeof Typeof", "oooooo......."},        // an operator word, case-sensitive
      {"/* a */ b", "ccccccc.."},
      {"x /* never\nclosed", "..ccccccccccccccc"},  // runs to the end of the text
      {"a // b\nc", "..cccc.."},
      {"@cc_on var", "kkkkkk.kkk"},
      {"s = \"a\\\"b\";", "..o.ssssss."},
      {"a ? b : c", "..o...o.."},
      {"if (x) return", "kk.....kkkkkk"},
  };
  for (const Case& c : cases) EXPECT_EQ(Attributes(f, c.text), c.expected) << c.text;
}

TEST(GenericFormatter, LongWordsAreNotLookedUp) {
  CZQGenericFormater f;
  f.AddKeyword(QString(511, QLatin1Char('A')), zq::ATTR_KEYWORD);
  f.AddKeyword(QString(512, QLatin1Char('A')), zq::ATTR_KEYWORD);
  EXPECT_EQ(Attributes(f, std::string(511, 'a')), std::string(511, 'k'));
  EXPECT_EQ(Attributes(f, std::string(512, 'a')), std::string(512, '.'));
}

TEST(GenericFormatter, KeywordPassFillsOnlyPlainWords) {
  CZQVBScriptFormater f;
  const std::u16string w = Wide("Dim x: Dim y");
  std::vector<std::uint16_t> a(w.size(), 0);
  a[0] = a[1] = a[2] = zq::ATTR_STRING;  // already given
  f.GetScriptTextAttributesEx(w.data(), w.size(), a.data());
  std::string out;
  for (auto x : a) out.push_back(Code(x));
  EXPECT_EQ(out, "sss....kkk..");
}

TEST(JScriptFormatter, CommentMarkers) {
  CZQJScriptFormater f;
  // A marker in a string or behind a single-line comment is no marker.
  const std::u16string w = Wide("/* a */ \"/*\" // /*\n*/ x /*");
  CZQMLCOMMENTPOSArray m;
  f.GetScriptTextMLComments(w.data(), w.size(), m);
  ASSERT_EQ(m.size(), 4u);
  const int expected[4][3] = {{0, 2, 1}, {5, 2, 0}, {19, 2, 0}, {24, 2, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m[i].start, expected[i][0]);
    EXPECT_EQ(m[i].length, expected[i][1]);
    EXPECT_EQ(m[i].begin, expected[i][2]);
    EXPECT_EQ(m[i].state, 0);
  }
  CZQVBScriptFormater vb;  // no multi-line comments
  CZQMLCOMMENTPOSArray none;
  vb.GetScriptTextMLComments(w.data(), w.size(), none);
  EXPECT_TRUE(none.empty());
}

TEST(VBScriptFormatter, KeywordCase) {
  CZQVBScriptFormater f;
  struct {
    const char* word;
    std::uint16_t attribute;
    const char* expected;  // nullptr: unchanged
  } cases[] = {
      {"dim", zq::ATTR_KEYWORD, "Dim"},        {"DIM", zq::ATTR_KEYWORD, "Dim"},
      {"Dim", zq::ATTR_KEYWORD, nullptr},      {"vbcrlf", zq::ATTR_CONSTANT, "vbCrlf"},
      {"VBCRLF", zq::ATTR_CONSTANT, "Vbcrlf"}, {"null", zq::ATTR_CONSTANT, "Null"},
      {"mod", zq::ATTR_OPERATOR, "Mod"},       {"msgbox", zq::ATTR_FUNCTION, nullptr},
      {"x", 0, nullptr},
  };
  for (const auto& c : cases) {
    QString w = QString::fromLatin1(c.word);
    const bool changed = f.ChangeCaseOfSymbol(w, c.attribute);
    EXPECT_EQ(changed, c.expected != nullptr) << c.word;
    EXPECT_EQ(w, QString::fromLatin1(c.expected ? c.expected : c.word)) << c.word;
  }
  CZQJScriptFormater js;
  QString w = QStringLiteral("IF");
  EXPECT_FALSE(js.ChangeCaseOfSymbol(w, zq::ATTR_KEYWORD));
}

TEST(GenericFormatter, ParseTooltipInfo) {
  CZQVBScriptFormater f;
  struct {
    const char* line;
    int offset;
    bool found;
    const char* object;
    const char* name;
    int objectPos, namePos;
  } cases[] = {
      {"x = a.b.c", 9, true, "a.b", "c", 4, 8},
      {"x = a.b.cde", 9, true, "a.b", "cde", 4, 8},  // the word runs on past the offset
      {"MsgBox(", 6, true, "", "MsgBox", -1, 0},
      {"obj.", 4, true, "obj", "", 0, 4},
      {"' MsgBox", 8, false, "", "", -1, -1},        // inside a comment
      {"  ", 2, false, "", "", -1, 2},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    ZQTOOLTIPINFO info;
    EXPECT_EQ(f.ParseTooltipInfo(line, c.offset, info), c.found) << c.line;
    EXPECT_EQ(info.object, QString::fromLatin1(c.object)) << c.line;
    EXPECT_EQ(info.name, QString::fromLatin1(c.name)) << c.line;
    EXPECT_EQ(info.objectPos, c.objectPos) << c.line;
    EXPECT_EQ(info.namePos, c.namePos) << c.line;
    EXPECT_EQ(info.pos, -1);
  }
}

TEST(ScriptFormatters, CodeTemplates) {
  CZQVBScriptFormater vb;
  EXPECT_EQ(vb.GetFunctionDeclaration("Total", "a, b", 8), "Function Total(a, b) String");
  EXPECT_EQ(vb.GetFunctionDeclaration("Total", "a", 24), "Sub Total(a)");
  EXPECT_EQ(vb.GetFunctionHeader("Button", "Click", "", 0), "Sub Button_Click()");
  EXPECT_EQ(vb.GetFunctionHeader("Form", "Count", "n", 3), "Function Form_Count(n)");
  vb.SetByType(true);
  EXPECT_EQ(vb.GetFunctionHeader("Form", "Count", "n", 3), "Function Form_Count(n) Long");
  EXPECT_EQ(vb.GetFunctionFooter("Form", "Count", 3), "End Function");
  EXPECT_EQ(vb.GetFunctionFooter("Form", "Count", 0), "End Sub");
  EXPECT_EQ(vb.TranslateParam("x", 12, true, true, false), "ByVal Optional x As Variant");
  vb.SetByType(false);
  EXPECT_EQ(vb.TranslateParam("x", 2, false, true, false), "x");
  EXPECT_EQ(vb.TranslateParam("x", 11, false, false, true), "x As Boolean");
  const std::pair<int, const char*> types[] = {{2, "Integer"}, {19, "Long"}, {4, "Single"},
                                               {5, "Double"},  {30, "String"}, {13, "Object"},
                                               {17, "Boolean"}, {12, "Variant"}, {7, "Unknown"}};
  for (auto [t, name] : types) EXPECT_STREQ(vb.VARTYPEtoString(std::uint16_t(t)), name);
  CZQJScriptFormater js;
  EXPECT_EQ(js.GetFunctionDeclaration("f", "a", 3), "function f(a) ");
  EXPECT_EQ(js.GetFunctionHeader("o", "f", "a", 0), "function o::f(a) {");
  EXPECT_EQ(js.GetFunctionFooter("o", "f", 0), "}");
  // A template's other percent signs are text, never a format.
  EXPECT_EQ(CZQGenericFormater::FillTemplate("%d %s %n%", {"x"}), "%d x %n%");
}

TEST(ScriptFormatters, KeywordTables) {
  CZQJScriptFormater js;
  EXPECT_EQ(js.KeywordCount(), 41u);
  EXPECT_EQ(js.IsKeyword(u"delete"), zq::ATTR_OPERATOR);
  EXPECT_EQ(js.IsKeyword(u"@elif"), zq::ATTR_KEYWORD);
  EXPECT_EQ(js.IsKeyword(u"Delete"), 0);
  CZQVBScriptFormater vb;
  // 45 keywords, 76 constants, 8 operators, 90 functions; STRING is both a
  // keyword and a function, and ends as a function.
  EXPECT_EQ(vb.KeywordCount(), 45u + 76u + 8u + 90u - 1u);
  EXPECT_EQ(vb.IsKeyword(u"STRING"), zq::ATTR_FUNCTION);
  EXPECT_EQ(vb.IsKeyword(u"VBARRAY"), zq::ATTR_CONSTANT);
  EXPECT_EQ(vb.IsKeyword(u"XOR"), zq::ATTR_OPERATOR);
  EXPECT_EQ(vb.IsKeyword(u"Dim"), 0);  // stored in upper case
  QStringList functions;
  vb.GetFunctions(functions);
  ASSERT_EQ(functions.size(), 90);
  EXPECT_EQ(functions.front(), "Abs");
  EXPECT_EQ(functions.back(), "Year");
}

// A signature as the tooltips write it: "Function Name", an optional list of
// parameters in parentheses (each optionally in brackets, with " As Type"
// and " = default"), and an optional " As Type".
bool ParsesAsSignature(const QString& text, const QString& name) {
  static const QString ident = QStringLiteral("[A-Za-z][A-Za-z0-9_]*");
  static const QString value = QStringLiteral("(-?[0-9]+|[A-Za-z][A-Za-z0-9]*)");
  const QString param = QStringLiteral("%1( As %1)?( = %2)?").arg(ident, value);
  const QString oneParam = QStringLiteral("(%1|\\[%1\\])").arg(param);
  const QString params = QStringLiteral("(%1(, %1)*)?").arg(oneParam);
  const QRegularExpression re(QStringLiteral("^Function %1(\\(%2\\))?( As %3)?$")
                                  .arg(QRegularExpression::escape(name), params, ident));
  return re.match(text).hasMatch();
}

TEST(VBScriptFormatter, EveryBuiltInFunctionHasASignatureThatParses) {
  const char* names[] = {
      "Abs", "Array", "Asc", "Atn", "CBool", "CByte", "CCur", "CDate", "CDbl", "Chr", "CInt",
      "CLng", "Cos", "CreateObject", "CSng", "CStr", "Date", "DateAdd", "DateDiff", "DatePart",
      "DateSerial", "DateValue", "Day", "Eval", "Exp", "Filter", "Fix", "FormatCurrency",
      "FormatDateTime", "FormatNumber", "FormatPercent", "GetObject", "Hex", "Hour", "InputBox",
      "InStr", "InStrRev", "Int", "IsArray", "IsDate", "IsEmpty", "IsNull", "IsNumeric",
      "IsObject", "Join", "LBound", "LCase", "Left", "Len", "LoadPicture", "Log", "LTrim", "Mid",
      "Minute", "Month", "MonthName", "MsgBox", "Now", "Oct", "Replace", "Right", "Rnd", "RGB",
      "Round", "RTrim", "ScriptEngine", "ScriptEngineBuildVersion", "ScriptEngineMajorVersion",
      "ScriptEngineMinorVersion", "Second", "Sgn", "Sin", "Space", "Split", "Sqr", "StrComp",
      "String", "StrReverse", "Tan", "Time", "TimeSerial", "TimeValue", "Trim", "TypeName",
      "UBound", "UCase", "VarType", "Weekday", "WeekdayName", "Year"};
  // The rows whose texts are given as they stand, irregular ones included.
  const std::map<std::string, std::string> given = {
      {"Abs", "Function Abs(Number)"},
      {"Asc", "Function Asc(String As String) As Integer"},
      {"DateDiff",
       "Function DateDiff(Interval As String, Date1, Date2, [FirstDayOfWeek As VbDayOfWeek = "
       "vbSunday], [FirstWeekOfYear As VbFirstWeekOfYear = vbFirstJan1])"},
      {"MsgBox",
       "Function MsgBox(Prompt, [Buttons As VbMsgBoxStyle = vbOKOnly], [Title], [HelpFile], "
       "[Context]) As VbMsgBoxResult"},
      {"Now", "Function Now()"},
      {"ScriptEngineBuildVersion", "Function ScriptEngineBuildVersion As Number"},
      {"ScriptEngineMajorVersion", "Function ScriptEngineMajorVersion Function As Number"},
      {"Split", "Split(Expression[, Delimiter As String [, Count As Number[, Compare As Number]]])"},
      {"Weekday", "Function WeekDay(Date, [FirstDayOfWeek As VbDayOfWeek = vbSunday])"},
      {"Year", "Function Year(Date)"},
      {"Int", "Function Int(Number)"},
      {"Fix", "Function Fix(Number)"},
  };
  const auto& table = CZQVBScriptFormater::FunctionTable();
  ASSERT_EQ(table.size(), std::size(names));
  CZQVBScriptFormater f;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const std::string name = table[i].first;
    EXPECT_EQ(name, names[i]);
    const QString text = QString::fromLatin1(table[i].second);
    EXPECT_EQ(f.GetFuncTooltip(QString::fromStdString(name).toLower()), text) << name;
    const auto it = given.find(name);
    if (it != given.end()) {
      EXPECT_EQ(text.toStdString(), it->second);
    } else {
      EXPECT_TRUE(ParsesAsSignature(text, QString::fromStdString(name))) << text.toStdString();
    }
  }
  // The grammar holds the regular given rows too.
  for (const char* n : {"Abs", "Asc", "DateDiff", "MsgBox", "Now", "Year"}) {
    EXPECT_TRUE(ParsesAsSignature(QString::fromStdString(given.at(n)), n)) << n;
  }
  EXPECT_FALSE(ParsesAsSignature("Function Abs(Number", "Abs"));
  EXPECT_EQ(f.GetFuncTooltip("NoSuchFunction"), "");
}

}  // namespace
