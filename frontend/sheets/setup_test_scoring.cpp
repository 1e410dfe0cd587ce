/*
 * Moves the test scoring settings between the document model and the two pages of a property
 * sheet. Both pages fill their widgets from the model on activation and store them in
 * OnKillActive. The General page also keeps its controls consistent while the user works: the
 * scoring method decides which latent distributions can be chosen, and the import box and source
 * decide whether a file name can be entered. An import file that fails its check keeps the user on
 * that page with nothing stored. The Rescaling page holds one location and scale per subtest and
 * copies an edited value down the rows below.
 */
#include "sheets/setup_test_scoring.h"
#include "platform/path_text.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "model/kvq_def.h"
#include "platform/file_services.h"
#include "sheets/doc_commands.h"
#include "sheets/page_fields.h"
#include "sheets/prompt.h"
#include "sheets/setup_general.h"
#include "sheets/sheet_grid.h"
#include "model/cmd_common.h"
#include "model/ui_services.h"
#include "model/text_number.h"

namespace kvq::sheets {

namespace {
// Maps the position of a rescaling button to the type stored in the model: the third button, index
// 2, stands for type 3. The entries must stay in the order in which BuildControls adds the
// buttons.
const int kRscTypes[] = {0, 1, 3, 4};
}

CppTSGeneral::CppTSGeneral() : CPropertyPage(IDD, QStringLiteral("General")) {}

void CppTSGeneral::BuildControls() {
  auto* grid = new QGridLayout(this);
  auto* method_frame = new QGroupBox(QStringLiteral("Method"), this);
  auto* ml = new QVBoxLayout(method_frame);
  method = new QButtonGroup(this);
  ml->addWidget(AddRadio(method, method_frame, 1095, QStringLiteral("&Maximum Likelihood (ML)")));
  ml->addWidget(AddRadio(method, method_frame, 1096, QStringLiteral("&Bayes (Expected A Posteriori) (EAP)")));
  ml->addWidget(AddRadio(method, method_frame, 1097, QStringLiteral("Ba&yes Modal (Maximum A Posteriori) (MAP)")));
  grid->addWidget(method_frame, 0, 0);
  latent_frame = new QGroupBox(QStringLiteral("Latent Distributions"), this);
  auto* ll = new QVBoxLayout(latent_frame);
  latent = new QButtonGroup(this);
  ll->addWidget(AddRadio(latent, latent_frame, 1098, QStringLiteral("&Normal: Means and S.D.'s from Phase 2")));
  ll->addWidget(AddRadio(latent, latent_frame, 1099, QStringLiteral("&Posterior distribution from Phase 2")));
  grid->addWidget(latent_frame, 0, 1);
  // Adds "No" before "Yes", so index 0 means no and 1 means yes wherever these groups are read.
  // The id of "Yes" is the one after first_id.
  const auto yes_no = [&](int first_id, int label_id, const QString& caption, int row) {
    auto* group = new QButtonGroup(this);
    auto* line = new QHBoxLayout;
    QLabel* label = NamedLabel(this, label_id, caption);
    QRadioButton* no = AddRadio(group, this, first_id, QStringLiteral("No"));
    label->setBuddy(no);
    line->addWidget(label);
    line->addWidget(no);
    line->addWidget(AddRadio(group, this, first_id + 1, QStringLiteral("Yes")));
    line->addStretch();
    grid->addLayout(line, row, 0, 1, 2);
    return group;
  };
  biweight = yes_no(1103, 1123, QStringLiteral("Bi&weight Items"), 1);
  fit = yes_no(1105, 1124, QStringLiteral("&Group Level Fit Statistics"), 2);
  list_scores = yes_no(1107, 1125, QStringLiteral("&List Scores"), 3);
  import = NamedCheck(this, 1262, QStringLiteral("&Import Item Parameters for Scoring"));
  grid->addWidget(import, 4, 0, 1, 2);
  source = new QButtonGroup(this);
  grid->addWidget(AddRadio(source, this, 1109, QStringLiteral("From &Saved Item-Parameter File")), 5, 0);
  grid->addWidget(AddRadio(source, this, 1110, QStringLiteral("From &User Supplied File")), 5, 1);
  file_label = NamedLabel(this, 1127, QStringLiteral("&File Name:"));
  file = platform::TakeDroppedFile(NamedEdit(this, 1111));
  browse = NamedButton(this, 1061, QStringLiteral("Browse&..."));
  file_label->setBuddy(file);
  auto* line = new QHBoxLayout;
  line->addWidget(file_label);
  line->addWidget(file, 1);
  line->addWidget(browse);
  grid->addLayout(line, 6, 0, 1, 2);
  grid->setRowStretch(7, 1);
  // These signals come from clicks and not from setChecked, so load() does not set them off. That
  // is why OnInitDialog and OnSetActive call the enabling methods themselves.
  connect(method, &QButtonGroup::idClicked, this, [this] { OnMethod(); });
  connect(import, &QCheckBox::clicked, this, [this] { OnImportBox(); });
  connect(source, &QButtonGroup::idClicked, this, [this] { OnSource(); });
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
}

bool CppTSGeneral::OnInitDialog() {
  def_ = DocModel();
  // The widgets must be filled first, because the enabling methods decide by what is checked in
  // them.
  load();
  enable_import();
  enable_latent();
  enable_import();
  return true;
}

bool CppTSGeneral::OnSetActive() {
  load();
  enable_latent();
  enable_import();
  return true;
}

void CppTSGeneral::load() {
  if (!def_) return;
  const model::CCmdScore& s = def_->cmdScore;
  // A method outside 0 to 2 has no button, so the group is left as it stands.
  if (s.iMethod >= 0 && s.iMethod <= 2) SetCheckedIndex(method, s.iMethod);
  SetCheckedIndex(biweight, s.bBiweight ? 1 : 0);
  SetCheckedIndex(fit, s.bFit ? 1 : 0);
  // The stored flag means "do not print" while the question asks whether to list, so the answer is
  // turned round here and again in OnKillActive.
  SetCheckedIndex(list_scores, s.bNoPrint ? 0 : 1);
  // Distribution 0 selects the first button and 3 the second; another value gives -1, for neither.
  SetCheckedIndex(latent, s.iIDist == 0 ? 0 : s.iIDist == 3 ? 1 : -1);
  const model::CCmdGlobal& g = def_->cmdGlobal;
  import->setChecked(g.HasParamFile());
  // File kinds 1 and 2 become source indexes 0 and 1, and each kind has its own name in the model.
  // With another kind there is no source and the name field is emptied.
  if (g.iParamFileKind == 1) {
    source_index_ = 0;
    file->setText(Q(g.strIFName));
  } else if (g.iParamFileKind == 2) {
    source_index_ = 1;
    file->setText(Q(g.strPRName));
  } else {
    source_index_ = -1;
    file->clear();
  }
  SetCheckedIndex(source, source_index_);
}

// Maximum likelihood, index 0, turns the whole frame off. The posterior distribution is offered
// for EAP, index 1, or while no method is chosen, so MAP leaves just the normal one.
void CppTSGeneral::enable_latent() {
  const int m = CheckedIndex(method);
  latent_frame->setEnabled(m != 0);
  latent->button(0)->setEnabled(m != 0);
  latent->button(1)->setEnabled(m == 1 || m == -1);
}

// Brings the source buttons and the name field into line with the import box. When a source is
// already chosen, the field is filled again from the model, so a name typed but not yet stored is
// replaced. OnKillActive uses this to restore the name after a failed check.
void CppTSGeneral::enable_import() {
  const bool on = import->isChecked();
  for (QAbstractButton* b : source->buttons()) b->setEnabled(on);
  if (on && def_) {
    source_index_ = CheckedIndex(source);
    const model::CCmdGlobal& g = def_->cmdGlobal;
    if (source_index_ == -1) {
      // With the box ticked and no source chosen, the kind stored in the model supplies one; if
      // that has none either, the source stays open.
      source_index_ = g.iParamFileKind == 1 ? 0 : g.iParamFileKind == 2 ? 1 : -1;
      SetCheckedIndex(source, source_index_);
    } else {
      file->setText(Q(source_index_ == 0 ? g.strIFName : g.strPRName));
    }
  }
  // Reads the group again, since the branch above may just have checked a button. The name can be
  // edited once the import is on and a source is known.
  const bool named = on && CheckedIndex(source) >= 0;
  file_label->setEnabled(named);
  file->setEnabled(named);
  browse->setEnabled(named);
}

void CppTSGeneral::OnMethod() { enable_latent(); }
void CppTSGeneral::OnImportBox() { enable_import(); }
// The field must be enabled before it is given the focus, as a disabled widget cannot take it.
void CppTSGeneral::OnSource() {
  enable_import();
  file->setFocus();
}

void CppTSGeneral::OnBrowse() {
  const QString path = OpenFileName(
      this, {QStringLiteral("Score Parameter File (*.SCO)"), QStringLiteral("All Files (*.*)")}, true);
  // An empty path, as when no file was picked, leaves the name already in the field.
  if (!path.isEmpty()) file->setText(platform::NameTextOfPath(path));
}

// Checks from the cheapest test to the disk: a name is present, its form is acceptable, the file
// exists. Without an import there is nothing to check, whatever the field holds.
bool CppTSGeneral::check_file() {
  if (!import->isChecked()) return true;
  const QString name = file->text();
  // Trimming serves this test alone, so a name of blanks counts as missing while the later steps
  // use the text as typed.
  if (name.trimmed().isEmpty()) {
    Message(this, QStringLiteral("Missing Item Parameters File Name"),
            QStringLiteral("Please enter the file name that contains the item parameters"), Icon::Warning);
    file->setFocus();
    return false;
  }
  if (!CheckFileNameField(this, file, QStringLiteral("The item parameters file name"),
                          DocFile().Folder())) return false;
  // The name is resolved through the document before the disk is asked, but the message shows it
  // as the user entered it.
  if (!platform::FileExists(platform::PathString(DocFile().Resolve(name)))) {
    Message(this, QStringLiteral("File Does Not Exist"),
            QStringLiteral("The following item-parameter file does not exist:\n  \"%1\"").arg(name),
            Icon::Warning);
    return false;
  }
  return true;
}

// The file is checked before the first assignment, so a refusal leaves the scoring settings as
// they were.
bool CppTSGeneral::OnKillActive() {
  if (!def_) return true;
  if (!check_file()) {
    // The field shows again the name the model holds for the chosen source.
    enable_import();
    FocusAll(file);
    return false;
  }
  model::CCmdScore& s = def_->cmdScore;
  // With no button checked the index is negative and the stored method stays.
  if (const int m = CheckedIndex(method); m >= 0) s.iMethod = m;
  s.bBiweight = CheckedIndex(biweight) == 1;
  s.bFit = CheckedIndex(fit) == 1;
  s.bNoPrint = CheckedIndex(list_scores) == 0;
  s.bWriteAlways = true;
  // The reverse of the mapping in load(). If neither button is checked, a stored value other than
  // 0 or 3 survives a visit to the page.
  if (const int l = CheckedIndex(latent); l == 0) def_->SetScoreIDist(0);
  else if (l == 1) def_->SetScoreIDist(3);
  model::CCmdGlobal& g = def_->cmdGlobal;
  // Unticking the import sets kind 0. Otherwise the text goes to the name that belongs to the
  // chosen source, and the other source's name is not assigned.
  if (!import->isChecked()) {
    g.SetParamFileKind(0);
  } else if (const int src = CheckedIndex(source); src == 0) {
    g.SetParamFileKind(1);
    g.strIFName = S(file->text());
  } else if (src == 1) {
    g.SetParamFileKind(2);
    g.strPRName = S(file->text());
  }
  return true;
}

// ---------------------------------------------------------------------------
// Rescaling

CppTSRescaling::CppTSRescaling() : CPropertyPage(IDD, QStringLiteral("Rescaling")) {}

void CppTSRescaling::BuildControls() {
  auto* box = new QVBoxLayout(this);
  auto* frame = new QGroupBox(QStringLiteral("Rescaling"), this);
  auto* fl = new QVBoxLayout(frame);
  rescaling = new QButtonGroup(this);
  fl->addWidget(AddRadio(rescaling, frame, 1256, QStringLiteral("&No Rescaling")));
  fl->addWidget(AddRadio(rescaling, frame, 1129,
                         QStringLiteral("&Linear Transformation of Score:\nNewScore = SCALE x OldScore + Location")));
  fl->addWidget(AddRadio(rescaling, frame, 1131,
                         QStringLiteral("&Rescale so that the Sample Mean Score is LOCATION and the S.D is SCALE")));
  fl->addWidget(AddRadio(rescaling, frame, 1132,
                         QStringLiteral("Rescale so that the &Posterior Latent Distribution Mean is "
                                        "LOCATION\nand the S.D. is SCALE")));
  box->addWidget(frame);
  QLabel* label = NamedLabel(this, 1135, QStringLiteral("&Subtest LOCATION and SCALE Value:"));
  box->addWidget(label);
  grid = new CSheetGrid(this);
  label->setBuddy(grid);
  grid->setObjectName(QStringLiteral("1134"));
  box->addWidget(grid);
  connect(grid, &grid::CDataGrid::Change, this, [this](int r, int c) { OnGridChange(r, c); });
}

bool CppTSRescaling::OnInitDialog() {
  def_ = DocModel();
  load();
  return true;
}

bool CppTSRescaling::OnSetActive() {
  load();
  return true;
}

void CppTSRescaling::load() {
  if (!def_) return;
  const model::CCmdScore& s = def_->cmdScore;
  // A stored type that is not in the table matches no button and leaves the group as it was.
  for (int k = 0; k < 4; ++k)
    if (s.iRscType == kRscTypes[k]) SetCheckedIndex(rescaling, k);
  grid->SetColumns({{QString(), QStringLiteral("Label"), true, false, 110},
                    NumberColumn(QString(), QStringLiteral("LOCATION"), 90),
                    NumberColumn(QString(), QStringLiteral("SCALE"), 90)});
  // A subtest beyond the end of the stored arrays shows location 0 and scale 1, which leave scores
  // unchanged: 1 x 0.5 + 0 is still 0.5.
  for (int i = 0; i < def_->cmdGlobal.iNTest; ++i)
    grid->AppendRow({Q(def_->GetTestName(i)), FormatShort(model::GetChecked(s.arrLocation, i, 0.0f)),
                     FormatShort(model::GetChecked(s.arrScale, i, 1.0f))});
}

// Copies the edited value from its own row to the last. With five subtests, typing 500 in row 2
// fills rows 2, 3 and 4 and leaves 0 and 1, so differing values are best entered from the top
// down.
void CppTSRescaling::OnGridChange(int row, int column) {
  if (column != 1 && column != 2) return;
  // The number the cell begins with; none, or one beyond range, copies 0.
  const std::string text = grid->Text(row, column).toStdString();
  const double typed = model::ReadReal(text, {.in_range = true}).value;
  const QString value = FormatShort(static_cast<float>(typed));
  // Starts at the edited row itself, so the typed text is also replaced by its formatted number.
  for (int r = row; r < grid->RowCount(); ++r) grid->SetText(r, column, value);
}

bool CppTSRescaling::OnKillActive() {
  if (!def_) return true;
  grid->EndEdit();
  model::CCmdScore& s = def_->cmdScore;
  if (const int k = CheckedIndex(rescaling); k >= 0) {
    s.iRscType = kRscTypes[k];
    s.bWriteAlways = true;
  }
  const int n = std::min(def_->cmdGlobal.iNTest, grid->RowCount());
  // The arrays are lengthened with the same defaults that load() shows, so the indexing below
  // stays in range. Arrays that are already longer keep their extra entries.
  if (static_cast<int>(s.arrLocation.size()) < n) s.arrLocation.resize(static_cast<std::size_t>(n), 0.0f);
  if (static_cast<int>(s.arrScale.size()) < n) s.arrScale.resize(static_cast<std::size_t>(n), 1.0f);
  for (int i = 0; i < n; ++i) {
    def_->SetTestName(i, S(grid->Text(i, 0)));
    const float location = CellRealKept(grid->Text(i, 1), s.arrLocation[static_cast<std::size_t>(i)], FormatShort);
    const float scale = CellRealKept(grid->Text(i, 2), s.arrScale[static_cast<std::size_t>(i)], FormatShort);
    // The comparison needs the old values, so it comes before they are overwritten below. The
    // flags are raised by a change and not lowered here, so an earlier mark stays.
    if (location != s.arrLocation[static_cast<std::size_t>(i)]) s.bLocationGiven = true;
    if (scale != s.arrScale[static_cast<std::size_t>(i)]) s.bScaleGiven = true;
    s.arrLocation[static_cast<std::size_t>(i)] = location;
    s.arrScale[static_cast<std::size_t>(i)] = scale;
  }
  s.bWriteAlways = true;
  return true;
}

CpsSetupTS::CpsSetupTS() : CPropertySheet(QStringLiteral("Test Scoring")) {}
// As the pages are members, they leave the sheet before they are destroyed.
CpsSetupTS::~CpsSetupTS() { RemoveAllPages(); }

// The two pages do not depend on the model, so a repeated call finds them in place and adds
// nothing.
void CpsSetupTS::AddPages() {
  if (GetPageCount() > 0) return;
  AddPage(&general);
  AddPage(&rescaling);
}

}  // namespace kvq::sheets
