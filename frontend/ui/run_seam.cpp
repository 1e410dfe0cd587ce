/*
 * Starts a phase program, waits for it while the windows repaint, and then judges from the end of
 * its listing whether the phase completed. RunProgram fills a RunRecord, which CheckPhaseComplete
 * can take afterwards to tell a fresh listing from one an earlier run left. Both read times on the
 * file clock, so start and write times compare directly.
 */
#include "ui/run_seam.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <chrono>
#include <filesystem>

#include "sheets/prompt.h"
#include "ui/application.h"
#include "ui/main_frame.h"

namespace kvq::ui {

namespace fs = std::filesystem;

namespace {

std::int64_t write_time_ns(const QString& path, bool& exists) {
  std::error_code ec;
  const fs::path p(path.toStdString());
  exists = fs::is_regular_file(p, ec);
  if (!exists) return 0;
  const auto t = fs::last_write_time(p, ec);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The epoch must be that of write_time_ns, hence the file clock and not the system clock.
std::int64_t now_ns() {
  const auto t = fs::file_time_type::clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

}  // namespace

bool RunProgram(const QString& program, const QStringList& args, const QString& folder,
                bool hide, RunRecord& record) {
  record = RunRecord{};
  QProcess process;
  process.setProgram(program);
  process.setArguments(args);
  process.setWorkingDirectory(folder);
  if (hide) {
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
  } else {
    process.setProcessChannelMode(QProcess::ForwardedChannels);
  }
  // Taken before the start, so that whatever the program writes comes later.
  record.startNs = now_ns();
  process.start();
  if (!process.waitForStarted(-1)) {
    record.errorText = process.errorString();
    return false;
  }
  record.started = true;
  while (!process.waitForFinished(100)) {
    // waitForFinished also returns false when the process has already ended, not just after its
    // 100 ms; without this check the loop would not end.
    if (process.state() == QProcess::NotRunning) break;
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  if (process.exitStatus() != QProcess::NormalExit) {
    record.errorText = process.errorString();
    return false;
  }
  // A nonzero exit code still returns true: the caller finds it in exitedOk.
  record.exitedOk = process.exitCode() == 0;
  return true;
}

bool CheckPhaseComplete(const QString& command_file, const QString& listing, bool report,
                        const RunRecord* run) {
  bool exists = false;
  const std::int64_t written = write_time_ns(listing, exists);
  if (!exists) return false;
  QFile file(listing);
  if (!file.open(QIODevice::ReadOnly)) return false;
  // Only the tail is read: of 1000 bytes, those from 680 on; a listing under 320 bytes is read
  // whole.
  const qint64 n = std::min<qint64>(file.size(), 320);
  file.seek(file.size() - n);
  const QList<QByteArray> lines = file.read(n).split('\n');
  bool numerical = false, character = false;
  for (const QByteArray& line : lines) {
    // The order counts: the character line is looked for only on lines after the numerical one.
    if (!numerical) {
      numerical = line.contains("BYTES OF NUMERICAL WORKSPACE USED OF") &&
                  line.contains("AVAILABLE IN PHASE-");
    } else if (line.contains("BYTES OF CHARACTER WORKSPACE USED OF") &&
               line.contains("AVAILABLE IN PHASE-")) {
      character = true;
      break;
    }
  }
  bool complete = numerical && character;
  // A listing older than the start is left from an earlier run, even if its last lines are right.
  if (run && (!run->started || !run->exitedOk || written < run->startNs)) complete = false;
  if (report) {
    QWidget* owner = App() ? App()->MainFrame() : nullptr;
    if (complete)
      sheets::Message(owner, QStringLiteral("Run Successful"),
                      QStringLiteral("The command file: \n\"%1\"\ncompleted successfully.")
                          .arg(command_file));
    else
      sheets::Message(owner, QStringLiteral("Run Incomplete"),
                      QStringLiteral("The command file: \n\"%1\"\ndoes not complete the current "
                                     "phase.")
                          .arg(command_file));
  }
  return complete;
}

int CompareFileTimes(const QString& a, const QString& b) {
  bool ea = false, eb = false;
  const std::int64_t ta = write_time_ns(a, ea), tb = write_time_ns(b, eb);
  if (!ea) return eb ? 1 : 0;
  if (!eb) return -1;
  // Compared, not subtracted: a 64-bit difference may not fit an int.
  return ta < tb ? -1 : (ta > tb ? 1 : 0);
}

}  // namespace kvq::ui
