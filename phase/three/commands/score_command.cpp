#include "score_command.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "command_io.h"
#include "common/text/command_keys.h"
#include "common/text/key_numbers.h"
#include "common/files/file_names.h"
#include "common/formats/latent_records.h"
#include "common/kernels/quadrature.h"
#include "common/text/stop.h"
#include "common/files/owned_names.h"
#include "common/files/user_file.h"
#include "fields.h"
#include "file_checks.h"

namespace kvq::p3 {

using namespace common;

namespace {

constexpr auto kKeys = key_names(keys::kScore);
enum Key : int {
  MET = 1, BIW, STA, IDI, ITE, FIT, NOP, RSC, DIA, PMN, PSD, NQP, SCA,
  LOC, CSA, YCO, INF, POP, ADQ, REA, NFO, REF, DOM, FIL, MOM
};
constexpr int kFileCells = 16;  // a 128-character name
constexpr int kDefaultPoints = 10;

// A coded value that does not fit 32 bits is out of every range.
constexpr std::int32_t kOutOfRange = -2147483647 - 1;

std::vector<Arg> args_of(const std::vector<std::string>& v) { return {v.begin(), v.end()}; }

// The name split into 16 pieces of 8 for the (6A8 / 6A8 / 4A8) layouts.
std::vector<std::string> name_cells(std::string_view name) {
  return cut_field(name, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8});
}

[[noreturn]] void abort_line(RunContext& cx, std::string_view text) {
  cx.units.report_line(text);
  stop_phase("");
}

// The domain file: its first record (read in free form) is the layout of the
// item records, each of which holds NMAIN weights, the slope, the threshold
// and the lower asymptote.
void read_domain_file(RunContext& cx) {
  SCOPAR& s = cx.SCORE;
  const std::int32_t nmain = cx.RUNPAR.NMAIN;
  // A name the programs keep for themselves is no domain file of the user's.
  // A symbolic link to one of those names: the phase would read through it.
  std::string target;
  const OwnedRole* owned = &owned_reach(s.DOMFILE, target);
  const bool through = !target.empty();
  if (owned->kind != OwnedKind::None) {
    cx.units.report_line("");
    cx.units.report_line(" ***** FILE " + std::string(trim_blanks(s.DOMFILE)) + " NAMED AS DOMAIN FILE");
    if (through) {
      cx.units.report_line("       IS A LINK TO " + target + ",");
      cx.units.report_line("       " + std::string(owned->label) + ",");
    } else {
      cx.units.report_line("       IS " + std::string(owned->label) + ",");
    }
    cx.units.report_line("       A NAME THE KAVRO-QX PROGRAMS KEEP FOR THEMSELVES *****");
    cx.units.report_line("");
    stop_phase(" Job aborted.");
  }
  if (!file_exists(s.DOMFILE)) {
    const std::vector<std::string> cells = name_cells(s.DOMFILE);
    const std::vector<Arg> a = args_of(cells);
    cx.out.write(Route::ListingThenConsole,
                 Layout::get("(' Sorry, cannot find  ',6A8,/,T33,6A8,/,T33,4A8,/,"
                             "' Supply Domain file')"),
                 a);
    stop_phase(" Job aborted.");
  }
  cx.units.open_text(kDomainUnit, s.DOMFILE, How::Existing);
  TextUnit& in = cx.units.text(kDomainUnit);

  std::string layout_text(80, ' ');
  const Target head[] = {Target::chars(layout_text.data(), 80)};
  ReadResult r = read_free(head, in);
  if (!r.ok()) record_misfits(cx, kDomainUnit, 1, r);
  std::unique_ptr<Layout> layout;
  try {
    layout = std::make_unique<Layout>(trim_blanks(layout_text));
  } catch (const LayoutError& e) {
    cx.units.report_line(" ***** THE FIRST RECORD OF THE DOMAIN FILE IS NO VALID LAYOUT:");
    cx.units.report_line(" ***** " + std::string(trim_blanks(layout_text)));
    cx.units.report_line(" ***** " + std::string(e.what()) + " AT POSITION " +
                         std::to_string(e.offset + 1));
    cx.units.report_line(" ***** FILE: " + s.DOMFILE);
    stop_phase("");
  }

  const auto items = static_cast<std::size_t>(s.DOMITEM);
  const auto nm = static_cast<std::size_t>(nmain);
  s.DOMWGT.assign(items * nm, 0.0f);
  s.DOMSLO.assign(items, 0.0f);
  s.DOMINT.assign(items, 0.0f);
  s.DOMGUE.assign(items, 0.0f);
  std::vector<double> sum(nm, 0.0);
  for (std::size_t i = 0; i < items; ++i) {
    float b = 0.0f;
    const Target t[] = {Target::reals(&s.DOMWGT[i * nm], nmain), Target::of(s.DOMSLO[i]),
                        Target::of(b), Target::of(s.DOMGUE[i])};
    r = read_formatted(*layout, t, in);
    if (!r.ok()) record_misfits(cx, kDomainUnit, static_cast<int>(i) + 2, r);
    s.DOMINT[i] = -s.DOMSLO[i] * b;
    for (std::size_t k = 0; k < nm; ++k) sum[k] += s.DOMWGT[i * nm + k];
  }
  for (std::size_t k = 0; k < nm; ++k) {
    if (sum[k] <= 0.0) abort_line(cx, " ****  ZERO DOMAIN WEIGHTS!  JOB ABORTED");
    for (std::size_t i = 0; i < items; ++i) {
      s.DOMWGT[i * nm + k] = static_cast<float>(s.DOMWGT[i * nm + k] / sum[k]);
    }
  }
}

// The report lines 1 to 12 of the settings.
void report_settings(RunContext& cx, bool scoring) {
  SCOPAR& s = cx.SCORE;
  const RUNPAR3& rp = cx.RUNPAR;
  auto both = [&](LayoutText layout, std::initializer_list<Arg> a = {}) {
    cx.out.say(Route::ListingThenConsole, layout, a);
  };
  auto listing = [&](LayoutText layout, std::initializer_list<Arg> a = {}) {
    cx.out.say(Route::ListingOnly, layout, a);
  };
  auto file_line = [&](std::string_view name) {
    const std::vector<std::string> p = cut_field(name, {50, 50, 28});
    both("(' SCORES WRITTEN TO FILE ',T45,A50,/,T33,A50,/,T33,A28)", {p[0], p[1], p[2]});
  };

  const int method = scoring ? s.METHOD : 0;
  switch (method) {
    case 0: both("(' METHOD OF SCORING SUBJECTS:',T45,'NO SUBJECT SCORING')"); break;
    case 1: both("(' METHOD OF SCORING SUBJECTS:',T45,'MAXIMUM LIKELIHOOD')"); break;
    case 2:
      both("(' METHOD OF SCORING SUBJECTS:',T45,'EXPECTATION A',' POSTERIORI',/,1X,T45,"
           "'(EAP; BAYES ESTIMATION)')");
      break;
    default:
      both("(' METHOD OF SCORING SUBJECTS:',T45,'MAXIMUM A',' POSTERIORI',/,1X,T45,"
           "'(MAP; BAYES MODAL ESTIMATES)')");
  }
  if (s.BIWEIGHT) both("(' ',T50,'WITH BIWEIGHT ROBUSTIFICATION')");
  if (s.IDIST == 0 && (method == 2 || method == 3)) {
    both("(' TYPE OF PRIOR:',T45,'NORMAL')");
  } else if (method == 2) {
    if (s.IDIST == 1 || s.IDIST == 2) {
      both("(' TYPE OF PRIOR:',T45,'EMPIRICAL, SUPPLIED BY USER')");
    } else if (s.IDIST == 3 && rp.EMPPRIOR) {
      both("(' TYPE OF PRIOR:',T45,'EMPIRICAL, FROM ITEM ','CALIBRATION')");
    } else if (s.IDIST == 3) {
      listing("(/,/,' *******************JOB ABORTED*********************',/,"
              "' *** EMPIRICAL PRIOR FROM CALIBRATION NOT AVAILABLE  ***',/,"
              "' *** SELECT A DIFFERENT OPTION FOR THE IDIST KEYWORD ***')");
      stop_phase("");
    } else if (s.IDIST == 4) {
      both("(' TYPE OF PRIOR:',T45,'RECTANGULAR DISTRIBUTION')");
    }
  }
  // Scores, priors and information stand on the items' scale.
  for (std::size_t t = 0; t < rp.RASCH.size() && t < rp.TESTNAME.size(); ++t) {
    const RaschScale& r = rp.RASCH[t];
    if (!r.applied) continue;
    both("(' ABILITY SCALE OF TEST ',A8,':',T45,'RASCH SCALE OF THE ITEMS, WHERE THE',/,"
         "T45,'CALIBRATION''S N(0, 1) HAS MEAN',F8.4,/,T45,'AND S.D.',F8.4)",
         {rp.TESTNAME[t], rounded_zero_unsigned(on_scale(0.0, r), 4), spread_on_scale(1.0, r)});
  }
  if (rp.SFDISP > 0) file_line(rp.SFNAME);
  if (s.FIT) both("(' SUBJECT FIT PROBABILITIES:',T45,'YES')");
  if (s.PRINT == 1) file_line(rp.PH3NAME);

  constexpr LayoutText kType3 =
      "(' TYPE OF RESCALING:',T45,'IN THE SAMPLE DISTRIBU','TION')";
  switch (s.RSCTYPE) {
    case 0: both("(' TYPE OF RESCALING:',T45,'NONE REQUESTED')"); break;
    case 1:
      both("(' TYPE OF RESCALING:',T45,'USER-SPECIFIED LINEAR',' TRANSFORMATION')");
      break;
    case 2:
      both("(' TYPE OF RESCALING:',T30,'RSCTYPE=2 NOT PERMITTED',' IN KAVRO-QX',/,/,"
           "'****************JOB ABORTED******************')");
      stop_phase("");
    case 3: both(kType3); break;
    default:
      listing("(' TYPE OF RESCALING:',T45,'IN THE ESTIMATED LATENT',/,1X,T45,' DISTRIBUTION')");
      if (s.METHOD != 2) {
        listing("(T45,'NOT PERMITTED WITH',' MAP OR ML ESTIMATES',/,"
                "T45,'**KEYWORD CHANGED TO RSCTYPE=3**',/,"
                "T45,'RESCALE IN THE SAMPLE DISTRIBUTION')");
        cx.out.say(Route::ConsoleOnly, kType3);
        s.RSCTYPE = 3;
      } else {
        cx.out.say(Route::ConsoleOnly,
                   "(' TYPE OF RESCALING:',T45,'IN THE ESTIMATED LATENT',/,1X,T45,"
                   "' DISTRIBUTION')");
      }
  }
  if (s.RSCTYPE != 0) both("(' REFERENCE GROUP FOR RESCALING:',T45,'GROUP:',I3)", {s.REFGRP});
  if (s.INFO == 0) {
    both("(' ITEM AND TEST INFORMATION:',T45,'NONE REQUESTED')");
  } else {
    both("(' ITEM AND TEST INFORMATION:',T45,'TEST INFORMATION CURVES')");
    if (s.INFO == 2) both("(' ',T45,'TABLE OF ITEM INFORMATION INDICES')");
  }
  if (s.READF) listing("(' ',T45,'USER-SPECIFIED ITEM LISTS')");
  if (s.POP && s.INFO > 0) both("(' ',T45,'WITH POPULATION-DEPENDENT INDICES')");
  if (!s.DOMAIN) {
    listing("(' DOMAIN SCORE ESTIMATION:',T45,'NONE REQUESTED')");
  } else {
    const std::vector<std::string> cells = name_cells(s.DOMFILE);
    std::vector<Arg> a{s.DOMITEM};
    a.insert(a.end(), cells.begin(), cells.end());
    cx.out.write(Route::ListingOnly,
                 Layout::get("(' DOMAIN SCORE ESTIMATION:',T45,'DOMITEM = ',I5,/,"
                             "' DOMAIN FILE =       ',6A8,/,T33,6A8,/,T33,4A8)"),
                 a);
  }
}

// Report line 13: the points of every test, and the rescaling constants.
void report_points(RunContext& cx) {
  const SCOPAR& s = cx.SCORE;
  const RUNPAR3& rp = cx.RUNPAR;
  auto both = [&](LayoutText layout, std::initializer_list<Arg> a = {}) {
    cx.out.say(Route::ListingThenConsole, layout, a);
  };
  const bool rescale = s.RSCTYPE != 0;
  if (rp.NGROUP <= 1) {
    if (s.METHOD != 2) return;
    if (!rescale) {
      both("(/,/,/,'                QUAD    ',/,' TEST    NAME  POINTS   ',/,"
           "' -----------------------')");
    } else {
      both("(/,/,'                QUAD   RESCALING ',' CONSTANTS',/,"
           "' TEST    NAME  POINTS    SCALE   ',' LOCATION',/,"
           "' -------------------------------------------')");
    }
    for (int t = 1; t <= rp.NMAIN; ++t) {
      const auto k = static_cast<std::size_t>(t - 1);
      if (!rescale) {
        both("(I5,2X,A8,I5)", {t, rp.TESTNAME[k], s.NQPT[k]});
      } else {
        both("(I5,2X,A8,I5,2F10.3)", {t, rp.TESTNAME[k], s.NQPT[k], s.SCALE[k], s.LOCATION[k]});
      }
    }
    both(rescale ? LayoutText("(' -------------------------------------------')")
                 : LayoutText("(' -----------------------')"));
    return;
  }
  both("(/,/,/,'                       QUAD ',/,' TEST    NAME   GROUP POINTS ',/,"
       "' ---------------------------')");
  for (int t = 1; t <= rp.NMAIN; ++t) {
    const auto k = static_cast<std::size_t>(t - 1);
    for (int g = 1; g <= rp.NGROUP; ++g) {
      both("(I5,2X,A8,1X,I3,1X,I5)", {t, rp.TESTNAME[k], g, s.NQPT[k]});
    }
  }
  both("(' ---------------------------',/,/)");
  if (!rescale) return;
  both("(/,/,'                  ','RESCALING CONSTANTS',/,' TEST    NAME ',"
       "'      SCALE   LOCATION',/,' ------------------------------------')");
  for (int t = 1; t <= rp.NMAIN; ++t) {
    const auto k = static_cast<std::size_t>(t - 1);
    both("(I5,2X,A8,2F10.3)", {t, rp.TESTNAME[k], s.SCALE[k], s.LOCATION[k]});
  }
  both("(' ------------------------------------',/,/)");
}

// Step 14: with several groups the normal priors of MAP and of EAP come
// from the calibration's latent means and S.D.s unless the command gives
// them (EAP's other priors use neither); the table of the priors follows
// for MAP always, for EAP when they came from the calibration.
void calibration_priors(RunContext& cx) {
  SCOPAR& s = cx.SCORE;
  const RUNPAR3& rp = cx.RUNPAR;
  if (rp.NGROUP <= 1) return;
  const bool eap = s.METHOD == 2;
  if (eap && s.IDIST != 0) return;
  const bool from_calibration = !s.pmn_given && !s.psd_given;
  if (rp.EMPPRIOR) cx.units.rewind(kT94);
  if (from_calibration) {
    for (std::size_t i = 0; i < s.PMN.size(); ++i) {
      read_needed(cx, kT94, "THE LATENT MEANS AND S.D.S OF EVERY TEST AND GROUP",
                  [&](RecordIn& in) { in.r8(s.PMN[i]).r8(s.PSD[i]); });
    }
  }
  if (s.METHOD != 3 && !(eap && from_calibration)) return;
  auto both = [&](LayoutText layout, std::initializer_list<Arg> a = {}) {
    cx.out.say(Route::ListingThenConsole, layout, a);
  };
  if (eap) {
    both("(/,/,/,' PRIOR MEANS AND STANDARD DEVIATIONS FOR EAP',' ESTIMATES',/,"
         "' (THE LATENT DISTRIBUTIONS OF THE CALIBRATION)',/,"
         "' ------------------------------------------------------')");
  } else {
    both("(/,/,/,' PRIOR MEANS AND STANDARD DEVIATIONS FOR MAP',' ESTIMATES',/,"
         "' ------------------------------------------------------')");
  }
  for (int t = 1; t <= rp.NMAIN; ++t) {
    both("(/,/,' TEST:    ',A8,/,/,' GROUP      MEAN       SD',/,"
         "' ---------------------------')",
         {rp.TESTNAME[static_cast<std::size_t>(t - 1)]});
    for (int g = 1; g <= rp.NGROUP; ++g) {
      const auto k = static_cast<std::size_t>((t - 1) * rp.NGROUP + g - 1);
      both("(I3,3X,F10.3,F10.3)", {g, s.PMN[k], s.PSD[k]});
    }
    both("(' ---------------------------')");
  }
}

// Prior S.D.s must be positive: the normal weights, the MAP prior and the
// bounds mu +/- 4 sigma of the ML and MAP scores all need it.  Any size
// is scored (a score or S.E. that does not fit its field is written as not
// available); refused is only a prior whose bounds, 4-byte reals, are no
// numbers (a mean or S.D. that is none, or one too large for them).
void check_prior_sds(RunContext& cx) {
  const SCOPAR& s = cx.SCORE;
  const int ng = std::max(cx.RUNPAR.NGROUP, 1);
  for (std::size_t k = 0; k < s.PSD.size(); ++k) {
    const std::initializer_list<Arg> cell = {static_cast<int>(k) / ng + 1,
                                             static_cast<int>(k) % ng + 1};
    if (!in_range(keys::kScore[PSD - 1], s.PSD[k])) {  // refuses a value that is no number
      cx.out.say(Route::ListingThenConsole,
                 "(' ****  PSD VALUE OF TEST',I4,' GROUP',I4,' NOT ABOVE 0: PHASE 3 ABORTED.')",
                 cell);
      stop_phase("");
    }
    const double mu = k < s.PMN.size() ? s.PMN[k] : 0.0;
    const auto lower = static_cast<float>(mu - 4.0 * s.PSD[k]);
    const auto upper = static_cast<float>(mu + 4.0 * s.PSD[k]);
    if (std::isfinite(lower) && std::isfinite(upper)) continue;
    cx.out.say(Route::ListingThenConsole,
               "(' ****  PMN AND PSD OF TEST',I4,' GROUP',I4,': THE SCORES'' BOUNDS',"
               "' PMN +/- 4 PSD',/,'       ARE NO 4-BYTE REALS: PHASE 3 ABORTED.')",
               cell);
    stop_phase("");
  }
}

// The point counts of EAP scoring as sized: at most 150, at least 2 (the
// front end writes 0 for "not set"); one count for every test under a prior
// shared by all.  Other methods use no points.
void check_points(RunContext& cx) {
  SCOPAR& s = cx.SCORE;
  if (s.METHOD != 2 || s.IDIST == 3) return;  // IDIST 3: the calibration's count
  for (std::size_t t = 0; t < s.NQPT.size(); ++t) {
    if (s.NQPT[t] > kMaxQuadPoints) {
      cx.out.say(Route::ListingThenConsole,
                 "(' ****  NQPT VALUE OF TEST',I4,' ABOVE 150: PHASE 3 ABORTED.')",
                 {static_cast<int>(t + 1)});
      stop_phase("");
    }
    if (s.NQPT[t] < 2) {
      cx.out.say(Route::ListingThenConsole,
                 "(' ****  NQPT VALUE OF TEST',I4,' BELOW 2; THE DEFAULT OF',I3,"
                 "' POINTS IS USED.')",
                 {static_cast<int>(t + 1), kDefaultPoints});
      s.NQPT[t] = kDefaultPoints;
    }
  }
  if (s.IDIST == 2 || s.IDIST == 4) {
    for (std::int32_t q : s.NQPT) {
      if (q != s.NQPT.front()) {
        abort_line(cx, " ****  IDIST 2 AND 4 NEED THE SAME NQPT FOR EVERY TEST: PHASE 3 ABORTED.");
      }
    }
  }
}

}  // namespace

namespace {

// The value slots of the command, laid out for the run's subtests and groups.
struct ScoreSlots {
  std::vector<int> nsub;
  ScanSlots slots;
  ScoreSlots(int nm, int ng)
      : nsub(key_slots(keys::kScore, {.groups = ng, .subtests = nm})),
        slots(first_slot(nsub, MOM) + 1) {}
  int at(int key) const { return first_slot(nsub, key); }
  bool given(int key) const { return slots.kind(at(key)) != kKindAbsent; }
  std::int32_t number(int key) const { return to_int(slots.value(at(key)), kOutOfRange); }
};

// Step 1: the defaults in the value slots.  The prior's default is the
// standard normal of the calibration's scale, which under the Rasch
// conventions stands at mean GM (0 - MB) and S.D. GM on the items' scale
// that the scores take.
void set_defaults(const RUNPAR3& rp, ScoreSlots& sl) {
  const int nm = rp.NMAIN, ng = rp.NGROUP, cells = nm * ng;
  ScanSlots& slots = sl.slots;
  slots.value(sl.at(MET)) = 2;
  slots.value(sl.at(IDI)) = 0;
  slots.value(sl.at(ITE)) = 10;
  for (int i = 0; i < cells; ++i) {
    const auto t = static_cast<std::size_t>(i / std::max(ng, 1));
    const common::RaschScale r = t < rp.RASCH.size() ? rp.RASCH[t] : common::RaschScale{};
    slots.value(sl.at(PMN) + i) = common::on_scale(0.0, r);
    slots.value(sl.at(PSD) + i) = common::spread_on_scale(1.0, r);
  }
  for (int i = 0; i < nm; ++i) {
    slots.value(sl.at(NQP) + i) = kDefaultPoints;
    slots.value(sl.at(SCA) + i) = 1.0;
    slots.value(sl.at(LOC) + i) = 0.0;
  }
  slots.value(sl.at(NFO)) = rp.NFORM;
  slots.value(sl.at(REF)) = 1;
}

// Step 4: the method, the switches and the codes.
void take_method(SCOPAR& s, const ScoreSlots& sl) {
  s.read = true;
  s.METHOD = sl.number(MET);
  s.MAP = s.METHOD == 3;
  s.BIWEIGHT = sl.given(BIW);
  s.STA = sl.given(STA);
  s.FIT = sl.given(FIT);
  if (sl.given(NOP)) s.PRINT = 0;
  s.IDIST = sl.number(IDI);
  s.ITE = sl.number(ITE);
  s.RSCTYPE = sl.number(RSC);
  s.DIA = sl.number(DIA);
}

// Step 5: the calibration's number of points, when its latent distributions
// are the prior.
std::int32_t calibration_points(RunContext& cx) {
  std::int32_t calib_points = 0;
  if (cx.SCORE.IDIST != 3 || !cx.RUNPAR.EMPPRIOR) return calib_points;
  cx.units.rewind(kT03);
  std::int32_t groups = 0;
  LatentFault fault;
  switch (take_t03_head(cx.units.records(kT03), groups, calib_points, &fault)) {
    case LatentRead::Ok: break;
    case LatentRead::End: file_ends_early(cx, kT03, "ITS FIRST RECORD (GROUPS AND POINTS)");
    case LatentRead::Damaged: cx.units.fail(kT03, Fault::Damaged, static_cast<int>(fault.record));
  }
  // Phase 2 writes this run's groups and at most kMaxQuadPoints points.
  if (groups != cx.RUNPAR.NGROUP || calib_points < 0 || calib_points > kMaxQuadPoints) {
    cx.units.fail_damaged(kT03, "ITS FIRST RECORD GIVES " + std::to_string(calib_points) +
                                    " POINTS FOR " + std::to_string(groups) + " GROUPS");
  }
  return calib_points;
}

// Step 6: the priors of the cells and the points, scale and location of the
// subtests.
void take_subtests(RunContext& cx, const ScoreSlots& sl, std::int32_t calib_points) {
  SCOPAR& s = cx.SCORE;
  RUNPAR3& rp = cx.RUNPAR;
  const int nm = rp.NMAIN, cells = nm * rp.NGROUP;
  const ScanSlots& slots = sl.slots;
  s.pmn_given = any_given(slots, sl.at(PMN), cells);
  s.psd_given = any_given(slots, sl.at(PSD), cells);
  s.PMN.resize(static_cast<std::size_t>(cells));
  s.PSD.resize(static_cast<std::size_t>(cells));
  for (int i = 0; i < cells; ++i) {
    s.PMN[static_cast<std::size_t>(i)] = slots.value(sl.at(PMN) + i);
    s.PSD[static_cast<std::size_t>(i)] = slots.value(sl.at(PSD) + i);
  }
  rp.P3FLAG.resize(std::max<std::size_t>(rp.P3FLAG.size(), static_cast<std::size_t>(nm)), 0);
  for (int t = 0; t < nm; ++t) {
    const std::int32_t q =
        s.IDIST == 3 ? calib_points : to_int(slots.value(sl.at(NQP) + t), kOutOfRange);
    s.NQPT.push_back(q);
    s.SCALE.push_back(slots.value(sl.at(SCA) + t));
    s.LOCATION.push_back(slots.value(sl.at(LOC) + t));
    if (rp.NPARM == 3) rp.P3FLAG[static_cast<std::size_t>(t)] = 1;
    if (rp.NPARM < 3) rp.P3FLAG[static_cast<std::size_t>(t)] = 0;
  }
}

// Steps 7 to 9: the files and outputs of the scores; the heading.
void take_outputs(RunContext& cx, const ScoreSlots& sl) {
  SCOPAR& s = cx.SCORE;
  const RUNPAR3& rp = cx.RUNPAR;
  const int nm = rp.NMAIN;
  s.CSA = sl.given(CSA);
  s.EXAMINEE_UNIT = s.CSA ? rp.CFUNIT : rp.MFUNIT;
  s.YCOMMON = rp.NGROUP > 1 || (nm > 1 && sl.given(YCO));
  s.POP = sl.given(POP);
  s.INFO = sl.number(INF);
  s.READF = sl.given(REA);

  if (rp.NTEST != nm) {
    cx.out.say(Route::ListingThenConsole,
               "(' SCORES WILL NOT BE COMPUTED FOR VARIANT ITEM',' SUBTESTS',/,/)");
  }
  cx.out.say(Route::ListingThenConsole,
             "(/,/,' PARAMETERS FOR SCORING, RESCALING, AND',' TEST AND ITEM INFORMATION',/,/)");

  s.ADQ = sl.number(ADQ);
  s.NFORM = sl.number(NFO);
  if (sl.given(REF)) s.REFGRP = sl.number(REF);
  else s.REFGRP = rp.REFGRP;
  // The rescaling and the statistics take the reference group's moments:
  // REF gives 0 (all groups together) or one of the run's groups, as in
  // calibration.
  if (sl.given(REF) && (s.REFGRP < 0 || s.REFGRP > rp.NGROUP)) {
    abort_line(cx, " ****  REFERENCE VALUE OUT OF BOUNDS: PHASE 3 ABORTED.");
  }
  s.SCORENAME1.assign(static_cast<std::size_t>(nm), std::string(8, ' '));
  s.SCORENAME2 = s.SCORENAME1;
}

// Step 10: the domain file.
void domain_file(RunContext& cx, const ScoreSlots& sl, const ScanOutcome& scanned) {
  SCOPAR& s = cx.SCORE;
  const int fil = sl.at(FIL);
  const std::int32_t kind_fil = sl.slots.kind(fil);
  if (sl.slots.kind(sl.at(DOM)) == kKindInteger && sl.number(DOM) > 0 &&
      (kind_fil < 0 || kind_fil == kKindName)) {
    s.DOMAIN = true;
    s.DOMITEM = sl.number(DOM);
    std::string name = written_string(scanned.records, "FIL");
    if (name.empty()) name = std::string(trim_blanks(sl.slots.text(fil, kFileCells)));
    s.DOMFILE = name.substr(0, 128);
    read_domain_file(cx);
  }
}

// Step 12: the coded values.
void check_codes(RunContext& cx) {
  const SCOPAR& s = cx.SCORE;
  auto out = [](int key, double v) { return !in_range(keys::kScore[key - 1], v); };
  if (out(MET, s.METHOD)) abort_line(cx, " ****  METHOD VALUE OUT OF BOUNDS: PHASE 3 ABORTED.");
  if (out(IDI, s.IDIST)) abort_line(cx, " ****  IDIST VALUE OUT OF BOUNDS: PHASE 3 ABORTED.");
  if (out(RSC, s.RSCTYPE)) abort_line(cx, " ****  RSCTYPE VALUE OUT OF BOUNDS: PHASE 3 ABORTED.");
  if (out(INF, s.INFO)) abort_line(cx, " ****  INFO VALUE OUT OF BOUNDS: PHASE 3 ABORTED.");
  // A rescaling multiplies the scores and their standard errors by SCALE
  // (type 1), or gives them SCALE as their S.D. (types 3 and 4): a scale
  // of 0 or below would write standard errors below 0, or no numbers.
  if (s.RSCTYPE > 0) {
    for (std::size_t t = 0; t < s.SCALE.size(); ++t) {
      if (s.SCALE[t] > 0.0 && std::isfinite(s.SCALE[t])) continue;
      char line[80];
      std::snprintf(line, sizeof line, " ****  SCALE VALUE OF TEST %3d NOT ABOVE 0: PHASE 3 ABORTED.",
                    static_cast<int>(t + 1));
      abort_line(cx, line);
    }
  }
}

// Step 13: the settings reported, the points checked and counted.
void points_and_report(RunContext& cx, std::int32_t calib_points) {
  SCOPAR& s = cx.SCORE;
  const bool scoring = s.PRINT == 1 || cx.RUNPAR.SFDISP > 0 || s.STA;
  report_settings(cx, scoring);
  if (s.METHOD == 2 && scoring && s.IDIST == 3 && calib_points < 2) {
    cx.out.say(Route::ListingThenConsole,
               "(' ****  THE CALIBRATION LEFT',I4,' QUADRATURE POINTS: PHASE 3 ABORTED.')",
               {calib_points});
    stop_phase("");
  }
  check_points(cx);
  for (std::int32_t q : s.NQPT) {
    s.TOTQ += q;
    s.MAXQ = std::max(s.MAXQ, q);
  }
  report_points(cx);
}

}  // namespace

namespace {

// The >QUAD commands after >SCORE in the command file: those of scoring.
int scoring_quad_commands(const std::string& command_file) {
  std::istringstream in(FileBytes(command_file));
  std::string line;
  bool after_score = false;
  int n = 0;
  auto is = [](std::string_view l, std::string_view name) {
    if (l.size() < 4 || l[0] != '>') return false;
    for (std::size_t k = 0; k < 3; ++k) {
      if (std::toupper(static_cast<unsigned char>(l[k + 1])) != name[k]) return false;
    }
    return true;
  };
  while (std::getline(in, line)) {
    if (is(line, "SCO")) after_score = true;
    else if (after_score && is(line, "QUA")) ++n;
  }
  return n;
}

// Scoring reads >QUAD commands for EAP alone: one per test and group with
// IDIST 1, one per group with IDIST 2.  Further ones are left unread, and
// the listing says so.
void note_unread_quads(RunContext& cx) {
  const SCOPAR& s = cx.SCORE;
  const RUNPAR3& rp = cx.RUNPAR;
  int read = 0;
  if (s.METHOD == 2 && s.IDIST == 1) read = rp.NMAIN * rp.NGROUP;
  if (s.METHOD == 2 && s.IDIST == 2) read = rp.NGROUP;
  const int there = scoring_quad_commands(rp.CMDNAME);
  if (there <= read) return;
  cx.out.say(Route::ListingThenConsole,
             "(/,' ***** NOTE:',I4,' >QUAD COMMANDS AFTER >SCORE ARE NOT READ: SCORING READS',I4,/,"
             "'       (EAP ONLY: ONE PER TEST AND GROUP WITH IDIST 1, ONE PER GROUP',"
             "' WITH IDIST 2) *****')",
             {there - read, read});
}

}  // namespace

void RDSCOR(RunContext& cx) {
  SCOPAR& s = cx.SCORE;
  s = SCOPAR{};
  s.PRINT = 1;
  ScoreSlots sl(cx.RUNPAR.NMAIN, cx.RUNPAR.NGROUP);
  set_defaults(cx.RUNPAR, sl);

  // Steps 2 and 3.
  if (finda_command(cx, "SCO") != 0) {
    cx.units.report_line(" *****  >SCORE COMMAND NOT FOUND *****");
    return;
  }
  const ScanOutcome scanned = scana_command(cx, kKeys, sl.nsub, sl.slots);
  if (scanned.status != 0 || !numbers_in_slots(cx.out, keys::kScore, sl.nsub, sl.slots)) {
    cx.units.report_line(" ***** ERROR OCCURRED WHILE READING >SCORE COMMAND *****");
    return;
  }
  take_method(s, sl);
  const std::int32_t calib_points = calibration_points(cx);
  take_subtests(cx, sl, calib_points);
  take_outputs(cx, sl);
  domain_file(cx, sl, scanned);
  s.MOMENTS = sl.given(MOM);  // step 11
  check_codes(cx);
  points_and_report(cx, calib_points);
  calibration_priors(cx);  // step 14
  check_prior_sds(cx);
  note_unread_quads(cx);
}

}  // namespace kvq::p3
