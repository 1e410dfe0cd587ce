// Running the phase programs and the plot viewer as child processes, and
// judging from a listing's tail whether a phase completed.
#pragma once

#include <QString>
#include <QStringList>

#include <QByteArray>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/files/lock_file.h"

class QProcess;
class QWidget;

namespace kvq::platform {

// The programs, looked up beside the front end's own program.
inline constexpr const char* g_strPhase1Exe = "KVQ1";
inline constexpr const char* g_strPhase2Exe = "KVQ2";
inline constexpr const char* g_strPhase3Exe = "KVQ3";
inline constexpr const char* g_strPlotExe = "KVQWPlot";

// The folder of the running program.
std::filesystem::path ProgramDir();
// A program beside the running one.
std::filesystem::path ProgramPath(const char* name);

// The arguments of a phase program: the command file's name without
// extension, then "CHAR=n" and "NUM=n".
QStringList PhaseArguments(const std::string& name, int charWS, int numWS);

// One child process at a time: started from a program and an argument list
// (no shell, no command line), in a given working folder. While it runs the
// caller's windows keep painting but take no input.
class CProcess {
 public:
  CProcess();
  ~CProcess();
  CProcess(const CProcess&) = delete;
  CProcess& operator=(const CProcess&) = delete;

  // Starts the program. hide: its output is discarded; otherwise it goes to
  // our own standard output and error.
  bool Start(const std::filesystem::path& program, const QStringList& arguments, bool hide,
             const std::filesystem::path& workingDir);
  // Starts it and waits for it to end. True when it started and ended (see
  // GetExitCode for how). Meanwhile our windows paint but take no input:
  // what the user does to them is dropped, not done once the program ends;
  // a window's close button is refused, and `closeRefused` is called then.
  bool Run(const std::filesystem::path& program, const QStringList& arguments, bool hide,
           const std::filesystem::path& workingDir, std::function<void()> closeRefused = {});
  // Starts the program with its output (and errors, in the order printed)
  // handed to `sink` as it arrives, in pieces of many lines when it prints
  // fast; the end of it is kept (Output). It runs in a process group of its
  // own, so that Stop reaches every process it started, and it is sent
  // SIGTERM when the program that started it ends without stopping it.
  using OutputSink = std::function<void(const QByteArray&)>;
  bool StartCaptured(const std::filesystem::path& program, const QStringList& arguments,
                     const std::filesystem::path& workingDir, OutputSink sink = {});
  // Starts the program captured and waits for it to end while the
  // application's windows go on taking input (a Stop button works). True
  // when it started and ended.
  bool RunCaptured(const std::filesystem::path& program, const QStringList& arguments,
                   const std::filesystem::path& workingDir, OutputSink sink = {});
  // Ends the running program and the processes it started: they are asked
  // to end, and killed when they have not after a short grace.
  void Stop();
  // Stop was called while the program ran.
  bool Stopped() const { return stopped_; }
  bool Running() const;
  // The end of what a captured run printed so far: at least its last
  // kOutputKept bytes, from the start of a line when more was printed.
  const QByteArray& Output() const { return output_; }
  static constexpr qsizetype kOutputKept = 256 * 1024;
  // Waits one slice, painting but taking no input; true when the process
  // has ended.
  bool WaitSlice();
  // Forgets an ended process; true when there was one.
  bool Close();

  void SetError(int code, const QString& text = {});
  int GetErrorCode() const { return errorCode_; }
  const QString& GetErrorText() const { return errorText_; }
  int GetWaitSlice() const { return waitSlice_; }
  void SetWaitSlice(int ms) { waitSlice_ = ms; }

  bool Started() const { return started_; }
  // The id of the process the last run started (0: none).
  qint64 Pid() const { return pid_; }
  // True when the last run ended by itself with exit status 0.
  bool ExitedNormally() const { return ended_ && !crashed_ && exitCode_ == 0; }
  int GetExitCode() const { return exitCode_; }
  // The signal that ended the last run, 0 when it exited.
  int GetSignal() const { return signal_; }

 private:
  std::unique_ptr<QProcess> process_;
  int errorCode_ = 0;
  QString errorText_;
  int waitSlice_ = 100;
  bool inputHeld_ = false;  // Run drops the input that arrives meanwhile
  // State reset, the program's check and the process set up; Launch starts it.
  bool Prepare(const std::filesystem::path& program, const QStringList& arguments,
               const std::filesystem::path& workingDir, bool captured);
  bool Launch();
  void take_output();
  // What the child does before its program starts (StartCaptured's group
  // and pipe); the names' own bytes when Qt's text would change one:
  // program, folder, arguments, and the program's argv over them.
  std::function<void()> child_setup_;
  std::vector<std::string> exact_;
  std::vector<char*> exact_argv_;
  void note_end();
  void close_pipe();

  // How long a stopped program has to end before it is killed (ms).
  static constexpr int kStopGrace = 2000;

  QByteArray output_;
  OutputSink sink_;
  // A captured run's output: the pipe's end we read, and what watches it.
  int pipe_ = -1;
  int pipe_size_ = 0;
  std::unique_ptr<QObject> reader_;
  qint64 group_ = 0;
  bool captured_ = false;  // started in a group of its own
  bool stopped_ = false;
  bool started_ = false;
  bool ended_ = false;
  bool crashed_ = false;
  int exitCode_ = -1;
  int signal_ = 0;
  qint64 pid_ = 0;
  void note_status();
};

// Ends the captured run going on now, if any, as Stop does, and waits for
// it (at most the grace Stop gives it): for a front end that is about to
// end, whose phases must not go on without it.
void EndRunningProgram();
// A captured run goes on (safe to ask in a signal handler).
bool ProgramRunning();

// What a run did, for the judge: a listing counts only when the program
// started, exited with status 0 and rewrote the listing after it started.
struct PhaseRun {
  bool started = false;
  bool exitedNormally = false;
  int exitCode = -1;     // -1: ended by a signal, or never started
  int signal = 0;        // the signal that ended it, 0 when it exited
  bool stopped = false;  // the user stopped it
  QByteArray output;     // what a captured run printed
  // The listing's modification time before the start (none: it did not exist).
  std::optional<std::filesystem::file_time_type> listingBefore;
  qint64 pid = 0;  // the process's id, once started
  // The listing before the start besides its time: a file system that keeps
  // whole seconds gives a listing rewritten within the second the time it
  // had, and these tell it apart.
  std::uint64_t listingFileBefore = 0;  // device and inode, mixed
  std::uintmax_t listingSizeBefore = 0;
  QByteArray listingTailBefore;

  // Notes the listing's time before a run.
  static PhaseRun Before(const std::filesystem::path& listing);
  void After(const CProcess& process);
  // The listing, which has the time it had before the run, is the file it
  // was then, of the same size and end: nothing tells that the run wrote it.
  bool ListingAsBefore(const std::filesystem::path& listing) const;
};

// Runs a phase program (or the viewer) to its end in the given folder and
// notes what the judge needs; the listing is the file the program is to
// rewrite (empty for the viewer). A program that cannot be started or waited
// for is told in a box: "Error while running <program>:" and the reason.
PhaseRun RunProgram(QWidget* owner, const std::filesystem::path& program,
                    const QStringList& arguments, bool hide,
                    const std::filesystem::path& workingDir,
                    const std::filesystem::path& listing = {});

// The listing ends with both workspace lines (within its last 320 bytes, the
// numerical line before the character line). The listing is opened silently;
// one that is missing or unreadable is incomplete. With run, the run must
// also have started, exited with status 0 and rewritten the listing. With
// report, the result is told in a box (not for a missing listing) that
// belongs to owner (the caller's main window).
bool CheckPhaseComplete(const std::filesystem::path& commandFile,
                        const std::filesystem::path& listing, bool report,
                        const PhaseRun* run = nullptr, QWidget* owner = nullptr);

// Phase k's listing is complete and the command file was last written before
// it. folder is the command file's folder, name has no extension. Silent.
// With run (the phase was just run), the run must have made the listing.
bool CheckPhase1Output(const std::string& folder, const std::string& name,
                       const PhaseRun* run = nullptr);
bool CheckPhase2Output(const std::string& folder, const std::string& name,
                       const PhaseRun* run = nullptr);
// The same for phase 3; with report, the judge's box, and a complete listing
// that is not newer than the command file is told in a box.
bool CheckPhase3Output(const std::string& folder, const std::string& name, bool report,
                       const PhaseRun* run = nullptr, QWidget* owner = nullptr);

// Why a phase stopped, as what it printed tells near its end: its last
// message whole (the lines since the blank line before its last line, at most
// kStopLinesMost), after the lines printed before it up to kStopLines lines
// in all; blank lines are left out, runs of blanks within a line closed up,
// and a message printed twice in a row is quoted once. Empty when nothing
// but blanks was printed.
QStringList StopLines(const QByteArray& printed);
inline constexpr int kStopLines = 6;
inline constexpr int kStopLinesMost = 16;

// The listing of phase 2 or 3 ("job.PH2", "job.PH3") was written before the
// listing of an earlier phase of the same job: it is the result of an
// earlier run, not of the run that wrote the earlier phase's listing.  So
// is one that is no longer there beside an earlier phase's listing: what a
// window still shows of it is an earlier run's.
bool ListingFromEarlierRun(const std::filesystem::path& listing);

// The job that ran last in a folder: the name (without extension) of the
// command file whose listing ("job.PH1", "job.PH2" or "job.PH3") there was
// written last; empty when the folder holds none, "?" when listings of
// two jobs bear the same last time (a disk that keeps whole seconds: which
// ran last cannot be told). The plot files of a folder have the same names
// for every job: they are this job's.
std::string LastJobInFolder(const std::filesystem::path& folder);

// The job that runs in a folder now: the name (without extension) of the
// command file whose run holds the folder's lock ("kqxrun.lock"), while it
// writes the folder's plot files; empty when no run goes there ("?" when the
// lock does not name it).
std::string JobRunningInFolder(const std::filesystem::path& folder);

// The result files a run did not complete.  A phase stopped on the way
// names each result file it leaves as it was in a line that begins with
// kUnfinishedMark; one killed outright leaves its new file beside the file,
// "NAME.kvq-part-PID-N", where `folder` shows it (those of the phase's
// process id `pid` alone), or beside the final target of a symbolic link
// of `folder` that the phase wrote through (named by the link).  A file the phase had put in place once and was
// still writing is named in a line that begins with kPutLastMark (pass it as
// `mark`): it holds what the phase put there last.  The names as the phase
// gave them, each once.
inline constexpr const char* kUnfinishedMark = " NOT COMPLETED, LEFT AS IT WAS: ";
inline constexpr const char* kPutLastMark = " NOT COMPLETED, LEFT AS THIS PHASE LAST PUT IT IN PLACE: ";
QStringList UnfinishedFiles(const QByteArray& printed, const std::filesystem::path& folder,
                            qint64 pid = 0, const char* mark = kUnfinishedMark);
// What a phase printed without those lines.
QByteArray WithoutUnfinished(const QByteArray& printed);

// "SIGKILL" for 9: the name of a signal, or its number.
QString SignalName(int signal);

// The locks a run of a job holds over its phases, as the phases take them
// (common/lock_file.h): the job's, "job.LCK" beside the command file
// "job.KVQ", and the folder's, "kqxrun.lock" beside it, which holds the
// folder's plot files and result files against the runs of every other job
// there; locked (flock) while the run lasts and removed at its end, their
// descriptors handed to the phases the run starts (in the environment
// variables KVQ_JOB_LOCK_FD and KVQ_FOLDER_LOCK_FD).  Another run of the
// job, or of another job of the folder, from the desktop or a shell, is
// refused meanwhile.
class JobRunLock {
 public:
  explicit JobRunLock(const std::filesystem::path& commandFile);
  ~JobRunLock();
  JobRunLock(const JobRunLock&) = delete;
  JobRunLock& operator=(const JobRunLock&) = delete;
  // False when another run holds a lock (a folder that takes no lock
  // file lets the run go on: the phases then run unlocked).
  bool Held() const { return busy_ == Busy::None; }
  // What holds the run back: the job run already, another job of the
  // folder (OtherJob() names its command file), or a lock file that is no
  // file (a folder or a link at its name, which Path() names), or one this
  // user may not read (Path()).
  enum class Busy { None, Job, Folder, NotAFile, Unreadable };
  Busy Why() const { return busy_; }
  const std::filesystem::path& Path() const { return path_; }
  const std::string& OtherJob() const { return other_; }

 private:
  std::filesystem::path path_;
  std::unique_ptr<common::RunLocks> locks_;
  Busy busy_ = Busy::None;
  std::string other_;
  QByteArray oldVariables_[2];
  bool hadVariables_[2] = {false, false};
};

// The lines the judge looks for.
inline constexpr const char* kNumericalLine = "BYTES OF NUMERICAL WORKSPACE USED OF";
inline constexpr const char* kCharacterLine = "BYTES OF CHARACTER WORKSPACE USED OF";
inline constexpr const char* kAvailableIn = "AVAILABLE IN PHASE-";
inline constexpr int kListingTail = 320;

}  // namespace kvq::platform
