// RDDATA and CHKOMT: the subtest's examinees from the calibration data file,
// and the dropping of items and tests that carry no information.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "common/chunk_pool.h"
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

// Examinees per block of the read shared among threads, whatever their
// number, and blocks per round (their rows wait to be taken in order).
constexpr std::int64_t kReadBlock = 1024, kReadRound = 32;
// Examinees per block of the data check's counts.
constexpr std::int64_t kBlock = 4096;

// The examinees of a sound calibration data file, up to `most`, read in
// blocks on the run's threads (`take` on each, into the response bytes of
// the subtest's `nitt` items and, where a pair has no byte of its own, their
// tried and right values) and handed to `keep` in file order.  Stops before
// the first block that is not sound; none when the file is being written or
// does not end after a whole examinee.  Returns the examinees handed on.
template <class Take, class Keep>
std::int64_t take_in_blocks(RecordFile& data, const ExamineeShape& shape, std::int64_t most, std::size_t nitt,
                            Take& take, Keep& keep) {
  BufferedFile& f = data.file();
  const std::int64_t start = f.tell(), each = ExamineeBlock::stride(shape), rest = f.size() - start;
  if (f.writing() || rest % each != 0) return 0;
  const std::int64_t n = std::min(most, rest / each);
  const int threads = thread_count({"KVQ_THREADS"}, 8);
  // The buffers of a round, filled anew in every round (the values only
  // for the rows that need them).
  const std::size_t room = static_cast<std::size_t>(std::min(kReadBlock * kReadRound, n));
  std::vector<SubtestExaminee> rows(room);
  std::vector<std::uint8_t> in_range(room);
  std::vector<int> others(room);
  const std::unique_ptr<float[]> values(new float[room * 2 * nitt]);
  const std::unique_ptr<std::uint8_t[]> codes(new std::uint8_t[room * nitt]);
  std::vector<ExamineeBlock> blocks(static_cast<std::size_t>(kReadRound));
  std::int64_t done = 0;
  while (done < n) {
    const std::int64_t m = std::min(kReadBlock * kReadRound, n - done);
    std::atomic<std::int64_t> sound{m};  // the rows before the first block not sound
    run_chunks(static_cast<int>((m + kReadBlock - 1) / kReadBlock), threads, [&](ChunkPool& pool) {
      for (int c; (c = pool.next()) >= 0;) {
        const std::int64_t from = c * kReadBlock, count = std::min(kReadBlock, m - from);
        ExamineeBlock& block = blocks[static_cast<std::size_t>(c)];
        if (!block.read(f, start, shape, done + from, count)) {
          for (std::int64_t was = sound.load(); from < was && !sound.compare_exchange_weak(was, from);) {
          }
          continue;
        }
        for (std::int64_t k = from; k < from + count; ++k) {
          const std::size_t ks = static_cast<std::size_t>(k);
          float* v = values.get() + ks * 2 * nitt;
          in_range[ks] = take(block.first_record(k - from), block.second_record(k - from), rows[ks],
                              codes.get() + ks * nitt, others[ks], v, v + nitt);
        }
      }
    });
    const std::int64_t good = sound.load();
    for (std::int64_t k = 0; k < good; ++k) {
      const float* v = values.get() + static_cast<std::size_t>(k) * 2 * nitt;
      const std::size_t ks = static_cast<std::size_t>(k);
      keep(in_range[ks] != 0, rows[ks], v, v + nitt, codes.get() + ks * nitt, others[ks]);
    }
    done += good;
    if (good < m) break;
  }
  return done;
}

[[noreturn]] void data_error(RunContext& cx, const DataFileError& err) {
  fail(cx, "(/,' ***** ',A,' *****')", {err.text()});
}

// ---- the steps of RDDATA --------------------------------------------------

// The subtest's scratch files rewound, their head records written (the
// variant's file only when the subtest has variant items).  The examinees
// themselves stay in memory, in the subtest's data: nothing reads them back
// from these files.
void open_scratch_files(RunContext& cx, const Subtest& st) {
  cx.units.rewind(cx.FILUNT.CFUNIT);
  cx.units.rewind(kT02);
  cx.units.rewind(kT88);
  if (st.NVAR > 0) put_scratch_head(cx, kT88, st.vname, st.NVAR);
  put_scratch_head(cx, kT02, st.name, st.KITM);
}

// The calibration data file's header must be this run's: its subtests, its
// items and at least the run's identification cells.
void read_data_header(RunContext& cx, DataFileReader& reader) {
  const RUNPAR& rp = cx.RUNPAR;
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
    cx.units.fail_damaged(cx.FILUNT.CFUNIT, "ITS HEADER GIVES " + std::to_string(head.nid) +
                                                " IDENTIFICATION CELLS WHERE THIS RUN HAS " +
                                                std::to_string(rp.NIDCHAR));
  }
}

// The subtest's examinees and responses emptied, with room for `n`.
void clear_subtest_data(const RunContext& cx, Subtest& st, std::int64_t n) {
  st.examinees.clear();
  st.responses = CalibData{};
  st.responses.nitems = st.NITT;
  const auto room = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
  st.examinees.reserve(room);
  st.responses.reserve(room);
  if (cx.RUNPAR.EXTPOST) {
    st.responses.post_mean.reserve(room);
    st.responses.post_sd.reserve(room);
  }
}

// What the subtest takes of an examinee: its items' tried and right values
// into `tr` and `rt`; false when a group number it uses is out of range
// (every group number used later indexes a group's tables).
struct ExamineeTake {
  const RUNPAR& rp;
  const bool variant;
  const std::size_t t, nitt;
  std::vector<std::size_t> places;  // the subtest's items in the file's item list, from 0
  ExamineeShape shape;              // of the file's records, for the records as read

  ExamineeTake(const RunContext& cx, const Subtest& st, const ExamineeShape& file_shape)
      : rp(cx.RUNPAR), variant(st.NVAR > 0), t(static_cast<std::size_t>(st.KTEST - 1)),
        nitt(static_cast<std::size_t>(st.NITT)), places(nitt), shape(file_shape) {
    for (std::int32_t i = 1; i <= st.NITT; ++i) {
      places[static_cast<std::size_t>(i - 1)] = static_cast<std::size_t>(st.place(i) - 1);
    }
  }

  bool operator()(const Examinee& e, SubtestExaminee& s, float* tr, float* rt) const {
    s.id.resize(static_cast<std::size_t>(rp.NIDCHAR));
    for (int k = 0; k < rp.NIDCHAR; ++k) s.id[static_cast<std::size_t>(k)] = e.id[4 * static_cast<std::size_t>(k)];
    const std::int32_t g = e.group[t];
    const std::int32_t vg = variant ? e.group[t + 1] : g;
    if (g < 1 || g > rp.NGROUP || vg < 1 || vg > rp.NGROUP) return false;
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
      tr[i] = e.tried[places[i]];
      rt[i] = e.right[places[i]];
    }
    return true;
  }

  // The same from the bodies of the examinee's two records as the file
  // holds them (`first`, `second`), with the response bytes into `c` and
  // how many are CalibData::kOther into `others`; `tr` and `rt` are filled
  // only where there are any.
  bool operator()(const char* first, const char* second, SubtestExaminee& s, std::uint8_t* c,
                  int& others, float* tr, float* rt) const {
    const std::size_t nid = static_cast<std::size_t>(shape.nid), ntest = static_cast<std::size_t>(shape.ntest);
    const char* const groups = first + 4 * nid;
    const char* const weight = groups + 4 * ntest;
    const char* const value = weight + 4;
    const char* const sd = value + 4 * ntest;
    const char* const tried = rp.EXTPOST ? sd + 4 * ntest : sd;
    const char* const right = tried + 4 * ntest;
    auto i4 = [](const char* p, std::size_t k) {
      std::int32_t v;
      std::memcpy(&v, p + 4 * k, 4);
      return v;
    };
    auto r4 = [](const char* p, std::size_t k) {
      float v;
      std::memcpy(&v, p + 4 * k, 4);
      return v;
    };
    s.id.resize(static_cast<std::size_t>(rp.NIDCHAR));
    for (std::size_t k = 0; k < s.id.size(); ++k) s.id[k] = first[4 * k];
    const std::int32_t g = i4(groups, t);
    const std::int32_t vg = variant ? i4(groups, t + 1) : g;
    if (g < 1 || g > rp.NGROUP || vg < 1 || vg > rp.NGROUP) return false;
    s.group = g;
    s.vgroup = vg;
    s.weight = r4(weight, 0);
    s.value = r4(value, t);
    s.post_sd = rp.EXTPOST ? r4(sd, t) : 0.0f;
    s.test_tried = r4(tried, t);
    s.test_right = r4(right, t);
    if (variant) {
      s.vvalue = r4(value, t + 1);
      s.vtest_tried = r4(tried, t + 1);
      s.vtest_right = r4(right, t + 1);
    }
    if (!shape.compact) {
      const std::size_t ntotal = static_cast<std::size_t>(shape.ntotal);
      for (std::size_t i = 0; i < nitt; ++i) {
        tr[i] = r4(second, places[i]);
        rt[i] = r4(second, ntotal + places[i]);
      }
      others = CalibData::code_values(static_cast<int>(nitt), tr, rt, c);
      return true;
    }
    // The file's bytes of the three common pairs are CalibData's; any other
    // pair (an omit, a right answer to an item not tried) is kOther, with its
    // values.
    std::uint8_t most = 0;
    for (std::size_t i = 0; i < nitt; ++i) {
      c[i] = static_cast<std::uint8_t>(second[places[i]]);
      most = std::max(most, c[i]);
    }
    others = 0;
    if (most < CalibData::kOther) return true;
    for (std::size_t i = 0; i < nitt; ++i) {
      item_values(c[i], tr[i], rt[i]);
      if (c[i] >= CalibData::kOther) {
        c[i] = CalibData::kOther;
        ++others;
      }
    }
    return true;
  }
};

// The next examinee in file order: the warning of one skipped, or his place
// in the subtest's data.
struct ExamineeKeep {
  RunContext& cx;
  Subtest& st;
  const std::size_t nitt;
  std::int64_t seq = 0, skipped = 0;

  ExamineeKeep(RunContext& c, Subtest& s) : cx(c), st(s), nitt(static_cast<std::size_t>(s.NITT)) {}

  // `codes`: the response bytes as a thread made them (`others` of them
  // kOther), or none.
  void operator()(bool in_range, SubtestExaminee& s, const float* tr, const float* rt,
                  const std::uint8_t* codes, int others) {
    ++seq;
    if (!in_range) {
      if (++skipped <= 5) {
        say(cx, "(/,' **** WARNING  SUBJECT SKIPPED BECAUSE GROUP',"
                "' NUMBER IS OUT OF RANGE.',/,15X,'SUBJECT #',I6,',  ID:',A)",
            {static_cast<long long>(seq), s.id});
      }
      return;
    }
    const std::span<const float> tried(tr, nitt), right(rt, nitt);
    if (codes != nullptr) {
      st.responses.add_coded(s.group, s.weight, codes, others, tried, right);
    } else {
      st.responses.add(s.group, s.weight, tried, right);
    }
    if (cx.RUNPAR.EXTPOST) {
      st.responses.post_mean.push_back(s.value);
      st.responses.post_sd.push_back(s.post_sd);
    }
    st.examinees.push_back(std::move(s));
  }
};

// The examinees from the reader's place on, one by one, until the cap or
// the end of the file; a damaged record stops the run.
void take_in_order(RunContext& cx, DataFileReader& reader, std::int64_t cap, const ExamineeTake& take,
                   ExamineeKeep& keep) {
  std::vector<float> tried(take.nitt), right(take.nitt);
  Examinee e;
  while (keep.seq < cap) {
    const DataRead r = reader.read_examinee(e);
    if (r == DataRead::End) break;
    if (r == DataRead::Error) data_error(cx, reader.error());
    SubtestExaminee s;
    const bool in_range = take(e, s, tried.data(), right.data());
    keep(in_range, s, tried.data(), right.data(), nullptr, 0);
  }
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
  const std::int32_t cf = cx.FILUNT.CFUNIT;
  open_scratch_files(cx, st);
  DataFileReader reader(cx.units.records(cf), cx.RUNPAR.EXTPOST);
  read_data_header(cx, reader);
  const std::int64_t cap = examinee_cap();
  clear_subtest_data(cx, st, std::min(cap, reader.examinees_left()));
  const ExamineeTake take(cx, st, reader.shape());
  ExamineeKeep keep(cx, st);
  // Sound files are read in blocks of examinees on the run's threads, then
  // taken in order; the reader goes on from where the blocks end (the cap,
  // the end of the file, or a block that is not sound, which it reports).
  RecordFile& data = cx.units.records(cf);
  const std::int64_t done = take_in_blocks(data, reader.shape(), cap, take.nitt, take, keep);
  if (done > 0) reader.go_to_examinee(done);
  take_in_order(cx, reader, cap, take, keep);
  if (keep.skipped > 0) {
    say(cx, "(/,' ****',I6,' SUBJECTS SKIPPED BECAUSE GROUP',' NUMBER IS OUT OF RANGE.')",
        {static_cast<long long>(keep.skipped)});
  }
  if (keep.seq == cap) warn_examinees_left(cx.out, "CALIBRATION DATA", cap, reader.examinees_left(), data.path());
  cx.units.records(kT02).flush();
  cx.units.records(kT88).flush();
}

namespace {

// Sums of tried and right per item and group, at i NGROUP + g, with the
// examinees counted in NSUBJ and IFSUBJ: the data's values, examinee by
// examinee (an omitted right value, -1, adds nothing); variant items are
// summed in the group given for them.
void sum_values(Subtest& st, std::vector<double>& tried, std::vector<double>& right) {
  const std::int32_t ngroup = st.KNGROUP;
  const std::size_t nitt = static_cast<std::size_t>(st.NITT);
  const CalibData& d = st.responses;
  for (std::size_t x = 0; x < st.examinees.size(); ++x) {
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
}

// The same sums when every value is 0 or 1: whole counts, added up exactly
// as the sums of the values would be, in blocks of examinees on the run's
// threads (the counts do not depend on the order they are added in).
void sum_whole_counts(Subtest& st, std::vector<double>& tried, std::vector<double>& right) {
  const std::size_t nitt = static_cast<std::size_t>(st.NITT);
  const CalibData& d = st.responses;
  const std::size_t ng = static_cast<std::size_t>(st.KNGROUP), kitm = static_cast<std::size_t>(st.KITM);
  const std::size_t n = st.examinees.size(), each = static_cast<std::size_t>(kBlock);
  const std::size_t blocks = (n + each - 1) / each;
  std::vector<std::vector<std::int64_t>> part(blocks);
  run_chunks(static_cast<int>(blocks), thread_count({"KVQ_THREADS"}, 8), [&](ChunkPool& pool) {
    for (int b; (b = pool.next()) >= 0;) {
      // The block's counts by group, the items of a group side by side
      // (a block's counts fit 32 bits), then in the items' order.
      std::vector<std::uint32_t> block(2 * tried.size(), 0);  // tried, then right
      std::uint32_t* b_tried = block.data();
      std::uint32_t* b_right = block.data() + tried.size();
      for (std::size_t x = static_cast<std::size_t>(b) * each; x < std::min(n, (static_cast<std::size_t>(b) + 1) * each); ++x) {
        const SubtestExaminee& e = st.examinees[x];
        const uint8_t* c = d.codes(static_cast<int>(x));
        const std::size_t gm = static_cast<std::size_t>(e.group - 1) * nitt, gv = static_cast<std::size_t>(e.vgroup - 1) * nitt;
        for (std::size_t i = 0; i < kitm; ++i) {
          b_tried[gm + i] += c[i] != CalibData::kNotTried;
          b_right[gm + i] += c[i] == CalibData::kRight;
        }
        for (std::size_t i = kitm; i < nitt; ++i) {
          b_tried[gv + i] += c[i] != CalibData::kNotTried;
          b_right[gv + i] += c[i] == CalibData::kRight;
        }
      }
      std::vector<std::int64_t>& counts = part[static_cast<std::size_t>(b)];
      counts.assign(2 * tried.size(), 0);  // tried, then right, at i NGROUP + g
      for (std::size_t g = 0; g < ng; ++g) {
        for (std::size_t i = 0; i < nitt; ++i) {
          counts[i * ng + g] = b_tried[g * nitt + i];
          counts[tried.size() + i * ng + g] = b_right[g * nitt + i];
        }
      }
    }
  });
  for (const SubtestExaminee& e : st.examinees) {
    ++st.NSUBJ;
    ++st.IFSUBJ[static_cast<std::size_t>(e.group - 1)];
  }
  for (std::size_t k = 0; k < tried.size(); ++k) {
    std::int64_t t = 0, r = 0;
    for (const std::vector<std::int64_t>& counts : part) {
      t += counts[k];
      r += counts[tried.size() + k];
    }
    tried[k] = static_cast<double>(t);
    right[k] = static_cast<double>(r);
  }
}

}  // namespace

bool CHKOMT(RunContext& cx, Subtest& st) {
  const std::int32_t ngroup = st.KNGROUP;
  const std::size_t nitt = static_cast<std::size_t>(st.NITT);
  // Sums of tried and right per item and group.
  std::vector<double> tried(nitt * static_cast<std::size_t>(ngroup), 0.0), right(tried.size(), 0.0);
  st.IFSUBJ.assign(static_cast<std::size_t>(ngroup), 0);
  st.NSUBJ = 0;
  if (st.responses.all_common()) {
    sum_whole_counts(st, tried, right);
  } else {
    sum_values(st, tried, right);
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
