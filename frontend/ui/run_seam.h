// Starting the phase programs and judging their listings.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace kvq::ui {

// What a run of one program left: whether it started and ended with status 0,
// when it started (file-time nanoseconds), and the reason when it failed.
struct RunRecord {
  bool started = false;
  bool exitedOk = false;
  std::int64_t startNs = 0;
  QString errorText;
};

// Runs the program with the arguments in the folder and waits for it; the
// front end repaints but takes no input meanwhile. Hidden: its output is
// discarded; else it goes to the front end's standard output. True when it
// started and ended.
bool RunProgram(const QString& program, const QStringList& args, const QString& folder,
                bool hide, RunRecord& record);

// The completion judge: the listing ends with the two workspace lines; with a
// run record, the run also started, exited with status 0 and rewrote the
// listing after its start. With report, "Run Successful" or "Run Incomplete"
// is shown (nothing when the listing is missing).
bool CheckPhaseComplete(const QString& command_file, const QString& listing, bool report,
                        const RunRecord* run = nullptr);

// -1, 0 or 1 by the last-write times of two files (a missing file counts as
// older than an existing one; two missing files are equal).
int CompareFileTimes(const QString& a, const QString& b);

}  // namespace kvq::ui
