// The command document's menu: its sheets and dialogs, Workspace, Build
// Syntax, the Run commands and the Output menu.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/path_text.h"
#include "model/ui_services.h"
#include "platform/file_services.h"
#include "platform/process.h"
#include "platform/prompts.h"
#include "platform/save_file.h"
#include "sheets/data_sheets.h"
#include "sheets/doc_commands.h"
#include "sheets/modal.h"
#include "sheets/prompt.h"
#include "sheets/setup_commands.h"
#include "sheets/workspace_dialog.h"
#include "ui/application.h"
#include "ui/command_ids.h"
#include "ui/doc_services.h"
#include "ui/documents.h"
#include "ui/main_frame.h"
#include "ui/run_window.h"
#include "ui/views.h"

namespace kvq::ui {

namespace {

struct CommandText {
  int id;
  const char* text;
  const char* prompt;
};

// The menu texts of the command document's own commands.
const CommandText kCommands[] = {
    {id::ID_SETUP_GENERAL, "&General...", ""},
    {id::ID_SETUP_ITEMANALYSIS, "&Item Analysis...", ""},
    {id::ID_SETUP_TESTSCORING, "&Test Scoring...", ""},
    {id::ID_DATA_EXAMINEEDATA, "&Examinee Data...", ""},
    {id::ID_DATA_ITEMKEYS, "&Item Keys...", ""},
    {id::ID_DATA_GROUPLEVELDATA, "&Group-Level Data", ""},
    {id::ID_TECHNICAL_STARTINGVALUES, "Assign &Item Parameter Starting Values...", ""},
    {id::ID_TECHNICAL_FIXEDITEMS, "Assign &Fixed Items...", ""},
    {id::ID_TECHNICAL_PRIORCONSTRAINTS, "Assign Item &Parameter Prior Constraints...", ""},
    {id::ID_TECHNICAL_CALIBPRIORDIST, "Assign &Calibration Prior Latent Distribution...", ""},
    {id::ID_TECHNICAL_SCORINGPRIORDIST, "Assign &Scoring Prior Latent Distributions...", ""},
    {id::ID_TECHNICAL_DATAOPTIONS, "&Data Options...", ""},
    {id::ID_TECHNICAL_CALIBRATIONOPTIONS, "C&alibration Options...", ""},
    {id::ID_TECHNICAL_SCORINGOPTIONS, "Sc&oring Options...", ""},
    {id::ID_TECHNICAL_SAVE, "S&ave", ""},
    {id::ID_RUN_BUILDSYNTAX, "&Build Syntax",
     "Create a command file from input provided in menus\nBuild Syntax"},
    {id::ID_RUN_CLASSICALSTATISTICS, "Classical &Statistics Only", "Run Phase 1 only\nRun Phase 1"},
    {id::ID_RUN_CALIBRATION, "&Calibration Only", "Run Phase 2 only\nRun Phase 2"},
    {id::ID_RUN_SCORING, "Sc&oring Only", "Run Phase 3 only\nRun Phase 3"},
    {id::ID_RUN_ALL, "S&tats, Calibration and Scoring",
     "Run All three phases\nRun Phase 1, 2, and 3"},
    {id::ID_RUN_PLOT, "&Plot", "Plot graphs\nPlot Graphs"},
    {id::ID_OUTPUT_PHASE1, "Phase &1", "Display phase 1 of the output\nDisplay Phase 1"},
    {id::ID_OUTPUT_PHASE2, "Phase &2", "Display phase 2 of the output\nDisplay Phase 2"},
    {id::ID_OUTPUT_PHASE3, "Phase &3", "Display phase 3 of the output\nDisplay Phase 3"},
    {id::ID_WORKSPACE, "Wor&kspace", "Workspace requirement\nWorkspace"},
};

const char* kRunCaptions[] = {"Phase 1 - Classical Statistic", "Phase 2 - Calibration",
                              "Phase 3 - Scoring"};
const char* kPrograms[] = {kPhase1Exe, kPhase2Exe, kPhase3Exe};

QWidget* main_window() { return App() ? App()->MainFrame() : nullptr; }

// What a run of a DIF or DRIFT model (`model`) is told: phase 3 scores
// neither.
QString NotScored(const char* model) {
  return QStringLiteral("A %1 model is not scored: phase 3 does not apply. The item parameters, "
                        "the %1 report and the plots of each group come from phase 2.")
      .arg(QString::fromLatin1(model));
}

// A plot file that the calibration wrote: phase 1 leaves only its title
// line, and the viewer takes a file of at least three records.
bool PlotFileWritten(const QString& path) {
  QFile file;
  int err = 0;
  if (!platform::OpenToRead(file, path, err)) return false;
  int records = 0;
  while (records < 3 && !file.atEnd()) {
    file.readLine();
    ++records;
  }
  return records == 3;
}

// Why a program beside the front end cannot be run; empty when it can.
QString ProgramTrouble(const char* name) {
  const QString path = ProgramPath(name);
  if (ProgramExists(path)) return {};
  // Found by the bytes of its name, and named as a person reads it.
  const QString shown = platform::ShownPath(path);
  if (!platform::PathExists(path))
    return QStringLiteral("the program %1 is not there: \"%2\"").arg(QString::fromLatin1(name), shown);
  return QStringLiteral("the program %1 cannot be run: \"%2\" is not %3")
      .arg(QString::fromLatin1(name), shown,
           platform::PathIsFile(path) ? QStringLiteral("executable") : QStringLiteral("a program file"));
}

// A warning that asks; No is the default answer. True: Yes.
bool AskYesDefaultNo(const QString& title, const QString& text) {
  platform::MessageRequest ask;
  ask.owner = main_window();
  ask.title = title;
  ask.text = text;
  ask.icon = platform::Icon::Warning;
  ask.buttons = platform::Buttons::YesNo;
  ask.defaultButton = platform::Answer::No;
  return platform::prompts().message(ask) == platform::Answer::Yes;
}

// A listing's line in the warning below.
QString ListedPath(const QString& path) { return QStringLiteral("       %1\n").arg(path); }

// Asks before a run replaces open listings whose changes are not saved;
// `listed` holds their lines. True: go on.
bool ConfirmLosingChanges(const QString& listed) {
  return sheets::Message(main_window(), QStringLiteral("Warning"),
                         QStringLiteral("By running this analysis you will lose the changes you "
                                        "made to the existing output file:\n%1\nDo you want to "
                                        "continue with this analysis?")
                             .arg(listed),
                         sheets::Icon::None, sheets::Buttons::YesNo) == sheets::Answer::Yes;
}

}  // namespace

void CKVQCmdDoc::make_actions() {
  // The sheets of this folder's neighbours that open from the menu.
  sheets::RegisterSetupSheets();
  // The Data menu's sheets join the menu once, with the first document.
  static const bool data_sheets = (sheets::RegisterDataSheets(), true);
  (void)data_sheets;
  for (const CommandText& c : kCommands) {
    auto* action = new QAction(QString::fromLatin1(c.text), this);
    action->setData(c.id);
    const QString prompt = QString::fromLatin1(c.prompt);
    if (!prompt.isEmpty()) {
      action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
      action->setToolTip(prompt.section(QLatin1Char('\n'), 1, 1));
    }
    actions_[c.id] = action;
    const int cmd = c.id;
    connect(action, &QAction::triggered, this, [this, cmd] {
      switch (cmd) {
        case id::ID_RUN_CLASSICALSTATISTICS: OnRunClassicalStatistics(); break;
        case id::ID_RUN_CALIBRATION: OnRunCalibration(); break;
        case id::ID_RUN_SCORING: OnRunScoring(); break;
        case id::ID_RUN_ALL: OnRunAll(); break;
        case id::ID_RUN_PLOT: OnRunPlot(); break;
        case id::ID_OUTPUT_PHASE1: OnOutputPhase(1); break;
        case id::ID_OUTPUT_PHASE2: OnOutputPhase(2); break;
        case id::ID_OUTPUT_PHASE3: OnOutputPhase(3); break;
        case id::ID_WORKSPACE: OnWorkspace(); break;
        case id::ID_RUN_BUILDSYNTAX: OnRunBuildSyntax(); break;
        default: OnDocCommand(cmd); break;
      }
    });
  }
}

QAction* CKVQCmdDoc::Action(int command_id) const {
  const auto it = actions_.find(command_id);
  return it == actions_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------------------
// Enabling

bool CKVQCmdDoc::phase_output_ok(int phase, bool report, const platform::PhaseRun* run) const {
  const QString command = CommandFilePath();
  const QString listing = ListingPath(phase);
  if (!platform::CheckPhaseComplete(platform::PathString(command), platform::PathString(listing), report, run,
                                    main_window()))
    return false;
  const int order = platform::CompareFileTimes(platform::PathString(command), platform::PathString(listing));
  if (order == -1) return true;
  // A file system that keeps whole seconds gives a command file saved just
  // before a short run the time of the listing: in the judgement of a run,
  // the same time is no change while the file holds the text that ran.
  QByteArray on_disk;
  const auto ran_here = [&] {
    const auto it = completed_.find(phase);
    struct stat st {};
    return it != completed_.end() &&
           ::stat(platform::PathBytes(listing).constData(), &st) == 0 &&
           std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == it->second;
  };
  if ((run || ran_here()) && order == 0 && !IsModified() && !ChangedOnDisk(on_disk)) return true;
  if (report)
    sheets::Message(main_window(), QStringLiteral("Command File Modified"),
                    QStringLiteral("The command file\n\"%1\"\nhas been modified since the last "
                                   "run.\n\nThe output and the temp file(s) for Phase 3might not "
                                   "reflect the last changes.\n")
                        .arg(command),
                    sheets::Icon::Information);
  return false;
}

void CKVQCmdDoc::NoteCompleted(int phase) {
  struct stat st {};
  if (::stat(platform::PathBytes(ListingPath(phase)).constData(), &st) == 0)
    completed_[phase] = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

const char* CKVQCmdDoc::unscored_model() const {
  if (def_.cmdInput.bDrift) return "DRIFT";
  if (def_.cmdInput.bDif) return "DIF";
  return nullptr;
}

bool CKVQCmdDoc::can_run(int phase) const {
  const auto exists = [](const char* name) { return ProgramExists(ProgramPath(name)); };
  // Phases 2 and 3 read the interface file that phase 1 leaves; phase 3
  // removes it when it ends, and so does phase 2 when it ends a DIF or DRIFT
  // model's run.  Scoring Only of such a model says why it does not apply.
  const bool interface = platform::PathIsFile(InterfaceFilePath());
  switch (phase) {
    case 1: return exists(kPhase1Exe);
    case 2: return exists(kPhase2Exe) && interface && phase_output_ok(1, false);
    case 3:
      return exists(kPhase3Exe) &&
             (unscored_model() ||
              (interface && phase_output_ok(1, false) && phase_output_ok(2, false)));
    case 4: return exists(kPhase1Exe) && exists(kPhase2Exe) && exists(kPhase3Exe);
    case 5:
      // A DIF or DRIFT model is not scored: its plots are the ones phase 2 wrote.
      return exists(kPlotExe) && phase_output_ok(1, false) && phase_output_ok(2, false) &&
             (unscored_model() ? PlotFileWritten(folder_ + QStringLiteral("/kqxicc_file")) &&
                                       PlotFileWritten(folder_ + QStringLiteral("/kqxinfo_file"))
                                 : phase_output_ok(3, false));
    default: return false;
  }
}

void CKVQCmdDoc::UpdateCommandUI() {
  Action(id::ID_RUN_CLASSICALSTATISTICS)->setEnabled(can_run(1));
  Action(id::ID_RUN_CALIBRATION)->setEnabled(can_run(2));
  Action(id::ID_RUN_SCORING)->setEnabled(can_run(3));
  // Without the interface file the status bar says what to run first; for
  // Scoring Only of a DIF or DRIFT model, that it does not apply, and for
  // the run of all three phases, that it ends with phase 2.
  const bool interface = platform::PathIsFile(InterfaceFilePath());
  for (const CommandText& c : kCommands) {
    if (c.id != id::ID_RUN_CALIBRATION && c.id != id::ID_RUN_SCORING && c.id != id::ID_RUN_ALL)
      continue;
    const QString tip = QString::fromLatin1(c.prompt).section(QLatin1Char('\n'), 0, 0);
    if (c.id == id::ID_RUN_ALL)
      Action(c.id)->setStatusTip(
          unscored_model() ? QStringLiteral("%1 (a %2 model is not scored: its run ends with phase 2)")
                                 .arg(tip, QString::fromLatin1(unscored_model()))
                           : tip);
    else if (c.id == id::ID_RUN_SCORING && unscored_model())
      Action(c.id)->setStatusTip(
          QStringLiteral("%1 (a %2 model is not scored: its run ends with phase 2)")
              .arg(tip, QString::fromLatin1(unscored_model())));
    else
      Action(c.id)->setStatusTip(
          interface ? tip
                    : QStringLiteral("%1 (run Classical Statistics first: the interface file "
                                     "%2 that it writes is not there)")
                          .arg(tip, platform::ShownPath(QFileInfo(InterfaceFilePath()).fileName())));
  }
  Action(id::ID_RUN_ALL)->setEnabled(can_run(4));
  Action(id::ID_RUN_PLOT)->setEnabled(can_run(5));
  tell_missing_programs();
  for (int phase = 1; phase <= 3; ++phase) {
    QAction* action = Action(id::ID_OUTPUT_PHASE1 + phase - 1);
    const QByteArray listing = platform::PathBytes(ListingPath(phase));
    action->setEnabled(platform::PathIsFile(ListingPath(phase)) &&
                       ::access(listing.constData(), R_OK) == 0 &&
                       platform::PathSize(ListingPath(phase)) > 0);
    action->setText(platform::ShownPath(QFileInfo(ListingPath(phase)).fileName()));
  }
  for (const auto& [cmd, action] : actions_) {
    if (cmd == id::ID_WORKSPACE || cmd == id::ID_RUN_BUILDSYNTAX) continue;
    if ((cmd >= id::ID_RUN_CLASSICALSTATISTICS && cmd <= id::ID_RUN_ALL) ||
        cmd == id::ID_RUN_PLOT || (cmd >= id::ID_OUTPUT_PHASE1 && cmd <= id::ID_OUTPUT_PHASE3))
      continue;
    const bool registered = sheets::DocCommands().count(cmd) > 0;
    bool enabled = registered;
    if (cmd == id::ID_TECHNICAL_CALIBPRIORDIST)
      enabled = enabled && (def_.cmdCalib.iIDist == 1 || def_.cmdCalib.iIDist == 2);
    action->setEnabled(enabled);
  }
}

void CKVQCmdDoc::tell_missing_programs() {
  const struct {
    int command;
    std::vector<const char*> programs;
  } needs[] = {{id::ID_RUN_CLASSICALSTATISTICS, {kPhase1Exe}},
               {id::ID_RUN_CALIBRATION, {kPhase2Exe}},
               {id::ID_RUN_SCORING, {kPhase3Exe}},
               {id::ID_RUN_ALL, {kPhase1Exe, kPhase2Exe, kPhase3Exe}},
               {id::ID_RUN_PLOT, {kPlotExe}}};
  for (const auto& need : needs) {
    QAction* action = Action(need.command);
    const auto text = std::find_if(std::begin(kCommands), std::end(kCommands),
                                   [&](const CommandText& c) { return c.id == need.command; });
    const QString prompt = QString::fromLatin1(text->prompt);
    const QString tip = prompt.section(QLatin1Char('\n'), 1, 1);
    QStringList troubles;
    for (const char* program : need.programs)
      if (const QString trouble = ProgramTrouble(program); !trouble.isEmpty()) troubles << trouble;
    action->setToolTip(troubles.isEmpty() ? tip : tip + QStringLiteral(": ") + troubles.join("; "));
    // The other commands' prompts were set above, with what else they wait for.
    if (!troubles.isEmpty())
      action->setStatusTip(QStringLiteral("%1 (%2)").arg(prompt.section(QLatin1Char('\n'), 0, 0),
                                                         troubles.join(QStringLiteral("; "))));
    else if (need.command == id::ID_RUN_CLASSICALSTATISTICS || need.command == id::ID_RUN_PLOT)
      action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
  }
}

// ---------------------------------------------------------------------------
// Sheets, dialogs, Workspace and Build Syntax

void CKVQCmdDoc::OnDocCommand(int command_id) {
  auto& command = commands_[command_id];
  if (!command) {
    const auto& registry = sheets::DocCommands();
    const auto it = registry.find(command_id);
    if (it == registry.end()) return;
    command = it->second();
  }
  // An OK keeps its changes in the model; the text has them after Build
  // Syntax, and the document shows it is modified until then.
  if (command && command->Run(main_window(), sheets::CommandFile{&def_, GetPathName()})) {
    sheet_changes_ = true;
    SetModifiedFlag(true);
  }
}

void CKVQCmdDoc::OnWorkspace() {
  UiSettings& settings = App()->Settings();
  settings.LoadWorkspace();
  sheets::CdlgWorkspace dialog(settings.CharWS(), settings.NumWS(), main_window());
  if (dialog.DoModal() != QDialog::Accepted) return;
  settings.SetWorkspace(dialog.CharWS(), dialog.NumWS());
  settings.SaveWorkspace();
}

bool CKVQCmdDoc::SaveModified() {
  // Sheets that keep unsaved raw data or key edits ask about them first.
  for (auto& [id, command] : commands_)
    if (command && !command->CanClose()) return false;
  return AskBuildSyntax() && CAutoSaveDocument::SaveModified();
}

bool CKVQCmdDoc::AskBuildSyntax() {
  if (!SheetChangesPending()) return true;
  switch (sheets::Message(main_window(), QStringLiteral("Build Syntax"),
                          QStringLiteral("The changes made in the menus are not yet in the "
                                         "command file:\n\"%1\"\n\nDo you want to build "
                                         "the syntax first?\n\nYes: build the syntax and "
                                         "go on.\nNo: go on without these changes.")
                              .arg(GetPathName()),
                          sheets::Icon::Question, sheets::Buttons::YesNoCancel)) {
    case sheets::Answer::Yes: return BuildSyntax();
    case sheets::Answer::No: return true;
    default: return false;
  }
}

bool CKVQCmdDoc::TextChangedSinceParse() const {
  if (!GetView()) return false;
  // The editor's revision says at once that nothing changed; a change (or a
  // long text still arriving in pieces) is judged on the text itself.
  if (GetView()->GetEditCtrl()->Revision() == text_revision_) return false;
  QByteArray now = GetView()->GetWindowText(), then = text_;
  now.replace("\r", "");
  then.replace("\r", "");
  return now != then;
}

void CKVQCmdDoc::OnRunBuildSyntax() { BuildSyntax(); }

bool CKVQCmdDoc::BuildSyntax() {
  // The sheets edit the model as the text was when it was last read (opened
  // or saved): text typed since then is replaced only when the user agrees.
  if (TextChangedSinceParse()) {
    if (!AskYesDefaultNo(QStringLiteral("Build Syntax"),
                         QStringLiteral("The text of the command file:\n\"%1\"\nhas been changed "
                                        "since it was last saved.\n\nBuild Syntax replaces the "
                                        "text with the commands built from the menus, which do "
                                        "not hold these changes.\n\nDo you want to replace the "
                                        "text?")
                             .arg(GetPathName())))
      return false;
  }
  def_.SetFolder(platform::PathString(folder_));
  // The raw data kept in the command file go to the data file it names:
  // an existing file is replaced only when the user agrees. The model decides
  // whether it writes them (lines of a text not read cleanly are never
  // written, nor are data written over the command file itself, and it says
  // so), so nothing is asked then.
  // The file asked about is the file written: the name as the job gives it.
  // The writer of the user's files writes it, refusing a file another window
  // or job holds or one write-protected, before anything is asked.
  const std::string target = def_.RawDataFileToWrite();
  const std::string owner = common::ClaimOwner(platform::PathString(GetPathName()), sheets::role::kData);
  const bool data_file =
      !target.empty() && !IsSamePath(platform::PathText(target), GetPathName());
  if (data_file && platform::PathIsFile(platform::PathText(target))) {
    common::WriteRequest check;
    check.path = target;
    check.what = "the raw data of the command file";
    check.owner = owner;
    check.replace = true;
    if (!platform::UserFileWritable(main_window(), check)) return false;
  }
  // A data file that a run reads now (this window's job run from a shell,
  // another window's run) is written only when the user says so.
  if (data_file && !platform::AskWriteWhileRunHolds(main_window(), target)) return false;
  if (data_file && platform::PathIsFile(platform::PathText(target))) {
    if (sheets::Message(main_window(), QStringLiteral("File Already Exists"),
                        QStringLiteral("%1 already exists,\nDo you want to replace it?")
                            .arg(platform::ShownPath(platform::PathText(def_.cmdGlobal.strDFName))),
                        sheets::Icon::Question, sheets::Buttons::YesNo) == sheets::Answer::No)
      return false;
  }
  // Every claim of every program and job, as any checked write keeps to.
  def_.SetWriteClaims(platform::CurrentFileClaims(target), owner);
  // A refused build (a file name that no command record can hold, a data
  // file that cannot be written) has said why; the view keeps the text the
  // user has.
  if (!def_.BuildSyntax(platform::PathString(name_))) return false;
  text_ = QByteArray::fromStdString(def_.strSyntax);
  if (GetView()) {
    GetView()->SetWindowText(text_);
    text_revision_ = GetView()->GetEditCtrl()->Revision();
  }
  sheet_changes_ = false;
  SetModifiedFlag(true);
  return true;
}

// ---------------------------------------------------------------------------
// Running

bool CKVQCmdDoc::SaveBeforeRun(int index) {
  // A window without changes whose file another program changed would run
  // commands the window does not show: the user is asked to read the file
  // again (the window then shows what runs), or nothing runs.
  if (!IsModified()) {
    QByteArray bytes;
    if (!ChangedOnDisk(bytes)) return true;
    PHASEINFO row{};
    GetPhaseInfo(index, row);
    if (sheets::Message(GetActiveView(), QStringLiteral("Command File Changed"),
                        QStringLiteral("The command file:\n\"%1\"\nhas been changed on the disk "
                                       "since it was read (by another program or another "
                                       "window); its window still shows the commands it held "
                                       "then.\n\nDo you want to read it again? Its window then "
                                       "shows the new commands, and they are run.\n\nNo: %2 "
                                       "will not be performed.")
                            .arg(GetPathName(), QString::fromLatin1(row.caption)),
                        sheets::Icon::Question, sheets::Buttons::YesNo) != sheets::Answer::Yes)
      return false;
    ReadAgain(bytes);
    return true;
  }
  if (DoFileSave()) return true;
  // The save has said why it did not write (a refusal, a failed write, or
  // the user's No to a question): the run only says that it does not go.
  PHASEINFO row{};
  GetPhaseInfo(index, row);
  if (CMainFrame* frame = App() ? App()->MainFrame() : nullptr)
    frame->SetStatusText(0,
                         QStringLiteral("%1 was not performed: the command file was not saved")
                             .arg(QString::fromLatin1(row.caption)),
                         true);
  return false;
}

bool CKVQCmdDoc::ConfirmOverwriteOutput(const QString& listing) {
  CAutoSaveDocument* doc = CDocList().FindByPath(listing);
  if (!qobject_cast<CKVQOutputDoc*>(doc) || !doc->IsModified()) return true;
  return ConfirmLosingChanges(ListedPath(listing));
}

bool CKVQCmdDoc::ConfirmOverwriteOutputs() {
  // Only the listings with changes typed into them: an open listing without
  // any is read again after the run and loses nothing.
  QString paths;
  const CDocList docs;
  for (int phase = 1; phase <= 3; ++phase) {
    CAutoSaveDocument* doc = docs.FindByPath(ListingPath(phase));
    if (qobject_cast<CKVQOutputDoc*>(doc) && doc->IsModified())
      paths += ListedPath(ListingPath(phase));
  }
  if (paths.isEmpty()) return true;
  return ConfirmLosingChanges(paths);
}

namespace {

// The listings of the phases after the first one a run starts, as they were
// before it: the phase-1 program empties them when it starts. A run that
// stops puts back those it emptied and did not get to, so the results of the
// last run that got there stay readable. What is put back keeps its own
// time: it stays older than the command file it may not reflect and than the
// listing of the phase that stopped, so it neither enables the later phases
// nor reads as this run's result.
class LaterListings;
// The listings of the run that goes on now, put back when the front end
// ends during it.
const LaterListings* g_running_listings = nullptr;

class LaterListings {
 public:
  // The listings of the phases after `first` are copied beside themselves
  // ("job.PH2.kvq-keep"), on the disk, so that a front end killed outright
  // loses none of them: the next run of the job (here or by ./run, which
  // keeps them the same way) puts back a copy whose listing is empty.
  LaterListings(const CKVQCmdDoc& doc, int first) : reached_(first) {
    g_running_listings = this;
    for (int phase = first + 1; phase <= 3; ++phase) {
      const QString path = doc.ListingPath(phase);
      const QString keep = path + QStringLiteral(".kvq-keep");
      if (platform::PathExists(keep) && platform::PathSize(path) == 0) PutBack(keep, path);
      ::unlink(platform::PathBytes(keep).constData());
      if (platform::PathIsFile(path) && platform::PathSize(path) > 0 && CopyKeepingTime(path, keep))
        kept_.push_back({phase, path, keep});
    }
  }
  ~LaterListings() {
    if (g_running_listings == this) g_running_listings = nullptr;
    for (const Kept& k : kept_) ::unlink(platform::PathBytes(k.keep).constData());
  }
  LaterListings(const LaterListings&) = delete;
  LaterListings& operator=(const LaterListings&) = delete;
  // The run has started `phase`.
  void Reach(int phase) const { reached_ = phase; }
  // The front end ends during the run: the phase that runs has been ended,
  // and the listings after it are put back.
  void RestoreAtExit() const { RestoreEmptied(reached_); }
  // Puts back the listings of the phases from `stopped` on that are empty
  // now: the phase that stopped with an empty listing wrote nothing in it (a
  // phase refused at its start), and the earlier run's listing comes back.
  // True when the listing of `stopped` itself was put back.
  bool RestoreEmptied(int stopped = 0) const {
    bool own = false;
    for (const Kept& k : kept_) {
      if (k.phase < stopped || platform::PathSize(k.path) != 0) continue;
      PutBack(k.keep, k.path);
      own = own || k.phase == stopped;
    }
    return own;
  }

 private:
  static bool CopyKeepingTime(const QString& from, const QString& to) {
    const std::filesystem::path a(platform::PathString(from)), b(platform::PathString(to));
    std::error_code ec;
    if (!std::filesystem::copy_file(a, b, ec) || ec) return false;
    const auto written = std::filesystem::last_write_time(a, ec);
    if (!ec) std::filesystem::last_write_time(b, written, ec);
    return true;
  }
  // The copy takes the listing's place, with its time.
  static void PutBack(const QString& keep, const QString& path) {
    std::error_code ec;
    std::filesystem::rename(platform::PathBytes(keep).toStdString(),
                            platform::PathBytes(path).toStdString(), ec);
  }
  struct Kept {
    int phase;
    QString path, keep;
  };
  std::vector<Kept> kept_;
  mutable int reached_;
};

// Runs one phase program in the command file's folder. Its run window (not
// when hidden) shows what it prints; the main window's status bar says it
// runs and offers Stop. A program that could not be run is reported. The run
// record tells the judge whether this run made the listing, and keeps what
// the program printed. A program that could not be run leaves its box's text
// in `not_run`: the caller shows it once the run has let go of the job.
void RunPhase(const QString& program, bool hide, const QString& caption, const QString& folder,
              const QStringList& args, const QString& listing, const QString& command_file,
              platform::PhaseRun& run, QString& not_run) {
  QApplication::setOverrideCursor(Qt::BusyCursor);
  CMainFrame* frame = App() ? App()->MainFrame() : nullptr;
  const QString status = frame ? frame->GetStatusText(0, true) : QString();
  run = platform::PhaseRun::Before(platform::PathString(listing));
  platform::CProcess process;
  CRunWindow* window = frame ? frame->RunWindow() : nullptr;
  // A hidden run shows no window, nor the one an earlier run left open.
  if (window && hide) {
    window->close();
    window = nullptr;
  }
  // A Stop the user confirmed once the program had ended by itself (its box
  // was up as it ended) ends the run all the same.
  bool stop_asked = false;
  if (frame)
    frame->BeginRun(caption, command_file, [&process, &stop_asked] {
      stop_asked = true;
      process.Stop();
    });
  if (window) {
    window->Begin(caption, command_file, [frame] { frame->StopRun(); });
    window->show();
    window->raise();
  }
  platform::CProcess::OutputSink sink;
  if (window) sink = [window](const QByteArray& bytes) { window->Append(bytes); };
  const bool ran = process.RunCaptured(platform::PathString(program), args, platform::PathString(folder), sink);
  run.After(process);
  run.stopped = run.stopped || stop_asked;
  if (frame) frame->EndRun();
  if (window && ran) window->Finish(QStringLiteral("%1 ended.").arg(caption));
  if (!ran) {
    if (window)
      window->Finish(QStringLiteral("%1 could not be run: %2")
                         .arg(platform::ShownPath(program), process.GetErrorText()));
    not_run = QStringLiteral("Error while running %1:\n\n%2").arg(program, process.GetErrorText());
  }
  if (frame) frame->SetStatusText(0, status, true);
  QApplication::restoreOverrideCursor();
}

// A run's hold on its job and its folder (the locks) and the copies of the
// later listings it keeps on the disk. The run lets go of them as soon as
// its last phase has ended, before any box says how it went: a box left open
// holds no lock (another run, from here or a shell, is not refused while no
// run goes) and no copy.
class HeldRun {
 public:
  explicit HeldRun(const QString& command_file)
      : lock_(std::in_place, platform::PathBytes(command_file).toStdString()) {}
  const platform::JobRunLock& Lock() const { return *lock_; }
  // The later listings of a run that starts with phase `first` are kept.
  const LaterListings& Keep(const CKVQCmdDoc& doc, int first) {
    later_.emplace(doc, first);
    return *later_;
  }
  void LetGo() {
    later_.reset();
    lock_.reset();
  }

 private:
  std::optional<platform::JobRunLock> lock_;
  std::optional<LaterListings> later_;
};

// The box of a phase program that could not be run (RunPhase's `not_run`).
void TellNotRun(const QString& not_run) {
  if (!not_run.isEmpty())
    sheets::Message(main_window(), QStringLiteral("Error Running Application"), not_run,
                    sheets::Icon::Warning);
}

// Another run of the job, or of another job of its folder, holds a lock:
// the user is told, and nothing runs.
bool JobFree(const platform::JobRunLock& lock, const QString& command_file) {
  using Busy = platform::JobRunLock::Busy;
  const QString lock_name = platform::PathText(lock.Path().filename().c_str());
  switch (lock.Why()) {
    case Busy::None: return true;
    case Busy::Job:
      sheets::Message(main_window(), QStringLiteral("Job Running"),
                      QStringLiteral("The command file: \n\"%1\"\nis being run already: another "
                                     "run (of this or another KVQWin, or from a shell) holds its "
                                     "lock \"%2\".\n\nThis run is not started; run it when the "
                                     "other has ended.")
                          .arg(command_file, lock_name),
                      sheets::Icon::Warning);
      break;
    case Busy::Folder:
      sheets::Message(
          main_window(), QStringLiteral("Job Running"),
          QStringLiteral("Another job runs in the folder of the command file: \n\"%1\"\n\n"
                         "\"%2\" holds the folder's lock \"%3\": its plot files (which every "
                         "job of a folder writes under the same names), listings and result "
                         "files are that run's until it ends.\n\nThis run is not started; run "
                         "it when the other has ended.")
              .arg(command_file,
                   lock.OtherJob().empty() || lock.OtherJob() == "?"
                       ? QStringLiteral("Another run")
                       : platform::PathText(lock.OtherJob().c_str()),
                   lock_name),
          sheets::Icon::Warning);
      break;
    case Busy::NotAFile:
    case Busy::Unreadable:
      sheets::Message(
          main_window(), QStringLiteral("Job Running"),
          QStringLiteral("The lock file \"%1\" beside the command file: \n\"%2\"\n%3")
              .arg(platform::PathText(lock.Path().c_str()), command_file,
                   lock.Why() == Busy::NotAFile
                       ? QStringLiteral("is not a file (a folder or a link): no run could hold "
                                        "the job's files with it.\n\nRemove it; this run is not "
                                        "started.")
                       : QStringLiteral("may not be read by this user: whether another run "
                                        "holds it cannot be told.\n\nThis run is not started; "
                                        "the file's owner may remove it when no run goes.")),
          sheets::Icon::Warning);
      break;
  }
  return false;
}

// The result files a phase did not complete, as the box names them: what
// they hold is what they held when the phase started (the earlier phases of
// this run may have written them), or, for a file the phase had put in
// place once, what the phase put there last.
QString NotCompleted(const QString& caption, const QStringList& unfinished,
                     const QStringList& put_last) {
  QString text;
  if (!unfinished.isEmpty())
    text += QStringLiteral("These files were not completed and keep what they held when %1 "
                           "started:\n    %2\n\n")
                .arg(caption, unfinished.join(QStringLiteral("\n    ")));
  if (!put_last.isEmpty())
    text += QStringLiteral("These files were not completed and hold what %1 last put in "
                           "place:\n    %2\n\n")
                .arg(caption, put_last.join(QStringLiteral("\n    ")));
  return text;
}

// The run window says how the phase ended; one that completed closes, as a
// console window does when its program ends.
void FinishRunWindow(const QString& caption, const platform::PhaseRun& run, bool complete) {
  CMainFrame* frame = App() ? App()->MainFrame() : nullptr;
  if (!frame || !run.started) return;
  CRunWindow* window = frame->RunWindow();
  if (!window->isVisible()) return;
  if (complete && run.stopped) {
    window->Finish(QStringLiteral("%1 completed before it could be stopped.").arg(caption));
    return;
  }
  if (complete) {
    window->Finish(QStringLiteral("%1 completed.").arg(caption));
    window->close();
    return;
  }
  QString status;
  if (run.stopped)
    status = QStringLiteral("Stopped: %1 did not complete.").arg(caption);
  else if (run.exitCode < 0)
    status = QStringLiteral("%1 ended abnormally and did not complete.").arg(caption);
  else if (run.exitCode != 0)
    status = QStringLiteral("%1 ended with exit status %2 and did not complete.")
                 .arg(caption)
                 .arg(run.exitCode);
  else
    status = QStringLiteral("%1 ended, but its listing is not complete.").arg(caption);
  window->Finish(status);
}

// The folder of the command file takes the phases' listings and files: one
// that cannot be written is told before anything runs.
bool FolderWritable(QWidget* owner, const QString& folder, const QString& what) {
  QByteArray probe = platform::PathBytes(folder) + "/.kvq-run-XXXXXX";
  const int fd = ::mkstemp(probe.data());
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.constData());
    return true;
  }
  const QString reason = QString::fromLocal8Bit(std::strerror(errno));
  sheets::Message(owner, QStringLiteral("Run Error"),
                  QStringLiteral("The phases write their listings and files in the folder of "
                                 "the command file:\n     \"%1\"\n\nThat folder cannot be "
                                 "written: %2.\n\n%3 will not be performed")
                      .arg(QDir::cleanPath(folder), reason, what));
  return false;
}

// The phases read the command file "<name>.KVQ" by that exact name, else the
// one file of the folder whose name differs from it only in case: a window
// on "mine.kvq" beside an older "mine.KVQ" would run the other file. The run
// goes only when the file they read is the file of the window.
bool PhasesReadThisFile(QWidget* owner, const QString& folder, const QString& name,
                        const QString& ext, const QString& what) {
  const std::string shown = platform::PathString(folder + name + ext);
  const std::string read = model::ResolveFileName(platform::PathString(folder + name) + ".KVQ");
  struct stat a {}, b {};
  if (::stat(shown.c_str(), &a) == 0 && ::stat(read.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino)
    return true;
  // A folder that ignores case (FAT, also through FUSE, whose numbers of a
  // file differ by the name it is asked under) holds one entry of the name
  // in any case: the two names are that one file.
  if (::stat(read.c_str(), &b) == 0 && a.st_dev == b.st_dev) {
    const auto upper = [](std::string n) {
      for (char& c : n) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return n;
    };
    const std::string leaf = upper(std::filesystem::path(shown).filename().string());
    int entries = 0;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::path(shown).parent_path(), ec))
      entries += upper(e.path().filename().string()) == leaf;
    if (entries == 1 && upper(std::filesystem::path(read).filename().string()) == leaf) return true;
  }
  const QString dir = QDir::cleanPath(folder) + QLatin1Char('/');
  const QString other = platform::ShownPath(platform::PathText(read));
  const bool found = ::stat(read.c_str(), &b) == 0;
  if (!found && ::stat(shown.c_str(), &a) != 0 && errno == ENOENT) {
    // No file of the name in any case: another program removed or renamed
    // it since the window read it.
    sheets::Message(owner, QStringLiteral("Run Error"),
                    QStringLiteral("The command file \"%1\" of this window is not there: it "
                                   "was removed or renamed since the window read it, and the "
                                   "phases would find no file to read.\n\nSave the window's "
                                   "text (File -> Save) and run again.\n\n%2 will not be "
                                   "performed")
                        .arg(platform::ShownPath(dir + name + ext), what));
    return false;
  }
  sheets::Message(
      owner, QStringLiteral("Run Error"),
      (found ? QStringLiteral("The phases read the command file \"%1\" by its exact name: "
                              "that is another file than \"%2\" of this window (their names "
                              "differ only in case).\n\nA run would read that file, not the "
                              "commands shown here.")
                   .arg(other, platform::ShownPath(dir + name + ext))
             : QStringLiteral("The phases read the command file \"%1.KVQ\", or the one file "
                              "whose name differs from it only in case: the folder holds more "
                              "than one such file, and they would read none of them.")
                   .arg(platform::ShownPath(dir + name))) +
          QStringLiteral("\n\nSave the job under a name that no other file of the folder has "
                         "in any case (File -> Save As), or rename the other file, and run "
                         "again.\n\n%1 will not be performed")
              .arg(what));
  return false;
}

// The phases read the command file "<name>.KVQ" of the folder and write
// their listings, work files and lock under its name: a command file of
// another extension would not be the file they read, and may be one they
// write (a command file saved as "job.PH1" would become phase 1's listing).
bool RunsAsCommandFile(QWidget* owner, const QString& folder, const QString& name,
                       const QString& ext, const QString& what) {
  if (ext.compare(QStringLiteral(".KVQ"), Qt::CaseInsensitive) == 0)
    return PhasesReadThisFile(owner, folder, name, ext, what);
  sheets::Message(owner, QStringLiteral("Run Error"),
                  QStringLiteral("The phases read the command file \"%1.KVQ\" and write their "
                                 "listings beside it as \"%1.PH1\" to \"%1.PH3\": they do not "
                                 "run \"%2\".\n\nSave the job under a name with the extension "
                                 ".KVQ (File -> Save As) and run that.\n\n%3 will not be performed")
                      .arg(QDir::cleanPath(folder) + QLatin1Char('/') + name, name + ext, what));
  return false;
}

// A run the user stopped as its phase completed ends there: the status bar
// says how far it got.
void ReportStoppedAtEnd(const QString& caption, bool later_phases) {
  if (CMainFrame* frame = App() ? App()->MainFrame() : nullptr)
    frame->SetStatusText(
        0,
        later_phases
            ? QStringLiteral("Stopped after %1: the later phases did not run").arg(caption)
            : QStringLiteral("%1 completed before it could be stopped").arg(caption),
        true);
}

}  // namespace

void EndRunOnExit() {
  platform::EndRunningProgram();
  if (const LaterListings* later = g_running_listings) {
    g_running_listings = nullptr;
    later->RestoreAtExit();
  }
}

void CKVQCmdDoc::RunOnePhase(int phase) {
  // Scoring of a DIF or DRIFT model is told below that it does not apply,
  // also once phase 2 has ended the model's run and removed the interface file.
  const char* unscored = phase == 3 ? unscored_model() : nullptr;
  if (phase == 2 && !phase_output_ok(1, false)) return;
  if (phase == 3 && !unscored && !phase_output_ok(2, false)) return;
  if (phase > 1 && !unscored && !platform::PathIsFile(InterfaceFilePath())) {
    sheets::Message(main_window(), QStringLiteral("Run Classical Statistics First"),
                    QStringLiteral("%1 reads the interface file:\n\"%2\"\nthat Classical "
                                   "Statistics (phase 1) writes and Scoring removes when it "
                                   "ends. It is not there.\n\nRun Classical Statistics first, "
                                   "or all three phases.")
                        .arg(QString::fromLatin1(kRunCaptions[phase - 1]), InterfaceFilePath()),
                    sheets::Icon::Information);
    return;
  }
  const QString program = ProgramPath(kPrograms[phase - 1]);
  if (!ProgramExists(program)) {
    sheets::Message(main_window(), QStringLiteral("File Not Found"),
                    QStringLiteral("The executable cannot be found:\n\"%1\"").arg(program),
                    sheets::Icon::Error);
    return;
  }
  if (!AskBuildSyntax() || !SaveBeforeRun(phase - 1)) return;
  PHASEINFO row{};
  GetPhaseInfo(phase - 1, row);
  if (!RunsAsCommandFile(main_window(), folder_, name_, ext_, QString::fromLatin1(row.caption)) ||
      !FolderWritable(main_window(), folder_, QString::fromLatin1(row.caption)))
    return;
  if (unscored) {
    sheets::Message(main_window(), QStringLiteral("Scoring Does Not Apply"),
                    QStringLiteral("The command file: \n\"%1\"\nuses the %2 model.\n\n%3")
                        .arg(CommandFilePath(), QString::fromLatin1(unscored), NotScored(unscored)),
                    sheets::Icon::Information);
    return;
  }
  const QString listing = ListingPath(phase);
  if (!ConfirmOverwriteOutput(listing)) return;
  UiSettings& settings = App()->Settings();
  settings.LoadApplication();
  const QStringList args = {name_, QStringLiteral("CHAR=%1").arg(settings.CharWS()),
                            QStringLiteral("NUM=%1").arg(settings.NumWS())};
  HeldRun held(CommandFilePath());
  if (!JobFree(held.Lock(), CommandFilePath())) return;
  const LaterListings& later = held.Keep(*this, phase);
  platform::PhaseRun run;
  QString not_run;
  const QString caption = QString::fromLatin1(kRunCaptions[phase - 1]);
  RunPhase(program, settings.HideConsole(phase), caption, folder_, args, listing,
           CommandFilePath(), run, not_run);
  ReloadListing(phase, run);
  const bool complete = platform::CheckPhaseComplete(platform::PathString(CommandFilePath()),
                                                     platform::PathString(listing), false, &run);
  FinishRunWindow(caption, run, complete);
  if (complete) NoteCompleted(phase);
  if (!complete) later.RestoreEmptied();
  held.LetGo();
  if (!complete) {
    RefreshListingTitles();
    TellNotRun(not_run);
    ReportRunStopped(phase, run);
    return;
  }
  if (run.stopped) {
    ReportStoppedAtEnd(caption, false);
    return;
  }
  platform::CheckPhaseComplete(platform::PathString(CommandFilePath()), platform::PathString(listing), true, &run,
                               main_window());
}

void CKVQCmdDoc::OnRunAll() {
  QString programs[3];
  bool all = true;
  for (int k = 0; k < 3; ++k) {
    programs[k] = ProgramPath(kPrograms[k]);
    all = all && ProgramExists(programs[k]);
  }
  if (!all) {
    sheets::Message(main_window(), QStringLiteral("Files Not Found"),
                    QStringLiteral("The executables cannot be found:\n\"%1\"\n\"%2\"\n\"%3\"")
                        .arg(programs[0], programs[1], programs[2]),
                    sheets::Icon::Error);
    return;
  }
  if (!AskBuildSyntax() || !SaveBeforeRun(3)) return;
  PHASEINFO row{};
  GetPhaseInfo(3, row);
  if (!RunsAsCommandFile(main_window(), folder_, name_, ext_, QString::fromLatin1(row.caption)) ||
      !FolderWritable(main_window(), folder_, QString::fromLatin1(row.caption)))
    return;
  if (!ConfirmOverwriteOutputs()) return;
  UiSettings& settings = App()->Settings();
  settings.LoadApplication();
  const QStringList args = {name_, QStringLiteral("CHAR=%1").arg(settings.CharWS()),
                            QStringLiteral("NUM=%1").arg(settings.NumWS())};
  // The job's lock over the three phases: no other run slips in between.
  HeldRun held(CommandFilePath());
  if (!JobFree(held.Lock(), CommandFilePath())) return;
  const LaterListings& later = held.Keep(*this, 1);
  platform::PhaseRun run;
  QString not_run;
  // Phase 2 of a DIF or DRIFT model's job ends it: it ends normally and
  // leaves no interface file for phase 3. The run then ends with phase 2.
  int last = 3;
  for (int phase = 1; phase <= last; ++phase) {
    const QString caption = QString::fromLatin1(kRunCaptions[phase - 1]);
    later.Reach(phase);
    RunPhase(programs[phase - 1], settings.HideConsole(phase), caption, folder_, args,
             ListingPath(phase), CommandFilePath(), run, not_run);
    ReloadListing(phase, run);
    // A phase that did not start, failed, was stopped, or left a listing that
    // is not complete and newer than the command file ends the run here, and
    // says why; the later phases' listings stay as they were.
    const bool complete = platform::CheckPhaseComplete(
        platform::PathString(CommandFilePath()), platform::PathString(ListingPath(phase)), false, &run);
    FinishRunWindow(caption, run, complete);
    if (complete) NoteCompleted(phase);
    if (!complete) {
      const bool put_back = later.RestoreEmptied(phase);
      held.LetGo();
      RefreshListingTitles();
      TellNotRun(not_run);
      ReportRunStopped(phase, run, put_back);
      return;
    }
    if (phase == 2 && !platform::PathExists(InterfaceFilePath())) last = 2;
    // Stopped as it completed: the run goes no further.
    if (run.stopped) {
      later.RestoreEmptied(phase);
      held.LetGo();
      RefreshListingTitles();
      ReportStoppedAtEnd(caption, phase < last);
      return;
    }
    // The next phase goes on from here: it refuses, in its own words, a
    // command file changed since phase 1 read it (it checks the text, which
    // a file system that keeps whole seconds cannot tell by the times).
  }
  held.LetGo();
  if (last == 3) {
    phase_output_ok(3, true, &run);
  } else {
    const char* unscored = unscored_model();
    sheets::Message(main_window(), QStringLiteral("Run Successful"),
                    QStringLiteral("The command file: \n\"%1\"\ncompleted successfully.\n\n%2")
                        .arg(CommandFilePath(), NotScored(unscored ? unscored : "DIF or DRIFT")),
                    sheets::Icon::None);
  }
}

void CKVQCmdDoc::OnRunPlot() {
  const QString program = ProgramPath(kPlotExe);
  if (!ProgramExists(program)) {
    sheets::Message(main_window(), QStringLiteral("File Not Found"),
                    QStringLiteral("The executable cannot be found:\n\"%1\"").arg(program),
                    sheets::Icon::Error);
    return;
  }
  // A run that goes in the folder (of this job from another program, or of
  // another job) writes the plot files now: they are no run's whole plots.
  const std::string running = platform::JobRunningInFolder(platform::PathBytes(folder_).toStdString());
  if (!running.empty()) {
    sheets::Message(main_window(), QStringLiteral("Job Running"),
                    QStringLiteral("%1 runs in the folder:\n\"%2\"\nand writes its plot files "
                                   "now.\n\nPlot when the run has ended.")
                        .arg(running == "?" ? QStringLiteral("A job")
                                            : QStringLiteral("The job \"%1\"")
                                                  .arg(platform::PathText(running.c_str())),
                             QDir::cleanPath(folder_)),
                    sheets::Icon::Warning);
    return;
  }
  // The plot files have the same names for every job of the folder: those
  // of another job that ran there later are not shown as this one's.
  const QString last =
      platform::PathText(platform::LastJobInFolder(platform::PathBytes(folder_).toStdString()).c_str());
  // Listings of two jobs written in one second (a disk that keeps whole
  // seconds): which ran last cannot be told, and the user is asked.
  if (last == QLatin1String("?") &&
      !AskYesDefaultNo(QStringLiteral("Plots of Another Job"),
                       QStringLiteral("The plot files in the folder:\n\"%1\"\nare of one of "
                                      "two jobs whose listings were written there in the same "
                                      "second (the disk keeps whole seconds), and which ran last "
                                      "cannot be told (every job of a folder writes plot files "
                                      "of the same names).\n\nRun \"%2\" again to plot its "
                                      "results.\n\nDo you want to see the plot files as they "
                                      "are?")
                           .arg(QDir::cleanPath(folder_), name_)))
    return;
  if (!last.isEmpty() && last != QLatin1String("?") && last != name_ &&
      !AskYesDefaultNo(QStringLiteral("Plots of Another Job"),
                       QStringLiteral("The plot files in the folder:\n\"%1\"\nare those of the job "
                                      "\"%2\", which ran there after \"%3\" (every job of a "
                                      "folder writes plot files of the same names).\n\nRun "
                                      "\"%3\" again to plot its results.\n\nDo you want to see "
                                      "the plots of \"%2\"?")
                           .arg(QDir::cleanPath(folder_), last, name_)))
    return;
  CMainFrame* frame = App()->MainFrame();
  const QString status = frame ? frame->GetStatusText(0, true) : QString();
  if (frame) frame->SetStatusText(0, QStringLiteral("Plotting..."), true);
  platform::CProcess process;
  // The windows wait for the viewer; closing them then is refused, and said.
  const auto refused = [frame] {
    if (frame)
      frame->SetStatusText(
          0, QStringLiteral("Plotting... Close the plot viewer first: Kavro-QX waits for it"), true);
  };
  if (!process.Run(platform::PathString(program), {folder_}, true, platform::PathString(folder_), refused))
    sheets::Message(frame, QStringLiteral("Error Running Application"),
                    QStringLiteral("Error while running %1:\n\n%2")
                        .arg(program, process.GetErrorText()),
                    sheets::Icon::Warning);
  if (frame) frame->SetStatusText(0, status, true);
}

void CKVQCmdDoc::ReloadListing(int phase, const platform::PhaseRun& run) {
  // Only the listing this run rewrote: the run asked before it replaced its
  // changes. The other listings keep what the user typed into them.
  const QString path = ListingPath(phase);
  auto* doc = qobject_cast<CKVQOutputDoc*>(CDocList().FindByPath(path));
  RefreshListingTitles();
  if (!doc || !run.started) return;
  std::error_code ec;
  const auto now = std::filesystem::last_write_time(platform::PathString(path), ec);
  if (ec || (run.listingBefore && now == *run.listingBefore && run.ListingAsBefore(platform::PathBytes(path).toStdString())))
    return;
  doc->Reload();
}

void CKVQCmdDoc::RefreshListingTitles() const {
  const CDocList docs;
  for (int phase = 1; phase <= 3; ++phase)
    if (CAutoSaveDocument* doc = docs.FindByPath(ListingPath(phase))) doc->RefreshTitle();
}

void CKVQCmdDoc::ReportRunStopped(int phase, const platform::PhaseRun& run, bool put_back) {
  const QString caption = QString::fromLatin1(kRunCaptions[phase - 1]);
  if (CMainFrame* frame = App() ? App()->MainFrame() : nullptr)
    frame->SetStatusText(0, run.stopped ? QStringLiteral("%1 was stopped").arg(caption)
                                        : QStringLiteral("%1 did not complete").arg(caption),
                         true);
  // A program that could not be started has said so already; one the user
  // stopped needs no telling (its run window shows the files it left).
  if (!run.started || run.stopped) return;
  const QString listing = ListingPath(phase);
  const QString listing_name = QFileInfo(listing).fileName();
  // Only a listing this run wrote is offered: one left by an earlier run
  // would answer for a run it did not see.
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(platform::PathBytes(listing).toStdString(), ec);
  const bool rewritten = !put_back && !ec &&
                         (!run.listingBefore || written != *run.listingBefore ||
                          !run.ListingAsBefore(platform::PathBytes(listing).toStdString())) &&
                         platform::PathSize(listing) > 0;
  // What the phase printed at its end says why; a phase that printed
  // nothing has its listing's end quoted, when this run wrote it.
  QStringList lines = platform::StopLines(platform::WithoutUnfinished(run.output));
  QString said = QStringLiteral("The phase printed at its end:");
  if (lines.isEmpty() && rewritten) {
    QFile file;
    if (int err = 0; platform::OpenToRead(file, listing, err)) {
      file.seek(std::max<qint64>(0, file.size() - 4096));
      lines = platform::StopLines(file.readAll());
      said = QStringLiteral("The listing \"%1\" ends:").arg(listing_name);
    }
  }
  QString text = QStringLiteral("The command file: \n\"%1\"\nstopped in %2.\n\n")
                     .arg(CommandFilePath(), caption);
  if (!lines.isEmpty())
    text += QStringLiteral("%1\n\n    %2\n\n").arg(said, lines.join(QStringLiteral("\n    ")));
  else if (run.exitCode > 0)
    text += QStringLiteral("The phase printed nothing; it ended with exit status %1.\n\n")
                .arg(run.exitCode);
  else if (run.signal == 0)
    text += QStringLiteral("The phase printed nothing.\n\n");
  if (run.signal != 0)
    text += QStringLiteral("The phase was killed by signal %1 (%2).\n\n")
                .arg(run.signal)
                .arg(platform::SignalName(run.signal));
  const std::string folder = platform::PathBytes(folder_).toStdString();
  text += NotCompleted(caption, platform::UnfinishedFiles(run.output, folder, run.pid),
                       platform::UnfinishedFiles(run.output, folder, run.pid,
                                                 platform::kPutLastMark));
  // A phase refused because another run holds the job wrote nothing: the
  // listing there is the other run's.
  if (run.output.contains("IS RUNNING ALREADY: ANOTHER RUN HOLDS") ||
      run.output.contains("ANOTHER JOB RUNS IN THIS FOLDER")) {
    sheets::Message(main_window(), QStringLiteral("Run Incomplete"), text.trimmed(),
                    sheets::Icon::Warning);
    return;
  }
  if (!rewritten) {
    const bool empty = platform::PathExists(listing) && platform::PathSize(listing) == 0;
    text += empty ? QStringLiteral("Its listing \"%1\" is empty: the phase wrote nothing to it.")
                        .arg(listing_name)
            : platform::PathExists(listing)
                ? QStringLiteral("It did not write its listing: \"%1\" is from an earlier run.")
                      .arg(listing_name)
                : QStringLiteral("It wrote no listing \"%1\".").arg(listing_name);
    sheets::Message(main_window(), QStringLiteral("Run Incomplete"), text, sheets::Icon::Warning);
    return;
  }
  text += QStringLiteral("Do you want to open the listing \"%1\"?").arg(listing_name);
  if (sheets::Message(main_window(), QStringLiteral("Run Incomplete"), text, sheets::Icon::Warning,
                      sheets::Buttons::YesNo) == sheets::Answer::Yes)
    OnOutputPhase(phase);
}

void CKVQCmdDoc::OnOutputPhase(int phase) {
  if (App()) App()->OpenDocumentFile(ListingPath(phase));
}

}  // namespace kvq::ui
