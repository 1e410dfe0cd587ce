// RDINIT and UPDITF: the starting values from the item parameter file and
// its rewrite with a subtest's new values.
#include <cmath>
#include <filesystem>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/formats/interface_b.h"
#include "common/formats/item_file_match.h"
#include "common/formats/item_param_file.h"
#include "common/text/stop.h"
#include "two/run/routines2.h"
#include "common/files/file_names.h"

namespace kvq::p2 {

using namespace common;

namespace {

constexpr int kInterfaceUnit = 99;  // the interface file stem.T99

// The whole item parameter file; a record that does not read, or a file
// made for another run (its counts or its item names differ from the run's),
// stops the phase: its records cannot be matched to the run's items.
ItemParamFile read_whole_file(RunContext& cx) {
  const std::int32_t unit = cx.FILUNT.IFUNIT;
  cx.units.rewind(unit);
  ItemFileRead r = read_item_file(cx.units.text(unit));
  if (!r.ok()) {
    fail(cx, "(/,' ***** ',A,' *****',/,' ***** FILE: ',A)",
         {r.error->text(), trim_blanks(cx.units.name(unit))});
  }
  const RUNPAR& rp = cx.RUNPAR;
  const RunTables& tab = cx.tab;
  const RunItems run{rp.NTEST, rp.NTOTAL, run_item_names(tab.ITEMINT, tab.ITEMNUM, tab.ITEMNAME)};
  // The reader takes as many item records as the counts line announces.
  check_item_file_counts(cx.out, r.file.declared_tests, r.file.declared_items, run);
  for (std::int32_t i = 1; i <= rp.NTOTAL; ++i) {
    check_item_file_name(cx.out, i, r.file.items[static_cast<std::size_t>(i - 1)].name, run);
  }
  return std::move(r.file);
}

// A value that the item parameter file can hold in its field.
bool fits(const Layout& layout, double x) {
  const Arg arg(x);
  return std::isfinite(x) && overflowing_fields(layout, std::span<const Arg>(&arg, 1)) == 0;
}

// An item phase 2 leaves uncalibrated keeps its record, but for the
// loading columns: after phase 2 they hold the loading of the slope the
// record holds and its standard error, where phase 1 wrote the dispersion
// 1/slope.
void loading_of_kept_slope(ItemRecord& rec) {
  const double a = rec.values[kSlope], se_a = rec.values[kSeSlope];
  const double root = std::sqrt(1.0 + a * a);
  rec.values[kLoading] = a / root;
  rec.values[kSeLoading] = se_a == kSeNotAvailable ? kSeNotAvailable : se_a / root;
}

}  // namespace

bool RDINIT(RunContext& cx, Subtest& st) {
  const ItemParamFile file = read_whole_file(cx);
  const std::int32_t ngroup = st.KNGROUP;
  for (std::int32_t i = 1; i <= st.NITT; ++i) {
    const ItemRecord& rec = file.items[static_cast<std::size_t>(st.place(i) - 1)];
    const std::size_t k = static_cast<std::size_t>(i - 1);
    st.NAM[k] = rec.name;
    st.INT[k] = rec.values[kIntercept];
    st.SLO[k] = rec.values[kSlope];
    st.GUE[k] = rec.values[kAsymptote];
    if (i > st.KITM || rec.mark != ' ') continue;
    for (std::int32_t g = 1; g <= ngroup; ++g) cx.tab.set_taken(st.place(i), g, ngroup, false);
    if (st.SLO[k] < 0.05) {
      say(cx, "(/,' ***** ITEM:',I4,' OMITTED FROM ','CALIBRATION. *****',/,"
              "' INITIAL SLOPE LESS THAN -0.15.',/)",
          {i});
    }
  }
  // With fewer than three parameters an item has no lower asymptote: an
  // asymptote given as a starting value (>TEST GUEssing, a PRName or IFName
  // file) is 0 for the final table, the item fit and the item file alike,
  // as it is 0 in the fit itself.
  if (st.NPARM < 3) {
    std::int32_t given = 0;
    for (double& c : st.GUE) {
      if (c != 0.0) ++given;
      c = 0.0;
    }
    if (given > 0) {
      say(cx, "(/,' ***** NOTE: THE STARTING LOWER ASYMPTOTES GIVEN FOR',I5,' ITEMS ARE NOT',/,"
              "'       USED WITH NPARM BELOW 3: EVERY ASYMPTOTE IS 0 *****')",
          {given});
    }
  }
  st.FLEN.assign(static_cast<std::size_t>(ngroup), 0);
  for (std::int32_t g = 1; g <= ngroup; ++g) {
    for (std::int32_t i = 1; i <= st.KITM; ++i) {
      if (cx.tab.taken(st.place(i), g, ngroup)) ++st.FLEN[static_cast<std::size_t>(g - 1)];
    }
  }
  if (first_group_below_three(cx, st.FLEN, false)) return true;
  std::fill(st.V11.begin(), st.V11.end(), 0.0);
  return false;
}

void UPDITF(RunContext& cx, Subtest& st) {
  ItemParamFile file = read_whole_file(cx);
  const std::int32_t ngroup = st.KNGROUP;
  file.title = {cx.TITLE.text.substr(0, 80), cx.TITLE.text.substr(80, 80)};
  file.lengths = cx.tab.TESTLEN;
  static const Layout& values_layout = Layout::get("(12F10.5)");
  struct VariantWritten {
    std::string name;
    std::int32_t group;
    double intercept, threshold;
  };
  std::vector<VariantWritten> variants_written;

  for (std::int32_t k = 1; k <= st.NITT; ++k) {
    const std::size_t i = static_cast<std::size_t>(k - 1);
    ItemRecord& rec = file.items[static_cast<std::size_t>(st.place(k) - 1)];
    // A calibrated item whose slope ends at 0.01 or less is marked not
    // calibrated, so that later runs and the scoring leave it out; its
    // record still holds the estimates the final table shows.
    const bool flat = st.KEY[i] != ' ' && st.SLO[i] <= common::kFlatSlope;
    if (flat) st.KEY[i] = ' ';
    // The intercept of a main item is its first group's; a variant item
    // takes it from the last group it was presented to, and keeps its old
    // record when no group took it.
    std::int32_t g = 1;
    if (k > st.KITM) {
      g = 0;
      for (std::int32_t h = 1; h <= ngroup; ++h) {
        if (cx.tab.taken(st.place(k), h, ngroup)) g = h;
      }
      if (g == 0) st.KEY[i] = ' ';
    }
    if (st.KEY[i] == ' ' && !(flat && g != 0)) {
      rec.mark = ' ';
      loading_of_kept_slope(rec);
      continue;
    }
    const double a = st.SLO[i], se_a = st.SSE[i];
    const double root = std::sqrt(1.0 + a * a);
    std::array<double, kItemValueCount> v = {
        st.drf(k, g), st.dse(k, g), a,      se_a,       -st.drf(k, g) / a, st.THSE[i],
        a / root,     se_a / root,  st.GUE[i], st.GSE[i], 0.0,              0.0};
    const std::string_view subtest = k > st.KITM ? st.vname : st.name;
    if (flat) {
      // The threshold of a slope at or near 0 has no value: it is written
      // as 0 when it is beyond its field.
      if (!fits(values_layout, v[kThreshold])) v[kThreshold] = 0.0;
      say(cx, "(/,' ***** ITEM:',I4,' OF SUBTEST ',A8,': SLOPE 0.01 OR LESS; THE ITEM',/,"
              "'       PARAMETER FILE HOLDS ITS ESTIMATES, MARKED NOT CALIBRATED *****')",
          {k, subtest});
    }
    // A standard error that is no number or beyond its field is written as
    // not available; the estimates still are.
    bool se_not_number = false, se_too_wide = false;
    for (std::size_t f = kIntercept + 1; f < v.size(); f += 2) {
      if (fits(values_layout, v[f])) continue;
      (std::isfinite(v[f]) ? se_too_wide : se_not_number) = true;
      v[f] = kSeNotAvailable;
    }
    bool estimates_fit = true;
    for (std::size_t f = kIntercept; f < v.size(); f += 2) estimates_fit = estimates_fit && fits(values_layout, v[f]);
    if (!estimates_fit) {
      // The file holds ten columns with five decimals: an estimate beyond
      // them is not written; the item keeps its old record, not calibrated,
      // and the phase ends with a warning.
      say(cx, "(/,' ***** ITEM:',I4,' OF SUBTEST ',A8,': AN ESTIMATE DOES NOT FIT THE',/,"
              "'       ITEM PARAMETER FILE; THE ITEM KEEPS ITS OLD RECORD, NOT CALIBRATED *****')",
          {k, subtest});
      ++cx.items_unwritten;
      st.KEY[i] = ' ';
      rec.mark = ' ';
      loading_of_kept_slope(rec);
      continue;
    }
    if (se_not_number || se_too_wide) {
      say(cx, "(/,' ***** ITEM:',I4,' OF SUBTEST ',A8,': ',A,/,"
              "'       THE ITEM PARAMETER FILE HOLDS IT AS 999.00000, NOT AVAILABLE *****')",
          {k, subtest,
           se_not_number ? "A STANDARD ERROR IS NOT A NUMBER;" : "A STANDARD ERROR DOES NOT FIT ITS FIELD;"});
      if (se_not_number) ++cx.items_se_not_numbers;
    }
    if (!flat) ++cx.items_written;
    rec.values = v;
    rec.mark = flat ? ' ' : '1';
    if (k > st.KITM && ngroup > 1) variants_written.push_back({st.NAM[i], g, v[kIntercept], v[kThreshold]});
  }
  // The final table gives the variant items of the first group; the file
  // holds each one's intercept of the last group it was presented to.
  if (!variants_written.empty()) {
    say(cx, "(/,' THE ITEM PARAMETER FILE HOLDS EACH VARIANT ITEM''S INTERCEPT AND',/,"
            "' THRESHOLD OF THE LAST GROUP IT WAS PRESENTED TO:',/,/,"
            "' ITEM      GROUP  INTERCEPT  THRESHOLD')");
    for (const VariantWritten& w : variants_written) {
      say(cx, "(1X,A8,I7,2F11.3)", {w.name, w.group, w.intercept, w.threshold});
    }
  }

  std::string text;
  if (auto err = format_item_file(file, text)) fail(cx, "(/,' ***** ',A,' *****')", {err->text()});
  const std::int32_t unit = cx.FILUNT.IFUNIT;
  if (!cx.interface_marked) {
    // From here on the interface file says that a phase 2 began to write
    // estimates, until it hands over to phase 3: neither a new phase 2 nor
    // phase 3 goes on from a run that stopped on the way.
    t99::write_phase2_running(cx.units.records(kInterfaceUnit));
    cx.interface_marked = true;
  }
  // The unit writes a new file that replaces the item parameter file when
  // the phase ends: a phase stopped on the way leaves the file as it was,
  // never one subtest's estimates beside another's starting values.
  cx.units.rewind(unit);
  TextUnit& out = cx.units.text(unit);
  out.put_lines(text);
  out.flush();
  cx.item_file_pending = true;
}

}  // namespace kvq::p2
