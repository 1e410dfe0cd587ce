/*
 * Shows a GridSource in a table view without storing any cell. Model turns the view's questions
 * into calls on the grid's source_, and Delegate builds the line edit for a cell and hands its
 * text back through Model::setData to the source. Both look source_ up through the grid at each
 * call, so a new or dropped source counts at once. editor_ ties delegate and grid together:
 * createEditor sets it, and EndEdit or the destruction of the edit clears it. A source that
 * changes by itself has to be followed by Reload, RowsInserted, RowsRemoved or Refresh, or the
 * view keeps its old picture.
 */
#include "sheets/data_grid.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <vector>

namespace kvq::sheets {

class DataGrid::Model : public QAbstractTableModel {
 public:
  explicit Model(DataGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

  // A valid parent asks for the children of a cell. A table has none, so the answer is 0, as it is
  // without a source.
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() || !src() ? 0 : src()->RowCount();
  }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() || !src() ? 0 : src()->ColumnCount();
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!src() || !index.isValid()) return {};
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        return src()->Text(index.row(), index.column());
      case Qt::BackgroundRole: {
        const QColor c = src()->Background(index.row(), index.column());
        // An empty QVariant leaves the background to the view's own style, so an invalid colour
        // must not be passed on wrapped in a variant.
        return c.isValid() ? QVariant(c) : QVariant();
      }
      case Qt::FontRole:
        return src()->UsesDataFont(index.column()) ? QVariant(DataFont()) : QVariant();
      case Qt::TextAlignmentRole:
        return src()->IsNumeric(index.column())
                   ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter))
                   : QVariant(int(Qt::AlignLeft | Qt::AlignVCenter));
      default:
        return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (role != Qt::DisplayRole || !src()) return QAbstractTableModel::headerData(section, o, role);
    if (o == Qt::Horizontal) return src()->Heading(section);
    // Rows count from 0 in the model and from 1 in the header: section 0 is shown as 1.
    return section + 1;
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // The view and BeginEdit both go by this flag, so a refusal by CanEdit stops an edit before
    // any editor exists.
    if (src() && src()->CanEdit(index.row(), index.column())) f |= Qt::ItemIsEditable;
    return f;
  }
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role != Qt::EditRole || !src()) return false;
    src()->SetText(index.row(), index.column(), value.toString());
    // Sent after SetText, so that the repaint asks the source again and shows what it kept, not
    // what was typed.
    emit dataChanged(index, index);
    return true;
  }
  void reset() {
    beginResetModel();
    endResetModel();
  }
  void inserted(int first, int count) {
    // Qt takes the last row inclusively: first 5 and count 3 give rows 5 to 7. A count of 0 would
    // put the last row before the first, so RowsInserted and RowsRemoved pass on positive counts
    // only.
    beginInsertRows({}, first, first + count - 1);
    endInsertRows();
  }
  void removed(int first, int count) {
    beginRemoveRows({}, first, first + count - 1);
    endRemoveRows();
  }
  void refresh() {
    // Without rows or columns there is no corner cell to name, so only the headings are announced.
    if (rowCount({}) > 0 && columnCount({}) > 0)
      emit dataChanged(index(0, 0), index(rowCount({}) - 1, columnCount({}) - 1));
    emit headerDataChanged(Qt::Horizontal, 0, std::max(columnCount({}) - 1, 0));
  }

 private:
  GridSource* src() const { return grid_->source_; }
  DataGrid* grid_;
};

// The cell editor: a line edit limited to the cell's length that asks the
// source about every typed character.
class DataGrid::Delegate : public QStyledItemDelegate {
 public:
  explicit Delegate(DataGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    GridSource* src = grid_->source_;
    if (!src || !src->CanEdit(index.row(), index.column())) return nullptr;
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    const int limit = src->MaxLength(index.row(), index.column());
    // A limit of 0 means none for the source but would let nothing be typed in a QLineEdit, so it
    // becomes 32767, the line edit's own default.
    edit->setMaxLength(limit > 0 ? limit : 32767);
    if (src->UsesDataFont(index.column())) edit->setFont(DataFont());
    // The event filter is given the edit but no index, so the edit carries its cell along as
    // properties.
    edit->setProperty("kvq_row", index.row());
    edit->setProperty("kvq_column", index.column());
    // createEditor is const in Qt, while an event filter has to be a non-const object.
    edit->installEventFilter(const_cast<Delegate*>(this));
    DataGrid* grid = grid_;
    connect(edit, &QLineEdit::cursorPositionChanged, grid,
            [grid](int, int now) { emit grid->CaretColumn(now + 1); });
    // Qt deletes a closed edit later, when editor_ may already hold the next one. The comparison
    // keeps the late signal of the old edit from clearing the new one.
    connect(edit, &QObject::destroyed, grid, [grid, edit] {
      if (grid->editor_ == edit) grid->editor_ = nullptr;
    });
    grid_->editor_ = edit;
    return edit;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    auto* edit = static_cast<QLineEdit*>(editor);
    const QString text = index.data(Qt::EditRole).toString();
    // A text longer than the cell takes is shown whole until it is edited.
    if (text.size() > edit->maxLength()) edit->setMaxLength(text.size());
    // QLineEdit cuts a text to its maximum length, so the limit has to be raised first: a text of
    // 12 characters in a cell that takes 8 raises it to 12.
    edit->setText(text);
  }

  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
  }

 protected:
  // Puts each typed printable character to the source before the line edit sees it. Backspace,
  // Enter and combinations with Ctrl or Alt skip the question. A refused character is swallowed by
  // returning true and reported with CharRefused; the rest goes to the base class, which handles
  // the keys that end an edit.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      const QString text = key->text();
      GridSource* src = grid_->source_;
      const int row = object->property("kvq_row").toInt();
      const int column = object->property("kvq_column").toInt();
      if (src && text.size() == 1 && text[0].isPrint() &&
          !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
          !src->AcceptChar(row, column, text[0])) {
        emit grid_->CharRefused();
        return true;
      }
    }
    return QStyledItemDelegate::eventFilter(object, event);
  }

 private:
  DataGrid* grid_;
};

DataGrid::DataGrid(QWidget* parent) : QTableView(parent), model_(new Model(this)) {
  // The view owns neither its model nor its delegate; both are deleted as children of the grid.
  setModel(model_);
  setItemDelegate(new Delegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  setWordWrap(false);
  // Rows of one height, so that a view over a million rows lays out at once.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
  horizontalHeader()->setHighlightSections(false);
  // setModel creates the selection model, so this connection has to come after it.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& now, const QModelIndex&) {
            emit CurrentCellChanged(now.isValid() ? now.row() : -1,
                                    now.isValid() ? now.column() : -1);
          });
}

DataGrid::~DataGrid() {
  // Cell editors (also those closed but not yet deleted) go with the
  // viewport, after this object has stopped being a grid: their signals must
  // not reach the grid any more.
  for (QLineEdit* edit : viewport()->findChildren<QLineEdit*>())
    QObject::disconnect(edit, nullptr, this, nullptr);
}

QFont DataGrid::DataFont() {
  QFont font(QStringLiteral("Courier New"), 10);
  // Where Courier New is not installed, the hint makes Qt look for another typewriter face.
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setWeight(QFont::Normal);
  return font;
}

void DataGrid::SetSource(GridSource* source) {
  source_ = source;
  Reload();
}

void DataGrid::DropSource() {
  // Cleared before the reset, so that whatever the view asks during it is answered with an empty
  // table and not by the old source.
  source_ = nullptr;
  model_->reset();
}

void DataGrid::Reload() {
  EndEdit();
  // The columns keep their widths while their number stays.
  std::vector<int> widths;
  for (int c = 0; c < model_->columnCount({}); ++c) widths.push_back(columnWidth(c));
  model_->reset();
  if (static_cast<int>(widths.size()) == model_->columnCount({}))
    for (int c = 0; c < static_cast<int>(widths.size()); ++c) setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  // Taller headings for two-line texts.
  bool two_lines = false;
  if (source_)
    for (int c = 0; c < source_->ColumnCount(); ++c)
      two_lines = two_lines || source_->Heading(c).contains(QLatin1Char('\n'));
  // A font height of 16 gives 40 pixels for two lines; 0 hands the height back to the header's own
  // size.
  horizontalHeader()->setMinimumHeight(two_lines ? 2 * fontMetrics().height() + 8 : 0);
}

void DataGrid::RowsInserted(int first, int count) {
  if (count > 0) model_->inserted(first, count);
}

void DataGrid::RowsRemoved(int first, int count) {
  if (count > 0) model_->removed(first, count);
}

void DataGrid::Refresh() { model_->refresh(); }

int DataGrid::CurrentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
int DataGrid::CurrentColumn() const {
  return currentIndex().isValid() ? currentIndex().column() : -1;
}

void DataGrid::SetCurrentCell(int row, int column) {
  const QModelIndex index = model_->index(row, column);
  // A row or column outside the table gives an invalid index, and the current cell then stays
  // where it is.
  if (!index.isValid()) return;
  setCurrentIndex(index);
}

bool DataGrid::BeginEdit() {
  const QModelIndex index = currentIndex();
  if (!index.isValid() || !(model_->flags(index) & Qt::ItemIsEditable)) return false;
  edit(index);
  // edit() returns nothing, so success is read from editor_, which the delegate's createEditor has
  // set by now.
  return editor_ != nullptr;
}

void DataGrid::EndEdit() {
  if (!editor_) return;
  // The commit comes before the close, since closing alone would drop the text. The edit itself is
  // deleted later, so editor_ is cleared here by hand and a second EndEdit does nothing.
  QLineEdit* editor = editor_;
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
  editor_ = nullptr;
}

// rowAt gives -1 when no row lies at the top, as in an empty grid; callers get 0 then.
int DataGrid::FirstVisibleRow() const { return std::max(rowAt(0), 0); }

void DataGrid::SetFirstVisibleRow(int row) {
  if (row < 0 || row >= model_->rowCount({})) return;
  scrollTo(model_->index(row, 0), QAbstractItemView::PositionAtTop);
}

void DataGrid::MakeVisible(int row, int column) {
  const QModelIndex index = model_->index(row, column);
  if (index.isValid()) scrollTo(index);
}

}  // namespace kvq::sheets
