// The window of the editor's small host: the library's toolbar, its
// caret-position pane and one plain view. It finds the library's menus,
// strings and toolbar by id, as the front end does.
#pragma once

#include "editor/dialogs.h"
#include "editor/find.h"
#include "editor/ids.h"
#include "editor/views.h"
#include "model/job_files.h"
#include "platform/file_claims.h"
#include "platform/file_services.h"
#include "platform/path_text.h"
#include "platform/prompts.h"
#include "platform/resources.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <vector>

class HostWindow : public QMainWindow {
 public:
  // `path`: the file's name as path text (platform/path_text.h).
  explicit HostWindow(const QString& path) : m_path(path) {
    m_view = new CStdEdtEditView(this);
    setCentralWidget(m_view);
    m_view->OnCreate();
    CStdZQEditCtrlEx* ctrl = m_view->GetEditCtrl();
    // The title names the file and marks a change not saved.
    connect(ctrl, &CZQEditCtrl::modifiedChanged, this, [this](bool m) { setWindowModified(m); });
    // A file dropped on the window (the editor passes file drops on) is
    // opened here, never typed into the text as its URL.
    setAcceptDrops(true);
    CZQEditCtrl::FileDropHandler() = [this](CZQEditCtrl&, const QStringList& files) {
      OpenDropped(files);
    };
    // On a field of a dialog a file is taken only where a file's name is the
    // text (the search texts); elsewhere it is refused.
    QCoreApplication::instance()->installEventFilter(&kvq::platform::FileDropsOnFields());
    UpdateTitle();
    ctrl->EnableBreakpoints(false);
    ctrl->SetCtxMenuId(zq::IDR_CTXMENU_EX);
    ctrl->ShowIndicatorBar(true);

    auto* pane = new QLabel(kvq::platform::LoadString(zq::ID_INDICATOR_POS).value_or(QString()));
    pane->setProperty("zqPaneId", zq::ID_INDICATOR_POS);
    pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(QString(23, QLatin1Char('0'))));
    statusBar()->addPermanentWidget(pane);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    QAction* save = file->addAction(QStringLiteral("&Save"));
    save->setShortcut(QKeySequence::Save);
    connect(save, &QAction::triggered, this, [this] { Save(); });
    QAction* saveAs = file->addAction(QStringLiteral("Save &As..."));
    connect(saveAs, &QAction::triggered, this, [this] { SaveAs(); });
    file->addSeparator();
    QAction* close = file->addAction(QStringLiteral("E&xit"));
    connect(close, &QAction::triggered, this, [this] { this->close(); });
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    for (unsigned id : {zq::ID_EDIT_UNDO, zq::ID_EDIT_REDO, 0u, zq::ID_EDIT_CUT, zq::ID_EDIT_COPY,
                        zq::ID_EDIT_PASTE, 0u, zq::ID_EDIT_FIND, zq::ID_EDIT_REPLACE,
                        zq::ID_EDIT_REPEAT, 0u, zq::ID_EDIT_OPTIONS}) {
      if (id == 0) {
        edit->addSeparator();
        continue;
      }
      const QString text = kvq::platform::LoadString(id).value_or(QString::number(id));
      QAction* a = edit->addAction(kvq::platform::CommandTooltip(text));
      a->setData(id);
      connect(a, &QAction::triggered, this, [this, id] { m_view->OnCmdMsg(id); });
    }
    connect(edit, &QMenu::aboutToShow, this, [this, edit] { ZQUpdatePopupMenu(m_view, edit); });

    if (auto bar = kvq::platform::LoadToolbar(zq::IDR_TOOLBAR)) {
      QToolBar* tb = addToolBar(QStringLiteral("Editor"));
      const QPixmap images = kvq::platform::LoadBitmap(zq::IDR_TOOLBAR).value_or(QPixmap());
      int image = 0;
      for (unsigned id : bar->buttons) {
        if (id == 0) {
          tb->addSeparator();
          continue;
        }
        const QString text = kvq::platform::LoadString(id).value_or(QString::number(id));
        QAction* a = tb->addAction(QIcon(images.copy(16 * image++, 0, 16, 15)),
                                   kvq::platform::CommandTooltip(text));
        a->setStatusTip(kvq::platform::CommandPrompt(text));
        connect(a, &QAction::triggered, this, [this, id] { m_view->OnCmdMsg(id); });
        m_buttons.push_back({a, id});
      }
      auto* timer = new QTimer(this);
      connect(timer, &QTimer::timeout, this, [this] { UpdateButtons(); });
      timer->start(300);
    }

    // What the host writes keeps off every file of the jobs of the folders
    // concerned, as their command files say, and off the files open in the
    // windows of our other programs; they learn of its file in turn.
    kvq::platform::SetJobClaimsReader(&kvq::model::JobFileClaimsOnDisk);
    kvq::platform::SetFileClaimsProvider([this] {
      std::vector<kvq::common::FileClaim> claims;
      if (!m_path.isEmpty())
        claims.push_back({kvq::platform::PathString(m_path), "open in a window of its own",
                          Owner(), true});
      return claims;
    });
    kvq::platform::PublishOpenFiles("the script editor");

    if (!path.isEmpty()) Load(path);
    resize(900, 600);
  }

  ~HostWindow() override {
    CZQEditCtrl::FileDropHandler() = {};
    QCoreApplication::instance()->removeEventFilter(&kvq::platform::FileDropsOnFields());
    kvq::platform::SetFileClaimsProvider({});
    kvq::platform::SetJobClaimsReader({});
  }

  CStdEdtEditView* View() { return m_view; }
  const QString& Path() const { return m_path; }

  // "<file>[*] - Script Editor - Kavro-QX": the file's name, its folder in
  // the tooltip-free title, and the change mark while the text is not saved.
  void UpdateTitle() {
    const QString name = m_path.isEmpty()
                             ? QStringLiteral("Untitled")
                             : kvq::platform::ShownPath(QFileInfo(m_path).fileName());
    setWindowTitle(name + QStringLiteral("[*] - Script Editor - Kavro-QX"));
    setWindowModified(m_view->GetEditCtrl()->IsModified());
  }

  // Reads the file into the view (a named pipe, a device or a socket is
  // refused, never waited on); false when it could not be read.
  bool Load(const QString& path) {
    QFile f;
    if (!kvq::platform::OpenToRead(this, f, path)) return false;
    const QByteArray bytes = f.readAll();
    const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
    m_path = path;
    m_stamp = kvq::common::StampOfRead(kvq::platform::PathString(path), text,
                                       f.error() == QFileDevice::NoError && f.atEnd(),
                                       "a read error");
    m_view->SerializeLoad(text);
    m_view->GetEditCtrl()->MarkSaved();
    UpdateTitle();
    kvq::platform::PublishOpenFiles("the script editor");
    return true;
  }

  // Text typed and not saved is asked about: Yes saves (a failed save keeps
  // the window), No lets it go, Cancel keeps the window. True: the text may go.
  bool SaveModified() {
    if (!m_view->GetEditCtrl()->IsModified()) return true;
    const QString name = m_path.isEmpty() ? QStringLiteral("Untitled")
                                          : kvq::platform::ShownPath(m_path);
    kvq::platform::MessageRequest box;
    box.owner = this;
    box.title = QStringLiteral("Script Editor - Kavro-QX");
    box.text = QStringLiteral("Save changes to %1?").arg(name);
    box.icon = kvq::platform::Icon::Warning;
    box.buttons = kvq::platform::Buttons::YesNoCancel;
    switch (kvq::platform::prompts().message(box)) {
      case kvq::platform::Answer::Yes: return Save();
      case kvq::platform::Answer::No: return true;
      default: return false;
    }
  }
  QSize sizeHint() const override { return {900, 600}; }

  void UpdateButtons() {
    for (auto& [action, id] : m_buttons) {
      CZQCmdUI ui;
      ui.id = id;
      action->setEnabled(m_view->OnUpdateCmdUI(ui) ? ui.enabled : id >= 0xF000);
      QString tip;
      if (m_view->OnToolTipText(id, tip)) action->setToolTip(tip);
    }
  }

 private:
  std::string Owner() const {
    return kvq::common::ClaimOwner(kvq::platform::PathString(m_path), "text");
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    if (SaveModified()) e->accept();
    else e->ignore();
  }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (kvq::platform::DroppedFiles(e->mimeData()).size() == 1) e->acceptProposedAction();
    else e->ignore();
  }
  void dropEvent(QDropEvent* e) override {
    const QStringList files = kvq::platform::DroppedFiles(e->mimeData());
    if (files.size() != 1) return e->ignore();
    e->acceptProposedAction();
    OpenDropped(files);
  }
  // One file dropped takes the window's place, once its changes were asked
  // about; the host edits one file at a time.
  void OpenDropped(const QStringList& files) {
    if (files.size() == 1 && SaveModified()) Load(files.front());
  }

 public:
  // A window without a file asks for a name (Save As).
  bool Save() {
    if (m_path.isEmpty()) return SaveAs();
    return SaveTo(m_path);
  }
  bool SaveAs() {
    kvq::platform::FileRequest request;
    request.owner = this;
    request.fileName = m_path;
    request.filters = {QStringLiteral("All Files (*)")};
    const auto chosen = kvq::platform::prompts().saveFile(request);
    if (!chosen) return false;
    return SaveTo(chosen->path());
  }

 private:
  bool SaveTo(const QString& path) {
    const bool same = !m_path.isEmpty() && path == m_path;
    // The file only as it was read, whole (a file that could not be read is
    // not replaced by an empty text); a change on the disk since is asked
    // about; a refusal or failure is said in a box.
    const std::string text = m_view->SerializeStore();
    kvq::common::WriteRequest request;
    request.path = kvq::platform::PathString(path);
    request.bytes = text;
    request.what = "the text of this window";
    request.owner = Owner();
    request.window = true;
    request.read = &m_stamp;
    // Another name: a file the user chose in the save box (which asked).
    request.replace = !same;
    kvq::common::FileStamp written;
    if (!kvq::platform::WriteUserFile(this, std::move(request), &written)) {
      statusBar()->showMessage(QStringLiteral("Not saved"));
      return false;
    }
    m_stamp = std::move(written);
    m_path = path;
    m_view->GetEditCtrl()->MarkSaved();
    UpdateTitle();
    if (!same) kvq::platform::PublishOpenFiles("the script editor");
    statusBar()->showMessage(QStringLiteral("Saved"), 2000);
    return true;
  }

 private:
  QString m_path;
  kvq::common::FileStamp m_stamp;
  CStdEdtEditView* m_view;
  std::vector<std::pair<QAction*, unsigned>> m_buttons;
};

// A command file of our own for the pictures.
inline const char* kSample =
    ">COMMENT\n"
    "  Two groups, 20 items, three-parameter model.\n"
    ">GLOBAL DFName = 'EXAMPL01.DAT', NPArm = 3, SAVe;\n"
    ">SAVE PARm = 'EXAMPL01.PAR', SCOre = 'EXAMPL01.SCO';\n"
    ">LENGTH NITems = (20);\n"
    ">INPUT NTOtal = 20, NIDchar = 10, NALt = 5, NGRoup = 2, KFName = 'EXAMPL01.DAT';\n"
    ">ITEMS INAmes = (ITEM01(1)ITEM20);\n"
    ">TEST1 TNAme = 'MATH', INUmber = (1(1)20);\n"
    ">GROUP1 GNAme = 'FORM A', LENgth = 20, INUmbers = (1(1)20);\n"
    ">GROUP2 GNAme = 'FORM B', LENgth = 20, INUmbers = (1(1)20);\n"
    "(10A1, I1, 1X, 20A1)\n"
    ">CALIB NQPt = 31, CYCles = 25, NEWton = 5, CRIt = 0.001, REFerence = 1, PLOt = 1;\n"
    ">SCORE METhod = 2, RSCtype = 3, INFo = 2, YCOmmon, POP;\n";
