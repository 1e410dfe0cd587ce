// Property sheets and pages. A page builds its controls the first time it is
// shown and runs its initialisation once in every showing of its sheet; it
// loads the model when it becomes active and stores into it when it is left.
// A page that refuses to be left stays active: the sheet neither switches
// pages nor closes.
#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <vector>

#include "sheets/doc_commands.h"

class QTabBar;
class QStackedWidget;
class QPushButton;

namespace kvq::sheets {

class CPropertySheet;

class CPropertyPage : public QWidget {
  Q_OBJECT

 public:
  CPropertyPage(int template_id, const QString& caption);
  ~CPropertyPage() override;

  int TemplateId() const { return template_id_; }
  QString Caption() const { return caption_; }
  CPropertySheet* Sheet() const { return sheet_; }
  // The command document whose sheet shows the page; a page shown on its
  // own takes the one given to SetCommandFile.
  const CommandFile& DocFile() const;
  void SetCommandFile(const CommandFile& file) { file_ = file; }
  model::CKVQDef* DocModel() const { return DocFile().model; }

  // True once the page was created in the current showing of its sheet.
  bool IsCreated() const { return created_; }
  // Builds the controls (the first time only) and runs OnInitDialog.
  bool Create();
  // Builds the controls only (the first time only).
  void Build();

  // The page's steps; the defaults accept.
  virtual bool OnSetActive() { return true; }
  virtual bool OnKillActive() { return true; }
  virtual bool OnApply() {
    OnOK();
    return true;
  }
  virtual void OnOK() {}
  virtual void OnCancel() {}

  // Marks the page changed, which enables the sheet's Apply button.
  void SetModified(bool changed = true);
  bool IsModified() const { return modified_; }

 protected:
  // Builds the page's controls; called once for the page's life.
  virtual void BuildControls() = 0;
  // Runs when the page is first shown in a showing of its sheet.
  virtual bool OnInitDialog() { return true; }

 private:
  friend class CPropertySheet;
  int template_id_;
  QString caption_;
  CPropertySheet* sheet_ = nullptr;
  CommandFile file_;
  bool built_ = false;
  bool created_ = false;
  bool modified_ = false;
};

class CPropertySheet : public QDialog {
  Q_OBJECT

 public:
  // Header flags of the sheet.
  static constexpr unsigned PSH_NOAPPLYNOW = 0x0080;

  explicit CPropertySheet(const QString& caption, QWidget* parent = nullptr);
  ~CPropertySheet() override;

  // Pages are not owned: the sheet's owner keeps them.
  void AddPage(CPropertyPage* page);
  void RemovePage(int index);
  void RemoveAllPages();
  int GetPageCount() const { return static_cast<int>(pages_.size()); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const { return GetPage(active_); }
  int GetActiveIndex() const { return active_; }
  // Leaves the active page (which may refuse) and shows the page at index.
  bool SetActivePage(int index);

  unsigned& HeaderFlags() { return flags_; }

  // The command document the sheet works for: its pages bind to its model
  // and take relative file names in its folder. Set before each showing.
  void SetCommandFile(const CommandFile& file);
  const CommandFile& DocFile() const { return file_; }

  // Shows the sheet modally from its first page and returns the result.
  int DoModal();

  // The buttons, as the user presses them. OK: the active page is left (it
  // may refuse: false, the sheet stays), every page created in this showing
  // applies, the sheet closes. Apply: the same without closing. Cancel: the
  // model is put back as it was when the sheet opened (or at the last
  // Apply), whatever pages stored into it when they were left.
  bool PressOK();
  bool PressApply();
  void PressCancel();

  QPushButton* ApplyButton() const { return apply_; }
  QTabBar* TabBar() const { return tabs_; }

 protected:
  // Called at the start of every showing, before the first page is shown.
  virtual void AddPages() {}
  void done(int result) override;
  // Ctrl+Tab and Ctrl+Page Down show the next page, Ctrl+Shift+Tab and
  // Ctrl+Page Up the one before (round the end), as the active page allows,
  // wherever the focus is (a grid would take Ctrl+Tab itself).
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool activate(int index);
  bool step_page(const QKeyEvent& key);
  void watch_page(CPropertyPage* page);
  bool apply_pages();
  void refresh_apply();

  std::vector<CPropertyPage*> pages_;
  CommandFile file_;
  std::unique_ptr<model::CKVQDef> kept_;  // the model as the sheet opened
  int active_ = -1;
  unsigned flags_ = 0;
  QTabBar* tabs_;
  QStackedWidget* stack_;
  QPushButton* ok_;
  QPushButton* cancel_;
  QPushButton* apply_;
  bool switching_ = false;
  friend class CPropertyPage;
};

}  // namespace kvq::sheets
