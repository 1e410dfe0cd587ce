// The "Settings" sheet of the Options menu: General (how the windows open),
// Editor (tab key, tab width and font per file type) and Server (hidden run
// windows, several command files). Its pages read the settings groups from
// the settings file when they are created and write them at OK or Apply.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>

#include "sheets/property_sheet.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTabBar;

namespace kvq::sheets {

struct GeneralSettings {
  int appPlacement = 2;    // AppWin Placement: 1 maximized, 2 centred, 3 saved
  int childPlacement = 1;  // ChildWin Placement: 1 maximized, 2 centred, else as created
  bool openLastDoc = true;
};

struct ServerSettings {
  bool hideConsole[3] = {false, false, false};
  bool openMultipleCmd = false;
};

struct EditorTypeRecord {
  QString type;
  bool autoSaveOnClose = false;
  bool useTab = false;
  int tabWidth = 4;
  QString face = QStringLiteral("Courier New");
  int size = 11;
};

// The settings groups as the sheet's pages see them. Each Read re-reads its
// groups from the settings file; each Write stores into the groups and writes
// them to the file.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual GeneralSettings ReadGeneral() = 0;
  virtual bool WriteGeneral(const GeneralSettings& values) = 0;
  virtual ServerSettings ReadServer() = 0;
  virtual bool WriteServer(const ServerSettings& values) = 0;
  // The file types in their order ("*" last) and each type's record.
  virtual QStringList EditorTypes() = 0;
  virtual std::map<QString, EditorTypeRecord> ReadEditor() = 0;
  virtual bool WriteEditor(const std::map<QString, EditorTypeRecord>& records) = 0;
};

class CppSettingGeneral : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDC_APP_MAX = 1065, IDC_APP_CENTER = 1066, IDC_DOC_MAX = 1058,
                       IDC_DOC_CENTER = 1059, IDC_OPEN_LAST = 1067, IDC_APP_RESTORE = 1070;
  explicit CppSettingGeneral(SettingsStore& store);
  QCheckBox* Box(int control_id) const;
  bool OnApply() override;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void exclusive(int checked_id);
  SettingsStore& store_;
  GeneralSettings values_;
  std::map<int, QCheckBox*> boxes_;
};

class CppSettingServer : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDC_HIDE1 = 1055, IDC_HIDE2 = 1068, IDC_HIDE3 = 1069,
                       IDC_MULTIPLE = 1071;
  explicit CppSettingServer(SettingsStore& store);
  QCheckBox* Box(int control_id) const;
  bool OnApply() override;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  SettingsStore& store_;
  std::map<int, QCheckBox*> boxes_;
};

class CppSettingEditor : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDC_TABS = 1294, IDC_INSERT_TABS = 1062, IDC_INSERT_SPACES = 1063,
                       IDC_TAB_WIDTH = 1290, IDC_TAB_SPIN = 1064, IDC_FONT_TEXT = 1072,
                       IDC_FONT_CHANGE = 1054;
  explicit CppSettingEditor(SettingsStore& store);
  bool OnApply() override;

  QTabBar* Tabs() const { return tabs_; }
  QLineEdit* TabWidthEdit() const { return width_; }
  QLabel* FontText() const { return font_text_; }
  QRadioButton* InsertTabs() const { return insert_tabs_; }
  QRadioButton* InsertSpaces() const { return insert_spaces_; }
  // "&Change...": the font dialog (fixed-pitch fonts).
  void OnChangeFont();
  const std::map<QString, EditorTypeRecord>& Records() const { return map_; }

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  QString tab_key(int index) const;
  void load_tab();
  void store_tab();
  void show_record();
  SettingsStore& store_;
  QStringList types_;
  std::map<QString, EditorTypeRecord> map_;
  EditorTypeRecord working_;
  int current_tab_ = -1;
  bool loading_ = false;
  QTabBar* tabs_ = nullptr;
  QRadioButton* insert_tabs_ = nullptr;
  QRadioButton* insert_spaces_ = nullptr;
  QLineEdit* width_ = nullptr;
  QLabel* font_text_ = nullptr;
};

class CpsOptionSettings : public CPropertySheet {
  Q_OBJECT

 public:
  explicit CpsOptionSettings(SettingsStore& store, QWidget* parent = nullptr);
  ~CpsOptionSettings() override;
  CppSettingGeneral& General() { return general_; }
  CppSettingEditor& Editor() { return editor_; }
  CppSettingServer& Server() { return server_; }

 protected:
  void AddPages() override;

 private:
  CppSettingGeneral general_;
  CppSettingEditor editor_;
  CppSettingServer server_;
};

}  // namespace kvq::sheets
