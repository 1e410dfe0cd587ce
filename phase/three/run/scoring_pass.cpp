/*
 * Sets up EAP scoring and lists what it will use. One prior per main test and group is gathered
 * from commands, from stored calibration distributions or from a formula, and EAPSET turns the
 * priors and item parameters into tables of ln P and ln Q that are returned to the caller. A
 * second step finds the hardest and easiest item of each test. Settings come from the shared
 * RunContext, which also carries the output, so the order of calls is the order of the listing.
 */
#include "three/run/scoring_pass.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/formats/data_file.h"
#include "common/formats/latent_records.h"
#include "common/text/stop.h"
#include "three/commands/quad_command.h"
#include "three/run/score_statistics.h"

namespace kvq::p3 {

using namespace common;

namespace {

void both(RunContext& cx, LayoutText layout, std::initializer_list<Arg> a = {}) {
  cx.out.say(Route::ListingThenConsole, layout, a);
}

common::Metric metric_of(const RunContext& cx) {
  return cx.RUNPAR.NORMET ? Metric::Normal : Metric::Logistic;
}

ItemParams item_params(const RunContext& cx) {
  return {cx.ITEMS.IINT, cx.ITEMS.ISLO, cx.ITEMS.IGUE};
}

// Cuts a per-test vector to its first n entries. A shorter vector gives a shorter span rather than
// an overrun, so callers that need exactly n entries must pad.
std::span<const int> main_test_span(const std::vector<std::int32_t>& v, int n) {
  return std::span<const int>(v).first(std::min<std::size_t>(v.size(), static_cast<std::size_t>(n)));
}

// Here t counts from 0, while print_log_tables takes its test number from 1.
void test_heading(RunContext& cx, int t) {
  both(cx, "(/,/,' EAP SUBJECT ESTIMATION, TEST:   ',A8,/)",
       {cx.RUNPAR.TESTNAME[static_cast<std::size_t>(t)]});
}

// Prints a prior as it stands (RDQUAD3, print only).
void print_prior(RunContext& cx, std::span<const double> x, std::span<const double> w, int g) {
  // RDQUAD3 takes modifiable vectors, and other calls use it to fill them, so it gets copies and
  // the caller's prior stays as it was.
  std::vector<double> px(x.begin(), x.end()), pw(w.begin(), w.end());
  int nq = static_cast<int>(px.size());
  RDQUAD3(cx, 2, false, nq, px, pw, g, 0.0, 1.0);
}

// The diagnostic tables of ln P and ln Q of test t, group by group, five
// points to a block.
void print_log_tables(RunContext& cx, const EapTables& tab, int t) {
  const std::string& name = cx.RUNPAR.TESTNAME[static_cast<std::size_t>(t - 1)];
  const int nq = tab.nq[static_cast<std::size_t>(t - 1)];
  const int len = tab.length[static_cast<std::size_t>(t - 1)];
  for (int g = 1; g <= tab.ngroup; ++g) {
    if (cx.RUNPAR.MODEL == 0) {
      both(cx, "('1',/,/,' ITEM BY QUAD POINT TABLE(S) RE LOG ','PROBABILITIES FOR EAP "
               "ESTIMATION, TEST  ',A8)",
           {name});
    } else {
      both(cx, "('1',/,/,' ITEM BY QUAD POINT TABLE(S) RE LOG ','PROBABILITIES FOR EAP "
               "ESTIMATION, TEST  ',A8,'  GROUP',I3)",
           {name, g});
    }
    // Both blocks hold nq values per item, item after item: with nq = 10, item 3 at point 7 is
    // element 2 * 10 + 6 = 26. An item not presented to group g shows zeros, which LOGPQ3 stores
    // for it.
    const std::span<const double> lp = tab.log_p_block(t, g), lq = tab.log_q_block(t, g);
    // With nq = 12 the blocks cover points 1-5, 6-10 and 11-12; nk is the width of the current
    // one.
    for (int k0 = 0; k0 < nq; k0 += 5) {
      const int nk = std::min(5, nq - k0);
      for (int j = 1; j <= len; ++j) {
        if ((j - 1) % 5 == 0) {
          // The number of columns varies with nk, so the arguments are built at run time instead
          // of going through both(), which takes a fixed list.
          std::vector<Arg> points;
          for (int k = 0; k < nk; ++k) points.emplace_back(k0 + k + 1);
          cx.out.write(Route::ListingThenConsole, Layout::get("(' ITEM   ',5(I7,5X))"), points);
        }
        both(cx, "(1X,I5)", {j});
        for (const auto& [label, v] : {std::pair{LayoutText("(' LOG P  ',5F12.5)"), lp},
                                       std::pair{LayoutText("(' LOG Q  ',5F12.5)"), lq}}) {
          std::vector<Arg> a;
          for (int k = 0; k < nk; ++k)
            a.emplace_back(v[static_cast<std::size_t>((j - 1) * nq + k0 + k)]);
          cx.out.write(Route::ListingThenConsole, Layout::get(label), a);
        }
      }
    }
  }
}

}  // namespace

EapTables run_eapset(RunContext& cx) {
  const RUNPAR3& rp = cx.RUNPAR;
  const SCOPAR& s = cx.SCORE;
  const int nm = rp.NMAIN, ng = rp.NGROUP;
  EapPriorSettings set;
  set.kind = static_cast<PriorKind>(s.IDIST);
  set.ngroup = ng;
  set.nq = main_test_span(s.NQPT, nm);
  set.length = main_test_span(cx.ITEMS.ITLN2, nm);
  set.pmn = s.PMN;
  set.psd = s.PSD;
  // Where the calibration's scale stands on the items' (the Rasch scales).
  std::vector<double> origin, unit;
  // eap_prior moves a point x to origin + unit * x: with origin 0.5 and unit 2, the point -1
  // becomes -1.5. Without Rasch scales both vectors stay empty and no point is moved.
  for (const RaschScale& r : rp.RASCH) {
    origin.push_back(on_scale(0.0, r));
    unit.push_back(spread_on_scale(1.0, r));
  }
  set.origin = origin;
  set.unit = unit;
  std::vector<QuadratureRule> given;
  std::vector<double> x(kMaxQuadPoints), w(kMaxQuadPoints);
  // Copies the first nq points and weights, because x and w are reused by the next RDQUAD3 call.
  auto take = [&](int nq) {
    given.push_back({std::vector<double>(x.begin(), x.begin() + nq),
                     std::vector<double>(w.begin(), w.begin() + nq)});
  };
  bool print_after = false;  // shared and rectangular priors are printed once built
  switch (s.IDIST) {
    case 2: {
      // One >QUAD command per group, as in calibration: each group's prior
      // serves every test.
      both(cx, "(/,' EAP SUBJECT ESTIMATION; SAME PRIOR ALL TESTS',/)");
      for (int g = 1; g <= ng; ++g) {
        // The count of the first test serves here because eap_prior hands the same rule to every
        // test; EAPSET then takes each test's point count from the rule itself.
        int nq = s.NQPT[0];
        RDQUAD3(cx, 1, true, nq, x, w, g, 0.0, 1.0);
        take(nq);
      }
      break;
    }
    case 3: {
      both(cx, "(/,' EAP SUBJECT ESTIMATION; DISTRIBUTIONS FROM PHASE2',/)");
      cx.units.rewind(kT94);
      for (int t = 0; t < nm; ++t) {
        for (int g = 1; g <= ng; ++g) {
          LatentDistribution d;
          LatentFault fault;
          const LatentRead r =
              take_latent(cx.units.records(kT03), cx.units.records(kT94), s.NQPT[t], d, &fault);
          if (r == LatentRead::End) {
            both(cx, "(/,' ****  THE LATENT DISTRIBUTIONS OF THE CALIBRATION END BEFORE TEST',I4,"
                     "' GROUP',I3,': PHASE 3 ABORTED.')",
                 {t + 1, g});
            stop_phase("");
          }
          if (r == LatentRead::Damaged) {
            cx.units.fail(fault.t94 ? kT94 : kT03, Fault::Damaged, static_cast<int>(fault.record));
          }
          test_heading(cx, t);
          print_prior(cx, d.points, d.weights, g);
          // Tests must stay the outer loop: eap_prior looks up entry t * ngroup + g, both from 0.
          // With three groups, test 2 group 1 is entry 3.
          given.push_back({d.points, d.weights});
        }
      }
      break;
    }
    case 4:
      both(cx, "(/,' EAP SUBJECT ESTIMATION; RECTANGULAR DISTRIBUTION',/)");
      print_after = true;
      break;
    default: {
      both(cx, "(/,/,/,' PRIOR DISTRIBUTION(S)',/,' =====================',/)");
      for (int t = 0; t < nm; ++t) {
        for (int g = 1; g <= ng; ++g) {
          const auto tg = static_cast<std::size_t>(t * ng + g - 1);
          test_heading(cx, t);
          int nq = s.NQPT[t];
          if (s.IDIST == 1) {
            RDQUAD3(cx, s.IDIST, false, nq, x, w, g, 0.0, 1.0);
            // Only a prior read from a command is stored. The normal prior in the other branch is
            // just printed, and EAPSET derives it again from the same settings.
            take(nq);
          } else {
            // The normal prior as scoring takes it.
            const QuadratureRule r = eap_prior(set, static_cast<std::size_t>(t), g - 1);
            print_prior_table(cx, static_cast<int>(r.points.size()), r.points, r.weights, g,
                              s.PMN[tg], s.PSD[tg]);
          }
        }
      }
    }
  }
  // Assigned once the switch has finished, since entries added to `given` later would not reach
  // `set`. The normal branch can call eap_prior earlier because that kind never reads `given`.
  set.given = given;
  std::vector<int> three(main_test_span(rp.P3FLAG, nm).begin(), main_test_span(rp.P3FLAG, nm).end());
  // EAPSET expects a flag for every main test. Missing ones become 0, and only a flag of 1 selects
  // the three-parameter form.
  three.resize(static_cast<std::size_t>(nm), 0);
  EapTables tab;
  // EAPSET throws when, for example, a test's prior has fewer points than NQPT under IDIST 1, or
  // when two groups of one test have 10 and 15 points.
  try {
    tab = EAPSET(set, item_params(cx), three, ItemInGroup{cx.ITEMS.ITMGRP, ng}, metric_of(cx));
  } catch (const std::invalid_argument&) {
    both(cx, "(/,' ****  THE PRIOR DISTRIBUTIONS DO NOT FIT THE POINT COUNTS: PHASE 3 ABORTED.')");
    stop_phase("");
  }
  // The rectangular rule exists only after EAPSET has built it. Test 1, group 1 stands for all:
  // groups do not differ, and other tests differ only by their own origin and unit.
  if (print_after) print_prior(cx, tab.points(1, 1), tab.weights(1, 1), 1);
  if (s.DIA > 0)
    for (int t = 1; t <= nm; ++t) print_log_tables(cx, tab, t);
  return tab;
}

HardestEasiest run_hardez(RunContext& cx) {
  const HardestEasiest he =
      HARDEZ(main_test_span(cx.ITEMS.ITLN2, cx.RUNPAR.NMAIN), item_params(cx));
  if (cx.SCORE.DIA >= 1) {
    both(cx, "(/,/,' TEST HARDEST THRESHOLD EASIEST THRESHOLD')");
    // The result vectors run in test order from 0, so the listing adds 1 to give the test number.
    for (std::size_t t = 0; t < he.hardest.size(); ++t) {
      both(cx, "(1X,I7,2(I8,F9.3))",
           {static_cast<int>(t + 1), he.hardest[t], he.hardest_threshold[t], he.easiest[t],
            he.easiest_threshold[t]});
    }
  }
  return he;
}

}  // namespace kvq::p3
