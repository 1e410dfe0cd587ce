// Small text routines shared by the command-file model and the front end's
// pages. Texts are bytes (Latin-1); positions count from 0 and -1 means not
// found. None keeps state and none shows a message.
#pragma once

#include <string>
#include <vector>

namespace kvq::model {

// White space: blank, TAB, LF, VT, FF and CR.
bool IsSpaceChar(char c);

int StrCountChar(const std::string& text, char ch, int start = 0);
int StrCountUniqueChars(const std::string& text, int start = 0);
void StrRemoveDuplicateChars(std::string& text, int start = 0);
int StrFindCharNoCase(const std::string& text, char ch, int start = 0);
int StrFindNoCase(const std::string& text, const std::string& sub, int start = 0);
int StrFindOneOf(const std::string& text, const std::string& set, int start = 0);
int StrReverseFindChar(const std::string& text, char ch, int start = -1);
int StrCountCharBefore(const std::string& text, char ch, int pos);
int StrReverseFind(const std::string& text, const std::string& sub, int pos = -1);
int StrReplaceChar(std::string& text, char old_ch, char new_ch, bool all = true);
int StrReplace(std::string& text, const std::string& old_text, const std::string& new_text,
               bool all = true);

// atoi of the text from the position (model/text_number.h reads every number
// of the front end). Values beyond the range of int are clamped to INT_MIN or
// INT_MAX (the C routine's result is undefined there); StrMidToIntChecked
// tells whether the value fitted.
int StrMidToInt(const std::string& text, int pos = 0);
bool StrMidToIntChecked(const std::string& text, int pos, int& value);
bool StrMidIsNonZero(const std::string& text, int pos = 0);
// strtod of the text from the position (0 when nothing reads). The reading
// does not depend on the C locale: the decimal point is always ".".
double StrMidToDouble(const std::string& text, int pos = 0);
double StrMidToDouble2(const std::string& text, int pos = 0);

bool StrIsBlank(const std::string& text);
// True when every character from the start on is a decimal digit (an empty
// remainder included); first_other gets -1 then, else the first other position.
bool StrIsDigits(const std::string& text, int* first_other = nullptr, int start = 0);
// True when strtod reads the whole text (leading white space allowed; an empty
// text counts as true). used gets the number of characters read.
bool StrIsReal(const std::string& text, int* used = nullptr);
// The same from the start position; end gets the position after the last
// character read.
bool StrIsReal(const std::string& text, int* end, int start);

int StrSkipSpace(const std::string& text, int start = 0);
int StrSkipNonSpace(const std::string& text, int start = 0);
int StrCountWords(const std::string& text);
std::string StrGetWord(const std::string& text, int n);
std::string StrRemoveWord(std::string& text, int n);
void StrTrim(std::string& text);
std::string StrTrimmed(std::string text);

// Line-break kinds: 1-3 CR LF, 4-5 CR, 6-8 LF; others are invalid.
int StrCountLines(const std::string& text, int kind);
std::string StrGetLine(const std::string& text, int n, int kind);

// Splits a text into lines at LF or CR LF (the CR before an LF is removed)
// and deletes every Ctrl-Z. A text that ends with a line end gives a last,
// empty line; an empty text gives none.
std::vector<std::string> StrSplitLines(const std::string& text);

// Further helpers of the model.
char ToUpperChar(char c);
char ToLowerChar(char c);
std::string StrUpper(std::string text);
std::string StrLower(std::string text);
bool StrEqualNoCase(const std::string& a, const std::string& b);

}  // namespace kvq::model
