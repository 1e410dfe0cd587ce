// List expressions: the compact forms in which users write item labels and
// vector values, expanded into their elements.
//
//   1(1)5      numeric range: start, increment in parentheses, end
//   5(0)3      repetition: value, 0, count
//   ITEM01(1)ITEM40, Q[01-10,3], ITEM[ABC], and (when on) A1-A9
#pragma once

#include <string>
#include <vector>

namespace kvq::model {

class CListExpander {
 public:
  // Error codes of the last failure (GetErrorText gives their messages).
  enum Error {
    kNoError = 0,
    kPositiveIncrementDown = 1,
    kNegativeIncrementUp = 2,
    kNoStart = 3,
    kNoEnd = 4,
    kNoIncrement = 5,
    kNoClosingBracket = 6,
    kNoOpeningBracket = 7,
    kNoClosingParen = 8,
    kNoOpeningParen = 9,
    kTypeMismatch = 10,
    kLeftMismatch = 11,
    kRightMismatch = 12,
    kNoNumericIncrement = 13,
    kNoNumericStart = 14,
    kNoNumericEnd = 15,
    kTooManyValues = 16,
    kLabelOutOfRange = 17,
  };

  // More elements than this make the expansion fail (kTooManyValues) instead
  // of exhausting memory on a mistyped range.
  static constexpr int kMaxValues = 1000000;

  CListExpander() = default;

  void SetDashRanges(bool on) { bDashRanges = on; }
  // The phases' reading: a numeric range or repetition a(s)b gives exactly
  // the values the phase programs take for it (the step added in double
  // precision until the value passes b; the values written so that they
  // read back exactly), and a label range ITEM1(1)ITEM10 the labels they
  // make (as many digits as the last number has).
  void SetPhaseRanges(bool on) { bPhaseRanges = on; }
  // Empties the list and fills it with the elements; false at the first term
  // that fails (the elements before it stay).
  bool Expand(const std::string& text);
  int GetCount() const { return static_cast<int>(listItems.size()); }
  std::string GetAt(int index) const;
  // The failed term, the message of the error code, and the code.
  int GetErrorText(std::string& term, std::string& message) const;
  static const char* ErrorMessage(int code);

  std::string strErrorItem;
  int iError = 0;
  std::vector<std::string> listItems;
  bool bDashRanges = true;
  bool bPhaseRanges = false;

 private:
  bool expand_term(const std::string& term);
  bool expand_brackets(const std::string& term, std::size_t open, std::size_t close);
  bool expand_parentheses(const std::string& term, std::size_t open, std::size_t close);
  bool expand_dash(const std::string& term, std::size_t dash);
  bool phase_numbers(const std::string& term, const std::string& start, const std::string& end,
                     const std::string& inc);
  bool phase_labels(const std::string& start, const std::string& end, const std::string& inc);
  bool expand_range(const std::string& pattern, const std::string& start,
                    const std::string& end, long long step);
  bool numeric_pattern_range(const std::string& pattern, long long a, long long b, long long s);
  bool letter_range(const std::string& pattern, std::string s, std::string e);
  bool integer_range(long long a, long long b, long long s);
  bool real_range(double a, double b, double s);
  bool repeat(const std::string& text, long long n);
  bool append(std::string value);
  bool fail(int code);
};

}  // namespace kvq::model
