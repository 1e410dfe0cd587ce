// The scoring driver: pass 1 over the examinee file, the statistics, the
// rescaling constants and pass 2 over the scratch file.
#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/kernels/chunk_pool.h"
#include "common/formats/data_file.h"
#include "common/formats/examinee_cap.h"
#include "common/text/stop.h"
#include "three/run/score_statistics.h"
#include "three/run/phase_body.h"
#include "three/run/scoring_pass.h"

namespace kvq::p3 {

using namespace common;

namespace {

// The run-wide tables that ScoringSetup views.
struct SetupTables {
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
  st.indicator.assign(nm, 1);
  for (std::size_t t = 0; t < nm && t < rp.CALIB.size(); ++t) st.indicator[t] = rp.CALIB[t];
  st.three.assign(nm, 0);
  for (std::size_t t = 0; t < nm && t < rp.P3FLAG.size(); ++t) st.three[t] = rp.P3FLAG[t];
  if (he != nullptr) {
    st.hardest = he->hardest;
    st.easiest = he->easiest;
  }
  st.hardest.resize(nm, 0);
  st.easiest.resize(nm, 0);
  ScoringSetup& u = st.setup;
  u.ngroup = rp.NGROUP;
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
  u.weights_prior = s.IDIST >= 1 && s.IDIST <= 3;
  u.eap = eap;
  if (s.DOMAIN && s.DOMITEM > 0) {
    // The file's weights are held item-major; scoring takes them test by test.
    const auto nd = static_cast<std::size_t>(s.DOMITEM);
    st.domain_weights.assign(nm * nd, 0.0f);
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
};

// Lines gathered as text, one '\n' after each.
struct TextLines final : LineSink {
  std::string text;
  RecordLine line;
  void put_line(std::string_view l) override {
    text += l;
    text += '\n';
  }
};

class Writer {
 public:
  explicit Writer(RunContext& cx) : cx_(cx) {
    const SCOPAR& s = cx.SCORE;
    eap_ = s.METHOD == 2;
    fit_ = s.FIT;
    domain_ = s.DOMAIN;
    save_ = cx.RUNPAR.SFDISP > 0;
    nid_ = static_cast<std::size_t>(std::clamp(cx.RUNPAR.NIDCHAR, 0, 30));
    if (save_) sco_ = &cx.units.out(cx.RUNPAR.SFUNIT);
    if (cx.units.connected(kScoreUnit)) plot_ = &cx.units.out(kScoreUnit);
    // Every layout of the examinee lines is looked up once, here: the
    // scoring threads format the file lines with them.  The score line
    // ends with the fit and marginal probabilities the run prints.
    if (eap_ && fit_) {
      score_line_ = &Layout::get(
          "(1X,F6.2,1X,A1,1X,A8,2(1X,I6),1X,F8.2,1X,'|',2(1X,F9.4),A1,'|',2(1X,F6.4))");
    } else if (eap_ || fit_) {
      score_line_ = &Layout::get(
          "(1X,F6.2,1X,A1,1X,A8,2(1X,I6),1X,F8.2,1X,'|',2(1X,F9.4),A1,'|',1X,F9.6)");
    } else {
      score_line_ = &Layout::get("(1X,F6.2,1X,A1,1X,A8,2(1X,I6),1X,F8.2,1X,'|',2(1X,F9.4),A1,'|')");
    }
    list_domain_ = {&Layout::get("(1X,T43,'|',T65,'|',T2,I3,2X,A30,T42,1X,F9.2)"),
                    &Layout::get("(1X,T43,'|',T65,'|',T2,I3,2X,A30,T42,2(1X,F9.2))")};
    file_domain_ = {&Layout::get("(I3,2X,A30,T43,'|',1X,F9.2)"),
                    &Layout::get("(I3,2X,A30,T43,'|',2(1X,F9.2))")};
    list_id_ = &Layout::get("(1X,T43,'|',T65,'|',T2,I3,2X,A)");
    file_id_ = &Layout::get("(I3,2X,A)");
    file_score_ = &Layout::get("(F6.2,A1,A8,2I5,F10.2,2F12.6,A1,2F10.6)");
    plot_score_ = &Layout::get("(I3,F6.2,2F12.6)");
  }

  bool saving() const { return save_; }

  void titles() {
    std::string t = cx_.RUNPAR.TITLE;
    t.resize(160, ' ');
    std::vector<std::string> words;
    for (std::size_t k = 0; k < 160; k += 4) words.push_back(t.substr(k, 4));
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
    l.append(",/,").append(rule_edits()).append(")");
    // Put together from the columns the run's options print.
    cx_.out.say(Route::ListingThenConsole, runtime_layout(l));
  }

  void closing_rule() {
    static constexpr LayoutText kRules[2][2] = {{"(1X,16('----'))", "(1X,18('----'))"},
                                                {"(1X,18('----'),'--')", "(1X,19('----'),'---')"}};
    cx_.out.say(Route::ListingThenConsole, kRules[eap_ ? 1 : 0][fit_ ? 1 : 0]);
  }

  // The two listing lines of every main test of one examinee.
  void list(const Shown& e) {
    for (std::size_t t = 0; t < e.tests.size(); ++t) {
      const TestScore& r = e.tests[t];
      if (domain_) {
        std::vector<Arg> a;
        const Layout& l = domain_line(list_domain_, r, e.id, a);
        cx_.out.write(Route::ListingThenConsole, l, a);
      } else {
        const Arg a[] = {r.group, std::string_view(e.id).substr(0, nid_)};
        cx_.out.write(Route::ListingThenConsole, *list_id_, a);
      }
      const Written v = written(r);
      const std::string tmark(1, r.test_mark), smark(1, v.mark);
      std::vector<Arg> a{e.weight, tmark, cx_.RUNPAR.TESTNAME[t], r.tried_listed, r.right_listed,
                         r.percent, v.theta, v.se, smark};
      if (fit_ && !eap_) a.emplace_back(r.fit);
      if (eap_ && !fit_) a.emplace_back(r.marginal);
      if (eap_ && fit_) {
        a.emplace_back(r.fit);
        a.emplace_back(r.marginal);
      }
      cx_.out.write(Route::ListingThenConsole, *score_line_, a);
    }
  }

  // The case scale-score lines and kqxscore_file records of one examinee,
  // as text; safe to call from several threads at once.
  void format_saved(const Shown& e, TextLines& sco, TextLines& plot) const {
    for (std::size_t t = 0; t < e.tests.size(); ++t) {
      const TestScore& r = e.tests[t];
      if (domain_) {
        std::vector<Arg> a;
        const Layout& l = domain_line(file_domain_, r, e.id, a);
        write_formatted(l, a, sco.line, sco);
      } else {
        const Arg a[] = {r.group, std::string_view(e.id).substr(0, nid_)};
        write_formatted(*file_id_, a, sco.line, sco);
      }
      const Written v = written(r);
      const std::string tmark(1, r.test_mark), smark(1, v.mark);
      const Arg a[] = {e.weight, tmark, cx_.RUNPAR.TESTNAME[t], r.tried_listed, r.right_listed,
                       r.percent, v.theta, v.se, smark, r.fit, r.marginal};
      write_formatted(*file_score_, a, sco.line, sco);
      const Arg b[] = {r.group, e.weight, v.theta, r.percent};
      write_formatted(*plot_score_, b, plot.line, plot);
    }
  }

  void put_saved(std::string_view sco, std::string_view plot) {
    sco_->put_lines(sco);
    if (plot_ != nullptr) plot_->put_lines(plot);
  }

 private:
  // The score, S.E. and mark as written: a score beyond the listing's field
  // (a very wide prior, a large scale) is not available, 999.0 with its S.E.
  // and the mark, in every file; so is an S.E. beyond its field.
  struct Written {
    float theta, se;
    char mark;
  };
  static Written written(const TestScore& r) {
    if (r.theta != kUnscored && !(r.theta >= kLowestScore && r.theta <= kHighestScore))
      return {kUnscored, kUnscored, kScoreMark};
    if (r.se != kUnscored && !(r.se <= kWidestSe)) return {r.theta, kUnscored, kScoreMark};
    return {r.theta, r.se, r.score_mark};
  }

  // The identification line with the domain score and its S.E.; the S.E. of
  // a test without a score is an empty field.
  static const Layout& domain_line(const std::array<const Layout*, 2>& l, const TestScore& r,
                                   const std::string& id, std::vector<Arg>& a) {
    a = {r.group, id, r.domain.score};
    if (r.domain.se_empty) return *l[0];
    a.emplace_back(r.domain.se);
    return *l[1];
  }
  std::string rule_edits() const {
    if (eap_) return fit_ ? "1X,19('----'),'---'" : "1X,18('----'),'--'";
    return fit_ ? "1X,18('----')" : "1X,16('----')";
  }

  RunContext& cx_;
  bool eap_ = false, fit_ = false, domain_ = false, save_ = false;
  std::size_t nid_ = 0;
  OutUnit* sco_ = nullptr;
  OutUnit* plot_ = nullptr;
  const Layout* score_line_ = nullptr;
  const Layout* list_id_ = nullptr;
  const Layout* file_id_ = nullptr;
  const Layout* file_score_ = nullptr;
  const Layout* plot_score_ = nullptr;
  std::array<const Layout*, 2> list_domain_{}, file_domain_{};
};

// One examinee of a chunk: his records and what scoring made of them.
struct Slot {
  Examinee rec;
  std::vector<TestScore> tests;
  std::vector<float> test_tried, test_right;  // per test of the master file
  std::optional<MarginalSums> marginal;       // his own posterior shares (EAP)
  std::string id;                             // the 30-character buffer
  TextLines sco, plot;                        // his saved lines, formatted
};

// A chunk of examinees read from the examinee file.
struct Chunk {
  std::vector<Slot> slots;
  std::size_t n = 0;
};

// What the scoring threads share (read only).
struct ChunkWork {
  const ScoringSetup& setup;
  const Writer& writer;
  bool format = false;  // format the saved lines (no rescaling: pass 1 saves)
  int nt = 0, nid = 0;
};

// The 30-character identification buffer of an examinee.
void id_buffer(const Examinee& e, int nid, std::string& id) {
  id.assign(30, ' ');
  for (int k = 0; k < nid && k < 30; ++k)
    id[static_cast<std::size_t>(k)] = e.id[4 * static_cast<std::size_t>(k)];
}

// What follows the score of a slot: the weight scoring used, the test
// totals of the scratch, the identification buffer and the saved lines.
void after_scoring(const ChunkWork& w, Slot& s, const ScoringScratch& scratch) {
  s.test_tried = scratch.test_tried;
  s.test_right = scratch.test_right;
  id_buffer(s.rec, w.nid, s.id);
  s.sco.text.clear();
  s.plot.text.clear();
  if (w.format) w.writer.format_saved(Shown{s.id, s.rec.weight, s.tests}, s.sco, s.plot);
}

// Scores slots [from, to) and formats their saved lines; the sums of this
// worker are not used (the driver adds every examinee in order afterwards).
// ML and MAP take kNewtonLanes examinees at a time.
void score_range(const ChunkWork& w, Chunk& c, std::size_t from, std::size_t to) {
  const std::size_t lanes = w.setup.method == Method::EAP ? 1 : kNewtonLanes;
  std::vector<ScoringScratch> scratch(lanes, ScoringScratch(w.setup));
  ScoringSums unused(w.nt, w.setup.ngroup);
  std::vector<ExamineeData> ex;
  std::vector<std::span<TestScore>> out;
  for (std::size_t k = from; k < to; k += lanes) {
    const std::size_t m = std::min(lanes, to - k);
    ex.clear();
    out.clear();
    for (std::size_t l = 0; l < m; ++l) {
      Slot& s = c.slots[k + l];
      if (!w.setup.scoring_weights) s.rec.weight = 1.0f;  // listed and kept as scored
      ex.push_back(ExamineeData{s.rec.group, s.rec.weight, s.rec.tried, s.rec.right});
      out.emplace_back(s.tests);
    }
    if (lanes == 1) {
      Slot& s = c.slots[k];
      SCRSUB(w.setup, ex[0], scratch[0], unused, s.marginal ? &*s.marginal : nullptr, s.tests);
    } else {
      SCRSUB_lanes(w.setup, ex, std::span(scratch).first(m), out);
    }
    for (std::size_t l = 0; l < m; ++l) after_scoring(w, c.slots[k + l], scratch[l]);
  }
}

// Starts the scoring of a chunk on up to `threads` threads, each taking a
// fixed share of the examinees in order; a chunk too small to share is
// scored here and now (no pool).
void start_scoring(const ChunkWork& w, Chunk& c, unsigned threads, std::optional<common::ChunkPool>& pool) {
  const unsigned use = static_cast<unsigned>(std::min<std::size_t>(threads, (c.n + 255) / 256));
  if (use <= 1) {
    score_range(w, c, 0, c.n);
    return;
  }
  const std::size_t step = (c.n + use - 1) / use;
  const int shares = static_cast<int>((c.n + step - 1) / step);
  pool.emplace(shares, shares, [&w, &c, step](common::ChunkPool& p) {
    for (int k = p.next(); k >= 0; k = p.next()) {
      const std::size_t from = step * static_cast<std::size_t>(k);
      score_range(w, c, from, std::min(c.n, from + step));
    }
  });
}

// Adds one examinee's posterior shares to the run's sums in the order of
// one thread (0 + x is x, so the figures are those of adding directly), and
// clears the blocks he may have touched (his group's, on every test: a test
// he was not scored on added nothing, and adding its zeros changes no sum).
void merge_marginal(const EapTables& tab, MarginalSums& from, MarginalSums& to,
                    std::span<const TestScore> tests) {
  for (std::size_t t = 0; t < tests.size(); ++t) {
    const auto nq = static_cast<std::size_t>(tab.nq[t]);
    const std::size_t c = tab.marginal_start[t];
    const std::size_t b = tab.prior_start[t] + static_cast<std::size_t>(tests[t].group - 1) * nq;
    for (std::size_t k = 0; k < nq; ++k) {
      to.combined[c + k] += from.combined[c + k];
      to.by_group[b + k] += from.by_group[b + k];
      from.combined[c + k] = 0.0;
      from.by_group[b + k] = 0.0;
    }
  }
}

// Pass 1 examinee record on the scratch unit 3.
void put_scratch(RunContext& cx, const Slot& s) {
  const int nid = cx.RUNPAR.NIDCHAR;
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
    r.domain.se_empty = se[t] == kUnscored;
    rescale_score(r.theta, r.se, c.scale[t], c.location[t]);
    // One that the scale widened past its field is not available either.
    if (r.se != kUnscored && !(r.se <= kWidestSe)) r.se = kUnscored;
    if (r.se == kUnscored) r.score_mark = kScoreMark;
    r.tried_listed = static_cast<int>(tt[i]);
    r.right_listed = static_cast<int>(tr[i]);
    r.percent = r.tried_listed > 0 ? 100.0f * tr[i] / tt[i] : 0.0f;
    ++t;
  }
  const Shown shown{id, weight, tests};
  if (cx.SCORE.PRINT != 0 || seq < 3) w.list(shown);
  if (w.saving()) {
    TextLines sco, plot;
    w.format_saved(shown, sco, plot);
    w.put_saved(sco.text, plot.text);
  }
}

// Reads the examinee file chunk by chunk, no more examinees than the cap;
// examinees whose group is out of range are counted and left out.
struct ChunkReader {
  RunContext& cx;
  DataFileReader& reader;
  std::int64_t cap = examinee_cap();
  bool more = true;
  std::int64_t refused = 0;

  void fill(Chunk& c, std::size_t size) {
    c.n = 0;
    while (more && c.n < size) {
      if (reader.examinees_read() >= cap) {
        more = false;
        break;
      }
      Examinee& e = c.slots[c.n].rec;
      const DataRead r = reader.read_examinee(e);
      if (r == DataRead::End) {
        more = false;
      } else if (r == DataRead::Error) {
        data_error(cx, reader);
      } else if (!group_in_range(e, cx.RUNPAR.NGROUP)) {
        ++refused;
      } else {
        ++c.n;
      }
    }
  }
};

// The figures of pass 1, added examinee by examinee in file order.
struct PassTotals {
  ScoringSums sums;
  std::optional<MarginalSums> marginal;
  std::int64_t count = 0;
  std::int64_t unconverged = 0;  // examinees with a score still stepping at the limit
};

// Whether pass 1 reads the examinee file at all.
bool reads_examinees(const RunContext& cx) {
  const SCOPAR& s = cx.SCORE;
  return !(s.PRINT == 0 && !s.STA && cx.RUNPAR.SFDISP <= 0 && s.RSCTYPE < 3);
}

// The examinee file must have this run's tests, items and identification.
void check_header(RunContext& cx, int unit, const DataFileHeader& header) {
  const RUNPAR3& rp = cx.RUNPAR;
  if (header.ntest() != rp.NTEST || header.ntotal() != rp.NTOTAL) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' **** THE EXAMINEE FILE HOLDS',I4,' TESTS OF',I6,' ITEMS WHERE THIS RUN HAS',"
               "I4,' OF',I6,': PHASE 3 ABORTED.')",
               {header.ntest(), static_cast<long long>(header.ntotal()), rp.NTEST, rp.NTOTAL});
    stop_phase("");
  }
  // The identification cells are read up to the run's count.
  if (header.nid < rp.NIDCHAR) {
    cx.units.fail_damaged(unit, "ITS HEADER GIVES " + std::to_string(header.nid) +
                                    " IDENTIFICATION CELLS WHERE THIS RUN HAS " +
                                    std::to_string(rp.NIDCHAR));
  }
}

// Two chunks (one is scored while the next is read), each large enough to
// keep the threads busy (a few hundred examinees a thread: no figure depends
// on the chunk's size) and small enough that the examinees' own posterior
// shares stay within a few tens of megabytes.
std::array<Chunk, 2> make_chunks(int nt, const EapTables* eap, bool marginal,
                                 unsigned threads) {
  std::size_t per = 1;
  if (marginal) per += eap->marginal_size() + eap->x.size();
  const std::size_t most = std::min<std::size_t>(std::size_t{512} * threads, 8192);
  const std::size_t size = std::clamp<std::size_t>((std::size_t{4} << 20) / per, 64, most);
  std::array<Chunk, 2> chunks;
  for (Chunk& c : chunks) {
    c.slots.resize(size);
    for (Slot& sl : c.slots) {
      sl.tests.resize(static_cast<std::size_t>(nt));
      if (marginal) sl.marginal.emplace(*eap);
    }
  }
  return chunks;
}

// The scored examinees of a chunk in order: the sums, then the scratch
// record (rescaling) or the listing and the saved lines.
void take_chunk(RunContext& cx, Writer& w, const EapTables* eap, Chunk& c, PassTotals& t) {
  const SCOPAR& s = cx.SCORE;
  const auto method = static_cast<Method>(s.METHOD);
  // The chunk's lines reach the console together.
  const common::ConsoleOut::Hold hold(cx.units.console());
  for (std::size_t k = 0; k < c.n; ++k) {
    Slot& sl = c.slots[k];
    ++t.count;
    if (std::any_of(sl.tests.begin(), sl.tests.end(), [](const TestScore& r) { return !r.converged; }))
      ++t.unconverged;
    t.sums.add(sl.tests, sl.rec.weight, method);
    if (t.marginal) merge_marginal(*eap, *sl.marginal, *t.marginal, sl.tests);
    if (s.RSCTYPE > 0) {
      put_scratch(cx, sl);
      continue;
    }
    if (s.PRINT != 0 || t.count <= 3) w.list(Shown{sl.id, sl.rec.weight, sl.tests});
    if (w.saving()) w.put_saved(sl.sco.text, sl.plot.text);
  }
}

// Every examinee of the file scored, chunk after chunk.
void score_examinees(RunContext& cx, Writer& w, const ChunkWork& work, const EapTables* eap,
                     ChunkReader& in, PassTotals& t, unsigned threads) {
  unsigned nthreads = threads != 0 ? threads : static_cast<unsigned>(common::thread_count({}, 64));
  nthreads = std::min(nthreads, 64u);
  std::array<Chunk, 2> chunks =
      make_chunks(cx.RUNPAR.NMAIN, eap, t.marginal.has_value(), nthreads);
  const std::size_t size = chunks[0].slots.size();
  std::size_t cur = 0;
  in.fill(chunks[cur], size);
  while (chunks[cur].n > 0) {
    Chunk& c = chunks[cur];
    std::optional<common::ChunkPool> pool;
    start_scoring(work, c, nthreads, pool);
    in.fill(chunks[1 - cur], size);
    if (pool) pool->finish(false);  // the threads are joined here
    take_chunk(cx, w, eap, c, t);
    cur = 1 - cur;
  }
}

// The end of pass 1's listing: the closing rule and the notes.
void close_listing(RunContext& cx, Writer& w, const SetupTables& st, std::int64_t refused,
                   std::int64_t unconverged) {
  if (cx.SCORE.RSCTYPE == 0) {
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
  if (unconverged > 0) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' **** WARNING ',I10,' EXAMINEES WITH A SCORE NOT CONVERGED IN ',I0,"
               "' ITERATIONS:',/,'      THE LAST ITERATION''S SCORE IS KEPT;',"
               "' >SCORE ITERATIONS RAISES THE LIMIT ****',/)",
               {static_cast<long long>(unconverged), cx.SCORE.ITE});
  }
}

// What pass 1 leaves: the examinees scored and their statistics.
struct FirstPass {
  std::int64_t count = 0;
  std::optional<ScoreStatistics> stats;
};

// Pass 1: every examinee of the examinee file scored, listed and saved, or
// kept on the scratch file for rescaling.
FirstPass first_pass(RunContext& cx, Writer& w, const EapTables* eap, const HardestEasiest* he,
                     unsigned threads) {
  const RUNPAR3& rp = cx.RUNPAR;
  const SCOPAR& s = cx.SCORE;
  const int unit = s.EXAMINEE_UNIT != 0 ? s.EXAMINEE_UNIT : rp.MFUNIT;
  cx.units.rewind(unit);
  if (w.saving()) cx.units.rewind(rp.SFUNIT);
  if (s.RSCTYPE > 0) cx.units.rewind(kT03);
  DataFileReader reader(cx.units.records(unit), rp.EXTPOST);
  DataFileHeader header;
  const DataRead hr = reader.read_header(header);
  if (hr == DataRead::Error) data_error(cx, reader);
  if (hr != DataRead::Ok) return {};
  PassTotals t{ScoringSums(rp.NMAIN, rp.NGROUP), std::nullopt, 0};
  if (static_cast<Method>(s.METHOD) == Method::EAP && eap != nullptr) t.marginal.emplace(*eap);
  check_header(cx, unit, header);
  w.titles();
  if (s.RSCTYPE == 0) w.header();
  SetupTables st;
  build_setup(cx, eap, he, st);
  const ChunkWork work{st.setup, w, s.RSCTYPE == 0 && w.saving(), rp.NMAIN, rp.NIDCHAR};
  ChunkReader in{cx, reader};
  score_examinees(cx, w, work, eap, in, t, threads);
  close_listing(cx, w, st, in.refused, t.unconverged);
  if (reader.examinees_read() == in.cap) {
    warn_examinees_left(cx.out, s.CSA ? "CALIBRATION DATA" : "MASTER DATA", in.cap, reader.examinees_left(),
                        cx.units.records(unit).path());
  }
  FirstPass out;
  out.count = t.count;
  out.stats = report_score_statistics(cx, t.sums, eap, t.marginal ? &*t.marginal : nullptr);
  return out;
}

// Pass 2: every examinee again from the scratch file, rescaled.
void second_pass(RunContext& cx, Writer& w, const RescalingConstants& c, std::int64_t count) {
  const RUNPAR3& rp = cx.RUNPAR;
  w.header();
  cx.units.rewind(kT03);
  std::vector<TestScore> tests(static_cast<std::size_t>(rp.NMAIN));
  std::vector<std::int32_t> groups(static_cast<std::size_t>(rp.NTEST));
  std::string id(30, ' ');
  {
    const common::ConsoleOut::Hold hold(cx.units.console());
    for (std::int64_t seq = 1; seq <= count; ++seq) LIST3(cx, w, c, seq, tests, groups, id);
  }
  w.closing_rule();
}

}  // namespace

void SCORE3(RunContext& cx, const EapTables* eap, const HardestEasiest* he, RescaleInputs& out,
            unsigned threads) {
  RUNPAR3& rp = cx.RUNPAR;
  const SCOPAR& s = cx.SCORE;
  Writer w(cx);
  const bool pass = reads_examinees(cx);
  FirstPass first;
  if (pass) first = first_pass(cx, w, eap, he, threads);
  out.examinees = static_cast<int>(std::min<std::int64_t>(first.count, 2147483647));
  out.stats = first.stats;
  rp.NSUBJECT = out.examinees;
  if (s.RSCTYPE == 0) {
    out.constants = {s.SCALE, s.LOCATION};
    return;
  }
  out.constants =
      report_rescaling(cx, first.stats ? *first.stats : ScoreStatistics(rp.NMAIN, rp.NGROUP));
  if (pass && first.count > 0) second_pass(cx, w, out.constants, first.count);
}

void LaterSteps::EAPSET(RunContext& cx) { eap = run_eapset(cx); }

void LaterSteps::HARDEZ(RunContext& cx) { hard_easy = run_hardez(cx); }

void LaterSteps::SCORE3(RunContext& cx) {
  kvq::p3::SCORE3(cx, eap ? &*eap : nullptr, hard_easy ? &*hard_easy : nullptr, rescale, threads);
}

}  // namespace kvq::p3
