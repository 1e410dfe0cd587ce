/*
 * Runs a page made of a tab bar over one grid, where each tab's values are shown in turn and a
 * selection can be filled with defaults or an entered value. Buttons, Alt keys and the context
 * menu all end in OnValueCommand, which turns the selection into row and column ranges and writes
 * them through put. Tab changes go through SwitchTab, which stores and checks the tab being left
 * before the next is filled. Derived pages supply the storing, filling, checks, defaults and
 * bounds; shown_tab_ and filling_ keep the tab bar and the grid in step.
 */
#include "sheets/value_grid_page.h"

#include <QHBoxLayout>
#include <QMenu>
#include <memory>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "grid/check_grid.h"
#include "grid/grid_utils.h"
#include "sheets/enter_value_dialog.h"
#include "sheets/page_fields.h"
#include "sheets/sheet_grid.h"
#include "model/text_number.h"

namespace kvq::sheets {

CValueGridPage::CValueGridPage(int template_id, const QString& caption)
    : CPropertyPage(template_id, caption) {}

void CValueGridPage::BuildValueControls(int tabs_id, int grid_id) {
  // A vertical layout the page already has is reused, so the tabs and grid land below whatever was
  // added to it before this call.
  auto* box = qobject_cast<QVBoxLayout*>(layout());
  if (!box) box = new QVBoxLayout(this);
  tabs = new QTabBar(this);
  tabs->setObjectName(QString::number(tabs_id));
  grid = new CSheetGrid(this);
  grid->setObjectName(QString::number(grid_id));
  box->addWidget(tabs);
  box->addWidget(grid, 1);
  auto* row = new QHBoxLayout;
  default_button = NamedButton(this, IDC_DEFAULT_VALUE, QStringLiteral("&Default Value"));
  set_button = NamedButton(this, IDC_SET_VALUE, QStringLiteral("Set &Value..."));
  row->addWidget(default_button);
  row->addWidget(set_button);
  row->addStretch();
  box->addLayout(row);
  connect(default_button, &QPushButton::clicked, this, [this] { OnValueCommand(ID_DEFAULT_THIS); });
  connect(set_button, &QPushButton::clicked, this, [this] { OnValueCommand(ID_SET_VALUE); });
  events_ = new grid::GridSelectionEvents(grid, this, false);
  connect(grid, &grid::CDataGrid::MouseUp, this, [this] { EnableValueButtons(); });
  // Alt+D and Alt+V run the two buttons while something is selected.
  connect(grid, &grid::CDataGrid::KeyDown, this, [this](int key, int shift) {
    if (!(shift & grid::kAltMask) || grid::GridGetSelection(*grid) == grid::kSelNone) return;
    if (key == 'D') OnValueCommand(ID_DEFAULT_THIS);
    else if (key == 'V') OnValueCommand(ID_SET_VALUE);
  });
  connect(grid, &grid::CDataGrid::ContextMenu, this, [this](QPoint global) { OnGridContextMenu(global); });
  connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
    // Index changes made by SetTabQuietly arrive here too; without the filling_ test they would
    // start a second tab switch inside the first.
    if (filling_ || index == shown_tab_) return;
    SelectTab(index);
  });
}

void CValueGridPage::OnGridContextMenu(const QPoint& global) {
  // A coordinate left at -1 tells MenuFor that a whole column or row was hit: a heading gives only
  // a column, a row label only a row.
  int row = -1, column = -1;
  switch (events_->RtArea()) {
    case grid::kAreaColumnHeading: column = events_->RtCol(); break;
    case grid::kAreaCell:
      row = events_->RtRow();
      column = events_->RtCol();
      break;
    case grid::kAreaRowLabel: row = events_->RtRow(); break;
    default: return;
  }
  const ValueMenu m = MenuFor(row, column);
  if (!m.show) return;
  std::unique_ptr<QMenu> menu(grid::LoadGridMenu(grid::kPopupSetValue, this));
  grid::MenuAction(*menu, ID_SET_VALUE)->setEnabled(m.set_enabled);
  grid::MenuAction(*menu, ID_DEFAULT_BELOW)->setEnabled(m.below_enabled);
  const int id = grid::RunPopup(*menu, global);
  menu.reset();
  if (id) OnValueCommand(id);
}

void CValueGridPage::EnableValueButtons() {
  const bool any = grid::GridGetSelection(*grid) != grid::kSelNone;
  default_button->setEnabled(any);
  set_button->setEnabled(any);
}

// Moves the tab bar while quiet is set, so that the currentChanged handler ignores the change.
void SetTabQuietly(QTabBar* tabs, int index, bool& quiet) {
  quiet = true;
  tabs->setCurrentIndex(index);
  quiet = false;
}

bool SwitchTab(QTabBar* tabs, int& shown, int index, bool& quiet, const std::function<bool()>& leave,
               const std::function<void()>& fill) {
  if (index < 0 || index >= tabs->count()) return false;
  // When leave refuses, the bar goes back to the shown tab, since a click has already moved it,
  // and shown keeps its value. With no tab shown yet (-1), or the same tab chosen again, leave is
  // skipped and the grid is just filled.
  if (index != shown && shown >= 0 && !leave()) {
    SetTabQuietly(tabs, shown, quiet);
    return false;
  }
  SetTabQuietly(tabs, index, quiet);
  // Set before fill, so that fill can rely on the new index.
  shown = index;
  fill();
  return true;
}

bool CValueGridPage::SelectTab(int index) {
  return SwitchTab(
      tabs, shown_tab_, index, filling_,
      [this] {
        // The order matters: ending the edit comes first so that StoreTab sees the finished cell,
        // and the check follows the storing. A tab that fails its check has therefore already been
        // stored.
        grid->EndEdit();
        StoreTab();
        return CheckTab(shown_tab_);
      },
      [this] { FillGrid(); });
}

// The menu shows only when the click falls on the selection. Setting a value is offered for one
// column at a time, and filling below for a single row. For a block of row 2, columns 1 to 3, set
// is greyed and below is enabled.
ValueMenu CValueGridPage::MenuFor(int row, int column) const {
  ValueMenu m;
  int top = 0, left = 0, bottom = 0, right = 0;
  const int kind = grid::GridGetSelection(*grid, top, left, bottom, right);
  if (kind == grid::kSelNone) return m;
  const bool single = kind == grid::kSelBlock && top == bottom && left == right;
  bool several = (kind == grid::kSelBlock && right > left) ||
                 (kind == grid::kSelColumns && grid->SelectedColumns().size() > 1) ||
                 kind == grid::kSelRows;
  const bool one_row = (kind == grid::kSelBlock && top == bottom) ||
                       (kind == grid::kSelRows && grid->SelectedRows().size() == 1);
  if (row < 0 && column >= 0) {
    m.show = grid::GridIsColumnSelected(*grid, column) != 0;
  } else if (column < 0 && row >= 0) {
    m.show = grid::GridIsRowSelected(*grid, row) != 0;
  } else if (row >= 0 && column >= 0) {
    m.show = grid::GridHitSelection(*grid, row, column) != 0;
    // Column 0 holds no values to set, so a lone cell there gets no menu.
    if (single && column == 0) m.show = false;
    if (single) several = false;
  }
  m.set_enabled = !several;
  m.below_enabled = one_row;
  return m;
}

void CValueGridPage::put(int row, int column, const QString& text) {
  if (!grid->CanEditCell(row, column)) return;
  grid->SetText(row, column, text);
}

// Asks once per column and writes the answer to rows first to last, or to the grid's end.
// Cancelling skips that column only. to_end belongs to the caller: once set, it holds for later
// columns and later calls within the same command.
void CValueGridPage::dialog_step(int first, int last, int left, int right, bool& to_end) {
  for (int column = left; column <= right; ++column) {
    QString prompt;
    double lo = -std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::max();
    SetModeBounds(column, prompt, lo, hi);
    CdlgEnterValue dialog(CdlgEnterValue::Real, this);
    dialog.m_strPrompt = prompt;
    dialog.SetRealRange(lo, hi);
    dialog.m_bThisAndBelow = first == (to_end ? grid->RowCount() - 1 : last);
    if (dialog.DoModal() != QDialog::Accepted) continue;
    if (dialog.m_bThisAndBelow) to_end = true;
    const int end = to_end ? grid->RowCount() - 1 : last;
    // The number the text begins with; none, or one beyond range, puts 0.
    const double value =
        model::ReadReal(dialog.m_strValue.toStdString(), {.in_range = true}).value;
    const QString text = FormatFour(static_cast<float>(value));
    for (int r = first; r <= end; ++r) put(r, column, text);
  }
}

void CValueGridPage::OnValueCommand(int command_id) {
  const bool set_mode = command_id == ID_SET_VALUE;
  const bool below = command_id == ID_DEFAULT_BELOW;
  if (!set_mode && command_id != ID_DEFAULT_THIS && !below) return;
  grid->EndEdit();
  int top = 0, left = 0, bottom = 0, right = 0;
  const int kind = grid::GridGetSelection(*grid, top, left, bottom, right);
  const int last_row = grid->RowCount() - 1;
  const int last_col = LastValueColumn();
  const auto defaults = [&](int first, int last, int left, int right) {
    // Clips the range to the value columns: with a last value column of 3, a selection of columns
    // 0 to 5 fills 1 to 3.
    for (int c = std::max(left, 1); c <= std::min(right, last_col); ++c)
      for (int r = first; r <= last; ++r) put(r, c, DefaultText(c));
  };
  bool to_end = false;
  switch (kind) {
    case grid::kSelBlock: {
      const int first = std::max(left, 1);
      const int last = std::min(right, last_col);
      if (set_mode) dialog_step(top, bottom, first, last, to_end);
      else defaults(top, below ? last_row : bottom, first, last);
      break;
    }
    case grid::kSelColumns:
      // A selected column already spans all rows, so the "below" command does the same here as the
      // plain default.
      for (int c : grid->SelectedColumns()) {
        if (c < 1 || c > last_col) continue;
        if (set_mode) dialog_step(0, last_row, c, c, to_end);
        else defaults(0, last_row, c, c);
      }
      break;
    case grid::kSelRows:
      // Each selected row asks for its own values, column by column. Once an answer covers the
      // rows below, later selected rows also fill down to the end and overwrite what earlier ones
      // put there.
      for (int r : grid->SelectedRows()) {
        if (set_mode) dialog_step(r, r, 1, last_col, to_end);
        else defaults(r, below ? last_row : r, 1, last_col);
      }
      break;
    default: break;
  }
}

}  // namespace kvq::sheets
