// The views of the documents, each built on the editor's plain view, and the
// child frame around each.
#pragma once

#include <QMdiSubWindow>

#include "ui/editor_seam.h"

namespace kvq::ui {

class CAutoSaveDocument;
struct Archive;

class CKVQWinView : public StdEditView {
  Q_OBJECT

 public:
  explicit CKVQWinView(CAutoSaveDocument* doc);

  CAutoSaveDocument* GetDocument() const { return doc_; }

  // Loads or stores the whole text of the control.
  void Serialize(Archive& ar);
  // The window text of the control.
  QByteArray GetWindowText() const;
  void SetWindowText(const QByteArray& text);

  // First display: settings of the file type, the child window's placement,
  // font and tabs.
  virtual void OnInitialUpdate();
  void ApplyTypeSettings();
  void ApplyFontAndTabs();
  void ReloadFontAndTabs();

  // A command goes to the editor control first, then to the view.
  bool OnCmdMsg(int command_id);
  bool IsCommandEnabled(int command_id) const;

 private:
  CAutoSaveDocument* doc_;
};

class CKVQCmdView : public CKVQWinView {
  Q_OBJECT

 public:
  using CKVQWinView::CKVQWinView;
  void OnInitialUpdate() override;
};

class CKVQOutputView : public CKVQWinView {
  Q_OBJECT

 public:
  using CKVQWinView::CKVQWinView;
};

// The frame of one document window; closing it asks the document first.
class CChildFrame : public QMdiSubWindow {
  Q_OBJECT

 public:
  CChildFrame(CAutoSaveDocument* doc, CKVQWinView* view);
  CAutoSaveDocument* GetDocument() const { return doc_; }
  CKVQWinView* GetActiveView() const { return view_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  CAutoSaveDocument* doc_;
  CKVQWinView* view_;
};

}  // namespace kvq::ui
