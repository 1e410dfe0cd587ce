#include "three/information/forms_info.h"

#include <vector>

#include "three/commands/file_checks.h"
#include "three/commands/forms_command.h"

namespace kvq::p3 {

using namespace common;

bool read_cov_record(RunContext& cx, int unit, LayoutText layout, int& record, CovRecord& r) {
  char name[8], test[8];
  const bool per_form = layout.view() == kFormCovLayout;
  std::vector<Target> t = {Target::of(r.number), Target::chars(name, 8), Target::chars(test, 8),
                           Target::of(r.a),      Target::of(r.b),        Target::of(r.c),
                           Target::reals(r.cov.data(), 6), Target::of(r.variant)};
  if (per_form) {
    t.push_back(Target::of(r.form));
    t.push_back(Target::of(r.main_test));
  }
  const ReadResult res = read_formatted(Layout::get(layout), t, cx.units.text(unit));
  if (res.status == ReadStatus::End) return false;
  if (!res.ok()) record_misfits(cx, unit, record + 1, res);
  record += 2;
  r.name.assign(name, 8);
  r.test.assign(test, 8);
  if (!per_form) r.form = r.main_test = 0;
  return true;
}

void write_cov_record(RunContext& cx, int unit, const CovRecord& r) {
  OutUnit& out = cx.units.out(unit);
  const std::vector<Arg> a = {r.number, r.name,   r.test,   r.a,      r.b,      r.c,
                              r.cov[0], r.cov[1], r.cov[2], r.cov[3], r.cov[4], r.cov[5],
                              r.variant, r.form,  r.main_test};
  // Each value's field is chosen by its size.
  write_formatted(Layout::get(runtime_layout(common::cov_record_layout(a, true))), a, out.line, out);
}

namespace {

void lc(RunContext& cx, LayoutText layout, std::initializer_list<Arg> a = {}) {
  cx.out.say(Route::ListingThenConsole, layout, a);
}

// The records of the source.  Phase 2 adds a set of records to the source
// whenever it prints its tables in a Newton cycle, so a subtest's run of
// records may hold several sets one after the other: of each run of one
// subtest name, the last set (the subtest's count of records, as the
// interface file gives it for a job that calibrated) is the final one.
std::vector<CovRecord> read_source(RunContext& cx) {
  const RUNPAR3& rp = cx.RUNPAR;
  const bool saved = rp.COV.named();
  const int unit = saved ? rp.COV.unit : kT97;
  cx.units.rewind(unit);
  int record = 0;
  if (saved) {
    std::string title(160, ' ');
    const Target t[] = {Target::chars(title.data(), 4, 40)};
    const ReadResult r = read_formatted(Layout::get("(20A4,/,20A4)"), t, cx.units.text(unit));
    if (r.status == ReadStatus::End) return {};
    if (!r.ok()) record_misfits(cx, unit, 1, r);
    record = 2;
  }
  std::vector<std::vector<CovRecord>> runs;
  CovRecord rec;
  while (read_cov_record(cx, unit, kCovLayout, record, rec)) {
    if (runs.empty() || runs.back().back().test != rec.test) runs.emplace_back();
    runs.back().push_back(rec);
  }
  std::vector<int> counts;
  if (rp.COVFLAG) {
    for (const std::int32_t n : rp.TESTCOUNT)
      if (n > 0) counts.push_back(n);
  }
  std::vector<CovRecord> all;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    std::size_t from = 0;
    const std::size_t n = runs[r].size();
    if (counts.size() == runs.size() && static_cast<std::size_t>(counts[r]) <= n)
      from = n - static_cast<std::size_t>(counts[r]);
    all.insert(all.end(), runs[r].begin() + static_cast<std::ptrdiff_t>(from), runs[r].end());
  }
  return all;
}

}  // namespace

FormPopulations FORMDF(RunContext& cx) {
  RUNPAR3& rp = cx.RUNPAR;
  const bool user = cx.SCORE.READF;
  const int nform = user ? cx.SCORE.NFORM : rp.NFORM;
  FormPopulations pop;
  pop.mean.assign(static_cast<std::size_t>(std::max(nform, 0)), 0.0);
  pop.sd.assign(static_cast<std::size_t>(std::max(nform, 0)), 1.0);
  if (!user) {
    lc(cx, "(' FORMS DEFINED ACCORDING TO PHASE 1 SPECIFICATIONS',/,"
           "' ================================================= ',/,/)");
  } else {
    lc(cx, "(' USER-SUPPLIED FORM SPECIFICATIONS:',/,' ================================= ',/)");
    std::int32_t maxlen = 0;
    for (int f = 1; f <= nform; ++f) {
      const FormList form = RDFORM3(cx, f, maxlen);
      pop.mean[static_cast<std::size_t>(f - 1)] = form.pmn;
      pop.sd[static_cast<std::size_t>(f - 1)] = form.psd;
    }
  }

  const std::vector<CovRecord> records = read_source(cx);

  // Every item position: its group of records (the subtest; with user
  // forms the main test, a variant part going with its main test) and its
  // main-test number.
  const auto ntotal = static_cast<std::size_t>(rp.NTOTAL);
  std::vector<int> group(ntotal, 0), main_of(ntotal, 0);
  {
    std::size_t p = 0;
    int k = 0;
    for (int t = 0; t < rp.NTEST; ++t) {
      const auto ti = static_cast<std::size_t>(t);
      if (t == 0 || rp.VARFLAG[ti - 1] != 1) ++k;
      for (int j = 0; j < rp.TESTLEN[ti] && p < ntotal; ++j, ++p) {
        group[p] = user ? k : t + 1;
        main_of[p] = k;
      }
    }
  }
  // Each record finds its position by the item number: the first position
  // of that number that no earlier record took.
  std::vector<bool> taken(ntotal, false);
  std::vector<long> position(records.size(), -1);
  for (std::size_t i = 0; i < records.size(); ++i) {
    for (std::size_t p = 0; p < ntotal; ++p) {
      if (taken[p] || p >= rp.ITEMNUM.size() || rp.ITEMNUM[p] != records[i].number) continue;
      taken[p] = true;
      position[i] = static_cast<long>(p);
      break;
    }
    if (position[i] < 0) {
      lc(cx, "(/,' *****  WARNING:  ITEM',I5,' (',A8,') OF THE ITEM COVARIANCE FILE IS NOT',"
             "' AN ITEM OF THIS JOB; ITS RECORD IS NOT USED  *****')",
         {records[i].number, records[i].name});
    }
  }

  auto in_form = [&](int f, std::size_t p) {
    const std::size_t at = static_cast<std::size_t>(f - 1) * ntotal + p;
    return at < rp.FORMPOS.size() && rp.FORMPOS[at] > 0;
  };
  // The scratch file starts afresh (its records, when they were the source,
  // are all read by now).
  const std::string scratch(cx.units.name(kT97));
  cx.units.open_text(kT97, scratch, How::Replace);
  const int ngroups = user ? rp.NMAIN : rp.NTEST;
  for (int g = 1; g <= ngroups; ++g) {
    for (int f = 1; f <= nform; ++f) {
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (position[i] < 0) continue;
        const auto p = static_cast<std::size_t>(position[i]);
        if (group[p] != g || !in_form(f, p)) continue;
        CovRecord copy = records[i];
        copy.form = f;
        copy.main_test = main_of[p];
        write_cov_record(cx, kT97, copy);
      }
    }
  }
  return pop;
}

}  // namespace kvq::p3
