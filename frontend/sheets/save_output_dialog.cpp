/*
 * Lets the user choose which result files are saved and under what names, and refuses names that
 * collide with other files. DoModal fills a working record from the model through OnInitDialog
 * before the dialog runs; read_controls brings the widgets' state back into that record whenever a
 * box is clicked or OK is pressed. PressOK then has names_ok compare the names with the job's
 * other files, with names reserved for the programs and with one another, and the model changes
 * only after that check passes. The entry number ties together the texts, ids, widgets and record
 * fields.
 */
#include "sheets/save_output_dialog.h"
#include "platform/path_text.h"
#include "sheets/page_fields.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>

#include <QFile>

#include "common/files/file_names.h"
#include "common/files/owned_names.h"
#include "model/job_files.h"
#include "model/kvq_def.h"
#include "platform/file_services.h"
#include "sheets/doc_commands.h"
#include "sheets/grid_dialog_parts.h"
#include "sheets/modal.h"
#include "sheets/prompt.h"

namespace kvq::sheets {

namespace {
// Indexed by entry, so the order must be that of arrSaved and arrName in the record; an & marks
// the letter that works as the shortcut.
const char* const kTexts[CdlgSaveOutput::kEntries] = {
    "&Master Data:",
    "&Calibration Data:",
    "&Item Parameter:",
    "&Score Output:",
    "C&ovariances of Item Parameter Estimates:",
    "&Test Information Statistics:",
    "Case &Weight and Marginal Probability:",
    "Expected &Frequencies:",
    "C&lassical Item Statistics:",
    "&DIF Parameters:",
    "D&RIFT Parameters:",
    "&Population Posterior Distribution:"};
}  // namespace

const int CdlgSaveOutput::kCheckIds[kEntries] = {1026, 1027, 1028, 1029, 1030, 1031,
                                                 1032, 1033, 1034, 1035, 1036, 1037};
// The numbers do not run on from the first two to the rest, so an edit's id has to be looked up
// here and cannot be computed from the entry.
const int CdlgSaveOutput::kEditIds[kEntries] = {1290, 1291, 1038, 1039, 1040, 1041,
                                                1042, 1043, 1044, 1045, 1046, 1047};

CdlgSaveOutput::CdlgSaveOutput(const CommandFile& doc, QWidget* parent)
    : QDialog(parent), file_(doc) {
  setWindowTitle(QStringLiteral("Save Output To File"));
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < kEntries; ++i) {
    checks_[i] = new QCheckBox(QString::fromLatin1(kTexts[i]), this);
    checks_[i]->setObjectName(QString::number(kCheckIds[i]));
    edits_[i] = platform::TakeDroppedFile(new QLineEdit(this));
    edits_[i]->setObjectName(QString::number(kEditIds[i]));
    edits_[i]->setMinimumWidth(220);
    grid->addWidget(checks_[i], i, 0);
    grid->addWidget(edits_[i], i, 1);
    // clicked is sent for the user's clicks but not for setChecked, so filling the boxes in
    // OnInitDialog does not run OnCheck and move the focus.
    connect(checks_[i], &QCheckBox::clicked, this, [this, i] { OnCheck(i); });
  }
  auto* bottom = new QHBoxLayout;
  grid->addLayout(bottom, kEntries, 0, 1, 2);
  AddOkCancel(this, bottom, [this] { PressOK(); });
}

// The job's name as its bytes, as a field of the command text shows them.
QString CdlgSaveOutput::DefaultName(int entry) const {
  return Q(platform::PathString(name_) + "." + model::CCmdSave::GetDefaultExtension(entry));
}

bool CdlgSaveOutput::OnInitDialog() {
  def_ = file_.model;
  if (!def_) return false;
  // Only the last suffix is dropped: "run.a.txt" gives "run.a", to which DefaultName adds a dot
  // and the entry's extension.
  name_ = QFileInfo(file_.path).completeBaseName();
  save_ = def_->cmdSave;
  for (int i = 0; i < kEntries; ++i) {
    // Entries that are not saved get a default as well, so a name is already there, greyed, when
    // the box is checked later.
    if (save_.arrName[i].empty()) save_.arrName[i] = S(DefaultName(i));
    checks_[i]->setChecked(save_.arrSaved[i]);
    edits_[i]->setText(Q(save_.arrName[i]));
    edits_[i]->setEnabled(save_.arrSaved[i]);
  }
  return true;
}

int CdlgSaveOutput::DoModal() {
  if (!OnInitDialog()) return QDialog::Rejected;
  return RunModal(*this);
}

void CdlgSaveOutput::read_controls() {
  for (int i = 0; i < kEntries; ++i) {
    save_.arrSaved[i] = checks_[i]->isChecked();
    save_.arrName[i] = S(edits_[i]->text());
  }
}

// The controls are read first, so the new check state and a name typed before are both in save_.
// Clearing a box disables its edit but keeps the name; checking it supplies the default only when
// the name is empty.
void CdlgSaveOutput::OnCheck(int entry) {
  read_controls();
  QLineEdit* edit = edits_[entry];
  edit->setEnabled(save_.arrSaved[entry]);
  if (!save_.arrSaved[entry]) return;
  if (save_.arrName[entry].empty()) {
    save_.arrName[entry] = S(DefaultName(entry));
    edit->setText(DefaultName(entry));
  }
  edit->setFocus();
  edit->selectAll();
}

namespace {

// The one use of a file that two roles of a job share: the file an input
// role reads and the >SAVE entry rewrites (the item parameters, the master
// and the calibration data), as phase 1 lets them share it.
bool may_share(int entry, std::string_view role) {
  return (entry == model::CCmdSave::PARM && role == model::file_role::kItems) ||
         (entry == model::CCmdSave::MASTER && role == model::file_role::kMaster) ||
         (entry == model::CCmdSave::CALIB && role == model::file_role::kCalibration);
}

// The role is what follows the last bar: "a|b|c" gives "c", and a text without a bar gives an
// empty view. The view points into owner, which must stay alive while it is used.
std::string_view role_of(const std::string& owner) {
  const std::size_t bar = owner.rfind('|');
  return bar == std::string::npos ? std::string_view() : std::string_view(owner).substr(bar + 1);
}

}  // namespace

bool CdlgSaveOutput::names_ok() {
  // The job's other files: what it reads and what the phases write besides
  // the >SAVE files (the command file, listings, work and plot files).
  model::CKVQDef job = *def_;
  // Emptied in a copy of the job, since otherwise the names saved last time would be claims too
  // and an unchanged entry would clash with itself.
  job.cmdSave.Reset();
  const std::vector<common::FileClaim> claims =
      model::JobFileClaims(job, platform::PathBytes(file_.path).toStdString());
  for (int i = 0; i < kEntries; ++i) {
    if (!save_.arrSaved[i] || save_.arrName[i].empty()) continue;
    const QString name = Q(save_.arrName[i]);
    // A name can stand for two places, the one it would be written to and the one it is found at
    // when read; a match with either is a clash.
    const QString written = file_.WritePath(name), found = file_.Resolve(name);
    const auto names = [&](const QString& other) {
      return platform::IsSamePath(platform::PathString(written), platform::PathString(other)) ||
             platform::IsSamePath(platform::PathString(found), platform::PathString(other));
    };
    std::string clash;
    for (const common::FileClaim& c : claims)
      if (!may_share(i, role_of(c.owner)) && names(platform::PathText(QByteArray::fromStdString(c.path)))) {
        clash = c.what;
        break;
      }
    // Any other job's listings, work files and lock, the folder's lock, a
    // new file of a result, ./run's files: names the programs keep, given
    // or where a link at the name leads.
    std::string target;
    // Evaluated even when a claim has already matched, but the test on clash keeps the first
    // reason found.
    if (const common::OwnedRole& owned = common::owned_reach(platform::PathString(written), target);
        clash.empty() && owned.kind != common::OwnedKind::None)
      clash = (target.empty() ? "" : "a link to " + target + ", ") + std::string(owned.role) +
              ", a name the Kavro-QX programs keep for themselves";
    // Looking only at earlier entries compares each pair once: entry 3 is held against 0, 1 and 2.
    // The later entry of a pair is the one reported.
    for (int j = 0; j < i && clash.empty(); ++j)
      if (save_.arrSaved[j] && !save_.arrName[j].empty() &&
          names(file_.WritePath(Q(save_.arrName[j]))))
        clash = "the " + model::SavedFileKind(j) + " file that this command saves too";
    if (clash.empty()) continue;
    Message(this, QStringLiteral("Save Output To File"),
            QStringLiteral("The phases cannot save the %1 file under the name \"%2\": it is %3.\n\n"
                           "Choose another file name.")
                .arg(QString::fromStdString(model::SavedFileKind(i)), name,
                     platform::PathText(QByteArray::fromStdString(clash))),
            Icon::Warning);
    // The first clash ends the check, so one message appears per press of OK and the cursor stands
    // on the name it is about.
    edits_[i]->setFocus();
    edits_[i]->selectAll();
    return false;
  }
  return true;
}

// False leaves the dialog open with the model untouched. The record is assigned whole, and only
// once the names have passed.
bool CdlgSaveOutput::PressOK() {
  if (!def_) return false;
  read_controls();
  if (!names_ok()) return false;
  def_->cmdSave = save_;
  accept();
  return true;
}

}  // namespace kvq::sheets
