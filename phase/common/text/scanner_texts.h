// The echo lines and messages of the command scanners, in the layout
// notation; each is checked when it is compiled (LayoutText).
#pragma once

#include "common/text/layout.h"

namespace kvq::common::scan_detail::text {

inline constexpr LayoutText kSemicolonInVector =
    "(/,1X,'---> SCAN WARNING: ; FOUND BEFORE ) IN VECTOR',/)";
inline constexpr LayoutText kInvalidLabelNumber =
    "(/,1X,'---> SCAN ERROR: INVALID NUMBER IN LABEL GENERATING REQUEST.')";
inline constexpr LayoutText kFieldTooLarge =
    "(/,1X,'---> SCAN ERROR: ALPHAMERIC FIELD TOO LARGE',/)";
inline constexpr LayoutText kEchoLine = "(1X,80A1,/)";
// read_string echoes each further record it reads with this layout, except one with ">" in column
// 1 met after the closing apostrophe: that ends the read with status 10 before the echo.
inline constexpr LayoutText kEchoStringLine = "(1X,80A1)";
inline constexpr LayoutText kEchoBetweenEmptyLines = "(/,1X,80A1,/)";
inline constexpr LayoutText kSublevelsError =
    "(1X,'--->ERROR:   SUBLEVELS IN VECTOR EXCEED MAXIMUM')";
inline constexpr LayoutText kSublevelsWarning =
    "(/,1X,'---> SCAN WARNING: SUBLEVELS IN VECTOR EXCEED MAX',/)";
// A keyword given again with "=" after values of its own: what becomes of
// the later values, said at the first of them (the keyword as written).
inline constexpr LayoutText kGivenAgainFirstUsed =
    "(/,1X,'---> SCAN WARNING: ',A,' IS GIVEN MORE THAN ONCE;',/,5X,"
    "'ITS FIRST VALUE IS USED, THE LATER ONE IS PASSED OVER',/)";
// Chosen when no slot is left and the keyword owns several. The count is next minus first, passed
// as text and so printed with A: first slot 5 and next slot 8 give 3.
inline constexpr LayoutText kGivenAgainListFull =
    "(/,1X,'---> SCAN WARNING: ',A,' IS GIVEN MORE THAN ONCE;',/,5X,"
    "'THE ',A,' VALUES GIVEN FIRST FILL IT, THE LATER ONES ARE PASSED OVER',/)";
inline constexpr LayoutText kGivenAgainFollow =
    "(/,1X,'---> SCAN WARNING: ',A,' IS GIVEN MORE THAN ONCE;',/,5X,"
    "'ITS LATER VALUES FOLLOW THE ',A,' GIVEN BEFORE, AS ONE LIST',/)";
inline constexpr LayoutText kEmptyVectorShort =
    "(/,1X,'---> SCAN WARNING: KE=() SETS ALL SUBLEVELS BLANK',/)";
inline constexpr LayoutText kEmptyVector =
    "(/,1X,'---> SCAN WARNING: KE = () SETS ALL SUBLEVELS BLANK',/)";
// SCNUM says this when a number runs up to the last column with no blank after it; the number
// still counts, with status 0.
inline constexpr LayoutText kCommaAssumed =
    "(/,1X,'---> SCAN WARNING: COMMA ASSUMED AFTER COL ',I3,/)";
inline constexpr LayoutText kNotPositive =
    "(/,1X,'---> SCAN ERROR: TOTAL NO. OF VALUES ALLOWED IS NOT POSITIVE',/)";
inline constexpr LayoutText kNotPsitive =
    "(/,1X,'---> SCAN ERROR: TOTAL NO. OF VALUES ALLOWED IS NOT PSITIVE',/)";
inline constexpr LayoutText kTooManyBlanks =
    "(/,1X,'---> SCAN ERROR: TOO MANY BLANKS BETWEEN FIELDS',/)";
inline constexpr LayoutText kLabelWithoutNumber =
    "(/,1X,'---> SCAN ERROR: NUMBER NOT FOUND IN LABEL GENERATING REQUEST.')";
inline constexpr LayoutText kNotInList =
    "(/,1X,'---> SCAN ERROR: KEYWORD  ',A8,'  NOT IN LIST',/)";
inline constexpr LayoutText kNotOnList =
    "(/,1X,'---> SCAN ERROR: KEYWORD  ',A8,'  NOT ON LIST;',' JOB ABORTED.',/)";
inline constexpr LayoutText kIllegalCharacter =
    "(/,1X,'---> SCAN ERROR: ILLEGAL CHARACTER ',A1,' IN COL ',I3,/)";
// The column is where the number starts. 1E400 overflows to infinity and is refused with VAL
// unchanged, while 1E-400 shrinks to zero and passes.
inline constexpr LayoutText kNotFinite =
    "(/,1X,'---> SCAN ERROR: NUMBER OUT OF RANGE IN COL ',I3,/)";
// 10(1)5 is refused because 10 already lies above 5 and would yield no value; 5(1)5 is accepted
// and yields one.
inline constexpr LayoutText kSequenceAway =
    "(/,1X,'---> SCAN ERROR: THE SEQUENCE IN COL ',I3,' NEVER REACHES ITS LAST VALUE',/)";
inline constexpr LayoutText kNoContinuation =
    "(/,1X,'---> SCAN ERROR: EXPECTED CONTINUATION NOT FOUND',/)";
// After it, when the record before the next command was cut: its end (with
// the closing semicolon, as a rule) was never read.
inline constexpr LayoutText kContinuationCut =
    "(5X,'THE RECORD BEFORE IS LONGER THAN ',I3,' COLUMNS AND IS CUT THERE',/)";
// A cell holds 8 characters, so with two cells the 17th character brings this message; a closing
// apostrophe right after the 16th does not.
inline constexpr LayoutText kStringOverflow =
    "(/,1X,'--->    SCAN ERROR: CHARACTER STRING WITHIN APOSTROPHES OVERFLOWS',/)";
inline constexpr LayoutText kStringOverflowPhase2 =
    "(/,1X,'--->    SCAN ERROR: CHARACTER STRING WITHIN APOSTROPES OVERFLOWS',/)";
inline constexpr LayoutText kStringCut =
    "(/,1X,'---> SCAN ERROR: CHARACTER STRING WITHIN APOSTROPHES NOT CLOSED BY COLUMN ',I3,"
    "/,5X,'(THE RECORD IS LONGER AND IS CUT THERE)',/)";
// After the constants message, when the word it met ran up to the last
// column of a record that was cut there.
inline constexpr LayoutText kWordCut =
    "(5X,'THE WORD ',A,' ENDS AT COLUMN ',I3,' (THE RECORD IS LONGER AND IS CUT THERE)',/)";
inline constexpr LayoutText kEmptyLine = "(A)";
inline constexpr LayoutText kTwoEmptyLines = "(/)";
// Checked only when there are keywords, so take_keywords must have set nkey_ first.
inline constexpr LayoutText kCompareLength =
    "(/,1X,'---> SCAN ERROR: NUMBER OF COMPARE CHARACTERS OUTSIDEOF LIMITS. 4 ASSUMED',/)";
inline constexpr LayoutText kRecordLength =
    "(/,1X,'---> SCAN ERROR: LRECL OUT OF RANGE. 80 ASSUMED',/)";
inline constexpr LayoutText kSecondParenthesis =
    "(/,1X,'---> SCAN ERROR: INVALID CHARACTER ',A1,'IN COLUMN ',I3)";
// find_fields looks for the blank in columns 2 to 50 at most; a semicolon or slash met earlier
// ends the scan with status 0 instead.
inline constexpr LayoutText kNoBlankAfterName =
    "(/,1X,'---> SCAN ERROR: FIRST BLANK AFTER LABEL NOT FOUND',/)";
inline constexpr LayoutText kTooManyLabels =
    "(/,1X,'---> SCAN ERROR: ATTEMPT TO GENERATE TOO MANY LABELS')";
inline constexpr LayoutText kConstants =
    "(/,1X,'---> SCAN ERROR: NUMBER OF CONSTANTS EXCEEDS MAX.  PROBABLE CAUSE:',/,5X,"
    "'USER''S PARAMETER LACKS A NECESSARY KEYWORD')";
inline constexpr LayoutText kConstantsPhase2 =
    "(/,1X,'---> SCAN ERROR: NUMBER OF CONSTANTS EXCEEDS MAX.  PROBABLE CAUSE:',/,5X,"
    "'UNKNOWN KEYWORD ')";
inline constexpr LayoutText kFindSkipped =
    "(/,1X,'---> FIND WARNING:',I5,' RECORDS NOT CONTAINING ',A1,' IN COLUMN 1 HAVE "
    "BEEN SKIPPED',/)";

}  // namespace kvq::common::scan_detail::text
