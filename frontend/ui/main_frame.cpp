/*
 * Runs the main window: menus, toolbars, status bar, document windows and the state of a running
 * phase. Frame commands are actions kept by id in one map that menus and toolbars share; a
 * triggered command goes to the active view, the active document or the application. Menus are
 * made anew when another document window becomes active, and enabled states are worked out again
 * when a menu opens. BeginRun greys the commands and filters input to the document windows until
 * EndRun. Closing is refused while a phase runs or when a document window refuses to close.
 */
#include "ui/main_frame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QSignalBlocker>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <functional>

#include "platform/file_services.h"
#include "platform/ini_file.h"
#include "platform/path_text.h"
#include "platform/resources.h"
#include "sheets/prompt.h"
#include "ui/application.h"
#include "ui/doc_services.h"
#include "ui/command_ids.h"
#include "ui/documents.h"
#include "ui/run_window.h"
#include "ui/views.h"

namespace kvq::ui {

namespace {

QString title_text() { return QStringLiteral("KAVRO-QX"); }

}  // namespace

CMainFrame::CMainFrame() {
  setWindowTitle(title_text());
  mdi_ = new QMdiArea(this);
  mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setCentralWidget(mdi_);
  setAcceptDrops(true);
  // The order matters. The toolbars look their commands up with at(), which throws for an id
  // without an action, so the actions come first. LoadToolBarState needs both bars with their
  // object names, and RebuildMenus ends in UpdateCommandUI, which reads the main bar.
  build_frame_actions();
  build_status_bar();
  build_toolbars();
  if (App()) LoadToolBarState(*this, App()->Settings().File());
  // The signal also comes when the last document window goes; RebuildMenus then finds no document
  // and makes the short menus.
  connect(mdi_, &QMdiArea::subWindowActivated, this, [this] {
    RebuildMenus();
    UpdateTitle();
  });
  RebuildMenus();
}

// The base class deletes the child widgets after this class's own members, such as the action map,
// are gone. A window signal arriving then would run RebuildMenus or UpdateTitle on destroyed
// members, so the connections are cut here first.
CMainFrame::~CMainFrame() {
  // The document windows go with the frame; nothing reacts to that any more.
  disconnect(mdi_, nullptr, this, nullptr);
  for (QMdiSubWindow* w : mdi_->subWindowList()) disconnect(w, nullptr, this, nullptr);
}

// ---------------------------------------------------------------------------
// Actions

QAction* CMainFrame::frame_action(int command_id, const QString& text, const QString& tip) {
  auto* action = new QAction(text, this);
  // The id in data() is what ToolBarIds, RemoveToolBarButton and FindAction read back from an
  // action.
  action->setData(command_id);
  if (!tip.isEmpty()) {
    // The tip holds two texts split by a line break: "Create a new document\nNew" gives the status
    // bar the first part and the tool tip "New".
    action->setStatusTip(tip.section(QLatin1Char('\n'), 0, 0));
    action->setToolTip(tip.section(QLatin1Char('\n'), 1, 1));
  }
  actions_[command_id] = action;
  return action;
}

// With no active view the command is dropped. The view's answer whether it knew the id is not
// used.
void CMainFrame::route_to_view(int command_id) {
  if (CKVQWinView* view = ActiveView()) view->OnCmdMsg(static_cast<unsigned>(command_id));
}

// File: new, open, close, save, print, exit.
void CMainFrame::build_file_actions() {
  const auto shortcut = [](QAction* a, std::initializer_list<QKeySequence> keys) {
    a->setShortcuts(QList<QKeySequence>(keys));
  };
  QAction* a = frame_action(id::ID_FILE_NEW, tr("&New\tCtrl+N"), "Create a new document\nNew");
  shortcut(a, {QKeySequence(Qt::CTRL | Qt::Key_N)});
  connect(a, &QAction::triggered, this, &CMainFrame::OnFileNew);
  a = frame_action(id::ID_FILE_OPEN, tr("&Open...\tCtrl+O"), "Open an existing document\nOpen");
  shortcut(a, {QKeySequence(Qt::CTRL | Qt::Key_O)});
  connect(a, &QAction::triggered, this, [] { App()->OnFileOpen(); });
  a = frame_action(id::ID_FILE_CLOSE, tr("&Close"), "Close the active document\nClose");
  connect(a, &QAction::triggered, this, [this] {
    if (QMdiSubWindow* w = mdi_->activeSubWindow()) w->close();
  });
  a = frame_action(id::ID_FILE_SAVE, tr("&Save\tCtrl+S"), "Save the active document\nSave");
  shortcut(a, {QKeySequence(Qt::CTRL | Qt::Key_S)});
  connect(a, &QAction::triggered, this, [this] {
    if (CAutoSaveDocument* doc = ActiveDocument()) doc->OnFileSave();
  });
  a = frame_action(id::ID_FILE_SAVE_AS, tr("Save &As..."),
                   "Save the active document with a new name\nSave As");
  connect(a, &QAction::triggered, this, [this] {
    if (CAutoSaveDocument* doc = ActiveDocument()) doc->OnFileSaveAs();
  });
  a = frame_action(id::ID_FILE_PRINT, tr("&Print...\tCtrl+P"), "Print the active document\nPrint");
  shortcut(a, {QKeySequence(Qt::CTRL | Qt::Key_P)});
  connect(a, &QAction::triggered, this, [this] { route_to_view(id::ID_FILE_PRINT); });
  a = frame_action(id::ID_FILE_PRINT_PREVIEW, tr("Print Pre&view"),
                   "Display full pages\nPrint Preview");
  connect(a, &QAction::triggered, this, [this] { route_to_view(id::ID_FILE_PRINT_PREVIEW); });
  a = frame_action(id::ID_FILE_PRINT_SETUP, tr("P&rint Setup..."),
                   "Change the printer and printing options\nPrint Setup");
  // Printing always asks for its printer; what a setup can keep for the next
  // print is the page (paper and margins), which the editor control keeps.
  connect(a, &QAction::triggered, this, [this] { route_to_view(id::ID_FILE_PAGE_SETUP); });
  a = frame_action(id::ID_APP_EXIT, tr("E&xit"), "Quit the application; prompts to save documents\nExit");
  // Exit takes the same way as the window's close button, so closeEvent asks about a running phase
  // and about unsaved text.
  connect(a, &QAction::triggered, this, &QWidget::close);
}

// Edit: the commands of the editor, routed to the active view.
void CMainFrame::build_edit_actions() {
  struct EditCommand {
    int id;
    const char* text;
    std::initializer_list<QKeySequence> keys;
  };
  const EditCommand edits[] = {
      {id::ID_EDIT_UNDO, "&Undo\tCtrl+Z",
       {QKeySequence(Qt::CTRL | Qt::Key_Z), QKeySequence(Qt::ALT | Qt::Key_Backspace)}},
      {id::ID_EDIT_REDO, "&Redo", {}},
      {id::ID_EDIT_CUT, "Cu&t\tCtrl+X",
       {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)}},
      {id::ID_EDIT_COPY, "&Copy\tCtrl+C",
       {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}},
      {id::ID_EDIT_PASTE, "&Paste\tCtrl+V",
       {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}},
      {id::ID_EDIT_SELECT_ALL, "Select &All\tCtrl+A", {QKeySequence(Qt::CTRL | Qt::Key_A)}},
      {id::ID_EDIT_FIND, "&Find...\tCtrl+F", {QKeySequence(Qt::CTRL | Qt::Key_F)}},
      {id::ID_EDIT_REPEAT, "F&ind Next\tF3", {QKeySequence(Qt::Key_F3)}},
      {id::ID_EDIT_REPLACE, "R&eplace\tCtrl+H", {QKeySequence(Qt::CTRL | Qt::Key_H)}},
      {id::ID_TOGGLE_BREAKPOINT, "Toggle Breakpoint", {}},
      {id::ID_INDENT, "Indent", {}},
      {id::ID_OUTDENT, "Outdent", {}},
      {id::ID_COMMENT, "Comment", {}},
      {id::ID_UNCOMMENT, "Uncomment", {}},
      {id::ID_TOGGLE_BOOKMARK, "Toggle Bookmark", {}},
      {id::ID_CLEAR_BOOKMARKS, "Clear All Bookmarks", {}},
      {id::ID_NEXT_BOOKMARK, "Next Bookmark", {}},
      {id::ID_PREV_BOOKMARK, "Previous Bookmark", {}},
      {id::ID_EDITOR_OPTIONS, "Options", {}},
  };
  // Commands that edit_menu does not list, such as the bookmark ones, still need an action:
  // UpdateCommandUI looks them up by id, and build_toolbars shares them with the editor bar.
  for (const EditCommand& e : edits) {
    QAction* a = frame_action(e.id, tr(e.text));
    // Keys in the text are shown by the menu; the shortcuts do the work.
    a->setText(QString::fromLatin1(e.text).section(QLatin1Char('\t'), 0, 0));
    if (e.keys.size()) a->setShortcuts(QList<QKeySequence>(e.keys));
    // The id is copied for the lambda, because the table and the loop reference are gone when the
    // command is triggered.
    const int cmd = e.id;
    connect(a, &QAction::triggered, this, [this, cmd] { route_to_view(cmd); });
  }
}

// View, options, window and help; the keys that move between panes.
void CMainFrame::build_view_actions() {
  QAction* a = frame_action(id::ID_VIEW_TOOLBAR, tr("&Toolbar"), "Show or hide the toolbar\nToggle ToolBar");
  a->setCheckable(true);
  a->setChecked(true);
  // Connected after setChecked(true) on purpose: the bars do not exist until build_toolbars runs,
  // and a toggle reaching this handler now would use them.
  connect(a, &QAction::toggled, this, [this](bool on) {
    main_bar_->setVisible(on);
    editor_bar_->setVisible(on);
  });
  a = frame_action(id::ID_VIEW_STATUS_BAR, tr("&Status Bar"),
                   "Show or hide the status bar\nToggle StatusBar");
  a->setCheckable(true);
  a->setChecked(true);
  connect(a, &QAction::toggled, this, [this](bool on) { statusBar()->setVisible(on); });
  a = frame_action(id::ID_OPTIONS_SETTINGS, tr("&Settings..."));
  connect(a, &QAction::triggered, this, [] { App()->OnOptionsSettings(); });
  a = frame_action(id::ID_WINDOW_CASCADE, tr("&Cascade"));
  connect(a, &QAction::triggered, this, &CMainFrame::Cascade);
  a = frame_action(id::ID_WINDOW_TILE_HORZ, tr("&Tile"));
  connect(a, &QAction::triggered, mdi_, &QMdiArea::tileSubWindows);
  a = frame_action(id::ID_WINDOW_ARRANGE, tr("&Arrange Icons"));
  connect(a, &QAction::triggered, mdi_, &QMdiArea::tileSubWindows);
  a = frame_action(id::ID_RUN_STOP, tr("Stop &Run"), "Stop the phase that runs\nStop Run");
  a->setEnabled(false);
  connect(a, &QAction::triggered, this, &CMainFrame::StopRun);
  // Help: no help file exists, so its commands stay disabled.
  frame_action(id::ID_HELP_FINDER, tr("&Help Topics"), "List Help topics\nHelp Topics")
      ->setEnabled(false);
  frame_action(id::ID_CONTEXT_HELP, tr("Help"))->setEnabled(false);
  a = frame_action(id::ID_APP_ABOUT, tr("&About KAVRO-QX..."),
                   "Display program information, version number and copyright\nAbout");
  connect(a, &QAction::triggered, this, [] { App()->OnAppAbout(); });
  // F10 opens the menus, as on other desktops: during a run, the Run menu.
  menu_key_ = new QAction(this);
  menu_key_->setShortcut(QKeySequence(Qt::Key_F10));
  connect(menu_key_, &QAction::triggered, this, [this] {
    if (running_) {
      OpenRunMenu();
    } else if (!menuBar()->actions().isEmpty()) {
      menuBar()->setActiveAction(menuBar()->actions().first());
    }
  });
  // A shortcut works only when some widget holds its action. This one has no id and is not in the
  // action map; hold_commands spares it by its pointer, so the key stays alive during a run.
  addAction(menu_key_);
  // Next and previous pane.
  a = new QAction(this);
  a->setShortcut(QKeySequence(Qt::Key_F6));
  connect(a, &QAction::triggered, mdi_, &QMdiArea::activateNextSubWindow);
  // The two pane actions are not in the action map either, but unlike the F10 action they are held
  // during a run: hold_commands finds them in the frame's own action list.
  addAction(a);
  a = new QAction(this);
  a->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
  connect(a, &QAction::triggered, mdi_, &QMdiArea::activatePreviousSubWindow);
  addAction(a);
}

void CMainFrame::build_frame_actions() {
  build_file_actions();
  build_edit_actions();
  build_view_actions();
}

// ---------------------------------------------------------------------------
// Status bar and toolbars

void CMainFrame::build_status_bar() {
  // The first row must stay the message pane: BeginRun, StopRun and the messageChanged handler
  // write to it by index 0. The other panes can be found by id.
  const struct {
    int id;
    QString text;
  } panes[] = {{id::ID_SEPARATOR, QStringLiteral("Ready")},
               {id::ID_INDICATOR_POS,
                platform::LoadString(zq::ID_INDICATOR_POS).value_or(QString(23, QLatin1Char(' ')))},
               {id::ID_INDICATOR_CAPS, QStringLiteral("CAP")},
               {id::ID_INDICATOR_NUM, QStringLiteral("NUM")},
               {id::ID_INDICATOR_SCRL, QStringLiteral("SCRL")}};
  for (const auto& p : panes) {
    auto* label = new QLabel(p.text, this);
    label->setObjectName(QString::number(p.id));
    // The editor control writes its caret position into the pane so marked.
    if (p.id == id::ID_INDICATOR_POS) label->setProperty("zqPaneId", zq::ID_INDICATOR_POS);
    if (p.id == id::ID_SEPARATOR) {
      statusBar()->addWidget(label, 1);
    } else {
      label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      // The sample text sets the least width, with 8 pixels to spare, so the pane does not shrink
      // when a shorter text is shown later.
      label->setMinimumWidth(label->fontMetrics().horizontalAdvance(p.text) + 8);
      if (p.id != id::ID_INDICATOR_POS) label->setEnabled(false);
      statusBar()->addPermanentWidget(label);
    }
    panes_.emplace_back(p.id, label);
  }
  // Stop, beside the message pane while a phase runs.
  stop_button_ = new QToolButton(this);
  stop_button_->setObjectName(QStringLiteral("runStop"));
  stop_button_->setText(tr("Stop"));
  stop_button_->setToolTip(tr("Stop the phase that runs"));
  stop_button_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  connect(stop_button_, &QToolButton::clicked, this, &CMainFrame::StopRun);
  // The message pane has index 0, so index 1 puts the button first among the permanent widgets,
  // left of the caret pane.
  statusBar()->insertPermanentWidget(1, stop_button_);
  stop_button_->hide();
  // The menus' prompt strings go to the message pane; a run's status comes
  // back after them.
  connect(statusBar(), &QStatusBar::messageChanged, this, [this](const QString& text) {
    if (!text.isEmpty()) return;
    panes_[0].second->setText(running_ ? QStringLiteral("Running Kavro-QX %1...Please Wait")
                                             .arg(run_caption_)
                                       : QStringLiteral("Ready"));
  });
}

// Finds a pane by its place or by its id. An index out of range or an unknown id gives an empty
// string, never an exception.
QString CMainFrame::GetStatusText(int pane, bool by_index) const {
  if (by_index) {
    if (pane < 0 || pane >= static_cast<int>(panes_.size())) return QString();
    return panes_[static_cast<std::size_t>(pane)].second->text();
  }
  for (const auto& [pid, label] : panes_)
    if (pid == pane) return label->text();
  return QString();
}

bool CMainFrame::SetStatusText(int pane, const QString& text, bool by_index) {
  QLabel* label = nullptr;
  if (by_index) {
    if (pane >= 0 && pane < static_cast<int>(panes_.size()))
      label = panes_[static_cast<std::size_t>(pane)].second;
  } else {
    for (const auto& [pid, l] : panes_)
      if (pid == pane) label = l;
  }
  if (!label) return false;
  label->setText(text);
  // repaint draws before it returns, so the new text is on the screen even when the caller goes on
  // working without returning to the event loop.
  label->repaint();
  return true;
}

namespace {

// Toolbar images drawn in code: a character, or a few outlines.
QIcon drawn_icon(const std::function<void(QPainter&)>& draw) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(40, 40, 40));
  draw(p);
  return QIcon(pm);
}

QIcon glyph_icon(const QString& glyph) {
  return drawn_icon([&](QPainter& p) {
    QFont f = p.font();
    f.setPixelSize(14);
    p.setFont(f);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, glyph);
  });
}

QIcon paste_icon() {
  // Drawn from back to front: the board, the white sheet over its lower right part, then the clip
  // across the top edge. Another order would hide the smaller shapes.
  return drawn_icon([](QPainter& p) {
    p.setBrush(QColor(200, 160, 90));
    p.drawRect(2, 2, 11, 13);
    p.setBrush(Qt::white);
    p.drawRect(5, 5, 9, 10);
    p.setBrush(QColor(90, 90, 90));
    p.drawRect(5, 0, 5, 3);
  });
}

QIcon print_icon() {
  return drawn_icon([](QPainter& p) {
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 8, 6);
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(1, 6, 14, 6);
    p.setBrush(Qt::white);
    p.drawRect(4, 10, 8, 5);
  });
}

// A null icon means that no picture belongs to the id; build_toolbars then leaves the action's
// icon as it was.
QIcon icon_for(QStyle* style, int command_id) {
  switch (command_id) {
    case id::ID_EDIT_CUT: return glyph_icon(QStringLiteral("\u2702"));
    case id::ID_EDIT_COPY: return glyph_icon(QStringLiteral("\u2750"));
    case id::ID_EDIT_PASTE: return paste_icon();
    case id::ID_FILE_PRINT: return print_icon();
    case id::ID_FILE_NEW: return style->standardIcon(QStyle::SP_FileIcon);
    case id::ID_FILE_OPEN: return style->standardIcon(QStyle::SP_DialogOpenButton);
    case id::ID_FILE_SAVE: return style->standardIcon(QStyle::SP_DialogSaveButton);
    case id::ID_HELP_FINDER:
    case id::ID_CONTEXT_HELP: return style->standardIcon(QStyle::SP_DialogHelpButton);
    default: return QIcon();
  }
}

}  // namespace

void CMainFrame::build_toolbars() {
  main_bar_ = addToolBar(tr("Standard"));
  // The object name serves twice: Qt's saveState and restoreState tell the bars apart by it, and
  // SaveToolBarState stores it as the number BarID. It must therefore stay numeric, unique and the
  // same from one start to the next.
  main_bar_->setObjectName(QStringLiteral("128"));
  for (int cmd : {id::ID_FILE_NEW, id::ID_FILE_OPEN, id::ID_FILE_SAVE, 0, id::ID_EDIT_CUT,
                  id::ID_EDIT_COPY, id::ID_EDIT_PASTE, 0, id::ID_FILE_PRINT, 0,
                  id::ID_HELP_FINDER, id::ID_CONTEXT_HELP}) {
    if (cmd == 0) {
      main_bar_->addSeparator();
      continue;
    }
    QAction* a = actions_.at(cmd);
    const QIcon icon = icon_for(style(), cmd);
    if (!icon.isNull()) a->setIcon(icon);
    main_bar_->addAction(a);
  }
  // This button is last on the bar and its left neighbour is the other help button, so no
  // separator goes with it.
  RemoveToolBarButton(main_bar_, id::ID_CONTEXT_HELP);

  // The editor library's toolbar, its buttons and images as the library
  // registered them.
  editor_bar_ = addToolBar(tr("Editor"));
  editor_bar_->setObjectName(QString::number(id::IDR_EDITOR_TOOLBAR));
  // A toolbar resource that cannot be loaded gives an empty list: the editor bar is still made,
  // with nothing on it, because later code uses the bar without asking whether it exists.
  const std::vector<unsigned> buttons =
      platform::LoadToolbar(zq::IDR_TOOLBAR).value_or(platform::Toolbar{}).buttons;
  const QPixmap images = platform::LoadBitmap(zq::IDR_TOOLBAR).value_or(QPixmap());
  int image = 0;
  for (unsigned cmd : buttons) {
    if (cmd == 0) {
      editor_bar_->addSeparator();
      continue;
    }
    // An id that has an action shares it with the menus, so one enabled state and one trigger
    // serve both places. For any other id an action with empty text is made, and it enters the
    // map, where hold_commands finds it.
    QAction* a = actions_.count(static_cast<int>(cmd)) ? actions_.at(static_cast<int>(cmd))
                                                         : frame_action(static_cast<int>(cmd), {});
    if (const auto text = platform::LoadString(cmd)) {
      a->setStatusTip(platform::CommandPrompt(*text));
      a->setToolTip(platform::CommandTooltip(*text));
    }
    // The images lie side by side in cells 16 wide, so the third button (image 2) takes the cell
    // that starts at x = 32. An action that got its icon from the standard bar keeps it, but the
    // counter still moves on; otherwise every later button would show its neighbour's picture.
    // Separators have no cell and are not counted.
    if (!images.isNull() && a->icon().isNull()) a->setIcon(QIcon(images.copy(16 * image, 0, 16, 15)));
    ++image;
    editor_bar_->addAction(a);
  }
  for (int cmd : {id::ID_TOGGLE_BREAKPOINT, id::ID_INDENT, id::ID_OUTDENT, id::ID_COMMENT,
                  id::ID_UNCOMMENT, id::ID_EDITOR_OPTIONS})
    RemoveToolBarButton(editor_bar_, cmd);
  for (QToolBar* bar : {main_bar_, editor_bar_}) bar->setAllowedAreas(Qt::AllToolBarAreas);
}

// Separators come back as 0, the same mark that the button lists in build_toolbars use.
std::vector<int> CMainFrame::ToolBarIds(QToolBar* bar) {
  std::vector<int> ids;
  for (QAction* a : bar->actions()) ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
  return ids;
}

// Takes a button off and, where the place calls for it, one separator too. At either end, a
// separator left at that end goes. In the middle, the separator that followed the button goes:
// from A, 0, B, 0, C with 0 for a separator, removing B at index 2 leaves a separator at index 2,
// which is dropped, giving A, 0, C. An id that is not on the bar changes nothing.
void CMainFrame::RemoveToolBarButton(QToolBar* bar, int command_id) {
  const QList<QAction*> before = bar->actions();
  const int count = static_cast<int>(before.size());
  int i = -1;
  for (int k = 0; k < count; ++k)
    if (!before[k]->isSeparator() && before[k]->data().toInt() == command_id) i = k;
  if (i < 0) return;
  // This only takes the button off the bar. The action belongs to the frame and goes on serving
  // the menus and its shortcut keys.
  bar->removeAction(before[i]);
  // The bar is empty now, and the look at its first entry below would have nothing to read.
  if (count == 1) return;
  const QList<QAction*> after = bar->actions();
  const int n = static_cast<int>(after.size());
  QAction* drop = nullptr;
  if (i == 0) {
    if (after[0]->isSeparator()) drop = after[0];
  } else if (i == count - 1) {
    if (after[n - 1]->isSeparator()) drop = after[n - 1];
  } else if (i < n && after[i]->isSeparator()) {
    drop = after[i];
  }
  if (drop) bar->removeAction(drop);
}

// ---------------------------------------------------------------------------
// Toolbar state

namespace {

std::string bar_section(int index) {
  return std::string(kToolBarState) + "-Bar" + std::to_string(index);
}
std::string summary_section() { return std::string(kToolBarState) + "-Summary"; }

// The sides a bar docks on, as the file numbers them.
constexpr Qt::ToolBarArea kSides[] = {Qt::TopToolBarArea, Qt::BottomToolBarArea,
                                      Qt::LeftToolBarArea, Qt::RightToolBarArea};

}  // namespace

// Writes the layout in two forms: Qt's own state, which holds exact positions, and a plain section
// for each bar with its id, visibility and side. LoadToolBarState falls back on the sides when
// Qt's state is absent or not accepted.
void SaveToolBarState(CMainFrame& frame, platform::IniFile& file) {
  QToolBar* bars[] = {frame.MainToolBar(), frame.EditorToolBar()};
  const std::string summary = summary_section();
  file.writeInt(summary, "Bars", 2);
  // saveState returns raw bytes; Base64 turns them into plain characters that fit one line of a
  // settings file.
  file.writeString(summary, "Layout", frame.saveState().toBase64().toStdString());
  for (int i = 0; i < 2; ++i) {
    const std::string section = bar_section(i);
    const Qt::ToolBarArea area = frame.toolBarArea(bars[i]);
    // The side is the index in kSides, so a bar docked on the left is stored as 2. An area that
    // matches none of them stays 0, the top.
    int side = 0;
    for (int k = 0; k < 4; ++k)
      if (kSides[k] == area) side = k;
    file.writeInt(section, "BarID", bars[i]->objectName().toInt());
    // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
    // frame is not on the screen, and would store a shown bar as hidden.
    file.writeInt(section, "Visible", bars[i]->isHidden() ? 0 : 1);
    file.writeInt(section, "Side", side);
  }
}

void LoadToolBarState(CMainFrame& frame, platform::IniFile& file) {
  const std::string summary = summary_section();
  // Without a summary section nothing was stored yet, and the bars stay where build_toolbars put
  // them.
  if (!file.hasSection(summary)) return;
  const QByteArray layout =
      QByteArray::fromBase64(QByteArray::fromStdString(file.getString(summary, "Layout")));
  // restoreState returns false for a state it does not accept; the stored sides are used then.
  const bool placed = !layout.isEmpty() && frame.restoreState(layout);
  const int count = file.getInt(summary, "Bars", 0);
  for (int i = 0; i < count; ++i) {
    const std::string section = bar_section(i);
    const int bar_id = file.getInt(section, "BarID", -1);
    QToolBar* bar = nullptr;
    for (QToolBar* b : {frame.MainToolBar(), frame.EditorToolBar()})
      if (b->objectName().toInt() == bar_id) bar = b;
    // A section whose id belongs to neither bar is passed over, so the order of the sections does
    // not matter.
    if (!bar) continue;
    if (!placed) {
      const int side = file.getInt(section, "Side", 0);
      // A number outside 0 to 3 would read past the table, so it counts as 0, the top side.
      frame.addToolBar(kSides[side >= 0 && side < 4 ? side : 0], bar);
    }
    // Applied after restoreState as well, so the plain Visible value has the last word. A missing
    // value counts as shown.
    bar->setVisible(file.getInt(section, "Visible", 1) != 0);
  }
}

// ---------------------------------------------------------------------------
// Menus

QMenu* CMainFrame::file_menu(bool with_document) {
  QMenu* m = menuBar()->addMenu(tr("&File"));
  m->addAction(actions_.at(id::ID_FILE_NEW));
  m->addAction(actions_.at(id::ID_FILE_OPEN));
  if (with_document) {
    m->addAction(actions_.at(id::ID_FILE_CLOSE));
    m->addAction(actions_.at(id::ID_FILE_SAVE));
    m->addAction(actions_.at(id::ID_FILE_SAVE_AS));
    m->addSeparator();
    m->addAction(actions_.at(id::ID_FILE_PRINT));
    m->addAction(actions_.at(id::ID_FILE_PRINT_PREVIEW));
  }
  m->addAction(actions_.at(id::ID_FILE_PRINT_SETUP));
  m->addSeparator();
  QMenu* recent = m->addMenu(tr("Recent File"));
  // The list can change while this menu stands, so it is filled each time File opens and not only
  // once here.
  connect(m, &QMenu::aboutToShow, this, [this, recent] { refresh_recent(recent); });
  refresh_recent(recent);
  m->addSeparator();
  m->addAction(actions_.at(id::ID_APP_EXIT));
  menus_.push_back(m);
  return m;
}

void CMainFrame::refresh_recent(QMenu* menu) {
  menu->clear();
  const QStringList files = App() ? App()->RecentFiles() : QStringList();
  for (int i = 0; i < files.size(); ++i) {
    // The name as a person reads it (an "&" in it shown, not a mnemonic);
    // the file opens by its bytes.
    QString shown = platform::ShownPath(files[i]);
    shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
    // The path goes in with the last arg(), so a percent sign in a file name is not taken for a
    // place marker. The first file gets the text "&1 name", which makes the digit its mnemonic.
    QAction* a = menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown));
    a->setData(id::ID_FILE_MRU_FILE1 + i);
    // The path is copied into the lambda, since the list it comes from ends with this call.
    const QString path = files[i];
    connect(a, &QAction::triggered, this, [path] { App()->OpenDocumentFile(path); });
  }
  menu->setEnabled(!files.isEmpty());
}

QMenu* CMainFrame::edit_menu() {
  QMenu* m = menuBar()->addMenu(tr("&Edit"));
  m->addAction(actions_.at(id::ID_EDIT_UNDO));
  m->addSeparator();
  for (int cmd : {id::ID_EDIT_CUT, id::ID_EDIT_COPY, id::ID_EDIT_PASTE, id::ID_EDIT_SELECT_ALL})
    m->addAction(actions_.at(cmd));
  m->addSeparator();
  for (int cmd : {id::ID_EDIT_FIND, id::ID_EDIT_REPEAT, id::ID_EDIT_REPLACE})
    m->addAction(actions_.at(cmd));
  menus_.push_back(m);
  return m;
}

// Throws the menu bar's content away and builds it for the active document. With no document only
// the frame's menus appear; any document adds Edit and Window; a command document also adds Setup
// to Output and two commands that stand directly on the bar. The actions themselves are not made
// here, apart from the list entries, so their state and shortcuts survive the rebuild.
void CMainFrame::RebuildMenus() {
  menuBar()->clear();
  menus_.clear();
  CAutoSaveDocument* doc = ActiveDocument();
  auto* cmd = qobject_cast<CKVQCmdDoc*>(doc);
  menu_id_ = doc ? doc->TemplateId() : id::IDR_MAINFRAME;
  file_menu(doc != nullptr);
  if (doc) edit_menu();
  if (cmd) {
    // In a list of ids, 0 stands for a separator. Stop is the frame's action, because the frame
    // holds the run's state; the other ids are actions of the command document and are asked from
    // it.
    const auto submenu = [&](const QString& title, std::initializer_list<int> ids) {
      QMenu* m = menuBar()->addMenu(title);
      for (int c : ids) {
        if (c == 0) m->addSeparator();
        else if (c == id::ID_RUN_STOP) m->addAction(actions_.at(c));
        else m->addAction(cmd->Action(c));
      }
      // The document is the receiver, so Qt ends this connection when the document is destroyed,
      // even if the menu is still there.
      connect(m, &QMenu::aboutToShow, cmd, &CKVQCmdDoc::UpdateCommandUI);
      menus_.push_back(m);
    };
    submenu(tr("&Setup"), {id::ID_SETUP_GENERAL, id::ID_SETUP_ITEMANALYSIS,
                           id::ID_SETUP_TESTSCORING});
    submenu(tr("&Data"), {id::ID_DATA_EXAMINEEDATA, id::ID_DATA_ITEMKEYS, 0,
                          id::ID_DATA_GROUPLEVELDATA});
    submenu(tr("&Technical"),
            {id::ID_TECHNICAL_STARTINGVALUES, id::ID_TECHNICAL_FIXEDITEMS,
             id::ID_TECHNICAL_PRIORCONSTRAINTS, id::ID_TECHNICAL_CALIBPRIORDIST,
             id::ID_TECHNICAL_SCORINGPRIORDIST, 0, id::ID_TECHNICAL_DATAOPTIONS,
             id::ID_TECHNICAL_CALIBRATIONOPTIONS, id::ID_TECHNICAL_SCORINGOPTIONS});
    menuBar()->addAction(cmd->Action(id::ID_TECHNICAL_SAVE));
    submenu(tr("&Run"), {id::ID_RUN_BUILDSYNTAX, 0, id::ID_RUN_CLASSICALSTATISTICS,
                         id::ID_RUN_CALIBRATION, id::ID_RUN_SCORING, id::ID_RUN_ALL,
                         id::ID_RUN_STOP, 0, id::ID_RUN_PLOT});
    submenu(tr("O&utput"), {id::ID_OUTPUT_PHASE1, id::ID_OUTPUT_PHASE2, id::ID_OUTPUT_PHASE3});
    cmd->UpdateCommandUI();
  }
  QMenu* view = menuBar()->addMenu(tr("&View"));
  view->addAction(actions_.at(id::ID_VIEW_TOOLBAR));
  view->addAction(actions_.at(id::ID_VIEW_STATUS_BAR));
  menus_.push_back(view);
  QMenu* options = menuBar()->addMenu(tr("&Options"));
  options->addAction(actions_.at(id::ID_OPTIONS_SETTINGS));
  menus_.push_back(options);
  if (cmd) menuBar()->addAction(cmd->Action(id::ID_WORKSPACE));
  if (doc) {
    QMenu* window = menuBar()->addMenu(tr("&Window"));
    for (int c : {id::ID_WINDOW_CASCADE, id::ID_WINDOW_TILE_HORZ, id::ID_WINDOW_ARRANGE})
      window->addAction(actions_.at(c));
    // The open windows, the active one checked.
    FillWindowList(window);
    connect(window, &QMenu::aboutToShow, this, [this, window] { FillWindowList(window); });
    menus_.push_back(window);
  }
  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(actions_.at(id::ID_HELP_FINDER));
  help->addSeparator();
  help->addAction(actions_.at(id::ID_APP_ABOUT));
  menus_.push_back(help);
  for (QMenu* m : menus_) {
    connect(m, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    // A greyed command's tip and prompt say why it is greyed: both show.
    m->setToolTipsVisible(true);
    // Lets eventFilter see the mouse over the menu at any time, also when no phase runs;
    // hover_greyed needs it to show the prompts of greyed commands.
    m->installEventFilter(this);
  }
  UpdateCommandUI();
}

void CMainFrame::UpdateCommandUI() {
  CAutoSaveDocument* doc = ActiveDocument();
  CKVQWinView* view = ActiveView();
  for (int cmd : {id::ID_FILE_CLOSE, id::ID_FILE_SAVE, id::ID_FILE_SAVE_AS})
    actions_.at(cmd)->setEnabled(doc != nullptr);
  for (int cmd : {id::ID_EDIT_UNDO, id::ID_EDIT_REDO, id::ID_EDIT_CUT, id::ID_EDIT_COPY,
                  id::ID_EDIT_PASTE, id::ID_EDIT_SELECT_ALL, id::ID_EDIT_FIND, id::ID_EDIT_REPEAT,
                  id::ID_EDIT_REPLACE, id::ID_TOGGLE_BOOKMARK, id::ID_CLEAR_BOOKMARKS,
                  id::ID_NEXT_BOOKMARK, id::ID_PREV_BOOKMARK, id::ID_FILE_PRINT,
                  id::ID_FILE_PRINT_PREVIEW})
    actions_.at(cmd)->setEnabled(view && view->IsCommandEnabled(static_cast<unsigned>(cmd)));
  actions_.at(id::ID_FILE_PRINT_SETUP)
      ->setEnabled(view && view->IsCommandEnabled(id::ID_FILE_PAGE_SETUP));
  {
    // setChecked would emit toggled, whose handler shows or hides both bars together. If only the
    // main bar had been hidden, this refresh would then hide the editor bar with it.
    const QSignalBlocker quiet(actions_.at(id::ID_VIEW_TOOLBAR));
    actions_.at(id::ID_VIEW_TOOLBAR)->setChecked(!main_bar_->isHidden());
  }
  if (auto* cmd = qobject_cast<CKVQCmdDoc*>(doc)) cmd->UpdateCommandUI();
  actions_.at(id::ID_RUN_STOP)->setEnabled(running_);
  // This must come last: the lines above have just enabled commands by the document's state, and
  // during a run they have to be greyed again.
  if (running_) hold_commands();
}

// Greys what the user could start during a run and remembers how each action stood, for EndRun to
// restore. Stop, the F10 action and separators are left alone. It can run many times in one run,
// since each UpdateCommandUI calls it.
void CMainFrame::hold_commands() {
  const auto hold = [this](QAction* a) {
    if (a == actions_.at(id::ID_RUN_STOP) || a == menu_key_ || a->isSeparator()) return;
    // Only the first state of an action is kept. On a later call it may be grey because of this
    // very function, and storing that would leave the command grey after the run.
    const bool known = std::any_of(held_.begin(), held_.end(),
                                   [a](const auto& h) { return h.first == a; });
    if (!known) held_.emplace_back(a, a->isEnabled());
    a->setEnabled(false);
  };
  const std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->menu()) walk(a->menu());
      hold(a);
    }
  };
  // The menus stay open to show what waits; a command on the bar itself waits too.
  for (QAction* a : menuBar()->actions()) {
    if (a->menu()) walk(a->menu());
    else hold(a);
  }
  // These two loops reach actions that stand in no menu, such as Redo or the F6 keys, whose
  // buttons or shortcuts would otherwise still work.
  for (const auto& [cmd, a] : actions_) hold(a);
  for (QAction* a : actions()) hold(a);
}

// Called at the start of a run, and it may be called again while the run goes on: then the
// caption, the command file and the stop function are replaced and Stop is enabled again, but the
// event filter and the toolbars are not touched a second time.
void CMainFrame::BeginRun(const QString& caption, const QString& command_file,
                          std::function<void()> stop) {
  run_caption_ = caption;
  run_command_file_ = command_file;
  stop_ = std::move(stop);
  if (!running_) {
    running_ = true;
    qApp->installEventFilter(this);
    for (QToolBar* bar : {main_bar_, editor_bar_}) bar->setEnabled(false);
  }
  SetStatusText(0, QStringLiteral("Running Kavro-QX %1...Please Wait").arg(caption), true);
  stop_button_->setEnabled(true);
  stop_button_->show();
  UpdateCommandUI();
}

void CMainFrame::EndRun() {
  if (!running_) return;
  // Cleared before UpdateCommandUI below, which would otherwise hold all the commands again. The
  // early return above makes a second call do nothing.
  running_ = false;
  stop_ = {};
  qApp->removeEventFilter(this);
  for (QToolBar* bar : {main_bar_, editor_bar_}) bar->setEnabled(true);
  stop_button_->hide();
  // The remembered states go back first. UpdateCommandUI then works out afresh those that depend
  // on the active document, which may have changed during the run.
  for (const auto& [a, enabled] : held_)
    if (a) a->setEnabled(enabled);
  held_.clear();
  UpdateCommandUI();
}

void CMainFrame::StopRun() {
  if (!running_ || !stop_) return;
  // Both Stop controls are greyed and the text is set before the stop function is called, so the
  // user sees the request taken while the phase is still ending. The run counts as running until
  // EndRun.
  stop_button_->setEnabled(false);
  actions_.at(id::ID_RUN_STOP)->setEnabled(false);
  SetStatusText(0, QStringLiteral("Stopping Kavro-QX %1...").arg(run_caption_), true);
  stop_();
}

CRunWindow* CMainFrame::RunWindow() {
  // Made at the first call and then kept. Its place is set only here, so a later call does not
  // move a window the user has put elsewhere.
  if (!run_window_) {
    run_window_ = new CRunWindow(this);
    // It first opens below the menus and toolbars, clear of the status bar's
    // Stop where the main window is large enough: the Run menu stays in reach.
    run_window_->move(geometry().topLeft() + QPoint(40, 100));
  }
  return run_window_;
}

QAbstractButton* CMainFrame::StatusStopButton() const { return stop_button_; }

// Knows the menu by the Stop action in it, not by its title, which tr() may change. When the
// active document has no Run menu, no menu matches and nothing happens.
void CMainFrame::OpenRunMenu() {
  for (QAction* a : menuBar()->actions()) {
    if (!a->menu() || a->menu()->actions().isEmpty() ||
        !a->menu()->actions().contains(actions_.at(id::ID_RUN_STOP)))
      continue;
    activateWindow();
    raise();
    menuBar()->setActiveAction(a);
    return;
  }
}

// Shows the prompt of a greyed command under the mouse. Only a change matters: moving within one
// row, or between two enabled commands, returns early. From one greyed command to another the new
// prompt is sent; from a greyed command to empty space, or out of the menu, an empty text clears
// it.
void CMainFrame::hover_greyed(QMenu* menu, const QPoint& at) {
  QAction* action = menu->actionAt(at);
  if (action == hovered_greyed_) return;
  const bool greyed = action && !action->isEnabled() && !action->isSeparator();
  if (!greyed && !hovered_greyed_) return;
  hovered_greyed_ = greyed ? action : nullptr;
  // The prompt of a command that is not greyed comes with its highlight.
  if (!greyed && action) return;
  // Sent once the menu has handled the move: a menu that leaves a command
  // for a greyed one clears the prompt itself.
  const QString text = greyed ? action->statusTip() : QString();
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        QStatusTipEvent tip(text);
        QCoreApplication::sendEvent(this, &tip);
      },
      Qt::QueuedConnection);
}

// Serves two uses. Events of the menus go to hover_greyed at any time and are then passed on.
// Events of the rest of the program matter only during a run, when BeginRun has installed this
// filter on the application; returning true there swallows the event.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (auto* menu = qobject_cast<QMenu*>(watched)) {
    if (event->type() == QEvent::MouseMove)
      hover_greyed(menu, static_cast<QMouseEvent*>(event)->position().toPoint());
    else if (event->type() == QEvent::Leave || event->type() == QEvent::Hide)
      hover_greyed(menu, QPoint(-1, -1));
    return QMainWindow::eventFilter(watched, event);
  }
  if (!running_) return QMainWindow::eventFilter(watched, event);
  // Alt+R and F10 open the Run menu from any of our windows while a phase
  // runs (the run window's too), whatever has the keyboard.
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag says only where the key sits, so it is taken out before the modifiers are
    // compared.
    const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_R && modifiers == Qt::AltModifier) ||
        (key->key() == Qt::Key_F10 && modifiers == Qt::NoModifier)) {
      // Qt sends ShortcutOverride before the key press itself. Accepting it keeps the key from
      // being used as a shortcut, and the menu opens at this point. The KeyPress that follows is
      // swallowed by the return below, so the menu is not opened twice for one stroke.
      if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        OpenRunMenu();
      }
      return true;
    }
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
      // The document windows take no input while a phase runs.
      auto* widget = qobject_cast<QWidget*>(watched);
      // Only the document area and the widgets inside it are shut off. The menus, the Stop button
      // and the run window lie outside it and keep getting their events.
      if (widget && (widget == mdi_ || mdi_->isAncestorOf(widget))) return true;
      break;
    }
    default: break;
  }
  return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (!running_ && !platform::DroppedFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QStringList files = platform::DroppedFiles(event->mimeData());
  // Asked again although dragEnterEvent has asked already, because a run may begin while the files
  // are still being dragged.
  if (running_ || files.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  if (App())
    for (const QString& file : files) App()->OpenDocumentFile(file);
}

// Searches the menus as they stand now, submenus included. A command that is in no menu at
// present, such as Redo, gives null even though the frame has an action for it.
QAction* CMainFrame::FindAction(int command_id) const {
  const std::function<QAction*(const QList<QAction*>&)> search =
      [&](const QList<QAction*>& list) -> QAction* {
    for (QAction* a : list) {
      if (a->menu()) {
        if (QAction* found = search(a->menu()->actions())) return found;
      } else if (!a->isSeparator() && a->data().toInt() == command_id) {
        return a;
      }
    }
    return nullptr;
  };
  return search(menuBar()->actions());
}

QStringList CMainFrame::MenuTitles() const {
  QStringList titles;
  for (QAction* a : menuBar()->actions()) titles << a->text();
  return titles;
}

// ---------------------------------------------------------------------------
// Documents

void CMainFrame::AddChild(CChildFrame* child) {
  // The area becomes the owner of the child window and deletes it with itself.
  mdi_->addSubWindow(child);
  // The title follows the active document's name (Save As) and whether its
  // window is maximized.
  connect(child, &QWidget::windowTitleChanged, this, &CMainFrame::UpdateTitle);
  connect(child, &QMdiSubWindow::windowStateChanged, this, &CMainFrame::UpdateTitle);
}

// For a document titled JOB.KVQ the result is "KAVRO-QX - JOB.KVQ", or "KAVRO-QX - [JOB.KVQ]" when
// its window is maximized. Without a document, or with an empty document title, only the program's
// name stays.
void CMainFrame::UpdateTitle() {
  QString title = title_text();
  if (CChildFrame* child = ActiveChild()) {
    const QString doc = child->GetDocument() ? child->GetDocument()->GetTitle() : QString();
    if (!doc.isEmpty())
      title += child->isMaximized() ? QStringLiteral(" - [%1]").arg(doc) : " - " + doc;
  }
  // A new title brings changeEvent, which queues this method again. That second pass finds the
  // title equal and ends the exchange.
  if (windowTitle() != title) setWindowTitle(title);
}

void CMainFrame::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // A maximized document window adds its own name to ours; ours says it once.
  if (event->type() == QEvent::WindowTitleChange)
    QMetaObject::invokeMethod(this, &CMainFrame::UpdateTitle, Qt::QueuedConnection);
}

void CMainFrame::Cascade() {
  QList<QMdiSubWindow*> windows;
  // Stacking order lists the lowest window first and the topmost last. Placed and raised in that
  // order, the windows keep their order, and the last one made active below is the one that was in
  // front.
  for (QMdiSubWindow* w : mdi_->subWindowList(QMdiArea::StackingOrder))
    if (w->isVisible() && !w->isMinimized()) windows << w;
  if (windows.isEmpty()) return;
  const QRect area = mdi_->viewport()->rect();
  const int step = std::max(16, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, windows[0]) + 2);
  const int n = static_cast<int>(windows.size());
  // Each window keeps at least two thirds of the area; the offsets start over
  // when they would push a window out of it.
  const QSize size(std::max(area.width() * 2 / 3, area.width() - step * (n - 1)),
                   std::max(area.height() * 2 / 3, area.height() - step * (n - 1)));
  // With an area of 900 by 600 and a step of 30, five windows are 780 by 480, and 120 / 30 + 1
  // gives five places. Twenty windows are held at 600 by 400; the height allows 200 / 30 = 6
  // steps, so there are seven places and the eighth window starts at the corner again.
  const int places = std::max(1, std::min((area.width() - size.width()) / step,
                                          (area.height() - size.height()) / step) + 1);
  for (int i = 0; i < n; ++i) {
    QMdiSubWindow* w = windows[i];
    // A maximized window has to leave that state first, or it would not take the size given below.
    if (w->isMaximized()) w->showNormal();
    const int offset = (i % places) * step;
    w->setGeometry(QRect(area.topLeft() + QPoint(offset, offset), size));
    w->raise();
  }
  mdi_->setActiveSubWindow(windows.last());
}

void CMainFrame::FillWindowList(QMenu* menu) {
  // Entries of an earlier filling are known by their property, so the fixed commands above them
  // stay. actions() returns a copy of the list, so removing entries does not disturb the loop.
  for (QAction* a : menu->actions())
    if (a->property("kvqWindowEntry").toBool()) {
      menu->removeAction(a);
      a->deleteLater();
    }
  const QList<QMdiSubWindow*> windows = mdi_->subWindowList(QMdiArea::CreationOrder);
  if (windows.isEmpty()) return;
  QAction* separator = menu->addSeparator();
  separator->setProperty("kvqWindowEntry", true);
  for (int i = 0; i < windows.size(); ++i) {
    QMdiSubWindow* w = windows[i];
    // Only the first nine windows get a digit as mnemonic; the tenth is shown as "10 name" without
    // one, since a mnemonic is a single character.
    const QString label = i < 9 ? QStringLiteral("&%1 %2").arg(i + 1).arg(w->windowTitle())
                                : QStringLiteral("%1 %2").arg(i + 1).arg(w->windowTitle());
    QAction* a = menu->addAction(label);
    a->setProperty("kvqWindowEntry", true);
    a->setCheckable(true);
    a->setChecked(w == mdi_->activeSubWindow());
    connect(a, &QAction::triggered, this, [this, w] { mdi_->setActiveSubWindow(w); });
  }
}

CChildFrame* CMainFrame::ActiveChild() const {
  QMdiSubWindow* w = mdi_->activeSubWindow();
  // No subwindow counts as active while a window outside the area has the focus, such as a dialog
  // or the run window. The current subwindow is still known then, so commands and titles keep
  // their document.
  if (!w) w = mdi_->currentSubWindow();
  return qobject_cast<CChildFrame*>(w);
}

CAutoSaveDocument* CMainFrame::ActiveDocument() const {
  CChildFrame* child = ActiveChild();
  return child ? child->GetDocument() : nullptr;
}

CKVQWinView* CMainFrame::ActiveView() const {
  CChildFrame* child = ActiveChild();
  return child ? child->GetActiveView() : nullptr;
}

void CMainFrame::OnFileNew() {
  // The dialog names a file to be made: it says so in its title and button.
  platform::FileRequest request;
  request.owner = this;
  request.title = QStringLiteral("New Command File");
  request.acceptLabel = QStringLiteral("&Create");
  request.directory = App()->ActiveFolder();
  request.filters = {QStringLiteral("Kavro-QX Files (*.KVQ)"), QStringLiteral("All Files (*)")};
  request.defaultSuffix = QStringLiteral("KVQ");
  // Only the folder must exist, since the file named here is still to be made.
  request.mustExist = platform::MustExist::Folder;
  // A name that either check refuses brings the dialog up again; the loop ends with an accepted
  // name or when the user cancels. The second check is not made for a name the first one refused.
  for (;;) {
    const auto choice = platform::prompts().openFile(request);
    if (!choice) return;
    const QString path = choice->path();
    if (!CKVQCmdDoc::NameTakesCommandFile(this, path) ||
        !platform::CheckNewFileName(this, platform::PathString(path)))
      continue;
    App()->OpenNewCmdDoc(path);
    return;
  }
}

// Closing goes in a fixed order: the running phase, the placement, the active document, the
// toolbars, then every document window. The frame closes only when all of these let it.
void CMainFrame::closeEvent(QCloseEvent* event) {
  // A running phase is stopped only when the user says so; the program
  // stays open to show how the run ends.
  if (running_) {
    event->ignore();
    // Stopping does not close the program afterwards: the event is already ignored, and the user
    // closes again once the run has ended.
    if (AskStopRun(this, run_caption_, run_command_file_)) StopRun();
    return;
  }
  SavedPlacement placement = App()->Settings().Saved();
  // The normal geometry is the size the window returns to, so a maximized window does not store
  // the full screen as its ordinary size. showCmd keeps the state apart: 3 maximized, 2 minimized,
  // 1 neither.
  placement.normal = normalGeometry();
  placement.showCmd = isMaximized() ? 3 : (isMinimized() ? 2 : 1);
  App()->Settings().SetSaved(placement);
  // The document active now is reopened at the next start.
  App()->Settings().SetLastActiveDoc(QString());
  if (CAutoSaveDocument* doc = ActiveDocument()) {
    if (doc->SaveModified()) {
      // The question about this document has been answered. With the flag cleared, closing its
      // window in the loop below finds it unmodified.
      doc->SetModifiedFlag(false);
      App()->Settings().SetLastActiveDoc(doc->GetPathName());
    } else if (doc->SaveFailed()) {
      // The box told why the save failed: the program stays open with the
      // document as it is, rather than asking about it once more.
      event->ignore();
      return;
    }
  }
  SaveToolBarState(*this, App()->Settings().File());
  for (QMdiSubWindow* w : mdi_->subWindowList()) {
    // One window that refuses keeps the frame open. The windows closed before it stay closed, and
    // the placement and toolbar state are already stored.
    if (!w->close()) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

}  // namespace kvq::ui
