// The run context of phase 3: the values taken from the interface file that
// phase 2 left, the settings of the >SCORE command, the units, the report
// sink, the command scanner's work areas and the workspace of one run.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/formats/latent_records.h"
#include "common/frame/run_head.h"


namespace kvq::p3 {

// Fixed units of phase 3.
inline constexpr int kScoreUnit = 133;     // kqxscore_file
inline constexpr int kTotInfoUnit = 134;   // kqxtotinfo_file
inline constexpr int kInterfaceUnit = 99;  // stem.T99
inline constexpr int kDomainUnit = 18;
inline constexpr int kT02 = 2, kT03 = 3, kT14 = 14, kT88 = 88, kT94 = 94, kT95 = 95,
                     kT96 = 96, kT97 = 97, kT98 = 98;

// The most identification characters an examinee record may carry.
inline constexpr std::int32_t kMaxIdChars = 30;

// A save file of a later phase: its name, flag (2 or more: the job names it)
// and unit.
struct SaveFile3 {
  std::string name;
  std::int32_t flag = 0;
  std::int32_t unit = 0;
  bool named() const { return flag >= 2; }
};

// The run-wide values of the interface file (layout B), under the names the
// phase-3 routines use.
struct RUNPAR3 {
  // Record 1.
  std::int32_t MFUNIT = 0, CFUNIT = 0, IFUNIT = 0, SFUNIT = 0, POSUNIT = 0;
  std::int32_t MFDISP = 0, CFDISP = 0, IFDISP = 0, SFDISP = 0, POSFLAG = 0;
  std::int32_t NTEST = 0, NTOTAL = 0, NIDCHAR = 0, NPARM = 0, NSUBJECT = 0, NWGHT = 0;
  std::int32_t NMAIN = 0, NFORM = 0, NGROUP = 0, MODEL = 0;
  std::int32_t TESTNAME_ptr = 0;
  std::int32_t CMDUNIT = 5, LISTUNIT = 57;
  std::string TITLE;  // 160 characters: two lines of 80
  std::string MFNAME, CFNAME, IFNAME, SFNAME, POSNAME;
  // The sums of the master and calibration data files as phase 1 left them
  // (0: none).
  std::int32_t MFSUM = 0, CFSUM = 0, CMDSUM = 0;
  std::vector<std::int32_t> IFSUMS;  // the item parameter file's line sums
  // Record 2.
  SaveFile3 COV, EXP, TST, GRA, DRI, DIF, PDI;
  // Record 3.
  std::string CMDNAME, PH3NAME;
  std::string T02, T03, T14, T97, T88, T96, T98, T94, T95;
  // Record 4.
  std::vector<std::int32_t> TESTLEN, P3FLAG, VARFLAG;
  std::vector<std::string> TESTNAME;  // 8 characters each; compacted by PHASE3
  // Record 5.
  std::int32_t NALT = 0;
  bool NORMET = true, OMIT1 = false, OMIT2 = false;
  std::int32_t NITEMS = 0;
  // Record 6.
  std::vector<std::int32_t> CALIB;        // NMAIN
  std::vector<std::uint8_t> ITMGRP;       // NGROUP x NTOTAL, group fastest
  std::vector<std::int32_t> FORMPOS;      // NTOTAL x NFORM, by columns
  std::vector<std::int32_t> ITEMNUM;      // NTOTAL: item number of each position
  std::vector<std::int32_t> TESTCOUNT;    // NTEST
  std::vector<std::int32_t> INUM;         // NITEMS
  std::vector<std::string> INAME;         // NITEMS, 8 characters
  std::vector<std::string> GROUPNAME;     // NGROUP, 8 characters
  bool COVFLAG = false;
  std::int32_t REFGRP = 1;
  bool EMPPRIOR = false, EXTPOST = false;
  // Per main test, the Rasch scale its items stand on (RASch in >CALIB):
  // an ability x of the calibration's scale stands at GM (x - MB) on the
  // items' scale.  Not applied: the two scales are one.
  std::vector<common::RaschScale> RASCH;
  // Set by the body: case weights count in the statistics (NWGHT 1 or 3).
  bool CASEWT = false;
};

// The settings of >SCORE that the later steps read.
struct SCOPAR {
  bool read = false;  // the command was found and scanned
  std::int32_t METHOD = 2;
  bool MAP = false, BIWEIGHT = false, STA = false, FIT = false, MOMENTS = false;
  std::int32_t PRINT = 1;  // 0 with NOPRINT
  std::int32_t IDIST = 0, ITE = 10, RSCTYPE = 0, DIA = 0, INFO = 0, ADQ = 0;
  bool YCOMMON = false, POP = false, READF = false, CSA = false;
  std::int32_t NFORM = 0, REFGRP = 1;
  std::int32_t TOTQ = 0, MAXQ = 0;  // sum and largest of the tests' points
  std::int32_t EXAMINEE_UNIT = 0;   // the master unit, or the calibration unit with CSA
  // Per main test (and group).
  std::vector<double> PMN, PSD;  // NMAIN x NGROUP, test-major
  std::vector<std::int32_t> NQPT;
  std::vector<double> SCALE, LOCATION;
  bool pmn_given = false, psd_given = false;
  // Domain scores.
  bool DOMAIN = false;
  std::int32_t DOMITEM = 0;
  std::string DOMFILE;  // 128 characters
  std::vector<float> DOMWGT;  // NMAIN x DOMITEM, by test: weight of item i in test t at (i-1) NMAIN + t
  std::vector<float> DOMSLO, DOMINT, DOMGUE;
  // Two tables of NMAIN 8-character entries for the scoring pass.
  std::vector<std::string> SCORENAME1, SCORENAME2;
};

// The item tables of scoring (RDPARM): the marks stay one per item record;
// the rest holds the scored items only, test after test.
struct ITEMS3 {
  bool DROP = false;             // items are taken out of the examinees' responses
  std::vector<char> IKEY;        // NTOTAL calibration marks (blank: not scored)
  std::vector<std::int32_t> LINK;
  std::vector<double> IINT, ISLO, IGUE;
  std::vector<std::int32_t> ITLN2;  // scored items per main test
  std::int32_t NSCORED = 0;
  std::vector<std::uint8_t> ITMGRP;  // NGROUP per scored item
};

struct RunContext : common::RunHead {
  explicit RunContext(std::ostream& console)
      : RunHead(console, common::WorkspacePhase::Two, common::ScanBuild::Phase3) {}

  std::string card;       // the command record buffer shared by the readers
  std::string plot_folder;
  RUNPAR3 RUNPAR;
  SCOPAR SCORE;
  ITEMS3 ITEMS;
};

}  // namespace kvq::p3
