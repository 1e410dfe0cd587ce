#include "ui/application.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMdiArea>
#include <QScreen>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "editor/edit_ctrl.h"
#include "model/job_files.h"
#include "model/ui_services.h"
#include "platform/file_claims.h"
#include "platform/file_services.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/settings.h"
#include "sheets/about_dialog.h"
#include "sheets/modal.h"
#include "sheets/doc_commands.h"
#include "sheets/option_settings.h"
#include "sheets/page_fields.h"
#include "sheets/prompt.h"
#include "sheets/technical_dialogs.h"
#include "ui/command_ids.h"
#include "ui/doc_services.h"
#include "ui/documents.h"
#include "ui/main_frame.h"
#include "ui/views.h"

namespace kvq::ui {

namespace {

CKVQWinApp* g_app = nullptr;
constexpr int kRecentFiles = 10;

// The command-file model's message boxes, shown through the prompts service.
class ModelMessages : public model::MessageSink {
 public:
  void show(const model::MessageBoxCall& box) override {
    QWidget* owner = nullptr;
    if (box.owner == model::MessageOwner::MainWindow && App()) owner = App()->MainFrame();
    if (box.owner == model::MessageOwner::ActiveView) owner = GetActiveView();
    sheets::Icon icon = sheets::Icon::Warning;
    switch (box.icon) {
      case model::MessageIcon::Warning: icon = sheets::Icon::Warning; break;
      case model::MessageIcon::Information: icon = sheets::Icon::Information; break;
      case model::MessageIcon::Error: icon = sheets::Icon::Error; break;
      case model::MessageIcon::Question: icon = sheets::Icon::Question; break;
    }
    sheets::Message(owner, QString::fromStdString(box.caption), QString::fromStdString(box.text),
                    icon);
  }
};

ModelMessages g_model_messages;

// The signals that end the front end from outside (the session ends, a kill,
// the terminal closes, Ctrl+C). While a phase runs they end it and put the
// listings back before the front end goes; the handler itself only passes
// the signal on to the event loop.
constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
int g_signal_pipe[2] = {-1, -1};

void on_end_signal(int sig) {
  if (!platform::ProgramRunning()) {
    std::signal(sig, SIG_DFL);
    ::raise(sig);
    return;
  }
  const unsigned char c = static_cast<unsigned char>(sig);
  if (::write(g_signal_pipe[1], &c, 1) != 1) {
    std::signal(sig, SIG_DFL);
    ::raise(sig);
  }
}

void end_by_signal() {
  unsigned char c = 0;
  if (::read(g_signal_pipe[0], &c, 1) != 1) return;
  EndRunOnExit();
  std::signal(c, SIG_DFL);
  ::raise(c);
}

// Once per program: the phases never outlive the front end. A lost display
// makes the toolkit end the program with exit(), which the exit handler
// sees; a kill that cannot be caught leaves the phase to its parent-death
// signal.
void guard_runs_against_our_end() {
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  std::atexit([] { EndRunOnExit(); });
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] { end_by_signal(); });
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  // A second signal while the first is handled ends us at once.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int sig : kEndSignals) ::sigaction(sig, &action, nullptr);
}

}  // namespace

CKVQWinApp* App() { return g_app; }

CKVQWinApp::CKVQWinApp() {
  g_app = this;
  previous_sink_ = model::SetMessageSink(&g_model_messages);
  // Every checked write of a user's file keeps off the files the open
  // windows and their jobs hold.
  platform::SetFileClaimsProvider(&OpenFileClaims);
  // ... and off every file of the jobs of the folders concerned, as their
  // command files on the disk say (as the viewer and the editor's host learn
  // them too).
  previous_job_reader_ = platform::SetJobClaimsReader(&model::JobFileClaimsOnDisk);
  templates_ = {{id::IDR_KVQWINTYPE, QString()},
                {id::IDR_KVQCMDTYPE, QStringLiteral(".KVQ")},
                {id::IDR_KVQPH1TYPE, QStringLiteral(".PH1")},
                {id::IDR_KVQPH2TYPE, QStringLiteral(".PH2")},
                {id::IDR_KVQPH3TYPE, QStringLiteral(".PH3")}};
  // By the bytes of its folder's name: one that is not UTF-8 is found too.
  program_dir_ = platform::ProgramFolder() + QLatin1Char('/');
  sheets::RegisterTechnicalDialogs();
  QCoreApplication::instance()->installEventFilter(&alt_keys_);
  QCoreApplication::instance()->installEventFilter(&platform::FileDropsOnFields());
  // The editor controls keep their options in our settings file, and their
  // dialogs run modally as every other dialog of the front end does.
  previous_profile_ = CZQEditCtrl::GetProfile();
  CZQEditCtrl::SetProfile(&settings_.File());
  previous_dialog_runner_ = CZQEditCtrl::DialogRunner();
  CZQEditCtrl::DialogRunner() = [](QDialog& dialog) { return sheets::RunModal(dialog); };
  // Files dropped on a document's text open as File Open opens them.
  CZQEditCtrl::FileDropHandler() = [this](CZQEditCtrl&, const QStringList& files) {
    if (frame_ && frame_->Running()) return;
    for (const QString& file : files) OpenDocumentFile(file);
  };
}

CKVQWinApp::~CKVQWinApp() {
  model::SetMessageSink(previous_sink_);
  platform::SetFileClaimsProvider({});
  platform::SetJobClaimsReader(std::move(previous_job_reader_));
  shutting_down_ = true;
  delete frame_;
  for (CAutoSaveDocument* doc : docs_) delete doc;
  CZQEditCtrl::SetProfile(previous_profile_);
  CZQEditCtrl::DialogRunner() = previous_dialog_runner_;
  CZQEditCtrl::FileDropHandler() = {};
  if (g_app == this) g_app = nullptr;
}

void CKVQWinApp::SetProgramDirectory(const QString& dir) {
  program_dir_ = dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

namespace {

// The settings file: beside the program when its folder is writable, else in
// the user's configuration folder.
QString default_settings_file(const QString& program_dir) {
  return platform::PathText(
      platform::SettingsFilePath(platform::PathString(program_dir), "KVQWin").string());
}

}  // namespace

bool CKVQWinApp::InitInstance(const QStringList& args, const QString& settings_file) {
  settings_.Load(settings_file.isEmpty() ? default_settings_file(program_dir_) : settings_file);
  guard_runs_against_our_end();
  frame_ = new CMainFrame;
  // A save that a killed program left part way is named before any file is
  // opened (the file may be one of them).
  platform::AskAboutLeftoverSaves(frame_);
  const QString file = args.value(0);
  if (!ReopenLastFile(!file.isEmpty()) && !file.isEmpty()) {
    if (!OpenDocumentFile(file)) return false;
  }
  ShowMainWindow();
  return true;
}

void CKVQWinApp::ExitInstance() { settings_.Save(); }

bool CKVQWinApp::ReopenLastFile(bool file_on_command_line) {
  if (!settings_.OpenLastDoc() || file_on_command_line) return false;
  const QString last = settings_.LastActiveDoc();
  if (last.isEmpty() || !platform::PathIsFile(last)) return false;
  OpenDocumentFile(last);
  return true;
}

void CKVQWinApp::ShowMainWindow() {
  switch (settings_.Placement()) {
    case 1: frame_->showMaximized(); return;
    case 3: {
      int show = frame_->isMaximized() ? 3 : 1;
      const QRect r = settings_.FitToWorkArea(frame_->geometry(),
                                              frame_->screen()->availableGeometry(), show);
      frame_->setGeometry(r);
      if (show == 3) frame_->showMaximized();
      else frame_->show();
      return;
    }
    case 2: {
      frame_->resize(900, 650);
      QRect r = frame_->frameGeometry();
      r.moveCenter(frame_->screen()->availableGeometry().center());
      frame_->move(r.topLeft());
      frame_->show();
      return;
    }
    default: frame_->show(); return;
  }
}

int CKVQWinApp::TemplateFor(const QString& path) const {
  const QString name = QFileInfo(path).fileName();
  for (const DocTemplate& t : templates_)
    if (!t.extension.isEmpty() && name.endsWith(t.extension, Qt::CaseInsensitive)) return t.id;
  return id::IDR_KVQWINTYPE;
}

std::vector<CAutoSaveDocument*> CKVQWinApp::Documents(int template_id) const {
  std::vector<CAutoSaveDocument*> out;
  for (const DocTemplate& t : templates_) {
    if (template_id && t.id != template_id) continue;
    for (CAutoSaveDocument* doc : docs_)
      if (doc->TemplateId() == t.id) out.push_back(doc);
  }
  return out;
}

QStringList CKVQWinApp::FileFilters(int template_id) const {
  switch (template_id) {
    case id::IDR_KVQCMDTYPE:
      return {QStringLiteral("Kavro-QX Command Files (*.KVQ)"), QStringLiteral("All Files (*)")};
    case id::IDR_KVQPH1TYPE:
    case id::IDR_KVQPH2TYPE:
    case id::IDR_KVQPH3TYPE:
      return {QStringLiteral("Kavro-QX Output Files (*.PH?)"), QStringLiteral("All Files (*)")};
    default: return {QStringLiteral("All Files (*)")};
  }
}

QString CKVQWinApp::DefaultSuffix(int template_id) const {
  for (const DocTemplate& t : templates_)
    if (t.id == template_id) return t.extension.mid(1);
  return QString();
}

CAutoSaveDocument* CKVQWinApp::create_document(int template_id) {
  if (template_id == id::IDR_KVQCMDTYPE) return new CKVQCmdDoc(template_id);
  if (template_id == id::IDR_KVQWINTYPE) return new CKVQWinDoc(template_id);
  return new CKVQOutputDoc(template_id);
}

CAutoSaveDocument* CKVQWinApp::OpenDocumentFile(const QString& path) {
  return open_with_template(path, TemplateFor(path));
}

CKVQCmdDoc* CKVQWinApp::OpenNewCmdDoc(const QString& path) {
  return qobject_cast<CKVQCmdDoc*>(open_with_template(path, id::IDR_KVQCMDTYPE, true));
}

CAutoSaveDocument* CKVQWinApp::open_with_template(const QString& path, int template_id,
                                                  bool fresh) {
  // A name given relative to a current folder whose name is not UTF-8 keeps
  // that folder's bytes.
  const QString full = platform::AbsolutePath(path);
  if (CAutoSaveDocument* open = CDocList().FindByPath(full)) {
    if (auto* child = qobject_cast<CChildFrame*>(open->GetView()->parentWidget()))
      frame_->MdiArea()->setActiveSubWindow(child);
    return open;
  }
  CAutoSaveDocument* doc = create_document(template_id);
  CKVQWinView* view = template_id == id::IDR_KVQCMDTYPE   ? new CKVQCmdView(doc)
                      : template_id == id::IDR_KVQWINTYPE ? new CKVQWinView(doc)
                                                          : new CKVQOutputView(doc);
  doc->SetView(view);
  docs_.push_back(doc);
  if (!(fresh ? doc->OnNewDocument(full) : doc->OnOpenDocument(full))) {
    delete view;
    docs_.erase(std::find(docs_.begin(), docs_.end(), doc));
    delete doc;
    return nullptr;
  }
  doc->SetPathName(full);
  RefreshTitles();
  AddToRecentFileList(full);
  auto* child = new CChildFrame(doc, view);
  frame_->AddChild(child);
  child->show();
  view->OnInitialUpdate();
  frame_->MdiArea()->setActiveSubWindow(child);
  return doc;
}

bool CKVQWinApp::CloseDocument(CAutoSaveDocument* doc) {
  auto* child = doc->GetView() ? qobject_cast<CChildFrame*>(doc->GetView()->parentWidget())
                               : nullptr;
  if (!child) return false;
  return child->close();
}

void CKVQWinApp::RemoveDocument(CAutoSaveDocument* doc) {
  const auto it = std::find(docs_.begin(), docs_.end(), doc);
  if (it == docs_.end()) return;
  docs_.erase(it);
  doc->SetView(nullptr);
  doc->deleteLater();
  RefreshTitles();
}

void CKVQWinApp::RefreshTitles() {
  for (CAutoSaveDocument* doc : docs_) doc->RefreshTitle();
  // A window opened, closed or took another name: the other programs learn
  // which files KVQWin's windows show.
  platform::PublishOpenFiles("KVQWin");
}

void CKVQWinApp::AddToRecentFileList(const QString& path) {
  QStringList files = settings_.RecentFiles();
  files.removeIf([&](const QString& f) { return IsSamePath(f, path) || f == path; });
  files.prepend(path);
  while (files.size() > kRecentFiles) files.removeLast();
  settings_.SetRecentFiles(files);
}

void CKVQWinApp::ReapplySettings(int template_id) {
  for (CAutoSaveDocument* doc : Documents(template_id))
    if (auto* win = qobject_cast<CKVQWinDoc*>(doc)) win->ReapplySettings();
}

QString CKVQWinApp::ActiveFolder() const {
  CAutoSaveDocument* doc = frame_ ? frame_->ActiveDocument() : nullptr;
  return doc && !doc->GetPathName().isEmpty() ? QFileInfo(doc->GetPathName()).absolutePath() : QString();
}

void CKVQWinApp::OnFileOpen() {
  // The dialog starts in the active document's folder.
  const QString path = sheets::OpenFileName(
      frame_,
      {QStringLiteral("Kavro-QX Command Files (*.KVQ)"),
       QStringLiteral("Kavro-QX Output Files (*.PH?)"), QStringLiteral("All Files (*)")},
      true, {}, {}, ActiveFolder());
  if (!path.isEmpty()) OpenDocumentFile(path);
}

void CKVQWinApp::OnAppAbout() {
  sheets::CAboutDlg about(QStringLiteral("About Kavro-QX"), frame_);
  about.DoModal();
}

void CKVQWinApp::OnOptionsSettings() {
  sheets::CpsOptionSettings sheet(settings_, frame_);
  if (sheet.DoModal() != QDialog::Accepted) return;
  settings_.Refresh();
  for (const DocTemplate& t : templates_) ReapplySettings(t.id);
}

}  // namespace kvq::ui
