// The interface file's item, form and group tables: records A6 and A7 of the
// layout that phase 1 leaves for phase 2 (after records A1 to A5 of
// interface_file.h).  Phase 1 writes them, phase 2's body reads them, both
// through these structs.
//
//   A6  NGROUP x NGROUP doubles      drift midpoint powers (column g: group g;
//                                    under the models 0 to 2 the first row 1.0,
//                                    the rest 0)
//       NGROUP x NTOTAL logicals     item taken by group (group fastest)
//       NFORM x NTOTAL integers      form position table
//       NTOTAL integers              per-item integers
//       NITEMS integers              >ITEMS numbers
//       NITEMS texts of 8            >ITEMS names
//       NGROUP texts of 8            group names
//       NTOTAL logicals              >TEST FIX flags, one per item of the run
//   A7  model type 2 only: NGROUP x NTOTAL reals (DIF starting intercepts,
//       group fastest); model type 3 only: three sets of NTOTAL doubles
//       (drift tables); no record for the other models.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/record_file.h"

namespace kvq::common::t99 {

// The counts that size records A6 and A7 (from records A1 and A5).
struct TableSizes {
  std::int32_t NGROUP = 1, NTOTAL = 0, NFORM = 1, NITEMS = 0;
};

struct RecordA6 {
  std::vector<double> DRIFTPOW;         // NGROUP x NGROUP
  std::vector<std::int32_t> TAKEN;      // NGROUP x NTOTAL logicals (-1/0)
  std::vector<std::int32_t> FORMPOS;    // NFORM x NTOTAL
  std::vector<std::int32_t> ITEMINT;    // NTOTAL
  std::vector<std::int32_t> ITEMNUM;    // NITEMS
  std::vector<std::string> ITEMNAME;    // NITEMS, 8 characters each
  std::vector<std::string> GROUPNAME;   // NGROUP, 8 characters each
  std::vector<std::int32_t> FIXFLAG;    // NTOTAL logicals (-1/0)

  // Every table sized for `n` with neutral contents: design column
  // (1, 0, ...) per group, every item taken by every group, zeros, blank names.
  void reset(const TableSizes& n);
  // True when every table has the size `n` gives it.
  bool fits(const TableSizes& n) const;
};

struct RecordA7 {
  std::vector<float> DIFINT;                 // model 2: NGROUP x NTOTAL
  std::array<std::vector<double>, 3> DRIFT;  // model 3: NTOTAL each
};

// A6 is written whole; a table not sized for `n` is our own bug
// (std::invalid_argument, nothing written).
void put(RecordOut& out, const RecordA6& r, const TableSizes& n);
void take(RecordIn& in, RecordA6& r, const TableSizes& n);

// A7 exists for model types 2 and 3 only.
bool has_record_a7(std::int32_t model);
void put(RecordOut& out, const RecordA7& r, std::int32_t model, const TableSizes& n);
void take(RecordIn& in, RecordA7& r, std::int32_t model, const TableSizes& n);

}  // namespace kvq::common::t99
