// The Data File pages: the examinee page with its field grid, Set Fields,
// Set Format and the checks of the fields, and the plain group-level page.
#include <QButtonGroup>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

#include "grid/grid_utils.h"
#include "platform/path_text.h"
#include "sheets/page_fields.h"
#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "sheets/data_sheets.h"
#include "sheets/line_col_edit.h"
#include "sheets/prompt.h"
#include "sheets/up_down.h"
#include "model/text_number.h"

namespace kvq::sheets {

namespace {

// Both pages copy between the model and their controls through TransferData: false fills the
// controls, true writes the model. Leaving a page runs the checks first, and the save follows only
// if they pass. The examinee page also keeps field columns in a grid whose rows depend on the
// number of records, groups and subtests, so LoadFieldGrid and SaveFieldGrid must agree on which
// row holds what. Set Fields turns the format string into grid columns and Set Format does the
// reverse. The flag grid_ready_ keeps programmatic filling from being taken for user input, and
// name_changed_ remembers a typed name until the overwrite question is settled.
const QStringList kDataFilters = {QStringLiteral("Data File(*.DAT)"),
                                  QStringLiteral("All Files (*.*)")};

// The grey is for display only. Whether a cell can be edited is decided by IsFieldCellEnabled.
QColor InactiveColour() { return QColor(192, 192, 192); }

// A name made of spaces alone counts as blank too.
bool IsBlank(const QString& text) { return text.trimmed().isEmpty(); }

// The name edit, "Browse...", "Show Data" and the preview with its caret
// position windows, as both Data File pages have them.
CLineColEdit* BuildPreview(CDataPage* page, QVBoxLayout* layout, int name_label_id,
                           const QString& name_label, QLineEdit* name, QPushButton* browse,
                           QPushButton* show) {
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(name_label, page);
  label->setObjectName(QString::number(name_label_id));
  // The buddy lets the mnemonic in the label move the focus to the name edit.
  label->setBuddy(name);
  row->addWidget(label);
  row->addWidget(name, 1);
  row->addWidget(browse);
  row->addWidget(show);
  layout->addLayout(row);
  auto* preview = new CLineColEdit(page);
  preview->setObjectName(QString::number(CppEDDataFile::IDC_PREVIEW));
  preview->setReadOnly(true);
  // Without wrapping, each record stays on one screen line, so its columns can be counted from the
  // caret position.
  preview->setLineWrapMode(QPlainTextEdit::NoWrap);
  preview->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  preview->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont font(QStringLiteral("Courier New"), 10);
  font.setStyleHint(QFont::TypeWriter);
  // A fixed pitch makes the same column of successive records stand one below the other.
  font.setFixedPitch(true);
  preview->setFont(font);
  preview->setMinimumHeight(90);
  layout->addWidget(preview, 1);
  // The caret's line and column below the preview.
  auto* caret = new QHBoxLayout;
  QLabel* windows[4];
  // The ids are those of CppEDDataFile for both pages, so the line and column ids of CppGDDataFile
  // must have the same numbers for its lookups to reach these labels.
  const std::pair<int, QString> ids[] = {{CppEDDataFile::IDC_LINE_LABEL, QStringLiteral("Line:")},
                                         {CppEDDataFile::IDC_LINE_VALUE, QString()},
                                         {CppEDDataFile::IDC_COL_LABEL, QStringLiteral("Col:")},
                                         {CppEDDataFile::IDC_COL_VALUE, QString()}};
  for (int k = 0; k < 4; ++k) {
    windows[k] = new QLabel(ids[k].second, page);
    windows[k]->setObjectName(QString::number(ids[k].first));
    windows[k]->setMinimumWidth(40);
    caret->addWidget(windows[k]);
  }
  caret->addStretch(1);
  layout->addLayout(caret);
  // SetCompanions takes the column pair first and then the line pair, while the array holds the
  // line pair first; hence the order 2, 3, 0, 1.
  preview->SetCompanions(windows[2], windows[3], windows[0], windows[1]);
  return preview;
}

// Shows the first lines of the file in the preview ("Show Data").
void ShowFileInPreview(CDataPage* page, CLineColEdit* preview, const QString& name) {
  // The name may be relative to the document, so the path is resolved for the file access, while
  // the message shows the name as the user gave it.
  const QString path = page->DocFile().Resolve(name);
  if (!platform::PathIsFile(path)) {
    Message(page, QStringLiteral("File Not Found"),
            QStringLiteral("The file \"%1\" does not exist").arg(name), Icon::Warning);
    return;
  }
  RawLines lines;
  // Only the first part of the file, up to kPreviewLimit, is read, so a large data file does not
  // fill the edit. If the read fails, the preview keeps its earlier text.
  if (!lines.read_file_part(page, path, 0, CppEDDataFile::kPreviewLimit)) return;
  QString text;
  // Latin-1 turns each byte into exactly one character, so a column in the preview is the same
  // column in the record.
  for (int i = 0; i < lines.size(); ++i) text += QString::fromLatin1(lines.at(i)) + QLatin1Char('\n');
  preview->setPlainText(text);
}

// Shows the data lines held in the model, one per screen line. No file is touched, so this works
// even when no file name is given.
void ShowRawDataInPreview(const model::CKVQDef* model, CLineColEdit* preview) {
  if (!model) return;
  std::string text;
  for (const auto& line : model->listRawData) text += line + "\n";
  preview->setPlainText(QString::fromLatin1(text));
}

// Browse: an open dialog, or a save dialog when the raw data kept in the
// command file are to be written to the file named.
QString BrowseDataFile(QWidget* owner, bool save) {
  // The result is empty when nothing was chosen, and the OnBrowse handlers then leave the name
  // alone.
  return NameInCommandFolder(owner, save ? SaveFileName(owner, QString(), kDataFilters)
                                         : OpenFileName(owner, kDataFilters, true));
}

// The question before the raw data kept in the command file replace an
// existing file; false when the user says No.
bool ConfirmReplaceDataFile(CDataPage* owner, const model::CKVQDef* model, const QString& name) {
  // There is nothing to ask when no name is given or when the command file holds no raw data,
  // since only such data would be written over the file.
  if (IsBlank(name) || !model || model->listRawData.empty()) return true;
  // The file written is the one of the name given (none that differs only
  // in case).
  if (!platform::PathIsFile(owner->DocFile().WritePath(name))) return true;
  // Only the answer No stops the caller; any other answer counts as consent.
  return Message(owner, QStringLiteral("File Already Exists"),
                 QStringLiteral("%1 already exists,\nDo you want to replace it?").arg(name),
                 Icon::Question, Buttons::YesNo) != Answer::No;
}

}  // namespace

// ---------------------------------------------------------------------------
// CppEDDataFile

CppEDDataFile::CppEDDataFile() : CDataPage(IDD, QStringLiteral("Data File")) {}

// The grid is detached here because its widget still exists at this point: child widgets are
// deleted later, in the base class destructor.
CppEDDataFile::~CppEDDataFile() { DetachGrid(grid_); }

// Creates the controls and connects them, without reading the model. The values come later,
// through OnInitDialog.
void CppEDDataFile::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  QLineEdit* name = platform::TakeDroppedFile(make_edit(IDC_FILE_NAME));
  QPushButton* browse = make_button(IDC_BROWSE, tr("Browse&..."));
  QPushButton* show = make_button(IDC_SHOW_DATA, tr("Sho&w Data"));
  preview_ = BuildPreview(this, layout, IDC_NAME_LABEL, tr("Data File &Name"), name, browse, show);
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(show, &QPushButton::clicked, this, [this] { OnShowData(); });
  // Qt emits textEdited for the user's typing but not for setText, so a name filled in by
  // TransferData or OnBrowse does not raise the flag. The textChanged signal below comes in both
  // cases and keeps the Show Data button up to date.
  connect(name, &QLineEdit::textEdited, this, [this] { name_changed_ = true; });
  connect(name, &QLineEdit::textChanged, this, [this] { OnChangeFileName(); });

  column_group_ = new QButtonGroup(this);
  auto* free_radio = new QRadioButton(tr("Read as F&ree-Column, Space Delimited Records."), this);
  free_radio->setObjectName(QString::number(IDC_FREE_COLUMN));
  auto* fixed_radio = new QRadioButton(tr("Read as Fi&xed-Column Records:"), this);
  fixed_radio->setObjectName(QString::number(IDC_FIXED_COLUMN));
  // The button ids are the values of column_choice_: 0 for free-column and 1 for fixed-column.
  // TransferData maps 1 to bVarFormat, so the ids must not be swapped.
  column_group_->addButton(free_radio, 0);
  column_group_->addButton(fixed_radio, 1);
  for (QRadioButton* r : {free_radio, fixed_radio}) {
    layout->addWidget(r);
    // The clicked signal does not come from setChecked, so code that sets a radio button must call
    // EnableFixedFormatControls itself, as OnInitDialog and OnSetActive do.
    connect(r, &QRadioButton::clicked, this, [this] { OnFormatRadio(); });
  }
  auto* records_row = new QHBoxLayout;
  QLabel* records_label = make_label(IDC_RECORDS_LABEL, tr("Number of Data Record Per &Case:"));
  QLineEdit* records = make_edit(IDC_RECORDS);
  records->setMaximumWidth(60);
  records_label->setBuddy(records);
  auto* spin = new CUpDown(IDC_SPIN_RECORDS, records, this);
  // The same range, 1 to 32767, is tested in ReadPage and OnChangeRecordsPerCase; the three must
  // be changed together.
  spin->SetRange(1, 32767);
  records_row->addSpacing(20);
  records_row->addWidget(records_label);
  records_row->addWidget(records);
  records_row->addWidget(spin);
  records_row->addStretch(1);
  layout->addLayout(records_row);
  connect(records, &QLineEdit::textChanged, this, [this] { OnChangeRecordsPerCase(); });

  grid_ = MakeGrid(IDC_FIELD_GRID);
  grid_->setMinimumHeight(170);
  layout->addWidget(grid_, 2);
  SetupFieldGrid();
  // Cancels the edit before it starts for cells whose field is not in use. The grey background
  // alone would not prevent typing.
  connect(grid_, &grid::CDataGrid::BeforeBeginEdit, this,
          [this](int row, int column, bool& cancel) {
            if (!IsFieldCellEnabled(row, column)) cancel = true;
          });
  connect(grid_, &grid::CDataGrid::EditKeyPress, this, [](int& key) {
    // Column numbers and the precision: digits only.
    if (key != grid::kKeyBack && !QChar(key).isDigit()) {
      key = 0;
      Beep();
    }
  });
  connect(grid_, &grid::CDataGrid::ColChange, this, [this](int previous) {
    // The spacer column never stays current.
    if (!grid_ready_ || grid_->CurCell().Column() != kSpacer) return;
    // Steps over the spacer in the direction of the move: coming from kLeftLast the current cell
    // goes on to kRightName, and coming from kRightName it goes back to kLeftLast.
    grid_->CurCell().SetColumn(previous < kSpacer ? kRightName : kLeftLast);
  });
  connect(grid_, &grid::CDataGrid::LfClick, this, [this](int, int, int area) {
    // An edit still open in another cell is ended before the click takes effect.
    grid::GridEndEdit(*grid_);
    if (area == grid::kAreaCell) grid::GridClearSelection(*grid_);
  });
  // The buttons and checks read the text of the cells, not the open editor, so an edit must not
  // stay pending once the focus leaves the grid.
  connect(grid_, &grid::CDataGrid::DTLostFocus, this, [this] { grid::GridEndEdit(*grid_); });

  auto* buttons = new QHBoxLayout;
  QPushButton* set_fields = make_button(IDC_SET_FIELDS, tr("&Set Fields"));
  QPushButton* set_format = make_button(IDC_SET_FORMAT, tr("Set &Format"));
  connect(set_fields, &QPushButton::clicked, this, [this] { OnSetFields(); });
  connect(set_format, &QPushButton::clicked, this, [this] { OnSetFormat(); });
  QLabel* format_label = make_label(IDC_FORMAT_LABEL, tr("For&mat String:"));
  QLineEdit* format = make_edit(IDC_FORMAT);
  format_label->setBuddy(format);
  buttons->addWidget(set_fields);
  buttons->addWidget(set_format);
  buttons->addWidget(format_label);
  buttons->addWidget(format, 1);
  layout->addLayout(buttons);
}

// True when the command file itself carries the data. Browse then opens a save dialog and Show
// Data is disabled.
bool CppEDDataFile::HasRawData() const { return model_ && !model_->listRawData.empty(); }

bool CppEDDataFile::OnInitDialog() {
  // While this is false, the change handlers of the grid and of the record count return at once,
  // so the first filling is not written back to the model.
  grid_ready_ = false;
  // The model must be bound before anything below, as HasRawData and TransferData both depend on
  // model_.
  BindModel();
  Ctl<QLabel>(IDC_LINE_VALUE)->clear();
  Ctl<QLabel>(IDC_COL_VALUE)->clear();
  if (HasRawData()) ShowInCommandData();
  TransferData(false);
  // Comes after TransferData because it reads the radio button that TransferData has just checked.
  EnableFixedFormatControls();
  grid_ready_ = true;
  return true;
}

// The grid depends on the counts of forms, groups and subtests in the model, so it is loaded again
// on each activation to pick up changes made elsewhere.
bool CppEDDataFile::OnSetActive() {
  TransferData(false);
  EnableFixedFormatControls();
  return true;
}

// The order matters: ReadPage takes over the controls and rejects a bad record count, the name and
// the fields are checked, and only then is the page written to the model. A false from any step
// stops before that write. Answers of No inside ValidateFields change the model at once, though,
// and stay in force if a later check fails.
bool CppEDDataFile::OnKillActive() {
  if (!ReadPage()) return false;
  if (!CheckFileNameField(this, Ctl<QLineEdit>(IDC_FILE_NAME), QStringLiteral("The raw data file name"),
                          DocFile().Folder()))
    return false;
  if (!ValidateFields()) return false;
  return TransferData(true);
}

// The width of the Case ID is tested by the model on applying, not on leaving the page. Without a
// model there is nothing to refuse.
bool CppEDDataFile::OnApply() { return !model_ || model_->CheckCaseIdWidth(); }

// Copies the controls to the members but does not write the model. The record count is read last
// and alone decides the result, so the other members are up to date even when false is returned.
bool CppEDDataFile::ReadPage() {
  file_name_ = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  column_choice_ = column_group_->checkedId();
  format_ = Ctl<QLineEdit>(IDC_FORMAT)->text();
  return ReadInt(Ctl<QLineEdit>(IDC_RECORDS), 1, 32767, records_);
}

// On loading, the members are filled from the model first and the controls from the members. On
// saving, the members must already be current, so OnKillActive calls ReadPage before it.
bool CppEDDataFile::TransferData(bool save) {
  if (!model_) return true;
  if (!save) {
    file_name_ = QString::fromLatin1(model_->cmdGlobal.strDFName);
    column_choice_ = model_->bVarFormat ? 1 : 0;
    format_ = QString::fromLatin1(model_->strVarFormat);
    // A count of 0 in the model becomes 1, since the grid needs at least the row of the first
    // response string. It must be set before LoadFieldGrid, which sizes the grid by it.
    records_ = std::max(model_->varFormat.iNRecords, 1);
    LoadFieldGrid();
    // The old state is kept and restored, not simply set to true, because OnInitDialog calls this
    // with the flag still off and wants it to stay off until it is done.
    const bool ready = grid_ready_;
    grid_ready_ = false;  // filling the edits is no change of the user's
    Ctl<QLineEdit>(IDC_FILE_NAME)->setText(file_name_);
    if (QAbstractButton* b = column_group_->button(column_choice_)) b->setChecked(true);
    Ctl<QLineEdit>(IDC_FORMAT)->setText(format_);
    // With grid_ready_ on, this setText would run OnChangeRecordsPerCase, which saves and reloads
    // the grid in the middle of a load.
    Ctl<QLineEdit>(IDC_RECORDS)->setText(QString::number(records_));
    grid_ready_ = ready;
    return true;
  }
  model_->cmdGlobal.strDFName = S(file_name_);
  // Free-column is stored both for id 0 and for -1, which checkedId gives when no button is
  // checked.
  model_->bVarFormat = column_choice_ == 1;
  model_->strVarFormat = format_.toLatin1().toStdString();
  // The number of records is set before SaveFieldGrid, which writes no more response columns than
  // the model has records.
  model_->varFormat.SetNRecords(records_);
  // The grid is saved for free-column records as well, so columns already entered are kept when
  // the user switches between the two choices.
  SaveFieldGrid();
  return true;
}

QString CppEDDataFile::Cell(int row, int column) const {
  return grid_->CellSet().Item(row, column).Text();
}
// The callers take 0 as "no column entered", which matches ColumnText showing 0 as an empty cell.
int CppEDDataFile::CellInt(int row, int column) const {
  return model::ReadInt(Cell(row, column).toStdString(), model::kLeadingNumber).value;
}
void CppEDDataFile::SetCell(int row, int column, const QString& text) {
  grid_->CellSet().Item(row, column).SetValue(text);
}
int CppEDDataFile::GridRows() const { return grid_->RowSet().Count(); }

void CppEDDataFile::SetupFieldGrid() {
  // Two-line headings; the column numbers and the precision right-aligned,
  // five digits at most.
  struct Column {
    const char* heading;
    int width;
    bool number;
  };
  // The entries stand in the order of the column constants from kLeftName to kPrecision, with the
  // spacer fourth. A column added or moved here needs the same change in those constants.
  static const Column kSetup[kColumns] = {
      {"(Left-Right order)\nData Field", 130, false}, {"First\nColumn", 56, true},
      {"Last\nColumn", 56, true},                     {"", 12, false},
      {"(Left-Right order)\nData Field", 130, false}, {"First\nColumn", 56, true},
      {"Last\nColumn", 56, true},                     {"Decimal\nPrecision", 66, true}};
  // Old columns are removed first, so the index c is also the position of the column just
  // appended.
  grid_->ColumnSet().SetCount(0);
  for (int c = 0; c < kColumns; ++c) {
    grid_->ColumnSet().Add(grid::kAfterLast);
    const Column& k = kSetup[c];
    grid::GridSetupColumn(*grid_, c, QString(), QString::fromLatin1(k.heading), grid::kTypeText,
                          k.number ? 5 : 0, QString(), k.number ? grid::kAlignRight : grid::kAlignLeft,
                          k.width, false, k.number, false);
  }
}

// Follows the settings of the model at the time of the call, so a field can be edited only when
// the job uses it. The name columns and the spacer fall through to false.
bool CppEDDataFile::IsFieldCellEnabled(int row, int column) const {
  if (!model_) return false;
  const auto& in = model_->cmdInput;
  const bool left = column == kLeftFirst || column == kLeftLast;
  const bool right = column == kRightFirst || column == kRightLast;
  if (left) {
    if (row == 0) return true;
    if (row == 1) return in.iNForm != 1;
    // With group specific subtests the single group row is closed, and each subtest has its own
    // row from row 3 on.
    if (row == 2) return in.iNGroup > 1 && !in.bPersonal;
    // With four group specific subtests group_rows_ is 4 and rows 3 to 6 are open. Otherwise it is
    // 0 and the limit of 3 closes every row that gets this far.
    return row < 3 + group_rows_;
  }
  if (right || column == kPrecision) {
    if (row == 0) return model_->IsWeighted();
    // External ability and its S.E. are real fields with a precision too.
    if (row == 1 || row == 2) return in.bExternal;
    // With two records, rows 3 and 4 take response columns. The precision column is closed from
    // row 3 on, as response strings have no decimals.
    return right && row < 3 + records_;
  }
  return false;
}

namespace {
// Column numbers count from 1, so 0 means "not set" and is shown as an empty cell. Precisions do
// not go through here, because 0 decimals is a real value.
QString ColumnText(int value) { return value == 0 ? QString() : QString::number(value); }
}  // namespace

// Builds the rows anew from the model. Rows 0 to 2 are fixed fields, while from row 3 on the left
// side lists the subtests and the right side the records. SaveFieldGrid, OnSetFields, OnSetFormat
// and the checks use the same row numbers and must change with this layout.
void CppEDDataFile::LoadFieldGrid() {
  if (!model_) return;
  const auto& in = model_->cmdInput;
  const auto& vf = model_->varFormat;
  const int ntest = model_->cmdGlobal.iNTest;
  // IsFieldCellEnabled uses this count too, so it has to be refreshed with each load.
  group_rows_ = in.bPersonal ? ntest : 0;
  // The longer side decides the height: two records and five group specific subtests need max(5,
  // 8) = 8 rows, while one record without such subtests needs 4.
  const int rows = std::max(3 + records_, 3 + group_rows_);
  grid_->RowSet().Reset();
  grid_->RowSet().SetCount(rows);
  auto put = [&](int r, int c, const QString& t) { SetCell(r, c, t); };
  // Only greys cells and never restores the normal colour, so a load relies on the rows having
  // been remade above.
  const auto set_inactive = [&](int row, int first, int last) {
    for (int c = first; c <= last; ++c) grid_->CellSet().Item(row, c).SetBackColor(InactiveColour());
  };
  put(0, kLeftName, QStringLiteral("Case ID"));
  put(0, kLeftFirst, ColumnText(vf.iCaseIDStart));
  put(0, kLeftLast, ColumnText(vf.iCaseIDEnd));
  put(1, kLeftName, QStringLiteral("Form Number"));
  put(1, kLeftFirst, ColumnText(vf.iFormStart));
  put(1, kLeftLast, ColumnText(vf.iFormEnd));
  put(2, kLeftName, QStringLiteral("Group Number"));
  put(0, kRightName, QStringLiteral("Case Weight"));
  put(0, kRightFirst, ColumnText(vf.iWeightStart));
  put(0, kRightLast, ColumnText(vf.iWeightEnd));
  put(0, kPrecision, QString::number(vf.iWeightDecimals));
  put(1, kRightName, QStringLiteral("External Ability"));
  put(1, kRightFirst, ColumnText(vf.iExtAbilityStart));
  put(1, kRightLast, ColumnText(vf.iExtAbilityEnd));
  put(1, kPrecision, QString::number(vf.iExtAbilityDecimals));
  put(2, kRightName, QStringLiteral("Ability S.E."));
  put(2, kRightFirst, ColumnText(vf.iAbilitySEStart));
  put(2, kRightLast, ColumnText(vf.iAbilitySEEnd));
  put(2, kPrecision, QString::number(vf.iAbilitySEDecimals));
  put(3, kRightName, QStringLiteral("Response String"));
  put(3, kRightFirst, ColumnText(vf.GetResponseStart(0)));
  put(3, kRightLast, ColumnText(vf.GetResponseEnd(0)));
  if (in.bPersonal) {
    set_inactive(2, kLeftName, kLeftLast);
    // One group number field per subtest: subtest t, counted from 0, stands in row 3 + t, and its
    // label shows t + 1.
    for (int t = 0; t < ntest; ++t) {
      put(3 + t, kLeftName,
          QStringLiteral(" Test %1: %2").arg(t + 1).arg(QString::fromLatin1(model_->GetTestName(t))));
      put(3 + t, kLeftFirst, ColumnText(model_->GetFieldStart(t)));
      put(3 + t, kLeftLast, ColumnText(model_->GetFieldEnd(t)));
    }
  } else {
    if (in.iNGroup == 1) set_inactive(2, kLeftName, kLeftLast);
    // A single group number for the whole job is kept under index 0.
    put(2, kLeftFirst, ColumnText(model_->GetFieldStart(0)));
    put(2, kLeftLast, ColumnText(model_->GetFieldEnd(0)));
    for (int r = 3; r < rows; ++r) set_inactive(r, kLeftName, kLeftLast);
  }
  // Record k stands in row k + 2 and has the index k - 1 in the model: record 2 is in row 4 and
  // has index 1. Record 1 was filled above because its row is labelled Response String.
  for (int k = 2; k <= records_; ++k) {
    put(k + 2, kRightName, QStringLiteral(" Record %1").arg(k));
    put(k + 2, kRightFirst, ColumnText(vf.GetResponseStart(k - 1)));
    put(k + 2, kRightLast, ColumnText(vf.GetResponseEnd(k - 1)));
  }
  // With one record, rows past 3 exist only because of the subtests on the left; with four of
  // them, rows 4 to 6 are greyed on the right.
  if (records_ == 1)
    for (int r = 4; r < rows; ++r) set_inactive(r, kRightName, kRightLast);
  if (in.iNForm == 1) set_inactive(1, kLeftName, kLeftLast);
  if (!model_->IsWeighted()) set_inactive(0, kRightName, kPrecision);
  if (!in.bExternal) {
    set_inactive(1, kRightName, kPrecision);
    set_inactive(2, kRightName, kPrecision);
  }
  for (int r = 3; r < rows; ++r) set_inactive(r, kPrecision, kPrecision);
  MakeCurrent(grid_, 0, kLeftFirst);
}

// The reverse of LoadFieldGrid. It writes what the cells hold without checking it, so
// ValidateFields must run earlier wherever the columns have to be right.
void CppEDDataFile::SaveFieldGrid() {
  if (!model_) return;
  auto& vf = model_->varFormat;
  const auto& in = model_->cmdInput;
  vf.iCaseIDStart = CellInt(0, kLeftFirst);
  vf.iCaseIDEnd = CellInt(0, kLeftLast);
  vf.iFormStart = CellInt(1, kLeftFirst);
  vf.iFormEnd = CellInt(1, kLeftLast);
  // The group columns are written by subtest index, so the arrays are brought to the number of
  // subtests first. At least one entry is needed even without subtests, since the single group
  // number uses index 0.
  if (vf.arrGroupStart.size() < static_cast<std::size_t>(std::max(model_->cmdGlobal.iNTest, 1)))
    vf.SetNTest(std::max(model_->cmdGlobal.iNTest, 1));
  if (in.bPersonal) {
    for (int t = 0; t < model_->cmdGlobal.iNTest; ++t) {
      model_->SetFieldStart(t, CellInt(3 + t, kLeftFirst));
      model_->SetFieldEnd(t, CellInt(3 + t, kLeftLast));
    }
  } else {
    model_->SetFieldStart(0, CellInt(2, kLeftFirst));
    model_->SetFieldEnd(0, CellInt(2, kLeftLast));
  }
  vf.iWeightStart = CellInt(0, kRightFirst);
  vf.iWeightEnd = CellInt(0, kRightLast);
  vf.iWeightDecimals = CellInt(0, kPrecision);
  vf.iExtAbilityStart = CellInt(1, kRightFirst);
  vf.iExtAbilityEnd = CellInt(1, kRightLast);
  vf.iExtAbilityDecimals = CellInt(1, kPrecision);
  vf.iAbilitySEStart = CellInt(2, kRightFirst);
  vf.iAbilitySEEnd = CellInt(2, kRightLast);
  vf.iAbilitySEDecimals = CellInt(2, kPrecision);
  // Both limits count: records_ is the number of record rows the grid was built with, and
  // iNRecords is the number of entries the model has.
  for (int k = 1; k <= records_ && k <= vf.iNRecords; ++k) {
    vf.SetResponseStart(k - 1, CellInt(k + 2, kRightFirst));
    vf.SetResponseEnd(k - 1, CellInt(k + 2, kRightLast));
  }
}

// Lets a separate CVarFormat take the format string apart and copies the columns found into the
// cells. The model itself is not changed; that happens when the grid is saved.
void CppEDDataFile::OnSetFields() {
  if (!model_) return;
  // ReadPage sets format_ before it looks at the record count, so the text now on screen is
  // analysed whatever that count gives.
  ReadPage();
  const auto& in = model_->cmdInput;
  model::CVarFormat vf;
  // The string does not name its fields, so the analysis also gets the settings that tell which
  // fields the job has and how many.
  vf.Analyse(format_.toLatin1().toStdString(), in.iNForm, in.iNGroup, in.bPersonal,
             model_->cmdGlobal.iNTest, model_->IsWeighted(), in.bExternal,
             model_->cmdGlobal.iNVTest);
  auto put = [&](int r, int c, int value) { SetCell(r, c, ColumnText(value)); };
  put(0, kLeftFirst, vf.iCaseIDStart);
  put(0, kLeftLast, vf.iCaseIDEnd);
  put(1, kLeftFirst, vf.iFormStart);
  put(1, kLeftLast, vf.iFormEnd);
  if (in.bPersonal) {
    for (int t = 0; t < model_->cmdGlobal.iNTest; ++t) {
      put(3 + t, kLeftFirst, vf.GetGroupStart(t));
      put(3 + t, kLeftLast, vf.GetGroupEnd(t));
    }
  } else {
    put(2, kLeftFirst, vf.GetGroupStart(0));
    put(2, kLeftLast, vf.GetGroupEnd(0));
  }
  put(0, kRightFirst, vf.iWeightStart);
  put(0, kRightLast, vf.iWeightEnd);
  SetCell(0, kPrecision, QString::number(vf.iWeightDecimals));
  put(1, kRightFirst, vf.iExtAbilityStart);
  put(1, kRightLast, vf.iExtAbilityEnd);
  SetCell(1, kPrecision, QString::number(vf.iExtAbilityDecimals));
  put(2, kRightFirst, vf.iAbilitySEStart);
  put(2, kRightLast, vf.iAbilitySEEnd);
  SetCell(2, kPrecision, QString::number(vf.iAbilitySEDecimals));
  // Records of the string that have no row in the grid are passed over: in a grid of 4 rows,
  // record 1 goes to row 3, and record 2 would need row 4. The record count on the page is not
  // raised to fit.
  for (int k = 1; k <= vf.iNRecords && k + 2 < GridRows(); ++k) {
    put(k + 2, kRightFirst, vf.GetResponseStart(k - 1));
    put(k + 2, kRightLast, vf.GetResponseEnd(k - 1));
  }
}

// Returns the format piece for one field, preceded by a move to its first column where needed. The
// argument p holds the last column read so far and is moved to the end of this field, so the calls
// must come in the order in which the fields are read.
std::string CppEDDataFile::AppendFieldFormat(char kind, int first, int last, int precision,
                                             int& p) {
  // A field without columns gives an empty piece and leaves p alone, so the next field is still
  // placed from the right column.
  if (first == 0 && last == 0) return {};
  std::string position;
  // A field that starts at or before the last column read needs an absolute tab: with p = 8 and
  // first = 3 it is T3. If first is p + 1, the field follows directly and no move is written.
  if (first - p <= 0)
    position = model::Format("T%d", first);
  else if (first - p > 1)
    position = model::Format("%dX", first - p - 1);
  p = last;
  // Both ends belong to the field, so columns 8 to 10 are 3 wide, which gives 3A1, I3 or, with two
  // decimals, F3.2.
  const int w = last - first + 1;
  std::string field;
  if (kind == 'A')
    field = model::Format("%dA1", w);
  else if (kind == 'F')
    field = model::Format("F%d.%d", w, precision);
  else
    field = model::Format("I%d", w);
  return position.empty() ? field : position + ", " + field;
}

void CppEDDataFile::OnSetFormat() {
  if (!model_) return;
  ReadPage();
  // The pieces are built without checks of their own; columns 8 to 5, for example, would give a
  // width of -2. The answers given here can also drop a field from the model, and since in is a
  // reference, the tests below see that change.
  if (!ValidateFields()) return;
  const auto& in = model_->cmdInput;
  // Phase 1 reads an external ability and its S.E. for every subtest; the
  // grid holds one pair, so a statement built from it would not fit the
  // records of a job of several subtests. The statement is left as it is.
  if (in.bExternal && model_->cmdGlobal.iNTest > 1) {
    Message(this, QStringLiteral("External Ability of Each Subtest"),
            QStringLiteral("KVQ1 reads an external ability and its S.E. for each of the %1 "
                           "subtests, one pair after the other.\nThe field grid holds the "
                           "columns of one pair only.\n\nPlease enter the format string "
                           "yourself.")
                .arg(model_->cmdGlobal.iNTest),
            Icon::Warning);
    return;
  }
  // The last column read; 0 stands for the start of a record.
  int p = 0;
  std::string s;
  auto append = [&](std::string piece) {
    // Unused fields give an empty piece, which must not leave a comma behind.
    if (piece.empty()) return;
    if (!s.empty()) s += ", ";
    s += piece;
  };
  // The order of these calls is the order in which the values are read, not their order in the
  // record. A field that lies further left than the one before it is reached by the tab from
  // AppendFieldFormat. All fields but the response strings are taken from the first record.
  append(AppendFieldFormat('A', CellInt(0, kLeftFirst), CellInt(0, kLeftLast), 0, p));
  if (in.iNForm > 1)
    append(AppendFieldFormat('I', CellInt(1, kLeftFirst), CellInt(1, kLeftLast), 0, p));
  if (in.bPersonal) {
    for (int t = 0; t < model_->cmdGlobal.iNTest; ++t)
      append(AppendFieldFormat('I', CellInt(3 + t, kLeftFirst), CellInt(3 + t, kLeftLast), 0, p));
  } else if (in.iNGroup > 1) {
    append(AppendFieldFormat('I', CellInt(2, kLeftFirst), CellInt(2, kLeftLast), 0, p));
  }
  // Phase 1 reads the external ability and its S.E. before the case weight,
  // as real numbers.
  if (in.bExternal) {
    append(AppendFieldFormat('F', CellInt(1, kRightFirst), CellInt(1, kRightLast),
                             CellInt(1, kPrecision), p));
    append(AppendFieldFormat('F', CellInt(2, kRightFirst), CellInt(2, kRightLast),
                             CellInt(2, kPrecision), p));
  }
  if (model_->IsWeighted())
    append(AppendFieldFormat('F', CellInt(0, kRightFirst), CellInt(0, kRightLast),
                             CellInt(0, kPrecision), p));
  // Case ID in 1-5 and responses in 11-30 of the first record and 1-20 of the second give (5A1,
  // 5X, 20A1, /, 20A1).
  for (int k = 1; k <= records_; ++k) {
    append(AppendFieldFormat('A', CellInt(k + 2, kRightFirst), CellInt(k + 2, kRightLast), 0, p));
    // The slash moves on to the next record, where columns count from the start again, so p goes
    // back to 0. It is written for a record without responses too, as the record must still be
    // passed.
    if (k < records_) {
      s += s.empty() ? "/" : ", /";
      p = 0;
    }
  }
  format_ = QString::fromLatin1("(" + s + ")");
  // Only the page shows the new string so far. The model receives it with TransferData(true).
  Ctl<QLineEdit>(IDC_FORMAT)->setText(format_);
}

// Its constant result lets a check report, put the current cell on the faulty field and fail in
// one return statement.
bool CppEDDataFile::Fail(const QString& title, const QString& text, int row, int column) {
  Message(this, title, text, Icon::Warning);
  MakeCurrent(grid_, row, column);
  return false;
}

// Equal numbers pass, as a field may be one column wide. It only shows the message; the callers
// set the current cell, since they know the row.
bool CppEDDataFile::ValidateColumnOrder(int first, int last, const QString& field) {
  if (last >= first) return true;
  Message(this, QStringLiteral("Invalid Column Starting and Ending Value"),
          QStringLiteral("In the %1 data field, \nthe value in the Last column number must be "
                         "larger or equal to the value in the First column number")
              .arg(field),
          Icon::Warning);
  return false;
}

// The checks of one field whose columns stand in (row, first_col) and
// (row, first_col + 1). A field without both columns: a plain failure, or a
// question (Yes fails; No passes with *answered_no set).
bool CppEDDataFile::CheckPair(int row, int first_col, const QString& field, bool question_none,
                              const QString& none_title, const QString& none_text,
                              bool* answered_no) {
  const int first = CellInt(row, first_col), last = CellInt(row, first_col + 1);
  // One column without the other is an error even for fields the user may give up; the question is
  // put only when both are missing.
  if (first != 0 && last == 0)
    return Fail(QStringLiteral("Missing %1 End column").arg(field),
                QStringLiteral("Please enter the last column number for the %1 indicator.").arg(field),
                row, first_col + 1);
  if (first == 0 && last != 0)
    return Fail(QStringLiteral("Missing %1 Start Column").arg(field),
                QStringLiteral("Please enter the first column number for the %1 indicator.").arg(field),
                row, first_col);
  if (first == 0 && last == 0) {
    if (!question_none) return Fail(none_title, none_text, row, first_col);
    if (Message(this, none_title, none_text, Icon::Question, Buttons::YesNo) == Answer::No) {
      // A true return with the flag set tells the caller to switch the feature off in the model;
      // the cells are left as they are.
      if (answered_no) *answered_no = true;
      return true;
    }
    // Yes means the user wants to enter the columns now, so the check fails and the first column
    // is made current.
    MakeCurrent(grid_, row, first_col);
    return false;
  }
  if (!ValidateColumnOrder(first, last, field)) {
    MakeCurrent(grid_, row, first_col);
    return false;
  }
  return true;
}

// The fields on the left: Case ID, form number and group numbers.
bool CppEDDataFile::ValidateLeftFields() {
  auto& in = model_->cmdInput;
  // The Case ID is the one field on the left that is needed whatever the settings, so no question
  // offers to do without it.
  if (!CheckPair(0, kLeftFirst, QStringLiteral("Case ID"), false, QStringLiteral("Missing Case ID"),
                 QStringLiteral("For fixed-column records, a Case ID is needed.\n\nPlease provide "
                                "the first and last columns number \nfor the Case ID indicator."),
                 nullptr))
    return false;
  if (in.iNForm != 1) {
    bool no = false;
    if (!CheckPair(1, kLeftFirst, QStringLiteral("Form Number"), true,
                   QStringLiteral("Missing Form Number"),
                   QStringLiteral("You have specified the number of test form to %1.\nTherefore a "
                                  "form number indicator is required.\n\nDo you want to use "
                                  "multiple form analysis? \n\nClick YES to enter the first and "
                                  "last column number \nfor the Form Number indicator.\n\nClick No "
                                  "to reset the number of test form to 1.\n\n")
                       .arg(in.iNForm),
                   &no))
      return false;
    // With one form the number is no longer needed, and Set Format then leaves the form field out.
    if (no) model_->SetNForm(1);
  }
  // Group specific subtests are left out here because they have their own group columns, checked
  // below.
  if (in.iNGroup != 1 && !in.bPersonal) {
    bool no = false;
    if (!CheckPair(2, kLeftFirst, QStringLiteral("Group Number"), true,
                   QStringLiteral("Missing Group Number"),
                   QStringLiteral("You have specified the number of examinee group to %1.\n"
                                  "Therefore a group number indicator is required.\n\nDo you want "
                                  "to use multiple group analysis? \n\nClick YES to enter the "
                                  "first and last column number \nfor the Group Number indicator."
                                  "\n\nClick No to reset the number of examinee group to 1.\n\n")
                       .arg(in.iNGroup),
                   &no))
      return false;
    if (no) model_->SetNGroup(1);
  }
  if (in.bPersonal) {
    const int ntest = model_->cmdGlobal.iNTest;
    for (int t = 0; t < ntest; ++t) {
      bool no = false;
      // Subtest t is checked in row 3 + t, the row LoadFieldGrid gave it.
      if (!CheckPair(3 + t, kLeftFirst, QStringLiteral("Group Number"), true,
                     QStringLiteral("Missing Group Number"),
                     QStringLiteral("You have specified to use 'Group Specific Subtest'.\n"
                                    "Therefore a group number indicator for each subtest is "
                                    "required.\n\nDo you want to use group specific subtest? \n\n"
                                    "Click YES to enter the first and last column number \nfor "
                                    "the Group Number indicator for each subtest.\n\nClick No to "
                                    "remove group specific subtest.\n\n"),
                     &no))
        return false;
      if (no) in.bPersonal = false;
    }
  }
  return true;
}

// The case weight, when the data are weighted.
bool CppEDDataFile::ValidateWeightField() {
  if (model_->IsWeighted()) {
    bool no = false;
    if (!CheckPair(0, kRightFirst, QStringLiteral("Case Weight"), true,
                   QStringLiteral("Missing Case Weight"),
                   QStringLiteral("You have indicated that you data include case weight.\n"
                                  "Therefore a case weight indicator is required.\n\nDo you want "
                                  "to use case weight in your analysis? \n\nClick YES to enter the "
                                  "first and last column number \nfor the case weight indicator."
                                  "\n\nClick No to remove the use of case weight.\n\n"),
                   &no))
      return false;
    if (no) {
      model_->SetWeighted(false);
    } else if (CellInt(0, kRightLast) - CellInt(0, kRightFirst) + 1 < CellInt(0, kPrecision)) {
      return Fail(QStringLiteral("Precision Exceed Field Width"),
                  QStringLiteral("In the Case Weight field, the Precision must not exceed the "
                                 "Width of the field"),
                  0, kPrecision);
    }
  }
  return true;
}

// The external ability and its S.E., when the data hold them.
bool CppEDDataFile::ValidateAbilityFields() {
  // Ability and S.E. are used together or not at all, so this does not go through CheckPair for
  // each. It looks at all four columns first and puts one question for whatever pair is missing.
  auto& in = model_->cmdInput;
  if (in.bExternal) {
    const int a1 = CellInt(1, kRightFirst), a2 = CellInt(1, kRightLast);
    const int s1 = CellInt(2, kRightFirst), s2 = CellInt(2, kRightLast);
    const QString ask = QStringLiteral(
        "You have indicated that you data include external ability.\nTherefore an external "
        "ability and ability S.E. indicator is required.\n\nDo you want to use external ability "
        "and ability S.E. in your analysis? \n\nClick YES to enter the first and last column "
        "number \nfor the %1.\n\nClick No to remove the use of external ability.\n\n");
    QString title, what;
    int at_row = 1;
    if (a1 == 0 && a2 == 0 && s1 == 0 && s2 == 0) {
      title = QStringLiteral("Missing External Ability and Ability S.E.");
      what = QStringLiteral("external ability and ability S.E.");
    } else if (a1 == 0 && a2 == 0) {
      title = QStringLiteral("Missing External Ability");
      what = QStringLiteral("external ability");
    } else if (s1 == 0 && s2 == 0) {
      title = QStringLiteral("Missing Ability S.E.");
      what = QStringLiteral("ability S.E.");
      at_row = 2;
    }
    // An empty title means that each pair has at least one column; the single columns are then
    // checked below.
    if (!title.isEmpty()) {
      if (Message(this, title, ask.arg(what), Icon::Question, Buttons::YesNo) == Answer::No) {
        // A No drops both fields, even if only one of them was missing.
        in.bExternal = false;
      } else {
        MakeCurrent(grid_, at_row, kRightFirst);
        return false;
      }
    } else {
      // From here on one missing column is an error with its own message, as in CheckPair. The
      // order and the precision are tested only when all four numbers are there.
      if (a1 == 0)
        return Fail(QStringLiteral("Missing External Ability Start Column"),
                    QStringLiteral("Please enter the first column number for the External "
                                   "Ability indicator."),
                    1, kRightFirst);
      if (a2 == 0)
        return Fail(QStringLiteral("Missing External Ability End column"),
                    QStringLiteral("Please enter the last column number for the External Ability "
                                   "indicator."),
                    1, kRightLast);
      if (s1 == 0)
        return Fail(QStringLiteral("Missing Ability S.E. Start Column"),
                    QStringLiteral("Please enter the first column number for the Ability S.E. "
                                   "indicator."),
                    2, kRightFirst);
      if (s2 == 0)
        return Fail(QStringLiteral("Missing Ability S.E. End column"),
                    QStringLiteral("Please enter the last column number for the Ability S.E. "
                                   "indicator."),
                    2, kRightLast);
      if (!ValidateColumnOrder(a1, a2, QStringLiteral("External Ability"))) {
        MakeCurrent(grid_, 1, kRightFirst);
        return false;
      }
      if (!ValidateColumnOrder(s1, s2, QStringLiteral("Ability S.E."))) {
        MakeCurrent(grid_, 2, kRightFirst);
        return false;
      }
      // Row 1 is the ability and row 2 its S.E.; each precision is measured against the width of
      // its own field.
      for (int r : {1, 2})
        if (CellInt(r, kRightLast) - CellInt(r, kRightFirst) + 1 < CellInt(r, kPrecision))
          return Fail(QStringLiteral("Precision Exceed Field Width"),
                      QStringLiteral("In the %1 field, the Precision must not exceed the Width of "
                                     "the field")
                          .arg(r == 1 ? QStringLiteral("External Ability")
                                      : QStringLiteral("Ability S.E.")),
                      r, kPrecision);
    }
  }
  return true;
}

// The response string of every record: at least one, each column pair whole
// and in order.
bool CppEDDataFile::ValidateResponseFields() {
  int with_responses = 0;
  for (int k = 1; k <= records_; ++k) {
    const int row = k + 2;
    const int first = CellInt(row, kRightFirst), last = CellInt(row, kRightLast);
    const QString title = QStringLiteral("Missing Response String");
    if (first != 0 && last == 0)
      return Fail(title, QStringLiteral("Please enter the last column number for the Response String."),
                  row, kRightLast);
    if (first == 0 && last != 0)
      return Fail(title, QStringLiteral("Please enter the first column number for the Response String."),
                  row, kRightFirst);
    // The two tests above have caught a single missing column, so a first column of 0 here means
    // the record has no response string.
    if (first == 0) continue;
    if (!ValidateColumnOrder(first, last, QStringLiteral("Response String"))) {
      MakeCurrent(grid_, row, kRightFirst);
      return false;
    }
    ++with_responses;
  }
  if (with_responses == 0) {
    // Row 3 is the row of the first record, where the user can start to enter the columns.
    return Fail(QStringLiteral("Missing Response String"),
                QStringLiteral("You must provide at least one record of response string"), 3,
                kRightFirst);
  }
  return true;
}

bool CppEDDataFile::ValidateFields() {
  // The grid describes fixed-column records only, so its contents are not checked when free-column
  // is chosen.
  if (!model_ || column_group_->checkedId() != 1) return true;
  // The chain stops at the first check that fails, so the user gets one problem at a time, and the
  // overwrite question comes only after the fields have passed.
  return ValidateLeftFields() && ValidateWeightField() && ValidateAbilityFields() &&
         ValidateResponseFields() && ConfirmOverwrite();
}

bool CppEDDataFile::ConfirmOverwrite() {
  // Asked once for a name typed: a name chosen in the save dialog was
  // confirmed there.
  if (!name_changed_) return true;
  // Cleared before the question, so a further call while the message is open does not ask again.
  // After a No it is set once more, and the next attempt asks anew.
  name_changed_ = false;
  if (ConfirmReplaceDataFile(this, model_, Ctl<QLineEdit>(IDC_FILE_NAME)->text())) return true;
  name_changed_ = true;
  return false;
}

void CppEDDataFile::OnBrowse() {
  const QString chosen = BrowseDataFile(this, HasRawData());
  if (chosen.isEmpty()) return;
  file_name_ = chosen;
  Ctl<QLineEdit>(IDC_FILE_NAME)->setText(chosen);
  // Also clears a flag left from earlier typing, since the typed name has been replaced by the
  // chosen one.
  name_changed_ = false;
}

void CppEDDataFile::OnChangeFileName() {
  const QString name = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  // With raw data in the command file the preview already shows those lines, and the button for
  // reading a file stays off.
  Ctl<QPushButton>(IDC_SHOW_DATA)->setEnabled(!IsBlank(name) && !HasRawData());
}

void CppEDDataFile::OnShowData() {
  const QString name = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  if (name.isEmpty()) return;
  ShowFileInPreview(this, preview_, name);
}

void CppEDDataFile::ShowInCommandData() { ShowRawDataInPreview(model_, preview_); }

void CppEDDataFile::OnFormatRadio() {
  column_choice_ = column_group_->checkedId();
  EnableFixedFormatControls();
}

void CppEDDataFile::EnableFixedFormatControls() {
  // The radio button itself is read, not column_choice_, so the result fits the screen even before
  // ReadPage has run.
  const bool fixed = column_group_->checkedId() == 1;
  grid_->setEnabled(fixed);
  for (int id : {IDC_RECORDS_LABEL, IDC_RECORDS, IDC_SPIN_RECORDS, IDC_SET_FORMAT, IDC_SET_FIELDS,
                 IDC_FORMAT_LABEL, IDC_FORMAT})
    if (auto* w = Ctl<QWidget>(id)) w->setEnabled(fixed);
  // Called directly because setText with an unchanged text emits no signal. A name that is empty
  // from the start would otherwise never set the state of Show Data.
  OnChangeFileName();
}

void CppEDDataFile::OnChangeRecordsPerCase() {
  // Returns while TransferData fills the edit, since the grid must not be saved and rebuilt by its
  // own loading.
  if (!grid_ready_ || !model_) return;
  const std::string records = Ctl<QLineEdit>(IDC_RECORDS)->text().toStdString();
  const int n = model::ReadInt(records, model::kLeadingNumber).value;
  // An empty or unfinished entry leaves the grid as it is; ReadPage judges the value when the page
  // is left.
  if (n < 1 || n > 32767) return;
  // The save must come before records_ changes, because it bounds the rows that are read. The
  // reload afterwards takes the columns back from the model, so edits made since the last save
  // would be lost without it.
  SaveFieldGrid();  // what was entered, under the old number of records
  records_ = n;
  model_->varFormat.SetNRecords(n);
  LoadFieldGrid();
}

// ---------------------------------------------------------------------------
// CppGDDataFile

CppGDDataFile::CppGDDataFile() : CDataPage(IDD, QStringLiteral("Data File")) {}

// Has the same name and preview controls as the examinee page but no grid: the layout of the data
// is given by the format string alone.
void CppGDDataFile::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  QLineEdit* name = platform::TakeDroppedFile(make_edit(IDC_FILE_NAME));
  QPushButton* browse = make_button(IDC_BROWSE, tr("Browse&..."));
  QPushButton* show = make_button(IDC_SHOW_DATA, tr("Sho&w Data"));
  preview_ = BuildPreview(this, layout, IDC_NAME_LABEL, tr("&Data File Name:"), name, browse, show);
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
  connect(show, &QPushButton::clicked, this, [this] { OnShowData(); });
  connect(name, &QLineEdit::textEdited, this, [this] { name_changed_ = true; });
  connect(name, &QLineEdit::textChanged, this, [this] { OnChangeFileName(); });
  auto* row = new QHBoxLayout;
  QLabel* label = make_label(IDC_FORMAT_LABEL, tr("For&mat String:"));
  QLineEdit* format = make_edit(IDC_FORMAT);
  label->setBuddy(format);
  row->addWidget(label);
  row->addWidget(format, 1);
  layout->addLayout(row);
}

// The model is bound first. There is no grid to guard here, so the filling needs no flag around
// it.
bool CppGDDataFile::OnInitDialog() {
  BindModel();
  Ctl<QLabel>(IDC_LINE_VALUE)->clear();
  Ctl<QLabel>(IDC_COL_VALUE)->clear();
  if (model_ && !model_->listRawData.empty()) ShowRawDataInPreview(model_, preview_);
  TransferData(false);
  // Sets the state of Show Data even if the name put in by TransferData was the same as before and
  // no textChanged came.
  OnChangeFileName();
  return true;
}

bool CppGDDataFile::OnSetActive() { return TransferData(false); }

// Without fields to check, only the name and the overwriting of an existing file are tested before
// the model is written.
bool CppGDDataFile::OnKillActive() {
  if (!CheckFileNameField(this, Ctl<QLineEdit>(IDC_FILE_NAME), QStringLiteral("The raw data file name"),
                          DocFile().Folder()))
    return false;
  if (name_changed_) {
    // Works as in CppEDDataFile::ConfirmOverwrite: the flag is off while the question is open and
    // comes back after a No, so the question is put again next time.
    name_changed_ = false;
    if (!ConfirmReplaceDataFile(this, model_, Ctl<QLineEdit>(IDC_FILE_NAME)->text())) {
      name_changed_ = true;
      return false;
    }
  }
  return TransferData(true);
}

// Copies straight between the model and the two edits, with no members in between, so no reading
// step is needed before a save.
bool CppGDDataFile::TransferData(bool save) {
  if (!model_) return true;
  if (!save) {
    Ctl<QLineEdit>(IDC_FILE_NAME)->setText(QString::fromLatin1(model_->cmdGlobal.strDFName));
    Ctl<QLineEdit>(IDC_FORMAT)->setText(QString::fromLatin1(model_->strVarFormat));
    return true;
  }
  model_->cmdGlobal.strDFName = S(Ctl<QLineEdit>(IDC_FILE_NAME)->text());
  model_->strVarFormat = Ctl<QLineEdit>(IDC_FORMAT)->text().toLatin1().toStdString();
  return true;
}

void CppGDDataFile::OnBrowse() {
  // The second argument asks for a save dialog when the raw data are in the command file, because
  // the name is then the file to write and not one to read.
  const QString chosen = BrowseDataFile(this, model_ && !model_->listRawData.empty());
  if (chosen.isEmpty()) return;
  Ctl<QLineEdit>(IDC_FILE_NAME)->setText(chosen);
  // Clears the flag of a name typed earlier, so leaving the page does not ask about the name just
  // chosen.
  name_changed_ = false;
}

void CppGDDataFile::OnChangeFileName() {
  const QString name = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  Ctl<QPushButton>(IDC_SHOW_DATA)->setEnabled(!IsBlank(name) &&
                                              !(model_ && !model_->listRawData.empty()));
}

void CppGDDataFile::OnShowData() {
  const QString name = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  if (name.isEmpty()) return;
  ShowFileInPreview(this, preview_, name);
}

}  // namespace kvq::sheets
