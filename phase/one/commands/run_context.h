// The run context of phase 1: the shared run-state records, the units, the
// report sink, the scanner's work areas and the workspace of one run.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "common/frame/run_head.h"

#include "file_table.h"
#include "item_tables.h"

namespace kvq::p1 {

// Units, dispositions and save flags.
struct FILUNT {
  std::int32_t CMDUNIT = 5;
  std::int32_t LISTUNIT = 55;
  // >GLOBAL (and >SAVE for the last five)
  std::int32_t DFUNIT = 0, MFUNIT = 0, CFUNIT = 0, GIFUNIT = 0, SFUNIT = 0, PRUNIT = 0;
  std::int32_t IFUNIT = 0;  // the item parameter file that phase 1 writes
  std::int32_t DATATYPE = 0, MFDISP = 0, CFDISP = 0, IFDISP = 0, SFDISP = 0, PRDISP = 0;
  // The item parameter disposition as >GLOBAL left it: 1 or 2 mean that a
  // previously created file is read (2: and then replaced), whatever >SAVE
  // adds to IFDISP.
  std::int32_t GIFDISP = 0;
  // IFUNIT was given in the command file (>SAVE IFO), not taken by default.
  bool IFUNIT_given = false;
  // >SAVE: flags 0 (not saved) or 2, and units
  std::int32_t POSFLAG = 0, COVFLAG = 0, EXPFLAG = 0, ISTFLAG = 0, TSTFLAG = 0, GRAFLAG = 0,
               DRIFLAG = 0, DIFFLAG = 0, PDIFLAG = 0;
  std::int32_t POSUNIT = 0, COVUNIT = 0, EXPUNIT = 0, ISTUNIT = 0, TSTUNIT = 0, GRAUNIT = 0,
               DRIUNIT = 0, DIFUNIT = 0, PDIUNIT = 0;
};

// File names as written (case kept), without trailing blanks.  An empty name
// is one that the run never set.
struct FILNAM {
  std::string CMDNAME;
  std::string PH1NAME, PH2NAME, PH3NAME;
  std::array<std::string, 11> scratch;  // .T02 ... .T99
  std::string DFNAME, MFNAME, CFNAME, GIFNAME, IFNAME, SFNAME, PRNAME;
  std::string POSNAME, COVNAME, EXPNAME, ISTNAME, TSTNAME, GRANAME, DRINAME, DIFNAME, PDINAME;
  std::string KFNAME, OFNAME, NFNAME;
};

// The title and the run-wide flags that travel with it.
struct TITLE {
  // Two title lines of 80 columns; bytes that no record filled stay 0.
  std::array<char, 160> text{};
  std::int32_t NALT = 0, NCALIB = 0;
  bool NORMET = true, OMITRECIP = false, OMITASYMP = false;
  // Line 1 or 2 as printed in a text file: NULs shown as blanks.
  std::string line(int n) const;
};

// Counts and flags of the run.
struct RUNPAR {
  std::int32_t NTEST = 0, NMAIN = 0, NTOTAL = 0, NITEMS = 0, NIDCHAR = 0, NPARM = 0;
  std::int32_t NSUBJECT = 0, NWGHT = 0, NGROUP = 1, NFORM = 1, NFMT = 1, MODEL = 0, NTERMS = 1;
  std::int32_t NSAMPLE = 0, NTAKE = 0, ISEED = 0, NRECGRP = 1;
  std::int32_t KFUNIT = 0, OFUNIT = 0, NFUNIT = 0;
  bool VARTEST = false, ONEFORM = true, PERSONAL = false, EXTPOST = false, ALIGNED = false;
  bool NPKEY = false, OMKEY = false, TRIEDRIGHT = false, WEIGHTED = false;
};

// Workspace pointers of the shared blocks.
struct WSPNTR {
  std::int32_t TESTLEN = 0, TESTNAME = 0;
  std::int32_t FMTTEXT = 0;
  // The kept blocks of the phase-1 body; 0 while a block is not taken.
  std::int32_t IDCHARS = 0, ITEMNAME = 0, KEYANS = 0, GROUPNAME = 0, CALMARK = 0;
  std::int32_t RESPCHARS = 0, KEYNP = 0, KEYOMIT = 0, ALTCODES = 0;
  std::int32_t INAME = 0, INUM = 0, GROUPPTR = 0;
  std::int32_t NINAME = 0;  // entries of INAME and INUM: NITEMS before any doubling
  // The counters as they stood after the two subtest blocks were taken.
  std::int32_t NUMNEXT_subtests = 0, CHARNEXT_subtests = 0;
};

struct RunContext : common::RunHead {
  explicit RunContext(std::ostream& console)
      : RunHead(console, common::WorkspacePhase::One, common::ScanBuild::Phase1) {}

  p1::FILUNT FILUNT;
  p1::FILNAM FILNAM;
  p1::TITLE TITLE;
  p1::RUNPAR RUNPAR;
  p1::WSPNTR WSPNTR;
  std::vector<std::int32_t> P3FLAG, VARFLAG;  // NTEST entries each
  ItemTables items;
  FileTable files;
  // The sum of the command file as this phase read it (interface record A5):
  // the later phases run on that text only.
  std::int32_t CMDSUM = 0;
};

}  // namespace kvq::p1
