#include "platform/process.h"

#include "platform/file_services.h"
#include "platform/path_text.h"
#include "common/files/user_file.h"
#include "platform/prompts.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace kvq::platform {

namespace fs = std::filesystem;

fs::path ProgramDir() {
  return fs::path(platform::PathString(platform::ProgramFolder()));
}

fs::path ProgramPath(const char* name) { return ProgramDir() / name; }

QStringList PhaseArguments(const std::string& name, int charWS, int numWS) {
  return {platform::PathText(name.c_str()), QString("CHAR=%1").arg(charWS),
          QString("NUM=%1").arg(numWS)};
}

// ---------------------------------------------------------------------------
// CProcess

namespace {

// The process group of the captured run that goes on now (0: none).
std::atomic<pid_t> g_running_group{0};

// The pipe a captured program prints into: large, so that a program that
// prints fast seldom waits for us to read.
constexpr int kPipeSize = 1 << 20;
// After a read that found little (less than kReadLittle bytes), we look
// again after this long (ms): a program printing line by line is read in
// pieces of many lines, not woken up for at every line. One that prints fast
// is read as fast as it prints.
constexpr int kReadPace = 10;
constexpr qsizetype kReadLittle = 64 * 1024;
// At most this many pipes' worth is read at once before the windows get
// their turn.
constexpr int kReadMost = 8;

// The process has not ended (a process that ended and was not yet waited
// for has).
bool still_running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

}  // namespace

bool ProgramRunning() { return g_running_group.load() > 0; }

void EndRunningProgram() {
  const pid_t group = g_running_group.exchange(0);
  if (group <= 0) return;
  ::kill(-group, SIGTERM);
  using namespace std::chrono;
  const auto until = steady_clock::now() + milliseconds(2000);
  while (still_running(group) && steady_clock::now() < until)
    std::this_thread::sleep_for(milliseconds(10));
  ::kill(-group, SIGKILL);
}

CProcess::CProcess() = default;

CProcess::~CProcess() {
  if (process_ && process_->state() != QProcess::NotRunning) {
    if (const qint64 pid = process_->processId(); pid > 0 && captured_)
      ::kill(-static_cast<pid_t>(pid), SIGKILL);
    process_->kill();
    process_->waitForFinished(1000);
  }
  close_pipe();
}

void CProcess::close_pipe() {
  reader_.reset();
  if (pipe_ >= 0) ::close(pipe_);
  pipe_ = -1;
  if (captured_ && process_) g_running_group.store(0);
}

void CProcess::SetError(int code, const QString& text) {
  errorCode_ = code;
  if (!text.isEmpty()) errorText_ = text;
  else errorText_ = code == 0 ? QString() : QString::fromLocal8Bit(std::strerror(code));
}

bool CProcess::Prepare(const fs::path& program, const QStringList& arguments,
                       const fs::path& workingDir, bool captured) {
  started_ = ended_ = crashed_ = stopped_ = false;
  signal_ = 0;
  captured_ = captured;
  exitCode_ = -1;
  output_.clear();
  if (!ProgramExists(program)) {
    SetError(FileExists(program) ? EACCES : ENOENT);
    return false;
  }
  process_ = std::make_unique<QProcess>();
  process_->setProgram(platform::PathText(program.c_str()));
  process_->setArguments(arguments);
  child_setup_ = {};
  // Qt passes names to the child as UTF-8 text: a name that is not UTF-8
  // (a folder or a command file "r\xe9sultats") would reach it changed. The
  // child then enters its folder and starts the program itself, with every
  // name's own bytes.
  exact_.clear();
  exact_argv_.clear();
  bool exact = QFile::encodeName(platform::PathText(program.c_str())) != program.c_str() ||
               QFile::encodeName(platform::PathText(workingDir.c_str())) != workingDir.c_str();
  for (const QString& a : arguments) exact = exact || QFile::encodeName(a) != PathBytes(a);
  if (exact) {
    exact_.push_back(program.native());
    exact_.push_back(workingDir.native());
    for (const QString& a : arguments) exact_.push_back(PathString(a));
    exact_argv_.push_back(const_cast<char*>(exact_[0].c_str()));
    for (std::size_t i = 2; i < exact_.size(); ++i)
      exact_argv_.push_back(const_cast<char*>(exact_[i].c_str()));
    exact_argv_.push_back(nullptr);
  } else if (!workingDir.empty()) {
    process_->setWorkingDirectory(platform::PathText(workingDir.c_str()));
  }
  process_->setStandardInputFile(QProcess::nullDevice());  // a read of input ends at once
  return true;
}

bool CProcess::Launch() {
  if (child_setup_ || !exact_.empty()) {
    // Everything the child uses is made before the fork.
    const std::function<void()>* setup = child_setup_ ? &child_setup_ : nullptr;
    const char* folder = exact_.empty() || exact_[1].empty() ? nullptr : exact_[1].c_str();
    char* const* argv = exact_.empty() ? nullptr : exact_argv_.data();
    process_->setChildProcessModifier([setup, folder, argv] {
      if (setup) (*setup)();
      if (!argv) return;
      if (folder && ::chdir(folder) != 0) ::_exit(127);
      ::execv(argv[0], argv);
      ::_exit(127);
    });
  }
  process_->start(QIODevice::ReadOnly);
  if (!process_->waitForStarted(-1)) {
    SetError(ENOEXEC, process_->errorString());
    process_.reset();
    return false;
  }
  started_ = true;
  pid_ = process_->processId();
  return true;
}

bool CProcess::Start(const fs::path& program, const QStringList& arguments, bool hide,
                     const fs::path& workingDir) {
  if (!Prepare(program, arguments, workingDir, false)) return false;
  if (hide) {
    process_->setStandardOutputFile(QProcess::nullDevice());
    process_->setStandardErrorFile(QProcess::nullDevice());
  } else {
    process_->setProcessChannelMode(QProcess::ForwardedChannels);
  }
  // Opened for reading, so that Qt does not send the output to the null
  // device behind the forwarding's back (and warn of the mix); nothing is
  // read from it.
  return Launch();
}

bool CProcess::StartCaptured(const fs::path& program, const QStringList& arguments,
                             const fs::path& workingDir, OutputSink sink) {
  sink_ = std::move(sink);
  if (!Prepare(program, arguments, workingDir, true)) return false;
  // Output and errors go to one pipe of our own, read at our pace.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    SetError(errno);
    process_.reset();
    return false;
  }
  ::fcntl(fds[0], F_SETPIPE_SZ, kPipeSize);
  pipe_size_ = std::max(::fcntl(fds[0], F_GETPIPE_SZ), 4096);
  ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  pipe_ = fds[0];
  const int out = fds[1];
  const pid_t us = ::getpid();
  process_->setStandardOutputFile(QProcess::nullDevice());
  process_->setStandardErrorFile(QProcess::nullDevice());
  // A group of its own: Stop ends what the program started too. It ends
  // when we end, however we do (killed, crashed, the display lost).
  child_setup_ = [out, us] {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != us) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
  };
  const bool launched = Launch();
  ::close(out);
  if (!launched) {
    close_pipe();
    return false;
  }
  g_running_group.store(static_cast<pid_t>(process_->processId()));
  auto* notifier = new QSocketNotifier(pipe_, QSocketNotifier::Read);
  reader_.reset(notifier);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this] { take_output(); });
  return true;
}

void CProcess::take_output() {
  if (pipe_ < 0) return;
  QByteArray bytes;
  char buffer[64 * 1024];
  bool ended = false;
  while (bytes.size() < qsizetype(kReadMost) * pipe_size_) {
    const ssize_t n = ::read(pipe_, buffer, sizeof buffer);
    if (n > 0) {
      bytes.append(buffer, n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      ended = n == 0;  // nothing more will come
      break;
    }
  }
  if (!bytes.isEmpty()) {
    output_ += bytes;
    if (output_.size() > 2 * kOutputKept) {
      const qsizetype line = output_.lastIndexOf('\n', output_.size() - kOutputKept - 1);
      output_.remove(0, line >= 0 ? line + 1 : output_.size() - kOutputKept);
    }
    if (sink_) sink_(bytes);
  }
  auto* notifier = static_cast<QSocketNotifier*>(reader_.get());
  if (!notifier) return;
  if (ended) {
    notifier->setEnabled(false);
  } else if (bytes.size() < kReadLittle) {
    notifier->setEnabled(false);
    QTimer::singleShot(kReadPace, notifier, [notifier] { notifier->setEnabled(true); });
  }
}

void CProcess::note_status() {
  crashed_ = process_->exitStatus() == QProcess::CrashExit;
  // A program ended by a signal has the signal's number as its exit code.
  signal_ = crashed_ ? process_->exitCode() : 0;
  exitCode_ = crashed_ ? -1 : process_->exitCode();
}

void CProcess::note_end() {
  take_output();
  ended_ = true;
  note_status();
}

bool CProcess::RunCaptured(const fs::path& program, const QStringList& arguments,
                           const fs::path& workingDir, OutputSink sink) {
  SetError(0);
  if (!StartCaptured(program, arguments, workingDir, std::move(sink))) return false;
  QEventLoop loop;
  QObject::connect(process_.get(), &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(process_.get(), &QProcess::errorOccurred, &loop, [this, &loop] {
    if (process_->state() == QProcess::NotRunning) loop.quit();
  });
  if (process_->state() != QProcess::NotRunning) loop.exec();
  note_end();
  // What the program left running in its group goes with it once it was stopped.
  if (stopped_) ::kill(-static_cast<pid_t>(group_), SIGKILL);
  return Close();
}

bool CProcess::Running() const {
  return process_ && process_->state() != QProcess::NotRunning;
}

void CProcess::Stop() {
  if (!Running()) return;
  stopped_ = true;
  group_ = process_->processId();
  if (group_ <= 0) return;
  ::kill(-static_cast<pid_t>(group_), SIGTERM);
  // A program that does not end when asked is killed.
  QProcess* process = process_.get();
  const qint64 group = group_;
  QTimer::singleShot(kStopGrace, process, [process, group] {
    if (process->state() != QProcess::NotRunning) ::kill(-static_cast<pid_t>(group), SIGKILL);
  });
}

namespace {

// Holds our windows' input while a program runs: it is dropped, not kept
// for later (a close button clicked meanwhile would otherwise close the
// window once the program ends).
class InputHold : public QObject {
 public:
  explicit InputHold(std::function<void()> closeRefused) : closeRefused_(std::move(closeRefused)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~InputHold() override { QCoreApplication::instance()->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Close:
        if (!event->spontaneous()) return false;
        event->ignore();
        if (closeRefused_) closeRefused_();
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::InputMethod:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::DragEnter:
      case QEvent::DragMove:
      case QEvent::Drop:
        return true;
      default:
        return false;
    }
  }

 private:
  std::function<void()> closeRefused_;
};

}  // namespace

bool CProcess::WaitSlice() {
  if (!process_) {
    SetError(ECHILD);
    return false;
  }
  // Paint, but take no input, while the child runs.
  QCoreApplication::processEvents(inputHeld_ ? QEventLoop::AllEvents
                                             : QEventLoop::ExcludeUserInputEvents);
  if (process_->state() == QProcess::NotRunning || process_->waitForFinished(waitSlice_)) {
    ended_ = true;
    note_status();
    return true;
  }
  if (process_->error() != QProcess::Timedout && process_->error() != QProcess::UnknownError) {
    SetError(EIO, process_->errorString());
  }
  return false;
}

bool CProcess::Close() {
  if (!process_) return false;
  close_pipe();
  process_.reset();
  return true;
}

bool CProcess::Run(const fs::path& program, const QStringList& arguments, bool hide,
                   const fs::path& workingDir, std::function<void()> closeRefused) {
  SetError(0);
  if (!Start(program, arguments, hide, workingDir)) return false;
  const InputHold hold(std::move(closeRefused));
  inputHeld_ = true;
  bool ended = false;
  while (!ended && GetErrorCode() == 0) ended = WaitSlice();
  inputHeld_ = false;
  return ended && Close();
}

// ---------------------------------------------------------------------------
// The judge

namespace {

// A file's device and inode, mixed into one number (0: no such file).
std::uint64_t fileId(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return (static_cast<std::uint64_t>(st.st_dev) << 40) ^ static_cast<std::uint64_t>(st.st_ino);
}

// The last bytes of a listing, as the judge reads them.
QByteArray listingTail(const fs::path& path) {
  QFile file;
  if (int err = 0; !OpenToRead(file, PathText(path.c_str()), err)) return {};
  file.seek(std::max<qint64>(0, file.size() - kListingTail));
  return file.read(kListingTail);
}

}  // namespace

PhaseRun PhaseRun::Before(const fs::path& listing) {
  PhaseRun run;
  std::error_code ec;
  if (fs::exists(listing, ec)) {
    const auto t = fs::last_write_time(listing, ec);
    if (!ec) run.listingBefore = t;
    run.listingFileBefore = fileId(listing);
    run.listingSizeBefore = fs::file_size(listing, ec);
    if (ec) run.listingSizeBefore = 0;
    run.listingTailBefore = listingTail(listing);
  }
  return run;
}

bool PhaseRun::ListingAsBefore(const fs::path& listing) const {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(listing, ec);
  return !ec && size == listingSizeBefore && fileId(listing) == listingFileBefore &&
         listingTail(listing) == listingTailBefore;
}

void PhaseRun::After(const CProcess& process) {
  started = process.Started();
  exitedNormally = process.ExitedNormally();
  exitCode = process.GetExitCode();
  signal = process.GetSignal();
  stopped = process.Stopped();
  output = process.Output();
  pid = process.Pid();
}

PhaseRun RunProgram(QWidget* owner, const fs::path& program, const QStringList& arguments,
                    bool hide, const fs::path& workingDir, const fs::path& listing) {
  PhaseRun run = listing.empty() ? PhaseRun() : PhaseRun::Before(listing);
  CProcess process;
  if (!process.Run(program, arguments, hide, workingDir)) {
    prompts().inform(owner, "Error Running Application",
                     QString("Error while running %1:\n\n%2")
                         .arg(platform::PathText(program.c_str()), process.GetErrorText()),
                     Icon::Warning);
  }
  run.After(process);
  return run;
}

namespace {

bool listingRewritten(const fs::path& listing, const PhaseRun& run) {
  if (!run.started || !run.exitedNormally) return false;
  std::error_code ec;
  const auto t = fs::last_write_time(listing, ec);
  if (ec) return false;
  return !run.listingBefore || t > *run.listingBefore ||
         (t == *run.listingBefore && !run.ListingAsBefore(listing));
}

bool tailHasWorkspaceLines(const fs::path& listing) {
  // A named pipe in the listing's place is no listing, and is never waited on.
  std::string tail;
  if (int err = 0; !common::ReadFileBytes(listing.string(), tail, err, kListingTail, -kListingTail))
    return false;

  bool numerical = false;
  std::size_t start = 0;
  while (start < tail.size()) {
    std::size_t end = tail.find('\n', start);
    if (end == std::string::npos) end = tail.size();
    const std::string_view line(tail.data() + start, end - start);
    const bool available = line.find(kAvailableIn) != std::string_view::npos;
    if (!numerical) {
      numerical = available && line.find(kNumericalLine) != std::string_view::npos;
    } else if (available && line.find(kCharacterLine) != std::string_view::npos) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

QString shown(const fs::path& p) { return ShownPath(PathText(p.c_str())); }

}  // namespace

QStringList StopLines(const QByteArray& printed) {
  QStringList lines;
  for (const QString& line : QString::fromLatin1(printed).split(QLatin1Char('\n')))
    lines << line.simplified();
  while (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.isEmpty()) return {};
  // The last message, from the blank line before it...
  qsizetype from = lines.size() - 1;
  while (from > 0 && !lines[from - 1].isEmpty()) --from;
  from = std::max(from, lines.size() - kStopLinesMost);
  QStringList quoted;
  for (qsizetype i = from; i < lines.size(); ++i)
    if (!lines[i].isEmpty()) quoted << lines[i];
  // ... after the lines printed before it, up to the number quoted.
  for (qsizetype i = from - 1; i >= 0 && quoted.size() < kStopLines; --i)
    if (!lines[i].isEmpty()) quoted.prepend(lines[i]);
  // A message printed twice in a row (to the listing's unit and to the
  // console, both the console here) is quoted once.
  for (qsizetype length = quoted.size() / 2; length > 0; --length) {
    for (qsizetype i = 0; i + 2 * length <= quoted.size(); ++i) {
      if (quoted.mid(i, length) == quoted.mid(i + length, length)) {
        quoted.remove(i + length, length);
        i = -1;
      }
    }
  }
  return quoted;
}

QStringList UnfinishedFiles(const QByteArray& printed, const fs::path& folder, qint64 pid,
                            const char* mark) {
  QStringList names;
  const QByteArray wanted(mark);
  for (const QByteArray& line : printed.split('\n')) {
    if (!line.startsWith(wanted)) continue;
    // A name's bytes as path text: one that is not UTF-8 is kept.
    const QString name = PathText(line.mid(wanted.size()).trimmed());
    if (!name.isEmpty() && !names.contains(name)) names << name;
  }
  if (pid <= 0 || std::string_view(mark) != kUnfinishedMark) return names;
  // The new files of this phase alone: those of another run, or another
  // job, are not this run's to name.
  const std::string own = ".kvq-part-" + std::to_string(pid) + "-";
  // The file `base` of `where` has a new file of this phase beside it.
  const auto has_part = [&own](const fs::path& where, const std::string& base) {
    std::error_code ec;
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->path().filename().string().rfind(base + own, 0) == 0) return true;
    }
    return false;
  };
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    const std::size_t at = entry.find(own);
    std::string name = at == std::string::npos || at == 0 ? std::string() : entry.substr(0, at);
    // A result file written through a symbolic link has its new file beside
    // the link's final target: the file is named by the link.
    std::error_code lec;
    if (name.empty() && it->is_symlink(lec)) {
      const fs::path target = common::FinalTarget(it->path().string());
      if (target != it->path() && has_part(target.parent_path(), target.filename().string())) {
        name = entry;
      }
    }
    if (!name.empty() && !names.contains(PathText(name))) names << PathText(name);
  }
  return names;
}

QByteArray WithoutUnfinished(const QByteArray& printed) {
  QByteArray kept;
  const QByteArray mark(kUnfinishedMark);
  for (const QByteArray& line : printed.split('\n')) {
    if (line.startsWith(mark) || line.startsWith(kPutLastMark)) continue;
    kept += line;
    kept += '\n';
  }
  if (!printed.endsWith('\n') && kept.endsWith('\n')) kept.chop(1);
  return kept;
}

QString SignalName(int signal) {
  if (const char* abbrev = ::sigabbrev_np(signal)) return QStringLiteral("SIG") + QString::fromLatin1(abbrev);
  return QString::number(signal);
}

JobRunLock::JobRunLock(const fs::path& commandFile)
    : path_(commandFile), locks_(std::make_unique<common::RunLocks>()) {
  using Outcome = common::RunLocks::Outcome;
  // Not closed on exec: the phases take the locks through them.
  const Outcome got = locks_->take(commandFile.string(), true);
  if (got != Outcome::Held) {
    path_ = locks_->path();
    busy_ = got == Outcome::NotAFile     ? Busy::NotAFile
            : got == Outcome::Unreadable ? Busy::Unreadable
            : got == Outcome::JobBusy    ? Busy::Job
                                         : Busy::Folder;
    if (busy_ == Busy::Folder) other_ = locks_->other_job();
    locks_.reset();
    return;
  }
  path_ = locks_->path();
  const common::LockFile* locks[2] = {&locks_->job(), &locks_->folder()};
  const char* variables[2] = {common::kJobLockFdVariable, common::kFolderLockFdVariable};
  for (int k = 0; k < 2; ++k) {
    if (locks[k]->fd() < 0) continue;
    hadVariables_[k] = qEnvironmentVariableIsSet(variables[k]);
    oldVariables_[k] = qgetenv(variables[k]);
    qputenv(variables[k], QByteArray::number(locks[k]->fd()));
  }
}

JobRunLock::~JobRunLock() {
  if (!locks_) return;
  const char* variables[2] = {common::kJobLockFdVariable, common::kFolderLockFdVariable};
  const common::LockFile* locks[2] = {&locks_->job(), &locks_->folder()};
  for (int k = 0; k < 2; ++k) {
    if (locks[k]->fd() < 0) continue;
    if (hadVariables_[k])
      qputenv(variables[k], oldVariables_[k]);
    else
      qunsetenv(variables[k]);
  }
}

bool ListingFromEarlierRun(const fs::path& listing) {
  const std::string ext = listing.extension().string();
  if (ext.size() != 4 || (ext[1] != 'P' && ext[1] != 'p') || (ext[2] != 'H' && ext[2] != 'h') ||
      (ext[3] != '2' && ext[3] != '3'))
    return false;
  // A listing that is no longer there (phase 2 removes the empty phase-3
  // listing of a DIF or DRIFT model's run) is from an earlier run when the
  // listing of an earlier phase is there: what a window shows of it is the
  // earlier run's.
  std::error_code ec;
  // An empty listing is no run's answer: the one a phase made and was
  // ended before it wrote to.
  if (fs::is_regular_file(listing, ec) && fs::file_size(listing, ec) == 0 && !ec) return false;
  const auto written = fs::last_write_time(listing, ec);
  bool gone = false;
  if (ec) {
    gone = fs::status(listing, ec).type() == fs::file_type::not_found;
    if (!gone) return false;
  }
  for (char phase = '1'; phase < ext[3]; ++phase) {
    fs::path earlier = listing;
    earlier.replace_extension(ext.substr(0, 3) + phase);
    const auto when = fs::last_write_time(earlier, ec);
    if (!ec && (gone || when > written)) return true;
  }
  return false;
}

std::string LastJobInFolder(const fs::path& folder) {
  std::string job;
  std::optional<fs::file_time_type> newest;
  bool tie = false;  // listings of two jobs bear the newest time
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".PH1" && ext != ".PH2" && ext != ".PH3") continue;
    std::error_code ignored;
    if (!entry.is_regular_file(ignored)) continue;
    const auto written = entry.last_write_time(ignored);
    if (ignored || (newest && written < *newest)) continue;
    std::string stem = entry.path().stem().string();
    if (newest && written == *newest) {
      tie = tie || stem != job;
      continue;
    }
    newest = written;
    job = std::move(stem);
    tie = false;
  }
  return tie ? std::string("?") : job;
}

std::string JobRunningInFolder(const fs::path& folder) {
  const std::string holder = common::folder_lock_holder((folder / common::kFolderLockName).string());
  return holder.empty() || holder == "?" ? holder : fs::path(holder).stem().string();
}

bool CheckPhaseComplete(const fs::path& commandFile, const fs::path& listing, bool report,
                        const PhaseRun* run, QWidget* owner) {
  if (!FileExists(listing)) return false;
  bool complete = tailHasWorkspaceLines(listing);
  if (complete && run) complete = listingRewritten(listing, *run);
  if (report) {
    if (complete) {
      prompts().inform(owner, "Run Successful",
                       QString("The command file: \n\"%1\"\ncompleted successfully.")
                           .arg(shown(commandFile)),
                       Icon::None);
    } else {
      prompts().inform(owner, "Run Incomplete",
                       QString("The command file: \n\"%1\"\ndoes not complete the current phase.")
                           .arg(shown(commandFile)),
                       Icon::None);
    }
  }
  return complete;
}

namespace {

bool phaseOutput(const std::string& folder, const std::string& name, const char* extension,
                 bool report, const PhaseRun* run, QWidget* owner) {
  const fs::path command = fs::path(folder) / (name + ".KVQ");
  const fs::path listing = fs::path(folder) / (name + extension);
  if (!CheckPhaseComplete(command, listing, report, run, owner)) return false;
  if (CompareFileTimes(command, listing) == -1) return true;
  if (report) {
    prompts().inform(owner, "Command File Modified",
                     QString("The command file\n\"%1\"\nhas been modified since the last run.\n\n"
                             "The output and the temp file(s) for Phase 3might not reflect the "
                             "last changes.\n")
                         .arg(shown(command)),
                     Icon::Information);
  }
  return false;
}

}  // namespace

bool CheckPhase1Output(const std::string& folder, const std::string& name, const PhaseRun* run) {
  return phaseOutput(folder, name, ".PH1", false, run, nullptr);
}

bool CheckPhase2Output(const std::string& folder, const std::string& name, const PhaseRun* run) {
  return phaseOutput(folder, name, ".PH2", false, run, nullptr);
}

bool CheckPhase3Output(const std::string& folder, const std::string& name, bool report,
                       const PhaseRun* run, QWidget* owner) {
  return phaseOutput(folder, name, ".PH3", report, run, owner);
}

}  // namespace kvq::platform
