// The interface file stem.T99 as phase 1 leaves it for phase 2.
//
// Phase 1 writes its run state here once, after its body has finished;
// phase 2 reads it back record by record.  Both go through these structs, so
// the two programs cannot disagree on a field's place or size.  The records
// are unformatted sequential records (record_file.h): 4-byte integers,
// logicals as -1/0, IEEE reals, text fields at their fixed length; each
// record ends with its sum (record_file.h, Seal::Records).
//
// Name fields are 128 bytes.  A name that the run never set (the save files
// when no >SAVE command is read) is written with every byte 0; a reader
// takes an all-zero or all-blank name as absent (name_given()).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/record_file.h"

namespace kvq::common::t99 {

inline constexpr std::size_t kNameLength = 128;
inline constexpr std::size_t kTitleLength = 160;  // two lines of 80 columns, 40 words of 4

// True when `name` holds anything but blanks and NULs.
bool name_given(std::string_view name);

// Record A1: units, scratch names, dispositions, counts, title and file names.
struct RecordA1 {
  std::int32_t DFUNIT = 0, MFUNIT = 0, CFUNIT = 0, IFUNIT = 0, SFUNIT = 0, POSUNIT = 0;
  std::array<std::string, 11> scratch;  // stem.T02 ... stem.T99
  std::int32_t DATATYPE = 0, MFDISP = 0, CFDISP = 0, IFDISP = 0, SFDISP = 0, POSFLAG = 0;
  std::int32_t NTEST = 0, NTOTAL = 0, NIDCHAR = 0, NPARM = 0, NSUBJECT = 0, NWGHT = 0;
  std::int32_t NGROUP = 0, NFORM = 0;
  std::int32_t TESTLEN_ptr = 0, TESTNAME_ptr = 0;  // workspace pointers (IW, CW8)
  std::int32_t reserved1 = 0, reserved2 = 0;
  std::int32_t CMDUNIT = 5, LIST1 = 55, LIST2 = 56, LIST3 = 57;
  std::string TITLE;  // 160 bytes
  std::string DFNAME, MFNAME, CFNAME, IFNAME, SFNAME, POSNAME;
  std::string CMDNAME, PH1NAME, PH2NAME, PH3NAME;

  static constexpr std::size_t kBytes = 6 * 4 + 11 * 128 + 22 * 4 + 160 + 10 * 128;  // 2960
};

// Record A2: the save files of the later phases.  Names and flags run COV,
// EXP, TST, GRA, DRI, DIF, PDI; the units run COV, EXP, TST, GRA, DIF, PDI,
// DRI.  The struct keeps each file's three fields together; the writer and
// reader put them in the file's order.
struct SaveFile {
  std::string name;  // empty: never set (written as NULs)
  std::int32_t flag = 0;
  std::int32_t unit = 0;
};
struct RecordA2 {
  SaveFile COV, EXP, TST, GRA, DRI, DIF, PDI;
  static constexpr std::size_t kBytes = 7 * 128 + 14 * 4;  // 952
};

// Record A3: the subtest tables.
struct RecordA3 {
  std::int32_t NUMNEXT = 0;   // after TESTLEN was taken: 10 + NTEST
  std::int32_t CHARNEXT = 0;  // after TESTNAME was taken: 11 + 2 NTEST
  std::vector<std::int32_t> TESTLEN, P3FLAG;
  std::vector<std::string> TESTNAME;  // 8 characters each
  std::vector<std::int32_t> VARFLAG;
  static std::size_t bytes(std::int32_t ntest) { return 8 + 20 * static_cast<std::size_t>(ntest); }
};

// A variant flag of 1 says that the test is followed by its variant test:
// every flag is 0 or 1, the main tests and the flagged ones make up every
// test, and the last test is not flagged (no test follows it).
bool variants_fit(const std::vector<std::int32_t>& flags, std::int32_t ntest, std::int32_t nmain);

// The seal over name fields: a field changed after it was written (by hand,
// by damage) no longer gives the seal.  Trailing blanks and NULs do not count.
std::int32_t seal_names(std::initializer_list<std::string_view> names);
std::int32_t names_seal(const RecordA1& a1, const RecordA2& a2);

// A sum over a file's bytes, never 0; 0 when the file cannot be read.
std::int32_t file_sum(const std::string& path);

// Record A4.
struct RecordA4 {
  std::int32_t NALT = 0, NCALIB = 0;
  bool NORMET = true, OMITRECIP = false;
  float AREAL1 = 0.0f, AREAL2 = 0.0f;
  bool VARTEST = false;
  static constexpr std::size_t kBytes = 28;
};

// Record A5.  It ends with the seal of the file's name fields, the sums
// of the master and calibration data files that the run leaves (0: no such
// file) and the sum of the command file as phase 1 read it, so that a later
// phase knows the names, the data and the command text for the job's.
struct RecordA5 {
  std::int32_t MODEL = 0, NTERMS = 1, NMAIN = 0, NITEMS = 0;
  bool PERSONAL = false, EXTPOST = false, OMITASYMP = false;
  std::int32_t NAMESEAL = 0, MFSUM = 0, CFSUM = 0, CMDSUM = 0;
  static constexpr std::size_t kBytes = 44;
};

// Record A6: the item, form and group tables.  Tables of two indices are
// stored with their first index running fastest.
struct RecordA6 {
  std::vector<double> MIDPOW;          // NGROUP x NGROUP: powers of the DRIFT midpoints
  std::vector<std::int32_t> INGRP;     // NGROUP x NTOTAL logicals: group g takes item i
  std::vector<std::int32_t> FORMPOS;   // NTOTAL x NFORM: location of item i in form f
  std::vector<std::int32_t> ITEMNUM;   // NTOTAL: >ITEMS number of each subtest item
  std::vector<std::int32_t> INUM;      // NITEMS: the >ITEMS numbers
  std::vector<std::string> INAME;      // NITEMS names of 8 characters
  std::vector<std::string> GROUPNAME;  // NGROUP names of 8 characters
  std::vector<std::int32_t> ITEMFIX;   // NTOTAL logicals: the item is fixed
  // The sums of the item parameter file's lines as phase 1 left it
  // (item_param_file.h, line_sums): a count, then the sums.
  std::vector<std::int32_t> IFSUMS;
  // The bytes before IFSUMS.
  static std::size_t bytes(std::int32_t ngroup, std::int32_t ntotal, std::int32_t nform,
                           std::int32_t nitems);
};

// Record A7, written only for the DIF model (MODEL 2: NGROUP x NTOTAL reals,
// the group index fastest) and the DRIFT model (MODEL 3: three tables of
// NTOTAL doubles).
struct RecordA7 {
  std::vector<float> DIFPAR;
  std::vector<double> DRIFTA, DRIFTB, DRIFTC;
};
inline bool has_a7(std::int32_t model) { return model == 2 || model == 3; }

struct InterfaceHead {
  RecordA1 a1;
  RecordA2 a2;
  RecordA3 a3;
  RecordA4 a4;
  RecordA5 a5;
};

// The bytes of each record, as written to the file.
void put(RecordOut& out, const RecordA1& r);
void put(RecordOut& out, const RecordA2& r);
void put(RecordOut& out, const RecordA3& r);
void put(RecordOut& out, const RecordA4& r);
void put(RecordOut& out, const RecordA5& r);
void put(RecordOut& out, const RecordA6& r);
void put(RecordOut& out, const RecordA7& r, std::int32_t model);

// Reading back: A3 needs NTEST from A1.  The stream's ok() turns false when
// a record is shorter than its fields.
void take(RecordIn& in, RecordA1& r);
void take(RecordIn& in, RecordA2& r);
void take(RecordIn& in, RecordA3& r, std::int32_t ntest);
void take(RecordIn& in, RecordA4& r);
void take(RecordIn& in, RecordA5& r);
// A6 by NGROUP, NTOTAL, NFORM (A1) and NITEMS (A5); A7 by MODEL (A5).
void take(RecordIn& in, RecordA6& r, std::int32_t ngroup, std::int32_t ntotal, std::int32_t nform,
          std::int32_t nitems);
void take(RecordIn& in, RecordA7& r, std::int32_t model, std::int32_t ngroup, std::int32_t ntotal);

}  // namespace kvq::common::t99
