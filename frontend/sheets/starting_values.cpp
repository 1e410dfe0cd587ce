/*
 * Lets the user choose a file of item parameters and edit the starting slope, threshold and
 * asymptote of the items, test by test. The import page writes the kind and name of the file to
 * the model when it is left, and the value page picks them up when it is shown. The value page
 * edits its own copies of the tests: the grid shows one tab's record, and its texts must be stored
 * back before the grid is refilled or the copies are checked. Reading a file changes only these
 * copies, which go to the model when the page is left.
 */
#include "sheets/starting_values.h"
#include "platform/path_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <filesystem>

#include "model/kvq_def.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"
#include "model/user_param_file.h"
#include "platform/file_services.h"
#include "sheets/doc_commands.h"
#include "sheets/page_fields.h"
#include "sheets/prompt.h"
#include "sheets/setup_general.h"
#include "sheets/sheet_grid.h"
#include "model/text_number.h"

namespace kvq::sheets {

using model::IsSlopeOrThresholdMarker;
using model::IsAsymptoteMarker;
using model::AsymptoteMarker;
using model::ClassifyStart;
using model::BuildUserParamFile;
using model::ApplyUserParamFile;
using model::StartKind;

using model::CCmdTest;

namespace {

const QString kMixTitle = QStringLiteral("Mixing User Defined Values and Program Calculated Values");

// A marker stands for a value not given and shows as an empty cell; StoreTab turns the empty cell
// back into the marker. Other values get up to seven significant digits.
QString value_text(float value, bool marker) {
  return marker ? QString() : QString::number(static_cast<double>(value), 'g', 7);
}

// A vector may be shorter than the test, or empty; positions it lacks read as the fallback, which
// callers set to the column's marker.
float at(const std::vector<float>& v, int i, float fallback) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : fallback;
}

}  // namespace

// ---------------------------------------------------------------------------
// Import

CppSVImport::CppSVImport() : CPropertyPage(IDD, QStringLiteral("Import")) {}

void CppSVImport::BuildControls() {
  auto* box = new QVBoxLayout(this);
  import = NamedCheck(this, 1023, QStringLiteral("&Import Item Parameter File"));
  source = new QButtonGroup(this);
  box->addWidget(import);
  // The order in which the buttons are added matters: index 0 is the saved file and index 1 the
  // user's, and store() turns them into kinds 1 and 2.
  box->addWidget(AddRadio(source, this, 1240, QStringLiteral("Import &Saved Item Parameter File")));
  box->addWidget(AddRadio(source, this, 1241,
                          QStringLiteral("Import &User Supplied File for Starting Values of Selected Item")));
  note = NamedLabel(this, 1024,
                    QStringLiteral("(Slope, threshold and asymptote value for each item; read from "
                                   "free-column space delimited record.)"));
  note->setWordWrap(true);
  box->addWidget(note);
  auto* line = new QHBoxLayout;
  file_label = NamedLabel(this, 1244, QStringLiteral("File Name:"));
  file = platform::TakeDroppedFile(NamedEdit(this, 1242));
  browse = NamedButton(this, 1061, QStringLiteral("Browse&..."));
  line->addWidget(file_label);
  line->addWidget(file, 1);
  line->addWidget(browse);
  box->addLayout(line);
  box->addStretch();
  connect(import, &QCheckBox::clicked, this, [this] { OnImportBox(); });
  connect(source, &QButtonGroup::idClicked, this, [this] { OnSource(); });
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

bool CppSVImport::OnInitDialog() {
  def_ = DocModel();
  load();
  enable();
  return true;
}

bool CppSVImport::OnSetActive() {
  load();
  return true;
}

// Shows the model's kind and the one name that belongs to it: kind 1 uses strIFName, kind 2
// strPRName. Another kind leaves no source chosen and the field empty.
void CppSVImport::load() {
  if (!def_) return;
  const model::CCmdGlobal& g = def_->cmdGlobal;
  import->setChecked(g.HasParamFile());
  switch (g.iParamFileKind) {
    case 1:
      SetCheckedIndex(source, 0);
      file->setText(Q(g.strIFName));
      break;
    case 2:
      SetCheckedIndex(source, 1);
      file->setText(Q(g.strPRName));
      break;
    default:
      SetCheckedIndex(source, -1);
      file->clear();
      break;
  }
}

// Writes the page to the model without checking it. A ticked box with no source chosen counts as
// no import, the same as an unticked box, and only the name of the chosen source is written.
void CppSVImport::store() {
  model::CCmdGlobal& g = def_->cmdGlobal;
  const int s = CheckedIndex(source);
  if (!import->isChecked() || s < 0) {
    g.SetParamFileKind(0);
  } else if (s == 0) {
    g.SetParamFileKind(1);
    g.strIFName = S(file->text());
  } else {
    g.SetParamFileKind(2);
    g.strPRName = S(file->text());
  }
}

// Besides switching the controls on and off, this refills the field from the model with the name
// of the chosen source. That is how the field changes between the two names when the other source
// is clicked, and why a typed name has to be stored before this is called.
void CppSVImport::enable() {
  const bool on = import->isChecked();
  for (QAbstractButton* b : source->buttons()) b->setEnabled(on);
  note->setEnabled(on);
  if (on && def_) {
    const model::CCmdGlobal& g = def_->cmdGlobal;
    const int s = CheckedIndex(source);
    // With the box ticked and no source chosen, the model's kind, if it has one, picks the source.
    if (s < 0) {
      if (g.iParamFileKind == 1) SetCheckedIndex(source, 0);
      else if (g.iParamFileKind == 2) SetCheckedIndex(source, 1);
    } else {
      file->setText(Q(s == 0 ? g.strIFName : g.strPRName));
    }
  }
  // The file controls need both the ticked box and a source; without a source there is no telling
  // which of the two names is meant.
  const bool named = on && CheckedIndex(source) >= 0;
  file_label->setEnabled(named);
  file->setEnabled(named);
  browse->setEnabled(named);
}

void CppSVImport::OnImportBox() { enable(); }

void CppSVImport::OnSource() {
  enable();
  file->setFocus();
}

void CppSVImport::OnBrowse() {
  // A saved item parameter file is most often the job's own (>SAVE PARm,
  // .PAR); the other kinds stay a choice away.
  const QStringList filters =
      CheckedIndex(source) == 0
          ? QStringList{QStringLiteral("Item Parameter File (*.PAR)"), QStringLiteral("Score Parameter File (*.SCO)"),
                        QStringLiteral("All Files (*.*)")}
          : QStringList{QStringLiteral("User Parameter File (*.PRM)"), QStringLiteral("All Files (*.*)")};
  const QString path = OpenFileName(this, filters, true);
  // A cancelled file box gives an empty path and leaves the name in the field as it was.
  if (!path.isEmpty()) file->setText(platform::NameTextOfPath(path));
}

// Returns whether the page may be left. With no import or no source chosen there is nothing to
// check; otherwise the name must be given, be well formed and lead to an existing file.
bool CppSVImport::check_file() {
  if (!import->isChecked() || CheckedIndex(source) < 0) return true;
  const QString name = file->text();
  if (name.trimmed().isEmpty()) {
    const Answer a = Message(
        this, QStringLiteral("Missing Item Parameters File Name"),
        QStringLiteral("To import an item-parameter file, a file name is required.\n\nDo you want to "
                       "import item-parameter file?\n\nPress the \"Yes\" button to enter the file "
                       "name, or\nPress the \"No\" button to if you do not want to import the "
                       "item-parameter file"),
        Icon::Question, Buttons::YesNo);
    if (a == Answer::Yes) {
      file->setFocus();
    } else {
      // Answering No still keeps the page open this time, but box and source are both cleared, so
      // the next attempt to leave stores kind 0 and passes.
      SetCheckedIndex(source, -1);
      import->setChecked(false);
    }
    return false;
  }
  if (!CheckFileNameField(this, file, QStringLiteral("The item parameters file name"),
                          DocFile().Folder())) return false;
  // The name is resolved by the document file, just as OnReadData does, so that the file tested
  // here is the one read later.
  if (!platform::FileExists(platform::PathString(DocFile().Resolve(name)))) {
    const Answer a = Message(
        this, QStringLiteral("File Does Not Exist"),
        QStringLiteral("The following item-parameter file does not exist:\n  \"%1\"\n\nDo you want to "
                       "import item-parameter file?\n\nPress the \"Yes\" button to re-enter the file "
                       "name, or\nPress the \"No\" button to if you do not want to import the "
                       "item-parameter file")
            .arg(name),
        Icon::Question, Buttons::YesNo);
    if (a == Answer::Yes) FocusAll(file);
    else SetCheckedIndex(source, -1);
    return false;
  }
  return true;
}

bool CppSVImport::OnKillActive() {
  if (!def_) return true;
  // Stored before the check because enable() rereads the name from the model after a failure; in
  // the other order the text just typed would give way to the older name. The model therefore
  // holds the new entries even when leaving is refused.
  store();
  if (!check_file()) {
    enable();
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Enter Values

CppSVItems::CppSVItems() : CValueGridPage(IDD, QStringLiteral("Enter Values")) {}

void CppSVItems::BuildControls() {
  auto* box = new QVBoxLayout(this);
  auto* line = new QHBoxLayout;
  file_label = NamedLabel(this, IDC_FILE_LABEL, QStringLiteral("Saved Item-Parameter File:"));
  file = NamedEdit(this, IDC_FILE);
  file->setReadOnly(true);
  read_data = NamedButton(this, IDC_READ_DATA, QStringLiteral("Read Data"));
  line->addWidget(file_label);
  line->addWidget(file, 1);
  line->addWidget(read_data);
  box->addLayout(line);
  BuildValueControls(IDC_TABS, IDC_GRID);
  save_user = NamedButton(this, IDC_SAVE_USER, QStringLiteral("Save As User Data..."));
  box->addWidget(save_user, 0, Qt::AlignLeft);
  connect(read_data, &QPushButton::clicked, this, [this] { OnReadData(); });
  connect(save_user, &QPushButton::clicked, this, [this] { OnSaveAsUserData(); });
  // OnBeforeEndEdit returns true to accept the text, while the grid's event wants true to refuse
  // it, hence the negation.
  connect(grid, &grid::CDataGrid::BeforeEndEdit, this,
          [this](int r, int c, QString& text, bool& cancel) { cancel = !OnBeforeEndEdit(r, c, text); });
}

void CppSVItems::build_tabs() {
  // QTabBar signals a change of the current tab while tabs are removed and added; filling_ marks
  // these changes as made by code and not by the user.
  filling_ = true;
  while (tabs->count() > 0) tabs->removeTab(0);
  tab_table_.clear();
  // The table has one entry for each tab, a variant flag and a test index, which tab_record() uses
  // to find the record behind the tab.
  if (def_) tab_table_ = grid::BuildTestTabs(*tabs, *def_);
  filling_ = false;
}

bool CppSVItems::OnInitDialog() {
  def_ = DocModel();
  // No tab counts as shown until OnSetActive has taken the copies; meanwhile tab_record() gives
  // null.
  shown_tab_ = -1;
  build_tabs();
  show_file_label();
  EnableValueButtons();
  return true;
}

// Keeps the kind and name of the file in the page, where OnReadData takes them from. It runs again
// at each activation because the import page may have changed them. With neither kind 1 nor 2 the
// last label and name stay.
void CppSVItems::show_file_label() {
  if (!def_) return;
  const model::CCmdGlobal& g = def_->cmdGlobal;
  file_kind_ = g.iParamFileKind;
  if (file_kind_ == 1) {
    file_label->setText(QStringLiteral("Saved Item-Parameter File:"));
    file_name_ = Q(g.strIFName);
  } else if (file_kind_ == 2) {
    file_label->setText(QStringLiteral("User Item-Parameter File:"));
    file_name_ = Q(g.strPRName);
  }
  file->setText(file_name_);
  const bool on = g.HasParamFile();
  file_label->setEnabled(on);
  file->setEnabled(on);
  read_data->setEnabled(on);
}

bool CppSVItems::OnSetActive() {
  show_file_label();
  if (!def_) return true;
  // The remembered tab may lie past the last tab: the first is shown then.
  int tab = def_->iStartValueTab;
  if (tab < 0 || tab >= tabs->count()) tab = 0;
  shown_tab_ = tabs->count() > 0 ? tab : -1;
  SetTabQuietly(tabs, shown_tab_, filling_);
  // The page works on copies from here on, so that reading a file or changing tabs leaves the
  // model alone until OnKillActive. They must be in place before FillGrid, which shows them.
  main_ = def_->arrTest;
  variant_ = def_->arrVariantTest;
  FillGrid();
  return true;
}

// Finds a tab's record in the working copies: an entry of (true, 2) means variant_[2], and (false,
// 2) means main_[2]. Callers must expect null for a tab or test out of range. The pointer goes
// into the vectors, so it must not be kept once they are assigned anew.
CCmdTest* CppSVItems::tab_record(int tab) {
  if (tab < 0 || tab >= static_cast<int>(tab_table_.size())) return nullptr;
  const auto [variant, test] = tab_table_[static_cast<std::size_t>(tab)];
  auto& parts = variant ? variant_ : main_;
  return test < static_cast<int>(parts.size()) ? &parts[static_cast<std::size_t>(test)] : nullptr;
}

// Rebuilds the grid from the shown tab's copy. SetColumns also removes the rows, so texts not yet
// passed to StoreTab are lost here.
void CppSVItems::FillGrid() {
  const QString p = QStringLiteral("Parameters");
  grid->SetColumns({{QString(), QStringLiteral("Item"), false, false, 90},
                    NumberColumn(QStringLiteral("Slope"), p, 80),
                    NumberColumn(QStringLiteral("Threshold"), p, 80),
                    NumberColumn(QStringLiteral("Asymptote"), p, 80)});
  const CCmdTest* part = tab_record(shown_tab_);
  if (!part || !def_) return;
  // The marker for an asymptote not given depends on the number of alternatives, unlike the fixed
  // one for slope and threshold.
  const int nalt = def_->cmdInput.iNAlt;
  for (int i = 0; i < part->GetLength(); ++i) {
    // Item numbers count from 1 and the list of names from 0, so item 1 has the name at index 0.
    const int item = model::GetChecked(part->arrINumber, i);
    const float a = at(part->arrSlope, i, CCmdTest::kNotGiven);
    const float b = at(part->arrThreshld, i, CCmdTest::kNotGiven);
    const float c = at(part->arrGuess, i, AsymptoteMarker(nalt));
    grid->AppendRow({Q(model::CKVQDef::GetAtCopy(def_->cmdItems.arrINames, item - 1)),
                     value_text(a, IsSlopeOrThresholdMarker(a)), value_text(b, IsSlopeOrThresholdMarker(b)),
                     value_text(c, IsAsymptoteMarker(c, nalt))});
  }
  EnableValueButtons();
}

// The reverse of FillGrid: puts the grid's texts into the shown tab's copy, without checking
// ranges. Call it after EndEdit, so that text still in the editor has reached its cell, and before
// anything that refills the grid.
void CppSVItems::StoreTab() {
  CCmdTest* part = tab_record(shown_tab_);
  if (!part || !def_) return;
  const float markers[3] = {CCmdTest::kNotGiven, CCmdTest::kNotGiven, AsymptoteMarker(def_->cmdInput.iNAlt)};
  std::vector<float>* vectors[3] = {&part->arrSlope, &part->arrThreshld, &part->arrGuess};
  for (int i = 0; i < grid->RowCount() && i < part->GetLength(); ++i)
    for (int c = 1; c <= 3; ++c) {
      const QString text = grid->Text(i, c).trimmed();
      const double typed = model::ReadReal(text.toStdString(), {.in_range = true}).value;
      // Column 0 holds the item name, so grid columns 1 to 3 go to vectors 0 to 2. An empty or
      // blank cell stores the marker and not zero, which would be a valid asymptote.
      model::SetChecked(*vectors[c - 1], i,
                        text.isEmpty() ? markers[c - 1] : static_cast<float>(typed));
    }
}

// Brings the user to the offending cell. The grid is refilled from the copies, so the bad value
// must already be stored there, and the current cell is set only after the refill has rebuilt the
// rows. The editor opens once the message is closed.
void CppSVItems::show_failure(int tab, int row, int column, const QString& title, const QString& text) {
  SetTabQuietly(tabs, tab, filling_);
  shown_tab_ = tab;
  FillGrid();
  grid->SetCurrent(row, column);
  Message(this, title, text, Icon::Warning);
  grid->BeginEdit();
}

// Checks one tab's copy, which need not be the one shown, and stops at the first bad cell. Two
// rules apply: a given value must lie in its range, and a column must be either wholly given or
// wholly left to the program. The three columns are judged apart, so slopes may all be given while
// the thresholds are all empty.
bool CppSVItems::CheckTab(int tab) {
  const CCmdTest* part = tab_record(tab);
  if (!part || !def_ || part->GetLength() == 0) return true;
  const int nalt = def_->cmdInput.iNAlt;
  const auto marker = [&](int c, float v) {
    return c == 3 ? IsAsymptoteMarker(v, nalt) : IsSlopeOrThresholdMarker(v);
  };
  const auto value = [&](int c, int i) {
    return c == 1 ? at(part->arrSlope, i, CCmdTest::kNotGiven)
                  : c == 2 ? at(part->arrThreshld, i, CCmdTest::kNotGiven)
                           : at(part->arrGuess, i, AsymptoteMarker(nalt));
  };
  static const char* const kTitles[] = {"", "Invalid Slope Value", "Invalid Threshold Value",
                                        "Invalid Asymptote Value"};
  static const char* const kTexts[] = {
      "",
      "The value for the slope must be at least 0.05.\n\nTo reset to the default program "
      "calculated value, click on the <Default Value> button",
      "The value for the threshold is out of range.\nPlease use a value between -5.0 to +5.0\n\nTo "
      "reset to the default program calculated value, click on the <Default Value> button",
      "The value for the asymptote is out of range.\nPlease use a value between 0.0 to 0.5\n\nTo "
      "reset to the default program calculated value, click on the <Default Value> button"};
  for (int i = 0; i < part->GetLength(); ++i) {
    for (int c = 1; c <= 3; ++c) {
      const float v = value(c, i);
      const bool is_marker = marker(c, v);
      // A value not given is always in range, whatever NALT makes its marker.
      const bool in_range = is_marker || (c == 1   ? v >= 0.05f
                                          : c == 2 ? (v >= -5.0f && v <= 5.0f)
                                                   : (v >= 0.0f && v <= 0.5f));
      if (!in_range) {
        show_failure(tab, i, c, QString::fromLatin1(kTitles[c]), QString::fromLatin1(kTexts[c]));
        return false;
      }
      // Row 0 sets the pattern for its column. With a slope of 1.2 in row 0 and an empty one in
      // row 1, the check stops at row 1, even if row 0 is the odd one out.
      if (is_marker != marker(c, value(c, 0))) {
        show_failure(tab, i, c, kMixTitle,
                     QStringLiteral("Cannot mix user defined values and program calculated value "
                                    "(default value).\n"));
        return false;
      }
    }
  }
  return true;
}

bool CppSVItems::OnKillActive() {
  if (!def_) return true;
  grid->EndEdit();
  StoreTab();
  // The copies and the tab go to the model before the checks, so a refused leave does not lose the
  // values typed; the model may then hold values that CheckTab turned down.
  def_->arrTest = main_;
  def_->arrVariantTest = variant_;
  def_->iStartValueTab = shown_tab_;
  // All tabs are checked, since a tab that is not shown may hold values typed or read earlier. The
  // first failure switches the page to its tab.
  for (int t = 0; t < tabs->count(); ++t)
    if (!CheckTab(t)) return false;
  return true;
}

// These limits repeat the ones in CheckTab and must be changed together with them. The slope has
// no upper limit of its own, so hi keeps what the caller put there.
void CppSVItems::SetModeBounds(int column, QString& prompt, double& lo, double& hi) const {
  switch (column) {
    case 1:
      prompt = QStringLiteral("Please enter a value for the slope.\n(must be at least 0.05)");
      lo = 0.05;
      break;
    case 2:
      prompt = QStringLiteral("Please enter a value for the threshold.\n(must be between -5.0 to +5.0)");
      lo = -5.0;
      hi = 5.0;
      break;
    default:
      prompt = QStringLiteral("Please enter a value for the asymptote.\n(must be between 0.0 to 0.5)");
      lo = 0.0;
      hi = 0.5;
      break;
  }
}

// Judges only whether the text is a number; ranges are left to CheckTab, so 9 is accepted here as
// a threshold and refused when the page is left. Column 0, the item name, is not tested.
bool CppSVItems::OnBeforeEndEdit(int, int column, const QString& text) {
  if (column < 1) return true;
  // The whole text, blanks around it allowed, must be a finite number; an
  // empty text is taken.
  const model::NumberRead<double> typed = model::ReadReal(
      text.toStdString(),
      {.whole = true, .blanks_after = true, .empty_is_zero = true, .in_range = true});
  if (typed.ok) return true;
  const int stop = static_cast<int>(typed.stop);
  // Not a number: a beep, and the editor stays open with the rest of the
  // text selected.
  Beep();
  if (QLineEdit* editor = grid->CurCell().EditBox())
    editor->setSelection(stop, static_cast<int>(text.size()) - stop);
  return false;
}

// Copies the values of the table just read into the working tests, after matching the number of
// tests, their lengths and the item names. It returns false, with a message, at the first
// disagreement.
bool CppSVItems::apply_saved_file() {
  // Lists the tests in the order the file is expected to have them: the main tests first, then the
  // variants, leaving out empty ones. Two subtests with a variant for the first alone give (0, 0),
  // (0, 1), (1, 0), so the file must count 3 tests.
  const auto records = [&] {
    std::vector<std::pair<int, int>> out;
    for (int v = 0; v < 2; ++v)
      for (int t = 0; t < static_cast<int>(main_.size()); ++t)
        if ((v ? variant_ : main_)[static_cast<std::size_t>(t)].GetLength() > 0) out.emplace_back(v, t);
    return out;
  }();
  if (static_cast<int>(records.size()) != table_.iNTest) {
    Message(this, QStringLiteral("Number of Test Disagree"),
            QStringLiteral("The total number of test specified ( = %1) does not\nagree with the value "
                           "read in from the item parameter\nfile ( = %2)\n")
                .arg(records.size())
                .arg(table_.iNTest),
            Icon::Warning);
    return false;
  }
  // Runs on across the tests, because the table's items form one sequence: after a test of 10
  // items, the next test starts at item 10.
  int next = 0;
  for (int k = 0; k < static_cast<int>(records.size()); ++k) {
    const auto [variant, test] = records[static_cast<std::size_t>(k)];
    CCmdTest& part = (variant ? variant_ : main_)[static_cast<std::size_t>(test)];
    const char* kind = variant ? "variant test" : "subtest";
    if (part.GetLength() != table_.GetTestLength(k)) {
      Message(this, QStringLiteral("Number of Items in Test Disagree"),
              QStringLiteral("The test length for the test number %1 in the item\nparameter file is %2, "
                             "and is not equal to the value\nspecified in %3 %4 (length = %5).")
                  .arg(k + 1)
                  .arg(table_.GetTestLength(k))
                  .arg(QString::fromLatin1(kind))
                  .arg(test + 1)
                  .arg(part.GetLength()),
              Icon::Warning);
      return false;
    }
    std::vector<float> a, b, c;
    for (int i = 0; i < part.GetLength(); ++i, ++next) {
      std::string name, test_name;
      float slope = 0, threshold = 0, asymptote = 0;
      table_.GetItem(next, name, test_name, slope, threshold, asymptote);
      const int item = model::GetChecked(part.arrINumber, i);
      const std::string own = model::CKVQDef::GetAtCopy(def_->cmdItems.arrINames, item - 1);
      // Names agree regardless of case and of blanks around them, so "item01 " matches "ITEM01".
      if (!model::StrEqualNoCase(model::StrTrimmed(own), model::StrTrimmed(name))) {
        Message(this, QStringLiteral("Item Name Disagree"),
                QStringLiteral("The item name for %1 %2, item %3 is %4.\nThe item name found in record "
                               "%5 in the item parameter file is %6")
                    .arg(QString::fromLatin1(kind))
                    .arg(test + 1)
                    .arg(item - 1)
                    .arg(Q(own))
                    .arg(next)
                    .arg(Q(name)),
                Icon::Warning);
        return false;
      }
      // Held back until the whole record has agreed. Records accepted before a later one fails
      // keep their new values.
      a.push_back(slope);
      b.push_back(threshold);
      c.push_back(asymptote);
    }
    // A record takes its values only when all its items agreed.
    for (int i = 0; i < part.GetLength(); ++i) {
      model::SetChecked(part.arrSlope, i, a[static_cast<std::size_t>(i)]);
      model::SetChecked(part.arrThreshld, i, b[static_cast<std::size_t>(i)]);
      model::SetChecked(part.arrGuess, i, c[static_cast<std::size_t>(i)]);
    }
  }
  return true;
}

void CppSVItems::OnReadData() {
  if (!def_) return;
  // Pending edits go into the copies first, because the grid is refilled from them at the end even
  // when nothing was read.
  grid->EndEdit();
  StoreTab();
  const std::string path = platform::PathString(DocFile().Resolve(file_name_));
  // The table is a member, so what an earlier read left in it must go before the next one.
  table_.Clear();
  // A file that cannot be read whole gives nothing: no value is applied from
  // a short or failed read.
  if (file_kind_ == 1) {
    if (table_.Read(path)) apply_saved_file();
  } else if (file_kind_ == 2) {
    if (table_.ReadUserFile(path)) {
      // The saved file is matched by item name in apply_saved_file; the user's file goes to the
      // shared helper together with both sets of tests.
      ApplyUserParamFile(table_, main_, variant_);
    } else if (!table_.bReported && platform::FileExists(path)) {
      Message(this, QStringLiteral("Error In User Parameter File"),
              QStringLiteral("The user parameter file\n  \"%1\"\nends before all its items could be "
                             "read.\nNo value was taken from it.")
                  .arg(file_name_),
              Icon::Warning);
    }
  }
  FillGrid();
}

// Returns true only when the file was written; a failed check, a cancelled box and a failed write
// all give false.
bool CppSVItems::OnSaveAsUserData() {
  if (!def_) return false;
  grid->EndEdit();
  StoreTab();
  if (!CheckTab(shown_tab_)) return false;
  const int nparm = def_->cmdGlobal.iNParm;
  const int nalt = def_->cmdInput.iNAlt;
  for (int t = 0; t < tabs->count(); ++t) {
    const CCmdTest* part = tab_record(t);
    for (int i = 0; part && i < part->GetLength(); ++i) {
      // One item classed as mixed, on whichever tab, stops the save before a file name is asked
      // for. The page turns to that item and opens its slope cell, whichever of the values is
      // lacking.
      if (ClassifyStart(*part, i, nparm, nalt) != StartKind::Mixed) continue;
      show_failure(t, i, 1, kMixTitle,
                   QStringLiteral("Cannot mix user defined values and program calculated value "
                                  "(default value)\nwhile saving parameters to free format parameter file."));
      return false;
    }
  }
  // The suggested name is the document's own without folder and extension.
  const std::filesystem::path doc = platform::PathString(DocFile().path);
  const QString path = SaveFileName(this, platform::PathText(doc.stem().string()),
                                    {QStringLiteral("User Parameter File (*.PRM)"), QStringLiteral("All Files (*.*)")},
                                    QStringLiteral("PRM"));
  if (path.isEmpty()) return false;
  // The save box asked before an existing file is replaced; the writer of
  // the user's files keeps off the files another window or the job holds
  // (the job's own user parameter file is this page's to write).
  const std::string bytes = BuildUserParamFile(main_, variant_, nparm, nalt);
  common::WriteRequest request;
  request.path = platform::PathString(path);
  request.bytes = bytes;
  request.what = "the starting values";
  request.owner = DocFile().Owner(role::kUserParams);
  request.replace = true;
  if (!platform::WriteUserFile(this, std::move(request))) return false;
  // The new name is taken over only after the write succeeded, so a failure leaves the old one in
  // place. This changes the page's name alone, not the one in the model.
  file_name_ = platform::NameTextOfPath(QFileInfo(path).absoluteFilePath());
  file->setText(file_name_);
  return true;
}

CpsTechnicalSV::CpsTechnicalSV() : CPropertySheet(QStringLiteral("Item Parameter Starting Values")) {}
// The pages belong to this sheet and were added by address. Members are destroyed before the base
// class, so they are taken out here, while they still exist.
CpsTechnicalSV::~CpsTechnicalSV() { RemoveAllPages(); }

void CpsTechnicalSV::AddPages() {
  // Pages already in place are kept, so that a repeated call does not add them twice.
  if (GetPageCount() > 0) return;
  AddPage(&import);
  AddPage(&items);
}

}  // namespace kvq::sheets
