#include "one/data/mfsamp.h"

#include <algorithm>

#include "one/commands/command_input.h"
#include "common/formats/examinee_cap.h"
#include "one/data/sampling.h"

namespace kvq::p1 {

using namespace common;

namespace {

// Rewinds the master file and reads its header; an empty or unreadable file
// stops the run.
DataFileHeader master_header(RunContext& cx, DataFileReader& rd) {
  DataFileHeader h;
  const DataRead st = rd.read_header(h);
  if (st == DataRead::Error) stop_data_file(cx, rd.error());
  if (st == DataRead::End) {
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** THE MASTER DATA FILE ',A,' IS EMPTY *****',/)", "RUN ABORTED",
              {cx.FILNAM.MFNAME});
  }
  return h;
}

void check_header(RunContext& cx, const DataFileHeader& h, const ItemDesign& d) {
  const RUNPAR& rp = cx.RUNPAR;
  bool same = h.ntest() == rp.NTEST && h.nid == rp.NIDCHAR;
  for (std::int32_t t = 0; same && t < rp.NTEST; ++t) {
    same = h.subtests[static_cast<std::size_t>(t)].length == d.test_len[static_cast<std::size_t>(t)];
  }
  if (same) return;
  cx.out.say(Route::ListingThenConsole,
             "(' ****** RUN ABORTED BECAUSE MASTER FILE PARAMETERS ',/,"
             "' DO NOT MATCH GLOBAL INPUT PARAMETERS. *****',/,/,/,"
             "' PARAMETER   GLOBAL    MFILE',/,1X,'   NTEST  ',2I8,/,1X,'   NIDW   ',2I8)",
             {rp.NTEST, h.ntest(), rp.NIDCHAR, h.nid});
  for (std::int32_t t = 0; t < rp.NTEST; ++t) {
    const std::int32_t file_len =
        t < h.ntest() ? h.subtests[static_cast<std::size_t>(t)].length : 0;
    cx.out.say(Route::ListingThenConsole,
               t == 0 ? LayoutText("(1X,'NITEMS:   ',2I8)") : LayoutText("(11X,2I8)"),
               {d.test_len[static_cast<std::size_t>(t)], file_len});
  }
  stop_with(cx, Route::ListingThenConsole, "(1X)", "RUN ABORTED");
}

}  // namespace

void MFSAMP(RunContext& cx, const ItemDesign& d) {
  RUNPAR& rp = cx.RUNPAR;
  FILUNT& fu = cx.FILUNT;
  const FILNAM& fn = cx.FILNAM;
  RecordFile& master = cx.units.records(fu.MFUNIT);
  DataFileReader rd(master, rp.EXTPOST);
  const DataFileHeader mhead = master_header(cx, rd);
  check_header(cx, mhead, d);

  const bool existing = fu.MFDISP != 0 && fu.MFDISP != 2;
  if (existing) {
    // A file of another run (another posterior setting, another item
    // count) is refused before anything is drawn from it.
    // The count stops at the cap as the sampling does: the examinees after
    // it are left to the warning of the pass that reads the file.
    std::int64_t count = 0;
    while (count < examinee_cap()) {
      const DataRead st = rd.skip_examinee();
      if (st == DataRead::Error) stop_data_file(cx, rd.error());
      if (st == DataRead::End) break;
      ++count;
      if (rp.NSUBJECT >= 0) break;  // the first examinee shows the layout
    }
    if (rp.NSUBJECT < 0) rp.NSUBJECT = static_cast<std::int32_t>(std::min<std::int64_t>(count, 0x7fffffff));
    master_header(cx, rd);
  }

  SubjectSampler sampler(rp.NSAMPLE, rp.NSUBJECT, rp.ISEED);
  const bool keep_copy = fu.CFDISP == 2;
  if (sampler.whole_file() && !keep_copy) {
    cx.units.close(fu.CFUNIT, true);
    fu.CFUNIT = fu.MFUNIT;
    return;
  }

  RecordFile& calib = cx.units.records(fu.CFUNIT);
  calib.rewind();
  calib.file().sum_from_start();  // the stamp of the file, as it is written
  DataFileWriter writer(calib, rp.EXTPOST);
  DataFileHeader chead = run_data_header(cx, d);
  // A compact master's sample stays compact unless the job keeps it.
  chead.compact = mhead.compact && fu.CFDISP < 1;
  writer.write_header(chead);
  Examinee e;
  std::int64_t read = 0, written = 0;
  const std::int64_t cap = examinee_cap();
  while (read < cap) {
    const DataRead st = rd.read_examinee(e);
    if (st == DataRead::Error) stop_data_file(cx, rd.error());
    if (st == DataRead::End) break;
    ++read;
    // With the whole file asked for, the kept calibration file is a copy.
    if (sampler.whole_file() || sampler.take()) {
      writer.write_examinee(e);
      ++written;
    }
  }
  calib.flush();
  rp.ISEED = sampler.seed();
  if (read == cap) warn_examinees_left(cx.out, "MASTER DATA", cap, rd.examinees_left(), master.path());

  if (read != rp.NSUBJECT) {
    cx.out.say(Route::ListingThenConsole,
               "(/,/,' *****  WARNING:  USER-SUPPLIED SUBJECT COUNT ',/,"
               "' DOES NOT MATCH ACTUAL COUNT ON MFILE.  *****',/)");
    rp.NSUBJECT = -1;
  }
  const std::string mname = fn.MFNAME.substr(0, 50), cname = fn.CFNAME.substr(0, 50);
  cx.out.say(Route::ListingThenConsole,
             "(/,/,/,/,' REPORT ON SUBJECT SAMPLING:',/,/,/,' LEVEL OF SAMPLING = ',F10.4,/,/,/,"
             "I10,' SUBJECTS READ FROM FILE:    ',A,/,I10,' SUBJECTS WRITTEN TO FILE:   ',A,/)",
             {std::min(sampler.level(), 1.0f), static_cast<long long>(read), mname,
              static_cast<long long>(written), cname});
}

}  // namespace kvq::p1
