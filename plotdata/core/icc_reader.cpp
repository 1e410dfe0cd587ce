// Item blocks of the item curve file: kvroicc2 (one item's curve, observed
// proportions and texts) and kvromatp (one parameter-only item placed in
// its cell of the matrix plot).
#include <algorithm>
#include <array>
#include <cstdio>

#include "common/text/plot_layout.h"
#include "core/plot_blocks.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

namespace kvq::plotdata {

namespace {

namespace plot = common::plot;
using plot::kFittedMark;
using plot::kParameterMark;

std::optional<int> header_int(std::string_view header, common::FieldColumns c) {
  return fixed_int(header, c.first, c.last - c.first + 1);
}

// Moves to the `n`-th header (from 1) of the kind `mark` and reads it as an
// 80-character field; false when the file holds fewer such headers.
bool find_header(PlotRecords& recs, std::string_view mark, int n, std::string& header) {
  if (n < 1) return false;
  int seen = 0;
  while (recs.text(header, 80))
    if (columns(header, plot::kMark.first, plot::kMark.last) == mark && ++seen == n) return true;
  return false;
}

// The metric flag, the number of parameters and the item number.
struct HeaderNumbers {
  int metric = 0;
  int model = 0;
  int item = 0;
};
std::optional<HeaderNumbers> header_numbers(std::string_view header) {
  const auto metric = header_int(header, plot::kMetric);
  const auto model = header_int(header, plot::kModel);
  const auto item = header_int(header, plot::kItemNumber);
  if (!metric || !model || !item) return std::nullopt;
  return HeaderNumbers{*metric, *model, *item};
}

std::size_t observed_capacity(const IccItem& io) {
  return std::min({io.Theta.size(), io.Expected.size(), io.CIlength.size(), io.Observed.size()});
}

// The item name follows "Item:" and one blank, in 8 columns; the group and
// subtest description stands between column 14 and "Item:".
void header_texts(std::string_view header, int item_number, IccItem& io) {
  const auto at = header.find("Item:");
  if (at != std::string_view::npos) {
    const int k = static_cast<int>(at) + 1;
    set_text(io.id_item, columns(header, k + 6, k + 13));
    // "Item:" before column 14 leaves no description.
    if (k - 1 >= 14) set_text(io.chString1, columns(header, 14, k - 1));
  }
  adjust_left(io.chString1);
  put_nul(io.chString1);
  if (text_of(io.id_item).empty()) {
    char num[16];
    std::snprintf(num, sizeof num, "%8d", item_number);
    set_text(io.id_item, std::string_view(num).substr(0, 8));
  }
  adjust_left(io.id_item);
  put_nul(io.id_item);
}

void model_text(int metric, int model, IccItem& io) {
  set_text(io.cICCModelTxt, "");
  const std::string_view text =
      metric != 0 ? "-Parameter Model, Normal Metric  " : "-Parameter Model, Logistic Metric";
  std::copy(text.begin(), text.end(), io.cICCModelTxt.begin() + 1);
  if (model >= 1 && model <= 3) io.cICCModelTxt[0] = static_cast<char>('0' + model);
  io.ihi_item = 0;  // one curve per item for the models 1 to 3
  put_nul(io.cICCModelTxt);
}

// The observed rows after the count record: at most as many as the caller
// has room for; rows beyond that are read and passed over, and the call
// then reports error 1.  False when a row cannot be read.
bool read_observed_rows(PlotRecords& recs, IccItem& io) {
  const int room = static_cast<int>(std::min<std::size_t>(observed_capacity(io), INT32_MAX));
  const int in_file = io.lCount;
  if (in_file > room) {
    io.lCount = room;
    io.iError = 1;
  }
  for (int i = 0; i < in_file; ++i) {
    const bool keep = i < room;
    std::array<float, 4> row{};
    if (keep) row = {io.Theta[i], io.Expected[i], io.CIlength[i], io.Observed[i]};
    const auto st = recs.free_reals(row);
    if (keep) {
      io.Theta[i] = row[0];
      io.Expected[i] = row[1];
      io.CIlength[i] = row[2];
      io.Observed[i] = row[3];
    }
    if (st != FreeStatus::Ok) return false;
  }
  return true;
}

}  // namespace

void read_icc_item(std::string_view path, IccItem& io) {
  auto recs = PlotRecords::load(path);
  read_icc_item(recs ? &*recs : nullptr, io);
}

void read_icc_item(PlotRecords* recs, IccItem& io) {
  io.lModelType = 1;
  io.lCount = 0;
  // A block number below 1 is as far out of range as one beyond the count.
  if (io.next_rec > io.nItems || io.next_rec < 1) {
    io.iError = 1;
    return;
  }
  if (io.icc_pars.size() < 3 || io.icc_curves.size() < kCurvePoints) {
    io.iError = 1;
    return;
  }
  std::fill_n(io.icc_pars.begin(), 3, 0.0f);
  io.iError = 0;
  if (recs) recs->rewind();
  std::string header;
  const auto mark = io.lType == 1 ? kFittedMark : io.lType == 2 ? kParameterMark : "";
  if (!recs || mark.empty() || !find_header(*recs, mark, io.next_rec, header)) {
    // Fewer blocks than the caller counted (or no file): nothing to show.
    io.iError = 1;
    return;
  }
  set_text(io.id_item, "");
  set_text(io.chString1, "");
  set_text(io.chString2, "");
  const auto nums = header_numbers(header);
  if (!nums) {  // a header whose number columns do not read as numbers
    io.iError = 1;
    return;
  }
  io.lModelType = nums->model;
  header_texts(header, nums->item, io);
  io.group = header_group(header);
  model_text(nums->metric, nums->model, io);

  std::array<float, 3> abc{};
  const auto st = recs->free_reals(abc);
  std::copy(abc.begin(), abc.end(), io.icc_pars.begin());
  if (st != FreeStatus::Ok) {
    if (st == FreeStatus::Bad) io.iError = 1;
    return;
  }
  io.ncats = 1;
  model_curve(nums->metric, nums->model, abc[0], abc[1], abc[2], io.icc_curves);

  // Observed data of a fit plot: a count record, the rows, the chi-square
  // record.  The next header or the chi-square record right after the
  // parameters means there are none.
  const auto next = recs->next();
  const auto count_field = plot::kPointCountField;
  if (!next || columns(*next, 2, 2) == "*" ||
      columns(*next, 1, static_cast<int>(plot::kChisqStart.size())) == plot::kChisqStart)
    return;
  if (free_int_in(columns(*next, count_field.first, count_field.last), io.lCount) != FreeStatus::Ok) {
    io.lCount = 0;
    io.iError = 1;
    return;
  }
  if (io.lCount == 0) return;
  if (!read_observed_rows(*recs, io)) return;
  std::string chi;
  if (recs->text(chi, plot::kChisqWidth)) {
    set_text(io.chString2, chi);
    adjust_left(io.chString2);
  }
}

std::vector<std::int32_t> icc_block_items(std::string_view path, std::int32_t lType) {
  auto recs = PlotRecords::load(path);
  return icc_block_items(recs ? &*recs : nullptr, lType);
}

std::vector<std::int32_t> icc_block_items(PlotRecords* recs, std::int32_t lType) {
  std::vector<std::int32_t> items;
  const auto mark = lType == 1 ? kFittedMark : lType == 2 ? kParameterMark : "";
  if (mark.empty() || !recs) return items;
  recs->rewind();
  std::string header;
  while (recs->text(header, 80))
    if (columns(header, plot::kMark.first, plot::kMark.last) == mark)
      items.push_back(header_int(header, plot::kItemNumber).value_or(0));
  return items;
}

void read_matrix_cell(std::string_view path, MatrixCell& io) {
  auto recs = PlotRecords::load(path);
  read_matrix_cell(recs ? &*recs : nullptr, io);
}

void read_matrix_cell(PlotRecords* recs, MatrixCell& io) {
  io.iError = 0;
  // Without a column or a place in the set there is no cell.
  if (io.iBlocks < 1 || io.next_rec < 1 || io.icc_curves.size() < 2 * kCurvePoints) {
    io.iError = 1;
    return;
  }
  // The cell geometry in plot units (both axes 0 to 100), in single
  // precision: rows of iBlocks cells filled from the top left.
  const float delta = 1.25f - 0.0075f * static_cast<float>(io.nPlotItems);
  const int icol_max = io.iBlocks;
  const int irow_max = (io.nPlotItems - 1) / io.iBlocks + 1;
  const float segmentc = 100.0f / static_cast<float>(icol_max);
  const float segmentr = 100.0f / static_cast<float>(irow_max);
  const int row = (io.next_rec - 1) / io.iBlocks + 1;
  const int col = io.next_rec % io.iBlocks == 0 ? io.iBlocks : io.next_rec % io.iBlocks;
  const float x1 = delta + static_cast<float>(col - 1) * segmentc;
  const float x2 = static_cast<float>(col) * segmentc - delta;
  const float y1 = 100.0f - static_cast<float>(row) * segmentr + delta;
  const float y2 = 100.0f - static_cast<float>(row - 1) * segmentr - delta;
  // Abilities -3..3 map onto x1..x2, probabilities 0..1 onto y1..y2.
  const float ax = (x2 + x1) * 0.5f;
  const float bx = (x2 - x1) / 6.0f;
  const float ay = y1;
  const float by = y2 - y1;

  char name[32];
  if (io.next_rec <= 99999)
    std::snprintf(name, sizeof name, "Item%05d", static_cast<int>(io.next_rec));
  else
    std::snprintf(name, sizeof name, "Item*****");
  set_text(io.item_name, name);

  // The block: the (iStart + next_rec)-th parameter-only block, whatever
  // kind of block the viewer counted for its item curves.
  io.lModelType = 1;
  io.lHi_Item = 0;
  const int block = io.iStart + io.next_rec;
  if (block > io.nItems || !recs) {
    io.iError = 1;
    return;
  }
  recs->rewind();
  std::string header;
  if (!find_header(*recs, kParameterMark, block, header)) {
    io.iError = 1;
    return;
  }
  const auto nums = header_numbers(header);
  std::array<float, 3> abc{};
  if (!nums || recs->free_reals(abc) != FreeStatus::Ok) {
    io.iError = 1;
    return;
  }
  io.lModelType = nums->model;
  io.nCats = 1;
  io.group = header_group(header);
  std::array<float, kCurvePoints> p{};
  model_curve(nums->metric, nums->model, abc[0], abc[1], abc[2], p);
  for (int j = 0; j < kCurvePoints; ++j) {
    io.icc_curves[kCurvePoints + j] = ay + by * p[j];
    io.icc_curves[j] = bx * curve_theta(j) + ax;
  }
}

std::string icc_group_name(std::string_view path, int group) {
  auto recs = PlotRecords::load(path);
  return icc_group_name(recs ? &*recs : nullptr, group);
}

std::string icc_group_name(PlotRecords* recs, int group) {
  if (group < 1 || !recs) return {};
  recs->rewind();
  while (const auto rec = recs->next())
    if (fit_header_group_number(*rec) == group) return header_group(*rec);
  return {};
}

}  // namespace kvq::plotdata
