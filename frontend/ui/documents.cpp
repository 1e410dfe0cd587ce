/*
 * Moves text between files and editor views, and keeps the path, title, modified flag and a stamp
 * of the bytes last read or written. Opening reads and stamps the file, then passes its bytes
 * through Serialize to the view; saving runs Serialize the other way and hands the bytes to the
 * platform writer together with the stamp. A command document also parses its text into a job
 * definition, except on its first load, and SetPath must have split its path before the parse or
 * ListingPath uses the parts.
 */
#include "ui/documents.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include "model/ui_services.h"
#include "platform/file_services.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "sheets/doc_commands.h"
#include "sheets/prompt.h"
#include "ui/application.h"
#include "ui/doc_services.h"
#include "ui/main_frame.h"
#include "ui/views.h"

namespace kvq::ui {

using common::FileError;

namespace {
QWidget* main_window() { return App() ? App()->MainFrame() : nullptr; }
void report(FileError cause, const QString& path) {
  platform::ReportFileException(main_window(), cause, platform::PathString(path));
}
}  // namespace

// ---------------------------------------------------------------------------
// CAutoSaveDocument

CAutoSaveDocument::CAutoSaveDocument(int template_id) : template_id_(template_id) {}
CAutoSaveDocument::~CAutoSaveDocument() = default;

namespace {

// The folder of a file as a title shows it: the home folder as "~" (both
// by their bytes), a byte that is not UTF-8 read as Latin-1.
QString shown_folder(const QString& path) {
  const QString folder = QFileInfo(path).absolutePath();
  const QString home = platform::HomeFolder();
  // The slash keeps a sibling folder out: with home "/home/u", "/home/u/jobs" becomes "~/jobs" but
  // "/home/u2" stays whole. A home of one character, such as "/", is not shortened, as it would
  // match nearly every path.
  if (home.size() > 1 && (folder == home || folder.startsWith(home + QLatin1Char('/'))))
    return platform::ShownPath(QLatin1Char('~') + folder.mid(home.size()));
  return platform::ShownPath(folder);
}

}  // namespace

void CAutoSaveDocument::SetPathName(const QString& path) {
  path_ = platform::AbsolutePath(path);
  const QString name = platform::ShownPath(QFileInfo(path_).fileName());
  // Files of the same name from other folders: each title says its folder.
  bool twin = false;
  if (App())
    for (CAutoSaveDocument* other : App()->Documents())
      if (other != this && !other->path_.isEmpty() && !IsSamePath(other->path_, path_) &&
          platform::ShownPath(QFileInfo(other->path_).fileName()) == name)
        twin = true;
  // The parts come in a fixed order, as in "JOB.KVQ (~/a) *". The modified marker has to be last
  // because UpdateModifiedTitle looks for it only at the end of the title.
  QString title = name;
  if (twin) title += QStringLiteral(" (%1)").arg(shown_folder(path_));
  title += TitleNote();
  if (modified_) title += QLatin1String(" *");
  SetTitle(title);
}

void CAutoSaveDocument::SetTitle(const QString& title) {
  title_ = title;
  emit titleChanged(title_);
}

void CAutoSaveDocument::SetModifiedFlag(bool modified) {
  UpdateModifiedTitle(this, modified);
  modified_ = modified;
  // The control's own flag follows, so that its next change (even one that
  // replaces text by as much other text) marks the document again; the text
  // now is the file's, and undo or redo that come back to it leave the
  // document not modified.
  if (!modified && view_) view_->GetEditCtrl()->MarkSaved();
}

// True means the caller may go on to close: nothing was modified, the save worked, or the user
// chose No. Both Cancel and a failed save give false; save_failed_ tells them apart and is cleared
// at the start so that an earlier failure does not linger.
bool CAutoSaveDocument::SaveModified() {
  save_failed_ = false;
  if (!IsModified()) return true;
  const auto save = [this] {
    save_failed_ = !DoFileSave();
    return !save_failed_;
  };
  if (auto_save_) return save();
  const QString name = path_.isEmpty() ? title_ : path_;
  switch (sheets::Message(App() ? App()->MainFrame() : nullptr, sheets::AppTitle(),
                          QStringLiteral("Save changes to %1?").arg(name),
                          sheets::Icon::Warning, sheets::Buttons::YesNoCancel)) {
    case sheets::Answer::Yes: return save();
    case sheets::Answer::No: return true;
    default: return false;
  }
}

namespace {
std::string local_name(const QString& path) { return platform::PathBytes(path).toStdString(); }
std::string_view view_of(const QByteArray& bytes) {
  return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// The bytes of a file read whole, with their stamp (`whole` false after a
// read error part way).
QByteArray read_stamped(QFile& file, const QString& path, common::FileStamp& stamp) {
  QByteArray bytes = file.readAll();
  // Both tests are needed for a whole read: no error reported, and the end of the file reached.
  // ChangedOnDisk makes no comparison with a stamp that is not whole.
  const bool whole = file.error() == QFileDevice::NoError && file.atEnd();
  stamp = common::StampOfRead(local_name(path), view_of(bytes), whole, "a read error");
  return bytes;
}
}  // namespace

bool CAutoSaveDocument::OnOpenDocument(const QString& path) {
  // Never waits on a named pipe; a device or a socket is refused too.
  QFile file;
  int err = 0;
  if (!platform::OpenToRead(file, path, err)) {
    // Only these causes get a message of their own; any other error number is told as the generic
    // one. The document is left without new text or a new stamp.
    report(err == ENOENT ? FileError::FileNotFound
           : err == EACCES || err == EPERM ? FileError::AccessDenied
           : common::file_error_from_errno(err) == FileError::NotAFile ? FileError::NotAFile
                                                                       : FileError::Generic,
           path);
    return false;
  }
  Archive ar{true, read_stamped(file, path, stamp_)};
  // An empty file skips Serialize, so in a command document not_yet_loaded_ is not cleared, and
  // open_as then starts a new job instead of waiting for a parse.
  if (!ar.bytes.isEmpty()) Serialize(ar);
  // Comes after Serialize, so that a change signalled while the view is filled does not leave a
  // freshly opened document marked as modified.
  SetModifiedFlag(false);
  return true;
}

bool CAutoSaveDocument::OnNewDocument(const QString& path) {
  const std::string name = local_name(path);
  std::string bytes;
  int err = 0;
  common::FileStamp stamp;
  // When nothing can be read under the name, the stamp is that of an empty, whole read, so the
  // first save still has something to compare the file with.
  if (!common::ReadUserFile(name, bytes, stamp, err)) stamp = common::StampOfRead(name, {}, true);
  stamp_ = std::move(stamp);
  SetModifiedFlag(false);
  return true;
}

bool CAutoSaveDocument::ChangedOnDisk(QByteArray& bytes) const {
  // Without a path in the stamp or a whole earlier read there is nothing reliable to compare, so
  // the answer is no change.
  if (stamp_.path.empty() || !stamp_.whole) return false;
  QFile file;
  // The run tells what is missing.
  if (int err = 0; !platform::OpenToRead(file, path_, err)) return false;
  common::FileStamp now;
  // The caller's buffer is filled whenever the file opens, even if the answer is then false; its
  // content is of use only after true.
  bytes = read_stamped(file, path_, now);
  return now.whole && (now.read != stamp_.read || now.hash != stamp_.hash);
}

void CAutoSaveDocument::ReadAgain(const QByteArray& bytes) {
  // The stamp is made from the bytes passed in, not from another read, so it describes exactly the
  // text that goes into the view. A command document already loaded is parsed again by the
  // Serialize below.
  stamp_ = common::StampOfRead(local_name(path_), view_of(bytes), true);
  Archive ar{true, bytes};
  Serialize(ar);
  SetModifiedFlag(false);
}

std::string_view CAutoSaveDocument::WriteRole() const { return sheets::role::kText; }

void CAutoSaveDocument::AddFileClaims(std::vector<common::FileClaim>& claims) const {
  if (path_.isEmpty()) return;
  // The owner is built from the same path and role as in OnSaveDocument. Keep the two alike, since
  // the owner is what ties a write request to the window that makes it.
  claims.push_back({local_name(path_), "open in a window of its own",
                    common::ClaimOwner(platform::PathString(path_), WriteRole()), true});
}

bool CAutoSaveDocument::OnSaveDocument(const QString& path) {
  Archive ar{false, {}};
  Serialize(ar);
  // Its own file only as read whole and unchanged since (else it asks);
  // another one the save box asked about; never a file another window or
  // job holds. A failure is told with its reason (no such folder, no access,
  // disk full).
  common::WriteRequest request;
  request.path = local_name(path);
  // Only a view of the bytes, so the archive must stay alive and unchanged until the write is
  // done.
  request.bytes = view_of(ar.bytes);
  request.what = "the text of this window";
  request.owner = common::ClaimOwner(platform::PathString(path_), WriteRole());
  request.window = true;
  request.read = &stamp_;
  request.replace = path_.isEmpty() || !IsSamePath(path, path_);
  common::FileStamp written;
  // On failure the old stamp and the modified flag both stay, so the next try is still checked
  // against the file as it was last read or written.
  if (!platform::WriteUserFile(main_window(), std::move(request), &written)) return false;
  stamp_ = std::move(written);
  SetModifiedFlag(false);
  return true;
}

bool CAutoSaveDocument::DoFileSave() { return OnSaveDocument(path_); }

bool CAutoSaveDocument::OnFileSaveAs() {
  const QString chosen =
      App() ? sheets::SaveFileName(App()->MainFrame(), path_, App()->FileFilters(template_id_),
                                   App()->DefaultSuffix(template_id_))
            : sheets::SaveFileName(nullptr, path_, QStringList());
  // AcceptsName runs before the write, so a refused name leaves no file behind.
  if (chosen.isEmpty() || !AcceptsName(chosen)) return false;
  if (!OnSaveDocument(chosen)) return false;
  // The path changes only after the write succeeded; until then OnSaveDocument needs the old one
  // to see that the chosen file is another file. RefreshTitles follows because the new name may
  // match that of another open document.
  SetPathName(chosen);
  if (App()) App()->RefreshTitles();
  if (App()) App()->AddToRecentFileList(chosen);
  return true;
}

void CAutoSaveDocument::OnCloseDocument() {
  // Sent before the application is told to remove the document, so that receivers hear of it
  // first.
  emit closing();
  if (App()) App()->RemoveDocument(this);
}

// ---------------------------------------------------------------------------
// CKVQWinDoc

CKVQWinDoc::CKVQWinDoc(int template_id) : CAutoSaveDocument(template_id) {}

void CKVQWinDoc::Serialize(Archive& ar) {
  // The view holds the text; without one the archive is left as it is.
  if (GetView()) GetView()->Serialize(ar);
}

QString CKVQWinDoc::GetFileTypeKey(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // The key has no dot and keeps its case: "a.b.KVQ" gives "KVQ", while "JOB" and "JOB." both give
  // an empty key.
  return dot < 0 ? QString() : name.mid(dot + 1);
}

void CKVQWinDoc::SelectSettings(const QString& path) {
  type_key_ = GetFileTypeKey(path);
  ApplySettings();
}

void CKVQWinDoc::ApplySettings() {
  if (App()) App()->Settings().LoadEditor();
}

bool CKVQWinDoc::OnNewDocument(const QString& path) {
  // Sets type_key_, which the auto-save lookup below depends on.
  SelectSettings(path);
  if (!CAutoSaveDocument::OnNewDocument(path)) return false;
  auto_save_ = App() && App()->Settings().Editor(type_key_).autoSaveOnClose;
  return true;
}

bool CKVQWinDoc::OnOpenDocument(const QString& path) {
  SelectSettings(path);
  if (!CAutoSaveDocument::OnOpenDocument(path)) return false;
  auto_save_ = App() && App()->Settings().Editor(type_key_).autoSaveOnClose;
  return true;
}

void CKVQWinDoc::ReapplySettings() {
  if (!App()) return;
  App()->Settings().LoadEditor();
  auto_save_ = App()->Settings().Editor(type_key_).autoSaveOnClose;
  if (GetView()) GetView()->ReloadFontAndTabs();
}

void CKVQOutputDoc::Reload() {
  QFile file;
  // A listing that can't be opened keeps the text, stamp and title it has, with no message.
  if (int err = 0; !platform::OpenToRead(file, GetPathName(), err)) return;
  common::FileStamp stamp;
  Archive ar{true, read_stamped(file, GetPathName(), stamp)};
  SetStamp(std::move(stamp));
  Serialize(ar);
  SetModifiedFlag(false);
  // The title is made again because the note from TitleNote depends on the listing's state at the
  // time it is asked.
  RefreshTitle();
}

bool CKVQOutputDoc::FromEarlierRun() const {
  return platform::ListingFromEarlierRun(platform::PathBytes(GetPathName()).toStdString());
}

QString CKVQOutputDoc::TitleNote() const {
  return FromEarlierRun() ? QStringLiteral(" (from an earlier run)") : QString();
}

// ---------------------------------------------------------------------------
// CKVQCmdDoc: opening, saving, parsing

namespace {
// The index counts from 0 while ListingPath counts phases from 1, so phase 2 is the row with index
// 1 and ".PH2". The row with -1 ends the search and must stay last.
const PHASEINFO kPhaseTable[] = {
    {0, "Classical Statistics Analysis", ".PH1"},
    {1, "Calibration", ".PH2"},
    {2, "Scoring", ".PH3"},
    {3, "Analysis", ""},
    {-1, nullptr, nullptr},
};
}  // namespace

bool CKVQCmdDoc::GetPhaseInfo(int index, PHASEINFO& row) {
  for (const PHASEINFO& r : kPhaseTable) {
    if (r.index == -1) break;
    if (r.index == index) {
      row = r;
      return true;
    }
  }
  return false;
}

CKVQCmdDoc::CKVQCmdDoc(int template_id) : CKVQWinDoc(template_id) { make_actions(); }

CKVQCmdDoc::~CKVQCmdDoc() = default;

void CKVQCmdDoc::SelectSettings(const QString& path) {
  CKVQWinDoc::SelectSettings(path);
  if (App()) App()->Settings().LoadApplication();
}

bool CKVQCmdDoc::OnOpenDocument(const QString& path) {
  return open_as(path, false);
}

bool CKVQCmdDoc::OnNewDocument(const QString& path) { return open_as(path, true); }

bool CKVQCmdDoc::open_as(const QString& path, bool fresh) {
  // Has to run before the test below, which asks the application settings whether several command
  // files may be open.
  SelectSettings(path);
  if (App() && !App()->Settings().OpenMultipleCmd() && CountCmdDocs() > 1) {
    CKVQCmdDoc* first = GetFirstCmdDoc();
    // If the other command document does not close, this one is not opened. The comparison with
    // this keeps the document from closing itself.
    if (first && first != this && !CloseCmdDoc(first)) return false;
  }
  if (!(fresh ? CKVQWinDoc::OnNewDocument(path) : CKVQWinDoc::OnOpenDocument(path))) return false;
  SetPath(path);
  // True for a new document and for an empty file, neither of which went through Serialize. Any
  // other file is left for the parse that follows once its view is up.
  if (fresh || not_yet_loaded_) {
    def_.Reset();
    def_.NewJob();
  }
  return true;
}

bool CKVQCmdDoc::NameTakesCommandFile(QWidget* owner, const QString& path) {
  const std::string name = local_name(path);
  // The same name goes in as command file and as candidate output, which asks whether a job run
  // from this file would write over it. An empty answer means no phase does.
  const std::string what = model::PhaseOutputOf(name, name);
  if (what.empty()) return true;
  sheets::Message(owner, QStringLiteral("Not a Command File Name"),
                  QStringLiteral("The phases write %1 of a command file named \"%2\" under that "
                                 "very name: a run would replace the command file with it.\n\n"
                                 "Choose a name with the extension .KVQ.")
                      .arg(QString::fromStdString(what), QFileInfo(path).fileName()),
                  sheets::Icon::Warning);
  return false;
}

bool CKVQCmdDoc::AcceptsName(const QString& path) {
  return NameTakesCommandFile(main_window(), path);
}

void CKVQCmdDoc::SetPath(const QString& path) {
  const QFileInfo info(path);
  folder_ = info.absolutePath();
  // Qt gives the folder without a closing slash, except for the root. The parts are later joined
  // as they stand, so folder_ must end in one.
  if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
  const QString file = info.fileName();
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  // Splits at the last dot, and ext_ keeps it: "/data/run.v2.KVQ" gives "/data/", "run.v2" and
  // ".KVQ", and ListingPath(2) then gives "/data/run.v2.PH2".
  name_ = dot < 0 ? file : file.left(dot);
  ext_ = dot < 0 ? QString() : file.mid(dot);
}

QString CKVQCmdDoc::ListingPath(int phase) const {
  PHASEINFO row{};
  GetPhaseInfo(phase - 1, row);
  return folder_ + name_ + QLatin1String(row.extension);
}

void CKVQCmdDoc::Serialize(Archive& ar) {
  CKVQWinDoc::Serialize(ar);
  // The text read when the file opens is parsed once its view is up; a text
  // saved (typed into a new file too) is parsed now, so that the sheets and
  // the runs work on what was saved.
  if (not_yet_loaded_) {
    // Cleared on the first pass in either direction, so only the first load puts off the parse; a
    // later load, as from ReadAgain, parses at once.
    not_yet_loaded_ = false;
    if (ar.loading) return;
  }
  ParseEditorText();
}

void CKVQCmdDoc::ParseEditorText() {
  if (!GetView()) return;
  text_ = GetView()->GetWindowText();
  // Taken together with the text, so that the revision belongs to exactly the text that is parsed.
  text_revision_ = GetView()->GetEditCtrl()->Revision();
  // The folder and file name are set before Parse, so the definition already knows its place when
  // the text is read.
  def_.SetFolder(platform::PathString(folder_));
  def_.SetFileName(platform::PathString(name_ + ext_));
  def_.Parse(text_.toStdString());
  // The definition now comes from the text alone, so no sheet changes are left waiting to be
  // written into it.
  sheet_changes_ = false;
}

std::string_view CKVQCmdDoc::WriteRole() const { return sheets::role::kCommand; }

void CKVQCmdDoc::AddFileClaims(std::vector<common::FileClaim>& claims) const {
  // A document without a path makes no claims, not even for the files its job names.
  if (GetPathName().isEmpty()) return;
  const std::string doc = platform::PathString(GetPathName());
  claims.push_back({local_name(GetPathName()), "an open command file",
                    common::ClaimOwner(doc, sheets::role::kCommand), true});
  // Every file of its job as the text in the window reads (the other
  // programs read the file on the disk): what the phases read and write.
  for (common::FileClaim& c : model::JobFileClaims(def_, doc)) claims.push_back(std::move(c));
}

// Collects the claims anew from the open documents at each call, so the result holds only for that
// moment. Without an application it is empty.
std::vector<common::FileClaim> OpenFileClaims() {
  std::vector<common::FileClaim> claims;
  if (App())
    for (const CAutoSaveDocument* doc : App()->Documents()) doc->AddFileClaims(claims);
  return claims;
}

// A false answer from AskBuildSyntax ends the save before the file is touched.
bool CKVQCmdDoc::OnFileSave() { return AskBuildSyntax() && DoFileSave(); }

bool CKVQCmdDoc::OnFileSaveAs() {
  if (!AskBuildSyntax() || !CAutoSaveDocument::OnFileSaveAs()) return false;
  // The base class has set the new path by now; splitting it again makes ListingPath and later
  // parses follow the new name.
  SetPath(GetPathName());
  return true;
}

}  // namespace kvq::ui
