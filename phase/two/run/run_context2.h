// The run context of phase 2: the shared run records, the units, the report
// sink, the scanner's work areas and the workspace of one run, with the
// run-wide tables that the body reads from the interface file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/formats/interface_file.h"
#include "common/formats/latent_records.h"
#include "common/frame/run_head.h"

namespace kvq::p2 {

// Fixed units of phase 2: the latent records' scratch files, the interface
// file and the plot files.
inline constexpr int kT03 = 3, kT94 = 94, kT97 = 97, kT99 = 99;
inline constexpr int kTotInfo = 131;  // kqxtotinfo_file
inline constexpr int kInfo = 133;     // kqxinfo_file
inline constexpr int kTmp = 134;      // kqxtmp_file (the item curves before they are put together)
inline constexpr int kIcc = 135;      // kqxicc_file
inline constexpr int kScore = 136;    // kqxscore_file

// Units, dispositions and save files (layout A records 1 and 2).
struct FILUNT {
  std::int32_t LISTUNIT = 0;  // 0 (the console) until the driver has read the interface file
  std::int32_t CMDUNIT = 5, LIST1 = 55, LIST2 = 56, LIST3 = 57;
  std::int32_t DFUNIT = 0, MFUNIT = 0, CFUNIT = 0, IFUNIT = 0, SFUNIT = 0, POSUNIT = 0;
  std::int32_t DFDISP = 0, MFDISP = 0, CFDISP = 0, IFDISP = 0, SFDISP = 0, POSDISP = 0;
  common::t99::RecordA2 saves;  // names, flags and units of COV, EXP, TST, GRA, DRI, DIF, PDI
};

struct FILNAM {
  std::string CMDNAME, PH1NAME, PH2NAME, PH3NAME;
  std::array<std::string, 11> scratch;  // .T02 .T03 .T13 .T14 .T88 .T94 .T95 .T96 .T97 .T98 .T99
  std::string DFNAME, MFNAME, CFNAME, IFNAME, SFNAME, POSNAME;
};

struct TITLE {
  std::string text = std::string(160, ' ');  // two title lines of 80 columns
  std::int32_t NALT = 0, NCALIB = 0;
  bool NORMET = true, OMITRECIP = false, OMITASYMP = false;
  float QLOW = 0.0f, QHIGH = 0.0f;  // lowest and highest point of the last calibrated subtest
  bool SELECTED = false;            // some main test has the SEL value 1
};

struct RUNPAR {
  std::int32_t NTEST = 0, NMAIN = 0, NTOTAL = 0, NITEMS = 0, NIDCHAR = 0, NPARM = 0;
  std::int32_t NSU = 0, NWGHT = 0, NGROUP = 1, NFORM = 1, MODEL = 0, MAXPOWER = 1;
  bool VARTEST = false, PERSONAL = false, EXTPOST = false, WEIGHTS = false;
  std::int32_t NGITEMS = 0;  // groups times items
  // Workspace pointers of the per-subtest tables (phase 2's) and of the
  // subtest names (phase 1's, kept).
  std::int32_t TESTLEN_ptr = 0, TESTCODE_ptr = 0, TESTNAME_ptr = 0, VARFLAG_ptr = 0;
  // The counters phase 1 stored in record A3, written back unchanged.
  std::int32_t NUMNEXT_A = 0, CHARNEXT_A = 0;
  // The Rasch slope divisor and threshold shift (interface file, record B6).
  double RASCH_DIVISOR = 0.0, RASCH_SHIFT = 0.0;
  // The same of every main test the conventions rescaled (index: the main
  // test's place, from 0; sized when the first is rescaled).
  std::vector<double> RASCH_GM, RASCH_MB;
};

// The >CALIB settings.
struct CALPAR {
  std::int32_t MET = 3, CYC = 20, ITE = 10, TAI = 0, IDI = 0, ITS = 10, PRI = 0, DIA = 0;
  std::int32_t CAS = 3, REF = 1, NEW = 2, ADJ = 1, NSD = 8, NFU = 20, LIM = 1000;
  std::int32_t IRIDGE = 2;
  std::array<std::int32_t, 2> CHI{20, 9};
  std::int32_t EXACT = 0;  // -1 EXA, +1 APP, 0 neither
  double CRI = 0.01, ACC = 1.0;
  float PLO = 0.0f, CRIDGE = 0.1f, RIGCRI = 0.01f;
  bool TPRIOR = false, SPRIOR = false, GPRIOR = false, FLOAT = false, EMP = false;
  bool NOR = false, FIX = false, REA = false, COM = false, NOA = false, RAS = false;
  bool GRO = false;
  bool CALIBRATE = false;  // some SEL value 1 and CYC not 0
  // Switches given that the run's model does not take: SPRIOR below two
  // item parameters, GPRIOR and COMMON below three, NORMAL with one group.
  // The report notes each.
  bool SPR_UNUSED = false, GPR_UNUSED = false, COM_UNUSED = false, NOR_UNUSED = false;
  // Keywords given that a run with external posteriors does not take: it
  // fits the items in one pass (CYCLES above 0 asks for it, whatever the
  // count), with no Newton cycle, no acceleration and no final adjustment.
  bool CYC_UNUSED = false, NEW_UNUSED = false, ACC_UNUSED = false, NOA_UNUSED = false;
};

// The run-wide tables of the body (interface file records 3, 6 and 7 and the
// >CALIB selections), with the sizes of layout A.
struct RunTables {
  std::vector<std::int32_t> TESTLEN, TESTCODE, VARFLAG;  // NTEST
  std::vector<std::string> TESTNAME;                     // NTEST, 8 characters
  std::vector<std::int32_t> TAKEN;     // NGROUP x NTOTAL logicals, group fastest
  std::vector<std::int32_t> SEL;       // NMAIN
  std::vector<double> DRIFTPOW;        // NGROUP x NGROUP
  std::vector<float> MID;              // NGROUP
  std::vector<std::int32_t> FORMPOS;   // NFORM x NTOTAL
  std::vector<std::int32_t> ITEMINT;   // NTOTAL
  std::vector<std::int32_t> COVCOUNT;  // NTEST
  std::vector<std::string> ITEMNAME;   // NITEMS
  std::vector<std::string> GROUPNAME;  // NGROUP
  std::vector<std::int32_t> ITEMNUM;   // NITEMS
  std::vector<std::int32_t> FIXFLAG;   // NTOTAL logicals: >TEST FIX
  std::vector<double> DIFINT;          // model 2: NGROUP x NTOTAL, group fastest
  std::array<std::vector<double>, 3> DRIFT;  // model 3: NTOTAL each
  std::int32_t NQPT = 0;               // quadrature points from >CALIB (capped)

  bool taken(std::int32_t place, std::int32_t g, std::int32_t ngroup) const {
    return TAKEN[static_cast<std::size_t>((place - 1) * ngroup + g - 1)] != 0;
  }
  void set_taken(std::int32_t place, std::int32_t g, std::int32_t ngroup, bool v) {
    TAKEN[static_cast<std::size_t>((place - 1) * ngroup + g - 1)] = v ? -1 : 0;
  }
};

struct Subtest;
struct RunContext;
struct CalibProblem;
struct AfterCycles;

// The calibration cycles of one main test (and its variant items): the
// engine's (subtest_cycles.h).  The stand-in leaves the starting values and
// writes the latent-distribution records from the prior.
using CycleRoutine = std::function<void(RunContext&, Subtest&)>;
void engine_cycles(RunContext& cx, Subtest& st);
void stand_in_cycles(RunContext& cx, Subtest& st);

// The parameter table and summary at the start of every EM and Newton cycle
// (DIA + PRI of 1 or more; `standard_errors` false in the EM cycles).
using CycleTables =
    std::function<void(RunContext&, Subtest&, const CalibProblem&, bool standard_errors)>;
void cycle_parameter_table(RunContext& cx, Subtest& st, const CalibProblem& pb, bool standard_errors);

struct RunContext : common::RunHead {
  explicit RunContext(std::ostream& console)
      : RunHead(console, common::WorkspacePhase::Two, common::ScanBuild::Phase2) {}

  p2::FILUNT FILUNT;
  p2::FILNAM FILNAM;
  p2::TITLE TITLE;
  p2::RUNPAR RUNPAR;
  p2::CALPAR CALPAR;
  RunTables tab;

  // The >QUAD points and weights read under IDI 2 (read once, kept for
  // every main test); empty until read.
  std::vector<double> kept_points, kept_weights;
  // The main tests whose latent-distribution records are written (.T03 and
  // .T94 carry one set per main test).
  std::int32_t latent_tests_written = 0;
  // Main tests selected for calibration, and those whose cycles ran.
  std::int32_t tests_selected = 0, tests_calibrated = 0;
  // What the rewrites of the item parameter file met: calibrated items
  // written with their estimates, items whose estimates the file could not
  // hold (they kept their old records, not calibrated), and items whose
  // standard errors were no numbers (written as not available).
  std::int32_t items_written = 0, items_unwritten = 0, items_se_not_numbers = 0;
  // The first main test whose calibration left no item calibrated (every
  // slope 0.01 or less, or estimates the item file cannot hold).
  std::string test_left_uncalibrated;
  // The sums of the master and calibration data files as phase 1 left them
  // (0: none), handed on to phase 3.
  std::int32_t MFSUM = 0, CFSUM = 0, CMDSUM = 0;
  // The interface file holds the record of a phase 2 on its way.
  bool interface_marked = false;
  // The item parameter file holds estimates written since it was last put
  // in place: a stop now leaves the file as it was, and the listing says so.
  bool item_file_pending = false;
  // The scratch files' units whose files this phase made (none stood at
  // their names when it opened them): a phase that stops removes them.
  std::vector<std::int32_t> scratch_made;

  CycleRoutine cycles = engine_cycles;
  CycleTables cycle_tables = cycle_parameter_table;
};

}  // namespace kvq::p2
