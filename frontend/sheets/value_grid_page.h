// The pattern of the Technical pages that edit per-item values in a grid
// under a tab control (prior constraints, starting values): the tab change
// that a failed check refuses, and the grid value commands (Default Value,
// Default Value for This and Below, Set Value) over the grid's selection.
#pragma once

#include <QPoint>
#include <QString>
#include <functional>

#include "grid/check_grid.h"
#include "sheets/property_sheet.h"

class QPushButton;
class QTabBar;

namespace kvq::sheets {

class CSheetGrid;

// The entries of the grid menu's "Set Value" popup.
inline constexpr int ID_DEFAULT_THIS = grid::ID_VALUE_DEFAULT, ID_DEFAULT_BELOW = grid::ID_VALUE_DEFAULT_BELOW,
                     ID_SET_VALUE = grid::ID_VALUE_SET, ID_VALUE_WHATS_THIS = grid::ID_VALUE_WHATS_THIS;
inline constexpr int IDC_DEFAULT_VALUE = 1267, IDC_SET_VALUE = 1268;

// Selects a tab while `quiet` is set, so that the change handler passes it
// over.
void SetTabQuietly(QTabBar* tabs, int index, bool& quiet);
// A tab change that the tab being left may refuse: leave() stores and checks
// the shown tab, and on refusal it is selected again; otherwise fill() shows
// the new one.
bool SwitchTab(QTabBar* tabs, int& shown, int index, bool& quiet, const std::function<bool()>& leave,
               const std::function<void()>& fill);

// What the "Set Value" popup shows for a right click: whether it appears,
// and which of its two restricted entries are enabled.
struct ValueMenu {
  bool show = false;
  bool set_enabled = true;
  bool below_enabled = true;
};

class CValueGridPage : public CPropertyPage {
  Q_OBJECT

 public:
  CValueGridPage(int template_id, const QString& caption);

  // The grid value commands (ids above; the buttons run 32792 and 32793).
  void OnValueCommand(int command_id);
  // The popup for a right click at (row, column); row -1 is a column
  // heading, column -1 a row label.
  ValueMenu MenuFor(int row, int column) const;
  // A context menu asked for on the grid: the "Set Value" popup for the
  // last right click, when MenuFor shows one; the entry chosen runs.
  void OnGridContextMenu(const QPoint& global);
  // Selects a tab as the user would; false when the change was refused.
  bool SelectTab(int index);

  CSheetGrid* grid = nullptr;
  QTabBar* tabs = nullptr;
  QPushButton* default_button = nullptr;
  QPushButton* set_button = nullptr;

 protected:
  // Builds the tab bar, grid and the two buttons into the page's layout.
  void BuildValueControls(int tabs_id, int grid_id);
  void EnableValueButtons();

  // The last value column (columns 1 to it take values).
  virtual int LastValueColumn() const = 0;
  // Default mode: the text a cell of the column gets.
  virtual QString DefaultText(int column) const = 0;
  // Set mode: the prompt and bounds of the column's Enter Value dialog.
  virtual void SetModeBounds(int column, QString& prompt, double& lo, double& hi) const = 0;
  // The tab being left: its grid into the working copy, then its check.
  virtual void StoreTab() = 0;
  virtual bool CheckTab(int tab) = 0;
  // Fills the grid for the selected tab.
  virtual void FillGrid() = 0;

  int shown_tab_ = -1;
  bool filling_ = false;
  // The shared event pattern of the grid: Shift, selection by click, the
  // last right click.
  grid::GridSelectionEvents* events_ = nullptr;

 private:
  void put(int row, int column, const QString& text);
  void dialog_step(int first, int last, int left, int right, bool& to_end);
};

}  // namespace kvq::sheets
