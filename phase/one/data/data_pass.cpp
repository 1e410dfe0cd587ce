#include "one/data/data_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "one/commands/command_input.h"
#include "one/data/cell_scoring.h"
#include "common/kernels/chunk_pool.h"
#include "common/formats/examinee_cap.h"
#include "common/files/path_lines.h"
#include "common/text/stop.h"

namespace kvq::p1 {

using namespace common;

// ---- tables and the record ---------------------------------------------

void ItemKeys::reset(std::int32_t ntotal, bool not_presented, bool omit) {
  const std::size_t n = static_cast<std::size_t>(ntotal);
  cell[0].assign(n, Cell4{'1', ' ', ' ', ' '});
  cell[1].assign(not_presented ? n : 0, Cell4{' ', ' ', ' ', ' '});
  cell[2].assign(omit ? n : 0, Cell4{' ', ' ', ' ', ' '});
  present = {true, not_presented, omit};
  for (auto& g : given) g.assign(n, 0);
}

RecordFields RecordFields::of_run(const RUNPAR& rp, std::int32_t datatype,
                                  std::int32_t positions) {
  RecordFields f;
  f.nid = rp.NIDCHAR;
  f.form = rp.NFORM > 1;
  f.groups = rp.MODEL != 0 ? (rp.PERSONAL ? rp.NMAIN : 1) : 0;
  f.ext_tests = rp.EXTPOST ? rp.NTEST : 0;
  f.weight = datatype == 2 || datatype == 4;
  f.counts = datatype == 3 || datatype == 4;
  f.fields = positions;
  return f;
}

ResponseRecord::ResponseRecord(const RecordFields& f) : f_(f) {
  id.assign(static_cast<std::size_t>(4 * f.nid), ' ');
  groups.assign(static_cast<std::size_t>(f.groups), 1);
  ext.assign(static_cast<std::size_t>(2 * f.ext_tests), 0.0f);
  if (f.counts) {
    counts.assign(static_cast<std::size_t>(2 * f.fields), 0.0f);
  } else {
    resp.assign(static_cast<std::size_t>(4 * f.fields), ' ');
  }
  targets_.push_back(Target::chars(id.data(), 4, f.nid));
  if (f.form) targets_.push_back(Target::of(form));
  if (f.groups > 0) targets_.push_back(Target::ints(groups.data(), f.groups));
  if (f.ext_tests > 0) targets_.push_back(Target::reals(ext.data(), 2 * f.ext_tests));
  if (f.weight) targets_.push_back(Target::of(weight));
  if (f.fields > 0) {
    targets_.push_back(f.counts ? Target::reals(counts.data(), 2 * f.fields)
                                : Target::chars(resp.data(), 4, f.fields));
  }
}

ReadResult ResponseRecord::read(const Layout& format, RecordSource& src) {
  weight = 1.0f;
  std::fill(ext.begin(), ext.end(), 0.0f);
  return read_formatted(format, targets_, src);
}

bool ResponseRecord::id_blank() const {
  return std::all_of(id.begin(), id.end(), [](char c) { return c == ' '; });
}

std::string ResponseRecord::id_initials() const {
  std::string s;
  for (std::int32_t k = 0; k < f_.nid; ++k) s += id[static_cast<std::size_t>(4 * k)];
  return s;
}

Layout compile_data_format(RunContext& cx) {
  const CharView text = cx.ws.CW4(cx.WSPNTR.FMTTEXT, cx.RUNPAR.NFMT);
  const std::string_view all(text.data(), static_cast<std::size_t>(cx.RUNPAR.NFMT) * 4);
  try {
    return Layout(all);
  } catch (const LayoutError& e) {
    // What is wrong, without the engine's own prefix and the text it quotes.
    std::string_view what = e.what();
    if (what.starts_with("layout error: ")) what.remove_prefix(14);
    what = what.substr(0, what.find(" at position"));
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** ERROR IN THE DATA FORMAT STATEMENT AT COLUMN',I4,':',/,"
              "'       ',A,' *****',/)",
              "RUN ABORTED", {static_cast<int>(e.offset + 1), what});
  }
}

void warn_format_reach(RunContext& cx, const Layout& format, const RecordFields& rf) {
  const long values = rf.values();
  const common::LayoutReach r = common::layout_reach(format, values);
  if (r.stuck || r.records <= r.pass_records) return;
  // What the job names per examinee, field by field.
  std::string named;
  const auto part = [&](std::string_view what, long n) {
    if (n <= 0) return;
    named += (named.empty() ? "" : ", ") + std::string(what) + " " + std::to_string(n);
  };
  part("IDENTIFICATION", rf.nid);
  part("FORM", rf.form ? 1 : 0);
  part(rf.groups == 1 ? "GROUP" : "GROUPS", rf.groups);
  part("EXTERNAL MEANS AND S.D.S", 2L * rf.ext_tests);
  part("WEIGHT", rf.weight ? 1 : 0);
  part(rf.counts ? "TRIED AND RIGHT COUNTS" : "RESPONSES", (rf.counts ? 2L : 1L) * rf.fields);
  cx.out.say(Route::ListingThenConsole,
             "(/,' **** WARNING  THE DATA FORMAT READS ',I0,' VALUES BEFORE IT STARTS OVER;',/,"
             "'      THE JOB NAMES ',I0,' PER EXAMINEE (',A,'):',/,"
             "'      EACH EXAMINEE IS READ FROM ',I0,' LINES OF THE DATA, WHERE THE FORMAT HAS ',I0,"
             "' ****')",
             {r.per_pass, values, named, r.records, r.pass_records});
}

void stop_bad_record(RunContext& cx, std::string_view what, std::int64_t record,
                     std::string_view file, const ReadResult& r) {
  if (r.column <= 0) {  // a value read that no field of the record may hold
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** ',A,' RECORD',I11,' OF FILE ',A,':',/,'       ',A,' (',A,') *****',/)",
              "RUN ABORTED", {what, static_cast<long long>(record), file, r.message, r.field});
  }
  stop_with(cx, Route::ListingThenConsole,
            "(/,' ***** ',A,' RECORD',I11,' OF FILE ',A,/,"
            "'       DOES NOT FIT THE DATA FORMAT: COLUMN',I5,', FIELD ''',A,'''',/,"
            "'       (',A,') *****',/)",
            "RUN ABORTED",
            {what, static_cast<long long>(record), file, r.column, r.field, r.message});
}

namespace {

// A response record whose case weight, external posterior mean or S.D., or
// number tried or right the format read as a word for infinity or NaN, or
// beyond the range of a real: no such value can weigh, place or score an
// examinee, so the record stops the run as a field the format cannot read.
void refuse_not_finite(const ResponseRecord& rec, ReadResult& r) {
  if (!r.ok()) return;
  const RecordFields& f = rec.fields();
  // What is wrong (the value's name, and its number when it has one).
  const auto bad = [&](float v, const char* what, std::size_t number) {
    r.status = ReadStatus::BadField;
    r.column = 0;
    r.field = std::isnan(v) ? "NaN" : v > 0.0f ? "Infinity" : "-Infinity";
    r.message = what;
    if (number > 0) {
      r.message += ' ';
      r.message += std::to_string(number);
    }
    r.message += " IS NOT A FINITE NUMBER";
  };
  if (f.weight && !std::isfinite(rec.weight)) return bad(rec.weight, "THE CASE WEIGHT", 0);
  for (std::size_t k = 0; k < rec.ext.size(); ++k) {
    if (!std::isfinite(rec.ext[k])) {
      return bad(rec.ext[k], k % 2 == 0 ? "THE EXTERNAL POSTERIOR MEAN OF SUBTEST" : "THE EXTERNAL POSTERIOR S.D. OF SUBTEST",
                 k / 2 + 1);
    }
  }
  for (std::size_t k = 0; k < rec.counts.size(); ++k) {
    if (!std::isfinite(rec.counts[k])) {
      return bad(rec.counts[k], k % 2 == 0 ? "THE NUMBER TRIED AT POSITION" : "THE NUMBER RIGHT AT POSITION", k / 2 + 1);
    }
  }
}

}  // namespace

void stop_data_file(RunContext& cx, const DataFileError& error) {
  stop_with(cx, Route::ListingThenConsole, "(/,' ***** ',A,/,'       NOT READ; JOB ABORTED *****',/)",
            "RUN ABORTED", {error.text()});
}

// ---- provisional scores ---------------------------------------------------

ScoreScale score_scale(const std::vector<std::int32_t>& test_len,
                       const std::vector<float>& threshold, const std::vector<float>& dispersion) {
  ScoreScale s;
  std::size_t j = 0;
  for (std::int32_t n : test_len) {
    float sum_b = 0.0f, sum_ln_a = 0.0f;
    bool usable = n > 0;
    for (std::int32_t i = 0; i < n; ++i, ++j) {
      sum_b += threshold[j];
      if (dispersion[j] <= 0.01f) {
        usable = false;
      } else {
        sum_ln_a += std::log(dispersion[j]);
      }
    }
    // Without items, or with a dispersion that has no logarithm worth
    // taking, the provisional scores stay on the plain logit scale.
    s.location.push_back(usable ? sum_b / static_cast<float>(n) : 0.0f);
    s.scale.push_back(usable ? std::exp(sum_ln_a / static_cast<float>(n)) : 1.0f);
  }
  return s;
}

float provisional_score(float T, float R, float b, float a) {
  float t = T, r = R;
  if (R <= 0.0f) {
    t = T + 1.0f;
    r = R + 0.5f;
  } else if (R == T) {
    t = T + 1.0f;
  }
  return b + a * std::log(r / (t - r));
}

DataFileHeader run_data_header(const RunContext& cx, const ItemDesign& design) {
  DataFileHeader h;
  h.title.assign(cx.TITLE.text.data(), cx.TITLE.text.size());
  h.nid = cx.RUNPAR.NIDCHAR;
  for (std::size_t t = 0; t < design.test_len.size(); ++t) {
    h.subtests.push_back({design.test_names[t], design.test_len[t]});
  }
  return h;
}

// ---- the data pass ---------------------------------------------------------

namespace {

std::uint32_t cell_word(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}

std::uint32_t cell_word(const Cell4& c) { return cell_word(c.data()); }

// One item that a record scores: its place in the item list, its response
// position (both from 0) and its keys as whole words.
struct ScoredItem {
  std::int32_t j, p;
  std::uint32_t answer, not_presented, omit;
};

// For each form, group and subtest, the items that a record of that form
// and group scores there, in item-list order: the form carries them and
// the group takes them.  Built once, so that a record is scored without
// looking up the tables item by item.
class ScoringPlan {
 public:
  ScoringPlan(const ItemDesign& d, const ItemKeys& keys, std::int32_t ntest, std::int32_t ngroup,
              std::int32_t nform)
      : ntest_(ntest), ngroup_(ngroup) {
    const std::uint32_t blank = cell_word("    ");
    auto word = [&](int k, std::int32_t j) {
      const auto& cells = keys.cell[static_cast<std::size_t>(k)];
      return cells.empty() ? blank : cell_word(cells[static_cast<std::size_t>(j - 1)]);
    };
    first_.push_back(0);
    for (std::int32_t f = 1; f <= nform; ++f) {
      for (std::int32_t g = 1; g <= ngroup; ++g) {
        std::int32_t j0 = 0;
        for (std::int32_t t = 0; t < ntest; ++t) {
          const std::int32_t n = d.test_len[static_cast<std::size_t>(t)];
          const std::size_t from = items_.size();
          for (std::int32_t j = j0 + 1; j <= j0 + n; ++j) {
            const std::int32_t p = d.position(f, j);
            if (p == 0 || !d.taken(g, j)) continue;
            items_.push_back({j - 1, p - 1, word(0, j), word(1, j), word(2, j)});
            answer_.push_back(items_.back().answer);
            not_presented_.push_back(items_.back().not_presented);
            omit_.push_back(items_.back().omit);
          }
          // Every item of the test, at positions one after another.
          bool run = n > 0 && items_.size() - from == static_cast<std::size_t>(n);
          for (std::size_t k = from; run && k < items_.size(); ++k) {
            run = items_[k].p == items_[from].p + static_cast<std::int32_t>(k - from);
          }
          whole_.push_back(run ? 1 : 0);
          first_.push_back(static_cast<std::int32_t>(items_.size()));
          j0 += n;
        }
      }
    }
  }
  // Form f and group g from 1 (both in range), subtest t from 0.
  std::span<const ScoredItem> items(std::int32_t f, std::int32_t g, std::int32_t t) const {
    const std::size_t k = at(f, g, t);
    return {items_.data() + first_[k], static_cast<std::size_t>(first_[k + 1] - first_[k])};
  }
  // Whether the items are the whole test, at positions one after another;
  // their keys then.
  bool whole(std::int32_t f, std::int32_t g, std::int32_t t) const { return whole_[at(f, g, t)] != 0; }
  CellKeys keys(std::int32_t f, std::int32_t g, std::int32_t t) const {
    const std::size_t k = static_cast<std::size_t>(first_[at(f, g, t)]);
    return {answer_.data() + k, not_presented_.data() + k, omit_.data() + k};
  }

 private:
  std::size_t at(std::int32_t f, std::int32_t g, std::int32_t t) const {
    return (static_cast<std::size_t>(f - 1) * ngroup_ + (g - 1)) * ntest_ + t;
  }
  std::int32_t ntest_, ngroup_;
  std::vector<ScoredItem> items_;
  std::vector<std::uint32_t> answer_, not_presented_, omit_;  // the items' keys again, each in a row
  std::vector<std::int32_t> first_;
  std::vector<std::uint8_t> whole_;
};

// The identification's first characters as A1 values after `head`.
void say_with_initials(RunContext& cx, Route route, LayoutText layout,
                       std::initializer_list<Arg> head, const std::string& initials) {
  std::vector<Arg> args(head);
  for (const char& c : initials) args.emplace_back(std::string_view(&c, 1));
  cx.out.write(route, Layout::get(layout), args);
}

// The warning of a record passed over; the record number in six columns
// while it fits.
void skipped(RunContext& cx, std::string_view because, std::int64_t record,
             const std::string& initials) {
  const LayoutText layout =
      record <= 999999
          ? LayoutText("(/,' **** WARNING  SUBJECT SKIPPED BECAUSE ',A,/,15X,'SUBJECT #',I6,',  ID:',30A1)")
          : LayoutText("(/,' **** WARNING  SUBJECT SKIPPED BECAUSE ',A,/,15X,'SUBJECT #',I11,',  ID:',30A1)");
  say_with_initials(cx, Route::ConsoleThenListing, layout, {because, static_cast<long long>(record)},
                    initials);
}

struct PostStats {
  float sum_m = 0, sum_m2 = 0, sum_s2 = 0;
  float min_m = 0, max_m = 0, min_s = 0, max_s = 0;
};

void echo_examinee(RunContext& cx, const ItemDesign& d, const ResponseRecord& rec,
                   const Examinee& e, std::int64_t number) {
  say_with_initials(cx, Route::ListingThenConsole,
                    "(/,/,/,' OBSERVATION # ',I5,'  WEIGHT: ',F10.4,'  ID : ',35A1)",
                    {static_cast<long long>(number), e.weight}, rec.id_initials());
  std::int32_t j = 0;
  for (std::size_t t = 0; t < d.test_len.size(); ++t) {
    const std::int32_t g = e.group[t];
    cx.out.say(Route::ListingThenConsole, "(/,/,/,' SUBTEST #:',I4,4X,A8)",
               {static_cast<int>(t + 1), d.test_names[t]});
    cx.out.say(Route::ListingThenConsole, "(1X,'  GROUP #: ',I3,4X,A8)", {g, d.group_name(g)});
    cx.out.say(Route::ListingThenConsole, "(/,'     TRIED    RIGHT')");
    cx.out.say(Route::ListingThenConsole, "(1X,2F9.3)", {e.test_tried[t], e.test_right[t]});
    const std::int32_t n = d.test_len[t];
    for (std::int32_t first = 0; first < n; first += 10) {
      const std::int32_t m = std::min(10, n - first);
      std::vector<Arg> num, tried, right;
      for (std::int32_t i = 0; i < m; ++i) {
        num.emplace_back(first + i + 1);
        tried.emplace_back(e.tried[static_cast<std::size_t>(j + first + i)]);
        right.emplace_back(e.right[static_cast<std::size_t>(j + first + i)]);
      }
      cx.out.write(Route::ListingThenConsole, Layout::get("(/,/,' ITEM  ',10I6)"), num);
      cx.out.write(Route::ListingThenConsole, Layout::get("(' TRIED ',10F6.1)"), tried);
      cx.out.write(Route::ListingThenConsole, Layout::get("(' RIGHT ',10F6.1)"), right);
    }
    j += n;
  }
}

void posterior_summary(RunContext& cx, const ItemDesign& d, const std::vector<PostStats>& ps,
                       float W) {
  const std::size_t nt = ps.size();
  std::vector<float> mean(nt), sd(nt), rms(nt);
  for (std::size_t t = 0; t < nt; ++t) {
    mean[t] = ps[t].sum_m / W;
    const float v = (ps[t].sum_m2 - mean[t] * mean[t] * W) / W;
    sd[t] = v > 0.0f ? std::sqrt(v) : 0.0f;  // rounding can leave a tiny negative
    const float s2 = ps[t].sum_s2 / W;
    rms[t] = s2 > 0.0f ? std::sqrt(s2) : 0.0f;
  }
  auto blocks = [&](const std::vector<std::pair<std::string_view, std::vector<float>*>>& rows) {
    for (std::size_t first = 0; first < nt; first += 5) {
      const std::size_t last = std::min(nt, first + 5);
      std::vector<Arg> names;
      for (std::size_t t = first; t < last; ++t) names.emplace_back(d.test_names[t]);
      cx.out.write(Route::ListingThenConsole, Layout::get("(/,' TEST: ',3X,5(2X,A8))"), names);
      for (const auto& [label, v] : rows) {
        std::vector<Arg> a{label};
        for (std::size_t t = first; t < last; ++t) a.emplace_back((*v)[t]);
        cx.out.write(Route::ListingThenConsole, Layout::get("(' ',A,': ',5F10.3)"), a);
      }
    }
  };
  std::vector<float> min_m(nt), max_m(nt), min_s(nt), max_s(nt);
  for (std::size_t t = 0; t < nt; ++t) {
    min_m[t] = ps[t].min_m;
    max_m[t] = ps[t].max_m;
    min_s[t] = ps[t].min_s;
    max_s[t] = ps[t].max_s;
  }
  cx.out.say(Route::ListingThenConsole,
             "(/,/,/,/,' SUMMARY STATISTICS FOR CASE POSTERIOR MEANS AND STANDARD',"
             "' DEVIATIONS',/,1X,67('='))");
  cx.out.say(Route::ListingThenConsole,
             "(/,/,' MEANS, SDS, MINIMUM AND MAXIMUM VALUES: POSTERIOR MEANS',/,1X,55('-'))");
  blocks({{"MEAN", &mean}, {"S.D.", &sd}, {"MIN.", &min_m}, {"MAX.", &max_m}});
  cx.out.say(Route::ListingThenConsole,
             "(/,/,' MEANS, MINIMUM AND MAXIMUM VALUES: POSTERIOR SDS',/,1X,48('-'))");
  blocks({{"MEAN", &rms}, {"MIN.", &min_s}, {"MAX.", &max_s}});
}

// The frequency of each response alternative per position (ALTFREQ).  The
// alternatives are the distinct non-blank response codes in the order in
// which the data first give them, at most NALT; their codes are stored in
// ALTCODES as they appear.  A code beyond the NALT-th is not counted.
class AlternativeCount {
 public:
  explicit AlternativeCount(RunContext& cx)
      : freq_(cx.items.ALTFREQ), nalt_(std::max(cx.TITLE.NALT, 0)) {
    if (!freq_.empty() && cx.WSPNTR.ALTCODES > 0) codes_view_ = cx.ws.CW4(cx.WSPNTR.ALTCODES, nalt_);
  }
  // Whether the run counts the alternatives at all.
  bool active() const { return !freq_.empty() && !codes_view_.empty(); }

  // The A1 responses of a run of examinees, counted apart (on any thread)
  // so that the count can take them at once: per item and character, and
  // the characters in the order in which the run first gives them.  `plain`
  // turns false at a response of more than one character.
  struct Tally {
    // Item j's character c at c NTOTAL + j: the items' counts of one
    // character side by side, as a record's responses reach them.
    std::vector<std::uint32_t> count;
    std::vector<unsigned char> first;
    bool plain = true;
    std::size_t ntotal_ = 0;

    // Empty for a run of examinees: the counts of the characters that the
    // last run gave cleared (no others were counted), or all of them made.
    void start(std::size_t ntotal) {
      if (count.size() == 256 * ntotal) {
        for (const unsigned char c : first) {
          std::fill_n(count.begin() + static_cast<std::ptrdiff_t>(c * ntotal), ntotal, 0u);
        }
      } else {
        count.assign(256 * ntotal, 0);
      }
      ntotal_ = ntotal;
      first.clear();
      plain = true;
    }
    void add(const ScoringPlan& plan, const ResponseRecord& rec, const Examinee& e) {
      for (std::size_t t = 0; t < e.group.size(); ++t) {
        const auto tt = static_cast<std::int32_t>(t);
        const std::span<const ScoredItem> items = plan.items(rec.form, e.group[t], tt);
        if (plan.whole(rec.form, e.group[t], tt)) {  // consecutive cells, consecutive items
          const char* cells = rec.resp.data() + 4 * items.front().p;
          std::uint32_t* row = count.data() + items.front().j;
          for (std::size_t i = 0; i < items.size(); ++i) add(cells + 4 * i, row + i);
          continue;
        }
        for (const ScoredItem& it : items) add(rec.resp.data() + 4 * it.p, count.data() + it.j);
      }
    }

   private:
    // The response in `cell`, counted at its character's row from `at` (the
    // item's count of character 0).
    __attribute__((always_inline)) void add(const char* cell, std::uint32_t* at) {
      const std::uint32_t w = cell_word(cell);
      if ((w >> 8) != cell_word("    ") >> 8) {
        plain = false;
        return;
      }
      const unsigned char c = static_cast<unsigned char>(w & 0xff);
      std::uint32_t& n = at[c * ntotal_];
      if (n == 0) first_given(c);
      ++n;
    }
    // A character counted for the first time at an item: the run's first
    // of it, unless another item had it.
    __attribute__((noinline)) void first_given(unsigned char c) {
      if (std::find(first.begin(), first.end(), c) == first.end()) first.push_back(c);
    }
  };

  // The examinees of a plain tally, taken after every one before them: the
  // codes they first give take the places still free, in their order, and
  // every response to a placed code is counted.
  void add(const Tally& tally) {
    const std::uint32_t blank_cell = blank_ & ~std::uint32_t{0xff};
    for (const unsigned char c : tally.first) {
      if (placed_[c] == kUnknown) placed_[c] = static_cast<std::int16_t>(search(blank_cell | c));
    }
    const std::size_t nalt = static_cast<std::size_t>(nalt_), ntotal = tally.count.size() / 256;
    for (const unsigned char c : tally.first) {
      const int a = placed_[c];
      if (a < 0) continue;
      for (std::size_t j = 0; j < ntotal; ++j) {
        if (const std::uint32_t n = tally.count[c * ntotal + j]; n > 0) {
          freq_[j * nalt + static_cast<std::size_t>(a)] += static_cast<float>(n);
        }
      }
    }
  }

  // The responses of an examinee written, to the items his form and groups
  // give him.
  void add(const ScoringPlan& plan, const ResponseRecord& rec, const Examinee& e) {
    if (!active()) return;
    float* freq = freq_.data();
    const std::size_t nalt = static_cast<std::size_t>(nalt_);
    const std::uint32_t blanks = blank_ >> 8;
    const char* resp = rec.resp.data();
    for (std::size_t t = 0; t < e.group.size(); ++t) {
      for (const ScoredItem& it : plan.items(rec.form, e.group[t], static_cast<std::int32_t>(t))) {
        const std::uint32_t w = cell_word(resp + 4 * it.p);
        // The common case at once: an A1 response already placed.
        const int a = (w >> 8) == blanks ? placed_[w & 0xff] : kUnknown;
        if (a >= 0) {
          freq[static_cast<std::size_t>(it.j) * nalt + static_cast<std::size_t>(a)] += 1.0f;
        } else if (a != kNever) {
          add(it.j, w);
        }
      }
    }
  }

 private:
  // One response, `resp` as a cell word, to position j (from 0).  A cell of
  // one character and three blanks (an A1 response) is looked up by its
  // character once the first search has placed it.
  void add(std::int32_t j, std::uint32_t resp) {
    if ((resp >> 8) == (blank_ >> 8)) {
      const int a = placed_[resp & 0xff];
      if (a >= 0) {
        freq_[static_cast<std::size_t>(j) * static_cast<std::size_t>(nalt_) + static_cast<std::size_t>(a)] += 1.0f;
        return;
      }
      if (a == kNever) return;
    }
    const int a = search(resp);
    if ((resp >> 8) == (blank_ >> 8)) placed_[resp & 0xff] = static_cast<std::int16_t>(a);
    if (a >= 0) freq_[static_cast<std::size_t>(j) * static_cast<std::size_t>(nalt_) + static_cast<std::size_t>(a)] += 1.0f;
  }

  // The alternative of `resp` (from 0), taken as a new one while there is
  // room; kNever for a blank or a code that finds no room (the codes are
  // then complete for good).
  int search(std::uint32_t resp) {
    if (resp == blank_) return kNever;
    std::size_t a = 0;
    while (a < codes_.size() && codes_[a] != resp) ++a;
    if (a == codes_.size()) {
      if (a >= static_cast<std::size_t>(nalt_)) return kNever;
      codes_.push_back(resp);
      char cell[4];
      std::memcpy(cell, &resp, 4);
      codes_view_.set(static_cast<std::int32_t>(a + 1), std::string_view(cell, 4));
    }
    return static_cast<int>(a);
  }

  static constexpr std::int16_t kUnknown = -1, kNever = -2;
  std::vector<float>& freq_;
  std::int32_t nalt_;
  CharView codes_view_;
  std::vector<std::uint32_t> codes_;
  const std::uint32_t blank_ = cell_word("    ");
  std::array<std::int16_t, 256> placed_ = filled(kUnknown);

  static std::array<std::int16_t, 256> filled(std::int16_t v) {
    std::array<std::int16_t, 256> a;
    a.fill(v);
    return a;
  }
};

// The record's group numbers (every one in 1..NGROUP: later readers index
// their tables by it) and form number; false, with the warning, when the
// examinee is skipped.
bool groups_and_form_valid(RunContext& cx, const ResponseRecord& rec, const RecordFields& rf,
                           std::int64_t this_record) {
  const RUNPAR& rp = cx.RUNPAR;
  if (rf.groups > 0) {
    const auto out = std::count_if(rec.groups.begin(), rec.groups.end(),
                                   [&](std::int32_t g) { return g < 1 || g > rp.NGROUP; });
    if (out > 0) {
      skipped(cx,
              out == rf.groups ? "GROUP NUMBER IS OUT OF RANGE FOR ALL SUBTESTS."
                               : "GROUP NUMBER IS OUT OF RANGE FOR SOME SUBTESTS.",
              this_record, rec.id_initials());
      return false;
    }
  }
  if (rec.form < 1 || rec.form > rp.NFORM) {
    skipped(cx, "FORM NUMBER IS OUT OF RANGE", this_record, rec.id_initials());
    return false;
  }
  return true;
}

// What the item scoring of the pass keeps.
struct Scoring {
  const ItemDesign& d;
  const RecordFields& rf;
  const ScoringPlan& plan;
  const ScoreScale& sc;
  bool np_key, om_key;
};

// The tried and right values of test t's items, from the counts or from
// the responses; T and R receive their sums.  The test's other items (those
// the record's form does not carry or its group does not take) get 0.
void score_items(const Scoring& s, const ResponseRecord& rec, std::int32_t g, std::int32_t t,
                 std::int32_t j0, Examinee& e, float& T, float& R) {
  const std::span<const ScoredItem> items = s.plan.items(rec.form, g, t);
  T = R = 0.0f;
  int tried_sum = 0, right_sum = 0;
  if (!s.rf.counts && s.plan.whole(rec.form, g, t)) {
    score_cells(rec.resp.data() + 4 * items.front().p, s.plan.keys(rec.form, g, t), items.size(), s.np_key,
                s.om_key, e.tried.data() + j0, e.right.data() + j0, tried_sum, right_sum);
    T = static_cast<float>(tried_sum);
    R = static_cast<float>(right_sum);
    return;
  }
  const auto n = static_cast<std::size_t>(s.d.test_len[static_cast<std::size_t>(t)]);
  std::fill_n(e.tried.begin() + j0, n, 0.0f);
  std::fill_n(e.right.begin() + j0, n, 0.0f);
  if (s.rf.counts) {
    for (const ScoredItem& it : items) {
      const float tried = rec.counts[static_cast<std::size_t>(2 * it.p)];
      const float right = rec.counts[static_cast<std::size_t>(2 * it.p + 1)];
      e.tried[static_cast<std::size_t>(it.j)] = tried;
      e.right[static_cast<std::size_t>(it.j)] = right;
      T += tried;
      R += std::max(right, 0.0f);
    }
    return;
  }
  // The sums of these whole numbers are counted exactly as integers.
  for (const ScoredItem& it : items) {
    const CellScore c = score_cell(cell_word(rec.resp.data() + 4 * it.p), it.answer, it.not_presented, it.omit,
                                   s.np_key, s.om_key);
    e.tried[static_cast<std::size_t>(it.j)] = static_cast<float>(c.tried);
    e.right[static_cast<std::size_t>(it.j)] = static_cast<float>(c.right);
    tried_sum += c.tried;
    right_sum += c.counted;
  }
  T = static_cast<float>(tried_sum);
  R = static_cast<float>(right_sum);
}

// The examinee's item scores, test totals and provisional scores (or his
// posterior values); false, with the warning, when a test's number right
// exceeds its number tried.
// A test whose number right exceeds its number tried: the record is
// skipped.
struct Excess {
  std::int32_t test = 0;  // from 1
  float right = 0.0f, tried = 0.0f;
};

// The record's groups (the first subtest's for each main test and its
// variant) and form are those of the run: the scoring plan has their items.
bool in_range(const RUNPAR& rp, const ResponseRecord& rec, const RecordFields& rf) {
  if (rf.groups > 0 && std::any_of(rec.groups.begin(), rec.groups.end(),
                                   [&](std::int32_t g) { return g < 1 || g > rp.NGROUP; })) {
    return false;
  }
  return rec.form >= 1 && rec.form <= rp.NFORM;
}

// The examinee's item scores, test totals and provisional scores (or his
// posterior values), saying nothing; the first test whose number right
// exceeds its number tried stops it.
std::optional<Excess> score_quietly(const RUNPAR& rp, const Scoring& s, const ResponseRecord& rec,
                                    Examinee& e) {
  std::copy(rec.id.begin(), rec.id.end(), e.id.begin());
  e.weight = rec.weight;
  std::int32_t k = 0, j0 = 0;
  for (std::int32_t t = 0; t < rp.NTEST; ++t) {
    const auto tu = static_cast<std::size_t>(t);
    const std::int32_t g = s.rf.groups > 0 ? rec.groups[static_cast<std::size_t>(k)] : 1;
    e.group[tu] = g;
    if (rp.PERSONAL && s.d.variant_follows[tu] == 0) ++k;
    float T = 0.0f, R = 0.0f;
    score_items(s, rec, g, t, j0, e, T, R);
    j0 += s.d.test_len[tu];
    e.test_tried[tu] = T;
    e.test_right[tu] = R;
    if (rp.EXTPOST) {
      e.value[tu] = rec.ext[2 * tu];
      e.post_sd[tu] = rec.ext[2 * tu + 1];
    } else if (R > T) {
      return Excess{t + 1, R, T};
    } else {
      e.value[tu] = provisional_score(T, R, s.sc.location[tu], s.sc.scale[tu]);
    }
  }
  return std::nullopt;
}

void warn_excess(RunContext& cx, std::int64_t this_record, const Excess& x) {
  cx.out.say(Route::ListingThenConsole,
             "(/,/,' *****  WARNING: SUBJECT # ',I7,' SKIPPED',' BECAUSE OF SUBTEST # ',"
             "I7,'  *****',/,'*****  NUMBER RIGHT',F10.2,' EXCEEDS NUM','BER TRIED',"
             "F10.2,'*****')",
             {static_cast<long long>(this_record), x.test, x.right, x.tried});
}

// score_quietly, with the warning of a record it skips.
bool score_examinee(RunContext& cx, const Scoring& s, const ResponseRecord& rec, Examinee& e,
                    std::int64_t this_record) {
  const std::optional<Excess> x = score_quietly(cx.RUNPAR, s, rec, e);
  if (x) warn_excess(cx, this_record, *x);
  return !x;
}

// The examinee's posterior means and S.D.s into the sums of their summary.
void add_posterior(std::vector<PostStats>& post, const Examinee& e, std::int64_t subjects) {
  for (std::size_t t = 0; t < post.size(); ++t) {
    PostStats& s = post[t];
    const float m = e.value[t], sd = e.post_sd[t], w = e.weight;
    if (subjects == 1) s.min_m = s.max_m = m, s.min_s = s.max_s = sd;
    s.sum_m += w * m;
    s.sum_m2 += w * m * m;
    s.sum_s2 += w * sd * sd;
    s.min_m = std::min(s.min_m, m);
    s.max_m = std::max(s.max_m, m);
    s.min_s = std::min(s.min_s, sd);
    s.max_s = std::max(s.max_s, sd);
  }
}

// The data ended before the end of a data file of its own: the records
// after the position (blank ones not counted), when there are any, are
// reported by `layout` after the records read.  A blank identification
// ends the data, which is seldom meant in a file of its own; so does the
// cap on the records of a run without >INPUT TAKE.
// `already` counts such records read ahead.
void report_records_left(RunContext& cx, TextUnit& in, LayoutText layout, std::int64_t records_read,
                         std::int64_t already) {
  std::int64_t after = already;
  std::string line;
  while (in.next_record(line)) {
    if (line.find_first_not_of(' ') != std::string::npos) ++after;
  }
  if (after > 0) {
    cx.out.say(Route::ListingThenConsole, layout,
               {static_cast<long long>(records_read), static_cast<long long>(after)});
  }
}

// The observations read and written, with the files' names.
void report_observations(RunContext& cx, const std::string& data_name, std::int64_t records_read,
                         std::int64_t subjects) {
  cx.out.say(Route::ListingThenConsole, "(/,/)");
  std::string text = format_lines("(I10)", {static_cast<long long>(records_read)}).front() +
                     " OBSERVATIONS READ FROM FILE:   " + std::string(trim_right(data_name));
  WRTPT2(cx.units, cx.FILUNT.LISTUNIT, text, 43, 80);
  text = format_lines("(I10)", {static_cast<long long>(subjects)}).front() +
         " OBSERVATIONS WRITTEN TO FILE:  " + std::string(trim_right(cx.FILNAM.MFNAME));
  WRTPT2(cx.units, cx.FILUNT.LISTUNIT, text, 43, 80);
}

// Several groups: the observations per subtest and group; a group with
// fewer than five stops the phase.
void report_group_counts(RunContext& cx, const ItemDesign& d, const std::vector<std::int64_t>& group_count) {
  const std::int32_t ngroup = cx.RUNPAR.NGROUP;
  cx.out.say(Route::ListingThenConsole, "(1X)");
  bool few = false;
  for (std::int32_t t = 0; t < cx.RUNPAR.NTEST; ++t) {
    cx.out.say(Route::ListingThenConsole, "(/,11X,'SUBTEST ',I3,4X,A8)",
               {t + 1, d.test_names[static_cast<std::size_t>(t)]});
    for (std::int32_t g = 1; g <= ngroup; ++g) {
      const std::int64_t c = group_count[static_cast<std::size_t>(t) * ngroup + (g - 1)];
      few = few || c < 5;
      // Counts beyond five digits widen the field rather than print stars.
      cx.out.say(Route::ListingThenConsole,
                 c <= 99999 ? LayoutText("(11X,'  GROUP ',I3,4X,A8,2X,I5,' OBSERVATIONS')")
                            : LayoutText("(11X,'  GROUP ',I3,4X,A8,2X,I11,' OBSERVATIONS')"),
                 {g, d.group_name(g), static_cast<long long>(c)});
    }
  }
  if (few) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' **** A GROUP HAS FEWER THAN FIVE OBSERVATIONS',/)", "    JOB ABORTED");
  }
}

// What the data pass counts as it reads.
struct PassCounts {
  PassCounts(std::int32_t ntest, std::int32_t ngroup)
      : group_count(static_cast<std::size_t>(ntest) * ngroup, 0),
        post(static_cast<std::size_t>(ntest)) {}
  std::vector<std::int64_t> group_count;  // subtest by group
  std::vector<PostStats> post;            // external posteriors, per subtest
  float weight_sum = 0.0f;
  std::int64_t records_read = 0, subjects = 0;
  bool blank_end = false;                 // a blank identification ended the data
  bool capped = false;                    // the cap of a run without TAKE ended the data
};

// What the data pass reads with and writes to.
struct PassIo {
  const Layout& format;
  TextUnit& in;
  const std::string& data_name;
  ResponseRecord& rec;
  Examinee& e;
  DataFileWriter& writer;
};

// A scored examinee: onto the master file and into the counts.
void keep_examinee(RunContext& cx, const ItemDesign& d, const Scoring& scoring,
                   AlternativeCount* alternatives, DataFileWriter& writer, const ResponseRecord& rec,
                   const Examinee& e, PassCounts& pc, RunWriter* run = nullptr, const char* framed = nullptr) {
  const RUNPAR& rp = cx.RUNPAR;
  ++pc.subjects;
  if (!scoring.rf.counts && alternatives != nullptr) alternatives->add(scoring.plan, rec, e);
  if (rp.EXTPOST) {
    add_posterior(pc.post, e, pc.subjects);
    pc.weight_sum += e.weight;
  }
  // Its records as a thread framed them, or framed here.
  if (framed != nullptr) {
    run->add(framed, static_cast<std::size_t>(ExamineeBlock::stride(writer.shape())));
  } else {
    writer.write_examinee(e);
  }
  for (std::int32_t t = 0; t < rp.NTEST; ++t) {
    const std::int32_t g = e.group[static_cast<std::size_t>(t)];
    ++pc.group_count[static_cast<std::size_t>(t) * rp.NGROUP + (g - 1)];
  }
  if (pc.subjects <= 2) echo_examinee(cx, d, rec, e, pc.subjects);
}

// The records of the data file, to the end, to a blank identification or to
// the number of records the run takes.
void read_records(RunContext& cx, const ItemDesign& d, const Scoring& scoring,
                  AlternativeCount& alternatives, PassIo& io, PassCounts& pc) {
  const RUNPAR& rp = cx.RUNPAR;
  std::int64_t record_number = 1, processed = 0;
  const std::int64_t most = rp.NTAKE > 0 ? rp.NTAKE : examinee_cap();
  for (;;) {
    if (processed >= most) {
      pc.capped = rp.NTAKE <= 0;
      break;
    }
    ReadResult r = io.rec.read(io.format, io.in);
    refuse_not_finite(io.rec, r);
    if (r.status == ReadStatus::End) break;
    if (r.status == ReadStatus::BadField) {
      stop_bad_record(cx, "RESPONSE", record_number, io.data_name, r);
    }
    if (io.rec.id_blank()) {
      pc.blank_end = true;
      break;
    }
    ++pc.records_read;
    ++processed;
    const std::int64_t this_record = record_number++;
    if (io.rec.weight <= 0.0f) continue;
    if (!groups_and_form_valid(cx, io.rec, scoring.rf, this_record)) continue;
    if (!score_examinee(cx, scoring, io.rec, io.e, this_record)) continue;
    keep_examinee(cx, d, scoring, &alternatives, io.writer, io.rec, io.e, pc);
  }
}

// A record source of one line that the data pass has read already.
class OneLine : public RecordSource {
 public:
  explicit OneLine(const std::string& line) : line_(line) {}
  bool next_record(std::string& rec) override {
    if (given_) return false;
    given_ = true;
    rec = line_;
    return true;
  }

 private:
  const std::string& line_;
  bool given_ = false;
};

// Blank lines, counted as a read takes them.
class BlankLines : public RecordSource {
 public:
  bool next_record(std::string& rec) override {
    rec.clear();
    return ++taken <= 2;
  }
  int taken = 0;
};

// Whether the data format reads each record from one line of the file: the
// lines a read takes follow from the format and the fields alone.
bool one_line_records(const Layout& format, const RecordFields& rf) {
  ResponseRecord probe(rf);
  BlankLines lines;
  return probe.read(format, lines).ok() && lines.taken == 1;
}

// Records per share of a batch of the pass, and shares per batch and
// thread: a batch of 8192 records on eight threads, of 1024 on one, whose
// records and scores stay in the cache from batch to batch.
constexpr std::size_t kShare = 256, kSharesPerThread = 4;

// One record of a batch: what reading it and, when nothing stops it,
// scoring it gave.  The record and the examinee themselves are made on a
// thread's own buffers; what the pass takes of a scored examinee in order
// is kept apart (see BatchPass::kept_), and the rest is made again from
// the record's line where the pass says more of it.
struct Slot {
  enum class Kind { Bad, Blank, NoWeight, OutOfRange, Exceeds, Scored };
  ReadResult read;
  Kind kind = Kind::Bad;
  Excess excess;
};

// The records of a data file of its own whose format reads one line per
// record, as read_records takes them, in batches: the lines are read in
// order, read through the format and scored on the run's threads (saying
// nothing), then taken in order with every message, stop and count of the
// record at a time, so that what the pass writes and says is the same on
// any number of threads.
class BatchPass {
 public:
  BatchPass(RunContext& cx, const ItemDesign& d, const Scoring& scoring, AlternativeCount& alternatives,
            PassIo& io, PassCounts& pc)
      : cx_(cx), rp_(cx.RUNPAR), d_(d), scoring_(scoring), alternatives_(alternatives), io_(io), pc_(pc),
        most_(rp_.NTAKE > 0 ? rp_.NTAKE : examinee_cap()), threads_(thread_count({"KVQ_THREADS"}, 8)),
        batch_(kShare * kSharesPerThread * static_cast<std::size_t>(threads_)), slots_(batch_), rec_(scoring.rf),
        tally_(alternatives.active() && !scoring.rf.counts), tallies_(batch_ / kShare), defer_(threads_ > 1),
        stride_(static_cast<std::size_t>(ExamineeBlock::stride(io.writer.shape()))),
        records_(new char[(defer_ ? 2 : 1) * batch_ * stride_]), run_(io.writer.file().file()) {
    const ExamineeShape& shape = io.writer.shape();
    e_.reset(shape);
    kept_group_.resize(batch_ * static_cast<std::size_t>(shape.ntest));
    kept_value_.resize(batch_ * static_cast<std::size_t>(shape.ntest));
    kept_sd_.resize(batch_ * static_cast<std::size_t>(shape.ext_post ? shape.ntest : 0));
    kept_weight_.resize(batch_);
  }

  // The whole pass.  Returns the lines read after the one that ended the
  // data (a blank identification), blank ones not counted.
  std::int64_t run() {
    for (int batch = 0;; ++batch) {
      if (processed_ >= most_) {
        write_all();
        pc_.capped = rp_.NTAKE <= 0;
        return 0;
      }
      const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(batch_), most_ - processed_));
      const std::size_t n = read_lines(want);
      char* const framed = records_.get() + (defer_ && batch % 2 == 1 ? batch_ * stride_ : 0);
      score_on_threads(n, framed);
      if (const std::optional<std::int64_t> after = take_in_order(n, framed)) return *after;
      if (n < want) {  // the end of the file
        write_all();
        return 0;
      }
      if (defer_) {
        run_.defer();
      } else {
        run_.write();
      }
    }
  }

 private:
  // Up to `want` lines of the file into the batch; returns how many.
  std::size_t read_lines(std::size_t want) {
    std::size_t n = 0;
    for (; n < want; ++n) {
      if (n == lines_.size()) lines_.emplace_back();
      if (!io_.in.next_record(lines_[n])) break;
    }
    return n;
  }

  // The n records of the batch read and scored on the threads, their
  // master file's records framed from `framed` on; one chunk writes the
  // batch before, when its records were deferred.
  void score_on_threads(std::size_t n, char* framed) {
    const int later = run_.deferred() ? 1 : 0;
    run_chunks(static_cast<int>((n + kShare - 1) / kShare) + later, threads_, [&](ChunkPool& pool) {
      for (int chunk; (chunk = pool.next()) >= 0;) {
        if (chunk < later) {
          run_.write_deferred();
        } else {
          score_share(chunk - later, n, framed);
        }
      }
    });
    run_.check_deferred();
  }

  // One share of the batch on a thread: each record read through the
  // format and, when nothing stops it, scored and framed; then the
  // alternatives of its scored examinees counted with the share.
  void score_share(int c, std::size_t n, char* framed) {
    const std::size_t begin = static_cast<std::size_t>(c) * kShare;
    const std::size_t end = std::min(n, (static_cast<std::size_t>(c) + 1) * kShare);
    ResponseRecord rec(scoring_.rf);
    Examinee e;
    e.reset(io_.writer.shape());
    AlternativeCount::Tally* share = tally_ ? &tallies_[static_cast<std::size_t>(c)] : nullptr;
    if (share != nullptr) share->start(static_cast<std::size_t>(rp_.NTOTAL));
    for (std::size_t k = begin; k < end; ++k) {
      Slot& s = slots_[k];
      if (read_line(k, rec, s, &e)) {
        s.kind = Slot::Kind::Scored;
        io_.writer.frame_examinee(e, framed + k * stride_);
        keep(k, e);
        if (share != nullptr) share->add(scoring_.plan, rec, e);
      }
    }
  }

  // Record k of the batch read from its line into `rec` and, when nothing
  // stops it, scored into `e`: true then, else the slot says what stopped.
  bool read_line(std::size_t k, ResponseRecord& rec, Slot& s, Examinee* scored) const {
    OneLine src(lines_[k]);
    s.read = rec.read(io_.format, src);
    refuse_not_finite(rec, s.read);
    if (!s.read.ok()) {
      s.kind = Slot::Kind::Bad;
    } else if (rec.id_blank()) {
      s.kind = Slot::Kind::Blank;
    } else if (rec.weight <= 0.0f) {
      s.kind = Slot::Kind::NoWeight;
    } else if (!in_range(rp_, rec, scoring_.rf)) {
      s.kind = Slot::Kind::OutOfRange;
    } else if (scored == nullptr) {
      return true;
    } else if (const std::optional<Excess> x = score_quietly(rp_, scoring_, rec, *scored)) {
      s.kind = Slot::Kind::Exceeds;
      s.excess = *x;
    } else {
      return true;
    }
    return false;
  }

  // What the pass takes in order of scored examinee k: his groups, weight
  // and values (and S.D.s), into kept_ and back.
  void keep(std::size_t k, const Examinee& e) {
    const std::size_t nt = e.group.size(), at = k * nt;
    std::copy(e.group.begin(), e.group.end(), kept_group_.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(e.value.begin(), e.value.end(), kept_value_.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(e.post_sd.begin(), e.post_sd.end(), kept_sd_.begin() + static_cast<std::ptrdiff_t>(k * e.post_sd.size()));
    kept_weight_[k] = e.weight;
  }
  void kept(std::size_t k, Examinee& e) const {
    const std::size_t nt = e.group.size(), at = k * nt;
    std::copy_n(kept_group_.begin() + static_cast<std::ptrdiff_t>(at), nt, e.group.begin());
    std::copy_n(kept_value_.begin() + static_cast<std::ptrdiff_t>(at), nt, e.value.begin());
    std::copy_n(kept_sd_.begin() + static_cast<std::ptrdiff_t>(k * e.post_sd.size()), e.post_sd.size(),
                e.post_sd.begin());
    e.weight = kept_weight_[k];
  }

  // The n records of the batch in order, with their messages, stops and
  // counts.  Returns, when a blank identification ends the data there, the
  // lines after it that are not blank.
  std::optional<std::int64_t> take_in_order(std::size_t n, char* framed) {
    const bool stops = std::any_of(slots_.begin(), slots_.begin() + static_cast<std::ptrdiff_t>(n), [](const Slot& s) {
      return s.kind == Slot::Kind::Bad || s.kind == Slot::Kind::Blank;
    });
    AlternativeCount* each = &alternatives_;  // counts record by record
    for (std::size_t k = 0; k < n; ++k) {
      // The alternatives of a share are counted with it unless a record
      // stops the batch (they are then counted one by one, as is a share
      // with a response of more than one character).
      if (k % kShare == 0 && tally_ && !stops) {
        const AlternativeCount::Tally& share = tallies_[k / kShare];
        each = share.plain ? nullptr : &alternatives_;
        if (share.plain) alternatives_.add(share);
      }
      Slot& s = slots_[k];
      if (s.kind != Slot::Kind::Scored && s.kind != Slot::Kind::NoWeight) write_all();
      if (s.kind == Slot::Kind::Bad) stop_bad_record(cx_, "RESPONSE", record_number_, io_.data_name, s.read);
      if (s.kind == Slot::Kind::Blank) {
        pc_.blank_end = true;
        std::int64_t after = 0;
        for (std::size_t m = k + 1; m < n; ++m) {
          after += lines_[m].find_first_not_of(' ') != std::string::npos;
        }
        return after;
      }
      ++pc_.records_read;
      ++processed_;
      const std::int64_t this_record = record_number_++;
      if (s.kind == Slot::Kind::NoWeight) continue;
      if (s.kind == Slot::Kind::OutOfRange) {
        Slot again;
        read_line(k, rec_, again, nullptr);
        groups_and_form_valid(cx_, rec_, scoring_.rf, this_record);
        continue;
      }
      if (s.kind == Slot::Kind::Exceeds) {
        warn_excess(cx_, this_record, s.excess);
        continue;
      }
      // The record and the whole examinee again where the pass says them
      // or counts the alternatives record by record; else what was kept.
      if (pc_.subjects < 2 || (each != nullptr && tally_)) {
        Slot again;
        read_line(k, rec_, again, &e_);
      } else {
        kept(k, e_);
      }
      keep_examinee(cx_, d_, scoring_, each, io_.writer, rec_, e_, pc_, &run_, framed + k * stride_);
    }
    return std::nullopt;
  }

  // Every master file record framed so far onto the file, the deferred
  // ones first.
  void write_all() {
    if (run_.deferred()) {
      run_.write_deferred();
      run_.check_deferred();
    }
    run_.write();
  }

  RunContext& cx_;
  const RUNPAR& rp_;
  const ItemDesign& d_;
  const Scoring& scoring_;
  AlternativeCount& alternatives_;
  PassIo& io_;
  PassCounts& pc_;
  const std::int64_t most_;
  const int threads_;
  const std::size_t batch_;  // records per batch
  // The lines of a batch, and their records: made on the threads when
  // first used.
  std::vector<std::string> lines_;
  std::vector<Slot> slots_;
  // Of each scored examinee: his groups, values and S.D.s (a row of each
  // per record), and his weight.
  std::vector<std::int32_t> kept_group_;
  std::vector<float> kept_value_, kept_sd_, kept_weight_;
  // The record and examinee taken in order.
  ResponseRecord rec_;
  Examinee e_;
  // The alternatives of the examinees scored in each share.
  const bool tally_;
  std::vector<AlternativeCount::Tally> tallies_;
  // The master file's records of the scored examinees of a batch, each in
  // its record's place; written in runs, those of a batch on a thread of the
  // next one (two batches' records, the one being made and the one being
  // written), and all of them before a record that stops the pass or is
  // warned of.
  const bool defer_;
  const std::size_t stride_;
  const std::unique_ptr<char[]> records_;
  RunWriter run_;
  std::int64_t record_number_ = 1, processed_ = 0;
};

// The records of a data file of its own whose format reads one line per
// record, in batches shared among the run's threads (see BatchPass).
// Returns the lines read after the one that ended the data (a blank
// identification), blank ones not counted.
std::int64_t read_batches(RunContext& cx, const ItemDesign& d, const Scoring& scoring,
                          AlternativeCount& alternatives, PassIo& io, PassCounts& pc) {
  return BatchPass(cx, d, scoring, alternatives, io, pc).run();
}

// After the last record: the checks and reports of the pass.
void end_of_data(RunContext& cx, const ItemDesign& d, PassIo& io, const PassCounts& pc,
                 std::int64_t read_ahead) {
  RUNPAR& rp = cx.RUNPAR;
  const FILUNT& fu = cx.FILUNT;
  if (pc.subjects > 0x7fffffff) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** MORE THAN 2147483647 OBSERVATIONS; JOB ABORTED *****')", "");
  }
  rp.NSUBJECT = static_cast<std::int32_t>(pc.subjects);
  if ((pc.blank_end || pc.capped) && fu.DFUNIT != fu.CMDUNIT) {
    report_records_left(
        cx, io.in,
        pc.blank_end ? LayoutText("(/,' **** WARNING  A RECORD WITH A BLANK IDENTIFICATION ENDED THE DATA',/,"
                                  "'      AFTER',I11,' RECORDS;',I11,' FURTHER RECORDS OF THE FILE',/,"
                                  "'      WERE NOT READ ****')")
                     : LayoutText("(/,' **** WARNING  WITHOUT >INPUT TAKE ONLY THE FIRST',I11,' RECORDS',/,"
                                  "'      OF THE DATA ARE READ;',I11,' FURTHER RECORDS OF THE FILE',/,"
                                  "'      WERE NOT USED ****')"),
        pc.records_read, read_ahead);
  }
  if (pc.subjects == 0) {
    stop_with(cx, Route::ListingThenConsole,
              "(' ***** THERE ARE NO VALID OBSERATIONS; JOB ABORTED *****')", "");
  }
  report_observations(cx, io.data_name, pc.records_read, pc.subjects);
  if (rp.EXTPOST) posterior_summary(cx, d, pc.post, pc.weight_sum);
  if (rp.MODEL != 0) report_group_counts(cx, d, pc.group_count);
}

}  // namespace

void RDOBS(RunContext& cx, const Layout& format, const ItemDesign& d, const ItemKeys& keys,
           const std::vector<float>& threshold, const std::vector<float>& dispersion) {
  RUNPAR& rp = cx.RUNPAR;
  const FILUNT& fu = cx.FILUNT;
  const FILNAM& fn = cx.FILNAM;
  const RecordFields rf = RecordFields::of_run(rp, fu.DATATYPE, d.positions);
  ResponseRecord rec(rf);
  const ScoreScale sc = score_scale(d.test_len, threshold, dispersion);

  RecordFile& master = cx.units.records(fu.MFUNIT);
  master.rewind();
  master.file().sum_from_start();  // the stamp of the file, as it is written
  DataFileWriter writer(master, rp.EXTPOST);
  DataFileHeader head = run_data_header(cx, d);
  // A master file that phase 3 deletes at its end serves this run's phases
  // alone: single-subject data go onto it compact (an item's values in one
  // byte).  A file the job keeps has the full layout.
  head.compact = fu.MFDISP < 1 && !rf.counts;
  writer.write_header(head);
  Examinee e;
  e.reset(writer.shape());
  rp.NSUBJECT = 0;

  const ScoringPlan plan(d, keys, rp.NTEST, rp.NGROUP, rp.NFORM);
  const Scoring scoring{d, rf, plan, sc, keys.present[1] && !keys.cell[1].empty(),
                        keys.present[2] && !keys.cell[2].empty()};
  AlternativeCount alternatives(cx);

  // Inline data are records of the command file.
  const std::string& data_name =
      fu.DFUNIT == fu.CMDUNIT || fn.DFNAME.empty() ? fn.CMDNAME : fn.DFNAME;
  PassIo io{format, cx.units.text(fu.DFUNIT), data_name, rec, e, writer};
  PassCounts pc(rp.NTEST, rp.NGROUP);
  std::int64_t read_ahead = 0;
  if (fu.DFUNIT != fu.CMDUNIT && one_line_records(format, rf)) {
    read_ahead = read_batches(cx, d, scoring, alternatives, io, pc);
  } else {
    read_records(cx, d, scoring, alternatives, io, pc);
  }
  master.flush();
  end_of_data(cx, d, io, pc, read_ahead);
}

}  // namespace kvq::p1
