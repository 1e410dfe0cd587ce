// RDDATA and CHKOMT: the subtest's examinees from the calibration data file,
// and the dropping of items and tests that carry no information.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "common/kernels/byte_words.h"
#include "common/kernels/chunk_pool.h"
#include "common/formats/data_file.h"
#include "common/formats/examinee_cap.h"
#include "common/text/stop.h"
#include "two/run/routines2.h"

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

using Other = CalibData::Other;

// What the subtest takes of an examinee's first record, beside his
// identification characters and his response bytes.
// Made as RowHead{}: nothing, not in range.
struct RowHead {
  std::int32_t group, vgroup;
  float weight, value, post_sd;
  std::int32_t others;  // his kOther pairs (on the list of his block)
  bool in_range;        // false: a group number he uses is out of range
};

// The examinees of a sound calibration data file, up to `most`, read in
// blocks on the run's threads, each examinee's identification characters
// and response bytes straight into their places in `ids` and `codes` (row
// k of the read at row k of both), his first record's values and his
// kOther pairs by `take`, and handed to `keep` in file order.  Stops before
// the first block that is not sound; none when the file is being written or
// does not end after a whole examinee.  Returns the examinees handed on.
template <class Take, class Keep>
std::int64_t take_in_blocks(RecordFile& data, const ExamineeShape& shape, std::int64_t most, Take& take, Keep& keep) {
  BufferedFile& f = data.file();
  const std::int64_t start = f.tell(), each = ExamineeBlock::stride(shape), rest = f.size() - start;
  if (f.writing() || rest % each != 0) return 0;
  const std::int64_t n = std::min(most, rest / each);
  if (n <= 0) return 0;
  std::uint8_t* const codes = keep.code_room(n);
  char* const ids = keep.id_room(n);
  const std::size_t nitt = take.nitt, nid = take.nid;
  const int threads = thread_count({"KVQ_THREADS"}, 8);
  // The rows of a round and the kOther pairs of its blocks, filled anew in
  // every round; a read buffer per thread, kept from round to round.
  const std::size_t room = static_cast<std::size_t>(std::min(kReadBlock * kReadRound, n));
  std::vector<RowHead, LeftUnset<RowHead>> heads(room);
  std::vector<std::vector<Other>> others(static_cast<std::size_t>(kReadRound));
  std::vector<ExamineeBlock> buffers(static_cast<std::size_t>(std::max(threads, 1)));
  std::int64_t done = 0;
  while (done < n) {
    const std::int64_t m = std::min(kReadBlock * kReadRound, n - done);
    std::atomic<std::int64_t> sound{m};  // the rows before the first block not sound
    std::atomic<std::size_t> buffer{0};
    run_chunks(static_cast<int>((m + kReadBlock - 1) / kReadBlock), threads, [&](ChunkPool& pool) {
      ExamineeBlock& block = buffers[buffer++];
      std::vector<float> scratch(2 * nitt);
      for (int c; (c = pool.next()) >= 0;) {
        const std::int64_t from = c * kReadBlock, count = std::min(kReadBlock, m - from);
        if (!block.read(f, start, shape, done + from, count)) {
          for (std::int64_t was = sound.load(); from < was && !sound.compare_exchange_weak(was, from);) {
          }
          continue;
        }
        std::vector<Other>& pairs = others[static_cast<std::size_t>(c)];
        pairs.clear();
        for (std::int64_t k = from; k < from + count; ++k) {
          const std::size_t row = static_cast<std::size_t>(done + k);
          heads[static_cast<std::size_t>(k)] =
              take(block.first_record(k - from), block.second_record(k - from), ids + row * nid,
                   codes + row * nitt, scratch.data(), pairs);
        }
      }
    });
    const std::int64_t good = sound.load();
    std::size_t next = 0;  // the next pair of the block's list
    for (std::int64_t k = 0; k < good; ++k) {
      if (k % kReadBlock == 0) next = 0;
      const RowHead& h = heads[static_cast<std::size_t>(k)];
      const std::vector<Other>& pairs = others[static_cast<std::size_t>(k / kReadBlock)];
      keep(h, static_cast<std::size_t>(done + k),
           std::span<const Other>(pairs.data() + next, static_cast<std::size_t>(h.others)));
      next += static_cast<std::size_t>(h.others);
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
  st.responses = CalibData{};
  st.responses.nitems = st.NITT;
  st.ids.clear();
  st.vgroups.clear();
  const auto room = static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
  st.responses.reserve(room);
  if (st.NVAR > 0) st.vgroups.reserve(room);
  if (cx.RUNPAR.EXTPOST) {
    st.responses.post_mean.reserve(room);
    st.responses.post_sd.reserve(room);
  }
}

// The response bytes of `nitt` tried and right values into `c`, their
// kOther pairs onto `pairs`; returns how many there are.
std::int32_t code_values(std::size_t nitt, const float* tr, const float* rt, std::uint8_t* c,
                         std::vector<Other>& pairs) {
  const int others = CalibData::code_values(static_cast<int>(nitt), tr, rt, c);
  for (std::size_t i = 0; others > 0 && i < nitt; ++i) {
    if (c[i] == CalibData::kOther) pairs.push_back({static_cast<std::int32_t>(i), tr[i], rt[i]});
  }
  return others;
}

// What the subtest takes of an examinee: his identification characters,
// the values of his first record that it uses, and his response bytes to
// its items with their kOther pairs; not in range when a group number he
// uses is out of range (every group number used later indexes a group's
// tables), and then nothing but his identification.
struct ExamineeTake {
  const RUNPAR& rp;
  const bool variant;
  const std::size_t t, nitt, nid;
  // The subtest's items (the main test's, then its variant's) follow each
  // other on the file's item list from this place (from 0).
  const std::size_t item0;
  ExamineeShape shape;  // of the file's records, for the records as read

  ExamineeTake(const RunContext& cx, const Subtest& st, const ExamineeShape& file_shape)
      : rp(cx.RUNPAR), variant(st.NVAR > 0), t(static_cast<std::size_t>(st.KTEST - 1)),
        nitt(static_cast<std::size_t>(st.NITT)), nid(static_cast<std::size_t>(cx.RUNPAR.NIDCHAR)),
        item0(static_cast<std::size_t>(st.first - 1)), shape(file_shape) {}

  // The first record's values of the subtest, from its groups on.
  template <class Int, class Real>
  bool head(RowHead& h, Int group, Real real) const {
    const std::int32_t g = group(t);
    const std::int32_t vg = variant ? group(t + 1) : g;
    if (g < 1 || g > rp.NGROUP || vg < 1 || vg > rp.NGROUP) return false;
    h.group = g;
    h.vgroup = vg;
    h.weight = real(0);
    h.value = real(1 + t);
    h.post_sd = rp.EXTPOST ? real(1 + shape.ntest + t) : 0.0f;
    h.in_range = true;
    return true;
  }

  // From an examinee as the sequential reader gives him; `scratch` holds
  // 2 nitt values.
  RowHead operator()(const Examinee& e, char* id, std::uint8_t* c, float* scratch, std::vector<Other>& pairs) const {
    RowHead h{};
    for (std::size_t k = 0; k < nid; ++k) id[k] = e.id[4 * k];
    const bool in_range = head(
        h, [&](std::size_t k) { return e.group[k]; },
        [&](std::size_t k) {
          const std::size_t nt = static_cast<std::size_t>(shape.ntest);
          return k == 0 ? e.weight : k <= nt ? e.value[k - 1] : e.post_sd[k - 1 - nt];
        });
    if (!in_range) return h;
    float* tr = scratch;
    float* rt = scratch + nitt;
    std::copy_n(e.tried.begin() + static_cast<std::ptrdiff_t>(item0), nitt, tr);
    std::copy_n(e.right.begin() + static_cast<std::ptrdiff_t>(item0), nitt, rt);
    h.others = code_values(nitt, tr, rt, c, pairs);
    return h;
  }

  // The same from the bodies of the examinee's two records as the file
  // holds them (`first`, `second`).
  RowHead operator()(const char* first, const char* second, char* id, std::uint8_t* c, float* scratch,
                     std::vector<Other>& pairs) const {
    RowHead h{};
    for (std::size_t k = 0; k < nid; ++k) id[k] = first[4 * k];
    const char* const groups = first + 4 * static_cast<std::size_t>(shape.nid);
    // The weight, the values and (with external posteriors) the S.D.s
    // follow the groups, 4 bytes each.
    const char* const reals = groups + 4 * static_cast<std::size_t>(shape.ntest);
    auto i4 = [groups](std::size_t k) {
      std::int32_t v;
      std::memcpy(&v, groups + 4 * k, 4);
      return v;
    };
    auto r4 = [reals](std::size_t k) {
      float v;
      std::memcpy(&v, reals + 4 * k, 4);
      return v;
    };
    if (!head(h, i4, r4)) return h;
    if (!shape.compact) {
      const std::size_t ntotal = static_cast<std::size_t>(shape.ntotal);
      float* tr = scratch;
      float* rt = scratch + nitt;
      std::memcpy(tr, second + 4 * item0, 4 * nitt);
      std::memcpy(rt, second + 4 * (ntotal + item0), 4 * nitt);
      h.others = code_values(nitt, tr, rt, c, pairs);
      return h;
    }
    // The file's bytes of the three common pairs are CalibData's; any other
    // pair (an omit, a right answer to an item not tried) is kOther, with its
    // values.
    std::memcpy(c, second + item0, nitt);
    // Bytes of 3 to 5 (the file's codes are below 6): a 3, or a 4 bit.
    std::uint64_t above = 0;
    for_byte_words(c, static_cast<int>(nitt), [&above](int, std::uint64_t x) {
      above |= bytes_3(x) | (x >> 2 & kByteOnes);
    });
    if (above == 0) return h;
    for (std::size_t i = 0; i < nitt; ++i) {
      if (c[i] < CalibData::kOther) continue;
      float tr, rt;
      item_values(c[i], tr, rt);
      pairs.push_back({static_cast<std::int32_t>(i), tr, rt});
      c[i] = CalibData::kOther;
      ++h.others;
    }
    return h;
  }
};

// The next examinee in file order, whose identification characters and
// response bytes stand at row `row` of the room: the warning of one
// skipped, or his place in the subtest's data.
struct ExamineeKeep {
  RunContext& cx;
  Subtest& st;
  const std::size_t nid;
  std::int64_t seq = 0, skipped = 0;

  ExamineeKeep(RunContext& c, Subtest& s) : cx(c), st(s), nid(static_cast<std::size_t>(s.NIDCHAR)) {}

  // Room up to row `rows`: their response bytes and identifications.
  std::uint8_t* code_room(std::int64_t rows) { return st.responses.room_for_rows(static_cast<std::size_t>(rows)); }
  char* id_room(std::int64_t rows) {
    const std::size_t n = static_cast<std::size_t>(rows) * nid;
    if (st.ids.size() < n) st.ids.resize(n);
    return st.ids.data();
  }

  void operator()(const RowHead& h, std::size_t row, std::span<const Other> pairs) {
    ++seq;
    const char* id = st.ids.data() + row * nid;
    if (!h.in_range) {
      if (++skipped <= 5) {
        say(cx, "(/,' **** WARNING  SUBJECT SKIPPED BECAUSE GROUP',"
                "' NUMBER IS OUT OF RANGE.',/,15X,'SUBJECT #',I6,',  ID:',A)",
            {static_cast<long long>(seq), std::string(id, nid)});
      }
      return;
    }
    const std::size_t at = static_cast<std::size_t>(st.responses.count());
    if (row != at) std::copy_n(id, nid, st.ids.data() + at * nid);
    st.responses.add_row(h.group, h.weight, row, pairs);
    if (st.NVAR > 0) st.vgroups.push_back(h.vgroup);
    if (cx.RUNPAR.EXTPOST) {
      st.responses.post_mean.push_back(h.value);
      st.responses.post_sd.push_back(h.post_sd);
    }
  }
};

// The examinees from the reader's place on, one by one, until the cap or
// the end of the file; a damaged record stops the run.
void take_in_order(RunContext& cx, DataFileReader& reader, std::int64_t cap, const ExamineeTake& take,
                   ExamineeKeep& keep) {
  std::vector<float> scratch(2 * take.nitt);
  std::vector<Other> pairs;
  Examinee e;
  while (keep.seq < cap) {
    const DataRead r = reader.read_examinee(e);
    if (r == DataRead::End) break;
    if (r == DataRead::Error) data_error(cx, reader.error());
    const std::int64_t row = keep.st.responses.count();
    pairs.clear();
    const RowHead h = take(e, keep.id_room(row + 1) + row * take.nid, keep.code_room(row + 1) + row * take.nitt,
                           scratch.data(), pairs);
    keep(h, static_cast<std::size_t>(row), pairs);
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
  const std::int64_t done = take_in_blocks(data, reader.shape(), cap, take, keep);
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
  for (std::size_t x = 0; x < static_cast<std::size_t>(d.count()); ++x) {
    const std::int32_t group = d.group[x], vgroup = st.NVAR > 0 ? st.vgroups[x] : group;
    ++st.NSUBJ;
    ++st.IFSUBJ[static_cast<std::size_t>(group - 1)];
    for (std::size_t i = 0; i < nitt; ++i) {
      const std::int32_t g = static_cast<std::int32_t>(i) < st.KITM ? group : vgroup;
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
  const std::size_t n = static_cast<std::size_t>(d.count()), each = static_cast<std::size_t>(kBlock);
  const std::size_t blocks = (n + each - 1) / each;
  // The main items' bytes (1) of each word of eight items.
  const std::size_t words = (nitt + 7) / 8;
  std::vector<std::uint64_t> main_w(words, 0);
  for (std::size_t i = 0; i < kitm; ++i) main_w[i / 8] |= std::uint64_t{1} << (8 * (i % 8));
  std::vector<std::vector<std::int64_t>> part(blocks);
  run_chunks(static_cast<int>(blocks), thread_count({"KVQ_THREADS"}, 8), [&](ChunkPool& pool) {
    for (int b; (b = pool.next()) >= 0;) {
      // The block's counts by group, the items of a group side by side
      // (a block's counts fit 32 bits), then in the items' order.  They
      // gather eight items a word, a byte each, over runs of examinees too
      // short for a byte to overflow: the main items in the examinee's
      // group, the variant items in the variant's.
      std::vector<std::uint32_t> block(2 * tried.size(), 0);  // tried, then right
      std::uint32_t* b_tried = block.data();
      std::uint32_t* b_right = block.data() + tried.size();
      std::vector<std::uint64_t> bytes(2 * ng * words, 0);  // tried, then right, words of a group side by side
      std::uint64_t* w_tried = bytes.data();
      std::uint64_t* w_right = bytes.data() + ng * words;
      auto add_bytes = [&] {
        for (std::size_t k = 0; k < ng * words; ++k) {
          const std::size_t g = k / words, i0 = 8 * (k % words);
          for (std::size_t i = i0; i < std::min(nitt, i0 + 8); ++i) {
            b_tried[g * nitt + i] += static_cast<std::uint32_t>(w_tried[k] >> (8 * (i - i0)) & 0xffu);
            b_right[g * nitt + i] += static_cast<std::uint32_t>(w_right[k] >> (8 * (i - i0)) & 0xffu);
          }
        }
        std::fill(bytes.begin(), bytes.end(), 0);
      };
      const std::size_t x0 = static_cast<std::size_t>(b) * each, x1 = std::min(n, x0 + each);
      for (std::size_t x = x0; x < x1; ++x) {
        if ((x - x0) % 255 == 254) add_bytes();
        const std::size_t gm = static_cast<std::size_t>(d.group[x] - 1) * words;
        const uint8_t* c = d.codes(static_cast<int>(x));
        for (std::size_t w = 0; w < words; ++w) {
          // The bytes are 0 (not tried), 1 (right) or 2 (wrong).
          const std::uint64_t v = byte_word(c + 8 * w, static_cast<int>(std::min<std::size_t>(8, nitt - 8 * w)));
          const std::uint64_t t = (v | v >> 1) & kByteOnes, r = v & kByteOnes;
          w_tried[gm + w] += t & main_w[w];
          w_right[gm + w] += r & main_w[w];
        }
        if (st.NVAR == 0) continue;
        const std::size_t gv = static_cast<std::size_t>(st.vgroups[x] - 1) * words;
        for (std::size_t w = kitm / 8; w < words; ++w) {
          const std::uint64_t v = byte_word(c + 8 * w, static_cast<int>(std::min<std::size_t>(8, nitt - 8 * w)));
          const std::uint64_t t = (v | v >> 1) & kByteOnes, r = v & kByteOnes;
          w_tried[gv + w] += t & ~main_w[w];
          w_right[gv + w] += r & ~main_w[w];
        }
      }
      add_bytes();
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
  for (const std::int32_t g : d.group) {
    ++st.NSUBJ;
    ++st.IFSUBJ[static_cast<std::size_t>(g - 1)];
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
