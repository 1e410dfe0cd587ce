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

// The bytes of records a and b of one examinee, frames and all; `items` of
// the tried values, then as many right values.  The identification takes a
// cell of 4 per character, blank-filled.
std::size_t scratch_bytes(std::size_t nid, std::size_t nvalues, std::size_t items) {
  return 4 * nid + 16 + 4 * nvalues + 8 + 8 * items + 8;
}
char* frame_scratch_examinee(char* p, const SubtestExaminee& e, std::int32_t g, std::span<const float> values,
                             float tt, float tr, const float* tried, const float* right, std::size_t items) {
  auto put = [&p](const void* src, std::size_t n) {
    if (n == 0) return;
    std::memcpy(p, src, n);
    p += n;
  };
  const auto a = static_cast<std::uint32_t>(4 * e.id.size() + 16 + 4 * values.size());
  const auto b = static_cast<std::uint32_t>(8 * items);
  put(&a, 4);
  std::memset(p, ' ', 4 * e.id.size());
  for (std::size_t k = 0; k < e.id.size(); ++k) p[4 * k] = e.id[k];
  p += 4 * e.id.size();
  put(&g, 4);
  put(&e.weight, 4);
  put(values.data(), 4 * values.size());
  put(&tt, 4);
  put(&tr, 4);
  put(&a, 4);
  put(&b, 4);
  put(tried, 4 * items);
  put(right, 4 * items);
  put(&b, 4);
  return p;
}

// Examinees per block of the read shared among threads, whatever their
// number, and blocks per round (their rows wait to be taken in order).
constexpr std::int64_t kReadBlock = 1024, kReadRound = 32;
// Examinees per block of the data check's counts.
constexpr std::int64_t kBlock = 4096;

// The examinees of a sound calibration data file, up to `most`, read in
// blocks on the run's threads (`take` on each, into rows of `nitt` tried
// and right values, and `keep.frame` making their scratch records) and
// handed to `keep` in file order.  The scratch records a round leaves to
// the next (keep.defer) are written on its threads.  Stops before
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
  // The buffers of a round, filled anew in every round; the scratch records
  // of two rounds, the one being made and the one being written, those of
  // each file side by side.
  const std::size_t room = static_cast<std::size_t>(std::min(kReadBlock * kReadRound, n));
  const std::size_t main = keep.main_bytes(), variant = keep.variant_bytes(), slots = room * (main + variant);
  const bool defer = threads > 1;
  std::vector<SubtestExaminee> rows(room);
  std::vector<std::uint8_t> in_range(room);
  std::vector<float> vpost(room);
  std::vector<int> others(room);
  const std::unique_ptr<float[]> values(new float[room * 2 * nitt]);
  const std::unique_ptr<std::uint8_t[]> codes(new std::uint8_t[room * nitt]);
  const std::unique_ptr<char[]> scratch(new char[(defer ? 2 : 1) * slots]);
  std::int64_t done = 0;
  for (int round = 0; done < n; ++round) {
    const std::int64_t m = std::min(kReadBlock * kReadRound, n - done);
    char* const framed = scratch.get() + (defer && round % 2 == 1 ? slots : 0);
    char* const vframed = framed + room * main;
    std::atomic<std::int64_t> sound{m};  // the rows before the first block not sound
    const int later = keep.deferred();   // the chunks that write them
    run_chunks(static_cast<int>((m + kReadBlock - 1) / kReadBlock) + later, threads, [&](ChunkPool& pool) {
      ExamineeBlock block;
      Examinee e;
      for (int c; (c = pool.next()) >= 0;) {
        if (c < later) {
          keep.write_deferred(c);
          continue;
        }
        const std::int64_t from = (c - later) * kReadBlock, count = std::min(kReadBlock, m - from);
        if (!block.read(f, start, shape, done + from, count)) {
          for (std::int64_t was = sound.load(); from < was && !sound.compare_exchange_weak(was, from);) {
          }
          continue;
        }
        for (std::int64_t k = from; k < from + count; ++k) {
          const std::size_t ks = static_cast<std::size_t>(k);
          float* v = values.get() + ks * 2 * nitt;
          block.take(k - from, e);
          in_range[ks] = take(e, rows[ks], vpost[ks], v, v + nitt);
          if (in_range[ks]) {
            others[ks] = CalibData::code_values(static_cast<int>(nitt), v, v + nitt, codes.get() + ks * nitt);
            keep.frame(rows[ks], vpost[ks], v, v + nitt, framed + ks * main, vframed + ks * variant);
          }
        }
      }
    });
    keep.check_deferred();
    const std::int64_t good = sound.load();
    for (std::int64_t k = 0; k < good; ++k) {
      const float* v = values.get() + static_cast<std::size_t>(k) * 2 * nitt;
      const std::size_t ks = static_cast<std::size_t>(k);
      keep(in_range[ks] != 0, rows[ks], vpost[ks], v, v + nitt, codes.get() + ks * nitt, others[ks],
           framed + ks * main, vframed + ks * variant);
    }
    done += good;
    if (good < m) break;
    if (defer && done < n) {
      keep.defer();
    } else {
      keep.write_scratch();
    }
  }
  keep.write_scratch();
  return done;
}

[[noreturn]] void data_error(RunContext& cx, const DataFileError& err) {
  fail(cx, "(/,' ***** ',A,' *****')", {err.text()});
}

// ---- the steps of RDDATA --------------------------------------------------

// The subtest's scratch files rewound, their head records written (the
// variant's file only when the subtest has variant items).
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

  ExamineeTake(const RunContext& cx, const Subtest& st)
      : rp(cx.RUNPAR), variant(st.NVAR > 0), t(static_cast<std::size_t>(st.KTEST - 1)),
        nitt(static_cast<std::size_t>(st.NITT)), places(nitt) {
    for (std::int32_t i = 1; i <= st.NITT; ++i) {
      places[static_cast<std::size_t>(i - 1)] = static_cast<std::size_t>(st.place(i) - 1);
    }
  }

  bool operator()(const Examinee& e, SubtestExaminee& s, float& vpost, float* tr, float* rt) const {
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
    vpost = 0.0f;
    if (variant) {
      s.vvalue = e.value[t + 1];
      s.vtest_tried = e.test_tried[t + 1];
      s.vtest_right = e.test_right[t + 1];
      if (rp.EXTPOST) vpost = e.post_sd[t + 1];
    }
    for (std::size_t i = 0; i < nitt; ++i) {
      tr[i] = e.tried[places[i]];
      rt[i] = e.right[places[i]];
    }
    return true;
  }
};

// The next examinee in file order: the warning of one skipped, or his
// scratch records and his place in the subtest's data.  The scratch records
// of the examinees kept are written in runs.
struct ExamineeKeep {
  RunContext& cx;
  Subtest& st;
  const bool variant;
  const std::size_t nitt, nvalues, nid;
  RunWriter t02, t88;  // T88 with variant items
  std::int64_t seq = 0, skipped = 0;
  std::vector<char> own;  // the scratch records of an examinee framed here

  ExamineeKeep(RunContext& c, Subtest& s)
      : cx(c), st(s), variant(s.NVAR > 0), nitt(static_cast<std::size_t>(s.NITT)),
        nvalues(c.RUNPAR.EXTPOST ? 2 : 1), nid(static_cast<std::size_t>(std::max(c.RUNPAR.NIDCHAR, 0))),
        t02(c.units.records(kT02).file()), t88(c.units.records(kT88).file()) {}

  // The bytes of an examinee's scratch records: the main test's, the
  // variant's.
  std::size_t main_bytes() const { return scratch_bytes(nid, nvalues, static_cast<std::size_t>(st.KITM)); }
  std::size_t variant_bytes() const { return variant ? scratch_bytes(nid, nvalues, nitt) : 0; }
  // The scratch records of an examinee taken in range into `main` and
  // `vmain` (on any thread).
  void frame(const SubtestExaminee& s, float vpost, const float* tr, const float* rt, char* main,
             char* vmain) const {
    const float values[2] = {s.value, s.post_sd};
    frame_scratch_examinee(main, s, s.group, std::span(values, nvalues), s.test_tried, s.test_right, tr, rt,
                           static_cast<std::size_t>(st.KITM));
    if (variant) {
      // With external posteriors the variant record carries the posterior
      // mean and S.D. as the main test's does.
      const float vv[2] = {s.vvalue, vpost};
      frame_scratch_examinee(vmain, s, s.vgroup, std::span(vv, nvalues), s.vtest_tried, s.vtest_right, tr, rt,
                             nitt);
    }
  }
  // The runs not yet written: written now, or left to the next round, whose
  // threads write them a file at a time (write_deferred(0), and (1) for the
  // second file when both have a run).
  void write_scratch() {
    t02.write();
    t88.write();
  }
  void defer() {
    t02.defer();
    t88.defer();
  }
  int deferred() const { return t02.deferred() + t88.deferred(); }
  void write_deferred(int k) { (k == 0 && t02.deferred() ? t02 : t88).write_deferred(); }
  void check_deferred() {
    t02.check_deferred();
    t88.check_deferred();
  }

  // `framed`, `vframed`: the scratch records as frame() made them on a
  // thread, or none.
  void operator()(bool in_range, SubtestExaminee& s, float vpost, const float* tr, const float* rt,
                  const std::uint8_t* codes, int others, const char* framed, const char* vframed) {
    ++seq;
    if (!in_range) {
      if (++skipped <= 5) {
        write_scratch();  // the records before the warning come before it
        say(cx, "(/,' **** WARNING  SUBJECT SKIPPED BECAUSE GROUP',"
                "' NUMBER IS OUT OF RANGE.',/,15X,'SUBJECT #',I6,',  ID:',A)",
            {static_cast<long long>(seq), s.id});
      }
      return;
    }
    const std::span<const float> tried(tr, nitt), right(rt, nitt);
    if (framed == nullptr) {
      own.resize(main_bytes() + variant_bytes());
      frame(s, vpost, tr, rt, own.data(), own.data() + main_bytes());
      framed = own.data();
      vframed = own.data() + main_bytes();
    }
    t02.add(framed, main_bytes());
    if (variant) t88.add(vframed, variant_bytes());
    if (framed == own.data()) write_scratch();
    // The response bytes as a thread made them, or made here.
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
    float vpost = 0.0f;
    const bool in_range = take(e, s, vpost, tried.data(), right.data());
    keep(in_range, s, vpost, tried.data(), right.data(), nullptr, 0, nullptr, nullptr);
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
  const ExamineeTake take(cx, st);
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
