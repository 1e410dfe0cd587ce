// The front end's documents: a file's text shown in one editor view. Command
// files (.KVQ) also hold the command-file model; listings (.PH1 to .PH3) and
// every other file are plain texts.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "common/files/user_file.h"
#include "model/job_files.h"
#include "model/kvq_def.h"
#include "model/run_keep.h"

class QAction;

namespace kvq::sheets {
class DocCommand;
}

namespace kvq::platform {
struct PhaseRun;
}

namespace kvq::ui {

class CKVQWinView;

// The whole text of a file on its way in or out of a document.
struct Archive {
  bool loading = true;
  QByteArray bytes;
};

class CAutoSaveDocument : public QObject {
  Q_OBJECT

 public:
  explicit CAutoSaveDocument(int template_id);
  ~CAutoSaveDocument() override;

  int TemplateId() const { return template_id_; }
  const QString& GetPathName() const { return path_; }
  void SetPathName(const QString& path);
  const QString& GetTitle() const { return title_; }
  void SetTitle(const QString& title);
  // The title made anew from the file's name, its note and the modified mark.
  void RefreshTitle() { SetPathName(path_); }
  CKVQWinView* GetView() const { return view_; }
  void SetView(CKVQWinView* view) { view_ = view; }

  virtual bool IsModified() const { return modified_; }
  // Adds or removes " *" at the end of the title, then keeps the flag.
  virtual void SetModifiedFlag(bool modified = true);
  // True when the document may be closed: not modified, saved without asking
  // (auto-save), or the user's answer to the save question.
  virtual bool SaveModified();
  // The last SaveModified tried to save and failed (the reason was told).
  bool SaveFailed() const { return save_failed_; }
  bool AutoSave() const { return auto_save_; }

  // Opening and saving the whole file. Saving goes through the writer of the
  // user's files (common/user_file.h): it refuses a file that another window
  // or job holds, a write-protected file, or one not read whole; it asks
  // when the file changed on the disk since it was read; it writes a new
  // file that replaces the old one. A refusal or failure is reported once
  // and keeps the document modified.
  virtual bool OnOpenDocument(const QString& path);
  // File New: the window starts empty under the name chosen, and nothing is
  // read, written or emptied before the user saves. A file of that name (the
  // user agreed to replace it) is only stamped, so that its first save
  // replaces it as it was then, asks when it changed since, and refuses a
  // file that appeared meanwhile.
  virtual bool OnNewDocument(const QString& path);
  virtual bool OnSaveDocument(const QString& path);
  virtual void OnCloseDocument();
  bool DoFileSave();
  // File > Save: the document may ask first (false: not saved).
  virtual bool OnFileSave() { return DoFileSave(); }
  // Save As: the file dialog, then saving under the chosen name.
  virtual bool OnFileSaveAs();
  virtual void Serialize(Archive& ar) = 0;
  // Whether the window may take the file name a save box chose (a refusal is
  // told); every name by default.
  virtual bool AcceptsName(const QString&) { return true; }

  // The files this window holds, which no other writer may write over.
  virtual void AddFileClaims(std::vector<common::FileClaim>& claims) const;
  // What was known of the file when it was read or last written.
  const common::FileStamp& Stamp() const { return stamp_; }
  // The file's bytes on the disk now differ from those read or written last
  // (another program or window changed them): true, with the new bytes.
  bool ChangedOnDisk(QByteArray& bytes) const;
  // Reads the file again from those bytes: the window shows them.
  void ReadAgain(const QByteArray& bytes);

 protected:
  // What the title says after the file's name (empty: nothing).
  virtual QString TitleNote() const { return {}; }
  // The role the window's own file plays (sheets::role).
  virtual std::string_view WriteRole() const;
  // The file was read: its stamp is kept for the next save.
  void SetStamp(common::FileStamp stamp) { stamp_ = std::move(stamp); }

 signals:
  void titleChanged(const QString& title);
  void closing();

 protected:
  bool auto_save_ = false;

 private:
  int template_id_;
  QString path_;
  QString title_;
  bool modified_ = false;
  bool save_failed_ = false;
  CKVQWinView* view_ = nullptr;
  common::FileStamp stamp_;
};

// The files every open window and its job hold (the provider of the checked
// writes, platform::SetFileClaimsProvider).
std::vector<common::FileClaim> OpenFileClaims();

class CKVQWinDoc : public CAutoSaveDocument {
  Q_OBJECT

 public:
  explicit CKVQWinDoc(int template_id);

  void Serialize(Archive& ar) override;
  bool OnOpenDocument(const QString& path) override;
  bool OnNewDocument(const QString& path) override;
  virtual void SelectSettings(const QString& path);
  virtual void ApplySettings();
  static QString GetFileTypeKey(const QString& path);
  const QString& FileTypeKey() const { return type_key_; }
  void ReapplySettings();

 private:
  QString type_key_;
};

class CKVQOutputDoc : public CKVQWinDoc {
  Q_OBJECT

 public:
  using CKVQWinDoc::CKVQWinDoc;
  // Reads the listing again after a run rewrote it (the changes made in the
  // window are gone: the run asked before it replaced them).
  void Reload();
  // The listing on disk was written before an earlier phase's listing.
  bool FromEarlierRun() const;

 protected:
  // A listing left from an earlier run says so in its title.
  QString TitleNote() const override;
};

// One row of the phase table.
struct PHASEINFO {
  int index;
  const char* caption;
  const char* extension;
};

// The front end ends while a run goes on: the phase that runs is ended (and
// what it started), and the listings the run emptied are put back, as a
// stopped run leaves them. Nothing when no run goes on.
void EndRunOnExit();

class CKVQCmdDoc : public CKVQWinDoc {
  Q_OBJECT

 public:
  explicit CKVQCmdDoc(int template_id);
  ~CKVQCmdDoc() override;

  bool OnOpenDocument(const QString& path) override;
  bool OnNewDocument(const QString& path) override;
  void Serialize(Archive& ar) override;
  void SelectSettings(const QString& path) override;
  // A name the phases write for a command file of that name (its listings,
  // work files, lock, the folder's plot files) is refused, with the reason.
  bool AcceptsName(const QString& path) override;
  // The same for a name chosen in File New (the box's owner).
  static bool NameTakesCommandFile(QWidget* owner, const QString& path);
  bool OnFileSaveAs() override;
  bool OnFileSave() override;
  // Asks the sheets about their unsaved file edits, then whether to build
  // the syntax from the sheets' changes, then about the text.
  bool SaveModified() override;
  // The model holds changes made in the sheets that the text does not have
  // yet (Build Syntax writes them).
  bool SheetChangesPending() const { return sheet_changes_ && IsModified(); }
  // Before a run, a save or closing: with sheet changes pending, asks whether
  // to build the syntax first. Yes builds, No goes on without them; false:
  // Cancel, or the build did not happen, and the caller stops.
  bool AskBuildSyntax();
  // The editor's text into the text buffer, then parsed into the model.
  void ParseEditorText();
  bool NotYetLoaded() const { return not_yet_loaded_; }
  // The command file, and the files its job names (raw data, keys, master
  // and calibration data, item parameter files), each for its sheet.
  void AddFileClaims(std::vector<common::FileClaim>& claims) const override;

  model::CKVQDef& Model() { return def_; }
  // The path record: folder (ending with "/"), name without extension and
  // the extension with its dot.
  QString Folder() const { return folder_; }
  QString Name() const { return name_; }
  QString Extension() const { return ext_; }
  QString CommandFilePath() const { return folder_ + name_ + ext_; }
  QString ListingPath(int phase) const;  // phase 1 to 3
  // The interface file phase 1 leaves for phases 2 and 3 (phase 3 removes it
  // when it ends).
  QString InterfaceFilePath() const { return folder_ + name_ + QStringLiteral(".T99"); }
  const QByteArray& TextBuffer() const { return text_; }
  // The editor's text differs from the text last read into the model (or
  // put there by Build Syntax).
  bool TextChangedSinceParse() const;

  static bool GetPhaseInfo(int index, PHASEINFO& row);

  // The menu of the command document (menu 130): its own commands.
  QAction* Action(int command_id) const;
  // Refreshes the enabled state (and texts) of the document's commands.
  void UpdateCommandUI();

  // Setup, Data and Technical commands, Workspace and Build Syntax.
  void OnDocCommand(int command_id);
  void OnWorkspace();
  void OnRunBuildSyntax();
  // Run and Output.
  void OnRunClassicalStatistics() { RunOnePhase(1); }
  void OnRunCalibration() { RunOnePhase(2); }
  void OnRunScoring() { RunOnePhase(3); }
  void OnRunAll();
  void OnRunPlot();
  void OnOutputPhase(int phase);
  bool SaveBeforeRun(int index);
  bool ConfirmOverwriteOutput(const QString& listing);
  bool ConfirmOverwriteOutputs();

 private:
  // Opening (read from the disk) or File New's document (`fresh`).
  bool open_as(const QString& path, bool fresh);
  void SetPath(const QString& path);
  // Build Syntax; true when the text now holds the model.
  bool BuildSyntax();
  void RunOnePhase(int phase);
  void make_actions();
  bool can_run(int phase) const;
  // A program that is missing or cannot be run greys its commands: their
  // prompts and tips say so (the menus show them for greyed commands too).
  void tell_missing_programs();
  // "DIF" or "DRIFT" for the model of the job as saved when phase 3 does not
  // score it (phase 1 takes DRIFT when both are set); null for any other.
  const char* unscored_model() const;
  bool phase_output_ok(int phase, bool report, const platform::PhaseRun* run = nullptr) const;
  // A run from this window completed `phase`: the write time of its listing
  // is kept, so that a file system of whole seconds, which gives a listing
  // written in the second of the save the command file's time, does not
  // grey the later commands (the listing is still the one that run wrote).
  void NoteCompleted(int phase);
  std::string_view WriteRole() const override;
  // Reads the listing of a phase again when the run rewrote it.
  void ReloadListing(int phase, const platform::PhaseRun& run);
  // The open listings' titles say again whether they are from an earlier run.
  void RefreshListingTitles() const;
  // Tells which phase stopped and why, as its listing says, and offers to
  // open the listing.
  // `put_back`: the phase wrote nothing to its listing, and the listing of
  // an earlier run is in its place again.
  // `put_back`: what the run put back as it stopped (model/run_keep.h).
  void ReportRunStopped(int phase, const platform::PhaseRun& run,
                        const model::PutBackReport& put_back = {});

  bool not_yet_loaded_ = true;
  QString folder_, name_, ext_;
  QByteArray text_;
  // The editor's revision when text_ was taken from it or put into it.
  unsigned long long text_revision_ = 0;
  model::CKVQDef def_;
  // A sheet's OK changed the model since the text was last read or built.
  bool sheet_changes_ = false;
  std::map<int, QAction*> actions_;
  std::map<int, std::unique_ptr<sheets::DocCommand>> commands_;
  // The write times (ns) of the listings that runs from here completed.
  std::map<int, std::int64_t> completed_;
};

}  // namespace kvq::ui
