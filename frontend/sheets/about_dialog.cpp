/*
 * Shows the program's version record in labels and offers three links that a left click opens. The
 * dialog's constructor creates every label and link without content and enters it in texts_ under
 * its control id; DoModal then has OnInitDialog read the record and fill them before the box runs.
 * A link derives its look from two flags, hovering_ and visited_, so a change of either is
 * followed by restyle. Entering or moving over a link starts a timer that polls the cursor until
 * it has left.
 */
#include "sheets/about_dialog.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QMouseEvent>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "sheets/modal.h"
#include "sheets/prompt.h"
#include "platform/version_info.h"

namespace kvq::sheets {

// ---------------------------------------------------------------------------
// CHyperLink

CHyperLink::CHyperLink(QWidget* parent) : QLabel(parent), timer_(new QTimer(this)) {
  // Without tracking, Qt sends move events only while a button is held. They are needed to bring
  // the hover look back when the mouse moves on after Click has ended it.
  setMouseTracking(true);
  setCursor(Qt::PointingHandCursor);
  timer_->setInterval(100);
  connect(timer_, &QTimer::timeout, this, [this] { CheckHover(QCursor::pos()); });
  restyle();
}

// The target becomes the visible text only while the label has none, so a second call changes the
// target and the tool tip but keeps the text.
void CHyperLink::SetURL(const QString& target) {
  target_ = target;
  if (text().isEmpty()) setText(target);
  setToolTip(target);
  adjustSize();
}

// Hovering wins over visited: a visited link under the mouse is red and turns purple when the
// mouse leaves.
QColor CHyperLink::CurrentColor() const {
  return hovering_ ? kHoverColor : (visited_ ? kVisitedColor : kLinkColor);
}

void CHyperLink::restyle() {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, CurrentColor());
  setPalette(p);
  QFont f = font();
  f.setUnderline(hovering_);
  setFont(f);
}

// The early return matters beyond saving work: start() on a running timer begins its interval
// again, so a steady stream of move events would keep putting off the check.
void CHyperLink::startHover() {
  if (hovering_) return;
  hovering_ = true;
  restyle();
  timer_->start();
}

void CHyperLink::enterEvent(QEnterEvent* event) {
  QLabel::enterEvent(event);
  startHover();
}

void CHyperLink::mouseMoveEvent(QMouseEvent* event) {
  QLabel::mouseMoveEvent(event);
  startHover();
}

// While the point is inside, the timer simply runs on; the first check outside stops it, and the
// next enter or move event starts it again.
void CHyperLink::CheckHover(const QPoint& global_mouse) {
  if (rect().contains(mapFromGlobal(global_mouse))) return;
  hovering_ = false;
  timer_->stop();
  restyle();
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) Click();
}

bool CHyperLink::GotoURL(const QString& target, QWidget* owner) {
  return platform::OpenUrl(target, owner);
}

// The hover state ends before the target is opened, but the new colour is set only after GotoURL
// returns. A failure leaves visited_ as it was, so a link opened once stays purple.
void CHyperLink::Click() {
  hovering_ = false;
  timer_->stop();
  // A link that cannot be opened beeps and says why.
  if (GotoURL(target_, window())) visited_ = true;
  restyle();
}

QString CHyperLink::ErrorText(int code) { return platform::HyperlinkErrorText(code); }

void CHyperLink::ReportError(int code) {
  Message(window(), AppTitle(), QStringLiteral("Unable to open hyperlink:\n\n") + ErrorText(code),
          Icon::Warning);
}

// ---------------------------------------------------------------------------
// CAboutBaseDlg

CAboutBaseDlg::CAboutBaseDlg(int resource_id, const QString& caption, QWidget* parent)
    : QDialog(parent), resource_id_(resource_id), caption_(caption) {
  auto* layout = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  layout->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  // Rows of column 1: the six texts take 0 to 5, the link frame 6, the blank label 7; the buttons
  // take row 8 across both columns.
  int row = 0;
  for (int text_id : {IDC_DESCRIPTION, IDC_VERSION, IDC_BUILD, IDC_SPECIAL, IDC_COPYRIGHT,
                      IDC_COMPANY}) {
    auto* label = new QLabel(this);
    label->setObjectName(QString::number(text_id));
    layout->addWidget(label, row++, 1);
    // The map only borrows the widgets, which their Qt parents own. OnInitDialog looks its ids up
    // with operator[], which yields a null pointer for an id not entered here.
    texts_[text_id] = label;
  }
  auto* frame = new QFrame(this);
  frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  frame->setAutoFillBackground(true);
  auto* links = new QGridLayout(frame);
  const struct {
    const char* label;
    int id;
  } rows[] = {{"WWW:", IDC_WWW}, {"Tech support:", IDC_SUPPORT}, {"Product Info:", IDC_INFO}};
  for (int i = 0; i < 3; ++i) {
    links->addWidget(new QLabel(QString::fromLatin1(rows[i].label), frame), i, 0);
    auto* link = new CHyperLink(frame);
    link->setObjectName(QString::number(rows[i].id));
    links->addWidget(link, i, 1);
    texts_[rows[i].id] = link;
  }
  layout->addWidget(frame, row++, 1);
  auto* blank = new QLabel(this);
  blank->setObjectName(QString::number(IDC_BLANK));
  blank->setAlignment(Qt::AlignRight);
  texts_[IDC_BLANK] = blank;
  layout->addWidget(blank, row++, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons, row, 0, 1, 2);
}

// Looks the record up by the application name, so that must be set before the box is shown.
AboutVersion CAboutBaseDlg::ReadVersion() const {
  AboutVersion v;
  platform::CVersionInfo info;
  if (!info.Read(QCoreApplication::applicationName().toStdString())) return v;
  v.companyName = QString::fromStdString(info.companyName);
  v.legalCopyright = QString::fromStdString(info.legalCopyright);
  v.fileDescription = QString::fromStdString(info.fileDescription);
  v.specialBuild = QString::fromStdString(info.specialBuild);
  v.product[0] = info.productMajor;
  v.product[1] = info.productMinor;
  v.product[2] = info.productBuild;
  v.product[3] = info.productRevision;
  v.buildMonth = QString::fromStdString(info.buildDate.month);
  v.buildYear = info.buildDate.year;
  return v;
}

// Runs at each DoModal, so the texts are read afresh for every showing.
void CAboutBaseDlg::OnInitDialog() {
  if (!caption_.isEmpty()) setWindowTitle(caption_);
  const AboutVersion v = ReadVersion();
  texts_[IDC_COMPANY]->setText(v.companyName);
  texts_[IDC_COPYRIGHT]->setText(v.legalCopyright);
  texts_[IDC_BLANK]->setText(QString());
  texts_[IDC_DESCRIPTION]->setText(v.fileDescription);
  texts_[IDC_BUILD]->setText(QStringLiteral("%1 %2").arg(v.buildMonth).arg(v.buildYear));
  // When the record could not be read this shows "Version: -1.-1.-1.-1", from the defaults of
  // AboutVersion.
  texts_[IDC_VERSION]->setText(QStringLiteral("Version: %1.%2.%3.%4")
                                   .arg(v.product[0])
                                   .arg(v.product[1])
                                   .arg(v.product[2])
                                   .arg(v.product[3]));
  texts_[IDC_SPECIAL]->setText(v.specialBuild);
  Link(IDC_INFO)->SetURL(QStringLiteral("mailto:info@example.com"));
  Link(IDC_SUPPORT)->SetURL(QStringLiteral("mailto:support@example.com"));
  Link(IDC_WWW)->SetURL(QStringLiteral("http://www.example.com"));
}

int CAboutBaseDlg::DoModal() {
  OnInitDialog();
  return RunModal(*this);
}

QString CAboutBaseDlg::Text(int control_id) const {
  const auto it = texts_.find(control_id);
  return it == texts_.end() ? QString() : it->second->text();
}

// Gives null for an unknown id and also for a plain label such as IDC_VERSION, because the cast
// checks the real class.
CHyperLink* CAboutBaseDlg::Link(int control_id) const {
  const auto it = texts_.find(control_id);
  return it == texts_.end() ? nullptr : qobject_cast<CHyperLink*>(it->second);
}

}  // namespace kvq::sheets
