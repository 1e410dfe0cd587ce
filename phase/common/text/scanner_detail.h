// Pieces that the two command scanners share: record reads and echoes, the
// slot layout, keyword look-up, the string reader and number fields with
// their sequences.  Not for use outside the scanners.
#pragma once

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/scanner.h"
#include "common/text/scanner_texts.h"

namespace kvq::common::scan_detail {

inline constexpr Route kRoute = Route::ListingThenConsole;
inline constexpr int kGoOn = -1;  // the scan goes on with the next field

// The character at column i (from 1); a column past the text is blank.
inline char col(std::string_view card, int i) {
  return (i >= 1 && static_cast<std::size_t>(i) <= card.size()) ? card[static_cast<std::size_t>(i - 1)]
                                                                  : ' ';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads the next record into CARD as `lrecl` columns (a shorter record is
// padded with blanks, a longer one cut; a TAB counts as one blank).  False
// at the end of the file, CARD then unchanged; else `cut` tells whether the
// record was cut.
bool read_record(RecordSource& in, std::string& card, int lrecl, bool& cut);

// Compares columns 2 to 4 of a command record, upper-cased and followed by a
// blank, with the names of CMDS in order; the position from 1, or 0.
int match_command(const std::string& card, std::span<const std::string_view> cmds);

// Reads records (the held one first) until a command record: status 0 when
// it is one of CMDS (icmd its position), 3 when it is another command, 2 at
// the end of the file.  With `past_others` other commands are passed over as
// well.  A held record is examined once only.
struct Located {
  int status = 2;
  int icmd = 0;
  int skipped = 0;  // records without ">" in column 1
};
Located locate(std::string& card, std::span<const std::string_view> cmds, bool held,
               RecordSource& in, int lrecl, bool past_others, bool& cut);

// Pads or cuts CARD to `lrecl` columns; a record that was longer is noted
// in `cut`.
void fit_record(std::string& card, int lrecl);
inline void fit_record(std::string& card, int lrecl, bool& cut) {
  if (card.size() > static_cast<std::size_t>(std::max(lrecl, 0))) cut = true;
  fit_record(card, lrecl);
}

// Writes CARD's `lrecl` columns through `layout` (one A1 per column).
void echo(ScanWork& w, Report& out, const std::string& card, int lrecl,
          LayoutText layout);

// The kind codes and slot bounds of one call: keyword k (0-based) owns
// first[k]..last[k]; returns the first positional slot.  Mode 2 gives every
// keyword one slot.
int lay_out_slots(ScanWork& w, int nkey, std::span<const int> nsub, bool one_each);

// The compare key of a word: its first `nchar` characters, blank-padded to 8.
std::string compare_key(std::string_view word, int nchar);
// The keyword (0-based) whose entry equals `key` on all 8 characters; -1 if none.
int find_keyword(std::span<const std::string_view> keys, int nkey, std::string_view key);
// A word's first 8 characters, blank-padded.
std::string name8(std::string_view word);

// Writes one blank-padded 8-character cell.
void put_name(ScanSlots& slots, int s, std::string_view name);

// The string reader: CARD holds an apostrophe at `icol`; the string goes to
// the cells from s0 on, at most up to `bound`.  A string open at the end of
// a record goes on in column 1 of the next, unless the record was cut there
// (the cut message, status 100).
struct StringRead {
  int status = 0;    // 11 at "," or a blank, 12 at ";" or "/", 13 at ")", 2, 10, 100
  int col = 0;       // column of the terminator
  int last_slot = 0; // the string's last cell
  bool skip_comma = false;
};
StringRead read_string(ScanWork& w, std::string& card, int icol, int s0, int bound,
                       ScanSlots& slots, RecordSource& in, Report& out, int lrecl,
                       LayoutText overflow_layout);

// A number field: a single number, a sequence first(step)last or a
// repetition value(0)count.
struct NumberField {
  double first = 0, step = 0, last = 1;
  int kind = kKindInteger;
  bool sequence = false;
  int status = 0;  // terminator of the last number read: 0, 3, 4 or 10
  int iend = 0;    // its column
};
// False after an illegal character (the number reader's message written).
bool read_number_field(Report& out, std::string_view card, int col, int lrecl,
                       NumberField& f);

// What one call of either scanner starts with: its arguments and the checks
// on entry that both scanners make.
class ScanCall {
 public:
  ScanCall(ScanWork& w, std::string& card, int nchar, std::span<const std::string_view> keys,
           std::span<const int> nsub, ScanSlots& slots, RecordSource& in, Report& out, int lrecl,
           int mode)
      : w_(w), card_(card), nchar_(nchar), keys_(keys), nsub_(nsub), slots_(slots), in_(in),
        out_(out), lrecl_(lrecl), mode_(mode), phase3_(w.build == ScanBuild::Phase3) {}

 protected:
  void say(LayoutText layout, std::initializer_list<Arg> args = {}) {
    out_.say(kRoute, layout, args);
  }
  // The illegal-character message (the character upper-cased); status 100.
  int illegal(char c, int column);
  int nvals() const { return slots_.size(); }
  // The keywords of this call: none in mode 3, and none after the count
  // message when mode 1 is given more than 100.  Mode 1 takes the
  // strict-bounds request; modes 2 and 3 keep the last one.
  void take_keywords(int istat_in, LayoutText constants_layout);
  // A record length outside 4 to 255 is reported and 80 used.
  void check_lrecl();
  // A compare length outside 1 to 8 (with keywords) is reported and 4 used.
  void check_nchar();
  // The column where the fields begin, after a command record's name; or the
  // status that ends the scan there (0: no fields, 100: no blank after the name).
  int find_fields(int& column);
  // The constants message; when the word it met ran up to the last column
  // of a cut record, the line that says so.  Status 100.
  int no_constant_room(LayoutText constants_layout) {
    say(constants_layout);
    if (!cut_word_.empty()) say(text::kWordCut, {cut_word_, lrecl_});
    return 100;
  }
  // Notes the word just read (`end`: the column after it): kept when it
  // runs up to column `lrecl_` of a record that was cut there, else
  // forgotten.  A record read afterwards forgets it too.
  void note_word_end(const std::string& word, int end) {
    if (end > lrecl_ && w_.cut) {
      cut_word_ = word;
    } else {
      cut_word_.clear();
    }
  }

  // ---- a keyword given again ----
  // At each KEY=: when keyword k already holds values of an earlier giving,
  // the note on what becomes of the later ones waits for the first of them.
  void note_given(int k, std::string_view word);
  bool given_again(int k) const { return k >= 0 && again_ == k; }
  // The note, at the first later value: `full` when no slot is left for it,
  // `first_stands` when a string is passed over.
  void say_given_again(bool full, bool first_stands = false);
  // Keyword k was given a list in parentheses.
  void note_list(int k);
  // A string given again, outside parentheses, to a keyword whose earlier
  // value is a string given outside parentheses (a file name, a label): the
  // first string stands; the later one is read and passed over.
  bool string_given_again(int k, bool in_list) const;
  // Reads the string at `icol` into cells of its own and passes it over,
  // with the note; the read's outcome as read_string gives it.
  StringRead pass_over_string(int icol, LayoutText overflow_layout);

  ScanWork& w_;
  std::string& card_;
  int nchar_;
  std::span<const std::string_view> keys_;
  std::span<const int> nsub_;
  ScanSlots& slots_;
  RecordSource& in_;
  Report& out_;
  int lrecl_;
  int mode_;
  bool phase3_;
  int nkey_ = 0;
  std::string cut_word_;  // see note_word_end
  int again_ = -1;          // see note_given
  std::string again_word_;
  int again_before_ = 0;
  std::vector<unsigned char> listed_;  // see note_list
};

// Calls `store(v)` for each value of the field in turn, in 64-bit reals,
// until the field ends or `store` returns false.
template <class Store>
void for_each_value(const NumberField& f, Store&& store) {
  if (!f.sequence) {
    store(f.first);
    return;
  }
  double v = f.first;
  double n = 1;
  for (;;) {
    if (f.step == 0) {
      if (n > f.last) return;
    } else if (f.step > 0) {
      if (v > f.last) return;
    } else if (v < f.last) {
      return;
    }
    if (!store(v)) return;
    if (f.step == 0) n += 1;
    v += f.step;
  }
}

}  // namespace kvq::common::scan_detail
