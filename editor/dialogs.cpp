/*
 * Builds the editor's find, replace and options dialogs and runs them against a control. Each
 * runner copies the current settings into public members of a dialog. The dialog fills its
 * controls from them once, when first shown or first read, and copies the controls back when a
 * button is pressed. Find and options hand their result over after they close, whereas replace
 * stays open and sends its parent an event for each press, during which its options can be
 * fetched. The find and replace runners share one edit state, and both dialogs feed the same find
 * history.
 */
#include "editor/dialogs.h"

#include "editor/find.h"
#include "editor/ids.h"
#include "platform/path_text.h"
#include "platform/prompts.h"
#include "platform/resources.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Constructor arguments come first and the parent last, as Qt's widgets take them. The id in
// decimal becomes the object name, which gives each control an identity that does not depend on
// its place in the layout.
template <class T, class... Args>
T* make(QWidget* parent, unsigned id, Args&&... args) {
  auto* w = new T(std::forward<Args>(args)..., parent);
  w->setObjectName(QString::number(id));
  return w;
}

// A file dropped on a search text becomes its path as the editor shows the
// text (one character a byte), so that it finds the name written in the
// text; never its URL.
void take_dropped_file(QComboBox* box) {
  // The box must already be editable here: a combo box that is not has no line edit, and
  // lineEdit() returns null.
  kvq::platform::TakeDroppedFile(box->lineEdit());
  box->lineEdit()->installEventFilter(&kvq::platform::FileDropsOnFields());
}

// The "Find what" box with its label, as the Find and Replace dialogs show it.
QLabel* make_find_what(QDialog* dlg, QComboBox*& find) {
  auto* label = new QLabel(QStringLiteral("Fi&nd what:"), dlg);
  find = make<QComboBox>(dlg, zq::IDC_FINDWHAT);
  find->setEditable(true);
  take_dropped_file(find);
  find->setMinimumWidth(220);
  label->setBuddy(find);
  return label;
}

// The search switches of the Find and Replace dialogs; regular expressions
// are not offered.
void make_search_switches(QDialog* dlg, QCheckBox*& word, QCheckBox*& matchCase,
                          QCheckBox*& regexp) {
  word = make<QCheckBox>(dlg, zq::IDC_WHOLEWORD, QStringLiteral("Match &whole word only"));
  matchCase = make<QCheckBox>(dlg, zq::IDC_MATCHCASE, QStringLiteral("Match &case"));
  regexp = make<QCheckBox>(dlg, zq::IDC_REGEXP, QStringLiteral("Regular &expression"));
  // The hidden box still carries its check mark, so a setting that comes in through m_bRegExp goes
  // back out unchanged.
  regexp->hide();
}

// The dialog opens on the find text, selected: what the user types replaces
// it, as a new search.
void SelectFindText(QComboBox* find) {
  // Call this after the edit text is set, because selectAll() covers just the text present at that
  // moment.
  find->setFocus();
  if (QLineEdit* edit = find->lineEdit()) edit->selectAll();
}

QColor to_qcolor(COLORREF c) { return QColor(ZQ_GetRValue(c), ZQ_GetGValue(c), ZQ_GetBValue(c)); }

QIcon swatch(COLORREF c) {
  QPixmap p(28, 12);
  p.fill(to_qcolor(c));
  QPainter painter(&p);
  painter.setPen(Qt::black);
  // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so 27 by 11 frames
  // the whole 28 by 12 pixmap.
  painter.drawRect(0, 0, 27, 11);
  return QIcon(p);
}

}  // namespace

// Compares squared distances in red, green and blue and returns an index from 0 to 19. An entry
// that is off by (10, 0, 0) scores 100 and beats one off by (6, 6, 6), which scores 108. On a tie
// the lower index stays, because only a strictly smaller distance replaces the best; -1 marks that
// nothing has been compared yet.
int zq::NearestPaletteIndex(COLORREF colour) {
  int best = 0;
  long bestDist = -1;
  for (int i = 0; i < 20; ++i) {
    const long dr = ZQ_GetRValue(colour) - ZQ_GetRValue(kPalette20[i]);
    const long dg = ZQ_GetGValue(colour) - ZQ_GetGValue(kPalette20[i]);
    const long db = ZQ_GetBValue(colour) - ZQ_GetBValue(kPalette20[i]);
    const long d = dr * dr + dg * dg + db * db;
    if (bestDist < 0 || d < bestDist) {
      best = i;
      bestDist = d;
    }
  }
  return best;
}

// ---------------------------------------------------------------- Find

CZQFindDlg::CZQFindDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(zq::IDD_FIND));
  setWindowTitle(QStringLiteral("Find"));
  auto* grid = new QGridLayout(this);
  QLabel* label = make_find_what(this, m_find);
  make_search_switches(this, m_word, m_case, m_regexp);
  auto* direction = new QGroupBox(QStringLiteral("Direction"), this);
  m_up = make<QRadioButton>(direction, zq::IDC_UP, QStringLiteral("&Up"));
  m_down = make<QRadioButton>(direction, zq::IDC_DOWN, QStringLiteral("&Down"));
  auto* dl = new QHBoxLayout(direction);
  dl->addWidget(m_up);
  dl->addWidget(m_down);
  // The direction group is hidden and not placed in the grid, but its radio buttons still hold
  // m_nDirection between ToControls and FromControls.
  direction->hide();
  auto* findNext = make<QPushButton>(this, zq::IDC_FINDNEXT, QStringLiteral("&Find Next"));
  auto* markAll = make<QPushButton>(this, zq::IDC_MARKALL, QStringLiteral("&Mark All"));
  auto* cancel = make<QPushButton>(this, zq::IDCANCEL, QStringLiteral("Cancel"));
  findNext->setDefault(true);
  grid->addWidget(label, 0, 0);
  grid->addWidget(m_find, 0, 1);
  grid->addWidget(m_word, 1, 0, 1, 2);
  grid->addWidget(m_case, 2, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(findNext);
  buttons->addWidget(markAll);
  buttons->addWidget(cancel);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 2, 3, 1);
  connect(findNext, &QPushButton::clicked, this, [this] { PressButton(zq::IDC_FINDNEXT); });
  connect(markAll, &QPushButton::clicked, this, [this] { PressButton(zq::IDC_MARKALL); });
  connect(cancel, &QPushButton::clicked, this, [this] { done(zq::IDCANCEL); });
}

// Fills the controls from the members. The edit text is set after the history items, since adding
// items to an empty editable combo box puts the first item into its edit field. Setting m_filled
// at the end keeps a later show from overwriting what the user has typed.
void CZQFindDlg::ToControls() {
  m_find->clear();
  m_find->addItems(ZQFindHistory());
  m_find->setEditText(m_strFind);
  SelectFindText(m_find);
  m_word->setChecked(m_bWholeWord);
  m_case->setChecked(m_bMatchCase);
  m_regexp->setChecked(m_bRegExp);
  (m_nDirection == 0 ? m_up : m_down)->setChecked(true);
  m_filled = true;
}

void CZQFindDlg::FromControls() {
  // A dialog that is driven without being shown has blank controls; filling them first keeps the
  // members from being overwritten with blanks.
  if (!m_filled) ToControls();
  m_strFind = m_find->currentText();
  m_bWholeWord = m_word->isChecked();
  m_bMatchCase = m_case->isChecked();
  m_bRegExp = m_regexp->isChecked();
  m_nDirection = m_up->isChecked() ? 0 : 1;
}

void CZQFindDlg::showEvent(QShowEvent* e) {
  if (!m_filled) ToControls();
  QDialog::showEvent(e);
}

// Reads the controls before it decides. An empty find text, or an id other than the two search
// buttons, closes with the cancel result, and then neither the history nor the edit state changes.
void CZQFindDlg::PressButton(unsigned id) {
  if (id != zq::IDC_FINDNEXT && id != zq::IDC_MARKALL) {
    done(zq::IDCANCEL);
    return;
  }
  FromControls();
  if (m_strFind.isEmpty()) {
    done(zq::IDCANCEL);
    return;
  }
  ZQAddToHistory(ZQFindHistory(), m_strFind);
  done(static_cast<int>(id));
}

// ---------------------------------------------------------------- Replace

CZQReplaceDlg::CZQReplaceDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(zq::IDD_REPLACE));
  setWindowTitle(QStringLiteral("Replace"));
  auto* grid = new QGridLayout(this);
  QLabel* findLabel = make_find_what(this, m_find);
  auto* replLabel = new QLabel(QStringLiteral("Replace with:"), this);
  m_replace = make<QComboBox>(this, zq::IDC_REPLACEWITH);
  m_replace->setEditable(true);
  take_dropped_file(m_replace);
  replLabel->setBuddy(m_replace);
  make_search_switches(this, m_word, m_case, m_regexp);
  auto* scope = new QGroupBox(QStringLiteral("Replace in"), this);
  m_whole = make<QRadioButton>(scope, zq::IDC_SCOPE_FILE, QStringLiteral("&Whole file"));
  m_selection = make<QRadioButton>(scope, zq::IDC_SCOPE_SELECTION, QStringLiteral("&Selection"));
  auto* sl = new QVBoxLayout(scope);
  sl->addWidget(m_whole);
  sl->addWidget(m_selection);
  m_btnFindNext = make<QPushButton>(this, zq::IDC_FINDNEXT, QStringLiteral("&Find Next"));
  m_btnReplace = make<QPushButton>(this, zq::IDC_REPLACE, QStringLiteral("&Replace"));
  m_btnReplaceAll = make<QPushButton>(this, zq::IDC_REPLACEALL, QStringLiteral("Replace &All"));
  m_btnCancel = make<QPushButton>(this, zq::IDCANCEL, QStringLiteral("Cancel"));
  for (QPushButton* b : {m_btnFindNext, m_btnReplace, m_btnReplaceAll, m_btnCancel}) {
    // In a dialog, push buttons are auto-default and would take over the Enter key when they get
    // the focus. Turning that off leaves the choice to SetButtons.
    b->setAutoDefault(false);
  }
  grid->addWidget(findLabel, 0, 0);
  grid->addWidget(m_find, 0, 1);
  grid->addWidget(replLabel, 1, 0);
  grid->addWidget(m_replace, 1, 1);
  grid->addWidget(m_word, 2, 0, 1, 2);
  grid->addWidget(m_case, 3, 0, 1, 2);
  grid->addWidget(scope, 4, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(m_btnFindNext);
  buttons->addWidget(m_btnReplace);
  buttons->addWidget(m_btnReplaceAll);
  buttons->addWidget(m_btnCancel);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 2, 5, 1);
  for (unsigned id : {zq::IDC_FINDNEXT, zq::IDC_REPLACE, zq::IDC_REPLACEALL}) {
    // The buttons are looked up by id, so this loop has to come after they are created with those
    // ids.
    connect(zq::Control<QPushButton>(*this, id), &QPushButton::clicked, this,
            [this, id] { PressButton(id); });
  }
  connect(m_btnCancel, &QPushButton::clicked, this, [this] { done(zq::IDCANCEL); });
  connect(m_whole, &QRadioButton::clicked, this, [this] { SetButtons(zq::IDC_FINDNEXT); });
  connect(m_selection, &QRadioButton::clicked, this, [this] { SetButtons(zq::IDC_FINDNEXT); });
  // A changed find text is a new search, so Enter goes back to Find Next. The flag ignores the
  // changes InitDialog itself makes while the controls are only partly filled.
  connect(m_find, &QComboBox::editTextChanged, this, [this] {
    if (m_initialised) SetButtons(zq::IDC_FINDNEXT);
  });
}

// Fills the controls once. Without an allowed selection the scope falls back to the whole file,
// whatever the caller asked for. SetButtons comes last because it reads the scope radio buttons.
void CZQReplaceDlg::InitDialog() {
  if (!m_bSelectionAllowed) m_nScope = 0;
  m_find->clear();
  m_find->addItems(ZQFindHistory());
  m_find->setEditText(m_strFind);
  SelectFindText(m_find);
  m_replace->clear();
  m_replace->addItems(ZQReplaceHistory());
  // The first entry of the replace history takes precedence over m_strReplace, which is shown only
  // while that history is empty.
  if (!ZQReplaceHistory().isEmpty()) {
    m_replace->setCurrentIndex(0);
  } else {
    m_replace->setEditText(m_strReplace);
  }
  m_word->setChecked(m_bWholeWord);
  m_case->setChecked(m_bMatchCase);
  m_regexp->setChecked(m_bRegExp);
  (m_nScope == 1 ? m_selection : m_whole)->setChecked(true);
  m_selection->setEnabled(m_bSelectionAllowed);
  m_initialised = true;
  SetButtons(zq::IDC_FINDNEXT);
}

void CZQReplaceDlg::showEvent(QShowEvent* e) {
  if (!m_initialised) InitDialog();
  QDialog::showEvent(e);
}

void CZQReplaceDlg::FromControls() {
  // As in the find dialog, a press without a prior show must not read unfilled controls.
  if (!m_initialised) InitDialog();
  m_strFind = m_find->currentText();
  m_strReplace = m_replace->currentText();
  m_bWholeWord = m_word->isChecked();
  m_bMatchCase = m_case->isChecked();
  m_bRegExp = m_regexp->isChecked();
  m_nScope = m_selection->isChecked() ? 1 : 0;
}

// Enables the buttons for the chosen scope and picks the one Enter presses. With the selection
// scope just Replace All and Cancel are usable, and Replace All becomes the default whatever id is
// passed: SetButtons(IDC_FINDNEXT) and SetButtons(IDCANCEL) both end on Replace All there.
void CZQReplaceDlg::SetButtons(unsigned defaultId) {
  const bool selection = m_selection->isChecked();
  m_btnFindNext->setEnabled(!selection);
  m_btnReplace->setEnabled(!selection);
  m_btnReplaceAll->setEnabled(true);
  m_btnCancel->setEnabled(true);
  if (selection) defaultId = zq::IDC_REPLACEALL;
  m_btnFindNext->setDefault(defaultId == zq::IDC_FINDNEXT);
  m_btnReplace->setDefault(defaultId == zq::IDC_REPLACE);
  m_btnReplaceAll->setDefault(defaultId == zq::IDC_REPLACEALL);
  m_btnCancel->setDefault(defaultId == unsigned(zq::IDCANCEL));
}

// Returns 0 when none of the four is the default, as before InitDialog has run.
unsigned CZQReplaceDlg::DefaultButton() const {
  if (m_btnFindNext->isDefault()) return zq::IDC_FINDNEXT;
  if (m_btnReplace->isDefault()) return zq::IDC_REPLACE;
  if (m_btnReplaceAll->isDefault()) return zq::IDC_REPLACEALL;
  if (m_btnCancel->isDefault()) return zq::IDCANCEL;
  return 0;
}

// Carries out one press without closing the dialog. The members and histories are updated first,
// because the parent may read them while it handles the event. An empty find text is kept out of
// its history, but an empty replacement is passed on, as it is a valid wish to delete the matches.
long CZQReplaceDlg::PressButton(unsigned id) {
  FromControls();
  if (!m_strFind.isEmpty()) ZQAddToHistory(ZQFindHistory(), m_strFind);
  ZQAddToHistory(ZQReplaceHistory(), m_strReplace);
  // Keep the lists of the combo boxes in step with the histories.
  const QString find = m_strFind, repl = m_strReplace;
  // Rebuilding the list changes the edit text, which would call SetButtons through
  // editTextChanged. The replace box has no such connection and needs no blocking.
  m_find->blockSignals(true);
  m_find->clear();
  m_find->addItems(ZQFindHistory());
  m_find->setEditText(find);
  m_find->blockSignals(false);
  m_replace->clear();
  m_replace->addItems(ZQReplaceHistory());
  m_replace->setEditText(repl);
  CZQFindEvent message(id, this);
  // sendEvent returns after the parent has handled the event, so the event can live on the stack
  // and its result can be read straight away.
  if (parentWidget()) QApplication::sendEvent(parentWidget(), &message);
  if (id == zq::IDC_REPLACEALL) {
    SetButtons(zq::IDCANCEL);
  } else {
    // A nonzero result makes Replace the default, so that Enter can go on with the replacement;
    // with zero, Enter closes the dialog. The selection scope still overrides this in SetButtons.
    SetButtons(message.result ? zq::IDC_REPLACE : unsigned(zq::IDCANCEL));
  }
  return message.result;
}

// ---------------------------------------------------------------- Options

CZQEditorOptionsDlg::CZQEditorOptionsDlg(QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(zq::IDD_OPTIONS));
  setWindowTitle(QStringLiteral("Script Editor Options"));
  // Starts from the default colours so that the table is filled even if the caller sets none.
  std::copy(std::begin(CZQEditCtrl::g_gDefColors), std::end(CZQEditCtrl::g_gDefColors), m_colors);
  auto* grid = new QGridLayout(this);
  auto* tabLabel = new QLabel(QStringLiteral("&Tab Width:"), this);
  m_tab = make<QSpinBox>(this, zq::IDC_TABWIDTH);
  m_tab->setRange(1, 20);
  tabLabel->setBuddy(m_tab);
  m_auto = make<QCheckBox>(this, zq::IDC_AUTOINDENT, QStringLiteral("&Auto Indent"));
  m_syntax = make<QCheckBox>(this, zq::IDC_SYNTAXCOLORING, QStringLiteral("&Syntax Coloring"));
  m_case = make<QCheckBox>(this, zq::IDC_KEYWORDCASE, QStringLiteral("&Keyword Case"));
  auto* fontButton = make<QPushButton>(this, zq::IDC_FONT, QStringLiteral("&Font..."));
  m_fontLabel = make<QLabel>(this, zq::IDC_FONTSAMPLE);
  m_fontLabel->setAlignment(Qt::AlignCenter);
  auto* colors = new QGroupBox(QStringLiteral("&Colors"), this);
  m_categories = make<QListWidget>(colors, zq::IDC_CATEGORIES);
  m_colorList = make<QComboBox>(colors, zq::IDC_COLORS);
  m_bold = make<QCheckBox>(colors, zq::IDC_BOLD, QStringLiteral("&Bold"));
  m_italic = make<QCheckBox>(colors, zq::IDC_ITALIC, QStringLiteral("&Italic"));
  auto* cl = new QGridLayout(colors);
  cl->addWidget(m_categories, 0, 0, 3, 1);
  cl->addWidget(m_colorList, 0, 1);
  cl->addWidget(m_bold, 1, 1);
  cl->addWidget(m_italic, 2, 1);
  auto* ok = make<QPushButton>(this, zq::IDOK, QStringLiteral("OK"));
  auto* cancel = make<QPushButton>(this, zq::IDCANCEL, QStringLiteral("Cancel"));
  ok->setDefault(true);
  grid->addWidget(tabLabel, 0, 0);
  grid->addWidget(m_tab, 0, 1);
  grid->addWidget(m_auto, 1, 0, 1, 2);
  grid->addWidget(m_syntax, 2, 0, 1, 2);
  grid->addWidget(m_case, 3, 0, 1, 2);
  grid->addWidget(fontButton, 4, 0);
  grid->addWidget(m_fontLabel, 5, 0, 1, 2);
  grid->addWidget(colors, 6, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addStretch();
  grid->addLayout(buttons, 0, 2, 7, 1);
  connect(ok, &QPushButton::clicked, this, [this] {
    if (TryAccept()) done(zq::IDOK);
  });
  connect(cancel, &QPushButton::clicked, this, [this] { done(zq::IDCANCEL); });
  connect(fontButton, &QPushButton::clicked, this, &CZQEditorOptionsDlg::OnFont);
  // Keyword case is greyed out without syntax colouring, but its check mark stays and is still
  // read on OK.
  connect(m_syntax, &QCheckBox::clicked, this, [this](bool on) { m_case->setEnabled(on); });
  // The list also reports row changes while it is cleared and filled, and gives -1 when no row is
  // current; both are ignored.
  connect(m_categories, &QListWidget::currentRowChanged, this, [this](int row) {
    if (m_initialised && row >= 0) SelectCategory(row);
  });
  // activated is sent for the user's choices but not for setCurrentIndex. SelectCategory can
  // therefore show the nearest palette entry without ChooseColor writing it over the exact colour.
  // The clicked signals of the two boxes below behave likewise towards setChecked.
  connect(m_colorList, &QComboBox::activated, this, [this](int i) { ChooseColor(i); });
  connect(m_bold, &QCheckBox::clicked, this, [this](bool on) { m_colors[m_category].bold = on; });
  connect(m_italic, &QCheckBox::clicked, this,
          [this](bool on) { m_colors[m_category].italic = on; });
}

void CZQEditorOptionsDlg::InitDialog() {
  // The spin box clamps to its range of 1 to 20: a stored width of 25 is shown as 20, and OK then
  // stores 20.
  m_tab->setValue(m_nTabWidth);
  m_auto->setChecked(m_bAutoIndent);
  m_syntax->setChecked(m_bSyntaxColoring);
  m_case->setChecked(m_bKeywordCase);
  m_case->setEnabled(m_bSyntaxColoring);
  m_colorList->clear();
  for (int i = 0; i < 20; ++i) {
    m_colorList->addItem(swatch(zq::kPalette20[i]), QString(), QVariant::fromValue(zq::kPalette20[i]));
  }
  m_categories->clear();
  // A row's number is the index into m_colors, so a string that cannot be loaded still adds an
  // empty row to keep the following ones in step.
  for (unsigned id = zq::IDS_CATEGORY_FIRST; id < zq::IDS_CATEGORY_FIRST + 11; ++id) {
    m_categories->addItem(kvq::platform::LoadString(id).value_or(QString()));
  }
  m_initialised = true;
  m_categories->setCurrentRow(0);
  // Called directly as well, so that the colour controls are filled even if the row change sends
  // no signal.
  SelectCategory(0);
  m_fontLabel->setText(FontLabel());
}

void CZQEditorOptionsDlg::showEvent(QShowEvent* e) {
  if (!m_initialised) InitDialog();
  QDialog::showEvent(e);
}

// Makes a category current and shows its style. A colour outside the palette appears as its
// nearest entry, but m_colors keeps the exact value until the user picks one.
void CZQEditorOptionsDlg::SelectCategory(int index) {
  if (index < 0 || index >= CZQEditCtrl::kCategories) return;
  m_category = index;
  m_bold->setChecked(m_colors[index].bold);
  m_italic->setChecked(m_colors[index].italic);
  m_colorList->setCurrentIndex(zq::NearestPaletteIndex(m_colors[index].clr));
}

// Picking the entry already shown also counts: it replaces a colour that was merely near it with
// the palette's own.
void CZQEditorOptionsDlg::ChooseColor(int paletteIndex) {
  if (paletteIndex < 0 || paletteIndex >= 20) return;
  m_colors[m_category].clr = zq::kPalette20[paletteIndex];
}

QString CZQEditorOptionsDlg::FontLabel() const {
  // The height is in pixels; points at the screen's resolution.
  const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  // Integer division truncates towards zero, so half the divisor is added with the sign of the
  // height to round to the nearest point. For a height of -13 at 96 dpi: -936 - 48 = -984, divided
  // by 96 gives -10, shown as 10 pt.
  const int points = -((m_nFontHeight * 72 + (m_nFontHeight < 0 ? -dpi / 2 : dpi / 2)) / dpi);
  return QString::asprintf("%s, %d pt", m_fontFace.toLatin1().constData(), points);
}

// Lets the user choose a font and stores its height as negative pixels, the form FontLabel
// expects. If nothing is chosen, face and height stay as they are.
void CZQEditorOptionsDlg::OnFont() {
  kvq::platform::FontRequest request;
  request.owner = this;
  QFont initial(m_fontFace);
  // QFont needs a pixel size above zero, hence the minimum of 1 for a height of 0.
  initial.setPixelSize(std::max(1, std::abs(m_nFontHeight)));
  request.initial = initial;
  request.fixedPitchOnly = true;
  if (auto chosen = kvq::platform::prompts().chooseFont(request)) {
    m_fontFace = chosen->family();
    const int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
    // A font sized in points reports a pixel size of -1 and is converted: 10 pt at 96 dpi is
    // 13.33, plus 0.5 and cut to 13. It is stored as -13, which FontLabel turns back into 10 pt.
    const int px = chosen->pixelSize() > 0 ? chosen->pixelSize()
                                           : int(chosen->pointSizeF() * dpi / 72.0 + 0.5);
    m_nFontHeight = -px;
  }
  m_fontLabel->setText(FontLabel());
}

// Returns false, with no member changed by the controls, when the tab width is out of range; the
// OK button then leaves the dialog open. Colours and font need no copying, as they were written
// when chosen.
bool CZQEditorOptionsDlg::TryAccept() {
  if (!m_initialised) InitDialog();
  const int tab = m_tab->value();
  if (tab < 1 || tab > 20) return false;
  m_nTabWidth = tab;
  m_bAutoIndent = m_auto->isChecked();
  m_bSyntaxColoring = m_syntax->isChecked();
  m_bKeywordCase = m_case->isChecked();
  return true;
}

// ---------------------------------------------------------------- running the find dialogs

namespace {
// The search options the Find and Replace dialogs share with the edit state.
template <class Dialog>
void OptionsToDialog(const ZQEDITSTATE& state, Dialog& dlg) {
  dlg.m_strFind = state.strFind;
  dlg.m_bMatchCase = state.bMatchCase;
  dlg.m_bWholeWord = state.bWholeWord;
  dlg.m_bRegExp = state.bRegExp;
}

// The counterpart of OptionsToDialog: a search option added to one must be added to the other, or
// it is lost on the way. Direction and replacement text belong to one dialog each and are copied
// by its own functions.
template <class Dialog>
void OptionsFromDialog(const Dialog& dlg, ZQEDITSTATE& state) {
  state.strFind = dlg.m_strFind;
  state.bMatchCase = dlg.m_bMatchCase;
  state.bWholeWord = dlg.m_bWholeWord;
  state.bRegExp = dlg.m_bRegExp;
}
}  // namespace

void zq::RunFindDialog(CZQEditCtrl& ctrl) {
  ZQEDITSTATE& state = ZQGetEditState();
  CZQFindDlg dlg(&ctrl);
  OptionsToDialog(state, dlg);
  dlg.m_nDirection = state.bSearchDown ? 1 : 0;
  const int result = CZQEditCtrl::DialogRunner()(dlg);
  // Results other than the two search buttons, including the one Escape gives, leave the shared
  // edit state untouched.
  if (result != int(zq::IDC_FINDNEXT) && result != int(zq::IDC_MARKALL)) return;
  OptionsFromDialog(dlg, state);
  state.bSearchDown = dlg.m_nDirection == 1;
  // The state is updated before either action, since both search with it.
  if (result == int(zq::IDC_FINDNEXT)) {
    if (!ctrl.FindTextA(&state)) ctrl.TextNotFound(state.strFind);
  } else {
    ctrl.MarkAll(state);
  }
}

// The searching and replacing happen while the dialog runs, through the events PressButton sends
// to its parent. That is why the control must be the parent, and why the dialog's result is not
// used here.
void zq::RunReplaceDialog(CZQEditCtrl& ctrl) {
  ZQEDITSTATE& state = ZQGetEditState();
  CZQReplaceDlg dlg(&ctrl);
  OptionsToDialog(state, dlg);
  dlg.m_strReplace = state.strReplace;
  const CHARRANGE sel = ctrl.GetSel();
  dlg.m_bSelectionAllowed = sel.cpMin != sel.cpMax;
  // The selection scope is preset only for a selection that spans several lines. cpMax is one past
  // the last character, so cpMax - 1 is tested: one full line selected with its line break ends at
  // the start of the next line but still counts as one. The first condition also avoids testing -1
  // for a caret at 0.
  dlg.m_nScope = (sel.cpMin != sel.cpMax &&
                  ctrl.LineFromChar(sel.cpMin) != ctrl.LineFromChar(sel.cpMax - 1)) ? 1 : 0;
  ctrl.HideSelection(false);
  CZQEditCtrl::DialogRunner()(dlg);
  ctrl.HideSelection(true);
}

// The conversion to the base class needs the full definition of CZQReplaceDlg; callers that only
// have its declaration can get the QDialog here.
QDialog* zq::DialogOf(CZQReplaceDlg* dialog) { return dialog; }

// Copies the replace dialog's options into the state and returns whether the scope is the
// selection. During an event from PressButton the members are current, as the controls were read
// just before. With a null dialog the state stays as it is and the answer is false.
bool zq::TakeReplaceDialogOptions(const CZQReplaceDlg* dialog, ZQEDITSTATE& state) {
  if (!dialog) return false;
  OptionsFromDialog(*dialog, state);
  state.strReplace = dialog->m_strReplace;
  return dialog->m_nScope == 1;
}

// ---------------------------------------------------------------- running the options dialog

bool zq::RunOptionsDialog(QWidget* parent, CZQEditorOptions& options) {
  CZQEditorOptionsDlg dlg(parent);
  dlg.m_bAutoIndent = options.autoIndent;
  dlg.m_bKeywordCase = options.keywordCase;
  dlg.m_bSyntaxColoring = options.syntaxColoring;
  dlg.m_nTabWidth = options.tabSize;
  dlg.m_fontFace = options.fontFace;
  dlg.m_nFontHeight = options.fontHeight;
  // Replaces the defaults set by the constructor. The option colours must not outnumber the
  // entries of m_colors, as the copy does not check.
  std::copy(options.colors.begin(), options.colors.end(), dlg.m_colors);
  if (CZQEditCtrl::DialogRunner()(dlg) != zq::IDOK) return false;
  options.autoIndent = dlg.m_bAutoIndent;
  options.keywordCase = dlg.m_bKeywordCase;
  options.syntaxColoring = dlg.m_bSyntaxColoring;
  options.tabSize = dlg.m_nTabWidth;
  options.fontFace = dlg.m_fontFace;
  options.fontHeight = dlg.m_nFontHeight;
  std::copy(std::begin(dlg.m_colors), std::end(dlg.m_colors), options.colors.begin());
  return true;
}
