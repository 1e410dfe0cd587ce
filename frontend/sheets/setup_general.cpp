/*
 * Moves a job's general settings between the document's model and the pages of one property sheet.
 * Each of the three pages built here takes the model from DocModel() in OnInitDialog, shows its
 * values, and writes them back in OnKillActive. The job and response pages refuse bad input there
 * before the first store, so a refused page leaves the model as it was, and they reload whenever
 * they become active. Without a model the pages load nothing and let the user leave. Radio choices
 * travel as button indexes, which makes the order of the AddRadio calls part of the stored
 * meaning.
 */
#include "sheets/setup_general.h"

#include <QButtonGroup>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QKeyEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTextBlock>
#include <QValidator>
#include <QVBoxLayout>
#include <set>

#include "model/kvq_def.h"
#include "sheets/doc_commands.h"
#include "sheets/gen_labels.h"
#include "sheets/line_col_edit.h"
#include "sheets/page_fields.h"
#include "sheets/prompt.h"
#include "sheets/spin_edit.h"
#include "model/text_number.h"

namespace kvq::sheets {

namespace {
// Upper end both of the spin ranges and of the checks on leaving a page, so that typed numbers and
// arrow steps obey one limit.
constexpr int kMaxCount = 32767;
// Longest title line CheckTitle accepts. The caption of the title edit spells out the same number
// and has to change with it.
constexpr int kTitleWidth = 78;

// Whether a key may go to a line edit whose typing stops at `limit`
// characters. A text already longer (fewer alternatives chosen since) is
// never cut: it may be edited and shortened, never lengthened. (A maximum
// length would cut it at once, without a word.)
bool AllowsTyping(const QLineEdit* edit, const QKeyEvent& key, int limit) {
  QString typed;
  // A paste key carries no printable text of its own, so the clipboard is measured instead. Other
  // Ctrl and Alt combinations leave `typed` empty and pass as commands.
  if (key.matches(QKeySequence::Paste)) typed = QApplication::clipboard()->text();
  else if (!(key.modifiers() & (Qt::ControlModifier | Qt::AltModifier))) typed = key.text();
  // Backspace, Delete and the arrows bring no text or a control character; they must pass, or an
  // overlong text could not be shortened.
  if (typed.isEmpty() || !typed.at(0).isPrint()) return true;
  const qsizetype held = edit->text().size();
  // The selection is replaced by what is typed, so it does not count. With limit 4 and 6
  // characters held, typing over one selected character gives 6 and passes; typing without a
  // selection gives 7 and is refused.
  const qsizetype after = held - edit->selectedText().size() + typed.size();
  return after <= limit || after <= held;
}

// Keeps what the user puts into a line edit (typing, a paste from the menu,
// a drop) from growing past a limit, with a beep, as AllowsTyping does for
// keys. A text the program sets, or one already longer, is not cut.
class GrowthLimit : public QValidator {
 public:
  // The limit is kept by reference: a later change of the caller's variable takes effect without a
  // new validator, so that variable must outlive the typing. The edit is the parent and deletes
  // the validator.
  GrowthLimit(QLineEdit* edit, const int& limit) : QValidator(edit), edit_(edit), limit_(limit) {
    connect(edit, &QLineEdit::textChanged, this, [this](const QString& text) { held_ = text.size(); });
  }
  // The line edit asks before it announces the change, so held_ is still the length before it.
  // Invalid makes the edit take the change back; Intermediate is not used, as a short text is no
  // error here.
  State validate(QString& input, int&) const override {
    // The edit is modified only by the user's changes (not by setText).
    if (!edit_->isModified() || input.size() <= limit_ || input.size() <= held_) return Acceptable;
    Beep();
    return Invalid;
  }

 private:
  QLineEdit* edit_;
  const int& limit_;
  qsizetype held_ = 0;
};

// The job has one subtest whose items are the items 1 to the total number of
// items, in order and without variant items (a new job's subtest is so): its
// length follows the total.
bool SubtestFollowsTotal(const model::CKVQDef& def) {
  // The counts are compared first, so the loop has only the order left to check. Items count from
  // 1 and i from 0: with a total of 3 the items 1, 2, 3 pass, and 1, 3, 2 do not.
  if (def.cmdGlobal.iNTest != 1 || def.GetVariantTestLength(0) != 0 ||
      def.GetTestLength(0) != def.cmdInput.iNTotal)
    return false;
  for (int i = 0; i < def.GetTestLength(0); ++i)
    if (def.GetTestItem(0, i) != i + 1) return false;
  return true;
}

// The style hint makes Qt pick another typewriter face where Courier New is not installed, so that
// columns still line up.
QFont CourierNew10() {
  QFont font(QStringLiteral("Courier New"), 10);
  font.setStyleHint(QFont::TypeWriter);
  return font;
}
}  // namespace

// Gives an index only because AddRadio numbers the buttons from 0; a button put into the group
// with another id would break the mapping to model values.
int CheckedIndex(const QButtonGroup* group) { return group->checkedId(); }

void SetCheckedIndex(QButtonGroup* group, int index) {
  // An index without a button, such as the -1 that iNParm 0 gives on the model page, falls through
  // to clearing the group.
  if (QAbstractButton* b = group->button(index)) {
    b->setChecked(true);
    return;
  }
  // No button: every one unchecked.
  const bool exclusive = group->exclusive();
  // An exclusive group does not let its checked button be unchecked, so exclusivity is lifted for
  // the loop and then restored.
  group->setExclusive(false);
  for (QAbstractButton* b : group->buttons()) b->setChecked(false);
  group->setExclusive(exclusive);
}

QRadioButton* AddRadio(QButtonGroup* group, QWidget* parent, int id, const QString& text) {
  QRadioButton* b = NamedRadio(parent, id, text);
  // The size is taken before the button joins, so the first gets 0, the next 1. Without an
  // explicit id Qt would hand out negative ones, and CheckedIndex would no longer return an index.
  group->addButton(b, static_cast<int>(group->buttons().size()));
  return b;
}

// ---------------------------------------------------------------------------
// Job Description

CppGenJobDescription::CppGenJobDescription() : CPropertyPage(IDD, QStringLiteral("Job Description")) {}

void CppGenJobDescription::BuildControls() {
  auto* grid = new QGridLayout(this);
  // Each call fills three grid rows from `row`: label, edit and caret line. The title takes 0 to 2
  // and the comment 3 to 5, which is why the counts start at row 6.
  const auto add_edit = [&](int id, int label_id, const QString& text, int row) {
    auto* edit = new CLineColEdit(this);
    edit->setObjectName(QString::number(id));
    edit->setFont(CourierNew10());
    edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    edit->setFixedHeight(64);
    QLabel* label = NamedLabel(this, label_id, text);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0, 1, 4);
    grid->addWidget(edit, row + 1, 0, 1, 4);
    // The caret indicators stand below the edit and show while it has the
    // focus.
    auto* line_caption = new QLabel(QStringLiteral("Line:"), this);
    auto* line_value = new QLabel(this);
    auto* col_caption = new QLabel(QStringLiteral("Col:"), this);
    auto* col_value = new QLabel(this);
    auto* row_box = new QHBoxLayout;
    for (QLabel* l : {line_caption, line_value, col_caption, col_value}) {
      row_box->addWidget(l);
      l->hide();
    }
    row_box->addStretch();
    grid->addLayout(row_box, row + 2, 0, 1, 4);
    edit->SetCompanions(col_caption, col_value, line_caption, line_value);
    // Both edits are watched, but eventFilter acts only on the title and on the number of groups.
    edit->installEventFilter(this);
    return edit;
  };
  title = add_edit(IDC_TITLE, 1001, QStringLiteral("&Title (2 lines of 78 columns max):"), 0);
  comment = add_edit(IDC_COMMENT, 1002, QStringLiteral("&Comment (78 columns per line max):"), 3);
  const auto add_count = [&](int id, int spin_id, const QString& text, int row, QLabel** label = nullptr) {
    // Labels are numbered 100 above their edit, 1104 for the total number of items; the reference
    // label has a declared id of its own.
    QLabel* l = NamedLabel(this, id == IDC_REFERENCE ? IDC_REFERENCE_LABEL : id + 100, text);
    auto* e = new CSpinEdit(id, spin_id, this);
    // For the reference group this range is only a start; enable_reference replaces it as soon as
    // a model is loaded.
    e->SetRange(1, kMaxCount);
    e->setMaximumWidth(90);
    l->setBuddy(e);
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1);
    if (label) *label = l;
    return e;
  };
  ntotal = add_count(IDC_NTOTAL, IDC_SPIN_NTOTAL, QStringLiteral("Total Number of &Items:"), 6);
  ntest = add_count(IDC_NTEST, IDC_SPIN_NTEST, QStringLiteral("Number of &Subtests:"), 7);
  nform = add_count(IDC_NFORM, IDC_SPIN_NFORM, QStringLiteral("Number of Test &Forms:"), 8);
  ngroup = add_count(IDC_NGROUP, IDC_SPIN_NGROUP, QStringLiteral("Number of Examinee &Groups:"), 9);
  reference = add_count(IDC_REFERENCE, IDC_SPIN_REFERENCE, QStringLiteral("&Reference Group:"), 10,
                        &reference_label);
  // Held down, the arrows of the number of items speed up.
  ntotal->SetAccel({{1, 1}, {2, 5}, {3, 10}, {4, 50}, {5, 100}});
  grid->setRowStretch(11, 1);
  ngroup->installEventFilter(this);
  // Follows every change of the text, so the reference field switches while the count is being
  // typed. initialised_ keeps the first load from setting this off half way through; load calls
  // enable_reference itself at its end.
  connect(ngroup, &QSpinBox::textChanged, this, [this] {
    if (initialised_)
      enable_reference(model::ReadInt(ngroup->text().toStdString(), model::kLeadingNumber).value);
  });
}

bool CppGenJobDescription::OnInitDialog() {
  initialised_ = false;
  def_ = DocModel();
  load();
  initialised_ = true;
  return true;
}

void CppGenJobDescription::load() {
  if (!def_) return;
  ntotal->setText(QString::number(def_->cmdInput.iNTotal));
  ntest->setText(QString::number(def_->cmdGlobal.iNTest));
  nform->setText(QString::number(def_->cmdInput.iNForm));
  ngroup->setText(QString::number(def_->cmdInput.iNGroup));
  reference->setText(QString::number(def_->cmdCalib.iReference));
  const QString l1 = Q(model::CKVQDef::GetAtCopy(def_->arrTitle, 0));
  const QString l2 = Q(model::CKVQDef::GetAtCopy(def_->arrTitle, 1));
  // The text ends in a line break, so a title of A and B becomes three lines, the last one empty.
  // CheckTitle therefore has to accept empty lines after the second.
  QString text = l1 + QLatin1Char('\n') + l2 + QLatin1Char('\n');
  if (text == QLatin1String("\n\n")) text.clear();
  title->setPlainText(text);
  QString note = Q(def_->strComment);
  // The model keeps the comment with CR LF, the edit works with LF alone; OnKillActive turns it
  // back.
  note.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  comment->setPlainText(note);
  // Comes last because it may correct the reference text set above.
  enable_reference(def_->cmdInput.iNGroup);
}

// Fits the reference field to a number of groups: 3 gives an enabled field with the range 0 to 3,
// while 1 or less gives a disabled field with the range 1 to 1, where a held 2 becomes 1.
void CppGenJobDescription::enable_reference(int groups) {
  const bool on = groups > 1;
  reference_label->setEnabled(on);
  reference->setEnabled(on);
  reference_max = std::max(groups, 1);
  // REFerence = 0 takes every group together as the reference.
  reference->SetRange(on ? 0 : 1, reference_max);
  // A field the user cannot reach must not hold a value the page refuses:
  // switched off, it is brought into the range.
  if (!on) {
    const model::NumberRead<int> ref =
        model::ReadInt(reference->text().toStdString(), model::kTypedValue);
    if (ref.ok && ref.value > reference_max)
      reference->setText(QString::number(reference_max));
  }
}

// Renews the range by the rule of enable_reference: 5 groups give 0 to 5, an empty or zero count 1
// to 1. Enabling the field is left to the text handler.
void CppGenJobDescription::OnGroupsKillFocus() {
  reference_max =
      std::max(model::ReadInt(ngroup->text().toStdString(), model::kLeadingNumber).value, 1);
  reference->SetRange(reference_max > 1 ? 0 : 1, reference_max);
}

// The controls are overwritten from the model, so whatever should survive a change of page must
// have been stored by OnKillActive.
bool CppGenJobDescription::OnSetActive() {
  load();
  return true;
}

// Extra lines are looked for before long ones, so a title with both faults is reported for its
// extra line first. Only the first fault found is shown, and its line is selected.
bool CppGenJobDescription::CheckTitle() {
  const QStringList lines = title->toPlainText().split(QLatin1Char('\n'));
  const auto select_line = [&](int index) {
    // A text block is what stands between two line breaks, so the index from the split is also the
    // block number.
    QTextCursor c(title->document()->findBlockByNumber(index));
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    title->setTextCursor(c);
    title->ensureCursorVisible();
    title->setFocus();
  };
  for (int i = 2; i < lines.size(); ++i) {
    if (lines[i].isEmpty()) continue;
    Message(this, QStringLiteral("Title Limit"), QStringLiteral("The title is limited to 2 lines only"),
            Icon::Warning);
    select_line(i);
    return false;
  }
  for (int i = 0; i < lines.size(); ++i) {
    // Exactly 78 characters are accepted, 79 are not.
    if (lines[i].size() <= kTitleWidth) continue;
    Message(this, QStringLiteral("Line Length Exceeded"),
            QStringLiteral("Line %1 is more than %2 characters").arg(i + 1).arg(kTitleWidth),
            Icon::Warning);
    select_line(i);
    return false;
  }
  return true;
}

bool CppGenJobDescription::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    // The result can be dropped: on failure CheckTitle has already put the focus back. The event
    // still goes on to the base class, so the edits finish their own focus handling.
    if (watched == title) CheckTitle();
    else if (watched == ngroup) OnGroupsKillFocus();
  }
  return CPropertyPage::eventFilter(watched, event);
}

bool CppGenJobDescription::OnKillActive() {
  if (!def_) return true;
  // Counts below 1 would leave the model without subtests, forms or groups:
  // they are refused here, before anything is stored.
  int total = 0, tests = 0, forms = 0, groups = 0, ref = 0;
  for (auto [edit, value] : {std::pair{ntotal, &total}, {ntest, &tests}, {nform, &forms},
                             {ngroup, &groups}}) {
    if (!ReadIntField(this, edit->Edit(), *value) ||
        !CheckIntField(this, edit->Edit(), *value, 1, kMaxCount))
      return false;
  }
  // With one group the reference field is off and the one group is the
  // reference, whatever the field was left holding.
  if (groups > 1 && !ReadIntField(this, reference->Edit(), ref)) return false;
  // With one group the range test below cannot fail, since 1 lies between 0 and the group count.
  if (groups <= 1) ref = 1;
  if (ref > groups || ref < 0) {
    Message(this, QStringLiteral("Invalid Reference Group Value"),
            QStringLiteral("The value for the Reference Group exceed the total number of the "
                           "Examinee Group.\n\nPlease select a value between 0 (all groups "
                           "together) and %1 for the Reference Group or \nincrease the number "
                           "of Examinee Group.")
                .arg(groups),
            Icon::Warning);
    FocusAll(reference->Edit());
    return false;
  }
  // Must be worked out before SetNTotal, because it compares the subtest with the old total. A
  // single subtest of items 1 to 20 grows with the total from 20 to 30; one with chosen items
  // keeps its length.
  const bool follows = tests == 1 && SubtestFollowsTotal(*def_);
  def_->SetNTotal(total);
  def_->SetNTest(tests);
  if (follows) def_->SetTestLength(0, total, 0);
  def_->SetNForm(forms);
  def_->SetNGroup(groups);
  def_->SetCalibReference(ref);
  const QStringList lines = title->toPlainText().split(QLatin1Char('\n'));
  def_->arrTitle.resize(2);
  // value() gives an empty string for a line that is not there, so a title of one line or none
  // still fills both entries.
  def_->arrTitle[0] = S(lines.value(0));
  def_->arrTitle[1] = S(lines.value(1));
  QString note = comment->toPlainText();
  note.replace(QLatin1String("\n"), QLatin1String("\r\n"));
  def_->strComment = S(note);
  return true;
}

// ---------------------------------------------------------------------------
// Model

CppGenModel::CppGenModel() : CPropertyPage(IDD, QStringLiteral("Model")) {}

void CppGenModel::BuildControls() {
  auto* box = new QVBoxLayout(this);
  // Creates the group and hands it back through the reference to the member pointer, which is null
  // until then.
  const auto make_group = [&](const QString& caption, QButtonGroup*& group,
                              std::initializer_list<std::pair<int, const char*>> buttons) {
    auto* frame = new QGroupBox(caption, this);
    auto* lay = new QVBoxLayout(frame);
    group = new QButtonGroup(this);
    for (const auto& [id, text] : buttons) lay->addWidget(AddRadio(group, frame, id, QString::fromLatin1(text)));
    box->addWidget(frame);
  };
  make_group(QStringLiteral("Response Model"), nparm,
             {{1024, "&1-Parameter Logistic (1PL)"},
              {1025, "&2-Parameter Logistic (2PL)"},
              {1026, "&3-Parameter Logistic (3PL)"}});
  make_group(QStringLiteral("Response Function Metric"), metric, {{1027, "&Normal"}, {1028, "&Logistic"}});
  // The position counts, not the control id: Standard is 0 although its id is the highest, then
  // DIF 1, DRIFT 2 and VARIANT 3, as GetSpecialModel and SetSpecialModel exchange them.
  make_group(QStringLiteral("Special Models"), special,
             {{1042, "&Standard"},
              {1029, "&Differential Item Functioning (DIF)"},
              {1030, "&Item Parameter Drift (DRIFT)"},
              {1031, "&Variant Item Analysis (VARIANT)"}});
  box->addStretch();
}

bool CppGenModel::OnInitDialog() {
  def_ = DocModel();
  if (!def_) return true;
  // The buttons count from 0 and the parameters from 1, so the 2PL model checks button 1;
  // OnKillActive adds the 1 again.
  SetCheckedIndex(nparm, def_->cmdGlobal.iNParm - 1);
  SetCheckedIndex(metric, def_->cmdGlobal.iLogistic ? 1 : 0);
  SetCheckedIndex(special, def_->GetSpecialModel());
  return true;
}

bool CppGenModel::OnKillActive() {
  if (!def_) return true;
  // With no button checked the model keeps its value. An iNParm of 4, for which there is no
  // button, thus survives a visit to the page.
  if (const int n = CheckedIndex(nparm); n >= 0) def_->SetNParm(n + 1);
  if (const int m = CheckedIndex(metric); m >= 0) def_->cmdGlobal.iLogistic = m;
  def_->SetSpecialModel(CheckedIndex(special));
  return true;
}

// ---------------------------------------------------------------------------
// Response

CppGenResponse::CppGenResponse() : CPropertyPage(IDD, QStringLiteral("Response")) {}

void CppGenResponse::BuildControls() {
  auto* grid = new QGridLayout(this);
  const auto add = [&](int id, const QString& text, int row) {
    QLineEdit* e = NamedEdit(this, id);
    QLabel* l = new QLabel(text, this);
    l->setBuddy(e);
    grid->addWidget(l, row, 0);
    grid->addWidget(e, row, 1);
    return e;
  };
  nalt = new CSpinEdit(IDC_NALT, IDC_SPIN_NALT, this);
  nalt->SetRange(1, kMaxCount);
  auto* nalt_label = new QLabel(QStringLiteral("Number of Response &Alternative (NALT): "), this);
  nalt_label->setBuddy(nalt);
  grid->addWidget(nalt_label, 0, 0);
  grid->addWidget(nalt, 0, 1);
  codes = add(IDC_CODES, QStringLiteral("&Response Codes:"), 1);
  not_presented = add(IDC_NOT_PRESENTED, QStringLiteral("&Not Presented Code:\n(One character)"), 2);
  omit = add(IDC_OMIT, QStringLiteral("&Omit Code:\n(One character)"), 3);
  for (QLineEdit* e : {codes, not_presented, omit}) e->setFont(CourierNew10());
  // A maximum length suits the one-character codes; the response codes get a validator instead,
  // because their limit changes and a held text must not be cut.
  not_presented->setMaxLength(1);
  omit->setMaxLength(1);

  nalt->setMaximumWidth(90);
  auto* frame = new QGroupBox(QStringLiteral("Omits Will be Scored:"), this);
  auto* lay = new QVBoxLayout(frame);
  omits = new QButtonGroup(this);
  // Wrong gets index 0 and Fraction Correct index 1, the values iOmits takes.
  lay->addWidget(AddRadio(omits, frame, IDC_WRONG, QStringLiteral("&Wrong")));
  lay->addWidget(AddRadio(omits, frame, IDC_FRACTION, QStringLiteral("&Fraction Correct (1/NALT)")));
  grid->addWidget(frame, 4, 0, 1, 2);
  grid->setRowStretch(5, 1);
  codes->installEventFilter(this);
  // The validator watches codes_limit_ itself, so load and eventFilter only have to set the
  // member. Refused keys are stopped earlier in eventFilter, which leaves menu pastes and drops to
  // the validator.
  codes->setValidator(new GrowthLimit(codes, codes_limit_));
}

bool CppGenResponse::OnInitDialog() {
  def_ = DocModel();
  load();
  return true;
}

void CppGenResponse::load() {
  if (!def_) return;
  nalt->setText(QString::number(def_->cmdInput.iNAlt));
  codes->setText(Q(def_->strResponseCodes));
  codes_limit_ = std::max(def_->cmdInput.iNAlt, 1);
  SetCheckedIndex(omits, def_->cmdGlobal.iOmits ? 1 : 0);
  // A zero character in the model means that no code is set and shows as an empty edit;
  // OnKillActive maps it back the same way.
  omit->setText(def_->chOmit ? QString(QLatin1Char(def_->chOmit)) : QString());
  not_presented->setText(def_->chNotPresented ? QString(QLatin1Char(def_->chNotPresented)) : QString());
}

bool CppGenResponse::OnSetActive() {
  load();
  return true;
}

bool CppGenResponse::eventFilter(QObject* watched, QEvent* event) {
  // The number of alternatives may have been edited but not stored yet, so the limit is read from
  // its field when the codes get the focus. An unreadable number or one below 1 leaves the old
  // limit.
  if (watched == codes && event->type() == QEvent::FocusIn) {
    const model::NumberRead<int> n = model::ReadInt(nalt->text().toStdString(), model::kTypedValue);
    if (n.ok && n.value >= 1) codes_limit_ = n.value;
  }
  if (watched == codes && event->type() == QEvent::KeyPress &&
      !AllowsTyping(codes, *static_cast<QKeyEvent*>(event), codes_limit_)) {
    Beep();
    // Consumes the key, so the edit never sees it.
    return true;
  }
  return CPropertyPage::eventFilter(watched, event);
}

// Compares the length of the codes, the number of distinct characters and n, the alternatives. The
// order of the tests decides which message appears, and every false keeps the model unchanged,
// since OnKillActive stores only after this.
bool CppGenResponse::check(int n) {
  const QString text = codes->text();
  const int length = static_cast<int>(text.size());
  std::set<QChar> distinct(text.begin(), text.end());
  const int unique = static_cast<int>(distinct.size());
  // All distinct but too many, such as ABCDE for n = 4.
  if (length == unique && length > n) {
    Message(this, QStringLiteral("Error: Response Alternative and Response Code Size"),
            QStringLiteral("The number of response alternative is %1, but there are %2 response "
                           "codes (\"%3\").")
                .arg(n)
                .arg(length)
                .arg(text),
            Icon::Warning);
    return false;
  }
  // Too long only through repeats: ABCDA for n = 4 has 5 characters, 4 of them distinct, so
  // dropping repeats gives exactly n codes.
  if (length > unique && unique == n) {
    const Answer a = Message(
        this, QStringLiteral("Duplicate Response Code"),
        QStringLiteral("There are duplicates in the response code.  Removing the duplicates will "
                       "match the response alternatives that you specified.\nDo you want me to "
                       "remove the duplicates for you?\n\nClick Yes will remove the duplicates or "
                       "click Noto make the changes yourself"),
        Icon::Question, Buttons::YesNo);
    if (a == Answer::Yes) {
      QString kept;
      // The first occurrence stays and the order is kept, so ABCDA becomes ABCD. False is still
      // returned below, which leaves the corrected codes on view; the next attempt passes this
      // test.
      for (QChar c : text)
        if (!kept.contains(c)) kept += c;
      codes->setText(kept);
    } else {
      FocusAll(codes);
    }
    return false;
  }
  // The length fits but a character repeats, such as ABCA for n = 4.
  if (length > unique && length == n) {
    Message(this, QStringLiteral("Duplicate Response Code"),
            QStringLiteral("There are duplicates in the response code you specified.  "), Icon::Warning);
    return false;
  }
  // Catches the remaining repeats, such as AAB for n = 4. Past this point the codes are distinct
  // and at most n long.
  if (length != unique) {
    Message(this, QStringLiteral("Error In Response Code"),
            QStringLiteral("The response code is a string of unique characters whose size must "
                           "match the value you specified in the number of response alternatives."),
            Icon::Warning);
    return false;
  }
  const QString np = not_presented->text();
  const QString om = omit->text();
  // Case is ignored here, though the test for distinct codes above tells A from a: with codes ABCD
  // an omit code of a is refused. The test for empty is needed because every string contains the
  // empty one, and an unset code would be refused.
  const auto among_codes = [&](const QString& c) { return !c.isEmpty() && text.contains(c, Qt::CaseInsensitive); };
  if (among_codes(np)) {
    Message(this, QStringLiteral("Duplicate Code Error"),
            QStringLiteral("The character '%1' CANNOT be used to represent both Not-Presented Code "
                           "and one of the Response Codes")
                .arg(np),
            Icon::Warning);
    FocusAll(not_presented);
    return false;
  }
  if (among_codes(om)) {
    Message(this, QStringLiteral("Duplicate Code Error"),
            QStringLiteral("The character '%1' CANNOT be used to represent both Omit Code and one "
                           "of the Response Codes")
                .arg(om),
            Icon::Warning);
    FocusAll(omit);
    return false;
  }
  // Two empty codes would compare as equal, so both must be set before they can clash.
  if (!np.isEmpty() && !om.isEmpty() && np.compare(om, Qt::CaseInsensitive) == 0) {
    Message(this, QStringLiteral("Duplicate Code Error"),
            QStringLiteral("The character '%1' CANNOT be used to represent both Not-Presented Code "
                           "and Omit Code")
                .arg(np),
            Icon::Warning);
    not_presented->selectAll();
    omit->selectAll();
    return false;
  }
  return true;
}

bool CppGenResponse::OnKillActive() {
  if (!def_) return true;
  int n = 0;
  if (!ReadIntField(this, nalt->Edit(), n) || !CheckIntField(this, nalt->Edit(), n, 1, kMaxCount))
    return false;
  if (!check(n)) return false;
  const auto code = [](const QLineEdit* e) { return e->text().isEmpty() ? '\0' : e->text().at(0).toLatin1(); };
  // No checked button counts as Wrong, since only index 1 gives 1.
  const int fraction = CheckedIndex(omits) == 1 ? 1 : 0;
  // An omit code, and the scoring of omits, take effect only through an
  // omit key: said when the user sets them for a job without one.
  if (def_->cmdInput.strOFName.empty() && ((code(omit) && code(omit) != def_->chOmit) ||
                                           (fraction && !def_->cmdGlobal.iOmits)))
    Message(this, QStringLiteral("Omit Code"),
            QStringLiteral("The Omit Code and the scoring of omits take effect only through an "
                           "omit key: a response is omitted where it equals the item's "
                           "character in the omit key file (OFName). This job names no omit key "
                           "file, so no response is counted as omitted.\n\nName the omit key "
                           "file on the Item Keys sheet (Data menu)."),
            Icon::Information);
  // The notice above only informs, and storing goes on. It compares the fields with the old chOmit
  // and iOmits, so it has to come before these lines; once they are stored, leaving the page again
  // unchanged does not repeat it.
  def_->SetNAlt(n);
  def_->strResponseCodes = S(codes->text());
  def_->cmdGlobal.iOmits = fraction;
  def_->chOmit = code(omit);
  def_->chNotPresented = code(not_presented);
  return true;
}

// ---------------------------------------------------------------------------
// The sheet

CpsSetupGeneral::CpsSetupGeneral()
    : CPropertySheet(QStringLiteral("General")), labels(std::make_unique<CppGenLabel>()) {}

// The pages are members and are destroyed right after this body, before the base class, so they
// are taken out of the sheet while still whole. The destructor also has to stand where CppGenLabel
// is a complete type, because labels is a unique_ptr to a class the header only declares.
CpsSetupGeneral::~CpsSetupGeneral() { RemoveAllPages(); }

void CpsSetupGeneral::AddPages() {
  // A repeated call must not add the same page objects a second time.
  if (GetPageCount() > 0) return;
  AddPage(&job);
  AddPage(&model);
  AddPage(&response);
  AddPage(labels.get());
}

}  // namespace kvq::sheets
