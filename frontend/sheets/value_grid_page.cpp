#include "sheets/value_grid_page.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "sheets/enter_value_dialog.h"
#include "sheets/page_fields.h"
#include "sheets/sheet_grid.h"

namespace kvq::sheets {

CValueGridPage::CValueGridPage(int template_id, const QString& caption)
    : CPropertyPage(template_id, caption) {}

void CValueGridPage::BuildValueControls(int tabs_id, int grid_id) {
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
  connect(grid, &QTableWidget::itemSelectionChanged, this, [this] { EnableValueButtons(); });
  connect(tabs, &QTabBar::currentChanged, this, [this](int index) {
    if (filling_ || index == shown_tab_) return;
    SelectTab(index);
  });
  grid->onContextMenu = [this](int r, int c, const QPoint& global) {
    const ValueMenu m = MenuFor(r, c);
    if (!m.show) return;
    QMenu menu(this);
    const auto add = [&](int id, const char* text, bool enabled) {
      QAction* a = menu.addAction(QString::fromLatin1(text));
      a->setEnabled(enabled);
      connect(a, &QAction::triggered, this, [this, id] { OnValueCommand(id); });
    };
    add(ID_DEFAULT_THIS, "Use &Default Value for This", true);
    add(ID_DEFAULT_BELOW, "Use &Default Value for This and Below", m.below_enabled);
    menu.addSeparator();
    add(ID_SET_VALUE, "Set &Value to...", m.set_enabled);
    menu.addSeparator();
    add(ID_VALUE_WHATS_THIS, "What's This...", false);
    menu.exec(global);
  };
}

void CValueGridPage::EnableValueButtons() {
  GridBlock b;
  const bool any = grid->GetSelection(b) != GridSelection::None;
  default_button->setEnabled(any);
  set_button->setEnabled(any);
}

void SetTabQuietly(QTabBar* tabs, int index, bool& quiet) {
  quiet = true;
  tabs->setCurrentIndex(index);
  quiet = false;
}

bool SwitchTab(QTabBar* tabs, int& shown, int index, bool& quiet, const std::function<bool()>& leave,
               const std::function<void()>& fill) {
  if (index < 0 || index >= tabs->count()) return false;
  if (index != shown && shown >= 0 && !leave()) {
    SetTabQuietly(tabs, shown, quiet);
    return false;
  }
  SetTabQuietly(tabs, index, quiet);
  shown = index;
  fill();
  return true;
}

bool CValueGridPage::SelectTab(int index) {
  return SwitchTab(
      tabs, shown_tab_, index, filling_,
      [this] {
        grid->EndEdit();
        StoreTab();
        return CheckTab(shown_tab_);
      },
      [this] { FillGrid(); });
}

ValueMenu CValueGridPage::MenuFor(int row, int column) const {
  ValueMenu m;
  GridBlock b;
  const GridSelection kind = grid->GetSelection(b);
  if (kind == GridSelection::None) return m;
  bool several = (kind == GridSelection::Block && b.right > b.left) ||
                 (kind == GridSelection::Columns && grid->SelectedColumns().size() > 1) ||
                 kind == GridSelection::Rows;
  const bool one_row = (kind == GridSelection::Block && b.top == b.bottom) ||
                       (kind == GridSelection::Rows && grid->SelectedRows().size() == 1);
  const auto has = [](const std::vector<int>& v, int x) { return std::find(v.begin(), v.end(), x) != v.end(); };
  if (row < 0 && column >= 0) {
    m.show = kind == GridSelection::Columns && has(grid->SelectedColumns(), column);
  } else if (column < 0 && row >= 0) {
    m.show = kind == GridSelection::Rows && has(grid->SelectedRows(), row);
  } else if (row >= 0 && column >= 0) {
    const bool hit = (kind == GridSelection::Rows && has(grid->SelectedRows(), row)) ||
                     (kind == GridSelection::Columns && has(grid->SelectedColumns(), column)) ||
                     (kind == GridSelection::Block && row >= b.top && row <= b.bottom &&
                      column >= b.left && column <= b.right);
    m.show = hit;
    const bool single = kind == GridSelection::Block && b.top == b.bottom && b.left == b.right;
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
    const QString text = FormatFour(CellReal(dialog.m_strValue));
    for (int r = first; r <= end; ++r) put(r, column, text);
  }
}

void CValueGridPage::OnValueCommand(int command_id) {
  const bool set_mode = command_id == ID_SET_VALUE;
  const bool below = command_id == ID_DEFAULT_BELOW;
  if (!set_mode && command_id != ID_DEFAULT_THIS && !below) return;
  grid->EndEdit();
  GridBlock b;
  const GridSelection kind = grid->GetSelection(b);
  const int last_row = grid->RowCount() - 1;
  const int last_col = LastValueColumn();
  const auto defaults = [&](int first, int last, int left, int right) {
    for (int c = std::max(left, 1); c <= std::min(right, last_col); ++c)
      for (int r = first; r <= last; ++r) put(r, c, DefaultText(c));
  };
  bool to_end = false;
  switch (kind) {
    case GridSelection::Block: {
      const int left = std::max(b.left, 1);
      const int right = std::min(b.right, last_col);
      if (set_mode) dialog_step(b.top, b.bottom, left, right, to_end);
      else defaults(b.top, below ? last_row : b.bottom, left, right);
      break;
    }
    case GridSelection::Columns:
      for (int c : grid->SelectedColumns()) {
        if (c < 1 || c > last_col) continue;
        if (set_mode) dialog_step(0, last_row, c, c, to_end);
        else defaults(0, last_row, c, c);
      }
      break;
    case GridSelection::Rows:
      for (int r : grid->SelectedRows()) {
        if (set_mode) dialog_step(r, r, 1, last_col, to_end);
        else defaults(r, below ? last_row : r, 1, last_col);
      }
      break;
    default: break;
  }
}

}  // namespace kvq::sheets
