#include "sheets/sheet_grid.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <algorithm>
#include <set>

namespace kvq::sheets {

namespace {
constexpr int kGroupRole = Qt::UserRole + 1;
constexpr int kHeadingRole = Qt::UserRole + 2;
}  // namespace

CSheetGrid::CSheetGrid(QWidget* parent) : QTableWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  verticalHeader()->setDefaultSectionSize(20);
  horizontalHeader()->setHighlightSections(false);
  connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    if (loading_ == 0 && onChange) onChange(item->row(), item->column());
  });
  connect(this, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) {
    if (onDoubleClick) onDoubleClick(row, column);
  });
}

void CSheetGrid::SetColumns(const std::vector<GridColumn>& columns) {
  ++loading_;
  setRowCount(0);
  setColumnCount(static_cast<int>(columns.size()));
  bool groups = false;
  for (const GridColumn& c : columns) groups = groups || !c.group.isEmpty();
  for (int j = 0; j < static_cast<int>(columns.size()); ++j) {
    const GridColumn& c = columns[static_cast<std::size_t>(j)];
    auto* head = new QTableWidgetItem(groups ? c.group + QLatin1Char('\n') + c.heading : c.heading);
    head->setData(kGroupRole, c.group);
    head->setData(kHeadingRole, c.heading);
    head->setData(Qt::UserRole, c.editable);
    setHorizontalHeaderItem(j, head);
    setColumnWidth(j, c.width);
    setColumnHidden(j, c.hidden);
  }
  --loading_;
}

QString CSheetGrid::Heading(int column) const {
  const QTableWidgetItem* head = horizontalHeaderItem(column);
  return head ? head->data(kHeadingRole).toString() : QString();
}

QString CSheetGrid::Group(int column) const {
  const QTableWidgetItem* head = horizontalHeaderItem(column);
  return head ? head->data(kGroupRole).toString() : QString();
}

void CSheetGrid::SetHeading(int column, const QString& heading) {
  QTableWidgetItem* head = horizontalHeaderItem(column);
  if (!head) return;
  head->setData(kHeadingRole, heading);
  const QString group = head->data(kGroupRole).toString();
  head->setText(group.isEmpty() ? heading : group + QLatin1Char('\n') + heading);
}

void CSheetGrid::SetRowCount(int rows) {
  ++loading_;
  setRowCount(std::max(rows, 0));
  --loading_;
}

QTableWidgetItem* CSheetGrid::item_at(int row, int column) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return nullptr;
  QTableWidgetItem* it = item(row, column);
  if (!it) {
    it = new QTableWidgetItem;
    const QTableWidgetItem* head = horizontalHeaderItem(column);
    const bool editable = !head || head->data(Qt::UserRole).toBool();
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (editable) flags |= Qt::ItemIsEditable;
    it->setFlags(flags);
    ++loading_;
    setItem(row, column, it);
    --loading_;
  }
  return it;
}

void CSheetGrid::AppendRow(const QStringList& values) {
  const int row = rowCount();
  SetRowCount(row + 1);
  for (int j = 0; j < std::min(static_cast<int>(values.size()), columnCount()); ++j)
    SetText(row, j, values[j]);
}

QString CSheetGrid::Text(int row, int column) const {
  const QTableWidgetItem* it = item(row, column);
  return it ? it->text() : QString();
}

void CSheetGrid::SetText(int row, int column, const QString& text) {
  QTableWidgetItem* it = item_at(row, column);
  if (!it) return;
  ++loading_;
  it->setText(text);
  --loading_;
}

QStringList CSheetGrid::RowTexts(int row) const {
  QStringList out;
  for (int j = 0; j < columnCount(); ++j) out << Text(row, j);
  return out;
}

void CSheetGrid::SetCellOn(int row, int column, bool on) {
  QTableWidgetItem* it = item_at(row, column);
  if (!it) return;
  ++loading_;
  it->setBackground(on ? palette().base() : QBrush(QColor(kOffColour)));
  QFont font = this->font();
  font.setBold(on);
  it->setFont(font);
  --loading_;
}

bool CSheetGrid::IsCellBold(int row, int column) const {
  const QTableWidgetItem* it = item(row, column);
  return it && it->font().bold();
}

QColor CSheetGrid::CellColour(int row, int column) const {
  const QTableWidgetItem* it = item(row, column);
  if (!it || it->background().style() == Qt::NoBrush) return palette().base().color();
  return it->background().color();
}

void CSheetGrid::SetCellLocked(int row, int column) {
  QTableWidgetItem* it = item_at(row, column);
  if (!it) return;
  ++loading_;
  it->setBackground(QColor(kOffColour));
  it->setFlags(it->flags() & ~Qt::ItemIsEditable);
  --loading_;
}

bool CSheetGrid::CanEditCell(int row, int column) const {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
  if (const QTableWidgetItem* it = item(row, column)) return it->flags() & Qt::ItemIsEditable;
  const QTableWidgetItem* head = horizontalHeaderItem(column);
  return !head || head->data(Qt::UserRole).toBool();
}

GridSelection CSheetGrid::GetSelection(GridBlock& block) const {
  const QList<QTableWidgetSelectionRange> ranges = selectedRanges();
  if (ranges.isEmpty()) return GridSelection::None;
  const auto whole_rows = [&] {
    return std::all_of(ranges.begin(), ranges.end(), [&](const auto& r) {
      return r.leftColumn() == 0 && r.rightColumn() == columnCount() - 1;
    });
  };
  const auto whole_columns = [&] {
    return std::all_of(ranges.begin(), ranges.end(), [&](const auto& r) {
      return r.topRow() == 0 && r.bottomRow() == rowCount() - 1;
    });
  };
  // A selection made through the row labels or the column headings.
  if (whole_rows()) return GridSelection::Rows;
  if (whole_columns()) return GridSelection::Columns;
  const QTableWidgetSelectionRange& r = ranges.front();
  block = {r.topRow(), r.leftColumn(), r.bottomRow(), r.rightColumn()};
  return GridSelection::Block;
}

std::vector<int> CSheetGrid::SelectedRows() const {
  std::set<int> rows;
  for (const auto& r : selectedRanges())
    for (int i = r.topRow(); i <= r.bottomRow(); ++i) rows.insert(i);
  return {rows.begin(), rows.end()};
}

std::vector<int> CSheetGrid::SelectedColumns() const {
  std::set<int> columns;
  for (const auto& r : selectedRanges())
    for (int j = r.leftColumn(); j <= r.rightColumn(); ++j) columns.insert(j);
  return {columns.begin(), columns.end()};
}

void CSheetGrid::SelectBlock(int top, int left, int bottom, int right) {
  clearSelection();
  setRangeSelected(QTableWidgetSelectionRange(top, left, bottom, right), true);
}

void CSheetGrid::SelectRows(const std::vector<int>& rows) {
  clearSelection();
  for (int r : rows) selectRow(r);
  if (selectionModel())
    for (int r : rows)
      selectionModel()->select(model()->index(r, 0),
                               QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void CSheetGrid::SelectColumns(const std::vector<int>& columns) {
  clearSelection();
  if (selectionModel())
    for (int c : columns)
      selectionModel()->select(model()->index(0, c),
                               QItemSelectionModel::Select | QItemSelectionModel::Columns);
}

void CSheetGrid::SetCurrent(int row, int column) {
  if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return;
  setCurrentCell(row, column, QItemSelectionModel::NoUpdate);
}

void CSheetGrid::BeginEdit() {
  if (QTableWidgetItem* it = item_at(currentRow(), currentColumn()))
    if (it->flags() & Qt::ItemIsEditable) editItem(it);
}

void CSheetGrid::EndEdit() {
  // Moving the current cell commits an open editor.
  if (state() == QAbstractItemView::EditingState) {
    QModelIndex index = currentIndex();
    setCurrentIndex(QModelIndex());
    setCurrentIndex(index);
  }
}

void CSheetGrid::contextMenuEvent(QContextMenuEvent* event) {
  if (!onContextMenu) return;
  const QPoint p = viewport()->mapFrom(this, event->pos());
  onContextMenu(rowAt(p.y()), columnAt(p.x()), event->globalPos());
}

}  // namespace kvq::sheets
