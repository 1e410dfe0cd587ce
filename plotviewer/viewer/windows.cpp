/*
 * Runs the main window, which opens a kind of plot by button or letter key, and the page windows
 * that show it. MainWindow owns the ViewerState; a PlotPage draws from it through build_page() and
 * hands Next, Prev and Main Menu back to the main window. Stepping does not redraw a page: it sets
 * a direction, opens a new PlotPage in the other slot and retires the old one, and the index moves
 * while the new page's graphs are built. Opening and stepping are both refused while a run writes
 * in the folder.
 */
#include "plotviewer/viewer/windows.h"
#include "platform/path_text.h"

#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>

#include <algorithm>
#include <array>
#include <iterator>
#include <cmath>

#include "plotviewer/chart/chart_output.h"
#include "core/plot_readers.h"
#include "model/job_files.h"
#include "platform/file_claims.h"
#include "platform/file_services.h"
#include "platform/process.h"
#include "platform/prompts.h"
#include "plotviewer/viewer/pages.h"

namespace kvq::plotviewer {

namespace {

const QColor kPageColour(150, 205, 205);

// One row of the main window: the button's command and caption, the text painted to its left, and
// the letter that opens it from the keyboard.
struct Kind {
  int id;
  const char* caption;
  const char* description;
  int key;
};
// The order here is the order on screen: place_children() and paintEvent() both use the position
// in this array as the row number, so a button and its description move together.
constexpr std::array<Kind, 8> kKinds = {{
    {kIcc, "I&CC", "Item Characteristic Curves (ICC) ", Qt::Key_C},
    {kInformation, "&Information", "Item Information Curves", Qt::Key_I},
    {kIccAndInfo, "ICC &and Info", "ICC and Item Information Curves on one page", Qt::Key_A},
    {kTotalInfo, "&Total Info", "Total Information curve", Qt::Key_T},
    {kMatrix, "&Matrix Plot", "Simultaneous display of ICC's ", Qt::Key_M},
    {kBivariate, "&Bivariate Plot", "Regression of Ability on Percentage Correct", Qt::Key_B},
    {kHistogram, "&Histogram", "Histogram of Estimated Abilities", Qt::Key_H},
    {kExit, "&Exit", "Exit", Qt::Key_E},
}};

const QString kNoCurves = QStringLiteral("No item characteristic curves to plot");
const QString kNoInfo = QStringLiteral("No item information curves to plot");
const QString kNoTotal = QStringLiteral("No total item information curves to plot");
const QString kNoScores = QStringLiteral("No data available for this model or SCORE command required");

// The page windows of each kind: names and titles of slot 0 and slot 1.
struct PageNames {
  const char* name[2];
  const char* title[2];
};
// The slot that indexes these arrays must be 0 or 1; open_page() brings it into that range before
// it makes a page. The histogram takes the default case.
PageNames page_names(int kind) {
  switch (kind) {
    case kIcc: return {{"PAGE 1", "PAGE 2"}, {"Page 1", "Page 2"}};
    case kInformation: return {{"PAGE 3", "PAGE 4"}, {"Page 3", "Page 4"}};
    case kIccAndInfo: return {{"Page 5", "Page 6"}, {"Page 5", "Page 6"}};
    case kTotalInfo: return {{"INFORMATION1", "INFORMATION2"}, {"TOTAL INFO1", "TOTAL INFO2"}};
    case kMatrix: return {{"MATPLOT1", "MATPLOT2"}, {"Matrix Plot", "Matrix Plot"}};
    case kBivariate: return {{"PLOT1", "PLOT2"}, {"Bivariate Plot", "Bivariate Plot"}};
    default: return {{"HISTO1", "HISTO2"}, {"Histogram1", "Histogram2"}};
  }
}

void report_file_error(QWidget* owner, const QString& title, const QString& file, const QString& reason) {
  platform::MessageRequest req;
  req.owner = owner;
  req.title = title;
  req.text = QStringLiteral("%1 could not be written:\n%2").arg(file, reason);
  req.icon = platform::Icon::Warning;
  platform::prompts().message(req);
}

int trunc(double v) { return static_cast<int>(v); }

}  // namespace

// ---- page window --------------------------------------------------------------

PlotPage::PlotPage(MainWindow& main, int kind, int slot) : QMainWindow(&main, Qt::Window), main_(main), kind_(kind) {
  const PageNames names = page_names(kind);
  setObjectName(QString::fromLatin1(names.name[slot]));
  setWindowTitle(QString::fromLatin1(names.title[slot]));
  setAttribute(Qt::WA_DeleteOnClose);
  chart_ = new chart::ChartPage(kPageColour, this);
  chart_->setObjectName(QStringLiteral("chart"));
  setCentralWidget(chart_);
  // Only registers the builder; the graphs are drawn later, when the chart paints or command()
  // needs them, and by then the constructor has finished.
  chart_->set_builder([this](chart::ChartPage& p) { build(p); });
  // Curve and information pages (kIcc to kTotalInfo) take the mouse at once. The matrix and score
  // pages take it after their graph has been drawn to the end and has set mouse_flag, so a graph
  // that could not be read does not react.
  chart_->set_mouse_gate([this] {
    const int k = main_.state().kind;
    return (k >= kIcc && k <= kTotalInfo) || main_.state().mouse_flag;
  });
  build_menu();

  // The buttons are children of the chart, so their places are in chart coordinates. Without a
  // focus policy they leave the keyboard to the window, where keyPressEvent() handles the arrow
  // and letter keys.
  const auto add_button = [this](int id, const char* caption) {
    auto* b = new QPushButton(QString::fromLatin1(caption), chart_);
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [this, id] { command(id); });
    buttons_[id] = b;
  };
  add_button(kNext, "&Next");
  add_button(kPrev, "&Prev");
  if (kind != kMatrix) {
    // The about box is not part of the viewer: its button stays disabled.
    add_button(kAbout, "&About");
    buttons_[kAbout]->setEnabled(false);
  }
  add_button(kMainMenu, "&Main Menu");
  chart_->installEventFilter(this);
  // Set for each new page, so that the value of a page of another kind does not carry over: on the
  // information page the information graph steps the item itself, on the others it does not.
  main_.state().info_steps = kind == kInformation ? 1 : 0;
  resize(1000, 750);
  // The window has not been shown yet, so its layout has not sized the chart. It gets the height
  // left below the menu bar here, because place_buttons() computes from the chart's size.
  chart_->resize(1000, 750 - menuBar()->sizeHint().height());
  place_buttons();
}

void PlotPage::build(chart::ChartPage& page) {
  ViewerState& st = main_.state();
  // Must come before build_page(): it makes the first graph that asks for a file compare it with
  // the disk, while the later graphs of the page take the same records. Clearing the messages
  // keeps those of an earlier build from being told again.
  st.store.new_page();
  st.unread.clear();
  build_page(kind_, page, st);
  // The page is built while it paints: what could not be read is told once
  // the painting is over, and only by this page (a page closed before then
  // says nothing).
  if (st.unread.empty()) return;
  QMetaObject::invokeMethod(
      this,
      [this, unread = std::move(st.unread)] {
        for (const Unread& u : unread) detail::warning(this, u.title, u.text);
      },
      Qt::QueuedConnection);
  // A vector that has been moved from has no promised contents, so it is emptied explicitly for
  // the next build.
  st.unread.clear();
}

// Null for a command without a button on this page. place_buttons() relies on that for About,
// which the matrix page does not have.
QPushButton* PlotPage::button(int command) const {
  const auto it = buttons_.find(command);
  return it == buttons_.end() ? nullptr : it->second;
}

QAction* PlotPage::action(int command) const {
  const auto it = actions_.find(command);
  return it == actions_.end() ? nullptr : it->second;
}

// Enabled and disabled entries alike are kept in actions_ under their command, so command() can
// find the check marks. Help is a bare entry of the menu bar, disabled and connected to nothing.
void PlotPage::build_menu() {
  const auto add = [this](QMenu* menu, int id, const char* text, bool enabled = true, bool checkable = false) {
    QAction* a = menu->addAction(QString::fromLatin1(text));
    a->setEnabled(enabled);
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, [this, id] { command(id); });
    actions_[id] = a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  add(file, kSaveMetafile, "Save As &Metafile");
  file->addSeparator();
  add(file, kPrintPage, "Print current &page");
  add(file, kPrintGraph, "Print selected &graph");
  add(file, kPrinterSetup, "Printer &setup...");
  add(file, kPrintingOptions, "Printing &Options...", false);
  QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
  add(edit, kCopyGraph, "&Copy Graph");
  add(edit, kCopyPage, "Copy &Page");
  QMenu* graphs = menuBar()->addMenu(QStringLiteral("&Graphs"));
  add(graphs, kGraphParameters, "&Parameters...", false);
  add(graphs, kFillPage, "&Fill Page", true, true);
  QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
  add(options, kShowSelectors, "&Show Selectors", true, true);
  add(options, kHighlightSelected, "&Highlight Selected Graph", true, true);
  QAction* help = menuBar()->addAction(QStringLiteral("&Help"));
  help->setEnabled(false);
  actions_[kHelp] = help;
}

// The buttons lie in no layout, so they are placed again whenever the chart changes size. The
// event is then passed on, and the chart still handles it itself.
bool PlotPage::eventFilter(QObject* watched, QEvent* e) {
  if (watched == chart_ && e->type() == QEvent::Resize) place_buttons();
  return QMainWindow::eventFilter(watched, e);
}

// Places and sizes are fractions of the chart, cut to whole pixels. A chart of 1010 by 710 gives
// buttons of 105 by 34; outside the matrix page they stand at x 13 and 889, in rows at y 620 and
// 661, beside the help panel.
void PlotPage::place_buttons() {
  const int wc = chart_->width(), hc = chart_->height();
  const int w = trunc(0.13 * 0.8 * wc), h = trunc(0.14 * 0.35 * hc);
  const auto put = [&](int id, int x, int y) {
    if (QPushButton* b = button(id)) b->setGeometry(x, y, w, h);
  };
  // The matrix page stacks its three buttons in one column at the right, 1.4 button heights from
  // one top to the next, below the text of its help panel.
  if (kind_ == kMatrix) {
    const int x = trunc(0.87 * wc - 0.1 * w);
    put(kNext, x, trunc(0.86 * hc - 1.2 * h));
    put(kPrev, x, trunc(0.86 * hc + 0.2 * h));
    put(kMainMenu, x, trunc(0.86 * hc + 1.6 * h));
    return;
  }
  const int right = trunc(0.87 * wc + 0.1 * w), left = trunc(0.13 * wc - w) / 2;
  const int top = trunc(0.86 * hc + 0.3 * h), bottom = trunc(0.86 * hc + 1.5 * h);
  put(kNext, right, top);
  put(kPrev, right, bottom);
  put(kAbout, left, top);
  put(kMainMenu, left, bottom);
}

// Letters mean something else here than in the main window: M goes back to the main window, where
// the same key opens the matrix plot.
void PlotPage::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_M: return command(kMainMenu);
    case Qt::Key_PageUp:
    case Qt::Key_Up:
    case Qt::Key_P: return command(kPrev);
    case Qt::Key_PageDown:
    case Qt::Key_Down:
    case Qt::Key_N: return command(kNext);
    default: QMainWindow::keyPressEvent(e);
  }
}

// A file to write, from the save dialog; empty when cancelled.
QString PlotPage::ask_file(const QString& title, const QString& name, const QStringList& filters, bool confirm) {
  platform::FileRequest req;
  req.owner = this;
  req.title = title;
  req.directory = main_.state().folder;
  req.fileName = name;
  req.filters = filters;
  req.defaultSuffix = QFileInfo(name).suffix();
  req.confirmOverwrite = confirm;
  const auto choice = platform::prompts().saveFile(req);
  return choice ? choice->path() : QString();
}

bool PlotPage::choose_printer() {
  // Prints go to a PDF file, chosen once and kept for the run; a file of
  // that name is replaced only when the user agrees.
  const QString file = ask_file(QStringLiteral("Printer Setup: Print to PDF File"), QStringLiteral("plot.pdf"),
                                {QStringLiteral("PDF Files (*.pdf)")}, true);
  if (file.isEmpty()) return false;
  main_.state().print_file = file;
  // The old stamp describes the last print to the file chosen before. It is reset so that the new
  // choice is not compared with it.
  main_.state().print_stamp = {};
  return true;
}

// A graph of -1 stands for the whole page, as command() passes it for printing the page; otherwise
// it is the selected graph. A print that fails without an error text ends silently, and one with a
// text is reported.
void PlotPage::print(int graph) {
  // The first print of a run asks where prints go; later prints go there,
  // and ask when the file changed since the last print.
  if (main_.state().print_file.isEmpty() && !choose_printer()) return;
  ViewerState& st = main_.state();
  QString error;
  if (!chart::print_to_pdf(*chart_, graph, st.print_file, &error, &st.print_stamp, &st.print_stamp) &&
      !error.isEmpty())
    report_file_error(this, QStringLiteral("Print Error"), st.print_file, error);
}

void PlotPage::save_metafile() {
  // What is written is what the name says: a drawing, or a picture of the
  // kind its extension names. A name without either kind gets the extension
  // of the filter chosen, and a file of that name is replaced only when the
  // user agrees.
  platform::FileRequest req;
  req.owner = this;
  req.title = QStringLiteral("Save As Metafile (SVG Drawing)");
  req.directory = main_.state().folder;
  req.fileName = QStringLiteral("plot.svg");
  req.filters = {QStringLiteral("SVG Drawings (*.svg)"), QStringLiteral("PNG Pictures (*.png)")};
  req.confirmOverwrite = true;
  const auto choice = platform::prompts().saveFile(req);
  if (!choice || choice->path().isEmpty()) return;
  QString file = choice->path();
  static const char* const kKinds[] = {"svg", "png", "jpg", "jpeg", "bmp"};
  // Lower case lets a name such as PLOT.PNG count as a picture. A name such as plot.v2 has the
  // suffix v2, which is not in the list, and becomes plot.v2.svg or plot.v2.png.
  const QString suffix = QFileInfo(file).suffix().toLower();
  if (std::none_of(std::begin(kKinds), std::end(kKinds),
                   [&](const char* kind) { return suffix == QLatin1String(kind); })) {
    // The index counts the filters from 0 in the order given above, so 1 is PNG; any other value
    // falls back to SVG.
    file += choice->filterIndex == 1 ? QStringLiteral(".png") : QStringLiteral(".svg");
    // The dialog could ask only about the name as it was typed. With the extension added it is
    // another file, so an existing one needs its own question.
    if (platform::PathExists(file) &&
        !platform::prompts().askYesNo(this, QStringLiteral("Save As Metafile"),
                                      QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(file),
                                      platform::Icon::Warning))
      return;
  }
  QString error;
  if (!chart::save_picture(*chart_, file, &error) && !error.isEmpty())
    report_file_error(this, QStringLiteral("Save Error"), file, error);
}

void PlotPage::command(int id) {
  // The graphs move the index while they are built, so leaving a page that has not been built
  // would lose its step: two quick Nexts would advance by one. Printing, saving and copying need
  // the drawn graphs too.
  chart_->ensure_built();
  switch (id) {
    case kNext: return main_.step_page(true);
    case kPrev: return main_.step_page(false);
    case kMainMenu: return main_.close_page();
    case kSaveMetafile: return save_metafile();
    case kPrintPage: return print(-1);
    case kPrintGraph: return print(chart_->selected());
    case kPrinterSetup: choose_printer(); return;
    case kCopyGraph: return chart::copy_to_clipboard(*chart_, chart_->selected());
    case kCopyPage: return chart::copy_to_clipboard(*chart_, -1);
    case kFillPage: {
      // Menu commands flip the check mark themselves; a command from
      // elsewhere flips it here.
      QAction* a = action(kFillPage);
      if (sender() != a) a->setChecked(!a->isChecked());
      chart_->set_fill_page(a->isChecked());
      if (!a->isChecked()) button(kMainMenu)->update();
      return;
    }
    case kShowSelectors:
    case kHighlightSelected: {
      QAction* a = action(id);
      if (sender() != a) a->setChecked(!a->isChecked());
      if (id == kShowSelectors)
        chart_->set_show_selectors(a->isChecked());
      else
        chart_->set_highlight_selected(a->isChecked());
      return;
    }
    default: return;  // disabled commands
  }
}

// ---- main window ----------------------------------------------------------------

MainWindow::MainWindow(const QString& folder, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("KVQPLOTWND"));
  st_.folder = folder;
  name_job();
  st_.files = plot_files_in(folder);
  // What the viewer writes (prints, drawings, pictures) keeps off every file
  // of the jobs of its folder, as their command files say, off the plot
  // files it shows, and off the files open in the windows of our other
  // programs; they learn of its plot files in turn.
  platform::SetJobClaimsReader(&model::JobFileClaimsOnDisk);
  // An empty folder means the current one, so the claim is made for "." instead of an empty path.
  platform::AddClaimedFolder(kvq::platform::PathBytes(folder.isEmpty() ? QStringLiteral(".") : folder).toStdString());
  // The provider holds its own copy of the paths, so it does not reach into the window's state
  // when it is called.
  platform::SetFileClaimsProvider([files = st_.files] {
    std::vector<common::FileClaim> claims;
    for (const std::string* f : {&files.icc, &files.info, &files.totinfo, &files.score})
      if (!f->empty()) claims.push_back({*f, "a plot file shown in the plot viewer", "KVQWPlot|plots", true});
    return claims;
  });
  platform::PublishOpenFiles("the plot viewer");
  for (const Kind& k : kKinds) {
    auto* b = new QPushButton(QString::fromLatin1(k.caption), this);
    b->setFocusPolicy(Qt::NoFocus);
    const int id = k.id;
    connect(b, &QPushButton::clicked, this, [this, id] { command(id); });
    buttons_[id] = b;
  }
  title_ = new chart::ChartPage(chart::qcolour(3), this);
  title_->setObjectName(QStringLiteral("PAGETITLE"));
  title_->set_builder([this](chart::ChartPage& p) { build_title_panel_page(p, st_); });
  picture_ = new chart::ChartPage(chart::qcolour(15), this);
  picture_->setObjectName(QStringLiteral("PAGEPICT"));
  picture_->set_builder([](chart::ChartPage& p) { build_title_picture_page(p); });
  const auto gate = [this] { return st_.kind != 0 || st_.mouse_flag; };
  title_->set_mouse_gate(gate);
  picture_->set_mouse_gate(gate);
  // The title panel runs on to the window's right edge, beneath the picture, so the picture has to
  // stay above it in the stacking order.
  picture_->raise();
  setFocusPolicy(Qt::StrongFocus);
  resize(1280, 960);
  place_children();
}

// The claims are withdrawn first and published afterwards, so that what is published last no
// longer names the plot files of this window.
MainWindow::~MainWindow() {
  platform::SetFileClaimsProvider({});
  platform::SetJobClaimsReader({});
  platform::ClearClaimedFolders();
  platform::PublishOpenFiles("the plot viewer");
}

void MainWindow::name_job() {
  const std::string last = platform::LastJobInFolder(
      kvq::platform::PathBytes(st_.folder.isEmpty() ? QStringLiteral(".") : st_.folder).toStdString());
  // Two jobs' listings of one last time ("?"): the plots are named of none.
  const QString job = last == "?" ? QString() : kvq::platform::PathText(last.c_str());
  // The title is empty on the first call, so the window gets its name even when no job is found
  // and both names are empty. Later calls with the same job change nothing.
  if (!windowTitle().isEmpty() && job == st_.job) return;
  st_.job = job;
  setWindowTitle(st_.job.isEmpty() ? QStringLiteral("Kavro-QX Plots")
                                   : QStringLiteral("Kavro-QX Plots - %1")
                                         .arg(kvq::platform::ShownPath(st_.job)));
  // The constructor calls this before the title panel exists; the panel then takes the name from
  // the state when it is first built.
  if (title_) title_->rebuild();
}

QPushButton* MainWindow::button(int command) const {
  const auto it = buttons_.find(command);
  return it == buttons_.end() ? nullptr : it->second;
}

// Returns true after it has told the user itself, so the callers simply stop. They ask before they
// change any state, and a refused command leaves the page on show as it was.
bool MainWindow::run_writes_plot_files() {
  // A run going in the folder writes its plot files now: they are the whole
  // plots of no job yet.
  const QByteArray folder = kvq::platform::PathBytes(st_.folder.isEmpty() ? QStringLiteral(".") : st_.folder);
  const std::string running = platform::JobRunningInFolder(folder.toStdString());
  if (running.empty()) return false;
  detail::warning(nullptr, QStringLiteral("Warning:"),
                  QStringLiteral("%1 runs in the folder:\n\"%2\"\nand writes its plot files "
                                 "now.\n\nPlot them when the run has ended.")
                      .arg(running == "?" ? QStringLiteral("A job")
                                          : QStringLiteral("The job \"%1\"")
                                                .arg(kvq::platform::PathText(running.c_str())),
                           st_.folder.isEmpty() ? QStringLiteral(".") : st_.folder));
  return true;
}

void MainWindow::command(int id) {
  if (id == kExit) {
    close();
    return;
  }
  // Lets through the plot kinds alone; the commands of a page window, such as kNext, lie outside
  // this range and do nothing here.
  if (id < kIcc || id > kHistogram) return;
  if (run_writes_plot_files()) return;
  // A kind opened from here reads its files anew (a run may have rewritten
  // them while the viewer was open), under the name of the job they are of.
  name_job();
  st_.store.forget();
  // From 0, step_index() reaches 1 whichever direction was used last: forward gives 0 + 1 = 1, and
  // back gives -1, which is below 1 and so becomes 1. The first page therefore starts at the first
  // item, set or group.
  st_.index = 0;
  st_.slot = 0;
  st_.kind = id;
  const PlotFiles& f = st_.files;
  struct Check {
    const std::string* file;
    const QString* warning;
  };
  std::vector<Check> checks;
  switch (id) {
    case kIcc:
    case kMatrix: checks = {{&f.icc, &kNoCurves}}; break;
    case kInformation: checks = {{&f.info, &kNoInfo}}; break;
    // The files are checked in this order and the first failure ends the command, so when both are
    // unusable the user sees just the message about information curves.
    case kIccAndInfo: checks = {{&f.info, &kNoInfo}, {&f.icc, &kNoCurves}}; break;
    case kTotalInfo: checks = {{&f.totinfo, &kNoTotal}}; break;
    default: checks = {{&f.score, &kNoScores}}; break;
  }
  // The records read for the check stay in the store. The page that opens next compares the stamp
  // and reads the file again only if it has changed in between.
  for (const Check& c : checks)
    if (plotdata::check_plot_file(st_.store.records(*c.file)) != 0) {
      detail::warning(nullptr, QStringLiteral("Warning:"), *c.warning);
      return;
    }
  open_page();
}

void MainWindow::open_page() {
  // Slots alternate between 0 and 1. Next from slot 1 arrives here as 2 and becomes 0; Prev from
  // slot 0 arrives as -1 and becomes 1.
  if (st_.slot > 1) st_.slot = 0;
  if (st_.slot < 0) st_.slot = 1;
  // Cleared before the new page is made, so the mouse stays off on a matrix or score page until
  // its own graph has been drawn.
  st_.mouse_flag = false;
  auto* next = new PlotPage(*this, st_.kind, st_.slot);
  if (page_) {
    PlotPage* old = page_;
    old->hide();
    // Next and Prev come from the old page's own button, menu or key handler, which is still
    // running here. Deleting it at once would destroy the object under that call, so it goes when
    // control is back in the event loop.
    old->deleteLater();
  }
  page_ = next;
  next->show();
}

void MainWindow::step_page(bool forward) {
  if (!page_) return;
  // The next page reads the plot files as they are now: not while a run
  // writes them, and when another job has run meanwhile, its plots are
  // shown from their first page under its name.
  if (run_writes_plot_files()) return;
  // Remembered before name_job() replaces it; the comparison below is what shows that another job
  // has run in the folder.
  const QString shown = st_.job;
  name_job();
  if (st_.job != shown) {
    command(st_.kind);
    return;
  }
  (st_.kind == kInformation ? st_.info_direction : st_.direction) = forward ? 1 : 0;
  st_.slot += forward ? 1 : -1;
  open_page();
}

// Kind 0 means that the main window stands alone. The page is again deleted later, since its own
// Main Menu command usually leads here.
void MainWindow::close_page() {
  st_.kind = 0;
  if (page_) {
    PlotPage* old = page_;
    page_ = nullptr;
    old->hide();
    old->deleteLater();
  }
}

// At 1280 by 960 the buttons are 182 by 48 at x 960, the first at y 308 and the next at 382: the
// row step 1.55 * 48 = 74.4 is cut to 74. paintEvent() repeats this row step, and the two must
// change together.
void MainWindow::place_children() {
  const int W = width(), H = height();
  const int bw = W / 7, bh = H / 20, x = trunc(W * 0.75);
  for (std::size_t b = 0; b < kKinds.size(); ++b)
    buttons_[kKinds[b].id]->setGeometry(x, trunc(0.3 * H + bh / 2.4 + trunc(1.55 * bh * static_cast<double>(b))),
                                        bw, bh);
  const int q = trunc(H * 0.07 / 2);
  picture_->setGeometry(trunc(0.73 * W), q, trunc(0.26 * W), trunc(0.3 * H) - 2 * q);
  title_->setGeometry(10, 10, W - 10, trunc(0.3 * H) - q);
}

void MainWindow::resizeEvent(QResizeEvent*) { place_children(); }

void MainWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const int W = width(), H = height();
  const int left = trunc(0.07 * W), top = trunc(0.3 * H), bh = H / 20;
  const QRect outer(QPoint(left, top), QPoint(W - left, H - left / 2));
  p.setPen(palette().color(QPalette::WindowText));
  p.setBrush(palette().color(QPalette::Base));
  p.drawRect(outer);
  p.setBrush(kPageColour);
  // Drawn 3 pixels inside the first rectangle, which leaves a border of the base colour around the
  // panel.
  p.drawRect(outer.adjusted(3, 3, -3, -3));
  p.setPen(palette().color(QPalette::WindowText));
  for (std::size_t g = 0; g < kKinds.size(); ++g) {
    const int y = trunc(0.3 * H + bh / 2.0 + trunc(1.55 * bh * static_cast<double>(g)));
    // drawText() takes the baseline, not the top, of the text; adding the ascent puts the top of
    // the letters at y, slightly below the top edge of the button in the same row.
    p.drawText(QPoint(trunc(1.5 * (left + 3)), y + p.fontMetrics().ascent()), QString::fromLatin1(kKinds[g].description));
  }
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) return command(kExit);
  // The letter keys, whatever the case; the keypad's keys are not letters.
  if (!(e->modifiers() & Qt::KeypadModifier))
    for (const Kind& k : kKinds)
      if (e->key() == k.key) return command(k.id);
  QWidget::keyPressEvent(e);
}

}  // namespace kvq::plotviewer
