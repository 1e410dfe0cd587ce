/*
 * Turns selection and clicks in a data grid into commands that set, clear or invert the check
 * state of cells. GridSelectionEvents follows the grid's signals, remembers the last right click
 * and decides which context menu, if any, suits the selection. CCheckGridCommands brings that
 * menu, the Alt keys and the owner's buttons together in OnCommand, which applies the change cell
 * by cell through two callbacks. Menus are built from tables and run through a replaceable runner.
 */
#include "grid/check_grid.h"

#include <QAbstractButton>
#include <QAction>
#include <QMenu>
#include <QWidget>

#include <memory>

#include "grid/grid_utils.h"

namespace kvq::grid {

namespace {

// One row of a menu table. The id travels as the action's data and comes back from RunPopup as the
// choice; a separator has no text.
struct MenuEntry {
  int id;  // 0: a separator
  const char* text;
};

const MenuEntry kWhatsThis[] = {{ID_WHATS_THIS_POPUP, "What's This&?"}};
const MenuEntry kCheck[] = {{ID_CHECK_SELECT, "&Select This"},
                            {ID_CHECK_UNSELECT, "&Unselect This"},
                            {0, nullptr},
                            {ID_CHECK_SELECT_BELOW, "&Select This and Below"},
                            {ID_CHECK_UNSELECT_BELOW, "&Unselect this and Below"},
                            {0, nullptr},
                            {ID_CHECK_TOGGLE, "&Toggle This"},
                            {0, nullptr},
                            {ID_CHECK_WHATS_THIS, "What's This&?"}};
const MenuEntry kSetValue[] = {{ID_VALUE_DEFAULT, "Use &Default Value for This"},
                               {ID_VALUE_DEFAULT_BELOW, "Use &Default Value for This and Below"},
                               {0, nullptr},
                               {ID_VALUE_SET, "Set &Value to..."},
                               {0, nullptr},
                               {ID_VALUE_WHATS_THIS, "What's This..."}};

// The single runner that SetPopupRunner and RunPopup share, made on first use.
PopupRunner& runner() {
  static PopupRunner r;
  return r;
}

template <std::size_t N>
void add_entries(QMenu* menu, const MenuEntry (&entries)[N]) {
  for (const MenuEntry& e : entries) {
    if (e.id == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(QString::fromLatin1(e.text));
    a->setData(e.id);
    // Context help does not exist on this platform: its entries stay greyed.
    if (e.id == ID_WHATS_THIS_POPUP || e.id == ID_CHECK_WHATS_THIS || e.id == ID_VALUE_WHATS_THIS)
      a->setEnabled(false);
  }
}

}  // namespace

// The caller owns the menu; if it does not delete it, a parent will. A popup number that is not
// one of the two cases gets the Set Value menu.
QMenu* LoadGridMenu(int popup, QWidget* parent) {
  auto* menu = new QMenu(parent);
  switch (popup) {
    case kPopupWhatsThis:
      menu->setTitle(QStringLiteral("What's This"));
      add_entries(menu, kWhatsThis);
      break;
    case kPopupCheck:
      menu->setTitle(QStringLiteral("Check"));
      add_entries(menu, kCheck);
      break;
    default:
      menu->setTitle(QStringLiteral("Set Value"));
      add_entries(menu, kSetValue);
      break;
  }
  return menu;
}

// Returns null when the menu has no such id. Separators are skipped because their missing data
// would read as id 0.
QAction* MenuAction(QMenu& menu, int id) {
  for (QAction* a : menu.actions())
    if (!a->isSeparator() && a->data().toInt() == id) return a;
  return nullptr;
}

// Hands back the previous runner so that the caller can restore it. Setting an empty one brings
// back the real menu.
PopupRunner SetPopupRunner(PopupRunner r) {
  PopupRunner previous = std::move(runner());
  runner() = std::move(r);
  return previous;
}

int RunPopup(QMenu& menu, const QPoint& global) {
  if (runner()) return runner()(menu, global);
  QAction* chosen = menu.exec(global);
  // 0 means that the menu was closed without a choice; it cannot be mistaken for an entry, since
  // id 0 is kept for separators.
  return chosen ? chosen->data().toInt() : 0;
}

// ---------------------------------------------------------------------------

GridSelectionEvents::GridSelectionEvents(CDataGrid* grid, QWidget* owner, bool refuse_edit)
    : QObject(owner), grid_(grid), owner_(owner) {
  // The click signal carries no modifier keys, so the state of Shift is followed here and handed
  // to GridSetMode on a left click.
  connect(grid, &CDataGrid::KeyDown, this, [this](int key, int) {
    if (key == kKeyShift) shift_ = true;
  });
  connect(grid, &CDataGrid::KeyUp, this, [this](int key, int) {
    if (key == kKeyShift) shift_ = false;
  });
  connect(grid, &CDataGrid::LfClick, this,
          [this](int row, int col, int area) { GridSetMode(*grid_, row, col, area, shift_); });
  // The menu request below brings only a screen position, so the area and cell of the right click
  // are kept for MenuForContext.
  connect(grid, &CDataGrid::RtClick, this, [this](int row, int col, int area) {
    rt_area_ = area;
    rt_row_ = row;
    rt_col_ = col;
  });
  connect(grid, &CDataGrid::RtDblClick, this, [this](int, int, int) { suppress_menu_ = true; });
  connect(grid, &CDataGrid::MouseUp, this, [this](int, int, int, int) { UpdateButtons(); });
  // The first column holds names: it is never selected as a column.
  connect(grid, &CDataGrid::BeforeColSel, this, [this](int col, bool& cancel) {
    if (col < first_col_) cancel = true;
  });
  if (refuse_edit)
    connect(grid, &CDataGrid::BeforeBeginEdit, this,
            [](int, int, bool& cancel) { cancel = true; });
  connect(grid, &CDataGrid::ContextMenu, this, [this](QPoint global) {
    const GridMenu kind = MenuForContext();
    if (kind != GridMenu::None) emit ShowMenu(kind, global);
  });
}

void GridSelectionEvents::UpdateButtons() {
  EnableSelectButtons(owner_, GridGetSelection(*grid_) != kSelNone);
}

GridMenu GridSelectionEvents::MenuForContext() {
  // The flag that a double right click sets holds back one menu only and is cleared here.
  if (suppress_menu_) {
    suppress_menu_ = false;
    return GridMenu::None;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  const int kind = GridGetSelection(*grid_, top, left, bottom, right);
  if (kind == kSelNone) return GridMenu::None;
  const bool one_cell = kind == kSelBlock && top == bottom && left == right;
  // A menu opens only if the right click fell on the selection itself. Full, the kind that leaves
  // the "and Below" entries enabled, needs a single selected cell outside the name columns. With
  // first_col_ at 1, cell (3,2) alone gives Full, while rows 3 to 5 of column 2 give NoBelow.
  switch (rt_area_) {
    case kAreaColumnHeading:
      if (!GridIsColumnSelected(*grid_, rt_col_)) return GridMenu::None;
      break;
    case kAreaCell:
      if (!GridHitSelection(*grid_, rt_row_, rt_col_)) return GridMenu::None;
      if (one_cell) return rt_col_ < first_col_ ? GridMenu::None : GridMenu::Full;
      break;
    case kAreaRowLabel:
      if (!GridIsRowSelected(*grid_, rt_row_)) return GridMenu::None;
      break;
    default: return GridMenu::None;
  }
  return GridMenu::NoBelow;
}

// ---------------------------------------------------------------------------

CCheckGridCommands::CCheckGridCommands(CDataGrid* grid, QWidget* owner, SetState set,
                                       GetState get)
    : GridSelectionEvents(grid, owner, true), set_(std::move(set)), get_(std::move(get)) {
  connect(this, &GridSelectionEvents::ShowMenu, this,
          [this](GridMenu kind, QPoint global) { OnContextMenu(kind, global); });
  // Alt+S, Alt+U and Alt+T while something is selected.
  connect(grid, &CDataGrid::KeyDown, this, [this](int key, int shift) {
    if (!(shift & kAltMask) || GridGetSelection(*Grid()) == kSelNone) return;
    if (key == 'S') OnCommand(ID_CHECK_SELECT);
    else if (key == 'U') OnCommand(ID_CHECK_UNSELECT);
    else if (key == 'T') OnCommand(ID_CHECK_TOGGLE);
  });
  const std::pair<int, int> buttons[] = {
      {IDC_SELECT, ID_CHECK_SELECT}, {IDC_UNSELECT, ID_CHECK_UNSELECT}, {IDC_TOGGLE, ID_CHECK_TOGGLE}};
  for (const auto& [control, command] : buttons) {
    // The buttons are optional: each is looked up by its control number as object name, and one
    // that is not found is passed over.
    if (!owner) break;
    if (auto* b = owner->findChild<QAbstractButton*>(QString::number(control))) {
      const int id = command;
      connect(b, &QAbstractButton::clicked, this, [this, id] { OnCommand(id); });
    }
  }
}

void CCheckGridCommands::apply_cell(Op op, int row, int col) {
  bool on = op == Op::On;
  // Inverting reads each cell's own state, so a mixed selection stays mixed with every cell
  // flipped.
  if (op == Op::Invert) on = !get_(row, col);
  set_(row, col, on);
}

void CCheckGridCommands::Apply(Op op, bool below) {
  CDataGrid& g = *Grid();
  int top = 0, left = 0, bottom = 0, right = 0;
  const int kind = GridGetSelection(g, top, left, bottom, right);
  // "Below" has a meaning only for a block; with whole rows or columns selected the command does
  // nothing.
  if (below && kind != kSelBlock) return;
  switch (kind) {
    case kSelBlock: {
      // Keeps the name columns out of the change. If the block lies wholly within them, left ends
      // up greater than right and the inner loop touches no cell.
      if (left < FirstColumn()) left = FirstColumn();
      int last = bottom;
      // Only a single cell extends downwards: cell (3,2) in a grid of 10 rows changes rows 3 to 9
      // of column 2. A larger block changes just its own cells.
      if (op != Op::Invert && below && top == bottom && left == right)
        last = g.RowSet().Count() - 1;
      for (int r = top; r <= last; ++r)
        for (int c = left; c <= right; ++c) apply_cell(op, r, c);
      break;
    }
    case kSelRows:
      // GetSelect(-1) gives the first selected row and GetSelect(r) the next one after r; a
      // negative result ends the loop. Selected rows therefore need not be adjacent.
      for (int r = g.RowSet().GetSelect(-1); r >= 0; r = g.RowSet().GetSelect(r))
        for (int c = FirstColumn(); c < g.ColumnSet().Count(); ++c) apply_cell(op, r, c);
      break;
    case kSelColumns:
      for (int c = g.ColumnSet().GetSelect(-1); c >= 0; c = g.ColumnSet().GetSelect(c)) {
        // A selected column of names is skipped, and the loop goes on to the next selected column.
        if (c < FirstColumn()) continue;
        for (int r = 0; r < g.RowSet().Count(); ++r) apply_cell(op, r, c);
      }
      break;
    default: break;
  }
}

void CCheckGridCommands::OnCommand(int id) {
  switch (id) {
    case ID_CHECK_SELECT: Apply(Op::On, false); break;
    case ID_CHECK_UNSELECT: Apply(Op::Off, false); break;
    case ID_CHECK_TOGGLE: Apply(Op::Invert, false); break;
    case ID_CHECK_SELECT_BELOW: Apply(Op::On, true); break;
    case ID_CHECK_UNSELECT_BELOW: Apply(Op::Off, true); break;
    default: break;  // What's This: nothing
  }
}

void CCheckGridCommands::OnContextMenu(GridMenu kind, const QPoint& global) {
  std::unique_ptr<QMenu> menu(LoadGridMenu(kPopupCheck, Owner()));
  if (kind == GridMenu::NoBelow) {
    // The result is used without a null test because the kCheck table holds both ids; removing
    // either entry there would break these lines.
    MenuAction(*menu, ID_CHECK_SELECT_BELOW)->setEnabled(false);
    MenuAction(*menu, ID_CHECK_UNSELECT_BELOW)->setEnabled(false);
  }
  const int id = RunPopup(*menu, global);
  // The menu is destroyed before the command runs; only the plain id is needed from here on.
  menu.reset();
  if (id) OnCommand(id);
}

}  // namespace kvq::grid
