/*
 * Turns the sums of the first scoring pass into statistics, then turns those statistics into the
 * scale and location that the second pass applies to each score. The two steps meet only in the
 * ScoreStatistics object: the first fills and returns it, and the second reads it for types 3 and
 * 4.
 */
#include "three/run/score_statistics.h"

#include <span>

namespace kvq::p3 {

using namespace common;

namespace {

StatLines lines_of(RunContext& cx) {
  const SaveFile3& tst = cx.RUNPAR.TST;
  return StatLines{cx.out, tst.named() ? &cx.units.out(tst.unit) : nullptr};
}

// A view, not a copy. PHASE3 has already moved the main tests' names to the front: of three tests
// with VARFLAG[0] = 1, names 0 and 2 come first and the leftover third entry is cut off here.
std::span<const std::string> main_test_names(const RunContext& cx) {
  return std::span<const std::string>(cx.RUNPAR.TESTNAME).first(static_cast<std::size_t>(cx.RUNPAR.NMAIN));
}

}  // namespace

ScoreStatistics report_score_statistics(RunContext& cx, const ScoringSums& sums,
                                        const EapTables* tab, const MarginalSums* marginal) {
  const RUNPAR3& rp = cx.RUNPAR;
  const SCOPAR& s = cx.SCORE;
  SummarySetup setup;
  setup.test_names = main_test_names(cx);
  setup.group_names = rp.GROUPNAME;
  setup.ngroup = rp.NGROUP;
  setup.method = static_cast<Method>(s.METHOD);
  setup.forms = rp.NFORM;
  setup.moments = s.MOMENTS;
  setup.reference = s.REFGRP;
  ScoreStatistics stats(rp.NMAIN, rp.NGROUP);
  const StatLines lines = lines_of(cx);
  // With several groups and REFGRP 0 both routines run, on the same `stats`; with REFGRP 2 only
  // SUMSTG does.
  if (rp.NGROUP == 1 || s.REFGRP == 0) SUMSTC(lines, setup, sums, stats);
  if (rp.NGROUP > 1) SUMSTG(lines, setup, sums, stats);
  if (setup.method == Method::EAP && tab != nullptr && marginal != nullptr) {
    MARGDC(lines, setup, *tab, *marginal, stats);
    if (rp.MODEL > 0) MARGDG(lines, setup, *tab, *marginal, stats);
  }
  return stats;
}

RescalingConstants report_rescaling(RunContext& cx, const ScoreStatistics& stats) {
  const RUNPAR3& rp = cx.RUNPAR;
  const SCOPAR& s = cx.SCORE;
  RescalingConstants c{s.SCALE, s.LOCATION};
  const StatLines lines{cx.out};
  if (s.RSCTYPE == 1) {
    LINKRS(s.RSCTYPE, s.SCALE, s.LOCATION, c);
    lines.lc("('1',/,/,' RESCALING WITH USER-SUPPLIED',' LINEAR TRANSFORMATION',"
             "/,/,'          RESCALING  CONSTANTS ',/,' TEST       SCALE    LOCATION')");
  } else if (s.RSCTYPE == 3 || s.RSCTYPE == 4) {
    // Type 4 under ML or MAP takes the sample heading below, yet RSCTYPE is passed on unchanged.
    if (s.RSCTYPE == 4 && s.METHOD == static_cast<int>(Method::EAP)) {
      lines.lc("('1',/,/,' RESCALING WITH RESPECT TO LATENT',' DISTRIBUTION',/,"
               "' -------------------------------------','-------------',"
               "/,/,'          RESCALING  CONSTANTS ',/,' TEST       SCALE    LOCATION')");
    } else {
      lines.lc("('1',/,/,' RESCALING WITH RESPECT TO SAMPLE',' DISTRIBUTION',/,"
               "' --------------------------------------','-------------',"
               "/,/,'          RESCALING  CONSTANTS ',/,' TEST       SCALE    LOCATION')");
    }
    c = rescaling_constants(lines, s.RSCTYPE, s.METHOD, rp.MODEL, s.REFGRP, stats,
                            main_test_names(cx), s.SCALE, s.LOCATION);
  } else {
    return c;
  }
  // Names and locations are indexed by the length of `scale`, so both must be at least as long.
  for (std::size_t k = 0; k < c.scale.size(); ++k)
    lines.lc("(1X,A8,2F10.3)", {rp.TESTNAME[k], c.scale[k], c.location[k]});
  return c;
}

}  // namespace kvq::p3
