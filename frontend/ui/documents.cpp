#include "ui/documents.h"

#include <QFile>
#include <QFileInfo>

#include "model/ui_services.h"
#include "platform/file_services.h"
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
  platform::ReportFileException(main_window(), cause, path.toStdString());
}
}  // namespace

// ---------------------------------------------------------------------------
// CAutoSaveDocument

CAutoSaveDocument::CAutoSaveDocument(int template_id) : template_id_(template_id) {}
CAutoSaveDocument::~CAutoSaveDocument() = default;

void CAutoSaveDocument::SetPathName(const QString& path) {
  path_ = QFileInfo(path).absoluteFilePath();
  QString title = QFileInfo(path_).fileName() + TitleNote();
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
  // replaces text by as much other text) marks the document again.
  if (!modified && view_) view_->GetEditCtrl()->SetModified(false);
}

bool CAutoSaveDocument::SaveModified() {
  if (!IsModified()) return true;
  if (auto_save_) return DoFileSave();
  const QString name = path_.isEmpty() ? title_ : path_;
  switch (sheets::Message(App() ? App()->MainFrame() : nullptr, sheets::AppTitle(),
                          QStringLiteral("Save changes to %1?").arg(name),
                          sheets::Icon::Warning, sheets::Buttons::YesNoCancel)) {
    case sheets::Answer::Yes: return DoFileSave();
    case sheets::Answer::No: return true;
    default: return false;
  }
}

bool CAutoSaveDocument::OnOpenDocument(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    const QFileInfo info(path);
    report(!info.exists()       ? FileError::FileNotFound
           : !info.isReadable() ? FileError::AccessDenied
                                : FileError::Generic,
           path);
    return false;
  }
  if (file.size() > 0) {
    Archive ar{true, file.readAll()};
    Serialize(ar);
  }
  SetModifiedFlag(false);
  return true;
}

bool CAutoSaveDocument::OnSaveDocument(const QString& path) {
  Archive ar{false, {}};
  Serialize(ar);
  // A failure is told with its reason (no such folder, no access, disk full).
  platform::OutputFile file;
  if (!platform::OpenFileForWrite(main_window(), path.toStdString(), file)) return false;
  file.Write(std::string_view(ar.bytes.constData(), static_cast<std::size_t>(ar.bytes.size())));
  if (!file.Commit(main_window())) return false;
  SetModifiedFlag(false);
  return true;
}

bool CAutoSaveDocument::DoFileSave() { return OnSaveDocument(path_); }

bool CAutoSaveDocument::OnFileSaveAs() {
  const QString chosen =
      App() ? sheets::SaveFileName(App()->MainFrame(), path_, App()->FileFilters(template_id_),
                                   App()->DefaultSuffix(template_id_))
            : sheets::SaveFileName(nullptr, path_, QStringList());
  if (chosen.isEmpty()) return false;
  if (!OnSaveDocument(chosen)) return false;
  SetPathName(chosen);
  if (App()) App()->AddToRecentFileList(chosen);
  return true;
}

void CAutoSaveDocument::OnCloseDocument() {
  emit closing();
  if (App()) App()->RemoveDocument(this);
}

// ---------------------------------------------------------------------------
// CKVQWinDoc

CKVQWinDoc::CKVQWinDoc(int template_id) : CAutoSaveDocument(template_id) {}

void CKVQWinDoc::Serialize(Archive& ar) {
  if (GetView()) GetView()->Serialize(ar);
}

QString CKVQWinDoc::GetFileTypeKey(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot < 0 ? QString() : name.mid(dot + 1);
}

void CKVQWinDoc::SelectSettings(const QString& path) {
  type_key_ = GetFileTypeKey(path);
  ApplySettings();
}

void CKVQWinDoc::ApplySettings() {
  if (App()) App()->Settings().LoadEditor();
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
  QFile file(GetPathName());
  if (!file.open(QIODevice::ReadOnly)) return;
  Archive ar{true, file.readAll()};
  Serialize(ar);
  SetModifiedFlag(false);
  RefreshTitle();
}

bool CKVQOutputDoc::FromEarlierRun() const {
  return platform::ListingFromEarlierRun(QFile::encodeName(GetPathName()).toStdString());
}

QString CKVQOutputDoc::TitleNote() const {
  return FromEarlierRun() ? QStringLiteral(" (from an earlier run)") : QString();
}

// ---------------------------------------------------------------------------
// CKVQCmdDoc: opening, saving, parsing

namespace {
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
  SelectSettings(path);
  if (App() && !App()->Settings().OpenMultipleCmd() && CountCmdDocs() > 1) {
    CKVQCmdDoc* first = GetFirstCmdDoc();
    if (first && first != this && !CloseCmdDoc(first)) return false;
  }
  if (!CKVQWinDoc::OnOpenDocument(path)) return false;
  SetPath(path);
  if (not_yet_loaded_) {
    def_.Reset();
    def_.NewJob();
  }
  return true;
}

void CKVQCmdDoc::SetPath(const QString& path) {
  const QFileInfo info(path);
  folder_ = info.absolutePath();
  if (!folder_.endsWith(QLatin1Char('/'))) folder_ += QLatin1Char('/');
  const QString file = info.fileName();
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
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
  if (!ar.loading) created_empty_ = false;
  // The text read when the file opens is parsed once its view is up; a text
  // saved (typed into a new file too) is parsed now, so that the sheets and
  // the runs work on what was saved.
  if (not_yet_loaded_) {
    not_yet_loaded_ = false;
    if (ar.loading) return;
  }
  ParseEditorText();
}

void CKVQCmdDoc::ParseEditorText() {
  if (!GetView()) return;
  text_ = GetView()->GetWindowText();
  text_revision_ = GetView()->GetEditCtrl()->Revision();
  def_.SetFolder(folder_.toStdString());
  def_.SetFileName((name_ + ext_).toStdString());
  def_.Parse(text_.toStdString());
  sheet_changes_ = false;
}

void CKVQCmdDoc::OnCloseDocument() {
  // A new command file never saved leaves no empty file behind.
  const QFileInfo file(GetPathName());
  if (created_empty_ && file.isFile() && file.size() == 0) QFile::remove(file.filePath());
  CKVQWinDoc::OnCloseDocument();
}

bool CKVQCmdDoc::OnFileSave() { return AskBuildSyntax() && DoFileSave(); }

bool CKVQCmdDoc::OnFileSaveAs() {
  const QString before = GetPathName();
  const bool fresh = created_empty_;
  if (!AskBuildSyntax() || !CAutoSaveDocument::OnFileSaveAs()) return false;
  SetPath(GetPathName());
  // The empty file File New made under the first name is not left behind.
  const QFileInfo first(before);
  if (fresh && !IsSamePath(before, GetPathName()) && first.isFile() && first.size() == 0)
    QFile::remove(before);
  return true;
}

}  // namespace kvq::ui
