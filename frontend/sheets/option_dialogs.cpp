/*
 * Three modal dialogs edit option fields of a command file's model through one base class. A
 * constructor builds the controls and names them by id; DoModal then calls OnInitDialog, which
 * binds the model and fills the controls, and runs the dialog through RunModal. OK goes to
 * PressOK, which reads the controls back, leaves the dialog open when it refuses the input, and
 * otherwise writes the model and accepts. Cancel writes nothing to the model. The seed numbers
 * that the Data Options dialog offers come from one state shared by the whole process.
 */
#include "sheets/option_dialogs.h"
#include "platform/path_text.h"
#include "sheets/page_fields.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdint>
#include <ctime>

#include "grid/grid_utils.h"
#include "model/kvq_def.h"
#include "model/str_helpers.h"
#include "sheets/doc_commands.h"
#include "sheets/grid_dialog_parts.h"
#include "sheets/modal.h"
#include "sheets/prompt.h"
#include "sheets/up_down.h"
#include "model/text_number.h"

namespace kvq::sheets {

namespace {

// The generator behind "Set to Any Value": the C library's classic linear
// congruential sequence, 15 bits a number.
std::uint32_t g_seed_state = 1;

// The text as UTF-8, used for the number checks. The file names that go into the model are
// converted with S instead, so the two must not be swapped.
std::string text_of(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

// Advances the shared state modulo 2^32 and returns its bits 16 to 30, so the result lies in 0 to
// 32767. From the initial state 1 the state becomes 2745024, and its upper half gives 41. The
// state has no lock, so calls must not overlap on different threads.
int NextSeedNumber() {
  g_seed_state = g_seed_state * 214013u + 2531011u;
  return static_cast<int>((g_seed_state >> 16) & 0x7fffu);
}

// Mixes the clock with the next number of the old sequence, so that two reseeds within one second
// can still start differently. A drawn 0 sets the state to 0, from which the added constant still
// moves on: the next number is then 38.
void ReseedSeedNumbers() {
  const auto t = static_cast<std::uint32_t>(std::time(nullptr));
  const auto r = static_cast<std::uint32_t>(NextSeedNumber());
  g_seed_state = r * (t + t / 4);  // wraps in 32 bits
}

// ---------------------------------------------------------------------------

COptionsDialog::COptionsDialog(const CommandFile& doc, const QString& caption, QWidget* parent)
    : QDialog(parent), file_(doc) {
  setWindowTitle(caption);
  SetDialogFolder(this, doc.Folder());
  // The layout installs itself on the dialog. The derived constructors and add_ok_cancel fetch it
  // with layout() and a static_cast, so it has to stay a QGridLayout.
  new QGridLayout(this);
}

// The lookups search the child widgets by object name, which is the id in decimal. They give null
// when no child of the asked type has that name, so an id must have been added before its result
// is used unchecked.
QWidget* COptionsDialog::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }
QCheckBox* COptionsDialog::Check(int id) const {
  return findChild<QCheckBox*>(QString::number(id));
}
QLineEdit* COptionsDialog::Edit(int id) const {
  return findChild<QLineEdit*>(QString::number(id));
}

QCheckBox* COptionsDialog::add_check(int id, const QString& text) {
  auto* box = new QCheckBox(text, this);
  box->setObjectName(QString::number(id));
  return box;
}

QLineEdit* COptionsDialog::add_edit(int id) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QString::number(id));
  return edit;
}

QPushButton* COptionsDialog::add_button(int id, const QString& text) {
  auto* button = new QPushButton(text, this);
  button->setObjectName(QString::number(id));
  // In a dialog a push button is an auto-default one, and Enter in an edit could press it; this
  // leaves Enter to the OK button.
  button->setAutoDefault(false);
  return button;
}

// Has to come after the other controls are placed, because the row and the width are taken from
// the grid as it stands. With the four check boxes of Calibration Options in rows 0 to 3,
// rowCount() is 4 and the buttons go to row 4. The result of PressOK is dropped: the dialog closes
// through accept() inside it, and a refusal leaves it open.
void COptionsDialog::add_ok_cancel() {
  auto* grid = static_cast<QGridLayout*>(layout());
  auto* bottom = new QHBoxLayout;
  grid->addLayout(bottom, grid->rowCount(), 0, 1, grid->columnCount());
  AddOkCancel(this, bottom, [this] { PressOK(); });
}

// Takes the model and the parts of the command file's path; false when there is no model, which
// keeps the dialog from being shown. The base name loses just its last extension: "exam.v2.txt"
// gives "exam.v2". A command file without a path leaves folder_ empty.
bool COptionsDialog::bind() {
  def_ = file_.model;
  const QFileInfo info(file_.path);
  name_ = info.completeBaseName();
  folder_ = file_.path.isEmpty() ? QString() : info.absolutePath();
  return def_ != nullptr;
}

// The controls are filled before RunModal, so an installed handler sees the same values as a user
// would. A failed OnInitDialog counts as a cancel.
int COptionsDialog::DoModal() {
  if (!OnInitDialog()) return QDialog::Rejected;
  return RunModal(*this);
}

// Reports the input, then puts the focus on the field with its text selected, ready to be typed
// over. The result is false so that PressOK can refuse in a single return statement.
bool COptionsDialog::refuse(int edit_id, const QString& title, const QString& text) {
  Message(this, title, text, Icon::Warning);
  if (QLineEdit* edit = Edit(edit_id)) {
    edit->setFocus();
    edit->selectAll();
  }
  return false;
}

// ---------------------------------------------------------------------------
// Calibration Options

CdlgCalibOptions::CdlgCalibOptions(const CommandFile& doc, QWidget* parent)
    : COptionsDialog(doc, QStringLiteral("Calibration Options"), parent) {
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->addWidget(add_check(IDC_NOADJUST,
                            QStringLiteral("Do &Not Adjust Latent Distribution to Mean = 0 and "
                                           "S.D. = 1")),
                  0, 0);
  grid->addWidget(add_check(IDC_FIXED, QStringLiteral("&Fixed Prior Distribution of Ability")), 1, 0);
  grid->addWidget(add_check(IDC_GROUPPLOTS, QStringLiteral("Separate &Plot for Each Group")), 2, 0);
  grid->addWidget(add_check(IDC_RASCH, QStringLiteral("&One Parameter Logistic Model")), 3, 0);
  add_ok_cancel();
}

// With false as its first argument DDX_CheckFlag carries the flag from the model to the check box;
// PressOK passes true for the way back. The two lists must name the same pairs, or an option would
// be shown and not stored.
bool CdlgCalibOptions::OnInitDialog() {
  if (!bind()) return false;
  grid::DDX_CheckFlag(false, Check(IDC_NOADJUST), def_->cmdCalib.bNoAdjust);
  grid::DDX_CheckFlag(false, Check(IDC_FIXED), def_->cmdCalib.bFixed);
  grid::DDX_CheckFlag(false, Check(IDC_GROUPPLOTS), def_->cmdCalib.bGroupPlots);
  grid::DDX_CheckFlag(false, Check(IDC_RASCH), def_->cmdCalib.bRasch);
  return true;
}

// There is nothing to check, since any combination of the four flags is accepted. def_ is null
// until OnInitDialog has bound the model.
bool CdlgCalibOptions::PressOK() {
  if (!def_) return false;
  grid::DDX_CheckFlag(true, Check(IDC_NOADJUST), def_->cmdCalib.bNoAdjust);
  grid::DDX_CheckFlag(true, Check(IDC_FIXED), def_->cmdCalib.bFixed);
  grid::DDX_CheckFlag(true, Check(IDC_GROUPPLOTS), def_->cmdCalib.bGroupPlots);
  grid::DDX_CheckFlag(true, Check(IDC_RASCH), def_->cmdCalib.bRasch);
  accept();
  return true;
}

// ---------------------------------------------------------------------------
// Data Options

CdlgDataOptions::CdlgDataOptions(const CommandFile& doc, QWidget* parent)
    : COptionsDialog(doc, QStringLiteral("Data Options"), parent) {
  auto* grid = static_cast<QGridLayout*>(layout());
  QCheckBox* master = add_check(
      IDC_MASTER, QStringLiteral("&Item Analysis and/or Scoring from Saved Master File Name:"));
  grid->addWidget(master, 0, 0, 1, 3);
  grid->addWidget(platform::TakeDroppedFile(add_edit(IDC_MASTER_NAME)), 1, 0, 1, 2);
  QPushButton* browse = add_button(IDC_BROWSE, QStringLiteral("Browse&..."));
  grid->addWidget(browse, 1, 2);
  QCheckBox* seed = add_check(
      IDC_SEED_GIVEN, QStringLiteral("&Seed for Random Number Generator for Sampling Cases:"));
  grid->addWidget(seed, 2, 0, 1, 3);
  grid->addWidget(add_edit(IDC_SEED), 3, 1);
  QPushButton* any = add_button(IDC_ANY_SEED, QStringLiteral("Set to &Any Value"));
  grid->addWidget(any, 3, 2);
  auto* accel_label = new QLabel(QStringLiteral("&EM Cycle Accelerator:"), this);
  accel_label->setObjectName(QString::number(IDC_ACCEL_LABEL));
  grid->addWidget(accel_label, 4, 0);
  QLineEdit* accel = add_edit(IDC_ACCEL);
  // The buddy lets the label's shortcut, Alt+E, move the focus to the edit.
  accel_label->setBuddy(accel);
  grid->addWidget(accel, 4, 1);
  QPushButton* accel_default = add_button(IDC_ACCEL_DEFAULT, QStringLiteral("Set to &Default Value"));
  grid->addWidget(accel_default, 4, 2);
  auto* nfull_label = new QLabel(QStringLiteral("Use the &full information matrix in the Newton "
                                                "cycles if the number of items is less than:"),
                                 this);
  nfull_label->setObjectName(QString::number(IDC_NFULL_LABEL));
  nfull_label->setWordWrap(true);
  grid->addWidget(nfull_label, 5, 0);
  QLineEdit* nfull = add_edit(IDC_NFULL);
  nfull_label->setBuddy(nfull);
  grid->addWidget(nfull, 5, 1);
  QPushButton* nfull_default = add_button(IDC_NFULL_DEFAULT, QStringLiteral("Set to Default &Value"));
  grid->addWidget(nfull_default, 5, 2);
  add_ok_cancel();

  // clicked is sent for the user's click and not for setChecked, so OnInitDialog has to set the
  // enabled state of the name itself.
  connect(master, &QCheckBox::clicked, this, [this](bool on) {
    Edit(IDC_MASTER_NAME)->setEnabled(on);
    if (on) Edit(IDC_MASTER_NAME)->setFocus();
  });
  // A click on the box restarts the number sequence but leaves the seed text alone; the text
  // changes when the button beside it is pressed or the user types.
  connect(seed, &QCheckBox::clicked, this, [this] {
    enable_seed();
    ReseedSeedNumbers();
  });
  // The number lies in 0 to 32767, so its text consists of digits, as PressOK demands.
  connect(any, &QPushButton::clicked, this,
          [this] { Edit(IDC_SEED)->setText(QString::number(NextSeedNumber())); });
  // The default depends on the number of groups and on IsDifOrDrift, so it is worked out from the
  // model at the time of the click. The field alone changes; the model gets the value on OK.
  connect(accel_default, &QPushButton::clicked, this, [this] {
    if (!def_) return;
    const float accel = model::CCmdCalib::GetDefaultAccel(def_->cmdInput.iNGroup, def_->IsDifOrDrift());
    Edit(IDC_ACCEL)->setText(QString::asprintf("%g", static_cast<double>(accel)));
  });
  // A fixed text, unlike the accelerator's default, so no model is needed here.
  connect(nfull_default, &QPushButton::clicked, this,
          [this] { Edit(IDC_NFULL)->setText(QStringLiteral("20")); });
  connect(browse, &QPushButton::clicked, this, [this] {
    // The master file is written by the run: only its folder must exist.
    const QString path = NameInCommandFolder(
        this, OpenFileName(this, {QStringLiteral("Data File(*.DAT)"), QStringLiteral("All Files (*.*)")},
                           false));
    // An empty path leaves the name already in the field.
    if (!path.isEmpty()) Edit(IDC_MASTER_NAME)->setText(path);
  });
}

// Disabling keeps the seed text, so ticking the box again brings it back. While the box is off
// PressOK ignores that text.
void CdlgDataOptions::enable_seed() {
  const bool on = Check(IDC_SEED_GIVEN)->isChecked();
  Edit(IDC_SEED)->setEnabled(on);
  Control(IDC_ANY_SEED)->setEnabled(on);
}

// Fills the controls from the model. The enabled states are set after the check boxes, because
// they are read from them.
bool CdlgDataOptions::OnInitDialog() {
  if (!bind()) return false;
  const auto master = model::CCmdSave::MASTER;
  // The name as the command text holds it: its bytes, one character each.
  QString name = Q(def_->cmdSave.arrName[master]);
  Check(IDC_MASTER)->setChecked(def_->cmdSave.arrSaved[master]);
  // A negative iSeed means that no seed is given, which PressOK stores as -1; 0 counts as a given
  // seed. The field then stays blank instead of showing the mark.
  const bool seeded = def_->cmdInput.iSeed >= 0;
  Check(IDC_SEED_GIVEN)->setChecked(seeded);
  Edit(IDC_SEED)->setText(seeded ? QString::asprintf("%d", def_->cmdInput.iSeed) : QString());
  Edit(IDC_ACCEL)->setText(QString::asprintf("%g", static_cast<double>(def_->cmdCalib.fAccel)));
  Edit(IDC_NFULL)->setText(QString::asprintf("%d", def_->cmdCalib.iNFull));
  enable_seed();
  ReseedSeedNumbers();
  Edit(IDC_MASTER_NAME)->setEnabled(Check(IDC_MASTER)->isChecked());
  // Without a stored name the command file's base name with the default extension is proposed,
  // even while the box is off. For a command file "exam1.txt" that is "exam1." and the extension.
  if (name.isEmpty())
    name = Q(platform::PathString(name_) + "." + model::CCmdSave::GetDefaultExtension(master));
  Edit(IDC_MASTER_NAME)->setText(name);
  return true;
}

// The checks run from the top of the dialog down and stop at the first refusal. The model is
// written after the last of them, so a refused OK changes nothing in it.
bool CdlgDataOptions::PressOK() {
  if (!def_) return false;
  const bool master = Check(IDC_MASTER)->isChecked();
  const bool seeded = Check(IDC_SEED_GIVEN)->isChecked();
  const std::string name = S(Edit(IDC_MASTER_NAME)->text());
  const std::string seed = text_of(Edit(IDC_SEED));
  const std::string accel = text_of(Edit(IDC_ACCEL));
  const std::string nfull = text_of(Edit(IDC_NFULL));
  // Undoes the UTF-8 conversion of text_of, so the message quotes the characters as they were
  // typed.
  const auto quoted = [](const std::string& s) { return QString::fromStdString(s); };
  // The name is checked when the box is on; with it off a blank name is accepted.
  if (master && model::StrIsBlank(name))
    return refuse(IDC_MASTER_NAME, QStringLiteral("Master File Name Missing"),
                  QStringLiteral("Please enter the master file name"));
  if (master && !CheckFileNameField(this, Edit(IDC_MASTER_NAME), QStringLiteral("The master file name"),
                                     file_.Folder()))
    return false;
  // The seed text counts only while its box is ticked, so leftover text in the disabled field
  // cannot block OK. Blank is tested before the digits to give it a message of its own.
  if (seeded) {
    if (model::StrIsBlank(seed))
      return refuse(IDC_SEED, QStringLiteral("Missing Seed Value"),
                    QStringLiteral("Please enter a positive integer for the seed of random "
                                   "number generator"));
    if (!model::StrIsDigits(seed))
      return refuse(IDC_SEED, QStringLiteral("Invalid Seed Value"),
                    QStringLiteral("The seed value for the random number generator is not "
                                   "valid:\n   \"%1\"")
                        .arg(quoted(seed)));
    if (model::StrMidToInt(seed) < 0)
      return refuse(IDC_SEED, QStringLiteral("Invalid Seed Value"),
                    QStringLiteral("The seed value for the random number generator must be a "
                                   "positive integer value."));
  }
  if (model::StrIsBlank(accel))
    return refuse(IDC_ACCEL, QStringLiteral("Missing Acceleration Value"),
                  QStringLiteral("Please enter a value for the EM cycle acceleration"));
  // The form of the text is checked here because the conversion further down has no error path.
  if (!model::StrIsReal(accel))
    return refuse(IDC_ACCEL, QStringLiteral("Invalid Accelerator Value"),
                  QStringLiteral("The value for the EM cycle acceleration is not valid:\n   "
                                 "\"%1\"")
                      .arg(quoted(accel)));
  if (model::StrIsBlank(nfull))
    return refuse(IDC_NFULL, QStringLiteral("Missing Full Matrix Condition Value"),
                  QStringLiteral("Please enter a positive integer for the full matrix usage "
                                 "condition"));
  if (!model::StrIsDigits(nfull))
    return refuse(IDC_NFULL, QStringLiteral("Invalid Full Matrix Condition Value"),
                  QStringLiteral("The value for the full matrix usage condition is not valid:\n"
                                 "   \"%1\"")
                      .arg(quoted(nfull)));
  if (model::StrMidToInt(nfull) < 0)
    return refuse(IDC_NFULL, QStringLiteral("Invalid Full Matrix Condition Value"),
                  QStringLiteral("The value for the full matrix usage condition must be a "
                                 "positive integer value."));
  // The name is stored whether or not the box is ticked, so it is there when the dialog is opened
  // again; arrSaved holds the tick.
  def_->cmdSave.arrName[model::CCmdSave::MASTER] = name;
  def_->cmdSave.arrSaved[model::CCmdSave::MASTER] = master;
  // -1 is the mark that OnInitDialog reads as no seed given.
  def_->cmdInput.iSeed = seeded ? model::StrMidToInt(seed) : -1;
  def_->cmdCalib.fAccel = static_cast<float>(model::StrMidToDouble(accel));
  // Set on every accepted OK, also when the value was left as it was shown.
  def_->cmdCalib.bAccelGiven = true;
  def_->cmdCalib.iNFull = model::StrMidToInt(nfull);
  accept();
  return true;
}

// ---------------------------------------------------------------------------
// Score Options

CdlgScoreOptions::CdlgScoreOptions(const CommandFile& doc, QWidget* parent)
    : COptionsDialog(doc, QStringLiteral("Score Options"), parent) {
  auto* grid = static_cast<QGridLayout*>(layout());
  grid->addWidget(add_check(IDC_MOMENTS, QStringLiteral("&Show First Four Moments of Scores and "
                                                        "Latent Distribution")),
                  0, 0, 1, 4);
  QCheckBox* domain = add_check(IDC_DOMAIN, QStringLiteral("&Domain"));
  grid->addWidget(domain, 1, 0, 1, 4);
  auto* count_label = new QLabel(QStringLiteral("&Number of Items:"), this);
  count_label->setObjectName(QString::number(IDC_COUNT_LABEL));
  grid->addWidget(count_label, 2, 0);
  QLineEdit* count = add_edit(IDC_COUNT);
  count_label->setBuddy(count);
  grid->addWidget(count, 2, 1);
  // The up-down control gets the edit it belongs to and the range; its id is needed by
  // enable_domain, which switches it together with the edit.
  grid->addWidget(MakeUpDown(count, IDC_SPIN, kMinItems, kMaxItems), 2, 2);
  auto* file_label = new QLabel(QStringLiteral("&Weight and Parameter File Name:"), this);
  file_label->setObjectName(QString::number(IDC_FILE_LABEL));
  grid->addWidget(file_label, 3, 0, 1, 4);
  QLineEdit* file = platform::TakeDroppedFile(add_edit(IDC_FILE));
  file_label->setBuddy(file);
  grid->addWidget(file, 4, 0, 1, 3);
  QPushButton* browse = add_button(IDC_BROWSE, QStringLiteral("Browse..."));
  grid->addWidget(browse, 4, 3);
  add_ok_cancel();

  connect(domain, &QCheckBox::clicked, this, [this] { enable_domain(); });
  // editingFinished comes when the edit loses the focus or Enter is pressed, not at each typed
  // digit, so a number can be typed through a value that is too small.
  connect(count, &QLineEdit::editingFinished, this, [this] { OnLeaveCount(); });
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString path =
        NameInCommandFolder(this, OpenFileName(this, {QStringLiteral("Parameter File(*.*)")}, true));
    if (!path.isEmpty()) Edit(IDC_FILE)->setText(path);
  });
}

// Switches the count and file controls together with the Domain box. The results of Control are
// used unchecked, so the six ids must exist by now.
void CdlgScoreOptions::enable_domain() {
  const bool on = Check(IDC_DOMAIN)->isChecked();
  for (int id : {IDC_COUNT_LABEL, IDC_COUNT, IDC_SPIN, IDC_FILE_LABEL, IDC_FILE, IDC_BROWSE})
    Control(id)->setEnabled(on);
}

// Shows the stored count and file name even when Domain is off; enable_domain comes last because
// it reads the box filled here.
bool CdlgScoreOptions::OnInitDialog() {
  if (!bind()) return false;
  grid::DDX_CheckFlag(false, Check(IDC_MOMENTS), def_->cmdScore.bMoments);
  grid::DDX_CheckFlag(false, Check(IDC_DOMAIN), def_->cmdScore.bDomainGiven);
  Edit(IDC_COUNT)->setText(QString::number(def_->cmdScore.iDomain));
  Edit(IDC_FILE)->setText(Q(def_->cmdScore.strFile));
  enable_domain();
  return true;
}

// Holds the lower limit of the count: a smaller value is reported and replaced by kMinItems, and
// the user is put back into the field. Whether the text reads as an integer is PressOK's test,
// since `ok` is not looked at here.
void CdlgScoreOptions::OnLeaveCount() {
  QLineEdit* count = Edit(IDC_COUNT);
  if (model::ReadInt(count->text().toStdString(), model::kLeadingNumber).value >= kMinItems) return;
  Message(this, QStringLiteral("Invalid Value"),
          QStringLiteral("The number of items for the 'Domain' option \nmust be larger or equal "
                         "to %1\n\nPressing the <OK> button will reset the number of \nitems to "
                         "the minimum value")
              .arg(kMinItems),
          Icon::Warning);
  count->setText(QString::number(kMinItems));
  count->setFocus();
  count->selectAll();
}

// The count must be an integer even with Domain off, because it is stored either way. The file
// name is checked for Domain alone: it must be filled in, pass the field check and name an
// existing file.
bool CdlgScoreOptions::PressOK() {
  if (!def_) return false;
  const model::NumberRead<int> typed =
      model::ReadInt(Edit(IDC_COUNT)->text().toStdString(), model::kTypedValue);
  if (!typed.ok) return refuse(IDC_COUNT, AppTitle(), QStringLiteral("Please enter an integer."));
  const int items = typed.value;
  const QString file = Edit(IDC_FILE)->text();
  const bool domain = Check(IDC_DOMAIN)->isChecked();
  if (domain) {
    if (model::StrIsBlank(file.toStdString()))
      return refuse(IDC_FILE, QStringLiteral("Parameter File Required"),
                    QStringLiteral("A weight and parameter file is required when the 'Domain' "
                                   "option is selected."));
    if (!CheckFileNameField(this, Edit(IDC_FILE), QStringLiteral("The weight and parameter file name"),
                            file_.Folder()))
      return false;
    // A relative name is the command file's folder's.
    if (!platform::PathIsFile(QDir(folder_).filePath(platform::PathOfNameText(file))))
      return refuse(IDC_FILE, QStringLiteral("File Not Found"),
                    QStringLiteral("The weight and parameter file:\n     \"%1\" \ndoes not "
                                   "exist.\n\nPlease use the <Browse> button to locate the file.")
                        .arg(file));
  }
  // From here on nothing can refuse, so the fields change together. The file name is stored with
  // Domain off as well, which keeps it for the next opening.
  model::CCmdScore& score = def_->cmdScore;
  grid::DDX_CheckFlag(true, Check(IDC_MOMENTS), score.bMoments);
  score.bDomainGiven = domain;
  score.iDomain = items;
  score.strFile = S(file);
  score.bWriteAlways = true;  // the >SCORE command is written from now on
  accept();
  return true;
}

}  // namespace kvq::sheets
