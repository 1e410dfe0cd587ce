/*
 * Edits the item label expression and the test or group names of the model, and moves labels
 * between the expression and text files. load and show_names fill the controls from the model;
 * store_names writes changed names back when the tab changes and before browsing, saving or OK.
 * ParseLabels expands the expression into expander_, where OnKillActive, OnOK and OnSave read the
 * result, so OnOK needs the current text to have been expanded before. loading_ marks changes made
 * by the code itself, and shown_tab_ tells which tab's names the grid holds.
 */
#include "sheets/gen_labels.h"
#include "platform/path_text.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>
#include <sstream>

#include "model/keyword_syntax.h"
#include "model/kvq_def.h"
#include "platform/file_services.h"
#include "sheets/doc_commands.h"
#include "sheets/page_fields.h"
#include "sheets/prompt.h"
#include "sheets/sheet_grid.h"

namespace kvq::sheets {

namespace {
const QStringList kLabelFilters = {QStringLiteral("Label Files (*.TXT)"),
                                   QStringLiteral("All Files (*.*)")};
}  // namespace

// Adds to lines without clearing it, and returns false if the file cannot be opened. Lines of
// nothing but white space are skipped, so they do not count as labels; other lines keep their
// blanks.
bool ReadLabelFile(QWidget* owner, const QString& path, QStringList& lines) {
  std::istringstream in;
  if (!platform::OpenFileForRead(owner, platform::PathString(path), in)) return false;
  std::string line;
  while (std::getline(in, line)) {
    // getline splits at the line feed, so CR LF line ends leave a carriage return behind.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t\r\f\v") == std::string::npos) continue;
    lines << Q(line);
  }
  return true;
}

namespace {
// Shared by the check in OnSave and by the write itself, so both name the same path and writer.
common::WriteRequest label_request(const QString& path, const std::string& writer) {
  common::WriteRequest request;
  request.path = platform::PathString(path);
  request.what = "the item labels";
  request.owner = writer;
  request.replace = true;  // the user was asked
  return request;
}
}  // namespace

bool WriteLabelFile(QWidget* owner, const QString& path, const std::vector<std::string>& labels,
                    const std::string& writer) {
  std::string bytes;
  // The last label gets a line end as well, so two labels give two complete lines.
  for (const std::string& label : labels) bytes += label + "\r\n";
  common::WriteRequest request = label_request(path, writer);
  request.bytes = bytes;
  return platform::WriteUserFile(owner, std::move(request));
}

CppGenLabel::CppGenLabel() : CPropertyPage(IDD, QStringLiteral("Labels")) {}

void CppGenLabel::BuildControls() {
  auto* grid_layout = new QGridLayout(this);
  auto* frame = new QGroupBox(QStringLiteral("&Item Labels"), this);
  frame->setObjectName(QStringLiteral("1062"));
  auto* fl = new QVBoxLayout(frame);
  expression = new QPlainTextEdit(frame);
  expression->setObjectName(QString::number(IDC_EXPRESSION));
  expression->setTabChangesFocus(true);
  fl->addWidget(expression);
  grid_layout->addWidget(frame, 0, 0);
  auto* right = new QVBoxLayout;
  tabs = new QTabBar(this);
  tabs->setObjectName(QString::number(IDC_TABS));
  grid = new CSheetGrid(this);
  grid->setObjectName(QString::number(IDC_GRID));
  right->addWidget(tabs);
  right->addWidget(grid);
  grid_layout->addLayout(right, 0, 1);
  auto* label = NamedLabel(this, 1063, QStringLiteral("Items Label File &Name:"));
  file = NamedEdit(this, IDC_FILE);
  label->setBuddy(file);
  grid_layout->addWidget(label, 1, 0, 1, 2);
  grid_layout->addWidget(file, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  QPushButton* browse = NamedButton(this, IDC_BROWSE, QStringLiteral("Browse&..."));
  QPushButton* import = NamedButton(this, IDC_IMPORT, QStringLiteral("I&mport"));
  QPushButton* save = NamedButton(this, IDC_SAVE, QStringLiteral("&Save"));
  buttons->addWidget(browse);
  buttons->addWidget(import);
  buttons->addWidget(save);
  buttons->addStretch();
  grid_layout->addLayout(buttons, 3, 0, 1, 2);
  connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(false); });
  connect(import, &QPushButton::clicked, this, [this] { OnImport(); });
  connect(save, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(expression, &QPlainTextEdit::textChanged, this, [this] {
    if (!loading_ && def_) def_->bDefaultLabels = false;
  });
  connect(tabs, &QTabBar::currentChanged, this, [this] {
    if (loading_) return;
    // currentChanged arrives when the new tab is already current. shown_tab_ still names the old
    // one here, so OnTabChanging stores the grid under the right heading before OnTabChanged moves
    // on.
    OnTabChanging();
    OnTabChanged();
  });
  connect(grid, &grid::CDataGrid::Change, this, [this] { grid_changed_ = true; });
  connect(grid, &grid::CDataGrid::DTLostFocus, this, [this] { grid->EndEdit(); });
}

bool CppGenLabel::OnInitDialog() {
  def_ = DocModel();
  build_tabs();
  load();
  return true;
}

// Rebuilds from the model at each activation, so a changed number of tests or groups shows, and
// the Group tab comes and goes with it.
bool CppGenLabel::OnSetActive() {
  build_tabs();
  load();
  return true;
}

void CppGenLabel::build_tabs() {
  // Tab changes emit currentChanged, whose handler would store and redraw a half-built page. As it
  // is skipped, shown_tab_ is set by hand below.
  loading_ = true;
  while (tabs->count() > 0) tabs->removeTab(0);
  tabs->addTab(QStringLiteral("Test"));
  if (def_ && def_->cmdInput.iNGroup >= 2) tabs->addTab(QStringLiteral("Group"));
  tabs->setCurrentIndex(0);
  shown_tab_ = tabs->currentIndex();
  loading_ = false;
}

void CppGenLabel::load() {
  if (!def_) return;
  loading_ = true;
  QString text = Q(def_->strLabels);
  model::NameVector tokens;
  model::BuildNameListValue(tokens, def_->cmdItems.arrINames);
  // Names stored with the items win over strLabels, which is shown when this list comes out empty.
  if (!tokens.empty()) {
    QStringList parts;
    for (const std::string& t : tokens) parts << Q(t);
    text = parts.join(QStringLiteral(",\n"));
  }
  expression->setPlainText(text);
  loading_ = false;
  show_names();
}

QString CppGenLabel::tab_text() const {
  return shown_tab_ >= 0 ? tabs->tabText(shown_tab_) : QString();
}

// The tabs are told apart by caption, so the texts here, in store_names and in build_tabs have to
// stay the same.
void CppGenLabel::show_names() {
  const QString tab = tab_text();
  grid->setEnabled(true);
  if (tab.compare(QLatin1String("Test"), Qt::CaseInsensitive) == 0) {
    const int n = def_->cmdGlobal.iNTest;
    grid->SetColumns({{QString(), QStringLiteral("NTest = %1").arg(n), true, false, 160}});
    grid->SetRowCount(n);
    for (int i = 0; i < n; ++i) grid->SetText(i, 0, Q(def_->GetTestName(i)));
  } else if (tab.compare(QLatin1String("Group"), Qt::CaseInsensitive) == 0) {
    const int n = def_->cmdInput.iNGroup;
    grid->SetColumns({{QString(), QStringLiteral("NGroup = %1").arg(n), true, false, 160}});
    grid->SetRowCount(n < 2 ? 0 : n);
    for (int i = 0; n >= 2 && i < n; ++i) grid->SetText(i, 0, Q(def_->GetGroupName(i)));
  } else {
    grid->SetColumns({{QString(), QStringLiteral("Labels"), true, false, 160}});
    grid->setEnabled(false);
  }
  // Cleared last, so that Change signals raised by the filling do not count as edits by the user.
  grid_changed_ = false;
}

void CppGenLabel::store_names() {
  if (!grid_changed_ || !def_) return;
  grid->EndEdit();
  const QString tab = tab_text();
  if (tab.compare(QLatin1String("Test"), Qt::CaseInsensitive) == 0) {
    // Model and grid may differ in length, and the shorter ends the loop: with 3 tests and 2 rows,
    // tests 0 and 1 are stored.
    for (int i = 0; i < def_->cmdGlobal.iNTest && i < grid->RowCount(); ++i)
      def_->SetTestName(i, S(grid->Text(i, 0)));
  } else if (tab.compare(QLatin1String("Group"), Qt::CaseInsensitive) == 0) {
    for (int i = 0; i < def_->cmdInput.iNGroup && i < grid->RowCount(); ++i)
      def_->SetGroupName(i, S(grid->Text(i, 0)));
  } else {
    grid->SetRowCount(0);
    grid->setEnabled(false);
  }
  grid_changed_ = false;
}

void CppGenLabel::OnTabChanging() {
  // Ending the edit has to come before store_names, which returns at once while grid_changed_ is
  // false.
  grid->EndEdit();
  store_names();
}

void CppGenLabel::OnTabChanged() {
  grid->EndEdit();
  shown_tab_ = tabs->currentIndex();
  if (def_) show_names();
}

// On success the labels stay in expander_ for later use; on failure the user sees the token and
// the reason.
bool CppGenLabel::ParseLabels() {
  if (expander_.Expand(S(expression->toPlainText()))) return true;
  std::string token, reason;
  expander_.GetErrorText(token, reason);
  Message(this, QStringLiteral("Label Error"),
          QStringLiteral("An Error was encountered while parsing the item labels:\n\n\"%1\"\n\n%2")
              .arg(Q(token), Q(reason)),
          Icon::Warning);
  return false;
}

bool CppGenLabel::OnKillActive() {
  if (!def_) return true;
  // The counts are compared after a successful expansion alone, so a parse error does not bring a
  // second message.
  if (ParseLabels() && expander_.GetCount() != def_->cmdInput.iNTotal) {
    Message(this, QStringLiteral("Mismatch number of items and item labels"),
            QStringLiteral("The total number of items are %1 and there are %2 item labels.\nOnly "
                           "the first %3 labels will be used.")
                .arg(def_->cmdInput.iNTotal)
                .arg(expander_.GetCount())
                .arg(def_->cmdInput.iNTotal),
            Icon::Warning);
  }
  // This page never refuses to be left.
  return true;
}

void CppGenLabel::OnOK() {
  if (!def_) return;
  store_names();
  def_->strLabels = S(expression->toPlainText());
  // Equal counts keep GetAt(i) inside the expanded list and give each item one label.
  if (expander_.GetCount() != def_->cmdInput.iNTotal) return;
  for (int i = 0; i < def_->cmdInput.iNTotal; ++i)
    model::SetChecked(def_->cmdItems.arrINames, i, expander_.GetAt(i));
}

// save_style picks the save dialog over the open dialog. An empty path means the user cancelled,
// and the name field stays as it was.
void CppGenLabel::OnBrowse(bool save_style) {
  store_names();
  const QString path = save_style ? SaveFileName(this, QString(), kLabelFilters)
                                  : OpenFileName(this, kLabelFilters, false);
  if (!path.isEmpty()) file->setText(platform::NameTextOfPath(path));
}

void CppGenLabel::OnImport() {
  if (file->text().isEmpty()) OnBrowse(false);
  if (file->text().isEmpty()) return;
  QStringList lines;
  if (!ReadLabelFile(this, DocFile().Resolve(file->text()), lines)) return;
  // Cleared by hand, because loading_ keeps the textChanged handler from doing so below. A failed
  // read has already returned and leaves the flag and the expression alone.
  if (def_) def_->bDefaultLabels = false;
  QString text;
  for (const QString& line : lines) text += line + QLatin1Char('\n');
  loading_ = true;
  expression->setPlainText(text);
  loading_ = false;
}

void CppGenLabel::OnSave() {
  store_names();
  if (file->text().isEmpty()) OnBrowse(true);
  const QString name = file->text();
  // A relative name is taken in the command file's folder; the name typed
  // is the name written. A file another window or job holds (the command
  // file, its data or keys), or a write-protected one, is refused before
  // anything is asked.
  const QString path = DocFile().WritePath(name);
  if (path.isEmpty()) return;
  const std::string writer = DocFile().Owner(role::kLabels);
  if (!platform::UserFileWritable(this, label_request(path, writer))) return;
  if (platform::FileExists(platform::PathString(path)) &&
      Message(this, QStringLiteral("File Exists"),
              QStringLiteral("The file \"%1\" already exists.\n\nDo you want to overwrite the file?")
                  .arg(name),
              Icon::Question, Buttons::YesNo) == Answer::No)
    return;
  // The labels are expanded before the file is touched: an expression that
  // does not expand leaves the old file as it was.
  if (!ParseLabels()) return;
  // Writes the expanded labels, one to a line, not the expression as typed.
  WriteLabelFile(this, path, expander_.listItems, writer);
}

}  // namespace kvq::sheets
