// The echo lines and messages of the command scanners, in the layout
// notation; each is checked when it is compiled.
#pragma once

#include <string_view>

#include "common/layout.h"

namespace kvq::common::scan_detail::text {

// In these texts a quoted part prints as it stands, 1X is one blank and a slash ends the current
// line. A leading slash therefore puts an empty line before the message, and a trailing one an
// empty line after it.
inline constexpr std::string_view kSemicolonInVector =
    "(/,1X,'---> SCAN WARNING: ; FOUND BEFORE ) IN VECTOR',/)";
// There is no trailing slash here, so the next output follows this message directly.
inline constexpr std::string_view kInvalidLabelNumber =
    "(/,1X,'---> SCAN ERROR: INVALID NUMBER IN LABEL GENERATING REQUEST.')";
inline constexpr std::string_view kFieldTooLarge =
    "(/,1X,'---> SCAN ERROR: ALPHAMERIC FIELD TOO LARGE',/)";
// 80A1 takes up to 80 values of one character each, so column 1 of a record prints in position 2,
// after the blank, and column 80 in position 81.
inline constexpr std::string_view kEchoLine = "(1X,80A1,/)";
// Without the closing slash, successive echoed records stand on adjacent lines.
inline constexpr std::string_view kEchoStringLine = "(1X,80A1)";
inline constexpr std::string_view kEchoBetweenEmptyLines = "(/,1X,80A1,/)";
// Unlike the warning below, this text has no empty line around it.
inline constexpr std::string_view kSublevelsError =
    "(1X,'--->ERROR:   SUBLEVELS IN VECTOR EXCEED MAXIMUM')";
inline constexpr std::string_view kSublevelsWarning =
    "(/,1X,'---> SCAN WARNING: SUBLEVELS IN VECTOR EXCEED MAX',/)";
// Differs from kEmptyVector only in having no blanks around the equals sign.
inline constexpr std::string_view kEmptyVectorShort =
    "(/,1X,'---> SCAN WARNING: KE=() SETS ALL SUBLEVELS BLANK',/)";
inline constexpr std::string_view kEmptyVector =
    "(/,1X,'---> SCAN WARNING: KE = () SETS ALL SUBLEVELS BLANK',/)";
// I3 sets the column number to the right in three places: column 7 prints as two blanks and 7,
// after the blank that ends the quoted part.
inline constexpr std::string_view kCommaAssumed =
    "(/,1X,'---> SCAN WARNING: COMMA ASSUMED AFTER COL ',I3,/)";
inline constexpr std::string_view kNotPositive =
    "(/,1X,'---> SCAN ERROR: TOTAL NO. OF VALUES ALLOWED IS NOT POSITIVE',/)";
inline constexpr std::string_view kNotPsitive =
    "(/,1X,'---> SCAN ERROR: TOTAL NO. OF VALUES ALLOWED IS NOT PSITIVE',/)";
inline constexpr std::string_view kTooManyBlanks =
    "(/,1X,'---> SCAN ERROR: TOO MANY BLANKS BETWEEN FIELDS',/)";
inline constexpr std::string_view kLabelWithoutNumber =
    "(/,1X,'---> SCAN ERROR: NUMBER NOT FOUND IN LABEL GENERATING REQUEST.')";
// A8 gives the keyword a field of eight places, so the words after it start in the same position
// for each keyword.
inline constexpr std::string_view kNotInList =
    "(/,1X,'---> SCAN ERROR: KEYWORD  ',A8,'  NOT IN LIST',/)";
// The two adjacent quoted parts print as one, "NOT ON LIST; JOB ABORTED."
inline constexpr std::string_view kNotOnList =
    "(/,1X,'---> SCAN ERROR: KEYWORD  ',A8,'  NOT ON LIST;',' JOB ABORTED.',/)";
// The values are taken in the order of the fields: first the character for A1, then the column
// number for I3.
inline constexpr std::string_view kIllegalCharacter =
    "(/,1X,'---> SCAN ERROR: ILLEGAL CHARACTER ',A1,' IN COL ',I3,/)";
inline constexpr std::string_view kNotFinite =
    "(/,1X,'---> SCAN ERROR: NUMBER OUT OF RANGE IN COL ',I3,/)";
inline constexpr std::string_view kNoContinuation =
    "(/,1X,'---> SCAN ERROR: EXPECTED CONTINUATION NOT FOUND',/)";
inline constexpr std::string_view kStringOverflow =
    "(/,1X,'--->    SCAN ERROR: CHARACTER STRING WITHIN APOSTROPHES OVERFLOWS',/)";
inline constexpr std::string_view kStringOverflowPhase2 =
    "(/,1X,'--->    SCAN ERROR: CHARACTER STRING WITHIN APOSTROPES OVERFLOWS',/)";
// The two literals join into one layout. The slash that opens the second ends the message line,
// and 5X indents the remark below it by five blanks.
inline constexpr std::string_view kStringCut =
    "(/,1X,'---> SCAN ERROR: CHARACTER STRING WITHIN APOSTROPHES NOT CLOSED BY COLUMN ',I3,"
    "/,5X,'(THE RECORD IS LONGER AND IS CUT THERE)',/)";
inline constexpr std::string_view kEmptyLine = "(A)";
// The slash ends one empty line and the end of the layout ends another, which makes two.
inline constexpr std::string_view kTwoEmptyLines = "(/)";
inline constexpr std::string_view kCompareLength =
    "(/,1X,'---> SCAN ERROR: NUMBER OF COMPARE CHARACTERS OUTSIDEOF LIMITS. 4 ASSUMED',/)";
inline constexpr std::string_view kRecordLength =
    "(/,1X,'---> SCAN ERROR: LRECL OUT OF RANGE. 80 ASSUMED',/)";
inline constexpr std::string_view kSecondParenthesis =
    "(/,1X,'---> SCAN ERROR: INVALID CHARACTER ',A1,'IN COLUMN ',I3)";
inline constexpr std::string_view kNoBlankAfterName =
    "(/,1X,'---> SCAN ERROR: FIRST BLANK AFTER LABEL NOT FOUND',/)";
inline constexpr std::string_view kTooManyLabels =
    "(/,1X,'---> SCAN ERROR: ATTEMPT TO GENERATE TOO MANY LABELS')";
// The doubled apostrophe stands for a single one inside a quoted part, so the second line reads
// "USER'S PARAMETER LACKS A NECESSARY KEYWORD".
inline constexpr std::string_view kConstants =
    "(/,1X,'---> SCAN ERROR: NUMBER OF CONSTANTS EXCEEDS MAX.  PROBABLE CAUSE:',/,5X,"
    "'USER''S PARAMETER LACKS A NECESSARY KEYWORD')";
inline constexpr std::string_view kConstantsPhase2 =
    "(/,1X,'---> SCAN ERROR: NUMBER OF CONSTANTS EXCEEDS MAX.  PROBABLE CAUSE:',/,5X,"
    "'UNKNOWN KEYWORD ')";
// Takes the count first, then the character looked for in column 1. I5 has five places, so 12
// skipped records print as three blanks and 12, and 99999 is the largest count that fits.
inline constexpr std::string_view kFindSkipped =
    "(/,1X,'---> FIND WARNING:',I5,' RECORDS NOT CONTAINING ',A1,' IN COLUMN 1 HAVE "
    "BEEN SKIPPED',/)";

// A layout that layout_ok rejects stops the build of each source that includes these texts. The
// list is kept by hand: a new text is checked only once it is added here.
static_assert(layout_ok(kSemicolonInVector) &&
              layout_ok(kNotFinite) &&
              layout_ok(kInvalidLabelNumber) &&
              layout_ok(kFieldTooLarge) &&
              layout_ok(kEchoLine) &&
              layout_ok(kEchoStringLine) &&
              layout_ok(kEchoBetweenEmptyLines) &&
              layout_ok(kSublevelsError) &&
              layout_ok(kSublevelsWarning) &&
              layout_ok(kEmptyVectorShort) &&
              layout_ok(kEmptyVector) &&
              layout_ok(kCommaAssumed) &&
              layout_ok(kNotPositive) &&
              layout_ok(kNotPsitive) &&
              layout_ok(kTooManyBlanks) &&
              layout_ok(kLabelWithoutNumber) &&
              layout_ok(kNotInList) &&
              layout_ok(kNotOnList) &&
              layout_ok(kIllegalCharacter) &&
              layout_ok(kNoContinuation) &&
              layout_ok(kStringOverflow) &&
              layout_ok(kStringOverflowPhase2) &&
              layout_ok(kStringCut) &&
              layout_ok(kEmptyLine) &&
              layout_ok(kTwoEmptyLines) &&
              layout_ok(kCompareLength) &&
              layout_ok(kRecordLength) &&
              layout_ok(kSecondParenthesis) &&
              layout_ok(kNoBlankAfterName) &&
              layout_ok(kTooManyLabels) &&
              layout_ok(kConstants) &&
              layout_ok(kConstantsPhase2) &&
              layout_ok(kFindSkipped));

}  // namespace kvq::common::scan_detail::text
