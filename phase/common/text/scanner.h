// The command scanners: how the phase programs read the keyword commands of
// the command file.
//
// Two pairs of routines share this header:
//   FIND / SCAN     the locator and keyword scanner of command records held as
//                   text (phases 1 and 3; phase 3's build differs in two
//                   messages and in how it treats an unknown keyword);
//   FINDA / SCANA   the locator and keyword scanner of records held as single
//                   characters (phases 2 and 3).
// A command reader presets its defaults in the value slots, locates its
// command with FIND and reads it with SCAN on the same record buffer; the
// scanner sets every kind code to 0 and then writes only the slots for which
// the command gives a value.  Every echo line and message goes to the listing
// and then, in the same layout, to the console.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"

namespace kvq::common {

// Kind codes of a value slot.
inline constexpr std::int32_t kKindAbsent = 0;
inline constexpr std::int32_t kKindName = 1;
inline constexpr std::int32_t kKindInteger = 2;
inline constexpr std::int32_t kKindReal = 3;
inline constexpr std::int32_t kKindSwitch = 4;  // keyword given without a value
// A string over n cells has the kind -n in its first cell.

// The caller's value slots, numbered 1 to size(): a number, an 8-character
// cell and a kind code per slot.  NVALS of the scan is size().
struct ScanSlots {
  explicit ScanSlots(int nvals = 0)
      : VALUE(static_cast<std::size_t>(nvals > 0 ? nvals : 0), 0.0),
        CVAL(VALUE.size() * 8, ' '),
        KIND(VALUE.size(), 0) {}

  std::vector<double> VALUE;
  std::vector<char> CVAL;  // 8 characters per slot, one after another
  std::vector<std::int32_t> KIND;

  int size() const { return static_cast<int>(VALUE.size()); }
  double& value(int s) { return VALUE.at(static_cast<std::size_t>(s - 1)); }
  double value(int s) const { return VALUE.at(static_cast<std::size_t>(s - 1)); }
  std::int32_t& kind(int s) { return KIND.at(static_cast<std::size_t>(s - 1)); }
  std::int32_t kind(int s) const { return KIND.at(static_cast<std::size_t>(s - 1)); }
  // The 8 characters of slot s.
  std::string_view name(int s) const { return text(s, 1); }
  // `ncells` cells from slot s as one text (a 128-character file name is 16 cells).
  std::string_view text(int s, int ncells) const;
  // Presets `ncells` cells from slot s with `t`, blank-padded (a default).
  void set_text(int s, int ncells, std::string_view t);
};

// A read number truncated toward zero to a 32-bit integer, as the command
// readers take their counts, units and codes; false (and `out` unchanged)
// when the value is not a number or lies outside the 32-bit range, so that
// the reader can refuse it with its own message.
bool truncate_to_int32(double v, std::int32_t& out);

// The number in slot `slot` as a reader takes it.  A slot that the command
// gave text instead keeps its preset value, and the listing and the console
// say that keyword `key` got its default; the words NAN, INF and INFINITY are
// refused as numbers out of range: the scan error line is written and
// nothing returned, for the reader to stop with its own message.
std::optional<double> number_in_slot(Report& out, const ScanSlots& s, int slot,
                                     std::string_view key);

// The first value slot of keyword k (from 1) when the keywords own `nsub`
// slots each (a count below 1 counts as 1, as SCAN lays them out).
constexpr int first_slot(std::span<const int> nsub, int k) {
  int s = 1;
  for (int i = 1; i < k; ++i) {
    const int n = nsub[static_cast<std::size_t>(i - 1)];
    s += n < 1 ? 1 : n;
  }
  return s;
}

// Passes records through from the command file and keeps those read since
// the command record, so that a reader can look at the text as written (the
// scanners upper-case what they store).
class RecordingSource final : public RecordSource {
 public:
  RecordingSource(RecordSource& in, const std::string& command_record)
      : in_(in), seen_{command_record} {}
  bool next_record(std::string& rec) override {
    if (!in_.next_record(rec)) return false;
    seen_.push_back(rec);
    return true;
  }
  const std::vector<std::string>& seen() const { return seen_; }

 private:
  RecordSource& in_;
  std::vector<std::string> seen_;
};

// Which program's build of the scanners a run uses.  SCAN treats Phase3 as
// phase 3's build and anything else as phase 1's; SCANA treats Phase3 as
// phase 3's copy and anything else as phase 2's.
enum class ScanBuild : std::uint8_t { Phase1, Phase2, Phase3 };

// The scanners' work areas, owned by the run.  Only the strict-bounds
// setting lives from one call to the next (a mode-1 call sets it, modes 2 and
// 3 inherit it); the rest is set up anew by every call.
struct ScanWork {
  ScanBuild build = ScanBuild::Phase1;
  bool strict = false;
  std::vector<int> first;  // first slot of each keyword
  std::vector<int> last;   // last slot of each keyword
  std::vector<int> next;   // next slot of each keyword
  std::vector<Arg> echo;   // one argument per column of an echoed record
  // The record last read ran past its last column and was cut there: a
  // string still open at the cut is refused, not continued on the next record.
  bool cut = false;
};

// ---- single values and characters -----------------------------------

// "a" to "z" become "A" to "Z"; every other character is left as it is.
char UPCASE(char c);
inline char UPCASA(char c) { return UPCASE(c); }

// Stores `c`, upper-cased, at position `p` (from 1) of a run of cells.
void PUTCH(std::span<char> cells, char c, int p);

// Splits a label of 8 characters: PREFIX gets the characters before its first
// digit (blank-padded to 8) and NPRE their number; IERR is 1 when the label
// holds no digit (NPRE is then left as it was).
void GETNAM(std::string_view LABEL, std::string& PREFIX, int& NPRE, int& IERR);

// Reads the number that begins at column ICOL of CARD (columns up to LRECL;
// a column past the end of CARD counts as blank).  ITYPE 2 integer, 3 real;
// IEND the column where the number ended; ISTAT 0 at ",", blanks or the end,
// 3 at ";" or "/", 4 at ")", 10 at "(" (only when LPAREN is 0), 1 after an
// illegal character (message written, VAL undefined).
void SCNUM(Report& out, std::string_view CARD, int ICOL, double& VAL, int& ITYPE,
           int& IEND, int LPAREN, int& ISTAT, int LRECL);
inline void SCNUMA(Report& out, std::string_view CARD, int ICOL, double& VAL,
                   int& ITYPE, int& IEND, int LPAREN, int& ISTAT, int LRECL) {
  SCNUM(out, CARD, ICOL, VAL, ITYPE, IEND, LPAREN, ISTAT, LRECL);
}

// ---- the lists of a command, expanded as the scanners expand them ----
// The front end expands the lists it reads through these too, so that it
// takes from a command the values the phases take.

// A label sequence first(step)last, as SCAN reads it: the first label's
// prefix (its characters before the first digit) and number, and the step.
struct LabelStart {
  std::string prefix;
  int npre = 0;
  double first_value = 0;
  long first = 0, step = 1;
};
// Each returns 0, or the scan's status after writing its message: 755 a
// label without a number, 757 a number or step out of range (the step 1 to
// 1000, numbers below 100000, the labels at most 8 characters), 720 no
// label or more than `room`, 100 an illegal character.
int label_start(Report& out, std::string_view first, LabelStart& start);
int label_step(Report& out, LabelStart& start, double step);
// The labels up to the number of `last_word` (its prefix is not looked at),
// written with as many digits as that number has.
int label_finish(Report& out, const LabelStart& start, std::string_view last_word, long room,
                 std::vector<std::string>& labels);

// The values of one number field written on its own, without blanks: a
// number ("2.5"), a sequence first(step)last ("-19.4872(2.0513)-13.3333",
// the step added in double precision until the value passes the last one)
// or a repetition value(0)count.  `kind` is the kind of the first number
// (kKindInteger or kKindReal), as SCAN stores every value of the field.
// False (messages to `out`) when the text is not one such field, when a
// sequence runs away from its last value, or when it holds more than `most`
// values.
struct FieldValues {
  std::vector<double> values;
  std::int32_t kind = kKindInteger;
  bool too_many = false;
};
bool number_field_values(Report& out, std::string_view text, std::size_t most, FieldValues& f);

// ---- command records held as text -----------------------------------

// Reads records of the command file until one has ">" in column 1 and
// compares its three letters with CMDS (entries "GLO " and the like; the
// first four characters count, blank-padded).  ISTAT 0 found (ICMD its
// position from 1), 2 end of file, 3 a command not in CMDS (left in CARD).
// IFLAG 10 examines the record already in CARD first.  Skipped records are
// counted in one warning.  With no names it returns at once, setting nothing.
// `work`, when given, learns whether the record left in CARD was cut.
void FIND(Report& out, std::string& CARD, std::span<const std::string_view> CMDS,
          int& ICMD, int IFLAG, int& ISTAT, RecordSource& in, int LRECL = 80,
          ScanWork* work = nullptr);

// Scans the command in CARD (modes 1 and 2; mode 3 reads its record itself)
// and its continuation records into `slots`.  KEYS: the keyword table (up to
// 8 characters an entry; NKEY is its size), NSUB: slot counts (mode 1).
// ISTAT in: 25 asks for strict bounds (mode 1); out: 0 read, 2 end of file,
// 10 a command record where the command was to go on (left in CARD), 25 a
// keyword's slots overflowed under strict bounds, 100 an error, 720, 752, 755,
// 757 errors of a label sequence.  Phase 1's build stops the phase
// (PhaseStop without a stop text) on a keyword that is not in the table.
void SCAN(ScanWork& work, std::string& CARD, int NCHAR,
          std::span<const std::string_view> KEYS, std::span<const int> NSUB,
          ScanSlots& slots, int& ISTAT, RecordSource& in, Report& out,
          int LRECL = 80, int MODE = 1);

// ---- command records held as single characters ----------------------

// Reads records until one has ">" in column 1 followed by one of the names
// of CMDS; other records and other commands are passed over without a
// message.  ISTAT 0 found, 2 end of file.  IFLAG 10 examines the record
// already in CARD first.  `work` as for FIND.
void FINDA(std::string& CARD, std::span<const std::string_view> CMDS, int& ICMD,
           int IFLAG, int& ISTAT, RecordSource& in, int LRECL = 80, ScanWork* work = nullptr);

// The single-character twin of SCAN (no label sequences, no stop).
void SCANA(ScanWork& work, std::string& CARD, int NCHAR,
           std::span<const std::string_view> KEYS, std::span<const int> NSUB,
           ScanSlots& slots, int& ISTAT, RecordSource& in, Report& out,
           int LRECL = 80, int MODE = 1);

}  // namespace kvq::common
