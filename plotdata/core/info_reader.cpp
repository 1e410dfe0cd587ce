// kvroinf2: one block of the item information file or the test information
// file, with the ranges that the viewer scales its axes by.
#include <algorithm>
#include <array>

#include "common/text/plot_layout.h"
#include "core/plot_blocks.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

namespace kvq::plotdata {

namespace {

// Records of one block: a header and one curve of eight records (item
// information), or a header and two curves (test information).
constexpr int kItemBlockRecords = 9;
constexpr int kTotalBlockRecords = 17;

namespace plot = common::plot;

// The model text from the last columns of the metric flag and of the model
// code; a test information header shows its description instead.
void model_text(std::string_view header, Text<42>& txt) {
  set_text(txt, "");
  std::string_view metric;
  const char flag = header[plot::kMetric.last - 1];
  const char code = header[plot::kModel.last - 1];
  if (flag == '0') metric = " (Logistic Metric)";
  if (flag == '1') metric = " (Normal Metric)";
  std::string s;
  switch (code) {
    case '1':
    case '2':
    case '3':
      s = std::string(1, code) + "-Parameter Logistic";
      s += metric;
      break;
    case '4':
      s = "Graded Response Model (Logistic Metric)   ";
      break;
    case '5':
      s = "Multiple Response Model (Logistic Metric) ";
      break;
    case '6':
      s = "Nominal Response Model (Logistic Metric)  ";
      break;
    default:
      break;
  }
  // The description of a test information block is its header's columns
  // 10-35 as they stand: a group's name with the flags that follow it.
  if (is_total_header(header))
    s = columns(header, plot::kTotalDescription.first, plot::kTotalDescription.last);
  set_text(txt, s);
  put_nul(txt);
}

// The first pass over the whole file: the block whose information reaches
// the highest value (the earlier block on a tie), so that every item's graph
// can share one information axis.
void scan_maximum(PlotRecords& recs, InfoCurve& io) {
  std::array<float, 2 * kCurvePoints> curve{};
  std::string header;
  int block = 0;
  for (;;) {
    if (!recs.text(header, 50)) break;
    if (recs.free_reals(std::span(curve).first(kCurvePoints)) != FreeStatus::Ok) break;
    ++block;
    const float old = io.rYmax;
    io.rYmax = std::max(io.rYmax, *std::max_element(curve.begin(), curve.begin() + kCurvePoints));
    if (io.rYmax > old) io.lInfoMax = block;
    if (io.nCurveType == 1 &&
        recs.free_reals(std::span(curve).subspan(kCurvePoints, kCurvePoints)) != FreeStatus::Ok)
      break;
  }
}

}  // namespace

void read_info_curve(std::string_view path, InfoCurve& io) {
  auto recs = PlotRecords::load(path);
  read_info_curve(recs ? &*recs : nullptr, io);
}

void read_info_curve(PlotRecords* recs, InfoCurve& io) {
  int n = kCurvePoints;
  io.lInfoMax = 1;
  const std::size_t room = io.nCurveType == 1 ? 2 * kScoringCurvePoints : kScoringCurvePoints;
  if (!recs || io.inf_curves.size() < room) {
    io.iError = 1;
    return;
  }
  recs->rewind();
  io.rYmin = io.rYmax = io.rZmin = io.rZmax = 0.0f;
  scan_maximum(*recs, io);

  recs->rewind();
  io.iError = 0;
  const int per_block = io.nCurveType != 0 ? kTotalBlockRecords : kItemBlockRecords;
  std::string header;
  bool found = io.next_rec >= 1;  // no block 0 or below
  for (long k = 0; found && k < static_cast<long>(per_block) * (io.next_rec - 1) + 1; ++k)
    found = recs->text(header, 50);
  if (!found) {
    io.iError = 1;
    return;
  }
  set_text(io.id_item, columns(header, plot::kInfoItemName.first, plot::kInfoItemName.last));
  put_nul(io.id_item);
  model_text(header, io.cModelTxt);
  io.group = header_group(header);
  if (is_scoring_total_header(header)) n = kScoringCurvePoints;

  // A curve that ends early leaves the rest of the caller's array as it was.
  const auto info = io.inf_curves.first(n);
  recs->free_reals(info);
  if (io.nCurveType != 1) return;
  const auto se = io.inf_curves.subspan(n, n);
  recs->free_reals(se);
  io.rYmax = std::max(0.0f, *std::max_element(info.begin(), info.end()));
  io.rZmax = std::max(0.0f, *std::max_element(se.begin(), se.end()));
  io.rYmin = std::min(io.rYmax, *std::min_element(info.begin(), info.end()));
  io.rZmin = std::min(io.rZmax, *std::min_element(se.begin(), se.end()));
  // The standard errors are mapped onto the information range: the largest
  // lands on rYmax and the smallest on rYmin, and the viewer draws them
  // against a second axis from rZmin to rZmax.
  const float f = io.rZmax > io.rZmin ? (io.rYmax - io.rYmin) / (io.rZmax - io.rZmin) : 0.0f;
  const float offset = io.rYmax - io.rZmax * f;
  for (float& s : se) s = s * f + offset;
}

}  // namespace kvq::plotdata
