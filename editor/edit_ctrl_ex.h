// The editor control that views host: line flags that follow the text, the
// indicator bar at the left edge, and a protected head and tail.
#pragma once

#include "editor/edit_ctrl.h"

class CZQEditCtrlEx;

// The narrow bar left of the text: one image per flagged line; a left click
// toggles a breakpoint, a right click a bookmark.
class ZQ_EDITOR_API CZQIndicatorBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 21;
  explicit CZQIndicatorBar(CZQEditCtrlEx* owner);
  QSize sizeHint() const override { return {kWidth, 0}; }
  // The line at a y coordinate of the bar (-1: none).
  int LineAt(int y) const;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;

 private:
  CZQEditCtrlEx* m_pOwner;
  QPixmap m_images;
};

class ZQ_EDITOR_API CZQEditCtrlEx : public CZQEditCtrl {
  Q_OBJECT
 public:
  explicit CZQEditCtrlEx(QWidget* parent = nullptr);

  bool Initialize(bool loadOptions) override;
  void OnTextModified(bool deleted, long start, long end) override;
  void SetFindBookmark(int line) override;
  int IsProtected(const ZQENPROTECTED& change) override;

  virtual std::uint8_t GetLineFlags(unsigned line) const;
  virtual void ChangeFlag(int line, std::uint8_t bits, int operation);  // 0 clear, 1 set, 2 toggle
  virtual void ClearAllFlags(std::uint8_t bits);
  virtual CHARRANGE GetUnprotectedRange(CHARRANGE unused = {}) const;
  void AdjustSelForDelete(ChangeType kind) override;

  void SetLineFlags(const CZQLINEFLAGSArray& flags);
  void GetLineFlags(CZQLINEFLAGSArray& flags) const;
  void EnableBreakpoints(bool on);
  void EnableBookmarks(bool on);
  bool BreakpointsEnabled() const { return !(m_nDisabledFlags & ZQ_BREAKPOINT); }
  bool BookmarksEnabled() const { return !(m_nDisabledFlags & ZQ_BOOKMARK); }
  void ToggleBreakpoint(int line);
  void SetBreakpoint(int line, bool on);
  void ClearAllBreakpoints();
  bool IsBreakpoint(int line) const;
  void ToggleBookmark(int line);
  void SetBookmark(int line, bool on);
  void ClearAllBookmarks();
  bool IsBookmark(int line) const;
  void GotoNextBookmark(bool forward);
  void ShowIndicatorBar(bool show);
  bool IsIndicatorBarVisible() const;
  CZQIndicatorBar* GetIndicatorBar() const { return m_pBar; }

  void SetProtectedMargins(long head, long tail) {
    m_nProtectedHead = head;
    m_nProtectedTail = tail;
  }
  void GetProtectedMargins(long& head, long& tail) const {
    head = m_nProtectedHead;
    tail = m_nProtectedTail;
  }

  bool OnCmdMsg(unsigned id) override;
  bool OnUpdateCmdUI(CZQCmdUI& ui) override;

  // Whether the bar may repaint at once (not during the base's own work).
  bool BarMayRepaint() const { return !m_bFormatting && !m_bAnnounced && !m_bBlockOperation; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void UpdateBar();
  CZQIndicatorBar* m_pBar = nullptr;
  std::uint8_t m_nDisabledFlags = 0;
  long m_nProtectedHead = 0;
  long m_nProtectedTail = 0;
  bool m_bBarShown = true;
};
