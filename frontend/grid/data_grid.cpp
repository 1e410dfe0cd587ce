/*
 * Implements a table view on QTableView that keeps its own rows, selection and edit rules, with
 * small facade objects through which pages read and change it. GridModel holds the column set-up,
 * the cell styles and the rows, which are either stored or asked from a callback and cached. Mouse
 * input on cells and headings meets in cell_press, which emits the click signals first and then
 * changes the selected rows, columns or block that the delegate paints. An edit runs from edit()
 * through createEditor to commitData and closeEditor, and a refused text keeps the editor open and
 * the current cell where it was. Methods that remove rows or columns end a running edit and drop
 * selections whose indexes would no longer fit, so new ones need the same order.
 */
#include "grid/data_grid.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "grid/grid_format.h"
#include "model/text_number.h"
#include "platform/prompts.h"

namespace kvq::grid {

namespace {

// Virtual rows kept at most before the window is dropped and asked again.
constexpr std::size_t kRowWindow = 512;
// Pixels on either side of a section edge that count as the grid line.
constexpr int kLineSlack = 3;

// Packs row and column into one map key, row in the high half: row 2, column 3 gives
// 0x0000000200000003. Both go through quint32 first, since a negative column would otherwise be
// sign-extended and overwrite the row bits.
quint64 cell_key(int row, int col) {
  return (static_cast<quint64>(static_cast<quint32>(row)) << 32) | static_cast<quint32>(col);
}
// Undoes cell_key; the shift and the mask must stay in step with the layout used there.
int key_row(quint64 key) { return static_cast<int>(key >> 32); }
int key_col(quint64 key) { return static_cast<int>(key & 0xffffffffu); }

// The bits combine, so Ctrl with Shift sets both masks and the receivers have to test them with &
// and not with ==. ClickAt does the reverse mapping when it builds an event.
int shift_state(Qt::KeyboardModifiers mods) {
  int s = 0;
  if (mods & Qt::ShiftModifier) s |= kShiftMask;
  if (mods & Qt::ControlModifier) s |= kCtrlMask;
  if (mods & Qt::AltModifier) s |= kAltMask;
  return s;
}

// The key code a key event reports: letters and digits as upper-case
// characters, the keys the pages look at by their codes.
int key_code(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Shift: return kKeyShift;
    case Qt::Key_Control: return kKeyControl;
    case Qt::Key_Alt: return kKeyAlt;
    case Qt::Key_Backspace: return kKeyBack;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return kKeyTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyReturn;
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    // Qt gives letters and digits the code of the upper-case character, so "a" and "A" both report
    // 65 here; the Shift flag travels separately in shift_state.
    default: return e->key() & 0xffff;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The table model: columns, rows (stored or virtual) and cell attributes.

struct CellStyle {
  // An unset member means "not styled here": the background then falls back to the grid's colour,
  // and the font to the column's and after that to the grid's.
  std::optional<QColor> back;
  std::optional<QFont> font;
};

// Keeps two kinds of rows behind one interface. In stored mode data_ has exactly rows_ entries; in
// virtual mode data_ is empty and rows come from source_ through cache_. The facade objects read
// cols_ and rows_ directly, so code that changes an entry of cols_ has to call column_changed
// afterwards, or the view keeps showing the old set-up.
class GridModel : public QAbstractTableModel {
 public:
  explicit GridModel(CDataGrid* grid) : QAbstractTableModel(grid), grid_(grid) {}

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(cols_.size());
  }

  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const int r = index.row(), c = index.column();
    const GridColumn& col = cols_[c];
    switch (role) {
      case Qt::DisplayRole: return ValueText(value(r, c), col.dataType, col.format);
      case Qt::EditRole: return edit_text(r, c);
      case Qt::FontRole: {
        const CellStyle* s = style(r, c);
        if (s && s->font) return *s->font;
        if (col.font) return *col.font;
        return {};
      }
      case Qt::BackgroundRole: {
        // A brush is returned for unstyled cells too, so the grid's own colour is used in place of
        // the palette's.
        const CellStyle* s = style(r, c);
        return QBrush(s && s->back ? *s->back : grid_->BackColor());
      }
      case Qt::TextAlignmentRole: {
        // A negative dataAlign means automatic: text columns align left, the other types right.
        int align = col.dataAlign;
        if (align < 0) align = col.dataType == kTypeText ? kAlignLeft : kAlignRight;
        const Qt::Alignment h = align == kAlignCenter  ? Qt::AlignHCenter
                                : align == kAlignRight ? Qt::AlignRight
                                                       : Qt::AlignLeft;
        return static_cast<int>(h | Qt::AlignVCenter);
      }
      default: return {};
    }
  }

  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Vertical) {
      // Row labels count from 1 while the model counts from 0, so row 0 is labelled 1.
      if (role == Qt::DisplayRole) return section + 1;
      return {};
    }
    if (section < 0 || section >= columnCount()) return {};
    const GridColumn& col = cols_[section];
    if (role == Qt::DisplayRole) return col.heading;
    if (role == Qt::TextAlignmentRole)
      return static_cast<int>(
          (col.headAlign == kAlignCenter   ? Qt::AlignHCenter
           : col.headAlign == kAlignRight ? Qt::AlignRight
                                          : Qt::AlignLeft) |
          Qt::AlignVCenter);
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (Editable(index.column())) f |= Qt::ItemIsEditable;
    return f;
  }

  bool Editable(int col) const {
    return col >= 0 && col < columnCount() && !cols_[col].locked &&
           cols_[col].dataEdit == kEditEditable;
  }

  // --- values

  QVariant value(int r, int c) const {
    // Out-of-range cells read as an empty QVariant, and so does a cell past the end of a short
    // row. Rows may therefore hold fewer values than there are columns. The result is a copy,
    // because the row it comes from may leave the cache on the next fetch.
    if (r < 0 || r >= rows_ || c < 0 || c >= columnCount()) return {};
    const QVariantList& row = virtual_ ? fetch(r) : data_[r];
    return c < row.size() ? row[c] : QVariant();
  }

  // Gives the text an editor starts with, which ignores the column's display format. A
  // floating-point value in a kTypeLong column is rounded to a whole number, so 2.6 is offered as
  // "3". commitData also compares against this text to tell whether the user changed anything.
  QString edit_text(int r, int c) const {
    const QVariant v = value(r, c);
    if (v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Double)
      return cols_[c].dataType == kTypeLong ? QString::number(std::lround(v.toDouble()))
                                            : ShortReal(v.toFloat());
    return v.toString();
  }

  void set_value(int r, int c, const QVariant& v, bool notify = true) {
    if (r < 0 || r >= rows_ || c < 0 || c >= columnCount()) return;
    // For a virtual row the write goes into the cached copy and not to the row source. It is
    // visible until the cache is cleared, after which the source's answer shows again.
    QVariantList& row = virtual_ ? fetch(r) : data_[r];
    // Short rows grow on demand; the gap up to column c is filled with empty values.
    if (row.size() <= c) row.resize(c + 1);
    row[c] = v;
    if (notify) emit dataChanged(index(r, c), index(r, c));
  }

  // The typed text of an edit, converted by the column's type (the text was
  // checked before).
  void set_from_edit(int r, int c, const QString& text) {
    // Real columns store a float and kTypeLong columns an integer, so later reads need no parsing.
    // Text that does not convert is stored as an empty QVariant, while other column types keep the
    // text as typed.
    const int type = cols_[c].dataType;
    QVariant v = text;
    if (type == kTypeReal) {
      const auto r = model::ReadReal(text.toStdString(), model::kTypedValue);
      v = r.ok ? QVariant(static_cast<float>(r.value)) : QVariant();
    } else if (type == kTypeLong) {
      const auto r = model::ReadInt(text.toStdString(), model::kTypedValue);
      v = r.ok ? QVariant(r.value) : QVariant();
    }
    set_value(r, c, v);
  }

  // Returns the cached row or asks the source for it. It is const because data() has to call it,
  // hence the mutable cache and counter. When 512 rows are held, the next row not among them drops
  // the whole window before it is added. A returned reference is thus good only until the next
  // fetch or clear and must not be kept.
  QVariantList& fetch(int r) const {
    auto it = cache_.find(r);
    if (it != cache_.end()) return it->second;
    if (cache_.size() >= kRowWindow) cache_.clear();
    QVariantList values;
    if (source_) source_(r, values);
    ++requests_;
    return cache_.emplace(r, std::move(values)).first->second;
  }

  // --- rows

  void insert_rows(int at, int n, const QVariantList& values) {
    if (n <= 0) return;
    // Qt needs the begin and end calls around the change so that views and indexes follow it;
    // data_, rows_ and the styles must all be updated between them.
    beginInsertRows({}, at, at + n - 1);
    if (!virtual_) data_.insert(data_.begin() + at, n, values);
    // Cached rows are keyed by row number, and the numbers behind the insertion point no longer
    // match, so the whole cache goes.
    cache_.clear();
    rows_ += n;
    shift_styles_rows(at, n);
    endInsertRows();
  }

  void remove_rows(int at, int n) {
    if (n <= 0) return;
    beginRemoveRows({}, at, at + n - 1);
    if (!virtual_) data_.erase(data_.begin() + at, data_.begin() + at + n);
    cache_.clear();
    rows_ -= n;
    // Styles of the removed rows must go before the others are shifted, or a moved style would
    // meet an old one under the same key. Removing rows 2 and 3 first erases their styles, and
    // then the style of row 5 moves to row 3.
    for (auto it = styles_.begin(); it != styles_.end();) {
      const int r = key_row(it->first);
      if (r >= at && r < at + n) it = styles_.erase(it);
      else ++it;
    }
    shift_styles_rows(at + n, -n);
    endRemoveRows();
  }

  // Switches between stored and virtual rows and starts afresh: values, cache and cell styles are
  // all dropped, while the columns stay. The source is used only when the rows are virtual.
  void reset_rows(int count, bool is_virtual, RowSource source) {
    beginResetModel();
    virtual_ = is_virtual;
    source_ = std::move(source);
    data_.clear();
    if (!virtual_) data_.resize(count);
    cache_.clear();
    rows_ = count;
    styles_.clear();
    endResetModel();
  }

  // Clears the cache before announcing the change, so that the repaint asks the source again. The
  // row count, the styles and the stored values stay as they are.
  void refresh() {
    cache_.clear();
    if (rows_ > 0 && columnCount() > 0)
      emit dataChanged(index(0, 0), index(rows_ - 1, columnCount() - 1));
  }

  // --- columns

  void insert_column(int at) {
    beginInsertColumns({}, at, at);
    cols_.insert(cols_.begin() + at, GridColumn());
    // Only rows long enough to have a value at this position need a gap. Shorter ones already read
    // as empty there.
    for (QVariantList& row : data_)
      if (row.size() > at) row.insert(at, QVariant());
    for (auto& [r, values] : cache_)
      if (values.size() > at) values.insert(at, QVariant());
    // Styles follow their columns: inserting at 2 moves a style of column 2 to column 3 and leaves
    // column 1 alone.
    remap_styles([at](int r, int c) { return std::pair{r, c >= at ? c + 1 : c}; });
    endInsertColumns();
  }

  void remove_columns_from(int at) {
    const int n = columnCount();
    if (at >= n) return;
    beginRemoveColumns({}, at, n - 1);
    cols_.resize(at);
    for (QVariantList& row : data_)
      if (row.size() > at) row.resize(at);
    cache_.clear();
    // Column -1 marks a style for removal, as remap_styles keeps only keys with a row and column
    // of at least 0.
    remap_styles([at](int r, int c) { return std::pair{r, c >= at ? -1 : c}; });
    endRemoveColumns();
  }

  void column_changed(int c) {
    emit headerDataChanged(Qt::Horizontal, c, c);
    if (rows_ > 0) emit dataChanged(index(0, c), index(rows_ - 1, c));
  }

  // --- cell attributes

  const CellStyle* style(int r, int c) const {
    // Painting asks this several times for each cell, so a grid without styles answers before any
    // key is built or looked up. The pointer stays good only until the styles are next changed or
    // remapped.
    if (styles_.empty()) return nullptr;
    const auto it = styles_.find(cell_key(r, c));
    return it == styles_.end() ? nullptr : &it->second;
  }
  // Creates the entry when there is none. Callers check the range first, since a style stored
  // outside the grid would later appear on a row or column added there.
  CellStyle& style_for(int r, int c) { return styles_[cell_key(r, c)]; }
  void cell_changed(int r, int c) { emit dataChanged(index(r, c), index(r, c)); }

  std::vector<GridColumn> cols_;
  int rows_ = 0;
  bool virtual_ = false;
  mutable long long requests_ = 0;

 private:
  void shift_styles_rows(int from, int delta) {
    remap_styles([from, delta](int r, int c) { return std::pair{r >= from ? r + delta : r, c}; });
  }
  // Rebuilds the style map under new keys, with f giving the new row and column for each old pair.
  // A second map is needed because changing keys in place could overwrite entries not yet visited.
  // f must not send two kept cells to the same place, as emplace keeps only the first.
  template <class F>
  void remap_styles(F f) {
    if (styles_.empty()) return;
    std::unordered_map<quint64, CellStyle> moved;
    for (auto& [key, s] : styles_) {
      const auto [r, c] = f(key_row(key), key_col(key));
      if (r >= 0 && c >= 0) moved.emplace(cell_key(r, c), std::move(s));
    }
    styles_.swap(moved);
  }

  CDataGrid* grid_;
  std::vector<QVariantList> data_;
  RowSource source_;
  mutable std::unordered_map<int, QVariantList> cache_;
  std::unordered_map<quint64, CellStyle> styles_;
};

// ---------------------------------------------------------------------------
// The column headings: a band of group texts above the headings when a
// column has one; neighbouring columns with the same group text share it.

class GridHeader : public QHeaderView {
 public:
  GridHeader(CDataGrid* grid) : QHeaderView(Qt::Horizontal, grid), grid_(grid) {}

  // A height of 0 means no request, and sizeHint then uses the text alone.
  void SetKitHeight(double h) {
    kit_height_ = h;
    updateGeometry();
  }
  double KitHeight() const { return kit_height_; }

  bool HasBand() const {
    for (const GridColumn& c : cols())
      if (!c.group.isEmpty()) return true;
    return false;
  }

  QSize sizeHint() const override {
    QSize s = QHeaderView::sizeHint();
    const int line = fontMetrics().height();
    // The tallest column decides for all of them. A heading with one line break and a group text
    // needs 1 + 1 + 1 = 3 lines, so with a font height of 16 the hint is at least 3 * 16 + 8 = 56
    // pixels.
    int lines = 1;
    for (const GridColumn& c : cols())
      lines = std::max<int>(lines, 1 + static_cast<int>(c.heading.count(QLatin1Char('\n'))) +
                                       (c.group.isEmpty() ? 0 : 1));
    int h = std::max(s.height(), lines * line + 8);
    // The requested height is scaled by 4/3, so 30 asks for 40 pixels. It can raise the height but
    // never cut off text that needs more.
    if (kit_height_ > 0) h = std::max(h, static_cast<int>(std::lround(kit_height_ * 4.0 / 3.0)));
    s.setHeight(h);
    return s;
  }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logical) const override {
    const auto& c = cols();
    if (logical < 0 || logical >= static_cast<int>(c.size()) || c[logical].group.isEmpty()) {
      QHeaderView::paintSection(painter, rect, logical);
      return;
    }
    const QString& group = c[logical].group;
    // Finds the run of visible neighbours with the same group text. A hidden column ends the run,
    // even when the column beyond it has the same text.
    int first = logical, last = logical;
    while (first > 0 && c[first - 1].group == group && !isSectionHidden(first - 1)) --first;
    while (last + 1 < static_cast<int>(c.size()) && c[last + 1].group == group &&
           !isSectionHidden(last + 1))
      ++last;
    const int band = rect.height() / 2;
    const int left = sectionViewportPosition(first);
    const int right = sectionViewportPosition(last) + sectionSize(last);
    QStyleOptionHeader opt;
    initStyleOption(&opt);
    // Each section draws the band of the whole run but is clipped to its own rectangle. With three
    // columns of 50 pixels from x = 100, all three draw the band from 100 to 250 and show their
    // own 50 pixels of it. The text is thus centred over the run, whichever section is repainted
    // alone.
    opt.rect = QRect(left, rect.top(), right - left, band);
    opt.text = group;
    opt.textAlignment = Qt::AlignCenter;
    opt.section = logical;
    painter->save();
    painter->setClipRect(rect);
    style()->drawControl(QStyle::CE_Header, &opt, painter, this);
    painter->restore();
    // The column's own heading gets the rest of the height below the band.
    QHeaderView::paintSection(painter, rect.adjusted(0, band, 0, 0), logical);
  }

 private:
  const std::vector<GridColumn>& cols() const { return grid_->Model()->cols_; }
  CDataGrid* grid_;
  double kit_height_ = 0;
};

// ---------------------------------------------------------------------------
// The cell editor and the painting of the grid's own selection.

class GridDelegate : public QStyledItemDelegate {
 public:
  explicit GridDelegate(CDataGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex& index) const override {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    const GridColumn& col = grid_->Model()->cols_[index.column()];
    // A limit set through SetEditLimit wins over the column's dataLen, which counts for text
    // columns only. With neither above 0 the editor keeps QLineEdit's own limit.
    int limit = grid_->edit_limit_;
    if (limit <= 0 && col.dataType == kTypeText) limit = col.dataLen;
    if (limit > 0) edit->setMaxLength(limit);
    const QVariant font = index.data(Qt::FontRole);
    if (font.isValid()) edit->setFont(font.value<QFont>());
    // The filter lets the grid report the editor's keys and its loss of focus. The three
    // assignments after it tell the grid which cell is being edited; commitData, closeEditor and
    // the filter all rely on them, so they must be set together.
    edit->installEventFilter(grid_);
    grid_->editor_ = edit;
    grid_->edit_row_ = index.row();
    grid_->edit_col_ = index.column();
    return edit;
  }

  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
      edit->setText(index.data(Qt::EditRole).toString());
      edit->selectAll();
    }
  }

  // The grid stores edits itself (CDataGrid::commitData).
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Qt's own selection is switched off, so the selected state has to come from the grid. It is
    // also cleared explicitly, which leaves CellSelected as the only authority for how a cell is
    // painted.
    if (grid_->CellSelected(index.row(), index.column()))
      option->state |= QStyle::State_Selected;
    else
      option->state &= ~QStyle::State_Selected;
  }

 private:
  CDataGrid* grid_;
};

// ---------------------------------------------------------------------------
// The grid.

QSize CDataGrid::sizeHint() const {
  // The width follows the visible columns between 360 and 760 pixels, while the height is a fixed
  // eight rows plus headings and scroll bar, however many rows there are.
  constexpr int kRowsShown = 8, kMinWidth = 360, kMaxWidth = 760;
  int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
  if (!verticalHeader()->isHidden()) width += verticalHeader()->sizeHint().width();
  for (int c = 0; c < horizontalHeader()->count(); ++c)
    if (!isColumnHidden(c)) width += columnWidth(c);
  int height = 2 * frameWidth() + horizontalScrollBar()->sizeHint().height() +
               kRowsShown * verticalHeader()->defaultSectionSize();
  if (!horizontalHeader()->isHidden()) height += horizontalHeader()->sizeHint().height();
  return {std::clamp(width, kMinWidth, kMaxWidth), height};
}

CDataGrid::CDataGrid(QWidget* parent) : QTableView(parent) {
  // The model must exist before the heading and the delegate, because both reach the columns
  // through the grid's model.
  model_ = new GridModel(this);
  setModel(model_);
  header_ = new GridHeader(this);
  setHorizontalHeader(header_);
  header_->setHighlightSections(false);
  header_->setSectionsClickable(false);
  delegate_ = new GridDelegate(this);
  setItemDelegate(delegate_);
  // Rows, columns and block are kept in the grid's own members, so Qt must not select anything
  // beside them.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed);
  // Scrolling by item makes the scroll bar's value a row number, which SetFirstVisible depends on.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setWordWrap(false);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setHighlightSections(false);
  verticalHeader()->setSectionsClickable(false);
  // Mouse events on the headings go to the header's viewports, so eventFilter has to watch those
  // and not the header views themselves.
  header_->viewport()->installEventFilter(this);
  verticalHeader()->viewport()->installEventFilter(this);
  back_color_ = palette().color(QPalette::Base);
  // The grid's size follows its columns.
  connect(header_, &QHeaderView::sectionResized, this, [this] { updateGeometry(); });
  connect(header_, &QHeaderView::sectionCountChanged, this, [this] { updateGeometry(); });
}

CDataGrid::~CDataGrid() {
  // Cell editors (also those closed but not yet deleted) go with the
  // viewport, after this object has stopped being a grid: from here on they
  // report nothing to it.
  for (QLineEdit* edit : viewport()->findChildren<QLineEdit*>()) {
    edit->removeEventFilter(this);
    QObject::disconnect(edit, nullptr, this, nullptr);
  }
}

void CDataGrid::SetGridFont(const QFont& f) {
  setFont(f);
  verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 6);
}

void CDataGrid::SetBackColor(const QColor& color) {
  back_color_ = color;
  viewport()->update();
}

void CDataGrid::Reset() {
  // The edit ends first, while the cell it belongs to still exists in the model.
  end_edit();
  sel_rows_.clear();
  sel_cols_.clear();
  block_.reset();
  model_->remove_columns_from(0);
  model_->reset_rows(0, false, {});
  header_->SetKitHeight(0);
  updateGeometries();
}

void CDataGrid::SetVirtualRows(int count, RowSource source) {
  end_edit();
  sel_rows_.clear();
  block_.reset();
  model_->reset_rows(std::max(0, count), true, std::move(source));
}

bool CDataGrid::IsVirtual() const { return model_->virtual_; }

// Sets the row count of a virtual grid and has its rows asked again, keeping the scroll position,
// the current cell and whatever part of the selection still fits. A stored grid is passed on to
// RowSet().SetCount, which in turn sends virtual grids here; the tests of virtual_ on both sides
// keep the two from calling each other without end.
void CDataGrid::VMReady(int count) {
  count = std::max(0, count);
  const QModelIndex current = currentIndex();
  if (!model_->virtual_) {
    RowSet().SetCount(count);
    return;
  }
  const int first = RowSet().FirstVisible();
  // Only the count changes: rows are inserted or removed at the end, so the
  // view keeps its place and nothing is copied.
  if (count > model_->rows_) {
    model_->insert_rows(model_->rows_, count - model_->rows_, {});
  } else if (count < model_->rows_) {
    model_->remove_rows(count, model_->rows_ - count);
  }
  // Needed even when the count is unchanged, since the contents behind the rows may have changed.
  model_->refresh();
  // Selected rows past the end are dropped one by one: with a new count of 10, rows 8 and 9 stay
  // and 10 and 12 go. A block that reaches past the end is dropped as a whole and not shortened.
  sel_rows_.erase(sel_rows_.lower_bound(count), sel_rows_.end());
  if (block_ && block_->bottom >= count) block_.reset();
  if (current.isValid() && current.row() < count && currentIndex() != current)
    setCurrentIndex(model_->index(current.row(), current.column()));
  if (first >= 0) RowSet().SetFirstVisible(std::min(first, std::max(0, count - 1)));
}

void CDataGrid::RefreshRows() { model_->refresh(); }

long long CDataGrid::RowRequests() const { return model_->requests_; }

void CDataGrid::SetRowLabelsVisible(bool visible) { verticalHeader()->setVisible(visible); }

void CDataGrid::SetCornerText(const QString& text) {
  corner_text_ = text;
  // The label is found by its object name, so repeated calls change the text of one label and do
  // not stack new ones.
  auto* label = findChild<QLabel*>(QStringLiteral("GridCorner"));
  if (!label) {
    label = new QLabel(this);
    label->setObjectName(QStringLiteral("GridCorner"));
    label->setAlignment(Qt::AlignCenter);
    // Clicks on the corner pass through the label to what lies below it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  label->setText(text);
  place_corner();
}

void CDataGrid::place_corner() {
  auto* label = findChild<QLabel*>(QStringLiteral("GridCorner"));
  // Layout updates can come before any corner text was set, and then there is nothing to place.
  if (!label) return;
  label->setGeometry(frameWidth(), frameWidth(), verticalHeader()->width(),
                     horizontalHeader()->height());
  label->setVisible(!corner_text_.isEmpty());
  label->raise();
}

void CDataGrid::updateGeometries() {
  QTableView::updateGeometries();
  // The corner follows the row labels' width and the headings' height.
  place_corner();
}

// A cell counts as selected when its row, its column or the block covers it.
bool CDataGrid::CellSelected(int row, int col) const {
  if (sel_rows_.count(row) || sel_cols_.count(col)) return true;
  return block_ && block_->Contains(row, col);
}

// Qt knows nothing of this selection, so each change has to ask for the repaint itself.
void CDataGrid::selection_changed() { viewport()->update(); }

// --- columns in the view

void CDataGrid::apply_column_view(int col) {
  if (col < 0 || col >= model_->columnCount()) return;
  const GridColumn& c = model_->cols_[col];
  setColumnHidden(col, c.hidden);
  // A width of 0 or less means none was set, and the view's present width stays.
  if (c.width > 0) setColumnWidth(col, static_cast<int>(std::lround(c.width)));
}

void CDataGrid::apply_all_columns() {
  for (int c = 0; c < model_->columnCount(); ++c) apply_column_view(c);
}

// --- mouse

int CDataGrid::area_at_viewport(const QPoint& pos, int& row, int& col) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) {
    row = col = -1;
    return kAreaNowhere;
  }
  row = index.row();
  col = index.column();
  return kAreaCell;
}

void CDataGrid::mousePressEvent(QMouseEvent* event) {
  int row = -1, col = -1;
  const int area = area_at_viewport(event->position().toPoint(), row, col);
  // Taking the focus makes an open editor commit before the click is handled. The test below
  // depends on this order, as last_refusal_ is filled in during that commit.
  setFocus(Qt::MouseFocusReason);
  // The edit the focus left refused its text, and said so: the press goes no
  // further, and the editor stays on its cell.
  if (editor_ && last_refusal_.pending) {
    event->accept();
    return;
  }
  cell_press(row, col, area, event->button(), shift_state(event->modifiers()), false);
  event->accept();
}

// The common end of presses on cells, headings and empty space. The signal goes out before the
// selection changes, so a handler still sees the old selection. Right clicks only report and leave
// the selection as it is. A left double click on a cell also tries to open the editor.
void CDataGrid::cell_press(int row, int col, int area, Qt::MouseButton button, int shift,
                           bool dbl) {
  if (button == Qt::RightButton) {
    if (dbl) emit RtDblClick(row, col, area);
    else emit RtClick(row, col, area);
    return;
  }
  if (button != Qt::LeftButton) return;
  if (dbl) {
    emit LfDblClick(row, col, area);
    if (area == kAreaCell) edit(model_->index(row, col), DoubleClicked, nullptr);
    return;
  }
  emit LfClick(row, col, area);
  // A click on empty space clears the selected rows and columns but leaves the block as it is.
  if (area == kAreaNowhere) {
    sel_rows_.clear();
    sel_cols_.clear();
    selection_changed();
  }
  if (area != kAreaCell) return;
  // The current cell moves first, because the move can be turned back when the edit of the old
  // cell refuses to end. The selection may change only after that has been ruled out.
  setCurrentIndex(model_->index(row, col));
  if (currentIndex() != model_->index(row, col)) return;  // an edit refused to end
  sel_rows_.clear();
  sel_cols_.clear();
  if (block_sel_type_ != kSelectNone) {
    if ((shift & kShiftMask) && block_) {
      extend_block(row, col);
    } else {
      block_anchor_row_ = row;
      block_anchor_col_ = col;
      set_block({row, col, row, col}, true);
    }
    dragging_block_ = true;
  }
  selection_changed();
}

// Grows the block from its top left corner and not from its last clicked cell. With a block from
// (2,1) to (4,3), a Shift click on (6,2) gives (2,1) to (6,2): the right edge moves in from 3 to
// 2.
void CDataGrid::extend_block(int row, int col) {
  if (!block_ || block_anchor_row_ < 0) {
    block_anchor_row_ = row;
    block_anchor_col_ = col;
  }
  const int ar = block_ ? block_->top : block_anchor_row_;
  const int ac = block_ ? block_->left : block_anchor_col_;
  set_block({std::min(ar, row), std::min(ac, col), std::max(ar, row), std::max(ac, col)}, true);
}

// With veto set, as for mouse selections, the selection type and the BeforeBlockSel handlers can
// refuse the block, and the old one then stays. Calls from code pass false and skip both tests.
// Returns whether the block was taken.
bool CDataGrid::set_block(const GridBlock& block, bool veto) {
  if (block_sel_type_ == kSelectNone && veto) return false;
  if (veto) {
    bool cancel = false;
    emit BeforeBlockSel(block.top, block.left, block.bottom, block.right, cancel);
    if (cancel) return false;
  }
  block_ = block;
  selection_changed();
  return true;
}

void CDataGrid::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_block_ || !(event->buttons() & Qt::LeftButton) || !block_) return;
  const QModelIndex index = indexAt(event->position().toPoint());
  if (!index.isValid()) return;
  // The pressed cell is the fixed corner, so dragging up or left swaps the edges: from an anchor
  // at (5,3) to (2,4) the block is (2,3) to (5,4).
  const int ar = block_anchor_row_, ac = block_anchor_col_;
  const GridBlock b{std::min(ar, index.row()), std::min(ac, index.column()),
                    std::max(ar, index.row()), std::max(ac, index.column())};
  // Moves inside the same cell change nothing, and BeforeBlockSel is not emitted again for them.
  if (b.top != block_->top || b.left != block_->left || b.bottom != block_->bottom ||
      b.right != block_->right)
    set_block(b, true);
}

void CDataGrid::mouseReleaseEvent(QMouseEvent* event) {
  dragging_block_ = false;
  const QPoint p = event->position().toPoint();
  // MouseUp comes before ContextMenu, so its handlers run before a menu can open. The menu belongs
  // to the release, and contextMenuEvent drops the mouse's own menu event so that it is not asked
  // for twice.
  emit MouseUp(event->button() == Qt::RightButton ? 2 : 1, shift_state(event->modifiers()), p.x(),
               p.y());
  if (event->button() == Qt::RightButton) emit ContextMenu(event->globalPosition().toPoint());
  event->accept();
}

void CDataGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  int row = -1, col = -1;
  const int area = area_at_viewport(event->position().toPoint(), row, col);
  cell_press(row, col, area, event->button(), shift_state(event->modifiers()), true);
  event->accept();
}

void CDataGrid::contextMenuEvent(QContextMenuEvent* event) {
  // Mouse menus come with the release of the right button.
  if (event->reason() != QContextMenuEvent::Mouse) emit ContextMenu(event->globalPos());
  event->accept();
}

// Turns a press on a heading into a grid area and sends it down the same path as a cell click,
// with -1 for the missing row or column. Only a single left click goes on to select.
void CDataGrid::header_press(bool horizontal, QMouseEvent* event, bool dbl) {
  QHeaderView* h = horizontal ? static_cast<QHeaderView*>(header_) : verticalHeader();
  const QPoint p = event->position().toPoint();
  const int at = horizontal ? p.x() : p.y();
  const int section = h->logicalIndexAt(at);
  int area = kAreaNowhere;
  if (section >= 0) {
    const int start = h->sectionViewportPosition(section);
    const int end = start + h->sectionSize(section);
    // The first section has no line at its start. For a section from 100 to 180, presses at 102
    // and 177 are on a line and one at 140 is on the heading. eventFilter repeats this test to
    // decide who handles the press, so the two must stay alike.
    const bool on_line = (section > 0 && at - start <= kLineSlack) || end - at <= kLineSlack;
    area = horizontal ? (on_line ? kAreaColumnLine : kAreaColumnHeading)
                      : (on_line ? kAreaRowLine : kAreaRowLabel);
  }
  const int row = horizontal ? -1 : section;
  const int col = horizontal ? section : -1;
  const int shift = shift_state(event->modifiers());
  cell_press(row, col, area, event->button(), shift, dbl);
  if (dbl || event->button() != Qt::LeftButton) return;
  if (area == kAreaColumnHeading) select_columns_click(section, shift);
  if (area == kAreaRowLabel) select_rows_click(section, shift);
}

void CDataGrid::select_rows_click(int row, int shift) {
  if (row_sel_type_ == kSelectNone) return;
  // A plain click, single selection or a missing anchor selects just this row. Ctrl is tested
  // before Shift, so both together toggle. A Shift click leaves the anchor alone: with the anchor
  // at 3, row 6 gives 3 to 6, and row 1 after that gives 1 to 3.
  if (row_sel_type_ == kSelectSingle || !(shift & (kShiftMask | kCtrlMask)) || row_anchor_ < 0) {
    sel_rows_ = {row};
    row_anchor_ = row;
  } else if (shift & kCtrlMask) {
    // erase returns 0 when the row was not selected, which makes the pair a toggle.
    if (!sel_rows_.erase(row)) sel_rows_.insert(row);
    row_anchor_ = row;
  } else {
    sel_rows_.clear();
    for (int r = std::min(row_anchor_, row); r <= std::max(row_anchor_, row); ++r)
      sel_rows_.insert(r);
  }
  // Rows, columns and block replace each other on a click, so a row selection ends the other two.
  sel_cols_.clear();
  block_.reset();
  selection_changed();
}

void CDataGrid::select_columns_click(int col, int shift) {
  if (col_sel_type_ == kSelectNone) return;
  // Asks the owner about each column through BeforeColSel. A refused single or Ctrl click leaves
  // the selection and the anchor as they were.
  const auto allowed = [this](int c) {
    bool cancel = false;
    emit BeforeColSel(c, cancel);
    return !cancel;
  };
  if (col_sel_type_ == kSelectSingle || !(shift & (kShiftMask | kCtrlMask)) || col_anchor_ < 0) {
    if (!allowed(col)) return;
    sel_cols_ = {col};
    col_anchor_ = col;
  } else if (shift & kCtrlMask) {
    if (!allowed(col)) return;
    if (!sel_cols_.erase(col)) sel_cols_.insert(col);
    col_anchor_ = col;
  } else {
    // A range keeps the columns that were allowed: from anchor 0 to column 3 with column 0
    // refused, columns 1 to 3 are selected. The old selection is replaced only if at least one is
    // left.
    std::set<int> cols;
    for (int c = std::min(col_anchor_, col); c <= std::max(col_anchor_, col); ++c)
      if (allowed(c)) cols.insert(c);
    if (cols.empty()) return;
    sel_cols_ = cols;
  }
  sel_rows_.clear();
  block_.reset();
  selection_changed();
}

bool CDataGrid::eventFilter(QObject* watched, QEvent* event) {
  const bool horizontal = watched == header_->viewport();
  if (horizontal || watched == verticalHeader()->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick: {
        auto* me = static_cast<QMouseEvent*>(event);
        setFocus(Qt::MouseFocusReason);
        header_press(horizontal, me, event->type() == QEvent::MouseButtonDblClick);
        // Presses on a grid line resize the column or row.
        QHeaderView* h = horizontal ? static_cast<QHeaderView*>(header_) : verticalHeader();
        const int at = horizontal ? me->position().toPoint().x() : me->position().toPoint().y();
        const int s = h->logicalIndexAt(at);
        // Returning false on a line hands the press on to the header view, so that it can start
        // resizing. Presses elsewhere end here, as the grid has already dealt with them.
        if (s >= 0) {
          const int start = h->sectionViewportPosition(s);
          if ((s > 0 && at - start <= kLineSlack) || start + h->sectionSize(s) - at <= kLineSlack)
            return false;
        }
        return true;
      }
      case QEvent::MouseButtonRelease: {
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint p = me->position().toPoint();
        emit MouseUp(me->button() == Qt::RightButton ? 2 : 1, shift_state(me->modifiers()), p.x(),
                     p.y());
        if (me->button() == Qt::RightButton) emit ContextMenu(me->globalPosition().toPoint());
        return false;
      }
      case QEvent::ContextMenu:
        if (static_cast<QContextMenuEvent*>(event)->reason() != QContextMenuEvent::Mouse)
          emit ContextMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
        return true;
      default: return false;
    }
  }
  if (watched == editor_) {
    switch (event->type()) {
      case QEvent::KeyPress: {
        auto* ke = static_cast<QKeyEvent*>(event);
        int key = 0;
        // Only Backspace and printable characters are reported; arrows and other control keys go
        // straight to the editor.
        if (ke->key() == Qt::Key_Backspace) key = kKeyBack;
        else if (!ke->text().isEmpty() && ke->text().at(0).isPrint()) key = ke->text().at(0).unicode();
        if (key == 0) return false;
        const int typed = key;
        // Handlers can change key. Setting it to 0 swallows the stroke, another character is
        // inserted in place of the typed one, and an unchanged key is left to the editor.
        emit EditKeyPress(key);
        if (key == 0) return true;
        if (key != typed && key != kKeyBack) {
          editor_->insert(QString(QChar(key)));
          return true;
        }
        return false;
      }
      case QEvent::KeyRelease:
        emit EditKeyUp(key_code(static_cast<QKeyEvent*>(event)));
        return false;
      case QEvent::FocusOut: {
        // Focus that moves to the grid or to one of its children has not left the grid, so
        // DTLostFocus is kept for moves to the outside. focusOutEvent applies the same rule from
        // the grid's side.
        QWidget* now = QApplication::focusWidget();
        if (now != this && !isAncestorOf(now)) emit DTLostFocus();
        return false;
      }
      default: return false;
    }
  }
  return QTableView::eventFilter(watched, event);
}

// --- keys and focus

void CDataGrid::keyPressEvent(QKeyEvent* event) {
  const int shift = shift_state(event->modifiers());
  emit KeyDown(key_code(event), shift);
  // Alt combinations are reported but then ignored, so they pass on to the parent widget and do
  // not open an editor as typed text would.
  if (shift & kAltMask) {
    event->ignore();
    return;
  }
  QTableView::keyPressEvent(event);
}

void CDataGrid::keyReleaseEvent(QKeyEvent* event) {
  emit KeyUp(key_code(event), shift_state(event->modifiers()));
  QTableView::keyReleaseEvent(event);
}

void CDataGrid::focusOutEvent(QFocusEvent* event) {
  QTableView::focusOutEvent(event);
  QWidget* now = QApplication::focusWidget();
  if (now && (now == editor_ || isAncestorOf(now))) return;
  emit DTLostFocus();
}

// --- editing

bool CDataGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  if (!index.isValid()) return false;
  if (editor_ && index.row() == edit_row_ && index.column() == edit_col_)
    return QTableView::edit(index, trigger, event);
  const bool wanted = trigger == AllEditTriggers || (editTriggers() & trigger);
  if (!wanted || !model_->Editable(index.column())) return QTableView::edit(index, trigger, event);
  if (editor_ && !end_edit()) return false;
  bool cancel = false;
  emit BeforeBeginEdit(index.row(), index.column(), cancel);
  if (cancel) {
    // A limit may have been set for this edit; it is cleared so that it does not carry over to the
    // next cell.
    edit_limit_ = 0;
    return false;
  }
  // The cell becomes current before its editor opens, so the signals of the move come before
  // BeginEdit.
  if (currentIndex() != index) setCurrentIndex(index);
  const bool opened = QTableView::edit(index, trigger, event);
  if (opened) emit BeginEdit(index.row(), index.column());
  return opened;
}

bool CDataGrid::check_number_text(int row, int col, const QString& text) {
  Q_UNUSED(row);
  const int type = model_->cols_[col].dataType;
  // Blank text and text columns pass without a parse. Other texts must read as the column's type,
  // by the same readers that set_from_edit uses for the conversion.
  if (text.trimmed().isEmpty() || type == kTypeText) return true;
  const std::string bytes = text.toStdString();
  if (type == kTypeReal && model::ReadReal(bytes, model::kTypedValue).ok) return true;
  if (type == kTypeLong && model::ReadInt(bytes, model::kTypedValue).ok) return true;
  platform::MessageRequest m;
  m.owner = window();
  m.icon = platform::Icon::Warning;
  if (type == kTypeReal) {
    m.title = QStringLiteral("Invalid Real Number");
    m.text = QStringLiteral("\"%1\" is not a valid real number").arg(text);
  } else {
    m.title = QStringLiteral("Invalid Integer");
    m.text = QStringLiteral("\"%1\" is not a valid integer").arg(text);
  }
  platform::prompts().message(m);
  return false;
}

void CDataGrid::commitData(QWidget* editor) {
  auto* e = qobject_cast<QLineEdit*>(editor);
  // The message about a refused text takes the focus from the editor, which can ask for another
  // commit while this one runs. in_commit_ stops that second round, and closeEditor tests it too.
  if (in_commit_ || !e || e != editor_ || edit_row_ < 0) return;
  in_commit_ = true;
  refused_ = false;
  const int r = edit_row_, c = edit_col_;
  QString text = e->text();
  bool cancel = false;
  const Refusal& last = last_refusal_;
  // One refusal can be followed at once by another commit of the same text, for example when the
  // focus and the current cell both move. It is then refused without a second message.
  if (last.pending && last.row == r && last.col == c && last.text == text) {
    cancel = true;  // refused a moment ago, and said so
  } else {
    // Handlers can change the text or refuse it, so the number check has to come after them and
    // looks at their version.
    emit BeforeEndEdit(r, c, text, cancel);
    if (!cancel && !check_number_text(r, c, text)) cancel = true;
    if (cancel) {
      last_refusal_ = {true, r, c, e->text()};
      // The timer runs when control returns to the event loop, so the refusal is remembered just
      // for the events of the same action. A later attempt with the same text is checked and
      // reported again.
      QTimer::singleShot(0, this, [this] { last_refusal_.pending = false; });
    }
  }
  if (cancel) {
    refused_ = true;
  } else {
    // The old text and value must be read before the new one is stored. Change is held back until
    // closeEditor; a cell showing "12" that is left with "12" sets no pending change.
    const QString before = model_->edit_text(r, c);
    const QVariant old_value = model_->value(r, c);
    model_->set_from_edit(r, c, text);
    pending_change_ = text != before || !old_value.isValid() != text.isEmpty();
  }
  in_commit_ = false;
}

void CDataGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
  if (in_commit_) return;
  // commitData refused the text, so the editor stays open and gets the focus back. close_refused_
  // tells currentChanged, which may be the caller further up, to return to the edited cell.
  if (refused_) {
    refused_ = false;
    close_refused_ = true;
    if (editor) editor->setFocus();
    return;
  }
  // The cell is noted first because the members are reset before the base class closes the editor,
  // while Change still needs it. Change comes last, so its handlers find no editor open.
  const int r = edit_row_, c = edit_col_;
  if (editor == editor_) {
    editor_ = nullptr;
    edit_row_ = edit_col_ = -1;
    edit_limit_ = 0;
  }
  QTableView::closeEditor(editor, hint);
  if (pending_change_ && r >= 0) {
    pending_change_ = false;
    emit Change(r, c);
  }
}

// Ends the edit from code and returns false when the text was refused and the editor stays. With
// no editor open it succeeds at once. refused_ is cleared here because closeEditor, which
// otherwise clears it, is not reached on this path.
bool CDataGrid::end_edit() {
  if (!editor_) return true;
  QLineEdit* e = editor_;
  // Asked for on purpose (OK, Enter, a page left): the text is checked and
  // a refusal told again.
  last_refusal_.pending = false;
  commitData(e);
  if (refused_) {
    refused_ = false;
    e->setFocus();
    return false;
  }
  closeEditor(e, QAbstractItemDelegate::NoHint);
  return true;
}

void CDataGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  // Cleared before the base call, because that call commits and closes the editor of the cell
  // being left and may set the flag again. Its value afterwards thus belongs to this move alone.
  close_refused_ = false;
  QTableView::currentChanged(current, previous);
  if (reverting_current_) return;
  if (close_refused_ && previous.isValid()) {
    // The edit of the cell being left refused to end: stay on it.
    close_refused_ = false;
    // Moving back calls this method again; the flag lets that inner call update the view without
    // emitting ColChange or PosChange for a move that did not take place.
    reverting_current_ = true;
    setCurrentIndex(previous);
    reverting_current_ = false;
    return;
  }
  if (current.column() != previous.column() && !in_col_change_) {
    // A ColChange handler may move the current cell itself. The guard keeps that inner move from
    // emitting ColChange again, though it does emit its own PosChange, which is why the outer call
    // stops when the cell has moved on.
    in_col_change_ = true;
    emit ColChange(previous.column());
    in_col_change_ = false;
    if (currentIndex() != current) return;  // the handler moved on; that move reported
  }
  emit PosChange(current.row(), current.column());
}

// --- clicks for tests and tours

QWidget* CDataGrid::HitWidget(int row, int col, QPoint& pos) {
  // Finds the widget and the point that a click on a cell, row label (col < 0), column heading
  // (row < 0) or empty space (both negative) has to hit. The geometry is brought up to date first,
  // since positions read from a stale layout would miss.
  updateGeometries();
  if (row >= 0 && col >= 0) {
    scrollTo(model_->index(row, col));
    const QRect r = visualRect(model_->index(row, col));
    pos = r.center();
    return viewport();
  }
  if (row >= 0) {
    QHeaderView* h = verticalHeader();
    pos = QPoint(h->viewport()->width() / 2,
                 h->sectionViewportPosition(row) + h->sectionSize(row) / 2);
    return h->viewport();
  }
  if (col >= 0) {
    pos = QPoint(header_->sectionViewportPosition(col) + header_->sectionSize(col) / 2,
                 header_->viewport()->height() / 2);
    return header_->viewport();
  }
  const int bottom = model_->rows_ > 0
                         ? verticalHeader()->sectionViewportPosition(model_->rows_ - 1) +
                               verticalHeader()->sectionSize(model_->rows_ - 1)
                         : 0;
  // Aims 4 pixels below the last row: with three rows of 20 pixels that is y = 64. If the rows
  // fill the view and the point falls on a cell, the bottom right corner is tried.
  pos = QPoint(2, std::min(viewport()->height() - 2, bottom + 4));
  if (indexAt(pos).isValid()) pos = QPoint(viewport()->width() - 2, viewport()->height() - 2);
  return viewport();
}

void CDataGrid::ClickAt(int row, int col, bool right, bool dbl, int shift) {
  QPoint pos;
  QWidget* target = HitWidget(row, col, pos);
  const Qt::MouseButton button = right ? Qt::RightButton : Qt::LeftButton;
  Qt::KeyboardModifiers mods;
  if (shift & kShiftMask) mods |= Qt::ShiftModifier;
  if (shift & kCtrlMask) mods |= Qt::ControlModifier;
  if (shift & kAltMask) mods |= Qt::AltModifier;
  const QPointF local(pos);
  const QPointF global(target->mapToGlobal(pos));
  const auto send = [&](QEvent::Type type, Qt::MouseButtons held) {
    // Events are sent and not posted, so all handlers have run when ClickAt returns, including any
    // message or menu they open. The release reports no held button, as a real one does.
    QMouseEvent e(type, local, local, global, button, held, mods);
    QApplication::sendEvent(target, &e);
  };
  send(QEvent::MouseButtonPress, button);
  send(QEvent::MouseButtonRelease, Qt::NoButton);
  // A double click follows a complete single click, the order in which Qt delivers one, so the
  // single-click signals are emitted first.
  if (dbl) {
    send(QEvent::MouseButtonDblClick, button);
    send(QEvent::MouseButtonRelease, Qt::NoButton);
  }
}

// ---------------------------------------------------------------------------
// The facade objects.

QVariant GridCell::Value() const { return g_->model_->value(row_, col_); }
// Writes from code repaint the cell but emit no Change, which is kept for edits by the user.
void GridCell::SetValue(const QVariant& value) { g_->model_->set_value(row_, col_, value); }
QString GridCell::Text() const {
  if (col_ < 0 || col_ >= g_->model_->columnCount()) return {};
  const GridColumn& c = g_->model_->cols_[col_];
  return ValueText(Value(), c.dataType, c.format);
}
float GridCell::Float(bool* ok) const {
  const QVariant v = Value();
  double d = 0;
  bool good = false;
  // Stored numbers are taken as they are; anything else is read as typed text. When that fails the
  // result is 0, so callers that must tell it from a real 0 have to pass ok.
  if (v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Double ||
      v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
    d = v.toDouble();
    good = true;
  } else {
    const auto r = model::ReadReal(v.toString().toStdString(), model::kTypedValue);
    good = r.ok;
    d = good ? r.value : 0;
  }
  if (ok) *ok = good;
  return static_cast<float>(d);
}
int GridCell::Int(bool* ok) const {
  const QVariant v = Value();
  int i = 0;
  bool good = false;
  if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
    i = v.toInt();
    good = true;
  } else if (v.typeId() == QMetaType::Float || v.typeId() == QMetaType::Double) {
    // Rounds to the nearest whole number, with halves away from zero: 2.5 gives 3 and -2.5 gives
    // -3.
    i = static_cast<int>(std::lround(v.toDouble()));
    good = true;
  } else {
    const auto r = model::ReadInt(v.toString().toStdString(), model::kTypedValue);
    good = r.ok;
    i = good ? r.value : 0;
  }
  if (ok) *ok = good;
  return i;
}
QColor GridCell::BackColor() const {
  const CellStyle* s = g_->model_->style(row_, col_);
  return s && s->back ? *s->back : g_->BackColor();
}
void GridCell::SetBackColor(const QColor& color) {
  if (row_ < 0 || row_ >= g_->model_->rows_ || col_ < 0 || col_ >= g_->model_->columnCount())
    return;
  g_->model_->style_for(row_, col_).back = color;
  g_->model_->cell_changed(row_, col_);
}
// Looks up the cell, then the column, then the grid, the same order in which the model answers for
// painting.
QFont GridCell::Font() const {
  const CellStyle* s = g_->model_->style(row_, col_);
  if (s && s->font) return *s->font;
  if (col_ >= 0 && col_ < g_->model_->columnCount() && g_->model_->cols_[col_].font)
    return *g_->model_->cols_[col_].font;
  return g_->GridFont();
}
void GridCell::SetFont(const QFont& font) {
  if (row_ < 0 || row_ >= g_->model_->rows_ || col_ < 0 || col_ >= g_->model_->columnCount())
    return;
  g_->model_->style_for(row_, col_).font = font;
  g_->model_->cell_changed(row_, col_);
}
bool GridCell::Selected() const { return g_->CellSelected(row_, col_); }
void GridCell::MakeVisible() {
  if (row_ < 0 || row_ >= g_->model_->rows_) return;
  g_->updateGeometries();
  g_->scrollTo(g_->model_->index(row_, std::max(0, col_)));
}

QVariantList GridRow::Value() const {
  QVariantList out;
  for (int c = 0; c < g_->model_->columnCount(); ++c) out.append(g_->model_->value(row_, c));
  return out;
}

int GridLineSelection::GetSelect(int previous) const {
  // Walks the selection in ascending order: with rows 2 and 5 selected, -1 gives 2, 2 gives 5 and
  // 5 gives -1, the end. It reads the grid's live set, so changing the selection during the walk
  // changes what comes next.
  const auto it = selected_->upper_bound(previous);
  return it == selected_->end() ? -1 : *it;
}

GridRowSet::GridRowSet(CDataGrid* grid)
    : GridLineSelection(&grid->row_sel_type_, &grid->sel_rows_), g_(grid) {}
GridColumnSet::GridColumnSet(CDataGrid* grid)
    : GridLineSelection(&grid->col_sel_type_, &grid->sel_cols_), g_(grid) {}

int GridRowSet::Count() const { return g_->model_->rows_; }
void GridRowSet::SetCount(int count) {
  count = std::max(0, count);
  GridModel* m = g_->model_;
  if (m->virtual_) {
    g_->VMReady(count);
    return;
  }
  if (count > m->rows_) {
    m->insert_rows(m->rows_, count - m->rows_, {});
  } else if (count < m->rows_) {
    // Rows at the end go away, so the edit ends before they do and selections are cleared. Growing
    // keeps both, since no existing row changes its number.
    g_->end_edit();
    m->remove_rows(count, m->rows_ - count);
    g_->sel_rows_.clear();
    g_->block_.reset();
  }
}
void GridRowSet::Append(const QVariantList& values) { Add(kAfterLast, values); }
void GridRowSet::Add(int index, const QVariantList& values) {
  GridModel* m = g_->model_;
  // An index outside the rows appends. Inserting before an existing row shifts the numbers behind
  // it, so the selection is dropped then.
  if (index < 0 || index > m->rows_) index = m->rows_;
  if (index < m->rows_) {
    g_->sel_rows_.clear();
    g_->block_.reset();
  }
  m->insert_rows(index, 1, values);
}
void GridRowSet::Remove(int index) {
  GridModel* m = g_->model_;
  if (index < 0 || index >= m->rows_) return;
  g_->end_edit();
  g_->sel_rows_.clear();
  g_->block_.reset();
  m->remove_rows(index, 1);
}
int GridRowSet::FirstVisible() const {
  if (g_->model_->rows_ == 0) return -1;
  const int row = g_->rowAt(0);
  // rowAt gives -1 when no row lies at the top edge, and row 0 stands in for that. Only a grid
  // without rows returns -1.
  return row < 0 ? 0 : row;
}
void GridRowSet::SetFirstVisible(int row) {
  if (row < 0 || row >= g_->model_->rows_) return;
  // The scroll bar's range must match the present row count, or the new value would be cut to the
  // old range.
  g_->updateGeometries();
  g_->verticalScrollBar()->setValue(row);
}

// at() throws std::out_of_range for a column that does not exist, whereas the setters ignore such
// a column through change_column.
const GridColumn& GridColumnRef::Setup() const { return g_->model_->cols_.at(col_); }

namespace {
// Changes one column's set-up and tells the view.
template <class F>
void change_column(GridModel* m, int col, F f) {
  if (col < 0 || col >= m->columnCount()) return;
  f(m->cols_[col]);
  m->column_changed(col);
}
}  // namespace

void GridColumnRef::SetGroup(const QString& text) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.group = text; });
  // The first group text adds a band and the last one removes it, so the height of the headings is
  // worked out again.
  g_->header_->updateGeometry();
  g_->updateGeometries();
}
void GridColumnRef::SetHeading(const QString& text) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.heading = text; });
  g_->updateGeometries();
}
void GridColumnRef::SetHeadAlign(int align) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.headAlign = align; });
}
void GridColumnRef::SetDataType(int type) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.dataType = type; });
}
void GridColumnRef::SetDataLen(int length) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.dataLen = length; });
}
void GridColumnRef::SetFormat(const QString& format) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.format = format; });
}
void GridColumnRef::SetDataAlign(int align) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.dataAlign = align; });
}
void GridColumnRef::SetWidth(double width) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.width = width; });
  // The width is part of the set-up, but the view has its own copy, which has to be set as well;
  // SetHidden does the same.
  g_->apply_column_view(col_);
}
void GridColumnRef::SetLocked(bool locked) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.locked = locked; });
}
void GridColumnRef::SetDataEdit(int mode) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.dataEdit = mode; });
}
void GridColumnRef::SetHidden(bool hidden) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.hidden = hidden; });
  g_->apply_column_view(col_);
}
bool GridColumnRef::Hidden() const { return Setup().hidden; }
void GridColumnRef::SetFont(const QFont& font) {
  change_column(g_->model_, col_, [&](GridColumn& c) { c.font = font; });
}
QVariantList GridColumnRef::Value() const {
  QVariantList out;
  for (int r = 0; r < g_->model_->rows_; ++r) out.append(g_->model_->value(r, col_));
  return out;
}
void GridColumnRef::SetValue(const QVariantList& values) {
  GridModel* m = g_->model_;
  if (col_ < 0 || col_ >= m->columnCount()) return;
  // Surplus values are ignored, and rows beyond the list keep what they have. The cells are
  // written silently and announced once as a range, which saves a signal for each row.
  const int n = std::min<int>(m->rows_, static_cast<int>(values.size()));
  for (int r = 0; r < n; ++r) m->set_value(r, col_, values[r], false);
  if (n > 0) emit m->dataChanged(m->index(0, col_), m->index(n - 1, col_));
}

int GridColumnSet::Count() const { return g_->model_->columnCount(); }
void GridColumnSet::SetCount(int count) {
  count = std::max(0, count);
  // Columns are removed from the right, after the edit has ended and while its cell still exists.
  // Growing appends them one at a time through Add.
  if (count < Count()) {
    g_->end_edit();
    g_->sel_cols_.clear();
    g_->block_.reset();
    g_->model_->remove_columns_from(count);
  }
  while (Count() < count) Add(kAfterLast);
}
void GridColumnSet::Add(int index) {
  GridModel* m = g_->model_;
  if (index < 0 || index > m->columnCount()) index = m->columnCount();
  if (index < m->columnCount()) {
    g_->sel_cols_.clear();
    g_->block_.reset();
  }
  m->insert_column(index);
  // Columns behind the insertion point have new numbers, so widths and hidden states are set again
  // for all of them.
  g_->apply_all_columns();
}

void GridCellSet::SetSelectType(int type) { g_->block_sel_type_ = type; }
int GridCellSet::SelectType() const { return g_->block_sel_type_; }
void GridCellSet::SelectBlock(int top, int left, int bottom, int right, bool select) {
  // The corners may come in any order. Storing the top left one as the anchor lets a later Shift
  // drag grow from it.
  const GridBlock b{std::min(top, bottom), std::min(left, right), std::max(top, bottom),
                    std::max(left, right)};
  if (select) {
    g_->block_anchor_row_ = b.top;
    g_->block_anchor_col_ = b.left;
    g_->set_block(b, false);
  } else if (g_->block_ && g_->block_->top == b.top && g_->block_->left == b.left &&
             g_->block_->bottom == b.bottom && g_->block_->right == b.right) {
    g_->block_.reset();
    g_->selection_changed();
  }
}
bool GridCellSet::GetSelect(int& top, int& left, int& bottom, int& right) const {
  // Without a block the four arguments are left untouched, so callers must look at the result
  // first.
  if (!g_->block_) return false;
  top = g_->block_->top;
  left = g_->block_->left;
  bottom = g_->block_->bottom;
  right = g_->block_->right;
  return true;
}

int GridCurCell::Row() const { return g_->currentIndex().row(); }
int GridCurCell::Column() const { return g_->currentIndex().column(); }
void GridCurCell::SetRow(int row) {
  GridModel* m = g_->model_;
  if (row < 0 || row >= m->rows_ || m->columnCount() == 0) return;
  // Without a current cell Column() is -1, and column 0 is used. The move can be turned back by a
  // refused edit, so Row() may still give the old row afterwards.
  g_->setCurrentIndex(m->index(row, std::max(0, Column())));
}
void GridCurCell::SetColumn(int col) {
  GridModel* m = g_->model_;
  if (col < 0 || col >= m->columnCount() || m->rows_ == 0) return;
  g_->setCurrentIndex(m->index(std::max(0, Row()), col));
}
bool GridCurCell::BeginEdit() {
  const QModelIndex index = g_->currentIndex();
  if (!index.isValid()) return false;
  // AllEditTriggers passes the trigger test in edit(), so code can open an editor whatever
  // triggers are set. The result tells whether an editor is open now, which is also true if it was
  // open before.
  g_->edit(index, QAbstractItemView::AllEditTriggers, nullptr);
  return g_->editor_ != nullptr;
}
bool GridCurCell::EndEdit() { return g_->end_edit(); }
bool GridCurCell::AllowCellEdit() const { return g_->model_->Editable(Column()); }
bool GridCurCell::Editing() const { return g_->editor_ != nullptr; }
QLineEdit* GridCurCell::EditBox() const { return g_->editor_; }
int GridCurCell::SelStart() const {
  QLineEdit* e = g_->editor_;
  if (!e) return 0;
  // With nothing selected the cursor position stands for the start, and SelLength is then 0.
  return e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
}
int GridCurCell::SelLength() const {
  QLineEdit* e = g_->editor_;
  return e ? static_cast<int>(e->selectedText().size()) : 0;
}
void GridCurCell::SetEditLimit(int length) {
  // Takes effect at once in an open editor and otherwise in the next one. It lasts for one edit,
  // as closeEditor sets it back to 0.
  g_->edit_limit_ = length;
  if (g_->editor_ && length > 0) g_->editor_->setMaxLength(length);
}

void GridHeadings::SetHeight(double height) {
  g_->header_->SetKitHeight(height);
  g_->updateGeometries();
}
double GridHeadings::Height() const { return g_->header_->KitHeight(); }

}  // namespace kvq::grid
