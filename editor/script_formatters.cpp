/*
 * Sets up the syntax rules of two script languages, JScript and VBScript, on top of
 * CZQGenericFormater. Each constructor hands the base its comment marks, quotes, operator
 * characters, declaration templates and word lists, each word with an attribute that tells its
 * kind. The IsNumber overrides pick out the prefixed hexadecimal forms (0x1F, &H1F) and leave
 * every other number to the base. The VBScript class also recases words by their attribute and
 * writes parameters as declaration text. SetByType switches its typed form, which lives in both
 * m_bByType and the function header template, so the two must change together.
 */
#include "editor/script_formatters.h"

namespace {

// Compares with ASCII ranges only, so digits of other scripts in UTF-16 text do not count, and the
// result does not depend on the locale.
bool IsHexDigit(char16_t c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Moves position over hexadecimal digits.
void SkipHex(const char16_t* text, unsigned long length, unsigned& position) {
  while (position < length && IsHexDigit(text[position])) ++position;
}

}  // namespace

// ---------------------------------------------------------------- JScript

CZQJScriptFormater::CZQJScriptFormater() {
  // JScript tells "var" from "Var", so the words below have to stand exactly as a script writes
  // them, all in lower case.
  SetCaseSensitive(true);
  SetSLComment(QStringLiteral("//"));
  SetMLComment(QStringLiteral("/*"), QStringLiteral("*/"));
  SetStringQuotes(QStringLiteral("\""));
  SetStringEscapeChar('\\');
  SetOperators(QStringLiteral("+-*/^%&|!~?:<>=,"));
  // The conditional compilation words in the list below ("@cc_on", "@if", "@set") start with this
  // character, which is not a letter and so has to be named as one that can begin a keyword.
  SetKeywordBeginChars(QStringLiteral("@"));
  // The count and order of the %s places matter to whatever fills them in: three in a function
  // declaration, two in a sub declaration, three in either header. A template changed here has to
  // keep its places.
  SetFuncDeclarationFormat(QStringLiteral("function %s(%s) %s"));
  SetSubDeclarationFormat(QStringLiteral("function %s(%s)"));
  SetFunctionHeaderFormat(QStringLiteral("function %s::%s(%s) {"));
  // JScript has a single form of function, so the sub templates for header and footer hold the
  // same text as the function ones.
  SetSubHeaderFormat(QStringLiteral("function %s::%s(%s) {"));
  SetFunctionFooterFormat(QStringLiteral("}"));
  SetSubFooterFormat(QStringLiteral("}"));
  static const char* const keywords[] = {
      "break",  "false",   "in",     "this",     "void",     "continue", "for",     "new",
      "true",   "while",   "delete", "function", "null",     "typeof",   "with",    "else",
      "if",     "return",  "var",    "case",     "debugger", "export",   "super",   "catch",
      "default", "extends", "switch", "class",   "do",       "finally",  "throw",   "const",
      "enum",   "import",  "try",    "@cc_on",   "@if",      "@elif",    "@else",   "@end",
      "@set"};
  // Guards the list against a lost comma: the compiler joins two neighbouring string literals into
  // one, "if" "return" becoming "ifreturn", and the count drops to 40. Adding or removing a word
  // means changing this number too.
  static_assert(std::size(keywords) == 41);
  for (const char* k : keywords) AddKeyword(QString::fromLatin1(k), zq::ATTR_KEYWORD);
  // These three are in the list above as well, so each is added twice, first as a keyword and then
  // as an operator. The operator pass comes second; keep that order when changing either loop.
  for (const char* k : {"delete", "typeof", "void"}) {
    AddKeyword(QString::fromLatin1(k), zq::ATTR_OPERATOR);
  }
}

// Reads text[position] without a check, so the caller must pass a position below length. For a
// hexadecimal number tokenStart becomes its first character and position the one just past it:
// with "0x1F" at 4, tokenStart is 4 and position ends at 8.
std::uint16_t CZQJScriptFormater::IsNumber(const char16_t* text, unsigned long length,
                                           unsigned& tokenStart, unsigned& position) {
  // The length is tested before the next character is read, so a "0" that ends the text goes to
  // the base class instead of reading past the end.
  if (text[position] == '0' && position + 1 < length &&
      (text[position + 1] == 'x' || text[position + 1] == 'X')) {
    tokenStart = position;
    position += 2;
    // May move over nothing: a bare "0x", as when the number is still being typed, is a number of
    // two characters.
    SkipHex(text, length, position);
    return zq::ATTR_NUMBER;
  }
  // Neither tokenStart nor position has been touched on this path, so the base class starts from
  // the same place the caller gave.
  return CZQGenericFormater::IsNumber(text, length, tokenStart, position);
}

// ---------------------------------------------------------------- VBScript

const std::vector<std::pair<const char*, const char*>>& CZQVBScriptFormater::FunctionTable() {
  // Built once, on the first call, and shared by reference from then on. The first of a pair is
  // the function's name in its usual spelling, the second its tooltip; the constructor makes both
  // a keyword and a tooltip from each pair, so a new function needs an entry only here. Long
  // tooltips are split into neighbouring literals that the compiler joins, so the blank at the end
  // of a piece is part of the text.
  static const std::vector<std::pair<const char*, const char*>> table = {
      {"Abs", "Function Abs(Number)"},
      {"Array", "Function Array(ArgList) As Variant"},
      {"Asc", "Function Asc(String As String) As Integer"},
      {"Atn", "Function Atn(Number As Double) As Double"},
      {"CBool", "Function CBool(Expression) As Boolean"},
      {"CByte", "Function CByte(Expression) As Byte"},
      {"CCur", "Function CCur(Expression) As Currency"},
      {"CDate", "Function CDate(Expression) As Date"},
      {"CDbl", "Function CDbl(Expression) As Double"},
      {"Chr", "Function Chr(CharCode As Long) As String"},
      {"CInt", "Function CInt(Expression) As Integer"},
      {"CLng", "Function CLng(Expression) As Long"},
      {"Cos", "Function Cos(Number As Double) As Double"},
      {"CreateObject", "Function CreateObject(Class As String, [ServerName As String]) As Object"},
      {"CSng", "Function CSng(Expression) As Single"},
      {"CStr", "Function CStr(Expression) As String"},
      {"Date", "Function Date() As Date"},
      {"DateAdd", "Function DateAdd(Interval As String, Number As Double, Date) As Date"},
      {"DateDiff",
       "Function DateDiff(Interval As String, Date1, Date2, [FirstDayOfWeek As VbDayOfWeek = "
       "vbSunday], [FirstWeekOfYear As VbFirstWeekOfYear = vbFirstJan1])"},
      {"DatePart",
       "Function DatePart(Interval As String, Date, [FirstDayOfWeek As VbDayOfWeek = vbSunday], "
       "[FirstWeekOfYear As VbFirstWeekOfYear = vbFirstJan1])"},
      {"DateSerial", "Function DateSerial(Year As Integer, Month As Integer, Day As Integer) As Date"},
      {"DateValue", "Function DateValue(Date As String) As Date"},
      {"Day", "Function Day(Date)"},
      {"Eval", "Function Eval(Expression As String)"},
      {"Exp", "Function Exp(Number As Double) As Double"},
      {"Filter",
       "Function Filter(InputStrings, Value As String, [Include As Boolean = True], [Compare As "
       "VbCompareMethod = vbBinaryCompare])"},
      {"Fix", "Function Fix(Number)"},
      {"FormatCurrency",
       "Function FormatCurrency(Expression, [NumDigitsAfterDecimal As Long = -1], "
       "[IncludeLeadingDigit As VbTriState = vbUseDefault], [UseParensForNegativeNumbers As "
       "VbTriState = vbUseDefault], [GroupDigits As VbTriState = vbUseDefault]) As String"},
      {"FormatDateTime",
       "Function FormatDateTime(Date, [NamedFormat As VbDateTimeFormat = vbGeneralDate]) As String"},
      {"FormatNumber",
       "Function FormatNumber(Expression, [NumDigitsAfterDecimal As Long = -1], "
       "[IncludeLeadingDigit As VbTriState = vbUseDefault], [UseParensForNegativeNumbers As "
       "VbTriState = vbUseDefault], [GroupDigits As VbTriState = vbUseDefault]) As String"},
      {"FormatPercent",
       "Function FormatPercent(Expression, [NumDigitsAfterDecimal As Long = -1], "
       "[IncludeLeadingDigit As VbTriState = vbUseDefault], [UseParensForNegativeNumbers As "
       "VbTriState = vbUseDefault], [GroupDigits As VbTriState = vbUseDefault]) As String"},
      {"GetObject", "Function GetObject([PathName As String], [Class As String]) As Object"},
      {"Hex", "Function Hex(Number) As String"},
      {"Hour", "Function Hour(Time)"},
      {"InputBox",
       "Function InputBox(Prompt, [Title], [Default], [XPos], [YPos], [HelpFile], [Context]) As "
       "String"},
      {"InStr",
       "Function InStr([Start], String1, String2, [Compare As VbCompareMethod = vbBinaryCompare])"},
      {"InStrRev",
       "Function InStrRev(StringCheck As String, StringMatch As String, [Start As Long = -1], "
       "[Compare As VbCompareMethod = vbBinaryCompare]) As Long"},
      {"Int", "Function Int(Number)"},
      {"IsArray", "Function IsArray(VarName) As Boolean"},
      {"IsDate", "Function IsDate(Expression) As Boolean"},
      {"IsEmpty", "Function IsEmpty(Expression) As Boolean"},
      {"IsNull", "Function IsNull(Expression) As Boolean"},
      {"IsNumeric", "Function IsNumeric(Expression) As Boolean"},
      {"IsObject", "Function IsObject(Expression) As Boolean"},
      {"Join", "Function Join(SourceArray, [Delimiter As String]) As String"},
      {"LBound", "Function LBound(ArrayName, [Dimension As Long = 1]) As Long"},
      {"LCase", "Function LCase(String) As String"},
      {"Left", "Function Left(String, Length As Long) As String"},
      {"Len", "Function Len(Expression) As Long"},
      {"LoadPicture", "Function LoadPicture(PictureName As String) As Object"},
      {"Log", "Function Log(Number As Double) As Double"},
      {"LTrim", "Function LTrim(String) As String"},
      {"Mid", "Function Mid(String, Start As Long, [Length As Long]) As String"},
      {"Minute", "Function Minute(Time)"},
      {"Month", "Function Month(Date)"},
      {"MonthName", "Function MonthName(Month As Long, [Abbreviate As Boolean = False]) As String"},
      {"MsgBox",
       "Function MsgBox(Prompt, [Buttons As VbMsgBoxStyle = vbOKOnly], [Title], [HelpFile], "
       "[Context]) As VbMsgBoxResult"},
      {"Now", "Function Now()"},
      {"Oct", "Function Oct(Number) As String"},
      {"Replace",
       "Function Replace(Expression As String, Find As String, ReplaceWith As String, [Start As "
       "Long = 1], [Count As Long = -1], [Compare As VbCompareMethod = vbBinaryCompare]) As String"},
      {"Right", "Function Right(String, Length As Long) As String"},
      {"Rnd", "Function Rnd([Number]) As Single"},
      {"RGB", "Function RGB(Red As Integer, Green As Integer, Blue As Integer) As Long"},
      {"Round", "Function Round(Number, [NumDigitsAfterDecimal As Long = 0])"},
      {"RTrim", "Function RTrim(String) As String"},
      {"ScriptEngine", "Function ScriptEngine As String"},
      {"ScriptEngineBuildVersion", "Function ScriptEngineBuildVersion As Number"},
      {"ScriptEngineMajorVersion", "Function ScriptEngineMajorVersion Function As Number"},
      {"ScriptEngineMinorVersion", "Function ScriptEngineMinorVersion As Number"},
      {"Second", "Function Second(Time)"},
      {"Sgn", "Function Sgn(Number) As Integer"},
      {"Sin", "Function Sin(Number As Double) As Double"},
      {"Space", "Function Space(Number As Long) As String"},
      {"Split", "Split(Expression[, Delimiter As String [, Count As Number[, Compare As Number]]])"},
      {"Sqr", "Function Sqr(Number As Double) As Double"},
      {"StrComp",
       "Function StrComp(String1, String2, [Compare As VbCompareMethod = vbBinaryCompare]) As "
       "Integer"},
      {"String", "Function String(Number As Long, Character) As String"},
      {"StrReverse", "Function StrReverse(Expression As String) As String"},
      {"Tan", "Function Tan(Number As Double) As Double"},
      {"Time", "Function Time() As Date"},
      {"TimeSerial",
       "Function TimeSerial(Hour As Integer, Minute As Integer, Second As Integer) As Date"},
      {"TimeValue", "Function TimeValue(Time As String) As Date"},
      {"Trim", "Function Trim(String) As String"},
      {"TypeName", "Function TypeName(VarName) As String"},
      {"UBound", "Function UBound(ArrayName, [Dimension As Long = 1]) As Long"},
      {"UCase", "Function UCase(String) As String"},
      {"VarType", "Function VarType(VarName) As VbVarType"},
      {"Weekday", "Function WeekDay(Date, [FirstDayOfWeek As VbDayOfWeek = vbSunday])"},
      {"WeekdayName",
       "Function WeekdayName(Weekday As Long, [Abbreviate As Boolean = False], [FirstDayOfWeek As "
       "VbDayOfWeek = vbUseSystemDayOfWeek]) As String"},
      {"Year", "Function Year(Date)"},
  };
  return table;
}

// VBScript ignores case, and the word lists here are all in upper case; a word added to them
// should follow that form. Words go in by kind: keywords, constants, word operators, then the
// functions of FunctionTable.
CZQVBScriptFormater::CZQVBScriptFormater() {
  SetCaseSensitive(false);
  SetSLComment(QStringLiteral("'"));
  SetSLComment2(QStringLiteral("REM"));
  SetStringQuotes(QStringLiteral("\""));
  SetStringEscapeChar('\\');
  SetOperators(QStringLiteral("+-*/&^\\<>="));
  // "&" is also among the operator characters above, since it both joins strings and begins &H
  // numbers. Naming it here makes it a possible start of a number, and IsNumber below decides
  // which of the two it is.
  SetNumberBeginChars(QStringLiteral("&"));
  SetSubDeclarationFormat(QStringLiteral("Sub %s(%s)"));
  SetFuncDeclarationFormat(QStringLiteral("Function %s(%s) %s"));
  SetSubHeaderFormat(QStringLiteral("Sub %s_%s(%s)"));
  SetSubFooterFormat(QStringLiteral("End Sub"));
  SetFunctionHeaderFormat(QStringLiteral("Function %s_%s(%s)"));
  SetFunctionFooterFormat(QStringLiteral("End Function"));
  static const char* const keywords[] = {
      "CALL",   "CONST",    "DIM",     "DO",      "LOOP",   "ERASE",     "EXIT",    "FOR",
      "TO",     "STEP",     "NEXT",    "EACH",    "IN",     "FUNCTION",  "IF",      "THEN",
      "ELSE",   "ELSEIF",   "ON",      "ERROR",   "RESUME", "OPTION",    "EXPLICIT", "PRIVATE",
      "PUBLIC", "RANDOMIZE", "REDIM",  "REM",     "SELECT", "CASE",      "SET",     "SUB",
      "END",    "WHILE",    "WEND",    "AS",      "INTEGER", "LONG",     "SINGLE",  "DOUBLE",
      "STRING", "OBJECT",   "VARIANT", "CVAR",    "BYVAL"};
  // As in the JScript list, the count catches a missing comma and has to follow each change of the
  // list; the same holds for the constants below.
  static_assert(std::size(keywords) == 45);
  static const char* const constants[] = {
      "EMPTY", "FALSE", "TRUE", "NOTHING", "NULL", "VBBLACK", "VBRED", "VBGREEN", "VBYELLOW",
      "VBBLUE", "VBMAGENTA", "VBCYAN", "VBWHITE", "VBBINARYCOMPARE", "VBTEXTCOMPARE",
      "VBDATABASECOMPARE", "VBGENERALDATE", "VBLONGDATE", "VBSHORTDATE", "VBLONGTIME",
      "VBSHORTTIME", "VBSUNDAY", "VBMONDAY", "VBTUESDAY", "VBWEDNESDAY", "VBTHURSDAY",
      "VBFRIDAY", "VBSATURDAY", "VBFIRSTJAN1", "VBFIRSTFOURDAYS", "VBFIRSTFULLWEEK",
      "VBUSESYSTEM", "VBUSESYSTEMDAYOFWEEK", "VBOBJECTERROR", "VBOKONLY", "VBOKCANCEL",
      "VBABORTRETRYIGNORE", "VBYESNOCANCEL", "VBYESNO", "VBRETRYCANCEL", "VBCRITICAL",
      "VBQUESTION", "VBEXCLAMATION", "VBINFORMATION", "VBDEFAULTBUTTON1", "VBDEFAULTBUTTON2",
      "VBDEFAULTBUTTON3", "VBDEFAULTBUTTON4", "VBAPPLICATIONMODAL", "VBSYSTEMMODAL", "VBCR",
      "VBCRLF", "VBFORMFEED", "VBLF", "VBNEWLINE", "VBNULLCHAR", "VBNULLSTRING", "VBTAB",
      "VBVERTICALTAB", "VBEMPTY", "VBNULL", "VBINTEGER", "VBLONG", "VBSINGLE", "VBDOUBLE",
      "VBCURRENCY", "VBDATE", "VBSTRING", "VBOBJECT", "VBERROR", "VBBOOLEAN", "VBVARIANT",
      "VBDATAOBJECT", "VBDECIMAL", "VBBYTE", "VBARRAY"};
  static_assert(std::size(constants) == 76);
  static const char* const operators[] = {"AND", "EQV", "IMP", "IS", "MOD", "NOT", "OR", "XOR"};
  for (const char* k : keywords) AddKeyword(QString::fromLatin1(k), zq::ATTR_KEYWORD);
  for (const char* k : constants) AddKeyword(QString::fromLatin1(k), zq::ATTR_CONSTANT);
  for (const char* k : operators) AddKeyword(QString::fromLatin1(k), zq::ATTR_OPERATOR);
  for (const auto& [name, tooltip] : FunctionTable()) {
    // Brought to upper case to match the other lists, while the tooltip on the next line keeps the
    // name as the table spells it. "String" is a function here and a keyword above, so STRING is
    // added twice, the function attribute last.
    AddKeyword(QString::fromLatin1(name).toUpper(), zq::ATTR_FUNCTION);
    AddFuncTooltip(QString::fromLatin1(name), QString::fromLatin1(tooltip));
  }
}

// Needs position below length, as text[position] is read at once. Unlike the JScript override it
// can also answer ATTR_OPERATOR, so a caller must not take every result that comes from here for a
// number.
std::uint16_t CZQVBScriptFormater::IsNumber(const char16_t* text, unsigned long length,
                                            unsigned& tokenStart, unsigned& position) {
  if (text[position] == '&') {
    tokenStart = position;
    if (position + 1 < length && (text[position + 1] == 'h' || text[position + 1] == 'H')) {
      position += 2;
      SkipHex(text, length, position);
      // A closing "&" belongs to the number: "&HFF&" is one token of five characters. Left out, it
      // would be read next as an operator of its own.
      if (position < length && text[position] == '&') ++position;
      return zq::ATTR_NUMBER;
    }
    // An "&" without an H after it, as in a & b, is the joining operator. Position has to move
    // past it here, because the token has been recognised and is this one character long.
    ++position;
    return zq::ATTR_OPERATOR;
  }
  return CZQGenericFormater::IsNumber(text, length, tokenStart, position);
}

// Gives a word its usual VBScript capitals and answers true only when that changed it; on false
// the word is left as it was. Function names, which carry ATTR_FUNCTION, are not in the mask and
// keep the user's spelling unless another of the three bits is set. The empty word is turned away
// first because a character is indexed below.
bool CZQVBScriptFormater::ChangeCaseOfSymbol(QString& word, std::uint16_t attribute) {
  if (!(attribute & (zq::ATTR_KEYWORD | zq::ATTR_OPERATOR | zq::ATTR_CONSTANT)) || word.isEmpty()) {
    return false;
  }
  QString cased = word.toLower();
  // Constants such as vbred keep their small prefix and get the capital after it, vbRed, where a
  // plain word like elseif becomes Elseif. The test for more than two characters makes sure that
  // index 2 exists.
  const bool vbConstant = (attribute & zq::ATTR_CONSTANT) && word.size() > 2 &&
                          word.startsWith(QLatin1String("vb"));
  const int upper = vbConstant ? 2 : 0;
  cased[upper] = cased[upper].toUpper();
  if (cased == word) return false;
  word = cased;
  return true;
}

// Builds one parameter of a declaration: name "Index" with vartype 3, by value and with its type,
// gives "ByVal Index As Long". The type is written when either the caller asks for it or SetByType
// has turned it on, so withType = false does not suppress it.
QString CZQVBScriptFormater::TranslateParam(const QString& name, std::uint16_t vartype,
                                            bool byValue, bool optional, bool withType) {
  QString s;
  if (byValue) s += QStringLiteral("ByVal ");
  // Only type 12, which VARTYPEtoString calls Variant, is marked; an optional parameter of another
  // type is written like a required one.
  if (optional && vartype == 12) s += QStringLiteral("Optional ");
  s += name;
  if (m_bByType || withType) {
    s += QStringLiteral(" As ") + QString::fromLatin1(VARTYPEtoString(vartype));
  }
  return s;
}

// Several codes share a name (2, 18, 22 and 23 are all "Integer"), so the name cannot be turned
// back into the code. The whole value is compared: a code with further bits set falls to
// "Unknown". The result is never null and points to a literal, which the caller must not free.
const char* CZQVBScriptFormater::VARTYPEtoString(std::uint16_t vartype) {
  switch (vartype) {
    case 2: case 18: case 22: case 23: return "Integer";
    case 3: case 19: return "Long";
    case 4: return "Single";
    case 5: return "Double";
    case 8: case 30: return "String";
    case 9: case 13: case 29: return "Object";
    case 11: case 16: case 17: return "Boolean";
    case 12: return "Variant";
    default: return "Unknown";
  }
}

// With types on, the function header gets a fourth %s after the parameter list, so the code that
// fills it in has to supply one more text. The other form repeats the constructor's template;
// change both together. The sub header stays as it is, having no such place.
void CZQVBScriptFormater::SetByType(bool on) {
  m_bByType = on;
  SetFunctionHeaderFormat(on ? QStringLiteral("Function %s_%s(%s) %s")
                             : QStringLiteral("Function %s_%s(%s)"));
}
