// The records of the plot files, as the calibration and the scoring write
// them and the plot-data readers take them apart: the layouts the writers
// use and the columns in which a reader finds each field.  The columns are
// checked against the layouts while the program is compiled.
//
// Block headers (columns from 1):
//   information   " *" metric(3-4) nparm(5-6) "Subtest: "name (9-25) or
//                 "Group: "name (9-23), item position 28-33, item name 35-42
//   test total    " *TOTAL, Subtest: "name, metric 37-38, nparm 39-40; or
//                 " *TOTAL, Group:   "name, metric 29-30, nparm 31-32; the
//                 scoring phase's: "-1" in 37-38, then the mean and S.D.
//   parameters    mark(1-2) metric nparm position(7-12) " Subtest: "/
//                 " Group: " blank, name, " Item:", blank, item name
//   item fit      " *" metric nparm position, then " Group:", number, name,
//                 " Subtest:", or " All Groups Combined Subtest:", or
//                 " Subtest:" alone, then the subtest name, " Item:" and the
//                 item name
// A curve is eight values to a record in fields of 12 with 4 decimals.
#pragma once

#include <string_view>

#include "common/text/layout_parse.h"

namespace kvq::common::plot {

// Columns 1-2 of a block header: a fitted item (and every information
// block) or an item with its parameters only.
inline constexpr std::string_view kFittedMark = " *";
inline constexpr std::string_view kParameterMark = "**";
// A test information header holds this within its first 50 columns.
inline constexpr std::string_view kTotalMark = "*TOTAL";
inline constexpr int kTotalMarkSpan = 50;
// The scoring phase's test information header holds this in kScoringFlag.
inline constexpr std::string_view kScoringFlagText = "-1";

// ---- the writers' layouts ----------------------------------------------

inline constexpr std::string_view kInfoHeader = "(A2,2I2,2X,2A,T28,I6,1X,A8)";
inline constexpr std::string_view kCurveRecord = "(8F12.4)";
inline constexpr std::string_view kTotalSubtestHeader = "(' *TOTAL, Subtest: ',A8,T37,2I2)";
inline constexpr std::string_view kTotalGroupHeader = "(' *TOTAL, Group:   ',A8,2X,2I2)";
inline constexpr std::string_view kScoringTotalHeader =
    "(' *TOTAL  ',A8,2X,A8,I8,T37,'-1 ',2F15.5)";
inline constexpr std::string_view kParamHeader = "(A2,2I2,I6,A,1X,A8,' Item:',1X,A8)";
inline constexpr std::string_view kParamRecord = "(3F15.5)";
inline constexpr std::string_view kFitHeaderGroup =
    "(' *',2I2,I6,' Group:',I4,3X,A8,' Subtest:',2X,A8,' Item:',1X,A8)";
inline constexpr std::string_view kFitHeaderAllGroups =
    "(' *',2I2,I6,' All Groups Combined',' Subtest:',2X,A8,' Item:',1X,A8)";
inline constexpr std::string_view kFitHeaderOneGroup = "(' *',2I2,I6,' Subtest:',2X,A8,' Item:',1X,A8)";
inline constexpr std::string_view kPointCount = "(I4)";
inline constexpr std::string_view kFitPoint = "(4F15.5)";
inline constexpr std::string_view kChisqRecord = "(' Chisq =',F9.2,2X,'DF =',F6.1,2X,'Prob<',F7.4)";
// The labels before the name in an information header and in a parameter
// header (the other kind of block names its subtest).
inline constexpr std::string_view kInfoGroupLabel = "Group: ";
inline constexpr std::string_view kInfoSubtestLabel = "Subtest: ";
inline constexpr std::string_view kParamGroupLabel = " Group: ";
inline constexpr std::string_view kParamSubtestLabel = " Subtest: ";

// ---- the readers' columns ----------------------------------------------

inline constexpr FieldColumns kMark{1, 2};
inline constexpr FieldColumns kMetric{3, 4};
inline constexpr FieldColumns kModel{5, 6};        // the number of parameters
inline constexpr FieldColumns kItemNumber{7, 12};  // parameter and fit headers
inline constexpr FieldColumns kInfoItemName{35, 42};
// A test information header's description ("Subtest: " and the name).
inline constexpr FieldColumns kTotalDescription{10, 35};
inline constexpr FieldColumns kScoringFlag{37, 38};
// The scoring phase's mean and S.D. follow its flag.
inline constexpr FieldColumns kScoringScale{40, 70};
// Where a header names the group that its block belongs to (a DIF run's
// blocks and the fit plots of each group): the label, then the name.
//   information   the label from column 9, the name up to the item position
//   parameters    the label after the item number, one blank, the name
//   item fit      " Group:" and the group number, the name after three blanks
//   test total    " *TOTAL, Group:   " and the name (then the flags)
inline constexpr int kInfoLabelColumn = 9;
inline constexpr FieldColumns kInfoGroupName{kInfoLabelColumn + static_cast<int>(kInfoGroupLabel.size()), 27};
inline constexpr FieldColumns kParamGroupName{
    kItemNumber.last + static_cast<int>(kParamGroupLabel.size()) + 2,
    kItemNumber.last + static_cast<int>(kParamGroupLabel.size()) + 9};
inline constexpr std::string_view kParamGroupEnd = " Item:";  // right after the name
inline constexpr std::string_view kFitGroupLabel = " Group:";  // right after the item number
inline constexpr FieldColumns kFitGroupNumber{20, 23};
inline constexpr FieldColumns kFitGroupName{27, 34};
inline constexpr std::string_view kFitGroupEnd = " Subtest:";  // right after the name
inline constexpr std::string_view kTotalGroupStart = " *TOTAL, Group:";
inline constexpr FieldColumns kTotalGroupName{19, 26};
// Item fit: the count record and the chi-square record's first columns.
inline constexpr FieldColumns kPointCountField{1, 6};
inline constexpr std::string_view kChisqStart = " Chisq";
inline constexpr int kChisqWidth = 45;

// Where a value of a layout lies, as the readers expect it.
static_assert(layout_field_columns(kInfoHeader, 0) == kMark);
static_assert(layout_field_columns(kInfoHeader, 1) == kMetric);
static_assert(layout_field_columns(kInfoHeader, 2) == kModel);
static_assert(layout_field_columns(kInfoHeader, 5) == FieldColumns{28, 33});
static_assert(layout_field_columns(kInfoHeader, 6) == kInfoItemName);
static_assert(layout_field_columns(kTotalSubtestHeader, 1) == kScoringFlag);
static_assert(layout_field_columns(kScoringTotalHeader, 2).last < kScoringFlag.first);
static_assert(layout_field_columns(kScoringTotalHeader, 3).first >= kScoringScale.first);
static_assert(layout_field_columns(kScoringTotalHeader, 4).last <= kScoringScale.last);
static_assert(layout_field_columns(kParamHeader, 1) == kMetric);
static_assert(layout_field_columns(kParamHeader, 2) == kModel);
static_assert(layout_field_columns(kParamHeader, 3) == kItemNumber);
static_assert(layout_field_columns(kFitHeaderGroup, 0) == kMetric);
static_assert(layout_field_columns(kFitHeaderGroup, 1) == kModel);
static_assert(layout_field_columns(kFitHeaderGroup, 2) == kItemNumber);
static_assert(layout_field_columns(kFitHeaderAllGroups, 2) == kItemNumber);
static_assert(layout_field_columns(kFitHeaderOneGroup, 2) == kItemNumber);
static_assert(layout_field_columns(kPointCount, 0).last <= kPointCountField.last);
static_assert(layout_field_columns(kInfoHeader, 2).last + 3 == kInfoLabelColumn);
static_assert(layout_field_columns(kInfoHeader, 5).first == kInfoGroupName.last + 1);
static_assert(layout_field_columns(kParamHeader, 3) == kItemNumber);
static_assert(layout_field_columns(kFitHeaderGroup, 3).first ==
              kItemNumber.last + 1 + static_cast<int>(kFitGroupLabel.size()));
static_assert(layout_field_columns(kFitHeaderGroup, 3) == kFitGroupNumber);
static_assert(layout_field_columns(kFitHeaderGroup, 4) == kFitGroupName);
static_assert(layout_field_columns(kTotalGroupHeader, 0) == kTotalGroupName);

}  // namespace kvq::common::plot
