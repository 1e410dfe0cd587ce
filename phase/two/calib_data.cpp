// RDDATA and CHKOMT: the subtest's examinees from the calibration data file,
// and the dropping of items and tests that carry no information.
#include <algorithm>

#include "common/data_file.h"
#include "common/examinee_cap.h"
#include "common/stop.h"
#include "two/routines2.h"

namespace kvq::p2 {

using namespace common;

namespace {

constexpr int kT02 = 2, kT88 = 88;

// Records 1 and 2 of a subtest's scratch file.
void put_scratch_head(RunContext& cx, int unit, std::string_view name, std::int32_t length) {
  cx.units.rewind(unit);
  cx.units.write(unit, [&](RecordOut& o) {
    o.chars(cx.TITLE.text, 160).i4(cx.RUNPAR.NTEST).i4(cx.RUNPAR.NIDCHAR);
  });
  cx.units.write(unit, [&](RecordOut& o) { o.chars(name, 8).i4(length); });
}

// Records a and b of one examinee; `items` of the tried values, then as many
// right values.
void put_scratch_examinee(RecordFile& f, RecordOut& o, const SubtestExaminee& e, std::int32_t g,
                          std::span<const float> values, float tt, float tr, std::span<const float> tried,
                          std::span<const float> right, std::size_t items) {
  o.clear();
  for (char ch : e.id) o.chars(std::string_view(&ch, 1), 4);
  o.i4(g).r4(e.weight).r4s(values).r4(tt).r4(tr);
  f.write(o);
  o.clear();
  o.r4s(tried.first(items)).r4s(right.first(items));
  f.write(o);
}

// The examinees of the file after the position, when they were left unread
// because a pass takes no more than the cap: each has two records of a
// fixed length, so the rest of the file tells how many (a piece shorter
// than one examinee counts as one).
std::int64_t examinees_after(RecordFile& f, const ExamineeShape& shape) {
  const std::int64_t each = shape.first_bytes() + shape.second_bytes() + 16;
  const std::int64_t rest = f.file().size() - f.file().tell();
  return rest > 0 ? (rest + each - 1) / each : 0;
}

[[noreturn]] void data_error(RunContext& cx, const DataFileError& err) {
  fail(cx, "(/,' ***** ',A,' *****')", {err.text()});
}

}  // namespace

bool first_group_below_three(RunContext& cx, const std::vector<std::int32_t>& usable,
                             bool data_check) {
  for (std::size_t g = 0; g < usable.size(); ++g) {
    if (usable[g] >= 3) continue;
    // The data check's message has one more blank before its last line.
    say(cx, data_check ? LayoutText("(/,/,' ***** MAINTEST: GROUP ',I4,' HAS ONLY ',I2,' ITEMS  ',/,"
                                    "' ***** WITH NOT ALL CORRECT OR ALL INCORRECT ','RESPONSES.  ',/,"
                                    "' *****  THE TEST HAS BEEN OMITTED FROM CALIBRATION.')")
                       : LayoutText("(/,/,' ***** MAINTEST: GROUP ',I4,' HAS ONLY ',I2,' ITEMS  ',/,"
                                    "' ***** WITH NOT ALL CORRECT OR ALL INCORRECT ','RESPONSES.  ',/,"
                                    "' ***** THE TEST HAS BEEN OMITTED FROM CALIBRATION.')"),
        {static_cast<int>(g + 1), usable[g]});
    return true;
  }
  return false;
}

void RDDATA(RunContext& cx, Subtest& st) {
  const RUNPAR& rp = cx.RUNPAR;
  const std::int32_t cf = cx.FILUNT.CFUNIT;
  const bool variant = st.NVAR > 0;
  cx.units.rewind(cf);
  cx.units.rewind(kT02);
  cx.units.rewind(kT88);
  if (variant) put_scratch_head(cx, kT88, st.vname, st.NVAR);
  put_scratch_head(cx, kT02, st.name, st.KITM);

  DataFileReader reader(cx.units.records(cf), rp.EXTPOST);
  DataFileHeader head;
  const DataRead hr = reader.read_header(head);
  if (hr == DataRead::Error) data_error(cx, reader.error());
  if (hr == DataRead::End || head.ntest() != rp.NTEST || head.ntotal() != rp.NTOTAL) {
    fail(cx, "(/,' ***** THE CALIBRATION DATA FILE ',A,/,"
             "'       DOES NOT HOLD THE SUBTESTS OF THIS RUN *****')",
         {cx.FILNAM.CFNAME});
  }
  // The identification cells are read up to the run's count.
  if (head.nid < rp.NIDCHAR) {
    cx.units.fail_damaged(cf, "ITS HEADER GIVES " + std::to_string(head.nid) +
                                  " IDENTIFICATION CELLS WHERE THIS RUN HAS " +
                                  std::to_string(rp.NIDCHAR));
  }

  const std::size_t t = static_cast<std::size_t>(st.KTEST - 1);
  const std::size_t nitt = static_cast<std::size_t>(st.NITT);
  std::vector<std::size_t> places(nitt);
  for (std::int32_t i = 1; i <= st.NITT; ++i) {
    places[static_cast<std::size_t>(i - 1)] = static_cast<std::size_t>(st.place(i) - 1);
  }
  const std::int64_t cap = examinee_cap();
  RecordFile& data = cx.units.records(cf);
  st.examinees.clear();
  st.responses = CalibData{};
  st.responses.nitems = st.NITT;
  {
    // Room for every examinee the file holds, up to the cap.
    const auto n = static_cast<std::size_t>(std::min(cap, examinees_after(data, reader.shape())));
    st.examinees.reserve(n);
    st.responses.reserve(n);
    if (rp.EXTPOST) {
      st.responses.post_mean.reserve(n);
      st.responses.post_sd.reserve(n);
    }
  }
  RecordFile& t02 = cx.units.records(kT02);
  RecordFile* t88 = variant ? &cx.units.records(kT88) : nullptr;
  RecordOut out;
  std::vector<float> tried(nitt), right(nitt);
  Examinee e;
  std::int64_t seq = 0, skipped = 0;
  while (seq < cap) {
    const DataRead r = reader.read_examinee(e);
    if (r == DataRead::End) break;
    if (r == DataRead::Error) data_error(cx, reader.error());
    ++seq;
    const std::int32_t g = e.group[t];
    const std::int32_t vg = variant ? e.group[t + 1] : g;
    // Every group number used below indexes a group's tables.
    if (g < 1 || g > rp.NGROUP || vg < 1 || vg > rp.NGROUP) {
      if (++skipped <= 5) {
        std::string ids;
        for (int k = 0; k < rp.NIDCHAR; ++k) ids += e.id_cell(k)[0];
        say(cx, "(/,' **** WARNING  SUBJECT SKIPPED BECAUSE GROUP',"
                "' NUMBER IS OUT OF RANGE.',/,15X,'SUBJECT #',I6,',  ID:',A)",
            {static_cast<long long>(seq), ids});
      }
      continue;
    }
    SubtestExaminee& s = st.examinees.emplace_back();
    s.id.resize(static_cast<std::size_t>(rp.NIDCHAR));
    for (int k = 0; k < rp.NIDCHAR; ++k) s.id[static_cast<std::size_t>(k)] = e.id[4 * static_cast<std::size_t>(k)];
    s.group = g;
    s.vgroup = vg;
    s.weight = e.weight;
    s.value = e.value[t];
    s.post_sd = rp.EXTPOST ? e.post_sd[t] : 0.0f;
    s.test_tried = e.test_tried[t];
    s.test_right = e.test_right[t];
    if (variant) {
      s.vvalue = e.value[t + 1];
      s.vtest_tried = e.test_tried[t + 1];
      s.vtest_right = e.test_right[t + 1];
    }
    for (std::size_t i = 0; i < nitt; ++i) {
      tried[i] = e.tried[places[i]];
      right[i] = e.right[places[i]];
    }
    const float values[2] = {s.value, s.post_sd};
    const std::size_t nvalues = rp.EXTPOST ? 2 : 1;
    put_scratch_examinee(t02, out, s, g, std::span(values, nvalues), s.test_tried, s.test_right, tried,
                         right, static_cast<std::size_t>(st.KITM));
    if (variant) {
      // With external posteriors the variant record carries the posterior
      // mean and S.D. as the main test's does.
      const float vv[2] = {s.vvalue, rp.EXTPOST ? e.post_sd[t + 1] : 0.0f};
      put_scratch_examinee(*t88, out, s, vg, std::span(vv, nvalues), s.vtest_tried, s.vtest_right, tried,
                           right, nitt);
    }
    st.responses.add(g, s.weight, tried, right);
    if (rp.EXTPOST) {
      st.responses.post_mean.push_back(s.value);
      st.responses.post_sd.push_back(s.post_sd);
    }
  }
  if (skipped > 0) {
    say(cx, "(/,' ****',I6,' SUBJECTS SKIPPED BECAUSE GROUP',' NUMBER IS OUT OF RANGE.')",
        {static_cast<long long>(skipped)});
  }
  if (seq == cap) {
    if (const std::int64_t left = examinees_after(data, reader.shape()); left > 0) {
      say(cx, "(/,' **** WARNING  ONLY THE FIRST ',A,' EXAMINEES OF THE CALIBRATION DATA ARE READ:',/,"
              "'      ',A,' MORE ON ',A,' ARE NOT USED ****')",
          {std::to_string(cap), std::to_string(left), data.path()});
    }
  }
  t02.flush();
  cx.units.records(kT88).flush();
}

bool CHKOMT(RunContext& cx, Subtest& st) {
  const std::int32_t ngroup = st.KNGROUP;
  const std::size_t nitt = static_cast<std::size_t>(st.NITT);
  // Sums of tried and right per item and group (an omitted right value, -1,
  // adds nothing); variant items are summed in the group given for them.
  std::vector<double> tried(nitt * static_cast<std::size_t>(ngroup), 0.0), right(tried.size(), 0.0);
  st.IFSUBJ.assign(static_cast<std::size_t>(ngroup), 0);
  st.NSUBJ = 0;
  const CalibData& d = st.responses;
  if (d.all_common()) {
    // Every value is 0 or 1: whole counts, added up exactly as the sums of
    // the values would be.
    std::vector<std::int64_t> n_tried(tried.size(), 0), n_right(tried.size(), 0);
    const std::size_t ng = static_cast<std::size_t>(ngroup), kitm = static_cast<std::size_t>(st.KITM);
    for (std::size_t x = 0; x < st.examinees.size(); ++x) {
      const SubtestExaminee& e = st.examinees[x];
      ++st.NSUBJ;
      ++st.IFSUBJ[static_cast<std::size_t>(e.group - 1)];
      const uint8_t* c = d.codes(static_cast<int>(x));
      const std::size_t gm = static_cast<std::size_t>(e.group - 1), gv = static_cast<std::size_t>(e.vgroup - 1);
      for (std::size_t i = 0; i < nitt; ++i) {
        const std::size_t at = i * ng + (i < kitm ? gm : gv);
        n_tried[at] += c[i] != CalibData::kNotTried;
        n_right[at] += c[i] == CalibData::kRight;
      }
    }
    for (std::size_t k = 0; k < tried.size(); ++k) {
      tried[k] = static_cast<double>(n_tried[k]);
      right[k] = static_cast<double>(n_right[k]);
    }
  }
  for (std::size_t x = 0; !d.all_common() && x < st.examinees.size(); ++x) {
    const SubtestExaminee& e = st.examinees[x];
    ++st.NSUBJ;
    ++st.IFSUBJ[static_cast<std::size_t>(e.group - 1)];
    for (std::size_t i = 0; i < nitt; ++i) {
      const std::int32_t g = static_cast<std::int32_t>(i) < st.KITM ? e.group : e.vgroup;
      const std::size_t at = i * static_cast<std::size_t>(ngroup) + static_cast<std::size_t>(g - 1);
      float t, r;
      d.values(static_cast<int>(x), static_cast<int>(i), t, r);
      tried[at] += t;
      right[at] += std::max(r, 0.0f);
    }
  }

  // An item answered right by nobody or by everybody who tried it tells
  // nothing about its group; a >TEST FIX item is kept as it is.
  auto screen = [&](std::int32_t i, std::int32_t g) {
    const std::int32_t place = st.place(i);
    if (!cx.tab.taken(place, g, ngroup)) return false;
    if (i <= st.KITM && cx.tab.FIXFLAG[static_cast<std::size_t>(place - 1)] != 0) return true;
    const std::size_t at = static_cast<std::size_t>((i - 1) * ngroup + g - 1);
    if (right[at] > 0.0 && right[at] < tried[at]) return true;
    cx.tab.set_taken(place, g, ngroup, false);
    const float p = static_cast<float>(right[at]) / (static_cast<float>(tried[at]) + 1.0e-7f);
    say(cx, "(/,' ***** GROUP ',I4,' : ITEM:',I4,' OMITTED FROM ','CALIBRATION.',/,"
            "' PROPORTION OF CORRECT RESPONSE =',F6.3)",
        {g, i, p});
    return false;
  };
  std::vector<std::int32_t> usable(static_cast<std::size_t>(ngroup), 0);
  for (std::int32_t g = 1; g <= ngroup; ++g) {
    for (std::int32_t i = 1; i <= st.KITM; ++i) {
      if (screen(i, g)) ++usable[static_cast<std::size_t>(g - 1)];
    }
    // The variant items are screened the same way; they do not count
    // towards the main test's usable items.
    for (std::int32_t i = st.KITM + 1; i <= st.NITT; ++i) screen(i, g);
  }
  return first_group_below_three(cx, usable, true);
}

}  // namespace kvq::p2
