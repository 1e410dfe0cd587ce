// The per-subtest set-up of phase 2 (MMLSET) and the values of the main
// test being calibrated (/SUBTST/ with the subtest's arrays).
//
// Items of the subtest are numbered 1 to NITT: the main test's KITM items,
// then its variant items.  Per-item-and-group tables hold NGROUP values per
// item, group fastest; per-point tables KQPT values per group, point fastest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "two/engine/calib_data.h"
#include "two/run/run_context2.h"

namespace kvq::p2 {

struct Subtest {
  // /SUBTST/
  std::int32_t KTEST = 0, KITM = 0, NVAR = 0, NITT = 0;
  std::int32_t first = 0, last = 0, vfirst = 0, vlast = 0;  // run places of the items
  std::int32_t KMULTF = 0, KNGROUP = 1, KQPT = 0, KASE = 3, NPARM = 0, KGUESS = 0;
  std::int32_t MAXPOWER = 1, NIDCHAR = 0, NSUBJ = 0;
  bool WEIGHTS = false;
  std::int32_t CYC = 0, NEW = 0, ITE = 0, DIA = 0, ADJ = 0;
  double CRI = 0.0;
  float PLO = 0.0f;
  bool TPRIOR = false, SPRIOR = false, GPRIOR = false, FLOAT = false, COM = false;
  bool EMP = false, NOR = false, APPROX = false;
  std::string name, vname;  // 8 characters each
  std::int32_t main_index = 0;  // k: 1-based among the main tests

  // The examinees' responses, main items first, in the order of the
  // calibration data file (examinees whose group is out of range left
  // out); the calibration takes them over.
  CalibData responses;
  // The same examinees' identification characters, NIDCHAR each (from
  // id(0) on, perhaps with room after the last), and with variant items the
  // groups given for the variant subtest.
  std::vector<char, LeftUnset<char>> ids;
  std::vector<std::int32_t> vgroups;
  std::vector<std::int32_t> IFSUBJ;       // NGROUP
  std::vector<double> QMU, QSD;           // NGROUP
  std::vector<double> QDP, QWT;           // KQPT x NGROUP
  std::vector<double> INT, SLO, GUE;      // NITT
  std::vector<double> DRF, DSE;           // NGROUP x NITT, group fastest
  std::vector<double> V11;                // NITT
  std::vector<double> ISE, SSE, GSE;      // NITT
  std::vector<std::string> NAM;           // NITT
  std::vector<char> KEY;                  // NITT: '1' or blank
  std::vector<std::int32_t> FLEN;         // NGROUP
  std::vector<std::int32_t> NLEN, NTERM;  // NITT
  std::vector<double> TMU, TSI;           // MAXPOWER x NITT (threshold prior)
  std::vector<double> SMU, SSI;           // NITT (log-slope prior)
  std::vector<double> ALPHA, BETA;        // NITT (asymptote prior)
  std::vector<double> THSE;               // NITT: threshold S.E.s from the calibration
  std::vector<std::int32_t> FIX;          // KITM logicals: >TEST FIX of the main items
  bool latent_written = false;            // the .T03/.T94 records of this test are written
  std::int32_t cycle_counter = 0;         // numerical next-free counter handed to the cycles

  double& drf(std::int32_t i, std::int32_t g) {
    return DRF[static_cast<std::size_t>((i - 1) * KNGROUP + g - 1)];
  }
  double& dse(std::int32_t i, std::int32_t g) {
    return DSE[static_cast<std::size_t>((i - 1) * KNGROUP + g - 1)];
  }
  std::string_view id(std::size_t e) const {
    const std::size_t n = static_cast<std::size_t>(NIDCHAR);
    return {ids.data() + e * n, n};
  }
  // Run place of item i of the subtest.
  std::int32_t place(std::int32_t i) const { return i <= KITM ? first + i - 1 : vfirst + i - KITM - 1; }
};

// Calibrates main test `ktest` (1-based among all NTEST subtests), which is
// main test `k` (1-based among the main tests).
void MMLSET(RunContext& cx, std::int32_t ktest, std::int32_t k);

// The lowest and highest quadrature point of the subtest into the run's
// title record (and the Rasch scaling reset under several groups).
void record_point_range(RunContext& cx, const Subtest& st);

// The latent-distribution records of a main test that was not calibrated:
// its prior (.T03 pairs and .T94 records for every group).
void write_prior_records(RunContext& cx, const std::vector<double>& points,
                         const std::vector<double>& weights);

// Passes over the >QUAD commands (under IDI 1) and the >PRIORS command (with
// REA and a prior on) of a main test that is not calibrated, so that they are
// not taken for the next one.  The >QUAD commands are read: true, with their
// points and weights (the test's prior), when there were any to read.
bool pass_over_quad_commands(RunContext& cx, std::vector<double>& x, std::vector<double>& w);
void pass_over_priors_command(RunContext& cx);

}  // namespace kvq::p2
