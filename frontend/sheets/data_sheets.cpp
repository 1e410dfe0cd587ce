// The data sheets, their registration with the Data menu, and the General
// page.
#include "sheets/data_sheets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "grid/grid_utils.h"
#include "model/kvq_def.h"
#include "sheets/doc_commands.h"
#include "sheets/prompt.h"
#include "sheets/sheet_command.h"
#include "sheets/up_down.h"
#include "model/text_number.h"

namespace kvq::sheets {

// ---------------------------------------------------------------------------
// CDataPage

void CDataPage::BindModel() { model_ = DocModel(); }

// The control's id in decimal becomes its object name, 1206 giving "1206", and the handlers ask
// for the control by the same number through Ctl. An id therefore has to be unique within a page.
QLabel* CDataPage::make_label(int id, const QString& text) {
  auto* label = new QLabel(text, this);
  label->setObjectName(QString::number(id));
  return label;
}

QLineEdit* CDataPage::make_edit(int id) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::number(id));
  return edit;
}

QPushButton* CDataPage::make_button(int id, const QString& text) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(QString::number(id));
  // In a QDialog push buttons are auto-default, and Enter in one of the edits could then press
  // this one.
  button->setAutoDefault(false);
  return button;
}

// Writes value only when the text is an integer from low to high, both included; otherwise value
// keeps its old content. On failure the user gets a message, and the edit takes the focus with its
// text selected, ready to be typed over. With 1 and 30 as bounds, 30 is taken and 31 is refused.
bool CDataPage::ReadInt(QLineEdit* edit, int low, int high, int& value) {
  const model::NumberRead<int> typed =
      model::ReadInt(edit->text().toStdString(), model::kTypedValue);
  const int v = typed.value;
  if (!typed.ok) {
    Message(this, AppTitle(), tr("Please enter an integer."), Icon::Warning);
  } else if (v < low || v > high) {
    Message(this, AppTitle(),
            tr("Please enter an integer between %1 and %2.").arg(low).arg(high),
            Icon::Warning);
  } else {
    value = v;
    return true;
  }
  edit->setFocus();
  edit->selectAll();
  return false;
}

void CDataPage::AddCodesRow(QVBoxLayout* layout, int label_id, const QString& label,
                            int edit_id) {
  auto* row = new QHBoxLayout;
  row->addWidget(make_label(label_id, label));
  QLineEdit* codes = make_edit(edit_id);
  // Read-only, since the row only displays codes; the page fills it in.
  codes->setReadOnly(true);
  row->addWidget(codes, 1);
  layout->addLayout(row);
}

// Lays out label, name edit and the two buttons in one row. The button ids 1213 and 1060 are
// fixed, so a page can hold one such row if its buttons are to be found by id.
void CDataPage::AddFileRow(QVBoxLayout* layout, int label_id, const QString& label, int edit_id,
                           const QString& open_text) {
  auto* row = new QHBoxLayout;
  QLabel* name_label = make_label(label_id, label);
  QLineEdit* name = make_edit(edit_id);
  name_label->setBuddy(name);
  row->addWidget(name_label);
  row->addWidget(name, 1);
  row->addWidget(make_button(1213, open_text));
  row->addWidget(make_button(1060, tr("&Save")));
  layout->addLayout(row);
}

void CDataPage::AddRecordsRow(QVBoxLayout* layout, const QString& label) {
  auto* row = new QHBoxLayout;
  QLabel* caption = make_label(1230, label);
  row->addWidget(caption);
  QLineEdit* records = make_edit(1228);
  caption->setBuddy(records);
  records->setReadOnly(true);
  records->setMaximumWidth(60);
  row->addWidget(records);
  auto* spin = new CUpDown(1229, records, this);
  spin->SetRange(1, 32767);
  // The spin control is created with its range but stays hidden, and the edit is read-only, so the
  // user cannot change the number in this row.
  spin->hide();
  row->addStretch(1);
  layout->addLayout(row);
}

QFont CDataPage::DataFont() {
  QFont font(QStringLiteral("Courier New"), 10);
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setWeight(QFont::Normal);
  return font;
}

// Moves the current cell and then selects it as a block of one cell, the only kind of block that
// grids from MakeGrid let through. A position outside the grid is ignored.
void CDataPage::MakeCurrent(grid::CDataGrid* grid, int row, int column) {
  if (row < 0 || row >= grid->RowSet().Count() || column < 0 ||
      column >= grid->ColumnSet().Count())
    return;
  grid->setCurrentIndex(grid->model()->index(row, column));
  // A handler of the move may have moved on (the Data File page's spacer).
  grid->CellSet().SelectBlock(grid->CurCell().Row(), grid->CurCell().Column(),
                              grid->CurCell().Row(), grid->CurCell().Column(), true);
}

// Asks without starting an edit: first the grid's own rules, then the handlers of BeforeBeginEdit,
// which can veto through cancel. The signal has to be connected directly, as cancel is read as
// soon as emit returns.
bool CDataPage::CanEdit(grid::CDataGrid* grid, int row, int column) {
  if (!grid::GridCanEditCell(*grid, row, column)) return false;
  bool cancel = false;
  emit grid->BeforeBeginEdit(row, column, cancel);
  // No edit follows from here, so a limit that a handler has set for one must not stay behind.
  grid->CurCell().SetEditLimit(0);
  return !cancel;
}

grid::CDataGrid* CDataPage::MakeGrid(int id) {
  auto* g = new grid::CDataGrid(this);
  g->setObjectName(QString::number(id));
  g->CellSet().SetSelectType(grid::kSelectSingle);
  connect(g, &grid::CDataGrid::BeforeBlockSel, this,
          [](int top, int left, int bottom, int right, bool& cancel) {
            // A block of one cell has equal corners: 3,2 to 3,2 passes, while 3,2 to 4,2 is
            // cancelled.
            if (top != bottom || left != right) cancel = true;
          });
  return g;
}

// Cuts the connections to this page before the reset, so that signals sent during Reset no longer
// reach its handlers. A null grid is accepted, which lets a page call this before its grid exists.
void CDataPage::DetachGrid(grid::CDataGrid* grid) {
  if (!grid) return;
  QObject::disconnect(grid, nullptr, this, nullptr);
  grid->Reset();
}

// Adds the length and caret column displays and keeps them up to date from the grid's signals. The
// length function is copied into the handler and called on later moves too, so whatever it refers
// to has to live as long as the connection.
QHBoxLayout* CDataPage::AddIndicators(QVBoxLayout* layout, grid::CDataGrid* grid,
                                      std::function<QString(int, int)> length) {
  auto* row = new QHBoxLayout;
  const std::pair<int, QString> indicators[] = {
      {1216, tr("Length")}, {1217, QString()}, {1203, tr("Col:")}, {1206, QString()}};
  for (const auto& [id, text] : indicators) {
    QLabel* label = make_label(id, text);
    label->setMinimumWidth(40);
    row->addWidget(label);
  }
  row->addStretch(1);
  layout->addLayout(row);
  connect(grid, &grid::CDataGrid::EditKeyUp, this, [this, grid](int) {
    // The caret position counts from 0 and the display from 1: a caret before the first character
    // shows 1. Without an open edit box the display stays as it is.
    if (QLineEdit* edit = grid->CurCell().EditBox())
      Ctl<QLabel>(1206)->setText(QString::number(edit->cursorPosition() + 1));
  });
  connect(grid, &grid::CDataGrid::PosChange, this, [this, length](int row_no, int column) {
    // The old caret column means nothing in the new cell, so it stays blank until a key is
    // released in an edit there.
    Ctl<QLabel>(1206)->clear();
    Ctl<QLabel>(1217)->setText(length(row_no, column));
  });
  return row;
}

// Joins the response codes, the not-presented code and the omit code in this order. A zero
// character means that the code is not set and is left out: "1234" with '9' and no omit code gives
// "12349". Repeated codes are not removed.
QString CDataPage::PossibleCodes() const {
  if (!model_) return {};
  QString codes = QString::fromLatin1(model_->strResponseCodes);
  if (model_->chNotPresented) codes += QLatin1Char(model_->chNotPresented);
  if (model_->chOmit) codes += QLatin1Char(model_->chOmit);
  return codes;
}

// ---------------------------------------------------------------------------
// CppEDGeneral

CppEDGeneral::CppEDGeneral() : CDataPage(IDD, QStringLiteral("General")) {}

void CppEDGeneral::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* id_row = new QHBoxLayout;
  QLabel* id_label = make_label(IDC_ID_LABEL, tr("&Number of Case ID Characters:"));
  QLineEdit* id_edit = make_edit(IDC_ID_CHARS);
  id_edit->setMaximumWidth(60);
  id_label->setBuddy(id_edit);
  id_row->addWidget(id_label);
  id_row->addWidget(id_edit);
  id_row->addWidget(new CUpDown(IDC_SPIN_ID, id_edit, this));
  id_row->addStretch(1);
  layout->addLayout(id_row);

  auto* box = new QGroupBox(tr("Case Samples"), this);
  box->setObjectName(QString::number(IDC_SAMPLES_BOX));
  auto* grid = new QGridLayout(box);
  use_group_ = new QButtonGroup(this);
  // SetWording replaces the second and third of these texts, and the ID label above, once it knows
  // whether the page speaks of cases or groups.
  const std::pair<int, QString> radios[] = {
      {IDC_USE_ALL, tr("&Use All Data")},
      {IDC_SAMPLE_CHOICE,
       tr("Number of Case &Sampled for Item Analysis\n(All cases will be scored)")},
      {IDC_TAKE_CHOICE, tr("Number of Initial Groups to &Take for Testing Job Setup")}};
  for (int k = 0; k < 3; ++k) {
    auto* radio = new QRadioButton(radios[k].second, box);
    radio->setObjectName(QString::number(radios[k].first));
    // The position k doubles as the button's id in the group, and so as the value of use_: 0 for
    // all data, 1 for SAMPLE, 2 for TAKE.
    use_group_->addButton(radio, k);
    grid->addWidget(radio, k, 0);
    // clicked comes from the user only, so the setChecked call in TransferData does not run this
    // handler.
    connect(radio, &QRadioButton::clicked, this, [this] { OnUseChoice(); });
  }
  // Builds one labelled number with its spin control. The row matches that of the radio button it
  // belongs to, with the radio in column 0 and the number in column 1.
  const auto number_row = [&](int row, int label_id, const QString& text, int edit_id,
                              int spin_id) {
    auto* line = new QHBoxLayout;
    QLabel* label = make_label(label_id, text);
    QLineEdit* edit = make_edit(edit_id);
    // ALL has to be allowed beside digits, because enable_number writes that word into an edit
    // that is switched off.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*|ALL")), edit));
    edit->setMaximumWidth(80);
    label->setBuddy(edit);
    line->addWidget(label);
    line->addWidget(edit);
    line->addWidget(new CUpDown(spin_id, edit, this));
    line->addStretch(1);
    grid->addLayout(line, row, 1);
    return edit;
  };
  QLineEdit* sample = number_row(1, IDC_SAMPLE_LABEL, tr("SA&MPLE = "), IDC_SAMPLE, IDC_SPIN_SAMPLE);
  QLineEdit* take = number_row(2, IDC_TAKE_LABEL, tr("TA&KE = "), IDC_TAKE, IDC_SPIN_TAKE);
  // editingFinished comes when the edit loses the focus or Enter is pressed; this is where the
  // typed number reaches sample_, as TransferData does not read the edit.
  connect(sample, &QLineEdit::editingFinished, this, [this] { OnSampleKillFocus(); });
  connect(take, &QLineEdit::editingFinished, this, [this] { OnTakeKillFocus(); });
  layout->addWidget(box);

  const std::pair<int, QString> checks[] = {
      {IDC_WEIGHTS, tr("Case &Weights")},
      {IDC_PERSONAL, tr("&Group Specific Subtests")},
      {IDC_EXTERNAL, tr("&External Ability Criterion and Standard Error")}};
  for (const auto& [id, text] : checks) {
    auto* check = new QCheckBox(text, this);
    check->setObjectName(QString::number(id));
    layout->addWidget(check);
  }
  layout->addStretch(1);
}

// The order matters: without BindModel there is nothing to transfer, and EnableSampleTake shows
// use_, sample_ and take_, which TransferData has just loaded.
bool CppEDGeneral::OnInitDialog() {
  BindModel();
  Ctl<QCheckBox>(IDC_EXTERNAL)->setEnabled(true);
  SetupSpins();
  SetWording();
  TransferData(false);
  EnableSampleTake();
  return true;
}

// Loads the page again on each activation, so that changes made to the model elsewhere in the
// meantime show up. EnableSampleTake has to follow, as TransferData does not write the SAMPLE and
// TAKE edits.
bool CppEDGeneral::OnSetActive() {
  TransferData(false);
  EnableSampleTake();
  return true;
}

// Stores the page when it is left; the result is false if the ID number cannot be read.
bool CppEDGeneral::OnKillActive() { return TransferData(true); }

// Without a model there is nothing to check, and the apply goes through.
bool CppEDGeneral::OnApply() { return !model_ || model_->CheckCaseIdWidth(); }

void CppEDGeneral::SetupSpins() {
  Ctl<CUpDown>(IDC_SPIN_ID)->SetRange(1, 30);
  for (int id : {IDC_SPIN_SAMPLE, IDC_SPIN_TAKE}) {
    auto* spin = Ctl<CUpDown>(id);
    spin->SetRange(1, 32767);
    spin->SetAccel({{1, 1}, {2, 10}, {3, 50}, {4, 100}, {5, 500}});
  }
}

// Sets the texts for cases (wording 0) or groups (wording 1); with another value the texts stay as
// built. For groups the IDC_PERSONAL box is disabled too, in step with TransferData, which leaves
// bPersonal alone there.
void CppEDGeneral::SetWording() {
  if (wording != 0 && wording != 1) return;
  const bool group = wording == 1;
  Ctl<QLabel>(IDC_ID_LABEL)
      ->setText(group ? tr("Number of Group ID Characters") : tr("Number of Case ID Characters"));
  Ctl<QRadioButton>(IDC_SAMPLE_CHOICE)
      ->setText(group ? tr("Number of Groups Sampled for Item Analysis\n(All groups will be scored)")
                      : tr("Number of Cases Sampled for Item Analysis\n(All cases will be scored)"));
  Ctl<QRadioButton>(IDC_TAKE_CHOICE)
      ->setText(group ? tr("Number of Initial Groups to Take for Testing Job Setup")
                      : tr("Number of Initial Cases to Take for Testing Job Setup"));
  Ctl<QCheckBox>(IDC_PERSONAL)->setEnabled(!group);
}

// Moves the settings between model and page: with save false from the model through the members to
// the controls, with save true the other way. Returns false only when saving meets an ID number
// that ReadInt refuses. Without a model it does nothing and reports success.
bool CppEDGeneral::TransferData(bool save) {
  if (!model_) return true;
  auto& input = model_->cmdInput;
  if (!save) {
    id_chars_ = input.iNIDChar;
    sample_ = input.iSample;
    take_ = input.iTake;
    // If the model has both flags set, SAMPLE wins over TAKE.
    use_ = input.bSampleGiven ? 1 : input.bTakeGiven ? 2 : 0;
    weights_ = model_->IsWeighted();
    external_ = input.bExternal;
    if (wording == 0) personal_ = input.bPersonal;
    Ctl<QLineEdit>(IDC_ID_CHARS)->setText(QString::number(id_chars_));
    if (QAbstractButton* b = use_group_->button(use_)) b->setChecked(true);
    Ctl<QCheckBox>(IDC_WEIGHTS)->setChecked(weights_);
    Ctl<QCheckBox>(IDC_EXTERNAL)->setChecked(external_);
    Ctl<QCheckBox>(IDC_PERSONAL)->setChecked(personal_);
    return true;
  }
  // Read before anything is stored, so a refused number leaves the model wholly unchanged.
  if (!ReadInt(Ctl<QLineEdit>(IDC_ID_CHARS), -2147483647, 2147483647, id_chars_)) return false;
  use_ = use_group_->checkedId();
  weights_ = Ctl<QCheckBox>(IDC_WEIGHTS)->isChecked();
  external_ = Ctl<QCheckBox>(IDC_EXTERNAL)->isChecked();
  personal_ = Ctl<QCheckBox>(IDC_PERSONAL)->isChecked();
  input.iNIDChar = id_chars_;
  // Only the chosen number is stored, and at most one flag ends up set. The number not in use
  // keeps its old value in the model. With no button checked the id is -1, and the default case
  // leaves both flags alone.
  switch (use_) {
    case 0:
      input.bSampleGiven = input.bTakeGiven = false;
      break;
    case 1:
      input.iSample = sample_;
      input.bSampleGiven = true;
      input.bTakeGiven = false;
      break;
    case 2:
      input.iTake = take_;
      input.bTakeGiven = true;
      input.bSampleGiven = false;
      break;
    default:
      break;
  }
  model_->SetWeighted(weights_);
  input.bExternal = external_;
  if (wording == 0) input.bPersonal = personal_;
  return true;
}

void CppEDGeneral::OnUseChoice() {
  use_ = use_group_->checkedId();
  EnableSampleTake();
}

void CppEDGeneral::OnSampleKillFocus() {
  const std::string typed = Ctl<QLineEdit>(IDC_SAMPLE)->text().toStdString();
  // Unlike the ID number, this one is taken without looking at ok and without a message to the
  // user.
  sample_ = model::ReadInt(typed, model::kLeadingNumber).value;
}
void CppEDGeneral::OnTakeKillFocus() {
  const std::string typed = Ctl<QLineEdit>(IDC_TAKE)->text().toStdString();
  take_ = model::ReadInt(typed, model::kLeadingNumber).value;
}

// Shows the choice in the two number edits. For 1, SAMPLE shows its number and TAKE shows ALL; for
// 2, SAMPLE is blank and TAKE shows its number; otherwise both show ALL. Only the edit of the
// chosen number can be used.
void CppEDGeneral::EnableSampleTake() {
  switch (use_) {
    case 1:
      EnableSample(true, false);
      EnableTake(false, false);
      break;
    case 2:
      EnableSample(false, true);
      EnableTake(true, false);
      break;
    default:
      EnableSample(false, false);
      EnableTake(false, false);
      break;
  }
}

namespace {
// The blank flag counts only when enable is false. setText does not raise editingFinished, so
// writing ALL or a blank leaves sample_ and take_ intact, and the number returns when its choice
// is made again.
void enable_number(QLineEdit* edit, CUpDown* spin, bool enable, bool blank, int value) {
  edit->setEnabled(enable);
  spin->setEnabled(enable);
  edit->setText(enable ? QString::number(value) : blank ? QString() : QStringLiteral("ALL"));
}
}  // namespace

void CppEDGeneral::EnableSample(bool enable, bool blank) {
  enable_number(Ctl<QLineEdit>(IDC_SAMPLE), Ctl<CUpDown>(IDC_SPIN_SAMPLE), enable, blank, sample_);
}

void CppEDGeneral::EnableTake(bool enable, bool blank) {
  enable_number(Ctl<QLineEdit>(IDC_TAKE), Ctl<CUpDown>(IDC_SPIN_TAKE), enable, blank, take_);
}

// ---------------------------------------------------------------------------
// The sheets

CpsDataED::CpsDataED(const QString& caption, QWidget* parent) : CPropertySheet(caption, parent) {}
// The pages are members and are destroyed before the base class, so they are taken out of the
// sheet while they still exist.
CpsDataED::~CpsDataED() { RemoveAllPages(); }

void CpsDataED::AddPages() {
  // A second call adds nothing, so the pages cannot appear twice.
  if (GetPageCount() > 0) return;
  // Set before the page is added, as OnInitDialog goes by it when it words the controls.
  general_.wording = 0;
  AddPage(&general_);
  AddPage(&data_file_);
  AddPage(&enter_data_);
}

CpsDataGD::CpsDataGD(const QString& caption, QWidget* parent) : CPropertySheet(caption, parent) {}
CpsDataGD::~CpsDataGD() { RemoveAllPages(); }

void CpsDataGD::AddPages() {
  if (GetPageCount() > 0) return;
  // The same General page as in CpsDataED, worded for groups; this sheet has no page for entering
  // data.
  general_.wording = 1;
  AddPage(&general_);
  AddPage(&data_file_);
}

CpsDataIK::CpsDataIK(const QString& caption, QWidget* parent) : CPropertySheet(caption, parent) {
  const QString titles[] = {QStringLiteral("Answer Key"), QStringLiteral("Not Presented Key"),
                            QStringLiteral("Omit Key")};
  // The index is also the kind given to the page, so 0, 1 and 2 stand for answer, not-presented
  // and omit keys throughout, and the pages appear in this order.
  for (int k = 0; k < 3; ++k)
    pages_[static_cast<std::size_t>(k)] = std::make_unique<CppIKItemKeys>(k, titles[k]);
}

// The unique_ptrs in pages_ delete the pages before the base class goes, so the sheet has to let
// go of them first.
CpsDataIK::~CpsDataIK() { RemoveAllPages(); }

void CpsDataIK::AddPages() {
  if (GetPageCount() > 0) return;
  for (auto& page : pages_) AddPage(page.get());
}

// ---------------------------------------------------------------------------
// The Data menu

namespace {

constexpr int ID_DATA_EXAMINEEDATA = 32782;
constexpr int ID_DATA_ITEMKEYS = 32783;
constexpr int ID_DATA_GROUPLEVELDATA = 32784;

}  // namespace

// Unsaved edits of the raw data file and of the key files are asked about
// when the document closes.
template <>
struct SheetClosing<CpsDataED> {
  static bool Ask(CpsDataED& sheet) { return sheet.EnterData().PromptSaveChanges(); }
};
template <>
struct SheetClosing<CpsDataIK> {
  static bool Ask(CpsDataIK& sheet) {
    // Asks the pages in turn and stops at the first false: if page 1 answers false, page 2 is not
    // asked and the result is false.
    for (int kind = 0; kind < 3; ++kind)
      if (!sheet.Page(kind).PromptSaveChanges()) return false;
    return true;
  }
};

// Ties each menu id to the sheet it opens. The SheetClosing specializations have to stay above
// this function, since a specialization must be declared before the first use that would
// instantiate it.
void RegisterDataSheets() {
  RegisterSheetCommand<CpsDataED>(ID_DATA_EXAMINEEDATA);
  RegisterSheetCommand<CpsDataGD>(ID_DATA_GROUPLEVELDATA);
  RegisterSheetCommand<CpsDataIK>(ID_DATA_ITEMKEYS);
}

}  // namespace kvq::sheets
