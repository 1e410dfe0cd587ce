// The typed core of the nine plot-data libraries.  Each routine names its
// plot file, reads it whole and closes it again, and keeps nothing between
// calls.  Each has a twin that takes the file's records read already, so
// that a caller who needs several answers from one file reads it once: a
// null `recs` stands for a file that could not be opened, and the twin
// starts at the first record whatever an earlier call left.  Arguments keep the names under which the viewer knows them; a
// routine changes only the members that it reports on, so a member that a
// path of a routine leaves alone keeps the caller's value, as the viewer
// expects of the exported routines.  Arrays are spans over storage that the
// caller owns; the routine never writes beyond a span.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_field.h"

namespace kvq::plotdata {

class PlotRecords;

// Points of a model or item information curve: abilities -3.0 to 3.0 in
// steps of 0.1.
inline constexpr int kCurvePoints = 61;
// Points of a test information curve written by the scoring phase.
inline constexpr int kScoringCurvePoints = 64;
// Rows of observed proportions that the viewer provides room for; the
// writer of the item curve file puts at most this many into a block.
inline constexpr int kMaxObservedRows = 60;
// Bars of an ability histogram.
inline constexpr int kHistogramBars = 20;

// kvrofile: 0 when the file exists and holds at least three records, else 1.
std::int32_t check_plot_file(std::string_view path);
std::int32_t check_plot_file(const PlotRecords* recs);

// kvroicc1: counts the item blocks of the kind `lType` asks for (1 fitted
// " *", 2 parameter-only "**"); when none of the fitted kind are found it
// counts the parameter-only blocks and sets `lType` to 2.
struct IccBlockCount {
  std::int32_t nItems = 0;
  std::int32_t nColmax = 0;
  std::int32_t lType = 1;
};
void count_icc_blocks(std::string_view path, IccBlockCount& io);
void count_icc_blocks(PlotRecords* recs, IccBlockCount& io);

// The item numbers (header columns 7-12) of the item curve file's blocks of
// the kind `lType` (1 fitted " *", 2 parameter-only "**"), in file order:
// element k - 1 belongs to the k-th block of the kind.  A header whose
// number does not read gives 0; no file gives an empty list.  This lets the
// viewer tell which items have a block of the other kind.
std::vector<std::int32_t> icc_block_items(std::string_view path, std::int32_t lType);
std::vector<std::int32_t> icc_block_items(PlotRecords* recs, std::int32_t lType);

// kvroinf1: the number of curve blocks of an information file and whether
// the scoring phase wrote it (then with the mean and S.D. of its scale).
struct InfoFileHeader {
  std::int32_t nItems = 0;
  float XMN = 0.0f;
  float XSD = 1.0f;
  std::int32_t lastphase = 2;
  std::int32_t iErr = 0;
};
void read_info_header(std::string_view path, InfoFileHeader& io);
void read_info_header(PlotRecords* recs, InfoFileHeader& io);

// kvrhist1: the largest group number in the score file.
struct ScoreGroupCount {
  std::int32_t nGroups = 0;
  std::int32_t iError = 0;
};
void count_score_groups(std::string_view path, ScoreGroupCount& io);
void count_score_groups(PlotRecords* recs, ScoreGroupCount& io);

// The name of group `group` (from 1) as the fit plots of each group in the
// item curve file give it with its number; empty when no header there names
// that group (no such file, one group, or all groups combined).
std::string icc_group_name(std::string_view path, int group);
std::string icc_group_name(PlotRecords* recs, int group);

// kvroicc2: one item block of the item curve file.
struct IccItem {
  // in
  std::int32_t nItems = 0;
  std::int32_t next_rec = 1;
  std::int32_t lType = 1;
  // out
  std::int32_t lModelType = 0;
  std::int32_t lCount = 0;
  Text<35> cICCModelTxt{};
  Text<9> id_item{};
  std::int32_t ihi_item = 0;
  std::int32_t ncats = 0;
  Text<45> chString1{};
  Text<45> chString2{};  // no NUL is set
  std::int32_t iError = 0;
  // The group the block belongs to (a DIF run, the fit plot of one group);
  // empty for a subtest's block or all groups combined.
  std::string group;
  // out, the caller's storage: the curve (61), a, b, c (3) and the observed
  // rows (as many as the shortest of the four spans holds)
  std::span<float> icc_curves;
  std::span<float> icc_pars;
  std::span<float> Theta;
  std::span<float> Expected;
  std::span<float> CIlength;
  std::span<float> Observed;
};
void read_icc_item(std::string_view path, IccItem& io);
void read_icc_item(PlotRecords* recs, IccItem& io);

// kvroinf2: one block of an item or test information file.
struct InfoCurve {
  // in
  std::int32_t next_rec = 1;
  std::int32_t nCurveType = 0;  // 0 item information, 1 test information
  // out
  Text<42> cModelTxt{};
  Text<9> id_item{};
  float rYmin = 0.0f;
  float rYmax = 0.0f;
  float rZmin = 0.0f;
  float rZmax = 0.0f;
  std::int32_t iError = 0;
  std::int32_t lInfoMax = 1;
  // The group the block belongs to (a DIF run); empty for a subtest's block.
  std::string group;
  // out, the caller's storage: 64 elements for item information, 128 for
  // test information (the information curve, then the mapped standard
  // errors)
  std::span<float> inf_curves;
};
void read_info_curve(std::string_view path, InfoCurve& io);
void read_info_curve(PlotRecords* recs, InfoCurve& io);

// kvromatp: one parameter-only item curve placed in its cell of the matrix
// plot (both axes 0 to 100).
struct MatrixCell {
  // in
  std::int32_t next_rec = 1;
  std::int32_t iStart = 0;
  std::int32_t nItems = 0;
  std::int32_t nPlotItems = 1;
  std::int32_t iBlocks = 1;
  // out
  std::int32_t nCats = 0;
  Text<16> item_name{};  // no NUL is set
  std::int32_t lHi_Item = 0;
  std::int32_t lModelType = 0;
  std::int32_t iError = 0;
  // The group the item's block belongs to (a DIF run); empty for a subtest's.
  std::string group;
  // out, the caller's storage: 61 horizontal positions, then 61 vertical
  std::span<float> icc_curves;
};
void read_matrix_cell(std::string_view path, MatrixCell& io);
void read_matrix_cell(PlotRecords* recs, MatrixCell& io);

// kvrhist2: the weighted score statistics and the 20-bar histogram of the
// standardised scores of one group.
struct ScoreHistogram {
  // in
  std::int32_t next_grp = 1;
  // out
  std::int32_t nRec = 0;
  float rMin = 0.0f;
  float rMax = 0.0f;
  float rMean = 0.0f;
  float Std_dev = 0.0f;
  float rArea = 0.0f;
  Text<81> chHistoString1{};
  Text<81> chHistoString2{};
  std::int32_t iError = 0;
  // out, the caller's storage: 20 bar weights
  std::span<float> Freq;
};
void read_score_histogram(std::string_view path, ScoreHistogram& io);
void read_score_histogram(PlotRecords* recs, ScoreHistogram& io);

// kvroplot: the weighted regression of ability on percent correct of one
// group, evaluated at 1, 2, ..., n percent (n the length of the spans) with
// the 95% band of a single examinee's ability.
struct ScoreRegression {
  // in
  std::int32_t next_grp = 1;
  // out
  Text<24> Par1Str{};
  Text<24> Par2Str{};
  Text<24> Par3Str{};
  Text<81> chPlotString1{};
  Text<81> chPlotString2{};
  std::int32_t iError = 0;
  // out, the caller's storage, all of one length
  std::span<float> arrayScore;
  std::span<float> arrayFit;
  std::span<float> arrayLow;
  std::span<float> arrayUpp;
};
void read_score_regression(std::string_view path, ScoreRegression& io);
void read_score_regression(PlotRecords* recs, ScoreRegression& io);

}  // namespace kvq::plotdata
