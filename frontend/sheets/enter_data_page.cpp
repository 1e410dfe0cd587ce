// The Enter Data page: the raw data records in a grid with a column per
// field, read from the raw data file or from the command file, edited in
// place and written back.
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "grid/grid_utils.h"
#include "platform/path_text.h"
#include "sheets/page_fields.h"
#include "model/kvq_def.h"
#include "platform/file_services.h"
#include "sheets/data_sheets.h"
#include "sheets/prompt.h"
#include "sheets/up_down.h"

namespace kvq::sheets {

namespace {

// The kinds held in column_kind_, whose index is the grid column. FieldOf() turns a kind into
// columns of the record line; kCaseNumber has no field there and is computed from the row.
enum ColumnKind { kCaseNumber, kCaseId, kForm, kGroup, kWeight, kExtAbility, kAbilitySE, kResponse };

// The match ignores case, so a code "A" lets "a" through as well; the character itself is not
// converted here.
bool IsCode(const QString& codes, QChar c) {
  // Without any codes known, the page has nothing to refuse by.
  return codes.isEmpty() || codes.contains(c, Qt::CaseInsensitive);
}

}  // namespace

// The text of a cell as it goes into its field: cut or filled with blanks to
// the field's width, so that the later fields of the line stay where they
// are. True when the line changed.
bool PutField(std::string& line, int first, int last, const QString& text) {
  // Both ends count: columns 5 to 8 are 4 wide, so "AB" is stored as "AB" and two blanks, and
  // "ABCDE" as "ABCD". A first column of 0 means that the field is not set.
  const int width = last - first + 1;
  if (first <= 0 || width <= 0) return false;
  // Latin-1 gives one byte a character, so the width in characters is also the width in bytes of
  // the line.
  std::string value = text.toLatin1().toStdString();
  value.resize(static_cast<std::size_t>(width), ' ');
  std::string now = platform::GetColumns(line, first, last);
  // The present text is filled to the same width before the comparison. A line that ends before
  // the field therefore equals a blank entry, and is neither lengthened nor reported as changed.
  now.resize(static_cast<std::size_t>(width), ' ');
  if (now == value) return false;
  platform::ReplaceColumns(line, first, last, value);
  return true;
}

CppEDEnterData::CppEDEnterData() : CDataPage(IDD, QStringLiteral("Enter Data")) {}

CppEDEnterData::~CppEDEnterData() { DetachGrid(grid_); }

void CppEDEnterData::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  AddCodesRow(layout, IDC_CODES_LABEL, tr("Possible Response Code:"), IDC_CODES);
  AddFileRow(layout, IDC_NAME_LABEL, tr("&Raw Data File Name:"), IDC_FILE_NAME, tr("&Open"));
  connect(Ctl<QPushButton>(IDC_OPEN), &QPushButton::clicked, this, [this] { OnOpen(); });
  connect(Ctl<QPushButton>(IDC_SAVE), &QPushButton::clicked, this, [this] { OnSave(); });
  connect(Ctl<QLineEdit>(IDC_FILE_NAME), &QLineEdit::textChanged, this,
          [this] { OnChangeFileName(); });
  AddRecordsRow(layout, tr("&Number of Data Record Per Case:"));

  grid_ = MakeGrid(IDC_GRID);
  grid_->SetCornerText(QStringLiteral("Line"));
  grid_->setMinimumHeight(200);
  layout->addWidget(grid_, 1);
  connect(grid_, &grid::CDataGrid::BeforeBeginEdit, this,
          [this](int row, int column, bool& cancel) { OnBeforeBeginEdit(row, column, cancel); });
  connect(grid_, &grid::CDataGrid::Change, this,
          [this](int row, int column) { OnChange(row, column); });
  connect(grid_, &grid::CDataGrid::EditKeyPress, this, [this](int& key) {
    // The responses take the possible codes only.
    if (key == grid::kKeyBack || grid_->CurCell().Column() != col_response_ ||
        IsCode(codes_, QChar(key)))
      return;
    key = 0;
    Beep();
  });
  QHBoxLayout* below = AddIndicators(layout, grid_, [this](int row, int column) {
    // The field's width; for the responses, that of the row's record.
    if (column <= 0) return QString();
    Field f = FieldOf(row, column);
    // The fields other than the responses stand on the first line of a case only. On a later line
    // the width shown is taken from that first line: with 3 records per case, row 5 looks at row 5
    // - 2 = 3.
    if (f.first <= 0 && column != col_response_)
      f = FieldOf(row - row % std::max(records_, 1), column);
    return QString::number(f.first > 0 ? f.last - f.first + 1 : 0);
  });
  for (const auto& [id, text] : {std::pair<int, QString>{IDC_APPEND, tr("&Append")},
                                 {IDC_INSERT, tr("&Insert")},
                                 {IDC_DELETE, tr("&Delete")}})
    below->addWidget(make_button(id, text));
  connect(Ctl<QPushButton>(IDC_APPEND), &QPushButton::clicked, this, [this] { OnAppend(); });
  connect(Ctl<QPushButton>(IDC_INSERT), &QPushButton::clicked, this, [this] { OnInsert(); });
  connect(Ctl<QPushButton>(IDC_DELETE), &QPushButton::clicked, this, [this] { OnDelete(); });
}

// Gives the grid the values of one row when it asks for them, in the order of column_kind_. A row
// past the last line gets no values, and a field that this record does not have gets an empty one.
void CppEDEnterData::FillRow(int row, QVariantList& values) const {
  const int line_no = key_lines_ + row;
  if (line_no >= lines_.size()) return;
  const std::string_view line = lines_.at(line_no);
  values.reserve(static_cast<qsizetype>(column_kind_.size()));
  for (int c = 0; c < static_cast<int>(column_kind_.size()); ++c) {
    if (column_kind_[static_cast<std::size_t>(c)] == kCaseNumber) {
      // Every line of a case shows the same number: with 2 records per case, rows 0 and 1 are case
      // 1 and rows 2 and 3 are case 2.
      values.append(row / std::max(records_, 1) + 1);
      continue;
    }
    const Field f = FieldOf(row, c);
    values.append(f.first > 0 ? QVariant(QString::fromLatin1(platform::GetColumns(
                                    line, f.first, f.last)))
                              : QVariant());
  }
}

// The grid gets a row count and a callback into FillRow(), not a copy of the data; lines_ stays
// the one place where the records are held. After a change in the number of lines the grid must be
// told the new count, here or by VMReady().
void CppEDEnterData::ShowRows() {
  if (column_kind_.empty()) return;
  grid_->SetVirtualRows(Rows(), [this](int row, QVariantList& values) { FillRow(row, values); });
}

void CppEDEnterData::OnBeforeBeginEdit(int row, int column, bool& cancel) {
  // A field the row's record has: its width is the editor's limit.
  const int width = FieldWidthOf(row, column);
  // Refuses the case number, a field without columns, and a field of the first record on a later
  // line of the case.
  if (width < 1) {
    cancel = true;
    return;
  }
  grid_->CurCell().SetEditLimit(width);
}

void CppEDEnterData::OnChange(int row, int column) {
  const Field f = FieldOf(row, column);
  if (f.first <= 0) return;
  const int line_no = key_lines_ + row;
  // The edit is made in a copy, which goes back only when PutField() reports a difference. Typing
  // the same value again thus leaves modified_ as it was.
  std::string line = lines_.copy(line_no);
  if (PutField(line, f.first, f.last, grid_->CellSet().Item(row, column).Text())) {
    lines_.set(line_no, std::move(line));
    modified_ = true;
  }
  // The row is asked for again: it shows the field as the line now holds it.
  grid_->RefreshRows();
}

// Tells the two modes of the page apart. With raw data lines in the model, the page edits those
// and the file controls are off; otherwise the lines come from the raw data file and go back to it
// through OnOpen() and OnSave().
bool CppEDEnterData::HasRawData() const { return model_ && !model_->listRawData.empty(); }

// The order matters: the model is bound before anything asks HasRawData(), the columns must exist
// before ShowRows() does any work, and EnableEditing() comes last because it looks at both columns
// and rows.
bool CppEDEnterData::OnInitDialog() {
  BindModel();
  const bool in_command = HasRawData();
  for (int id : {IDC_OPEN, IDC_FILE_NAME, IDC_SAVE})
    Ctl<QWidget>(id)->setEnabled(!in_command);
  Ctl<QLabel>(IDC_LENGTH_VALUE)->clear();
  Ctl<QLabel>(IDC_COL_VALUE)->clear();
  SetupGrid();
  TransferData(false);
  EnableEditing();
  return true;
}

// The name, the codes and the records per case are read from the model again, since other pages of
// the sheet can change them. In-command lines are read again too; OnKillActive() has put the edits
// into the model by then.
bool CppEDEnterData::OnSetActive() {
  TransferData(false);
  EnableEditing();
  return true;
}

bool CppEDEnterData::OnKillActive() {
  // An open cell edit is ended first, so that a change it reports to OnChange() is in modified_
  // before the question is asked.
  grid::GridEndEdit(*grid_);
  // The result does not hold the user on the page. Edits that were not saved remain in lines_ with
  // modified_ set, and are asked about again.
  PromptSaveChanges();
  return TransferData(true);
}

bool CppEDEnterData::OnApply() { return !model_ || model_->CheckCaseIdWidth(); }

// Builds the columns that the model's input description calls for. Each column is added to
// column_kind_ and to the grid together, which keeps the indexes of the two equal; FieldOf() and
// FillRow() depend on that.
void CppEDEnterData::SetupGrid() {
  column_kind_.clear();
  col_groups_.clear();
  col_case_id_ = col_form_ = col_weight_ = col_ext_ = col_se_ = col_response_ = col_group_ = -1;
  grid_->ColumnSet().SetCount(0);
  grid_->RowSet().SetCount(0);
  // Without a model column_kind_ stays empty, which makes ShowRows() and OnAppend() return at
  // once.
  if (!model_) return;
  const auto& in = model_->cmdInput;
  const auto& vf = model_->varFormat;
  const QFont font = DataFont();
  // A text column of the data font, as long as its field.
  auto add = [&](int kind, const QString& group, const QString& heading, int length,
                 double width = 0) {
    column_kind_.push_back(kind);
    const int col = static_cast<int>(column_kind_.size()) - 1;
    grid_->ColumnSet().Add(grid::kAfterLast);
    grid::GridSetupColumn(*grid_, col, group, heading, grid::kTypeText, length, QString(), -1,
                          width, false, true, false, &font);
    return col;
  };
  // A field that is not set has length 0. Its column is still shown, but OnBeforeBeginEdit()
  // refuses to edit it.
  const auto span = [](int first, int last) { return first > 0 ? last - first + 1 : 0; };
  column_kind_.push_back(kCaseNumber);
  grid_->ColumnSet().Add(grid::kAfterLast);
  grid::GridSetupColumn(*grid_, 0, QString(), QStringLiteral("Case Number"), grid::kTypeLong, 0,
                        QString(), -1, 0, false, false, false);
  const int id_width = span(vf.iCaseIDStart, vf.iCaseIDEnd);
  // The width grows with the field but has a lower limit: an ID of 3 characters gets 50, one of 8
  // gets 80.
  col_case_id_ = add(kCaseId, QString(), QStringLiteral("Case ID"), id_width,
                     std::max(10 * id_width, 50));
  if (in.iNForm >= 2)
    col_form_ = add(kForm, QString(), QStringLiteral("Form No."), span(vf.iFormStart, vf.iFormEnd));
  const int ntest = model_->cmdGlobal.iNTest;
  // With group-specific subtests there is a group column per subtest, listed in col_groups_ in
  // subtest order. Otherwise two or more groups share one column, which uses the field of subtest
  // 0.
  if (in.bPersonal) {
    for (int t = 0; t < ntest; ++t)
      col_groups_.push_back(add(kGroup, QStringLiteral("Group Number"),
                                QString::fromLatin1(model_->GetTestName(t)),
                                span(model_->GetFieldStart(t), model_->GetFieldEnd(t))));
  } else if (in.iNGroup >= 2) {
    col_group_ = add(kGroup, QString(), QStringLiteral("Group No."),
                     span(model_->GetFieldStart(0), model_->GetFieldEnd(0)));
  }
  if (model_->IsWeighted())
    col_weight_ = add(kWeight, QString(), QStringLiteral("Case Weight"),
                      span(vf.iWeightStart, vf.iWeightEnd));
  if (in.bExternal) {
    col_ext_ = add(kExtAbility, QString(), QStringLiteral("Ext. Ability"),
                   span(vf.iExtAbilityStart, vf.iExtAbilityEnd));
    col_se_ = add(kAbilitySE, QString(), QStringLiteral("Ability S.E."),
                  span(vf.iAbilitySEStart, vf.iAbilitySEEnd));
  }
  // One column serves all the lines of a case, whose response fields may differ in width, so it is
  // made for the widest. The limit for a single cell comes from FieldOf() when the edit begins.
  const int widest = std::max(vf.GetMaxResponseWidth(), 0);
  col_response_ = add(kResponse, QString(), QStringLiteral("Response String"), widest,
                      std::max(10 * widest, 150));
  // The group band above the subtests' names.
  grid_->Headings().SetHeight(in.bPersonal ? 36 : 18);
  ShowRows();
}

// Finds the record columns behind a cell. They are read from the model at each call, so a changed
// format applies without storing the fields here. A column out of range, or one without a field,
// gives first 0, which callers take as "nothing to show or edit".
CppEDEnterData::Field CppEDEnterData::FieldOf(int row, int column) const {
  if (!model_ || column < 0 || column >= static_cast<int>(column_kind_.size())) return {};
  const auto& vf = model_->varFormat;
  // The place of the line within its case: with 3 records per case, row 7 is 7 % 3 = 1, the second
  // record.
  const int k = records_ > 0 ? row % records_ : 0;
  const int kind = column_kind_[static_cast<std::size_t>(column)];
  if (kind == kResponse) return {vf.GetResponseStart(k), vf.GetResponseEnd(k)};
  // Only the responses continue on the later records of a case.
  if (k > 0) return {};
  switch (kind) {
    case kCaseId: return {vf.iCaseIDStart, vf.iCaseIDEnd};
    case kForm: return {vf.iFormStart, vf.iFormEnd};
    case kWeight: return {vf.iWeightStart, vf.iWeightEnd};
    case kExtAbility: return {vf.iExtAbilityStart, vf.iExtAbilityEnd};
    case kAbilitySE: return {vf.iAbilitySEStart, vf.iAbilitySEEnd};
    case kGroup: {
      int test = 0;
      // The position in col_groups_ is the subtest number. With the single group column that list
      // is empty and test stays 0.
      for (std::size_t t = 0; t < col_groups_.size(); ++t)
        if (col_groups_[t] == column) test = static_cast<int>(t);
      return {model_->GetFieldStart(test), model_->GetFieldEnd(test)};
    }
    default: return {};
  }
}

int CppEDEnterData::FieldWidthOf(int row, int column) const {
  const Field f = FieldOf(row, column);
  return f.first > 0 ? f.last - f.first + 1 : 0;
}

// Loads the controls from the model, or stores them when save is true. Without a model there is
// nothing to move and the call succeeds.
bool CppEDEnterData::TransferData(bool save) {
  if (!model_) return true;
  if (!save) {
    codes_ = PossibleCodes();
    // At least 1, because the row arithmetic of this page divides by it.
    records_ = std::max(model_->varFormat.iNRecords, 1);
    Ctl<QLineEdit>(IDC_CODES)->setText(codes_);
    Ctl<QLineEdit>(IDC_FILE_NAME)->setText(QString::fromLatin1(model_->cmdGlobal.strDFName));
    Ctl<QLineEdit>(IDC_RECORDS)->setText(QString::number(records_));
    // Only in-command data are taken again here. Lines read from a file are kept, with their
    // edits, until the user opens a file.
    if (HasRawData()) {
      lines_.assign(model_->listRawData);
      key_lines_ = 0;
    }
    // Case numbers and response fields depend on records_, so the rows are shown again even when
    // the lines are the same.
    ShowRows();
    return true;
  }
  model_->cmdGlobal.strDFName = S(Ctl<QLineEdit>(IDC_FILE_NAME)->text());
  // In-command edits reach the model here. Edits of a data file do not: they leave the page only
  // through OnSave().
  if (HasRawData()) model_->SetRawDataLines(lines_.to_vector());
  return true;
}

// Runs for each change of the text and also from EnableEditing(), so Open and Save follow both the
// name and the mode. A name of blanks counts as none.
void CppEDEnterData::OnChangeFileName() {
  const bool named = !Ctl<QLineEdit>(IDC_FILE_NAME)->text().trimmed().isEmpty();
  const bool in_command = HasRawData();
  Ctl<QPushButton>(IDC_OPEN)->setEnabled(named && !in_command);
  Ctl<QPushButton>(IDC_SAVE)->setEnabled(named && !in_command);
}

void CppEDEnterData::EnableEditing() {
  const bool columns = grid_->model()->columnCount() > 0;
  const bool rows = Rows() > 0;
  // A case may be appended to an empty file too: that is how a new one is
  // begun.
  Ctl<QPushButton>(IDC_APPEND)->setEnabled(columns);
  Ctl<QPushButton>(IDC_INSERT)->setEnabled(columns && rows);
  Ctl<QPushButton>(IDC_DELETE)->setEnabled(columns && rows);
  OnChangeFileName();
}

// Fills lines_ from the model or from the named file; false leaves the page's rows as they were
// set up. The file is tried before the question about unsaved edits, so the user is not asked to
// give them up for a file that cannot be opened.
bool CppEDEnterData::LoadRawData() {
  if (HasRawData()) {
    lines_.assign(model_->listRawData);
    return true;
  }
  const QString name = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  const QString path = DocFile().Resolve(name);
  {
    // A named pipe is refused, never waited on.
    QFile probe;
    // The block ends the probe's life, and so closes it, before the file is read below.
    if (!platform::OpenToRead(this, probe, path)) return false;
  }
  if (modified_ &&
      Message(this, QStringLiteral("Discard Changes and Reload Data?"),
              QStringLiteral("Changes have been made to the data.  Do you want to continue?\n\n"
                             "Click the Yes button will discard any changes made and reload data "
                             "from file, or \nClick No to cancel the operation."),
              Icon::Question, Buttons::YesNo) == Answer::No)
    return false;
  return lines_.read_file(this, path);
}

void CppEDEnterData::OnOpen() {
  grid::GridEndEdit(*grid_);
  if (!model_) return;
  const QString name = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  if (name.isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool loaded = LoadRawData();
  QApplication::restoreOverrideCursor();
  if (!loaded) return;
  // Keys kept at the top of the raw data file: one record per form, each of
  // records-per-case lines, as phase 1 reads them.
  const auto& in = model_->cmdInput;
  int keys = 0;
  for (const std::string* key : {&in.strKFName, &in.strNFName, &in.strOFName})
    if (SameFile(DocFile(), Q(*key), name)) ++keys;
  // These lines stay in lines_ but are not shown: row r of the grid is line key_lines_ + r. With
  // two keys in the data file, 2 forms and 3 records per case, 2 * 2 * 3 = 12 lines are skipped.
  key_lines_ = keys * std::max(in.iNForm, 1) * records_;
  ShowRows();
  EnableEditing();
}

// True only when the file was written. No name, in-command data, a refused file, the answer No and
// a failed write all return false and leave modified_ alone.
bool CppEDEnterData::OnSave() {
  grid::GridEndEdit(*grid_);
  const QString name = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  if (name.isEmpty() || HasRawData()) return false;
  // Raw data are never saved over the command file.
  if (SameFile(DocFile(), name, DocFile().path)) {
    Message(this, QStringLiteral("File Name Conflict"),
            QStringLiteral("\"%1\" is the command file: the raw data are not saved over it."
                           "\n\nType the name of a separate data file and save the data there.")
                .arg(name),
            Icon::Warning);
    return false;
  }
  // The name typed is the name written. An existing file only as these
  // lines were read from it, whole, and never one another window or job
  // holds: refused (and said why) before anything is asked.
  const QString path = DocFile().WritePath(name);
  const std::string what = "the data of the Enter Data page";
  const std::string writer = DocFile().Owner(role::kData);
  if (!lines_.may_write(this, path, what, writer)) return false;
  if (platform::PathExists(path) &&
      Message(this, QStringLiteral("File Already Exists"),
              QStringLiteral("Overwrite the file: \"%1\"?").arg(name), Icon::Question,
              Buttons::YesNo) == Answer::No)
    return false;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The whole of lines_ is written, including the key lines above the first row of the grid.
  const bool written = lines_.write_file(this, path, what, writer);
  QApplication::restoreOverrideCursor();
  if (!written) return false;  // reported; the edits stay, marked modified
  Message(this, QStringLiteral("File Save"), QStringLiteral("The file \"%1\" is saved").arg(name),
          Icon::Warning);
  modified_ = false;
  return true;
}

// True does not mean that the data were saved: it is also the result when nothing was changed,
// when the user answers No, and for in-command data, where the user is only told that the syntax
// must be rebuilt. In the last two cases modified_ stays set.
bool CppEDEnterData::PromptSaveChanges() {
  if (!modified_) return true;
  if (HasRawData()) {
    Message(this, QStringLiteral("Data Modified"),
            QStringLiteral("The data has been modified.\nChanges to the in-command raw data will "
                           "only be saved when \nthe command syntax is rebuilt:\n\nFrom the main "
                           "menu, select 'Run' -> 'Build Syntax'\n"),
            Icon::Warning);
    return true;
  }
  // The question may come long after the sheet was closed (when the command
  // file closes): it names the file and where its data were edited.
  if (Message(this, QStringLiteral("Save Changes?"),
              QStringLiteral("The data of the file \"%1\" (Examinee Data, %2 page) has been "
                             "modified.  Do you want to save the changes? ")
                  .arg(Ctl<QLineEdit>(IDC_FILE_NAME)->text(), Caption()),
              Icon::Question, Buttons::YesNo) == Answer::No)
    return true;
  return OnSave();
}

// The top row of the selection, or -1 when no cell is selected.
int CppEDEnterData::SelectedRow() const {
  int top = 0, left = 0, bottom = 0, right = 0;
  return grid_->CellSet().GetSelect(top, left, bottom, right) ? top : -1;
}

void CppEDEnterData::OnAppend() {
  if (column_kind_.empty()) return;
  grid::GridEndEdit(*grid_);
  const int first = Rows();
  // A case is added as a whole, with records_ empty lines, so that row % records_ still gives the
  // record within the case.
  lines_.insert_empty(lines_.size(), records_);
  if (key_lines_ > lines_.size()) key_lines_ = 0;
  grid_->VMReady(Rows());
  grid_->CellSet().Item(first, col_case_id_).MakeVisible();
  MakeCurrent(grid_, first, col_case_id_);
  modified_ = true;
  EnableEditing();
  // The new case opens for typing in its Case ID; OnBeforeBeginEdit() refuses this when that field
  // has no columns.
  grid_->CurCell().BeginEdit();
}

void CppEDEnterData::OnInsert() {
  grid::GridEndEdit(*grid_);
  const int top = SelectedRow();
  if (top < 0) {
    Message(this, QStringLiteral("No Cell Selected"),
            QStringLiteral("Please select a cell first.\nA new case will be inserted BEFORE the "
                           "selected cell"),
            Icon::Warning);
    return;
  }
  // Goes back to the first line of the selected case, so that the new lines never split it: with 3
  // records per case, row 7 gives 7 - 1 = 6.
  const int s = top - top % records_;
  lines_.insert_empty(key_lines_ + s, records_);
  // The scroll position is kept over the change of the row count; MakeVisible() then moves it only
  // as far as the new case needs.
  const int first_visible = grid_->RowSet().FirstVisible();
  grid_->VMReady(Rows());
  grid_->RowSet().SetFirstVisible(first_visible);
  grid_->CellSet().Item(s, col_case_id_).MakeVisible();
  MakeCurrent(grid_, s, col_case_id_);
  modified_ = true;
  grid_->CurCell().BeginEdit();
}

void CppEDEnterData::OnDelete() {
  grid::GridEndEdit(*grid_);
  int top = 0, left = 0, bottom = 0, right = 0;
  if (!grid_->CellSet().GetSelect(top, left, bottom, right)) {
    Message(this, QStringLiteral("No Cell Selected"),
            QStringLiteral("Please select a cell first.\nThe case of the high-lighted cell will be "
                           "deleted"),
            Icon::Warning);
    return;
  }
  int s = top - top % records_;
  // The last case may have fewer lines than records_: with 8 rows and 3 records per case, row 7
  // gives s = 6 and count = min(3, 2) = 2.
  const int count = std::min(records_, Rows() - s);
  const int first_visible = grid_->RowSet().FirstVisible();
  lines_.remove(key_lines_ + s, count);
  grid_->VMReady(Rows());
  // Fewer rows may be left than the old scroll position, so it is held to the last row, or to 0
  // when the grid is empty.
  grid_->RowSet().SetFirstVisible(std::min(first_visible, std::max(Rows() - 1, 0)));
  // After the last case is deleted the selection moves to the one before it: with s = 6 and 6 rows
  // left, s becomes 3. The column stays the same.
  if (s >= Rows()) s -= records_;
  if (Rows() > 0) {
    s = std::max(s, 0);
    grid_->CellSet().Item(s, left).MakeVisible();
    MakeCurrent(grid_, s, left);
  }
  modified_ = true;
  // Turns Insert and Delete off once the last row is gone; Append stays available as long as there
  // are columns.
  EnableEditing();
}

}  // namespace kvq::sheets
