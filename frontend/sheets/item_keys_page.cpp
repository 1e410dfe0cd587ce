// The key pages of the Item Keys sheet: one key file each (answer,
// not-presented, omit), a line per form and record of a case, the key
// characters in the records' Response String columns.
#include <QFile>
#include <algorithm>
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

const char* const kHeadings[] = {"Answer Key", "Not-Presented Key", "Omit Key"};
const char* const kMessageNames[] = {"Answer Key", "Not Presented Key", "Omit Key"};
const QStringList kKeyFilters = {QStringLiteral("Key Files (*.KEY)"),
                                 QStringLiteral("All Files (*.*)")};

std::string* KeyName(model::CKVQDef& m, int kind) {
  auto& in = m.cmdInput;
  switch (kind) {
    case 0: return &in.strKFName;
    case 1: return &in.strNFName;
    default: return &in.strOFName;
  }
}

}  // namespace

CppIKItemKeys::CppIKItemKeys(int kind, const QString& title) : CDataPage(IDD, title), kind_(kind) {}

CppIKItemKeys::~CppIKItemKeys() { DetachGrid(grid_); }

QString CppIKItemKeys::KeyName() const { return QString::fromLatin1(kMessageNames[kind_]); }

std::string CppIKItemKeys::GetKeyFileName() const {
  return model_ ? *sheets::KeyName(*model_, kind_) : std::string();
}

void CppIKItemKeys::SetKeyFileName(const std::string& name) {
  if (model_) *sheets::KeyName(*model_, kind_) = name;
}

void CppIKItemKeys::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  grid_ = MakeGrid(IDC_GRID);
  grid_->setMinimumHeight(180);
  layout->addWidget(grid_, 1);
  connect(grid_, &grid::CDataGrid::BeforeBeginEdit, this,
          [this](int row, int column, bool& cancel) { OnBeforeBeginEdit(row, column, cancel); });
  connect(grid_, &grid::CDataGrid::Change, this,
          [this](int row, int column) { OnChange(row, column); });
  connect(grid_, &grid::CDataGrid::EditKeyPress, this, [this](int& key) {
    // The key characters: the possible codes only.
    if (key == grid::kKeyBack || grid_->CurCell().Column() != 1 || codes_.isEmpty() ||
        codes_.contains(QChar(key), Qt::CaseInsensitive))
      return;
    key = 0;
    Beep();
  });
  AddIndicators(layout, grid_, [this](int row, int column) {
    return column == 1 ? QString::number(WidthOf(RecordOf(row))) : QString();
  });
  AddCodesRow(layout, IDC_CODES_LABEL, tr("Possible Key Codes:"), IDC_CODES);
  AddFileRow(layout, IDC_NAME_LABEL, tr("&Item Key File Name:"), IDC_FILE_NAME, tr("&Open..."));
  connect(Ctl<QPushButton>(IDC_OPEN), &QPushButton::clicked, this, [this] { OnOpen(); });
  connect(Ctl<QPushButton>(IDC_SAVE), &QPushButton::clicked, this, [this] { OnSave(); });
  connect(Ctl<QLineEdit>(IDC_FILE_NAME), &QLineEdit::textChanged, this,
          [this] { OnChangeFileName(); });
  AddRecordsRow(layout, tr("Number of Data Record Per Case:"));
}

bool CppIKItemKeys::OnInitDialog() {
  BindModel();
  Ctl<QLabel>(IDC_LENGTH_VALUE)->clear();
  Ctl<QLabel>(IDC_COL_VALUE)->clear();
  SetupGrid();
  OnChangeFileName();
  // The activation that follows loads the key (once: a missing file is
  // reported once).
  return true;
}

bool CppIKItemKeys::OnSetActive() {
  PromptSaveChanges();
  return TransferData(false);
}

bool CppIKItemKeys::OnKillActive() {
  grid::GridEndEdit(*grid_);
  TransferData(true);
  // Unsaved key edits are asked about here; edits a failed save could not
  // write stay in the page.
  PromptSaveChanges();
  return true;
}

int CppIKItemKeys::WidthOf(int record) const {
  return record >= 0 && record < static_cast<int>(widths_.size())
             ? widths_[static_cast<std::size_t>(record)]
             : 0;
}

void CppIKItemKeys::SetupGrid() {
  widths_.clear();
  if (model_)
    for (int r = 0; r < model_->varFormat.iNRecords; ++r)
      widths_.push_back(model_->varFormat.GetResponseWidth(r));
  int widest = 0;
  for (int w : widths_) widest = std::max(widest, w);
  grid_->RowSet().SetCount(0);
  grid_->ColumnSet().SetCount(2);
  // The form (or group) block of the row, and the key characters.
  grid::GridSetupColumn(*grid_, 0, QString(),
                        model_ && model_->cmdInput.iNGroup > 1 ? QStringLiteral("Group")
                                                               : QStringLiteral("Form"),
                        grid::kTypeLong, 0, QString(), -1, 0, false, false, false);
  const QFont font = DataFont();
  grid::GridSetupColumn(*grid_, 1, QString(), QString::fromLatin1(kHeadings[kind_]),
                        grid::kTypeText, widest, QString(), -1, std::max(10 * widest, 150), false,
                        true, false, &font);
}

void CppIKItemKeys::ShowLines() {
  grid_->RowSet().SetCount(0);
  grid_->RowSet().SetCount(static_cast<int>(lines_.size()));
  for (int r = 0; r < static_cast<int>(lines_.size()); ++r) {
    grid_->CellSet().Item(r, 0).SetValue(r / std::max(records_, 1) + 1);
    grid_->CellSet().Item(r, 1).SetValue(FieldText(r));
  }
}

QString CppIKItemKeys::FieldText(int row) const {
  if (!model_ || row < 0 || row >= static_cast<int>(lines_.size())) return {};
  const int k = RecordOf(row);
  const auto& vf = model_->varFormat;
  return QString::fromLatin1(platform::GetColumns(lines_[static_cast<std::size_t>(row)],
                                                  vf.GetResponseStart(k), vf.GetResponseEnd(k)));
}

void CppIKItemKeys::OnBeforeBeginEdit(int row, int column, bool& cancel) {
  const int k = RecordOf(row);
  if (column != 1 || !model_ || WidthOf(k) < 1 || model_->varFormat.GetResponseStart(k) <= 0) {
    cancel = true;
    return;
  }
  grid_->CurCell().SetEditLimit(WidthOf(k));
}

void CppIKItemKeys::OnChange(int row, int column) {
  if (column != 1 || !model_ || row < 0 || row >= static_cast<int>(lines_.size())) return;
  const int k = RecordOf(row);
  const auto& vf = model_->varFormat;
  if (PutField(lines_[static_cast<std::size_t>(row)], vf.GetResponseStart(k), vf.GetResponseEnd(k),
               grid_->CellSet().Item(row, column).Text()))
    modified_ = true;
  // The cell shows the field as the line now holds it.
  grid_->CellSet().Item(row, column).SetValue(FieldText(row));
}

bool CppIKItemKeys::TransferData(bool save) {
  if (!model_) return true;
  if (!save) {
    codes_ = PossibleCodes();
    records_ = std::max(model_->varFormat.iNRecords, 1);
    Ctl<QLineEdit>(IDC_CODES)->setText(codes_);
    Ctl<QLineEdit>(IDC_FILE_NAME)->setText(QString::fromLatin1(GetKeyFileName()));
    Ctl<QLineEdit>(IDC_RECORDS)->setText(QString::number(records_));
    // Edits that could not be saved are kept, not replaced by the file.
    if (!modified_) LoadGrid();
    else ShowLines();
    return true;
  }
  SetKeyFileName(S(Ctl<QLineEdit>(IDC_FILE_NAME)->text()));
  return true;
}

void CppIKItemKeys::LoadGrid() {
  if (!model_) return;
  const int a = std::max(model_->cmdInput.iNForm, 1) * records_;
  lines_.clear();
  key_stamp_ = {};
  int skip = 0;
  const QString name = QString::fromLatin1(GetKeyFileName());
  for (int earlier = 0; earlier < kind_; ++earlier)
    if (SameFile(DocFile(), QString::fromLatin1(*sheets::KeyName(*model_, earlier)), name)) skip += a;
  ReadKeyFile(skip, a);
  lines_.resize(static_cast<std::size_t>(a));
  ShowLines();
}

void CppIKItemKeys::ReadKeyFile(int skip, int n) {
  const std::string name = GetKeyFileName();
  if (name.empty()) return;
  // A key kept in the command file: its lines after the format statement,
  // as the model read them (the file's first lines are its title).
  if (SameFile(DocFile(), QString::fromLatin1(name), DocFile().path)) {
    const auto& kept = model_->listKeyLines;
    lines_.clear();
    for (int i = skip; i < skip + n && i < static_cast<int>(kept.size()); ++i)
      lines_.push_back(kept[static_cast<std::size_t>(i)]);
    return;
  }
  RawLines read;
  if (!read.read_file_part(this, DocFile().Resolve(QString::fromLatin1(name)), skip, n)) return;
  lines_ = read.to_vector();
  key_stamp_ = read.stamp();
}

void CppIKItemKeys::OnChangeFileName() {
  const bool named = !Ctl<QLineEdit>(IDC_FILE_NAME)->text().trimmed().isEmpty();
  Ctl<QPushButton>(IDC_OPEN)->setEnabled(named);
  Ctl<QPushButton>(IDC_SAVE)->setEnabled(named);
}

void CppIKItemKeys::OnOpen() {
  grid::GridEndEdit(*grid_);
  TransferData(true);
  const QString path = DocFile().Resolve(Ctl<QLineEdit>(IDC_FILE_NAME)->text());
  // A named pipe is refused, never waited on.
  QFile probe;
  if (!platform::OpenToRead(this, probe, path)) return;
  probe.close();
  LoadGrid();
}

bool CppIKItemKeys::CheckFileConflict() {
  if (!model_) return false;
  const QString name = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  struct Other {
    int kind;  // -1 the raw data file
    const char* what;
  };
  const Other others[] = {{-1, "the raw data"}, {0, "the answer key"},
                          {1, "the not-presented key"}, {2, "the omit key"}};
  for (const Other& o : others) {
    if (o.kind == kind_) continue;
    const std::string& other =
        o.kind < 0 ? model_->cmdGlobal.strDFName : *sheets::KeyName(*model_, o.kind);
    if (!SameFile(DocFile(), name, QString::fromLatin1(other))) continue;
    Message(this, QStringLiteral("File Name Conflict"),
            QStringLiteral("File \"%1\" is also used to store %2.\n\nPlease save the %3 in a "
                           "separate file.")
                .arg(name, QString::fromLatin1(o.what), KeyName()),
            Icon::Warning);
    return true;
  }
  return false;
}

bool CppIKItemKeys::OnSave() {
  grid::GridEndEdit(*grid_);
  QLineEdit* edit = Ctl<QLineEdit>(IDC_FILE_NAME);
  // A key typed before its file was named: the file is asked for, and a
  // cancel says that nothing was written.
  bool asked = false;
  if (edit->text().trimmed().isEmpty()) {
    const QString chosen = SaveFileName(this, QString(), kKeyFilters);
    if (chosen.isEmpty()) {
      Message(this, QStringLiteral("Not Saved"),
              QStringLiteral("The %1 was not saved: it has no file name.\n\nThe key stays on "
                             "this page; type a name into \"Item Key File Name\" to save it.")
                  .arg(KeyName()),
              Icon::Warning);
      return false;
    }
    edit->setText(NameInCommandFolder(this, chosen));
    SetKeyFileName(S(edit->text()));
    asked = true;
  }
  const QString name = edit->text();
  // The command file is never replaced by a key: a key kept there is
  // changed in the command text itself.
  if (SameFile(DocFile(), name, DocFile().path)) {
    Message(this, QStringLiteral("Key In The Command File"),
            QStringLiteral("The %1 is kept in the command file \"%2\" itself, after its format "
                           "statement, so it is not saved as a file of its own: that would "
                           "replace the command file.\n\nChange the key in the command file's "
                           "text, or type the name of a separate key file into \"Item Key File "
                           "Name\" and save it there.")
                .arg(KeyName(), name),
            Icon::Warning);
    edit->selectAll();
    edit->setFocus();
    return false;
  }
  if (CheckFileConflict()) {
    edit->selectAll();
    edit->setFocus();
    return false;
  }
  // The name typed is the name written; an existing file only as its key
  // was read from it, whole (or one chosen in the save box), never one
  // another window or job holds: refused before anything is asked.
  const QString path = DocFile().WritePath(name);
  RawLines out;
  out.assign(lines_);
  out.set_stamp(key_stamp_);
  const std::string what = "the " + KeyName().toStdString() + " of the Item Keys page";
  const std::string writer = DocFile().Owner(role::kKeys[std::clamp(kind_, 0, 2)]);
  if (!out.may_write(this, path, what, writer, asked)) return false;
  if (!asked && platform::PathExists(path) &&
      Message(this, QStringLiteral("File Already Exists"),
              QStringLiteral("Overwrite the file: \"%1\"?").arg(name), Icon::Question,
              Buttons::YesNo) == Answer::No)
    return false;
  if (!out.write_file(this, path, what, writer, asked)) return false;  // reported; the edits stay
  key_stamp_ = out.stamp();
  Message(this, QStringLiteral("File Save"), QStringLiteral("The file \"%1\" is saved").arg(name));
  modified_ = false;
  return true;
}

bool CppIKItemKeys::PromptSaveChanges() {
  if (!modified_) return true;
  const QString name = Ctl<QLineEdit>(IDC_FILE_NAME)->text();
  const QString question =
      name.trimmed().isEmpty()
          ? QStringLiteral("The %1 typed on the Item Keys sheet has no file yet.  Do you want "
                           "to save it? ")
                .arg(KeyName())
          : QStringLiteral("The data of the file \"%1\" (Item Keys, %2 page) has been "
                           "modified.  Do you want to save the changes? ")
                .arg(name, Caption());
  if (Message(this, QStringLiteral("Save Changes?"), question, Icon::Question, Buttons::YesNo) ==
      Answer::No) {
    // Not wanted: the key is read from its file again.
    modified_ = false;
    return true;
  }
  return OnSave();
}

}  // namespace kvq::sheets
