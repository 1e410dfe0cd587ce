/*
 * Implements the small windows that appear over the editor without taking the focus from it. The
 * base window checks on a timer whether its owner has moved and shifts itself by the same
 * distance; the tooltip builds on it and also computes its own size and place from an anchor
 * point. The inline list is a list box whose items sort themselves and are painted by a delegate.
 * One flags value per item gives its image, its colour and its sort group.
 */
#include "editor/popups.h"

#include "editor/ids.h"
#include "platform/resources.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimerEvent>

namespace {

// The inline-list images, 16 by 13 each, on red that counts as transparent:
// object, property, method, function, constant, event.
QPixmap DrawInlineImages() {
  QPixmap pm(6 * 16, 13);
  pm.fill(QColor(255, 0, 0));
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor fills[6] = {QColor(0, 128, 128), QColor(128, 128, 128), QColor(128, 0, 128),
                           QColor(0, 0, 160),   QColor(0, 128, 0),     QColor(200, 160, 0)};
  for (int i = 0; i < 6; ++i) {
    const QRectF box(16 * i + 3.5, 2.5, 9, 8);
    p.setPen(Qt::black);
    p.setBrush(fills[i]);
    switch (i) {
      case 0: p.drawRect(box); break;
      case 1: p.drawRoundedRect(box, 2, 2); break;
      case 2: {
        const QPointF c = box.center();
        p.drawPolygon(QPolygonF({{c.x(), box.top()}, {box.right(), c.y()}, {c.x(), box.bottom()}, {box.left(), c.y()}}));
        break;
      }
      case 3: p.drawEllipse(box); break;
      case 4: p.drawRect(box.adjusted(1, 2, -1, -2)); break;
      default: {
        QPolygonF bolt({{16 * i + 9.0, 1.0}, {16 * i + 4.0, 7.0}, {16 * i + 8.0, 7.0},
                        {16 * i + 6.0, 12.0}, {16 * i + 12.0, 5.0}, {16 * i + 8.0, 5.0}});
        p.drawPolygon(bolt);
        break;
      }
    }
  }
  // The painter has to finish before the mask is set, as a pixmap must not be changed while it is
  // being painted on.
  p.end();
  // Red is the transparent colour.
  pm.setMask(pm.createMaskFromColor(QColor(255, 0, 0)));
  return pm;
}

// Registers the image strip when the static object below is initialised; the item delegate loads
// it by the same id.
struct Registration {
  Registration() { kvq::platform::RegisterBitmap(zq::IDB_INLINELIST, DrawInlineImages); }
};
const Registration registration;

}  // namespace

// ---------------------------------------------------------------- popup

CZQPopupWnd::CZQPopupWnd(QWidget* owner)
    : QWidget(owner, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus),
      m_pOwner(owner) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
}

bool CZQPopupWnd::Create(QWidget* owner) {
  m_pOwner = owner;
  // The flags are passed along because setParent without them would turn the popup into an
  // ordinary child widget inside the owner.
  setParent(owner, windowFlags());
  RememberPosition();
  return true;
}

void CZQPopupWnd::RememberPosition() {
  if (m_pOwner) m_ownerPos = m_pOwner->mapToGlobal(QPoint(0, 0));
}

void CZQPopupWnd::FollowOwner() {
  if (!m_pOwner) return;
  const QPoint now = m_pOwner->mapToGlobal(QPoint(0, 0));
  const QPoint d = now - m_ownerPos;
  if (d.isNull()) return;
  // Derived windows hear of the shift before the move, so they can correct positions they store.
  // If the owner went from (100, 100) to (130, 90), the shift is (30, -10).
  OnPosChange(d.x(), d.y());
  move(pos() + d);
  m_ownerPos = now;
}

void CZQPopupWnd::OnPosChange(int, int) {}

void CZQPopupWnd::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The owner may have moved while the popup was hidden; recording its position now keeps the
  // first tick from shifting the popup by that distance.
  RememberPosition();
  if (!m_nTimer) m_nTimer = startTimer(500);
}

void CZQPopupWnd::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (m_nTimer) killTimer(m_nTimer);
  // An id of 0 means that no timer is running; showEvent relies on it to start just one.
  m_nTimer = 0;
}

void CZQPopupWnd::moveEvent(QMoveEvent* e) {
  QWidget::moveEvent(e);
  // Any move sets a new reference point. Without it, a popup placed anew after its owner moved
  // would be shifted again at the next tick.
  RememberPosition();
}

void CZQPopupWnd::timerEvent(QTimerEvent* e) {
  if (e->timerId() == m_nTimer) {
    FollowOwner();
    return;
  }
  QWidget::timerEvent(e);
}

// ---------------------------------------------------------------- tooltip

CZQToolTip::CZQToolTip(QWidget* owner) : CZQPopupWnd(owner) {
  // Mouse events pass through the tooltip to what lies beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool CZQToolTip::Create(QWidget* owner) { return CZQPopupWnd::Create(owner); }

// Shared by all tooltips. A value above 0 replaces the real screen height in Place, 0 or less
// means the screen is asked.
int& CZQToolTip::ScreenHeightOverride() {
  static int height = 0;
  return height;
}

void CZQToolTip::SetPosition(int x, int y, bool above) {
  m_x = x;
  m_y = y;
  m_bAbove = above;
  Place();
}

void CZQToolTip::ShowText(const QString& text) {
  m_text = text;
  // Size and place are set before the window is shown; update covers a new text that needs the
  // same geometry.
  Place();
  update();
  show();
}

void CZQToolTip::OnPosChange(int dx, int dy) {
  // Only the anchor is changed, since FollowOwner moves the window itself. With a stale anchor the
  // next Place would put the tooltip back at its old spot.
  m_x += dx;
  m_y += dy;
}

void CZQToolTip::Place() {
  QWidget* owner = Owner();
  const QFontMetrics fm(QApplication::font());
  // Lines wrap at 30 pixels less than the owner's width, but never below 50; without an owner the
  // limit is 370.
  const int wrap = std::max(50, (owner ? owner->width() : 400) - 30);
  const QRect r = fm.boundingRect(QRect(0, 0, wrap, 100000), Qt::TextWordWrap, m_text);
  int x = m_x;
  if (owner) {
    const int right = owner->mapToGlobal(QPoint(owner->width(), 0)).x();
    if (x + r.width() > right) x = right - r.width();
  }
  int screenHeight = ScreenHeightOverride();
  if (screenHeight <= 0) {
    const QScreen* s = owner ? owner->screen() : QGuiApplication::primaryScreen();
    screenHeight = s ? s->geometry().bottom() + 1 : 100000;
  }
  // With the anchor at 1060, a text height of 20 and a screen of 1080, 1081 reaches the limit, so
  // the tooltip goes above: its top is 1036 and its 24 pixels end at the anchor. The flag then
  // stays set until SetPosition gives it a new value.
  if (m_y + r.height() + 1 >= screenHeight) m_bAbove = true;
  const int top = m_bAbove ? m_y - r.height() - 4 : m_y;
  setGeometry(x, top, r.width() + 7, r.height() + 4);
}

void CZQToolTip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const QRect r = rect();
  p.fillRect(r.adjusted(1, 1, -1, -1), pal.color(QPalette::ToolTipBase));
  p.setPen(pal.color(QPalette::Dark));
  p.drawLine(r.topLeft(), r.topRight());
  p.drawLine(r.topLeft(), r.bottomLeft());
  p.setPen(pal.color(QPalette::ToolTipText));
  p.drawLine(r.bottomLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomRight());
  p.setFont(QApplication::font());
  // Font and wrapping match those in Place, so the lines break as they were measured.
  p.drawText(r.adjusted(3, 2, -3, -2), Qt::TextWordWrap, m_text);
}

// ---------------------------------------------------------------- list

bool CZQInlineItem::operator<(const QListWidgetItem& other) const {
  const auto* o = dynamic_cast<const CZQInlineItem*>(&other);
  if (!o) return QListWidgetItem::operator<(other);
  if (m_pGroupByColor && *m_pGroupByColor) {
    // The two top bits form the group: items with neither come first, then 0x4000, 0x8000 and
    // both. Within a group, or with grouping off, the text decides regardless of case.
    const int a = m_info.flags & 0xC000, b = o->m_info.flags & 0xC000;
    if (a != b) return a < b;
  }
  return m_info.text.compare(o->m_info.text, Qt::CaseInsensitive) < 0;
}

CZQNoFocusListBox::CZQNoFocusListBox(QWidget* parent) : QListWidget(parent) {
  setObjectName(QString::number(kId));
  setFocusPolicy(Qt::NoFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  // The box is the delegate's parent and so deletes it.
  setItemDelegate(new CZQInlineItemDelegate(this));
  m_alt[0] = QColor(0, 0, 255);
  m_alt[1] = QColor(0, 128, 0);
  m_alt[2] = QColor(255, 0, 0);
}

void CZQNoFocusListBox::SetAltColors(const QColor* colours) {
  // The caller must pass three colours, in the order AltColor uses: 0x4000, 0x8000, both bits.
  for (int i = 0; i < 3; ++i) m_alt[i] = colours[i];
  viewport()->update();
}

QColor CZQNoFocusListBox::AltColor(int flags) const {
  const bool a = flags & 0x4000, b = flags & 0x8000;
  // Both bits have to be tested first, or such an item would get the colour of the first bit.
  if (a && b) return m_alt[2];
  if (a) return m_alt[0];
  if (b) return m_alt[1];
  return palette().color(QPalette::Text);
}

// The images are 13 pixels high; the 2 leave a pixel above and below.
int CZQNoFocusListBox::ItemHeight() const { return std::max(fontMetrics().height(), 13) + 2; }

void CZQNoFocusListBox::mousePressEvent(QMouseEvent* e) {
  // Selects without the default handling, so the box never takes the focus.
  if (QListWidgetItem* item = itemAt(e->position().toPoint())) {
    setCurrentItem(item);
    emit entryChosen(row(item));
  }
}

void CZQNoFocusListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  // The first press has already selected the entry and sent entryChosen, so entryCommitted follows
  // it.
  if (QListWidgetItem* item = itemAt(e->position().toPoint())) emit entryCommitted(row(item));
}

CZQInlineItemDelegate::CZQInlineItemDelegate(CZQNoFocusListBox* box)
    : QStyledItemDelegate(box), m_pBox(box) {
  // If the bitmap cannot be loaded the pixmap is null, and paint leaves the images out.
  m_images = kvq::platform::LoadBitmap(zq::IDB_INLINELIST).value_or(QPixmap());
}

QSize CZQInlineItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {150, m_pBox->ItemHeight()};
}

void CZQInlineItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const auto* item = dynamic_cast<const CZQInlineItem*>(m_pBox->item(index.row()));
  const int flags = item ? item->Info().flags : 0;
  const QPalette& pal = option.palette;
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  const QRect textPart = r.adjusted(18, 0, 0, 0);
  p->fillRect(textPart, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
  p->setPen(selected ? pal.color(QPalette::HighlightedText) : m_pBox->AltColor(flags));
  p->setFont(m_pBox->font());
  p->drawText(r.adjusted(20, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, index.data().toString());
  if (option.state & QStyle::State_HasFocus) {
    p->setPen(QPen(pal.color(QPalette::Text), 1, Qt::DotLine));
    p->drawRect(textPart.adjusted(0, 0, -1, -1));
  }
  // The image column is filled with the base colour even in a selected row, so the highlight
  // covers the text part only.
  p->fillRect(QRect(r.left(), r.top(), 18, r.height()), pal.color(QPalette::Base));
  // The low 14 bits are the image index. Flags of 0x4002 give image 2, the method, at x = 32, and
  // the first alternative colour. An index past the end of the strip draws no image.
  const int image = flags & 0x3FFF;
  if (!m_images.isNull() && image < m_images.width() / 16) {
    p->drawPixmap(r.left() + 1, r.top() + 1, m_images, 16 * image, 0, 16, 13);
  }
}
