#include "sheets/property_sheet.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLayout>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>

#include "model/kvq_def.h"
#include "sheets/modal.h"
#include "sheets/prompt.h"

namespace kvq::sheets {

namespace {

// The pages' stack asks for the room of its largest page. (A stack answers
// the height for a width from its current page alone, which would size the
// sheet to the first page when that page has wrapped text.)
class PageStack : public QStackedWidget {
 public:
  using QStackedWidget::QStackedWidget;
  bool hasHeightForWidth() const override { return false; }
  QSize sizeHint() const override {
    const QMargins m = contentsMargins();
    return layout()->sizeHint() + QSize(m.left() + m.right(), m.top() + m.bottom());
  }
};

}  // namespace

CPropertyPage::CPropertyPage(int template_id, const QString& caption)
    : template_id_(template_id), caption_(caption) {}

CPropertyPage::~CPropertyPage() {
  if (sheet_) {
    auto& pages = sheet_->pages_;
    pages.erase(std::remove(pages.begin(), pages.end(), this), pages.end());
  }
}

void CPropertyPage::Build() {
  if (built_) return;
  BuildControls();
  built_ = true;
}

bool CPropertyPage::Create() {
  Build();
  if (!created_) {
    created_ = true;
    modified_ = false;
    return OnInitDialog();
  }
  return true;
}

const CommandFile& CPropertyPage::DocFile() const { return sheet_ ? sheet_->DocFile() : file_; }

void CPropertyPage::SetModified(bool changed) {
  modified_ = changed;
  if (sheet_) sheet_->refresh_apply();
}

CPropertySheet::CPropertySheet(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabBar(this);
  tabs_->setDrawBase(true);
  stack_ = new PageStack(this);
  layout->addWidget(tabs_);
  layout->addWidget(stack_, 1);
  auto* buttons = new QDialogButtonBox(this);
  ok_ = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
  cancel_ = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
  apply_ = buttons->addButton(tr("&Apply"), QDialogButtonBox::ApplyRole);
  ok_->setDefault(true);
  layout->addWidget(buttons);
  connect(ok_, &QPushButton::clicked, this, [this] { PressOK(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { PressCancel(); });
  connect(apply_, &QPushButton::clicked, this, [this] { PressApply(); });
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (switching_) return;
    if (!SetActivePage(index)) {
      switching_ = true;
      tabs_->setCurrentIndex(active_);
      switching_ = false;
    }
  });
}

void CPropertySheet::SetCommandFile(const CommandFile& file) {
  file_ = file;
  SetDialogFolder(this, file.Folder());
}

CPropertySheet::~CPropertySheet() {
  // The pages belong to the sheet's owner: let them go before the widgets.
  RemoveAllPages();
}

void CPropertySheet::AddPage(CPropertyPage* page) {
  page->sheet_ = this;
  pages_.push_back(page);
  stack_->addWidget(page);
  switching_ = true;
  tabs_->addTab(page->Caption());
  switching_ = false;
}

void CPropertySheet::RemovePage(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return;
  switching_ = true;
  tabs_->removeTab(index);
  switching_ = false;
  page->removeEventFilter(this);
  for (QWidget* w : page->findChildren<QWidget*>()) w->removeEventFilter(this);
  stack_->removeWidget(page);
  page->setParent(nullptr);
  page->sheet_ = nullptr;
  page->created_ = false;
  pages_.erase(pages_.begin() + index);
  if (active_ == index) active_ = -1;
  else if (active_ > index) --active_;
}

void CPropertySheet::RemoveAllPages() {
  while (!pages_.empty()) RemovePage(GetPageCount() - 1);
}

CPropertyPage* CPropertySheet::GetPage(int index) const {
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return pages_[static_cast<std::size_t>(index)];
}

bool CPropertySheet::SetActivePage(int index) {
  if (index == active_ || !GetPage(index)) return GetPage(index) != nullptr;
  if (CPropertyPage* old = GetActivePage(); old && !old->OnKillActive()) return false;
  return activate(index);
}

bool CPropertySheet::activate(int index) {
  CPropertyPage* page = GetPage(index);
  if (!page) return false;
  page->Create();
  watch_page(page);
  active_ = index;
  switching_ = true;
  tabs_->setCurrentIndex(index);
  switching_ = false;
  stack_->setCurrentWidget(page);
  page->OnSetActive();
  // Controls filled while the page was hidden (a tab bar's tabs) have not
  // told the layout their sizes yet.
  for (QWidget* w : page->findChildren<QWidget*>()) w->updateGeometry();
  return true;
}

namespace {

// Of a group of option buttons only one is a Tab stop, as in a dialog of the
// system the pages come from: the checked one (the first enabled one when
// none is), so that Tab never lands on an unchecked button where Space would
// change the choice. The arrow keys still move within the group.
void keep_one_tab_stop(const QButtonGroup& group) {
  const QList<QAbstractButton*> buttons = group.buttons();
  QAbstractButton* stop = group.checkedButton();
  if (!stop || !stop->isEnabled()) {
    stop = nullptr;
    for (QAbstractButton* b : buttons)
      if (b->isEnabled()) {
        stop = b;
        break;
      }
  }
  for (QAbstractButton* b : buttons) b->setFocusPolicy(b == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

}  // namespace

void CPropertySheet::watch_page(CPropertyPage* page) {
  // The page's controls pass the page keys to the sheet first.
  page->installEventFilter(this);
  for (QWidget* w : page->findChildren<QWidget*>()) w->installEventFilter(this);
  for (QButtonGroup* group : page->findChildren<QButtonGroup*>()) {
    if (!group->exclusive()) continue;
    keep_one_tab_stop(*group);
    if (group->property("kvqTabStop").toBool()) continue;
    group->setProperty("kvqTabStop", true);
    connect(group, &QButtonGroup::buttonToggled, group, [group] { keep_one_tab_stop(*group); });
  }
}

bool CPropertySheet::step_page(const QKeyEvent& key) {
  const Qt::KeyboardModifiers mods = key.modifiers() & ~Qt::KeypadModifier;
  const bool ctrl = mods == Qt::ControlModifier, ctrl_shift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
  int step = 0;
  if (ctrl && (key.key() == Qt::Key_Tab || key.key() == Qt::Key_PageDown)) step = 1;
  if ((ctrl_shift && (key.key() == Qt::Key_Backtab || key.key() == Qt::Key_Tab)) ||
      (ctrl && key.key() == Qt::Key_PageUp))
    step = -1;
  if (step == 0 || GetPageCount() < 2) return false;
  const int n = GetPageCount();
  SetActivePage(((active_ + step) % n + n) % n);
  return true;
}

void CPropertySheet::keyPressEvent(QKeyEvent* event) {
  if (step_page(*event)) return;
  QDialog::keyPressEvent(event);
}

bool CPropertySheet::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && step_page(*static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

int CPropertySheet::DoModal() {
  AddPages();
  // Every page's controls exist before the sheet is shown, so the sheet
  // opens at the size of its largest page and keeps it as pages change.
  for (CPropertyPage* page : pages_) {
    page->Build();
    page->created_ = false;
    page->modified_ = false;
  }
  // Pages built while hidden have not told the sheet their new sizes.
  stack_->updateGeometry();
  if (layout()) layout()->invalidate();
  active_ = -1;
  // Pages store into the model when they are left: what Cancel puts back.
  kept_ = file_.model ? std::make_unique<model::CKVQDef>(*file_.model) : nullptr;
  apply_->setVisible(!(flags_ & PSH_NOAPPLYNOW));
  if (!pages_.empty()) activate(0);
  refresh_apply();
  return RunModal(*this);
}

bool CPropertySheet::apply_pages() {
  for (CPropertyPage* page : pages_)
    if (page->IsCreated() && !page->OnApply()) return false;
  for (CPropertyPage* page : pages_) page->modified_ = false;
  if (kept_ && file_.model) *kept_ = *file_.model;
  refresh_apply();
  return true;
}

bool CPropertySheet::PressOK() {
  if (CPropertyPage* page = GetActivePage(); page && !page->OnKillActive()) return false;
  if (!apply_pages()) return false;
  kept_.reset();
  QDialog::done(Accepted);
  return true;
}

bool CPropertySheet::PressApply() {
  if (CPropertyPage* page = GetActivePage(); page && !page->OnKillActive()) return false;
  return apply_pages();
}

void CPropertySheet::PressCancel() {
  for (CPropertyPage* page : pages_)
    if (page->IsCreated()) page->OnCancel();
  if (kept_ && file_.model) *file_.model = *kept_;
  kept_.reset();
  QDialog::done(Rejected);
}

void CPropertySheet::done(int result) {
  // Escape and the close box cancel; OK goes through its own steps.
  if (result == Accepted) PressOK();
  else PressCancel();
}

void CPropertySheet::refresh_apply() {
  bool any = false;
  for (CPropertyPage* page : pages_) any = any || page->IsModified();
  apply_->setEnabled(any);
}

}  // namespace kvq::sheets
