// The editor control that views host: line flags that follow the text, the
// indicator bar at the left edge, and a protected head and tail.
#pragma once

#include "editor/edit_ctrl.h"

class CZQEditCtrlEx;
class CZQPopupWnd;
class CZQToolTip;
class CZQNoFocusListBox;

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

  // ---- tooltips and the inline list (tooltips.cpp)
  // The formatter's parse of the words around an offset of a line.
  virtual bool ParseTooltipInfo(std::string& line, int offset, ZQTOOLTIPINFO& info);
  // Adds the entries of GetInlineListItems to the list.
  virtual void OnFillInlineList(const ZQTOOLTIPINFO& info, int kind);
  // The entries a derived control lists: kind 0 objects or members, 3 functions.
  virtual void GetInlineListItems(const ZQTOOLTIPINFO& info, CZQINLINEITEMINFOArray& items,
                                  int kind);
  virtual QString GetTooltipText(const ZQTOOLTIPINFO& info);
  bool ShowObjects(int kind);
  bool ShowMembers(int kind);
  void SetAltColor(int index, COLORREF colour);
  COLORREF GetAltColor(int index) const;
  void SetGroupByColor(bool on) { m_bGroupByColor = on; }
  bool GetGroupByColor() const { return m_bGroupByColor; }
  CZQToolTip* GetToolTip();
  CZQPopupWnd* GetInlinePopup();
  CZQNoFocusListBox* GetInlineListBox();
  long GetInlineAnchor() const { return m_nInlineAnchor; }
  bool IsInlineListVisible() const;

  // Shows the signature of the function at the caret (typed: by a blank or
  // '(', which the next caret move hides again).
  void ShowTooltip(bool typed);
  void HideTooltip();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void OnChar(QChar ch, int repeat, Qt::KeyboardModifiers mods) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  bool GetTooltipInfo(ZQTOOLTIPINFO& info, bool insertDot, long position = -1,
                      long* lineStart = nullptr);
  bool ShowObjectsOrMembers(bool insertDot, int kind);
  bool ShowInlineListBox(long anchor, const QString& prefix);
  void HideInlineListBox();
  int FindStringInListBox(const QString& prefix);
  QString GetInlineText();
  void ReplaceInlineText(const QString& text);
  void ReplaceFromInlineListBox();
  void OnInlineListSelChange();
  void OnInlineListSelected();
  // The tooltip and list commands; false for other ids.
  bool OnTooltipCmd(unsigned id);
  void OnSelChangeEx();
  void CreatePopups();
  QPoint CharScreenPos(long position) const;

 private:
  void UpdateBar();
  CZQIndicatorBar* m_pBar = nullptr;
  std::uint8_t m_nDisabledFlags = 0;
  long m_nProtectedHead = 0;
  long m_nProtectedTail = 0;
  bool m_bBarShown = true;
  // Tooltip and inline list.
  CZQPopupWnd* m_pPopup = nullptr;
  CZQNoFocusListBox* m_pListBox = nullptr;
  CZQToolTip* m_pToolTip = nullptr;
  long m_nInlineAnchor = -1;
  COLORREF m_altColors[3] = {ZQ_RGB(0, 0, 255), ZQ_RGB(0, 128, 0), ZQ_RGB(255, 0, 0)};
  bool m_bGroupByColor = true;
  bool m_bTypedTooltip = false;
};
