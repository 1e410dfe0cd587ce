// The event pattern of the selection grids and the check-grid commands.
//
// GridSelectionEvents wires a grid to its owner (a dialog or page) the way
// every selection grid behaves: the Shift flag, selection by left click
// (GridSetMode), the last right click, the right double click that
// suppresses the next context menu, the Select/Unselect/Toggle buttons
// enabled by the selection, no column selection of column 0 (the name
// column; a grid without one sets its first column to 0) and, if asked, no
// editing in place. It also decides whether a context menu may be shown.
//
// CCheckGridCommands adds the commands of grids whose cells are on or off:
// Select, Unselect and Toggle This and the "and Below" forms, on the buttons,
// on Alt+S/U/T and on the "Check" popup of menu 135. The owner supplies how a
// cell is set on or off and how the state of a row is read.
#pragma once

#include <QObject>
#include <QPoint>

#include <functional>

#include "grid/data_grid.h"

class QMenu;
class QWidget;

namespace kvq::grid {

// Menu 135 and its entries.
constexpr int IDR_GRID_MENU = 135;
constexpr int kPopupWhatsThis = 0, kPopupCheck = 1, kPopupSetValue = 2;
constexpr int ID_WHATS_THIS_POPUP = 32776;
constexpr int ID_CHECK_SELECT = 32797;
constexpr int ID_CHECK_UNSELECT = 32798;
constexpr int ID_CHECK_SELECT_BELOW = 32795;
constexpr int ID_CHECK_UNSELECT_BELOW = 32796;
constexpr int ID_CHECK_TOGGLE = 32804;
constexpr int ID_CHECK_WHATS_THIS = 32780;
constexpr int ID_VALUE_DEFAULT = 32792;
constexpr int ID_VALUE_DEFAULT_BELOW = 32805;
constexpr int ID_VALUE_SET = 32793;
constexpr int ID_VALUE_WHATS_THIS = 32794;

// One popup of menu 135, built for one use; each action carries its id as
// its data and is bound to the menu (not to a global table).
QMenu* LoadGridMenu(int popup, QWidget* parent);
// The actions of a menu by id (null when absent).
QAction* MenuAction(QMenu& menu, int id);

// Shows a popup at a screen position and returns the id chosen (0: none).
// Tests install a runner that chooses instead of the user.
using PopupRunner = std::function<int(QMenu& menu, const QPoint& global)>;
PopupRunner SetPopupRunner(PopupRunner runner);
int RunPopup(QMenu& menu, const QPoint& global);

// What a context menu of a selection grid may show.
enum class GridMenu {
  None,     // no menu
  Full,     // every entry enabled (a single cell right-clicked)
  NoBelow,  // the "and Below" entries greyed
};

class GridSelectionEvents : public QObject {
  Q_OBJECT

 public:
  // refuse_edit: cells change only through commands, never in place.
  GridSelectionEvents(CDataGrid* grid, QWidget* owner, bool refuse_edit);

  CDataGrid* Grid() const { return grid_; }
  QWidget* Owner() const { return owner_; }
  bool Shift() const { return shift_; }
  void ClearShift() { shift_ = false; }
  // The first column the commands and column selections reach: 1 where
  // column 0 holds names (the default), 0 where every column holds states.
  void SetFirstColumn(int col) { first_col_ = col; }
  int FirstColumn() const { return first_col_; }
  int RtArea() const { return rt_area_; }
  int RtRow() const { return rt_row_; }
  int RtCol() const { return rt_col_; }
  bool MenuSuppressed() const { return suppress_menu_; }
  // Enables the owner's buttons by the current selection.
  void UpdateButtons();
  // Whether the context menu asked for now may be shown and how; clears the
  // suppress flag when it was set (no menu then).
  GridMenu MenuForContext();

 signals:
  // A context menu may be shown at this position.
  void ShowMenu(GridMenu kind, QPoint global);

 private:
  CDataGrid* grid_;
  QWidget* owner_;
  bool shift_ = false;
  int rt_area_ = kAreaNowhere, rt_row_ = -1, rt_col_ = -1;
  bool suppress_menu_ = false;
  int first_col_ = 1;
};

class CCheckGridCommands : public GridSelectionEvents {
  Q_OBJECT

 public:
  enum class Op { On, Off, Invert };
  using SetState = std::function<void(int row, int col, bool on)>;
  using GetState = std::function<bool(int row, int col)>;

  CCheckGridCommands(CDataGrid* grid, QWidget* owner, SetState set, GetState get);

  // The command on the current selection; "below" only for the "and Below"
  // commands, which act only on a block.
  void Apply(Op op, bool below);
  // A command of the buttons or of the "Check" popup by id.
  void OnCommand(int id);
  // Shows the "Check" popup when the rules allow one.
  void OnContextMenu(GridMenu kind, const QPoint& global);

 private:
  void apply_cell(Op op, int row, int col);
  SetState set_;
  GetState get_;
};

}  // namespace kvq::grid
