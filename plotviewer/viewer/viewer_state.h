// What the viewer's windows share: the plot files of the folder it shows,
// the kind of plot and the item, test or group on show, and the values that
// one graph leaves for the next one of its page.
#pragma once

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

#include "common/files/user_file.h"
#include "plotviewer/viewer/plot_store.h"

namespace kvq::plotviewer {

// Commands: the main window's buttons, the page buttons and the page menu.
enum Command : int {
  kIcc = 2500,
  kInformation = 2501,
  kIccAndInfo = 2502,
  kTotalInfo = 2503,
  kMatrix = 2504,
  kBivariate = 2505,
  kHistogram = 2506,
  kExit = 2507,
  kMainMenu = 2509,
  kNext = 2510,
  kPrev = 2511,
  kAbout = 2512,
  kSaveMetafile = 15,
  kPrintPage = 400,
  kPrintGraph = 401,
  kPrinterSetup = 402,
  kPrintingOptions = 403,
  kHelp = 40,
  kCopyGraph = 50,
  kCopyPage = 51,
  kShowSelectors = 60,
  kHighlightSelected = 61,
  kGraphParameters = 70,
  kFillPage = 71,
};

// The four plot files of a folder, as paths for the plot-data readers.
struct PlotFiles {
  std::string icc, info, totinfo, score;
};
// The plot files in `folder` (any length; empty: the current folder).
PlotFiles plot_files_in(const QString& folder);
// The folder of the command line: its one argument, or none.
QString folder_argument(const QStringList& arguments);

// What a page could not read, to be told once it has been drawn.
struct Unread {
  QString title;
  QString text;
};

struct ViewerState {
  PlotFiles files;
  PlotStore store;  // the plot files' records as read
  std::vector<Unread> unread;  // the page being built's
  QString folder;
  // The job whose plot files these are: the one that ran last in the folder
  // (empty: none ran there).
  QString job;
  int kind = 0;   // 0: the main window alone; else the command of the kind shown
  int index = 0;  // item, test information block, set of 100 items or group shown
  int slot = 0;   // which of the kind's two page windows comes next
  int direction = 1;       // last Next (1) or Prev (0)
  int info_direction = 1;  // the same for the information page
  int single_graph = 1;    // 1 on pages with one data graph
  int info_steps = 0;      // 1: the information graph steps the item itself
  bool mouse_flag = false; // graphs take the mouse on the score and matrix pages
  // Left by the item curve graph for its help panel and for the information
  // graph of the combined page.
  QString model_text;
  QString item_name;
  QString group;        // the group of the item's block (a DIF run), or empty
  QString description;  // group and subtest of a fitted-item block
  QString chisq;        // its chi-square line
  int block_kind = 1;   // 1 fitted-item block, 2 parameter-only block
  int model_type = 0;
  int categories = 0;
  // Left by the item information graph for its help panel.
  int info_max_block = 1;
  // The PDF file that prints go to, once chosen in this run, and what was
  // last printed to it (a later print asks when the file changed since).
  QString print_file;
  common::FileStamp print_stamp;
};

// The next index: one on (direction 1) or back (0); beyond `count` or
// below 1 it is 1.
int step_index(int index, int direction, int count);

}  // namespace kvq::plotviewer
