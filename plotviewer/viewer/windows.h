// The viewer's windows: the main window with the kinds of plot and the
// title area, and the page window of a kind with its graphs, page buttons
// and page menu.  At most one page window is open; the main window stays
// underneath it.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QWidget>

#include <map>

#include "plotviewer/chart/chart_page.h"
#include "plotviewer/viewer/viewer_state.h"

class QAction;
class QPushButton;

namespace kvq::plotviewer {

class MainWindow;

class PlotPage : public QMainWindow {
  Q_OBJECT

 public:
  PlotPage(MainWindow& main, int kind, int slot);

  int kind() const { return kind_; }
  chart::ChartPage& chart() { return *chart_; }
  QPushButton* button(int command) const;
  QAction* action(int command) const;
  // Carries out a page button or menu command.
  void command(int id);
  QSize sizeHint() const override { return {1000, 750}; }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  // Builds the page's graphs (at its first painting).
  void build(chart::ChartPage& page);
  void build_menu();
  void place_buttons();
  QString ask_file(const QString& title, const QString& name, const QStringList& filters, bool confirm);
  bool choose_printer();
  void print(int graph);
  void save_metafile();

  MainWindow& main_;
  int kind_;
  chart::ChartPage* chart_;
  std::map<int, QPushButton*> buttons_;
  std::map<int, QAction*> actions_;
};

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  explicit MainWindow(const QString& folder, QWidget* parent = nullptr);
  ~MainWindow() override;

  ViewerState& state() { return st_; }
  PlotPage* page() const { return page_; }
  QPushButton* button(int command) const;
  chart::ChartPage& title_panel() { return *title_; }
  chart::ChartPage& title_picture() { return *picture_; }

  // A main window button (kIcc ... kExit).
  void command(int id);
  // Next (forward true) or Prev on the page shown.
  void step_page(bool forward);
  // Main Menu: back to the main window alone.
  void close_page();
  QSize sizeHint() const override { return {1280, 960}; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void open_page();
  void place_children();
  // Whether a run holds the folder (and so writes its plot files now); the
  // user is told so.
  bool run_writes_plot_files();
  // Names the job whose plot files the folder holds now (window title and
  // title panel): another job may have run there since the viewer opened.
  void name_job();

  ViewerState st_;
  QPointer<PlotPage> page_;
  std::map<int, QPushButton*> buttons_;
  chart::ChartPage* title_ = nullptr;
  chart::ChartPage* picture_;
};

}  // namespace kvq::plotviewer
