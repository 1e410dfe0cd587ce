// The main window: the document windows, the menus of the active document's
// type, the main and the editor toolbars and the status bar.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <map>
#include <vector>

class QAbstractButton;
class QAction;
class QToolButton;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace kvq::platform {
class IniFile;
}

namespace kvq::ui {

class CAutoSaveDocument;
class CChildFrame;
class CKVQWinView;
class CRunWindow;

class CMainFrame : public QMainWindow {
  Q_OBJECT

 public:
  CMainFrame();
  ~CMainFrame() override;

  QMdiArea* MdiArea() const { return mdi_; }
  void AddChild(CChildFrame* child);
  CChildFrame* ActiveChild() const;
  CAutoSaveDocument* ActiveDocument() const;
  CKVQWinView* ActiveView() const;

  // The pane by its index, or by its command id (an id the bar does not have
  // gives an empty text, or false when setting).
  QString GetStatusText(int pane, bool by_index = false) const;
  bool SetStatusText(int pane, const QString& text, bool by_index = false);

  // The menu resource shown now: 128 with no document, else the template's.
  int MenuId() const { return menu_id_; }
  // The action of a command in the menus shown now (null when absent).
  QAction* FindAction(int command_id) const;
  // The top-level menu titles shown now, in order.
  QStringList MenuTitles() const;
  // Refreshes every command's enabled state, as before a menu is shown.
  void UpdateCommandUI();

  QToolBar* MainToolBar() const { return main_bar_; }
  QToolBar* EditorToolBar() const { return editor_bar_; }
  // The command ids of a toolbar's buttons in order, 0 for a separator.
  static std::vector<int> ToolBarIds(QToolBar* bar);
  // Removes a button and the separator it leaves at an end or in a pair.
  static void RemoveToolBarButton(QToolBar* bar, int command_id);

  // While a phase program runs: the status bar says which and offers Stop,
  // the Run menu's Stop command and the close button stop it (after asking),
  // every other command waits, and the document windows take no input but
  // repaint. `stop` ends the run.
  void BeginRun(const QString& caption, const QString& command_file, std::function<void()> stop);
  void EndRun();
  bool Running() const { return running_; }
  // Stops the run that goes on now (nothing when none does).
  void StopRun();
  // The window that shows a running phase's output (made at first use).
  CRunWindow* RunWindow();
  QAbstractButton* StatusStopButton() const;
  // Opens the Run menu: Alt+R and F10 do, in any of our windows, while a
  // phase runs (F10 at other times opens the first menu).
  void OpenRunMenu();

  void OnFileNew();
  void RebuildMenus();
  // "KAVRO-QX - name", or "KAVRO-QX - [name]" while the active document's
  // window is maximized.
  void UpdateTitle();
  // Window > Cascade: the windows overlap by a title bar each and keep a
  // size to work in.
  void Cascade();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  // Files dropped on the window (on a document's text too, which passes
  // them on) are opened as File Open opens them; none while a phase runs.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* frame_action(int command_id, const QString& text, const QString& tip = QString());
  void build_frame_actions();
  void build_file_actions();
  void build_edit_actions();
  void build_view_actions();
  void build_status_bar();
  void build_toolbars();
  QMenu* file_menu(bool with_document);
  QMenu* edit_menu();
  void add_common_tail(bool with_window);
  void refresh_recent(QMenu* menu);
  void route_to_view(int command_id);
  // The Window menu's list of the open windows after its commands.
  void FillWindowList(QMenu* menu);

  QMdiArea* mdi_;
  QToolBar* main_bar_ = nullptr;
  QToolBar* editor_bar_ = nullptr;
  std::vector<std::pair<int, QLabel*>> panes_;
  std::map<int, QAction*> actions_;
  std::vector<QMenu*> menus_;
  int menu_id_ = 128;
  // Every command but Stop waits while a phase runs; this is what each was.
  void hold_commands();
  bool running_ = false;
  QString run_caption_, run_command_file_;
  std::function<void()> stop_;
  QToolButton* stop_button_ = nullptr;
  QAction* menu_key_ = nullptr;  // F10
  // The greyed command under the mouse in an open menu: its prompt shows.
  void hover_greyed(QMenu* menu, const QPoint& at);
  QPointer<QAction> hovered_greyed_;
  CRunWindow* run_window_ = nullptr;
  std::vector<std::pair<QPointer<QAction>, bool>> held_;
};

// The toolbars' places and visibility, kept in the settings file under the
// sections "AppWin.ToolBarState-..." : a summary with the main window's
// layout, then one section per bar with its id, visibility and side.
inline constexpr const char* kToolBarState = "AppWin.ToolBarState";
void SaveToolBarState(CMainFrame& frame, platform::IniFile& file);
// Restores what SaveToolBarState kept; a file without the sections, or with
// a damaged layout, leaves the bars (or their places) as they are.
void LoadToolBarState(CMainFrame& frame, platform::IniFile& file);

}  // namespace kvq::ui
