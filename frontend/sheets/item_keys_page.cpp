// The key pages of the Item Keys sheet: one key file each (answer,
// not-presented, omit), a line per form and record of a case, the key
// characters in the records' Response String columns.
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "model/kvq_def.h"
#include "platform/file_services.h"
#include "sheets/data_sheets.h"
#include "sheets/prompt.h"
#include "sheets/up_down.h"

namespace kvq::sheets {

namespace {

const char* const kHeadings[] = {"Answer Key", "Not-Presented Key", "Omit Key"};
const char* const kMessageNames[] = {"Answer Key", "Not Presented Key", "Omit Key"};

std::string* KeyName(model::CKVQDef& m, int kind) {
  auto& in = m.cmdInput;
  switch (kind) {
    case 0: return &in.strKFName;
    case 1: return &in.strNFName;
    default: return &in.strOFName;
  }
}

}  // namespace

class CppIKItemKeys::Source : public GridSource {
 public:
  explicit Source(CppIKItemKeys* page) : p_(page) {}
  int RowCount() const override { return static_cast<int>(p_->lines_.size()); }
  int ColumnCount() const override { return 2; }
  QString Heading(int column) const override {
    if (column == 0)
      return p_->model_ && p_->model_->cmdInput.iNGroup > 1 ? QStringLiteral("Group")
                                                             : QStringLiteral("Form");
    return QString::fromLatin1(kHeadings[p_->kind_]);
  }
  QString Text(int row, int column) const override {
    if (column == 0) return QString::number(row / std::max(p_->records_, 1) + 1);
    const int k = p_->RecordOf(row);
    if (!p_->model_) return {};
    const auto& vf = p_->model_->varFormat;
    return QString::fromLatin1(platform::GetColumns(p_->lines_[static_cast<std::size_t>(row)],
                                                    vf.GetResponseStart(k), vf.GetResponseEnd(k)));
  }
  void SetText(int row, int column, const QString& text) override {
    if (column != 1 || !p_->model_) return;
    const int k = p_->RecordOf(row);
    const auto& vf = p_->model_->varFormat;
    if (PutField(p_->lines_[static_cast<std::size_t>(row)], vf.GetResponseStart(k),
                 vf.GetResponseEnd(k), text))
      p_->modified_ = true;
  }
  bool CanEdit(int row, int column) const override {
    return column == 1 && p_->WidthOf(p_->RecordOf(row)) >= 1 &&
           p_->model_->varFormat.GetResponseStart(p_->RecordOf(row)) > 0;
  }
  int MaxLength(int row, int) const override { return p_->WidthOf(p_->RecordOf(row)); }
  bool AcceptChar(int, int column, QChar c) const override {
    return column != 1 || p_->codes_.isEmpty() || p_->codes_.contains(c, Qt::CaseInsensitive);
  }
  bool IsNumeric(int column) const override { return column == 0; }
  bool UsesDataFont(int column) const override { return column == 1; }

 private:
  CppIKItemKeys* p_;
};

CppIKItemKeys::CppIKItemKeys(int kind, const QString& title)
    : CDataPage(IDD, title), kind_(kind), source_(std::make_unique<Source>(this)) {}

CppIKItemKeys::~CppIKItemKeys() {
  if (grid_) grid_->DropSource();
}

QString CppIKItemKeys::KeyName() const { return QString::fromLatin1(kMessageNames[kind_]); }

std::string CppIKItemKeys::GetKeyFileName() const {
  return model_ ? *sheets::KeyName(*model_, kind_) : std::string();
}

void CppIKItemKeys::SetKeyFileName(const std::string& name) {
  if (model_) *sheets::KeyName(*model_, kind_) = name;
}

void CppIKItemKeys::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  grid_ = new DataGrid(this);
  grid_->setObjectName(QString::number(IDC_GRID));
  grid_->SetSource(source_.get());
  grid_->setMinimumHeight(180);
  layout->addWidget(grid_, 1);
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
  grid_->EndEdit();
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
  grid_->Reload();
  grid_->setColumnWidth(1, std::max(10 * widest, 150));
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
    else grid_->Reload();
    return true;
  }
  SetKeyFileName(Ctl<QLineEdit>(IDC_FILE_NAME)->text().toStdString());
  return true;
}

void CppIKItemKeys::LoadGrid() {
  if (!model_) return;
  const int a = std::max(model_->cmdInput.iNForm, 1) * records_;
  lines_.clear();
  int skip = 0;
  const QString name = QString::fromLatin1(GetKeyFileName());
  for (int earlier = 0; earlier < kind_; ++earlier)
    if (SameFile(QString::fromLatin1(*sheets::KeyName(*model_, earlier)), name)) skip += a;
  ReadKeyFile(skip, a);
  lines_.resize(static_cast<std::size_t>(a));
  grid_->Reload();
}

void CppIKItemKeys::ReadKeyFile(int skip, int n) {
  const std::string name = GetKeyFileName();
  if (name.empty()) return;
  RawLines read;
  if (!read.read_file_part(this, ResolveDataPath(QString::fromLatin1(name)), skip, n)) return;
  lines_ = read.to_vector();
}

void CppIKItemKeys::OnChangeFileName() {
  const bool named = !Ctl<QLineEdit>(IDC_FILE_NAME)->text().trimmed().isEmpty();
  Ctl<QPushButton>(IDC_OPEN)->setEnabled(named);
  Ctl<QPushButton>(IDC_SAVE)->setEnabled(named);
}

void CppIKItemKeys::OnOpen() {
  grid_->EndEdit();
  TransferData(true);
  const QString path = ResolveDataPath(Ctl<QLineEdit>(IDC_FILE_NAME)->text());
  QFile probe(path);
  if (!probe.open(QIODevice::ReadOnly)) {
    platform::ReportFileException(this,
                                  QFileInfo::exists(path) ? platform::FileError::AccessDenied
                                                          : platform::FileError::FileNotFound,
                                  std::filesystem::path(QFile::encodeName(path).toStdString()));
    return;
  }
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
    if (!SameFile(name, QString::fromLatin1(other))) continue;
    Message(this, QStringLiteral("File Name Conflict"),
            QStringLiteral("File \"%1\" is also used to store %2.\n\nPlease save the %3 in a "
                           "seperate file.")
                .arg(name, QString::fromLatin1(o.what), KeyName()),
            Icon::Warning);
    return true;
  }
  return false;
}

bool CppIKItemKeys::OnSave() {
  grid_->EndEdit();
  QLineEdit* edit = Ctl<QLineEdit>(IDC_FILE_NAME);
  const QString name = edit->text();
  if (name.isEmpty()) return false;
  if (CheckFileConflict()) {
    edit->selectAll();
    edit->setFocus();
    return false;
  }
  const QString path = ResolveDataPath(name);
  if (QFileInfo::exists(path) &&
      Message(this, QStringLiteral("File Already Exist"),
              QStringLiteral("Overwrite the file: \"%1\"?").arg(name), Icon::Question,
              Buttons::YesNo) == Answer::No)
    return false;
  RawLines out;
  out.assign(lines_);
  if (!out.write_file(this, path)) return false;  // reported; the edits stay
  Message(this, QStringLiteral("File Save"), QStringLiteral("The file \"%1\" is saved").arg(name));
  modified_ = false;
  return true;
}

bool CppIKItemKeys::PromptSaveChanges() {
  if (!modified_) return true;
  if (Message(this, QStringLiteral("Save Changes?"),
              QStringLiteral("The data has been modified.  Do you want to save the changes? "),
              Icon::Question, Buttons::YesNo) == Answer::No) {
    // Not wanted: the key is read from its file again.
    modified_ = false;
    return true;
  }
  return OnSave();
}

}  // namespace kvq::sheets
