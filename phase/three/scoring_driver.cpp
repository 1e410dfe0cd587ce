// The scoring driver: pass 1 over the examinee file, the statistics, the
// rescaling constants and pass 2 over the scratch file.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "common/data_file.h"
#include "common/stop.h"
#include "three/score_statistics.h"
#include "three/phase_body.h"
#include "three/scoring_pass.h"

namespace kvq::p3 {

using namespace common;

namespace {

// The run-wide tables that ScoringSetup views.
struct SetupTables {
  // The tables are filled first and then handed to setup, which looks into them: resizing a vector
  // after build_setup, or letting this object go before scoring ends, would leave it with dangling
  // views. u.domain also holds the address of st.domain, so a copied or moved SetupTables would
  // still point at the old one.
  std::vector<std::uint8_t> calibrated;
  std::vector<int> indicator, three, hardest, easiest;
  std::vector<float> domain_weights;
  DomainItems domain;
  ScoringSetup setup;
};

void build_setup(const RunContext& cx, const EapTables* eap, const HardestEasiest* he,
                 SetupTables& st) {
  const RUNPAR3& rp = cx.RUNPAR;
  const SCOPAR& s = cx.SCORE;
  const ITEMS3& it = cx.ITEMS;
  const auto nm = static_cast<std::size_t>(rp.NMAIN);
  st.calibrated.resize(it.IKEY.size());
  for (std::size_t i = 0; i < it.IKEY.size(); ++i) st.calibrated[i] = it.IKEY[i] != ' ' ? 1 : 0;
  // Every main test counts as calibrated until CALIB says otherwise, so a CALIB shorter than NMAIN
  // is allowed: with NMAIN 3 and CALIB {0, 1} the indicators become 0, 1, 1. P3FLAG is treated the
  // same way, but with 0 as the default.
  st.indicator.assign(nm, 1);
  for (std::size_t t = 0; t < nm && t < rp.CALIB.size(); ++t) st.indicator[t] = rp.CALIB[t];
  st.three.assign(nm, 0);
  for (std::size_t t = 0; t < nm && t < rp.P3FLAG.size(); ++t) st.three[t] = rp.P3FLAG[t];
  if (he != nullptr) {
    st.hardest = he->hardest;
    st.easiest = he->easiest;
  }
  // The resize pads with zeros what the tables do not cover, and makes both vectors all zeros when
  // he is null, so there is one entry per main test in either case.
  st.hardest.resize(nm, 0);
  st.easiest.resize(nm, 0);
  ScoringSetup& u = st.setup;
  u.ngroup = rp.NGROUP;
  // first() requires NTEST to be no larger than the table; a larger value is undefined behaviour,
  // not a shorter span.
  u.items_per_test = std::span<const int>(rp.TESTLEN).first(static_cast<std::size_t>(rp.NTEST));
  u.variant_flag = std::span<const int>(rp.VARFLAG).first(static_cast<std::size_t>(rp.NTEST));
  u.calibrated = st.calibrated;
  u.any_uncalibrated = it.DROP;
  u.items_per_main_test = std::span<const int>(it.ITLN2).first(nm);
  u.calibrated_indicator = st.indicator;
  u.three_param = st.three;
  u.hardest = st.hardest;
  u.easiest = st.easiest;
  u.prior_mean = s.PMN;
  u.prior_sd = s.PSD;
  u.items = {it.IINT, it.ISLO, it.IGUE};
  u.item_in_group = {it.ITMGRP, rp.NGROUP};
  u.scoring_weights = rp.CASEWT;
  u.omit = {rp.OMIT2, rp.OMIT1, rp.NALT};
  u.metric = rp.NORMET ? Metric::Normal : Metric::Logistic;
  u.method = static_cast<Method>(s.METHOD);
  u.biweight = s.BIWEIGHT;
  u.iteration_limit = s.ITE;
  u.fit = s.FIT;
  u.adq = s.ADQ;
  u.eap = eap;
  if (s.DOMAIN && s.DOMITEM > 0) {
    // The file's weights are held item-major; scoring takes them test by test.
    const auto nd = static_cast<std::size_t>(s.DOMITEM);
    st.domain_weights.assign(nm * nd, 0.0f);
    // With 2 main tests and 3 domain items, the weight of item 1 in test 0 (both from 0) moves
    // from place 1 * 2 + 0 = 2 to place 0 * 3 + 1 = 1, so the weights of one test lie side by
    // side.
    for (std::size_t i = 0; i < nd; ++i)
      for (std::size_t t = 0; t < nm; ++t) st.domain_weights[t * nd + i] = s.DOMWGT[i * nm + t];
    st.domain = {s.DOMSLO, s.DOMINT, s.DOMGUE};
    u.domain = &st.domain;
    u.domain_weights = st.domain_weights;
  }
}

// What the listing and the files show of one examinee.
struct Shown {
  std::string id;  // the 30-character identification buffer
  float weight = 1.0f;
  std::span<const TestScore> tests;
  bool pass2 = false;
};

// Writes the score lines to as many as three places: the listing, the saved score file and the
// plot unit. The method and fit options are read once in the constructor, and the header, the
// score line and the rule are all built from the same flags, so a new column has to be added to
// each of them.
class Writer {
 public:
  Writer(RunContext& cx) : cx_(cx) {
    const SCOPAR& s = cx.SCORE;
    eap_ = s.METHOD == 2;
    fit_ = s.FIT;
    domain_ = s.DOMAIN;
    save_ = cx.RUNPAR.SFDISP > 0;
    if (save_) sco_ = &cx.units.out(cx.RUNPAR.SFUNIT);
    if (cx.units.connected(kScoreUnit)) plot_ = &cx.units.out(kScoreUnit);
    std::string tail;
    // The tail has one column for the fit or the marginal alone, and two narrower ones when both
    // are shown. examinee() appends its last arguments under the same conditions; the two must
    // change together or the values no longer match the edits.
    if (!eap_ && fit_) tail = ",1X,F9.6";
    if (eap_ && !fit_) tail = ",1X,F9.6";
    if (eap_ && fit_) tail = ",2(1X,F6.4)";
    score_line_ = &Layout::get("(1X,F6.2,1X,A1,1X,A8,2(1X,I6),1X,F8.2,1X,'|',2(1X,F9.4),A1,'|'" +
                               tail + ")");
  }

  void titles() {
    const std::vector<std::string> words = title_words();
    const std::vector<Arg> a(words.begin(), words.end());
    const Layout& l = Layout::get("(20A4,/,20A4)");
    if (save_) write_formatted(l, a, sco_->line, *sco_);
    if (plot_ != nullptr) write_formatted(l, a, plot_->line, *plot_);
  }

  void header() {
    std::string l = "('1',/,/,' GROUP   SUBJECT IDENTIFICATION'";
    if (domain_) l += ",T44,'DOMAIN SCORE    S.E.'";
    if (eap_) l += fit_ ? ",T67,'FIT  MARGINAL'" : ",T67,'MARGINAL'";
    l += ",/,1X,'WEIGHT   TEST    ','  TRIED  RIGHT  PERCENT     ABILITY      S.E.'";
    if (eap_) l += fit_ ? ",'   PROB   PROB'" : ",'     PROB'";
    else if (fit_) l += ",'   FIT PROB'";
    l += ",/," + rule_edits() + ")";
    both(l);
  }

  void closing_rule() { both("(" + rule_edits() + ")"); }

  // The lines of every main test of one examinee; `list` for the listing.
  void examinee(const Shown& e, bool list) {
    const RUNPAR3& rp = cx_.RUNPAR;
    for (std::size_t t = 0; t < e.tests.size(); ++t) {
      const TestScore& r = e.tests[t];
      const std::string& name = rp.TESTNAME[t];
      const std::string tmark(1, r.test_mark), smark(1, r.score_mark);
      const float shown_weight = e.weight;
      if (list) {
        if (domain_) {
          std::vector<Arg> a;
          // domain_id_line also fills the argument list, so it has to run before the write that
          // uses it.
          const Layout& l = domain_id_line("(1X,T43,'|',T65,'|',T2,I3,2X,A30,T42", r, e.id, a);
          cx_.out.write(Route::ListingThenConsole, l, a);
        } else {
          // The buffer holds 30 characters, so a run with longer identifications shows only the
          // first 30.
          const std::string id = e.id.substr(0, static_cast<std::size_t>(std::min(rp.NIDCHAR, 30)));
          const Arg a[] = {r.group, id};
          cx_.out.write(Route::ListingThenConsole,
                        Layout::get("(1X,T43,'|',T65,'|',T2,I3,2X,A)"), a);
        }
        std::vector<Arg> a{shown_weight, tmark, name, r.tried_listed, r.right_listed,
                           r.percent, r.theta, r.se, smark};
        if (fit_ && !eap_) a.emplace_back(r.fit);
        if (eap_ && !fit_) a.emplace_back(r.marginal);
        if (eap_ && fit_) {
          a.emplace_back(r.fit);
          a.emplace_back(r.marginal);
        }
        cx_.out.write(Route::ListingThenConsole, *score_line_, a);
      }
      if (!save_) continue;
      if (domain_) {
        std::vector<Arg> a;
        const Layout& l = domain_id_line("(I3,2X,A30,T43,'|'", r, e.id, a);
        write_formatted(l, a, sco_->line, *sco_);
      } else {
        const std::string id = e.id.substr(0, static_cast<std::size_t>(std::min(rp.NIDCHAR, 30)));
        const Arg a[] = {r.group, id};
        write_formatted(Layout::get("(I3,2X,A)"), a, sco_->line, *sco_);
      }
      {
        // Fit and marginal are written here whatever the method, unlike in the listing, so each
        // score line of the file has the same 80 columns: 6+1+8+10+10+24+1+20.
        const Arg a[] = {shown_weight, tmark, name, r.tried_listed, r.right_listed, r.percent,
                         r.theta, r.se, smark, r.fit, r.marginal};
        write_formatted(Layout::get("(F6.2,A1,A8,2I5,F10.2,2F12.6,A1,2F10.6)"), a, sco_->line,
                        *sco_);
      }
      if (plot_ != nullptr) {
        const Arg a[] = {r.group, shown_weight, r.theta, r.percent};
        write_formatted(Layout::get("(I3,F6.2,2F12.6)"), a, plot_->line, *plot_);
      }
    }
  }

 private:
  // The identification line with the domain score and its S.E.; the S.E. of
  // a test without a score is an empty field.
  static const Layout& domain_id_line(const std::string& head, const TestScore& r,
                                      const std::string& id, std::vector<Arg>& a) {
    a = {r.group, id, r.domain.score};
    // The layout is closed after one number or two, to agree with the three or four arguments put
    // in the list.
    if (r.domain.se_empty) return Layout::get(head + ",1X,F9.2)");
    a.emplace_back(r.domain.se);
    return Layout::get(head + ",2(1X,F9.2))");
  }
  void both(const std::string& l) { cx_.out.say(Route::ListingThenConsole, l); }
  // The rule is as wide as the columns need. Without fit and marginal it is one blank and 16 * 4 =
  // 64 dashes, which ends in column 65, where the last bar of the score line stands.
  std::string rule_edits() const {
    if (eap_) return fit_ ? "1X,19('----'),'---'" : "1X,18('----'),'--'";
    return fit_ ? "1X,18('----')" : "1X,16('----')";
  }
  std::vector<std::string> title_words() const {
    std::string t = cx_.RUNPAR.TITLE;
    // Padding or cutting to 160 characters gives exactly the 40 words of four that the two 20A4
    // lines take, and keeps substr within the string.
    t.resize(160, ' ');
    std::vector<std::string> w;
    for (std::size_t k = 0; k < 160; k += 4) w.push_back(t.substr(k, 4));
    return w;
  }

  RunContext& cx_;
  bool eap_ = false, fit_ = false, domain_ = false, save_ = false;
  OutUnit* sco_ = nullptr;
  OutUnit* plot_ = nullptr;
  const Layout* score_line_ = nullptr;
};

// One examinee of a chunk: his records and what scoring made of them.
struct Slot {
  Examinee rec;
  std::vector<TestScore> tests;
  std::vector<float> test_tried, test_right;  // per test of the master file
  std::optional<MarginalSums> marginal;       // his own posterior shares (EAP)
};

// Scores slots [from, to) with one scratch; the sums of this worker are not
// used (the driver adds every examinee in order afterwards).
void score_range(const ScoringSetup& setup, std::vector<Slot>& slots, std::size_t from,
                 std::size_t to, int nt) {
  // Each call has its own scratch and sums and writes only to its own slots, while the setup is
  // shared read-only. That is what lets several threads run this on one slot vector without locks.
  ScoringScratch scratch(setup);
  ScoringSums unused(nt, setup.ngroup);
  for (std::size_t k = from; k < to; ++k) {
    Slot& s = slots[k];
    ExamineeData ed{s.rec.group, s.rec.weight, s.rec.tried, s.rec.right};
    SCRSUB(setup, ed, scratch, unused, s.marginal ? &*s.marginal : nullptr, s.tests);
    // The scratch is used again for the next examinee, so his test counts are copied into the slot
    // before the loop goes on.
    s.test_tried = scratch.test_tried;
    s.test_right = scratch.test_right;
  }
}

// Adds one examinee's posterior shares to the run's sums in the order of
// one thread (0 + x is x, so the figures are those of adding directly), and
// clears the blocks he touched.
void merge_marginal(const EapTables& tab, MarginalSums& from, MarginalSums& to,
                    std::span<const TestScore> tests) {
  for (std::size_t t = 0; t < tests.size(); ++t) {
    if (tests[t].se == kUnscored) continue;
    const auto nq = static_cast<std::size_t>(tab.nq[t]);
    const std::size_t c = tab.marginal_start[t];
    // Groups count from 1. For group 2 with 15 points and a prior_start of 30 the block begins at
    // 30 + 1 * 15 = 45.
    const std::size_t b = tab.prior_start[t] + static_cast<std::size_t>(tests[t].group - 1) * nq;
    for (std::size_t k = 0; k < nq; ++k) {
      to.combined[c + k] += from.combined[c + k];
      to.by_group[b + k] += from.by_group[b + k];
      // The slot serves another examinee in the next chunk; shares left here would be added to the
      // run's sums a second time.
      from.combined[c + k] = 0.0;
      from.by_group[b + k] = 0.0;
    }
  }
}

std::string id_buffer(const Examinee& e, int nid) {
  std::string id(30, ' ');
  // The identification is held in cells of four bytes with the character in the first, so
  // character 2 (from 0) comes from byte 8. Positions past nid stay blank.
  for (int k = 0; k < nid && k < 30; ++k) id[static_cast<std::size_t>(k)] = e.id[4 * static_cast<std::size_t>(k)];
  return id;
}

// Pass 1 examinee record on the scratch unit 3.
void put_scratch(RunContext& cx, const Slot& s) {
  const int nid = cx.RUNPAR.NIDCHAR;
  // LIST3 reads this record back field by field, so order and widths must be changed in both
  // places. The tried and right pairs run over the tests of the master file, the scores and domain
  // values over the main tests only.
  cx.units.write(kT03, [&](RecordOut& o) {
    for (int k = 0; k < nid; ++k) o.chars(s.rec.id_cell(k), 4);
    o.i4s(s.rec.group);
    o.r4(s.rec.weight);
    for (std::size_t i = 0; i < s.test_tried.size(); ++i) o.r4(s.test_tried[i]).r4(s.test_right[i]);
    for (const TestScore& r : s.tests) o.r4(r.theta).r4(r.se).r4(r.fit).r8(r.marginal);
    for (const TestScore& r : s.tests) o.r8(r.domain.score).r8(r.domain.se);
  });
}

bool group_in_range(const Examinee& e, int ngroup) {
  // One bad group number refuses the whole examinee, even if his other tests are in range, because
  // group numbers later serve as table indices.
  return std::all_of(e.group.begin(), e.group.end(), [&](std::int32_t g) { return g >= 1 && g <= ngroup; });
}

[[noreturn]] void data_error(RunContext& cx, const DataFileReader& r) {
  const std::string text = r.error().text();
  cx.out.say(Route::ListingThenConsole, "(/,' **** ',A,/,' **** PHASE 3 ABORTED.')", {text});
  stop_phase("");
}

// LIST3: one examinee of pass 2, rescaled.
void LIST3(RunContext& cx, Writer& w, const RescalingConstants& c, std::int64_t seq,
           std::vector<TestScore>& tests, std::vector<std::int32_t>& groups, std::string& id) {
  const RUNPAR3& rp = cx.RUNPAR;
  const auto nt = static_cast<std::size_t>(rp.NMAIN);
  const auto ntest = static_cast<std::size_t>(rp.NTEST);
  float weight = 1.0f;
  std::vector<float> tt(ntest), tr(ntest);
  std::vector<float> sc(nt), se(nt), fit(nt);
  std::vector<double> marg(nt), ds(nt), dse(nt);
  std::string cells(4 * static_cast<std::size_t>(rp.NIDCHAR), ' ');
  const bool got = cx.units.read(kT03, [&](RecordIn& in) {
    in.chars(cells.data(), cells.size());
    in.i4s(groups);
    in.r4(weight);
    for (std::size_t i = 0; i < ntest; ++i) in.r4(tt[i]).r4(tr[i]);
    for (std::size_t t = 0; t < nt; ++t) in.r4(sc[t]).r4(se[t]).r4(fit[t]).r8(marg[t]);
    for (std::size_t t = 0; t < nt; ++t) in.r8(ds[t]).r8(dse[t]);
  });
  if (!got) cx.units.fail(kT03, Fault::Short);
  for (int k = 0; k < rp.NIDCHAR && k < 30; ++k) id[static_cast<std::size_t>(k)] = cells[4 * static_cast<std::size_t>(k)];
  std::size_t t = 0;
  for (std::size_t i = 0; i < ntest; ++i) {
    // A flag of 1 on the test before marks this one as its variant, which has no score line of its
    // own. With VARFLAG {1, 0, 0}, tests 0 and 2 fill main tests 0 and 1; i therefore indexes the
    // file's tests and t the main tests.
    if (i > 0 && rp.VARFLAG[i - 1] == 1) continue;
    TestScore& r = tests[t];
    r = TestScore{};
    r.group = groups[i];
    r.test_mark = (t < rp.CALIB.size() && rp.CALIB[t] == 0) ? kNotCalibratedMark : kNoMark;
    r.theta = sc[t];
    r.se = se[t];
    r.fit = fit[t];
    r.marginal = marg[t];
    r.domain.score = ds[t];
    r.domain.se = dse[t];
    // This looks at the S.E. as stored in the record, whereas the score mark below depends on the
    // value after rescaling.
    r.domain.se_empty = se[t] == kUnscored;
    rescale_score(r.theta, r.se, c.scale[t], c.location[t]);
    if (r.se == kUnscored) r.score_mark = kScoreMark;
    r.tried_listed = static_cast<int>(tt[i]);
    r.right_listed = static_cast<int>(tr[i]);
    // The percentage uses the unrounded sums, but the listed counts are cut to whole numbers: 12
    // right of 20.5 tried lists 20 and gives 58.54. Fewer than one tried lists 0 and gives 0,
    // which also avoids dividing by zero.
    r.percent = r.tried_listed > 0 ? 100.0f * tr[i] / tt[i] : 0.0f;
    ++t;
  }
  const bool list = cx.SCORE.PRINT != 0 || seq < 3;
  w.examinee(Shown{id, weight, tests, true}, list);
}

}  // namespace

void SCORE3(RunContext& cx, const EapTables* eap, const HardestEasiest* he, RescaleInputs& out,
            unsigned threads) {
  RUNPAR3& rp = cx.RUNPAR;
  const SCOPAR& s = cx.SCORE;
  const int nt = rp.NMAIN;
  const bool save = rp.SFDISP > 0;
  // Pass 1 is left out when nothing needs the scores: no printing, no statistics, no score file
  // and a RSCTYPE below 3. The count then stays 0, and a nonzero RSCTYPE still gets its constants,
  // from empty statistics.
  const bool pass = !(s.PRINT == 0 && !s.STA && !save && s.RSCTYPE < 3);
  const Method method = static_cast<Method>(s.METHOD);
  std::optional<ScoreStatistics> stats;
  std::int64_t count = 0;
  Writer w(cx);

  if (pass) {
    const int unit = s.EXAMINEE_UNIT != 0 ? s.EXAMINEE_UNIT : rp.MFUNIT;
    cx.units.rewind(unit);
    if (save) cx.units.rewind(rp.SFUNIT);
    if (s.RSCTYPE > 0) cx.units.rewind(kT03);
    DataFileReader reader(cx.units.records(unit), rp.EXTPOST);
    DataFileHeader header;
    const DataRead hr = reader.read_header(header);
    if (hr == DataRead::Error) data_error(cx, reader);
    ScoringSums sums(nt, rp.NGROUP);
    std::optional<MarginalSums> marginal;
    if (method == Method::EAP && eap != nullptr) marginal.emplace(*eap);
    if (hr == DataRead::Ok) {
      // The tables are sized from the run's own counts, so a file with other counts must stop the
      // phase before any examinee is read.
      if (header.ntest() != rp.NTEST || header.ntotal() != rp.NTOTAL) {
        cx.out.say(Route::ListingThenConsole,
                   "(/,' **** THE EXAMINEE FILE HOLDS',I4,' TESTS OF',I6,' ITEMS WHERE THIS RUN HAS',"
                   "I4,' OF',I6,': PHASE 3 ABORTED.')",
                   {header.ntest(), static_cast<long long>(header.ntotal()), rp.NTEST, rp.NTOTAL});
        stop_phase("");
      }
      w.titles();
      // With rescaling the lines are not written until pass 2, so the header waits until then too.
      if (s.RSCTYPE == 0) w.header();
      SetupTables st;
      build_setup(cx, eap, he, st);

      // hardware_concurrency may return 0 when the number is unknown, hence the lower bound of 1.
      unsigned nthreads = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
      nthreads = std::min(nthreads, 64u);
      // The chunk: large enough to keep threads busy, small enough that the
      // examinees' own posterior shares stay within a few tens of megabytes.
      std::size_t per = 1;
      if (marginal) per += marginal->combined.size() + marginal->by_group.size();
      // With 4095 posterior values per examinee, per is 4096 and the chunk 4194304 / 4096 = 1024.
      // Without posterior shares per is 1 and the upper limit of 8192 applies.
      const std::size_t chunk = std::clamp<std::size_t>((std::size_t{4} << 20) / per, 64, 8192);
      std::vector<Slot> slots(chunk);
      for (Slot& sl : slots) {
        sl.tests.resize(static_cast<std::size_t>(nt));
        if (marginal) sl.marginal.emplace(*eap);
      }
      std::int64_t refused = 0;
      bool more = true;
      while (more) {
        std::size_t n = 0;
        while (n < chunk) {
          const DataRead r = reader.read_examinee(slots[n].rec);
          if (r == DataRead::End) {
            more = false;
            break;
          }
          if (r == DataRead::Error) data_error(cx, reader);
          if (!group_in_range(slots[n].rec, rp.NGROUP)) {
            // n is not raised, so the next examinee is read into the same slot and the accepted
            // ones stay without gaps.
            ++refused;
            continue;
          }
          ++n;
        }
        if (n == 0) break;
        // One thread is used for each started 256 examinees: 600 give (600 + 255) / 256 = 3
        // threads with 200 each, and 256 or fewer are scored on the calling thread.
        const unsigned use = static_cast<unsigned>(std::min<std::size_t>(nthreads, (n + 255) / 256));
        if (use <= 1) {
          score_range(st.setup, slots, 0, n, nt);
        } else {
          // The jthreads join when the pool goes out of scope, so every slot is finished before
          // the loop below reads it.
          std::vector<std::jthread> pool;
          const std::size_t step = (n + use - 1) / use;
          for (std::size_t from = 0; from < n; from += step)
            pool.emplace_back(score_range, std::cref(st.setup), std::ref(slots), from,
                              std::min(n, from + step), nt);
        }
        // Adding in file order on one thread keeps the floating-point sums the same whatever the
        // number of threads.
        for (std::size_t k = 0; k < n; ++k) {
          Slot& sl = slots[k];
          ++count;
          const float wt = rp.CASEWT ? sl.rec.weight : 1.0f;
          sl.rec.weight = wt;  // the weight listed and kept is the one scored with
          sums.add(sl.tests, wt, method);
          if (marginal) merge_marginal(*eap, *sl.marginal, *marginal, sl.tests);
          if (s.RSCTYPE > 0) {
            put_scratch(cx, sl);
            continue;
          }
          const bool list = s.PRINT != 0 || count <= 3;
          if (list || save) w.examinee(Shown{id_buffer(sl.rec, rp.NIDCHAR), sl.rec.weight, sl.tests}, list);
        }
      }
      if (s.RSCTYPE == 0) {
        w.closing_rule();
        if (std::any_of(st.indicator.begin(), st.indicator.end(), [](int c) { return c == 0; }))
          cx.out.say(Route::ListingThenConsole,
                     "(/,1X,'NOTE: THE ','''*''',' INDICATES THAT THE TEST IS NOT CALIBRATED.')");
      }
      if (refused > 0) {
        cx.out.say(Route::ListingThenConsole,
                   "(/,' **** WARNING ',I10,' EXAMINEES OF THE MASTER DATA WITH A GROUP',/,"
                   "'      NUMBER OUT OF RANGE ARE NOT SCORED ****',/)",
                   {static_cast<long long>(refused)});
      }
      stats = report_score_statistics(cx, sums, eap, marginal ? &*marginal : nullptr);
    }
  }

  out.examinees = static_cast<int>(std::min<std::int64_t>(count, 2147483647));
  out.stats = stats;
  rp.NSUBJECT = out.examinees;
  if (s.RSCTYPE == 0) {
    out.constants = {s.SCALE, s.LOCATION};
    return;
  }
  out.constants = report_rescaling(cx, stats ? *stats : ScoreStatistics(nt, rp.NGROUP));
  // Without pass 1, or with no examinee scored, the scratch file holds nothing from this run to
  // list.
  if (!pass || count == 0) return;

  // Pass 2: every examinee again from the scratch file, rescaled.
  w.header();
  cx.units.rewind(kT03);
  std::vector<TestScore> tests(static_cast<std::size_t>(nt));
  std::vector<std::int32_t> groups(static_cast<std::size_t>(rp.NTEST));
  std::string id(30, ' ');
  // Pass 1 wrote one scratch record for each examinee counted, so count records are read back; a
  // missing one stops the run in LIST3.
  for (std::int64_t seq = 1; seq <= count; ++seq) LIST3(cx, w, out.constants, seq, tests, groups, id);
  w.closing_rule();
}

void LaterSteps::EAPSET(RunContext& cx) { eap = run_eapset(cx); }

void LaterSteps::HARDEZ(RunContext& cx) { hard_easy = run_hardez(cx); }

void LaterSteps::SCORE3(RunContext& cx) {
  // The qualified name is needed because the member SCORE3 hides the free function. A step that
  // was not run passes a null pointer for its tables.
  kvq::p3::SCORE3(cx, eap ? &*eap : nullptr, hard_easy ? &*hard_easy : nullptr, rescale, threads);
}

}  // namespace kvq::p3
