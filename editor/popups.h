// The small windows of the editor's tooltips and inline list: a borderless
// popup that follows its owner when the owner moves, the tooltip window, and
// a list box that never takes the keyboard focus.
#pragma once

#include "editor/editor_api.h"
#include "editor/records.h"

#include <QListWidget>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QWidget>

class ZQ_EDITOR_API CZQPopupWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CZQPopupWnd(QWidget* owner = nullptr);
  // Makes the popup for an owner (it is shown without taking activation).
  bool Create(QWidget* owner);
  QWidget* Owner() const { return m_pOwner; }
  // Remembers where the owner stands on the screen.
  void RememberPosition();
  // Moves with the owner when it moved since it was remembered.
  void FollowOwner();
  // Called when the owner moved by (dx, dy).
  virtual void OnPosChange(int dx, int dy);

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void moveEvent(QMoveEvent* e) override;
  void timerEvent(QTimerEvent* e) override;

 private:
  QPointer<QWidget> m_pOwner;
  QPoint m_ownerPos;
  int m_nTimer = 0;
};

class ZQ_EDITOR_API CZQToolTip : public CZQPopupWnd {
  Q_OBJECT
 public:
  explicit CZQToolTip(QWidget* owner = nullptr);
  bool Create(QWidget* owner);
  // The anchor in screen coordinates; above: the tooltip goes above it.
  void SetPosition(int x, int y, bool above);
  void ShowText(const QString& text);
  QString Text() const { return m_text; }
  QPoint Anchor() const { return {m_x, m_y}; }
  bool IsAbove() const { return m_bAbove; }
  void OnPosChange(int dx, int dy) override;
  // The height of the screen the tooltip measures against (tests may set it).
  static int& ScreenHeightOverride();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void Place();
  QString m_text;
  bool m_bAbove = false;
  int m_x = 0;
  int m_y = 0;
};

// One entry of the inline list: its record, sorted by colour group (when the
// owner groups by colour) and then by text, ignoring case.
class ZQ_EDITOR_API CZQInlineItem : public QListWidgetItem {
 public:
  CZQInlineItem(const ZQINLINEITEMINFO& info, const bool* groupByColor)
      : QListWidgetItem(info.text), m_info(info), m_pGroupByColor(groupByColor) {}
  const ZQINLINEITEMINFO& Info() const { return m_info; }
  bool operator<(const QListWidgetItem& other) const override;

 private:
  ZQINLINEITEMINFO m_info;
  const bool* m_pGroupByColor;
};

class ZQ_EDITOR_API CZQNoFocusListBox : public QListWidget {
  Q_OBJECT
 public:
  static constexpr int kId = 100;
  explicit CZQNoFocusListBox(QWidget* parent = nullptr);
  // Colours of the three entry groups (0x4000 alone, 0x8000 alone, both).
  void SetAltColors(const QColor* colours);
  QColor AltColor(int flags) const;
  int ItemHeight() const;

 signals:
  void entryChosen(int row);    // a click selected an entry
  void entryCommitted(int row); // a double click

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  QColor m_alt[3];
};

// Draws an entry: its image at the left, its text in its group's colour.
class CZQInlineItemDelegate : public QStyledItemDelegate {
 public:
  explicit CZQInlineItemDelegate(CZQNoFocusListBox* box);
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  CZQNoFocusListBox* m_pBox;
  QPixmap m_images;
};
