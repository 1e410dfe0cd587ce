// The interface file stem.T99 as phase 2 leaves it for phase 3 (layout B).
//
// Phase 2 reads layout A (interface_file.h, interface_tables.h) and, after
// its calibration, rewinds the file and writes these six records; phase 3
// reads them back through the same structs.
//
// Telling the layouts apart: the first record of layout A is 2960 bytes
// long, that of layout B 904 bytes; each reader checks the first record's
// length before it takes any field, so a file of the other layout (phase 2
// run twice, or phase 3 before phase 2) is refused as missing, not read
// into the wrong fields.
//
// The records:
//   B1  26 integers: master, calibration, item parameter, score and POS
//       units; the same files' dispositions; NTEST, NTOTAL, NIDCHAR, NPARM,
//       NSU, NWGHT, NMAIN, NFORM, the pointers of the subtest lengths, the
//       subtest names and the model codes, NGROUP, the model type, the
//       pointer of the variant flags, the command unit, the phase-3 listing
//       unit; the title (160 characters); five names (master, calibration,
//       item parameter, score, POS files)
//   B2  as record A2 (save-file names, flags and units)
//   B3  11 names: command file, phase-3 listing, .T02 .T03 .T14 .T97 .T88
//       .T96 .T98 .T94 .T95
//   B4  as record A3 (the two counters, lengths, model codes, names, variant
//       flags)
//   B5  NALT, sample size, normal metric (L), first omit flag (L), lowest and
//       highest quadrature point (R), NGROUP x NTOTAL, NITEMS, second omit
//       flag (L)
//   B6  the SEL values (NMAIN), item taken by group (NGROUP x NTOTAL L),
//       form positions (NFORM x NTOTAL), per-item integers (NTOTAL),
//       covariance-record counts (NTEST), >ITEMS numbers and names (NITEMS),
//       group names (NGROUP), some main test selected (L), reference group,
//       personal (L), calibration requested (L; the .T03 and .T94 records are
//       there to read when it is true), external posteriors (L), the Rasch
//       slope divisor and threshold shift of the last main test (D; for the
//       listing only: the .T03 and .T94 records already stand on the final
//       scale), RAS given (L), the number of main tests with a Rasch scale
//       (0 without RAS, else NMAIN) and their slope divisors and threshold
//       shifts (D each, one table after the other);
//       the seal of the names and the sums of the data and command files;
//       the number of lines of the item parameter file and their sums.
//
// Every record ends with its sum (record_file.h, Seal::Records).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/formats/interface_file.h"
#include "common/files/record_file.h"

namespace kvq::common::t99 {

struct RecordB1 {
  std::int32_t MFUNIT = 0, CFUNIT = 0, IFUNIT = 0, SFUNIT = 0, POSUNIT = 0;
  std::int32_t MFDISP = 0, CFDISP = 0, IFDISP = 0, SFDISP = 0, POSFLAG = 0;
  std::int32_t NTEST = 0, NTOTAL = 0, NIDCHAR = 0, NPARM = 0, NSU = 0, NWGHT = 0;
  std::int32_t NMAIN = 0, NFORM = 0;
  std::int32_t TESTLEN_ptr = 0, TESTNAME_ptr = 0, TESTCODE_ptr = 0;
  std::int32_t NGROUP = 0, MODEL = 0, VARFLAG_ptr = 0;
  std::int32_t CMDUNIT = 5, LIST3 = 57;
  std::string TITLE;  // 160 bytes
  std::string MFNAME, CFNAME, IFNAME, SFNAME, POSNAME;

  static constexpr std::size_t kBytes = 26 * 4 + 160 + 5 * 128;  // 904
};

using RecordB2 = RecordA2;

struct RecordB3 {
  std::string CMDNAME, PH3NAME;
  std::string T02, T03, T14, T97, T88, T96, T98, T94, T95;
};

using RecordB4 = RecordA3;

struct RecordB5 {
  std::int32_t NALT = 0, NCALIB = 0;
  bool NORMET = true, OMITRECIP = false;
  float QLOW = 0.0f, QHIGH = 0.0f;
  std::int32_t NGROUP_NTOTAL = 0, NITEMS = 0;
  bool OMITASYMP = false;
};

// The counts that size record B6 (from B1 and B5).
struct SizesB {
  std::int32_t NMAIN = 0, NGROUP = 1, NTOTAL = 0, NFORM = 1, NTEST = 0, NITEMS = 0;
};

struct RecordB6 {
  std::vector<std::int32_t> SEL;        // NMAIN
  std::vector<std::int32_t> TAKEN;      // NGROUP x NTOTAL logicals (-1/0)
  std::vector<std::int32_t> FORMPOS;    // NFORM x NTOTAL
  std::vector<std::int32_t> ITEMINT;    // NTOTAL
  std::vector<std::int32_t> COVCOUNT;   // NTEST
  std::vector<std::int32_t> ITEMNUM;    // NITEMS
  std::vector<std::string> ITEMNAME;    // NITEMS, 8 characters
  std::vector<std::string> GROUPNAME;   // NGROUP, 8 characters
  bool SELECTED = false;
  std::int32_t REF = 1;
  bool PERSONAL = false;
  bool CALIBRATED = false;
  bool EXTPOST = false;
  double RASCH_DIVISOR = 0.0, RASCH_SHIFT = 0.0;
  bool RASCH = false;
  // Under RAS, per main test, the scale its items were put on: the slope
  // divisor GM and threshold shift MB (a threshold b became GM (b - MB), so
  // an ability x of the calibration stands at GM (x - MB)); 1 and 0 for a
  // test the conventions left as it was.  Empty without RAS.
  std::vector<double> TEST_GM, TEST_MB;
  // As at the end of record A5: the seal of the name fields (B1, B2, B3;
  // write_interface_b sets it) and the sums of the master and calibration
  // data files.
  std::int32_t NAMESEAL = 0, MFSUM = 0, CFSUM = 0, CMDSUM = 0;
  // The sums of the item parameter file's lines as phase 2 left it
  // (item_param_file.h, line_sums): a count, then the sums.
  std::vector<std::int32_t> IFSUMS;

  bool fits(const SizesB& n) const;
};

std::int32_t names_seal(const RecordB1& b1, const RecordB2& b2, const RecordB3& b3);

struct InterfaceB {
  RecordB1 b1;
  RecordB2 b2;
  RecordB3 b3;
  RecordB4 b4;
  RecordB5 b5;
  RecordB6 b6;

  SizesB sizes() const {
    return {b1.NMAIN, b1.NGROUP, b1.NTOTAL, b1.NFORM, b1.NTEST, b5.NITEMS};
  }
};

void put(RecordOut& out, const RecordB1& r);
void put(RecordOut& out, const RecordB3& r);
void put(RecordOut& out, const RecordB5& r);
// A table not sized for `n` is our own bug: std::invalid_argument.
void put(RecordOut& out, const RecordB6& r, const SizesB& n);

void take(RecordIn& in, RecordB1& r);
void take(RecordIn& in, RecordB3& r);
void take(RecordIn& in, RecordB5& r);
void take(RecordIn& in, RecordB6& r, const SizesB& n);

// The mark of the layouts: the length of the first record.
inline bool is_layout_a(const RecordIn& first) { return first.size() == RecordA1::kBytes; }
inline bool is_layout_b(const RecordIn& first) { return first.size() == RecordB1::kBytes; }

// While phase 2 rewrites files that a new run of it would read (the item
// parameter file), the interface file holds only this record: a phase 2
// stopped or killed on the way leaves a file that every phase refuses,
// rather than a layout A that would start from half-written estimates.
inline constexpr std::string_view kPhase2Running = "PHASE 2 RUNNING ";
inline bool is_phase2_running(const RecordIn& first) {
  return first.size() == kPhase2Running.size();
}
void write_phase2_running(RecordFile& file);

// Writes the six records in order at the file's position.
void write_interface_b(RecordFile& file, const InterfaceB& f);

enum class InterfaceRead { Ok, Missing, WrongLayout, Damaged, Interrupted };
// Reads the six records from the start of the file.  Interrupted when it
// holds the record of a phase 2 that did not end, WrongLayout when the
// first record is not layout B's, Damaged when a record is cut short or
// shorter than its fields.
// `record`, when given, gets the record at fault (from 1) on Damaged.
InterfaceRead read_interface_b(RecordFile& file, InterfaceB& f, std::int64_t* record = nullptr);

}  // namespace kvq::common::t99
