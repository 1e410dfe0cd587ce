// The item tables of phase 1 that live outside the workspace: one entry per
// subtest item position (the NTOTAL items of all subtests, subtest after
// subtest in the order of TESTLEN), and the form, group and model tables.
// They are made at their exact sizes once >INPUT has given the counts.
// Tables of two indices are stored with their first index running fastest.
// Flags are 4-byte logicals (true -1, false 0).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kvq::p1 {

struct ItemTables {
  // Per position: the >ITEMS number, the >TEST value LIN, the fixed flag.
  std::vector<std::int32_t> ITEMNUM, ITEMLIN, ITEMFIX;
  // Per position: the item name of a previously created item parameter file
  // that gave the starting values (empty when none was read), compared with
  // the job's own names once the >TEST commands have named its items.
  std::vector<std::string> FILENAMES;
  // Per position: the five starting values with their standard errors and the
  // sixth pair that the item parameter file carries (zeros in phase 1).
  std::vector<float> ITEMINT, SEINT, ITEMSLO, SESLO, ITEMTHR, SETHR, ITEMDIS, SEDIS, ITEMGUE,
      SEGUE, ITEMSIX, SESIX;
  // The copy of ITEMNUM taken after the >TEST commands, for the item file.
  std::vector<std::int32_t> NUMCOPY;
  std::vector<std::int32_t> FORMPOS;  // NTOTAL x NFORM: location in each form's record
  std::vector<std::int32_t> INGRP;    // NGROUP x NTOTAL: group g takes position i
  std::vector<double> MIDPOW;         // NGROUP x NGROUP: powers of the DRIFT midpoints
  std::vector<std::int32_t> GROUPLEN; // NGROUP: number of items of each group
  // DIF model: the group values per position (NGROUP x NTOTAL, the group
  // index fastest) and their companion table.
  std::vector<float> DIFPAR, DIFPARSE;
  // DRIFT model: three per-position tables that phase 1 only carries (zeros).
  std::vector<double> DRIFTA, DRIFTB, DRIFTC;
  // Raw data only: how often each response alternative was given to each
  // position (NALT x NTOTAL, the alternative fastest), counted by the data
  // pass over the examinees it writes; the alternatives' codes are in the
  // workspace block ALTCODES.
  std::vector<float> ALTFREQ;

  // Makes every table at the sizes of the run (a negative count counts as 0).
  void create(std::int32_t ntotal, std::int32_t nform, std::int32_t ngroup, std::int32_t model);
};

}  // namespace kvq::p1
