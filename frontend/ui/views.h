// The views of the documents, each built on the editor library's plain view,
// and the child frame around each.
#pragma once

#include <QByteArray>
#include <QMdiSubWindow>

#include "editor/views.h"

namespace kvq::ui {

class CAutoSaveDocument;
struct Archive;

// A document's view: the editor library's plain view and its control. Every
// text, command and print path goes through the library's view interface.
class CKVQWinView : public CStdEdtEditView {
  Q_OBJECT

 public:
  explicit CKVQWinView(CAutoSaveDocument* doc);

  CAutoSaveDocument* GetDocument() const { return doc_; }

  // Loads or stores the whole text of the control as the file holds it
  // (bytes as they are, the file's line ends kept).
  void Serialize(Archive& ar);
  // The window text of the control (lines end with a line feed).
  QByteArray GetWindowText();
  void SetWindowText(const QByteArray& text);
  // Printing to a file proposes the document's folder and name: a command
  // file's name with ".pdf" for its extension, any other's (a listing,
  // job.PH2) with ".pdf" after it, so that a job's files do not meet.
  QString PrintFileProposal() const override;

  // First display: settings of the file type, the child window's placement,
  // font and tabs.
  virtual void OnInitialUpdate();
  void ApplyTypeSettings();
  void ApplyFontAndTabs();
  void ReloadFontAndTabs();

  // A command goes to the editor control first, then to the view (print,
  // Select All).
  bool OnCmdMsg(unsigned id) override;
  bool OnUpdateCmdUI(CZQCmdUI& ui) override;
  // Whether the command is enabled now (false when no one handles it).
  bool IsCommandEnabled(unsigned id);

  // The control tells the view about a change; the document takes the flag.
  void SetDocumentModified(bool modified) override;

 private:
  CAutoSaveDocument* doc_;
};

class CKVQCmdView : public CKVQWinView {
  Q_OBJECT

 public:
  using CKVQWinView::CKVQWinView;
  void OnInitialUpdate() override;
};

// A listing of a phase: its control prints with carriage control (a "1" in
// column 1 starts a new page).
class CKVQOutputView : public CKVQWinView {
  Q_OBJECT

 public:
  explicit CKVQOutputView(CAutoSaveDocument* doc);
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
