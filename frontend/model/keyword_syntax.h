// Keyword statements: cutting a statement into items, finding keywords in a
// command's keyword table, reading values (with their messages), and writing
// values, vectors and whole statements back, with run compression and line
// wrapping.
//
// A keyword table is a text of 4-character slots, each the three significant
// letters of a keyword in upper case and a blank ("NTO NFM TYP ..."); a
// keyword's index is its slot number.
#pragma once

#include <string>
#include <vector>

namespace kvq::model {

using FlagVector = std::vector<unsigned char>;  // one byte per element, 0 or 1
using NameVector = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Reading

// Cuts the next item off the rest of a statement and splits it into key and
// value (both trimmed). Items end at "," or ";" outside quotes and outside
// parentheses; empty items (",," or a leading ",") are passed over, so key and
// value are both empty only when the rest holds no further item. A quoted
// value followed by white space and "KEYWORD =" ends at its closing quote.
void NextKeywordItem(std::string& rest, std::string& key, std::string& value);

// Whether a quote character opens a quoted string, as the phases read one:
// only where a field begins (`prev`, the last character before it that is
// no blank, is 0, "=", "(" or ","). Inside a word (Z'SAT12') it is a
// character of the word, and after a closing quote the rest of the field up
// to its terminator is passed over ('Z'SAT12' reads as Z).
bool OpensQuote(char c, char prev);

// Slot number of the key (its first three letters, any case), -1 when unknown
// or when the key has fewer than three characters.
int LookupKeyword(const std::string& key, const std::string& table);

// Removes one level of quotes: 'abc' and "abc" give abc; text after the
// closing quote is dropped (as the phase programs read it).
void StripQuotes(std::string& text);

// The value readers show their message box and return false on a bad value.
// command is the command name without ">" ("INPUT"); key as the user wrote it.
// An integer is read as the phases read it: any number their scanner reads
// (6.7, +3, 0.6E1), truncated toward zero.
bool ReadIntValue(const std::string& command, const std::string& key, const std::string& value,
                  int& dest, int minimum, int maximum);
bool ReadRealValue(const std::string& command, const std::string& key, const std::string& value,
                   float& dest, float minimum, float maximum);
// Checks a string's length (after StripQuotes); the caller stores it. A limit
// of 0 or less is no limit.
bool ReadStringValue(const std::string& command, const std::string& key,
                     const std::string& value, int min_length, int max_length);
bool ReadIntVector(const std::string& command, const std::string& key, const std::string& value,
                   std::vector<int>& dest);
bool ReadIntVectorChecked(const std::string& command, const std::string& key,
                          const std::string& value, FlagVector& dest);
// Every element within minimum to maximum (by default the finite
// single-precision values), refused as a single value is.
bool ReadRealVector(const std::string& command, const std::string& key,
                    const std::string& value, std::vector<float>& dest,
                    float minimum = -3.4028235e38f, float maximum = 3.4028235e38f);
bool ReadNameVector(const std::string& command, const std::string& key,
                    const std::string& value, NameVector& dest);

// ---------------------------------------------------------------------------
// Writing

// A single-precision value as the writers write it: four decimals with the
// point always written ("%#.4f"), or as many decimals as reading the text back
// needs to give the same value.
std::string FormatRealValue(float value);

// Run compressors: the token that starts at element start, and in next the
// index after its last element. Runs of four or more become one token, and
// only when reading the token back gives exactly those elements.
std::string CompressFlagRun(const FlagVector& v, int start, int& next);
std::string CompressIntRun(const std::vector<int>& v, int start, int& next);
std::string CompressRealRun(const std::vector<float>& v, int start, int& next);
std::string CompressNameRun(const NameVector& v, int start, int& next);

// keyword + " = (" + tokens separated by ", " + ")", wrapped with the
// continuation lines indented by indent blanks and the width of keyword + " = (".
// An empty vector leaves out empty (the keyword is not written).
void BuildIntVectorShort(std::string& out, const std::string& keyword, const FlagVector& v,
                         int indent);
void BuildIntVector(std::string& out, const std::string& keyword, const std::vector<int>& v,
                    int indent);
void BuildRealVector(std::string& out, const std::string& keyword, const std::vector<float>& v,
                     int indent);
void BuildNameVector(std::string& out, const std::string& keyword, const NameVector& v,
                     int indent);
// Appends the compressed tokens of the names, one token per element: every
// run that a label expression reads back as the same names (ITEM0001 to
// ITEM0020 give ITEM0001(1)ITEM0020), also those the phase programs would
// read otherwise.
void BuildNameListValue(NameVector& out, const NameVector& names);

// Appends a statement: strings[0] is the command name as written with its
// trailing blank (">CALIB "), strings[1..n-1] the keyword strings in table
// order. Nothing is appended when every keyword string is empty and
// write_always is false.
void JoinKeywordStrings(std::string& out, const std::vector<std::string>& strings, int n,
                        bool write_always);

// Breaks a line longer than 76 characters after a blank (or, where a line has
// no blank, after a comma), continuing with CR LF, indent blanks and the
// prefix. Returns the number of lines.
int WrapStatementLine(std::string& text, int indent, const std::string& prefix);

}  // namespace kvq::model
