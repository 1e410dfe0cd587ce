/*
 * Builds the General, Server and Editor pages and moves values between their controls and a
 * SettingsStore held by reference, which must outlive the sheet. On each page BuildControls has to
 * run first; OnInitDialog then fills the controls and OnApply writes them back. General and Server
 * map check boxes straight to values. Editor shows one record at a time: map_ holds the records of
 * the file types, working_ the one on show, and a tab change stores the old record before it loads
 * the new one. Edits reach the store only in OnApply.
 */
#include "sheets/option_settings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "sheets/prompt.h"
#include "model/text_number.h"

namespace kvq::sheets {

namespace {

// The box is created without a parent and gets one from addWidget, as the layouts passed in are
// already set on a group box. The widget tree owns it; the map keeps a plain pointer.
QCheckBox* add_box(std::map<int, QCheckBox*>& boxes, QLayout* layout, int id,
                   const QString& text) {
  auto* box = new QCheckBox(text);
  box->setObjectName(QString::number(id));
  layout->addWidget(box);
  boxes[id] = box;
  return box;
}

// The box of a control id, nullptr when the page has none.
QCheckBox* find_box(const std::map<int, QCheckBox*>& boxes, int id) {
  const auto it = boxes.find(id);
  return it == boxes.end() ? nullptr : it->second;
}

}  // namespace

// ---------------------------------------------------------------------------
// General

CppSettingGeneral::CppSettingGeneral(SettingsStore& store)
    : CPropertyPage(158, tr("General")), store_(store) {}

QCheckBox* CppSettingGeneral::Box(int control_id) const {
  return find_box(boxes_, control_id);
}

void CppSettingGeneral::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  const auto frame = [&](const QString& title) {
    auto* box = new QGroupBox(title, this);
    box->setLayout(new QVBoxLayout);
    layout->addWidget(box);
    return box->layout();
  };
  QLayout* app = frame(tr(" Application Window "));
  add_box(boxes_, app, IDC_APP_MAX, tr("&Maximize application window on start"));
  add_box(boxes_, app, IDC_APP_CENTER, tr("&Center application window on start"));
  QLayout* docs = frame(tr(" Document Windows "));
  add_box(boxes_, docs, IDC_DOC_MAX, tr("Ma&ximize document window when open"));
  add_box(boxes_, docs, IDC_DOC_CENTER, tr("C&enter document window when open"));
  QLayout* start = frame(tr(" When Application Start "));
  add_box(boxes_, start, IDC_OPEN_LAST, tr("&Open last active document on start"));
  add_box(boxes_, start, IDC_APP_RESTORE, tr("&Restore using the last closed size/position"));
  layout->addStretch(1);
  for (const auto& [box_id, box] : boxes_) {
    const int cid = box_id;
    // clicked is not emitted for setChecked, so loading the page doesn't mark it as modified, and
    // the clearing done in exclusive doesn't come back here.
    connect(box, &QCheckBox::clicked, this, [this, cid](bool checked) {
      if (checked) exclusive(cid);
      SetModified();
    });
  }
}

// Works like a radio group that may also be empty: ticking a box clears the others of its group.
// The restore box sits in the third frame but competes with the two application window boxes.
// IDC_OPEN_LAST is in neither group, so ticking it leaves the rest alone.
void CppSettingGeneral::exclusive(int checked_id) {
  static const std::vector<int> app = {IDC_APP_MAX, IDC_APP_CENTER, IDC_APP_RESTORE};
  static const std::vector<int> doc = {IDC_DOC_MAX, IDC_DOC_CENTER};
  for (const auto* group : {&app, &doc}) {
    if (std::find(group->begin(), group->end(), checked_id) == group->end()) continue;
    for (int other : *group)
      if (other != checked_id) boxes_[other]->setChecked(false);
  }
}

bool CppSettingGeneral::OnInitDialog() {
  values_ = store_.ReadGeneral();
  // A placement outside 1 to 3 ticks none of the three boxes and is written back as 0 unless the
  // user ticks one.
  boxes_[IDC_APP_MAX]->setChecked(values_.appPlacement == 1);
  boxes_[IDC_APP_CENTER]->setChecked(values_.appPlacement == 2);
  boxes_[IDC_APP_RESTORE]->setChecked(values_.appPlacement == 3);
  boxes_[IDC_DOC_MAX]->setChecked(values_.childPlacement == 1);
  // Values other than 0 and 1 count as centred: a stored 5 ticks this box, and OnApply writes it
  // back as 2.
  boxes_[IDC_DOC_CENTER]->setChecked(values_.childPlacement != 0 && values_.childPlacement != 1);
  boxes_[IDC_OPEN_LAST]->setChecked(values_.openLastDoc);
  return true;
}

bool CppSettingGeneral::OnApply() {
  values_.appPlacement = boxes_[IDC_APP_MAX]->isChecked()       ? 1
                         : boxes_[IDC_APP_CENTER]->isChecked()  ? 2
                         : boxes_[IDC_APP_RESTORE]->isChecked() ? 3
                                                                : 0;
  values_.childPlacement = boxes_[IDC_DOC_MAX]->isChecked()      ? 1
                           : boxes_[IDC_DOC_CENTER]->isChecked() ? 2
                                                                 : 0;
  values_.openLastDoc = boxes_[IDC_OPEN_LAST]->isChecked();
  store_.WriteGeneral(values_);
  return true;
}

// ---------------------------------------------------------------------------
// Server

CppSettingServer::CppSettingServer(SettingsStore& store)
    : CPropertyPage(157, tr("Server")), store_(store) {}

QCheckBox* CppSettingServer::Box(int control_id) const {
  return find_box(boxes_, control_id);
}

void CppSettingServer::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  auto* hide = new QGroupBox(tr("Hide Run Windows"), this);
  hide->setLayout(new QVBoxLayout);
  add_box(boxes_, hide->layout(), IDC_HIDE1, tr("Classical Statistics (Phase &1)"));
  add_box(boxes_, hide->layout(), IDC_HIDE2, tr("Calibration (Phase &2)"));
  add_box(boxes_, hide->layout(), IDC_HIDE3, tr("Scoring (Phase &3)"));
  auto* command = new QGroupBox(tr("Command File"), this);
  command->setLayout(new QVBoxLayout);
  add_box(boxes_, command->layout(), IDC_MULTIPLE,
          tr("Allow multiple command file (.KVQ) to be opened"));
  layout->addWidget(hide);
  layout->addWidget(command);
  layout->addStretch(1);
  for (const auto& [box_id, box] : boxes_)
    connect(box, &QCheckBox::clicked, this, [this] { SetModified(); });
}

bool CppSettingServer::OnInitDialog() {
  const ServerSettings values = store_.ReadServer();
  boxes_[IDC_HIDE1]->setChecked(values.hideConsole[0]);
  boxes_[IDC_HIDE2]->setChecked(values.hideConsole[1]);
  boxes_[IDC_HIDE3]->setChecked(values.hideConsole[2]);
  boxes_[IDC_MULTIPLE]->setChecked(values.openMultipleCmd);
  return true;
}

bool CppSettingServer::OnApply() {
  // Starts from a fresh struct, not from the values read, which works because the four boxes cover
  // all its fields. A field added to ServerSettings without a box would be written as its default.
  ServerSettings values;
  values.hideConsole[0] = boxes_[IDC_HIDE1]->isChecked();
  values.hideConsole[1] = boxes_[IDC_HIDE2]->isChecked();
  values.hideConsole[2] = boxes_[IDC_HIDE3]->isChecked();
  values.openMultipleCmd = boxes_[IDC_MULTIPLE]->isChecked();
  store_.WriteServer(values);
  return true;
}

// ---------------------------------------------------------------------------
// Editor

CppSettingEditor::CppSettingEditor(SettingsStore& store)
    : CPropertyPage(165, tr("Editor")), store_(store) {}

void CppSettingEditor::BuildControls() {
  auto* layout = new QVBoxLayout(this);
  tabs_ = new QTabBar(this);
  tabs_->setObjectName(QString::number(IDC_TABS));
  layout->addWidget(tabs_);
  auto* keys = new QGroupBox(tr(" When tabs key is pressed"), this);
  auto* keys_layout = new QVBoxLayout(keys);
  insert_tabs_ = new QRadioButton(tr("Insert &tabs"), keys);
  insert_tabs_->setObjectName(QString::number(IDC_INSERT_TABS));
  insert_spaces_ = new QRadioButton(tr("Insert &spaces"), keys);
  insert_spaces_->setObjectName(QString::number(IDC_INSERT_SPACES));
  keys_layout->addWidget(insert_tabs_);
  keys_layout->addWidget(insert_spaces_);
  auto* width_row = new QHBoxLayout;
  auto* width_label = new QLabel(tr("Tab &width:"), keys);
  width_ = new QLineEdit(keys);
  width_->setObjectName(QString::number(IDC_TAB_WIDTH));
  width_->setMaximumWidth(60);
  width_label->setBuddy(width_);
  width_row->addWidget(width_label);
  width_row->addWidget(width_);
  for (int step : {1, -1}) {
    auto* arrow = new QToolButton(keys);
    arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
    connect(arrow, &QToolButton::clicked, this, [this, step] {
      // In long long: a width typed beyond int's range reads as INT_MAX.
      const long long width =
          model::ReadInt(width_->text().toStdString(), model::kLeadingNumber).value;
      // The clamp comes after the step, so 16 stays 16 on the up arrow and a typed 40 becomes 16
      // on either arrow.
      width_->setText(QString::number(std::clamp(width + step, 1LL, 16LL)));
    });
    width_row->addWidget(arrow);
  }
  width_row->addStretch(1);
  keys_layout->addLayout(width_row);
  layout->addWidget(keys);
  auto* fonts = new QGroupBox(tr(" Fonts "), this);
  auto* fonts_layout = new QHBoxLayout(fonts);
  font_text_ = new QLabel(fonts);
  font_text_->setObjectName(QString::number(IDC_FONT_TEXT));
  auto* change = new QPushButton(tr("&Change..."), fonts);
  change->setObjectName(QString::number(IDC_FONT_CHANGE));
  fonts_layout->addWidget(font_text_, 1);
  fonts_layout->addWidget(change);
  layout->addWidget(fonts);
  layout->addStretch(1);
  connect(change, &QPushButton::clicked, this, &CppSettingEditor::OnChangeFont);
  connect(insert_tabs_, &QRadioButton::clicked, this, [this] { SetModified(); });
  connect(insert_spaces_, &QRadioButton::clicked, this, [this] { SetModified(); });
  // Unlike clicked, textChanged is also emitted for setText, so loading_ keeps show_record from
  // marking the page as modified.
  connect(width_, &QLineEdit::textChanged, this, [this] {
    if (!loading_) SetModified();
  });
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
    if (loading_) return;
    // current_tab_ still names the tab being left, and store_tab files the controls under it.
    // Setting the new index first would save the old tab's values as the new type's record.
    store_tab();
    current_tab_ = index;
    load_tab();
    SetModified();
  });
}

// Turns a tab's caption back into the type's key in map_, reversing the renaming in OnInitDialog:
// "Default" gives "*", other captions are the key itself. Both places use the same untranslated
// literal; translating just one would break the match.
QString CppSettingEditor::tab_key(int index) const {
  const QString text = tabs_->tabText(index);
  return text == QLatin1String("Default") ? QStringLiteral("*") : text;
}

bool CppSettingEditor::OnInitDialog() {
  // Removing and adding tabs makes the tab bar emit currentChanged. Without the flag its handler
  // would store and load records while the tab row is half built.
  loading_ = true;
  types_ = store_.EditorTypes();
  map_ = store_.ReadEditor();
  while (tabs_->count()) tabs_->removeTab(0);
  for (const QString& type : types_)
    tabs_->addTab(type == QLatin1String("*") ? QStringLiteral("Default") : type);
  current_tab_ = tabs_->count() ? 0 : -1;
  tabs_->setCurrentIndex(current_tab_);
  loading_ = false;
  load_tab();
  return true;
}

void CppSettingEditor::load_tab() {
  if (current_tab_ < 0) return;
  const auto it = map_.find(tab_key(current_tab_));
  // working_ is a copy, so changes to it don't touch map_ until store_tab. A type without a record
  // leaves working_ as it was.
  if (it != map_.end()) working_ = it->second;
  show_record();
}

void CppSettingEditor::show_record() {
  loading_ = true;
  insert_tabs_->setChecked(working_.useTab);
  // The two radio buttons share a parent and so exclude each other. Qt ignores setChecked(false)
  // on the checked one of such a pair; it is cleared by setting the other to true, so both calls
  // are needed.
  insert_spaces_->setChecked(!working_.useTab);
  width_->setText(QString::number(working_.tabWidth));
  font_text_->setText(QStringLiteral("%1, %2 pt").arg(working_.face).arg(working_.size));
  loading_ = false;
}

// Reads the controls into working_ and files it in map_ under the current tab's key. Face and size
// are not read here, since the label only displays them and OnChangeFont updates working_ itself.
void CppSettingEditor::store_tab() {
  if (current_tab_ < 0) return;
  working_.useTab = insert_tabs_->isChecked();
  working_.tabWidth = model::ReadInt(width_->text().toStdString(), model::kLeadingNumber).value;
  const QString key = tab_key(current_tab_);
  working_.type = key;
  map_[key] = working_;
}

void CppSettingEditor::OnChangeFont() {
  QFont initial(working_.face);
  initial.setPointSize(working_.size);
  const std::optional<QFont> font = ChooseFont(this, initial, true);
  if (!font) return;
  if (font->family() != working_.face) {
    working_.face = font->family();
    SetModified();
  }
  // pointSize gives -1 for a font whose size is set in pixels; the old size is kept then.
  if (font->pointSize() > 0 && font->pointSize() != working_.size) {
    working_.size = font->pointSize();
    SetModified();
  }
  // show_record rewrites the whole page from working_, so the tab choice and width are read first.
  // With 4 in the record and 8 typed, changing the font would otherwise put the edit back to 4.
  working_.useTab = insert_tabs_->isChecked();
  working_.tabWidth = model::ReadInt(width_->text().toStdString(), model::kLeadingNumber).value;
  show_record();
}

bool CppSettingEditor::OnApply() {
  // map_ otherwise takes over the controls only at a tab change, so without this call edits on the
  // tab in view would not be written.
  store_tab();
  store_.WriteEditor(map_);
  return true;
}

// ---------------------------------------------------------------------------
// The sheet

CpsOptionSettings::CpsOptionSettings(SettingsStore& store, QWidget* parent)
    : CPropertySheet(tr("Settings"), parent), general_(store), editor_(store), server_(store) {}

// The pages are members and are destroyed before the base class part, so the sheet has to let go
// of them while they still exist.
CpsOptionSettings::~CpsOptionSettings() { RemoveAllPages(); }

void CpsOptionSettings::AddPages() {
  if (GetPageCount() > 0) return;
  AddPage(&general_);
  AddPage(&editor_);
  AddPage(&server_);
}

}  // namespace kvq::sheets
