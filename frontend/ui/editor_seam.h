// The editor control and plain view the documents are shown in. This is the
// one place the views meet the editor library.
#pragma once

#include <QByteArray>
#include <QPlainTextEdit>
#include <QWidget>

namespace kvq::ui {

class StdEditCtrl : public QPlainTextEdit {
  Q_OBJECT

 public:
  explicit StdEditCtrl(QWidget* parent = nullptr);

  // The whole text as bytes (Latin-1), as loaded and saved.
  void SetText(const QByteArray& bytes);
  QByteArray GetText() const;

  void SetTextFont(const QString& face, int height);
  void SetTabSize(int tab_size);
  void SetCtxMenuId(int id) { ctx_menu_id_ = id; }
  void ShowIndicatorBar(bool show) { indicator_bar_ = show; }
  void EnableBreakpoints(bool enable) { breakpoints_ = enable; }
  int CtxMenuId() const { return ctx_menu_id_; }
  bool IndicatorBarShown() const { return indicator_bar_; }
  bool BreakpointsEnabled() const { return breakpoints_; }

  // The control's own commands (edit, find, bookmarks, undo); false when the
  // id is not one of them.
  bool OnCmdMsg(int id);
  bool IsCommandEnabled(int id) const;

 signals:
  // The user changed the text.
  void textModified();
  // The caret moved: the text of the caret pane.
  void caretText(const QString& text);

 private:
  bool loading_ = false;
  int ctx_menu_id_ = 0;
  bool indicator_bar_ = false;
  bool breakpoints_ = true;
};

// The plain view: a widget filled by one editor control.
class StdEditView : public QWidget {
  Q_OBJECT

 public:
  explicit StdEditView(QWidget* parent = nullptr);
  StdEditCtrl* GetEditCtrl() const { return ctrl_; }

 private:
  StdEditCtrl* ctrl_;
};

}  // namespace kvq::ui
