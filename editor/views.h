// Views that fill their area with one editor control. Hosts reach the control
// of any of them through the common base, CZQEditViewBase::GetEditCtrl.
#pragma once

#include "editor/edit_ctrl_ex.h"

#include <QWidget>

#include <memory>
#include <string>

// The plain control the front end's views hold: Tab may insert blanks, and
// the caret position shows before the first selection change.
class ZQ_EDITOR_API CStdZQEditCtrlEx : public CZQEditCtrlEx {
  Q_OBJECT
 public:
  explicit CStdZQEditCtrlEx(QWidget* parent = nullptr) : CZQEditCtrlEx(parent) {}
  void SetUseTab(bool useTab) { m_bUseTab = useTab; }
  bool GetUseTab() const { return m_bUseTab; }
  void OnUpdateIndicatorPos() override;

 protected:
  void OnChar(QChar ch, int repeat, Qt::KeyboardModifiers mods) override;

 private:
  bool m_bUseTab = false;
};

class ZQ_EDITOR_API CZQEditViewBase : public QWidget, public CZQCmdTarget {
  Q_OBJECT
 public:
  explicit CZQEditViewBase(QWidget* parent = nullptr);
  ~CZQEditViewBase() override;

  // The control, allocated on first use; nullptr when it cannot be made.
  virtual CZQEditCtrl* GetEditCtrl();
  // Creates the control inside the view, attaches the formatter and
  // initialises the control (its options load from the host's settings).
  bool OnCreate();
  virtual bool OnCreateEditCtrl();
  virtual CZQEditCtrl* AllocEditCtrl() = 0;
  virtual void AllocFormater() {}

  // The whole text as a file holds it, and back (line ends as the file had).
  void SerializeLoad(std::string_view bytes);
  std::string SerializeStore();
  // Empties the text and the undo list.
  void ClearText();

  // Printing goes to the control.
  void OnBeginPrinting(QPrinter* printer, CZQPrintInfo* info);
  void OnPrepareDC(QPainter* painter, CZQPrintInfo* info);
  void OnPrint(QPainter* painter, CZQPrintInfo* info);
  void OnEndPrinting(QPainter* painter, CZQPrintInfo* info);

  // The file that printing to a file proposes (the document's folder and
  // name); empty: the print dialog's own proposal.
  virtual QString PrintFileProposal() const { return QString(); }

  // Commands go to the control first, then to the view (print, preview).
  bool OnCmdMsg(unsigned id) override;
  bool OnUpdateCmdUI(CZQCmdUI& ui) override;
  bool OnToolTipText(unsigned id, QString& text) override;

  // The document's modified flag, which the control sets on a change.
  virtual void SetDocumentModified(bool modified);
  bool IsDocumentModified() const { return m_bDocModified; }

 signals:
  void documentModified(bool modified);

 protected:
  void focusInEvent(QFocusEvent* e) override;
  CZQEditCtrl* m_pEditCtrl = nullptr;            // owned (a child widget)
  std::unique_ptr<CZQFormater> m_pFormater;      // owned; none in the plain view

 private:
  bool m_bDocModified = false;
};

// The formatter-aware view; shows plain text until a formatter is attached.
class ZQ_EDITOR_API CZQEditView : public CZQEditViewBase {
  Q_OBJECT
 public:
  explicit CZQEditView(QWidget* parent = nullptr) : CZQEditViewBase(parent) {}
  CZQEditCtrl* AllocEditCtrl() override;
};

// The plain view the front end derives its views from.
class ZQ_EDITOR_API CStdEdtEditView : public CZQEditViewBase {
  Q_OBJECT
 public:
  explicit CStdEdtEditView(QWidget* parent = nullptr) : CZQEditViewBase(parent) {}
  CStdZQEditCtrlEx* GetEditCtrl() override;
  CZQEditCtrl* AllocEditCtrl() override;
};
