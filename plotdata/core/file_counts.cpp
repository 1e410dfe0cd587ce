// The four routines that only check or count: kvrofile, kvroicc1, kvroinf1
// and kvrhist1.
#include <algorithm>
#include <array>

#include "common/text/plot_layout.h"
#include "core/plot_blocks.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

namespace kvq::plotdata {

std::int32_t check_plot_file(std::string_view path) {
  const auto recs = PlotRecords::load(path, 3);
  return check_plot_file(recs ? &*recs : nullptr);
}

std::int32_t check_plot_file(const PlotRecords* recs) {
  // A file that the first phase has only reset holds its title line alone.
  return recs && recs->size() >= 3 ? 0 : 1;
}

namespace {
namespace plot = common::plot;

// Block headers begin " *" (fitted item) or "**" (parameters only).
std::int32_t count_headers(PlotRecords& recs, std::int32_t lType) {
  std::int32_t n = 0;
  std::string rec;
  recs.rewind();
  while (recs.text(rec, 10)) {
    const auto head = std::string_view(rec).substr(0, plot::kMark.last);
    if ((lType == 1 && head == plot::kFittedMark) || (lType == 2 && head == plot::kParameterMark)) ++n;
  }
  return n;
}
}  // namespace

void count_icc_blocks(std::string_view path, IccBlockCount& io) {
  if (trimmed_path(path).empty()) return;
  auto recs = PlotRecords::load(path);
  count_icc_blocks(recs ? &*recs : nullptr, io);
}

void count_icc_blocks(PlotRecords* recs, IccBlockCount& io) {
  io.nColmax = 3;
  // A file that cannot be opened counts as an empty one.
  PlotRecords none({});
  PlotRecords& in = recs ? *recs : none;
  io.nItems = count_headers(in, io.lType);
  if (io.nItems == 0 && io.lType != 2) {
    // No block of the kind asked for: the caller learns from lType that it
    // got the parameter-only blocks instead.
    io.lType = 2;
    io.nItems = count_headers(in, io.lType);
  }
}

void read_info_header(std::string_view path, InfoFileHeader& io) {
  auto recs = PlotRecords::load(path);
  read_info_header(recs ? &*recs : nullptr, io);
}

void read_info_header(PlotRecords* recs, InfoFileHeader& io) {
  io.iErr = 0;
  io.lastphase = 2;
  io.XMN = 0.0f;
  io.XSD = 1.0f;
  if (!recs) {
    io.iErr = 1;
    return;
  }
  recs->rewind();
  std::string rec;
  if (!recs->text(rec, 70)) return;
  if (is_scoring_total_header(rec)) {
    io.lastphase = 3;
    std::array<float, 2> ms{io.XMN, io.XSD};
    free_reals_in(columns(rec, plot::kScoringScale.first, plot::kScoringScale.last), ms);
    io.XMN = ms[0];
    io.XSD = ms[1];
  }
  recs->rewind();
  io.nItems = 0;
  while (recs->text(rec, 70))
    if (rec[1] == '*') ++io.nItems;
}

void count_score_groups(std::string_view path, ScoreGroupCount& io) {
  if (trimmed_path(path).empty()) {
    io.iError = 1;
    return;
  }
  auto recs = PlotRecords::load(path);
  count_score_groups(recs ? &*recs : nullptr, io);
}

void count_score_groups(PlotRecords* recs, ScoreGroupCount& io) {
  io.iError = 0;
  io.nGroups = 0;
  if (!recs) {
    io.iError = 1;
    return;
  }
  recs->rewind();
  std::string rec;
  recs->text(rec, 1);
  recs->text(rec, 1);  // the two title records
  while (const auto r = recs->next()) {
    const auto group = fixed_int(*r, 1, 3);
    if (!group) break;
    io.nGroups = std::max(io.nGroups, *group);
  }
}

}  // namespace kvq::plotdata
