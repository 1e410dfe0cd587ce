// The readers of the phase-1 commands that the driver and the first step of
// the phase-1 body call.  Each finds its command as the next command record
// of the command file, reads it, reports it to the listing and the console,
// stores what it gives in the run records and opens the files it names.
// Every error stops the phase with the reader's message.
#pragma once

#include <cstdint>
#include <string_view>

#include "run_context.h"

namespace kvq::p1 {

// >COMMENT (optional) and >GLOBAL; true when >GLOBAL carries the bare SAV.
bool RDGLOB(RunContext& cx);

// >SAVE.
void RDSAVE(RunContext& cx);

// The names that the >SAVE command gives the files that >GLOBAL names too,
// for the >GLOBAL reader to report and create the files really written.
// Read ahead of the >SAVE reader: nothing is written, and the command file
// stands where it stood.  A name is empty where >SAVE gives none, and all
// are when the command is not found or not read cleanly (the >SAVE reader
// then says why, in its place).
struct SavedNames {
  std::string master, calibration, items, scores;
};
SavedNames saved_names_ahead(RunContext& cx);
// The classical item statistics file's title lines, written once every
// command has named its files (a clash stops the run before any is written).
void write_item_statistics_head(RunContext& cx);

// >LENGTH: fills TESTLEN (the block at WSPNTR.TESTLEN), VARFLAG and NTOTAL.
void RDLENG(RunContext& cx);

// >INPUT.
void RDINPT(RunContext& cx);

// The data format statement: NFMT records read into FMTTEXT (taken here),
// echoed and checked; NFMT then counts 4-character words.
void read_data_format(RunContext& cx);

// The columns that a data format statement's leading A fields read when a
// skip (X, TR, T or TL) follows them: the identification as the user laid
// it out.  An A without a width reads a whole cell of the identification
// (4 characters).  0 when the format does not start so or is malformed.
std::int32_t leading_identification_width(std::string_view format);

}  // namespace kvq::p1
