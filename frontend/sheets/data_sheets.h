// The Data menu's sheets: Examinee Data (General, Data File, Enter Data),
// Group-Level Data (General in group wording, the plain Data File page) and
// Item Keys (the answer, not-presented and omit keys). The pages edit the
// input description of the model of the command document that opens them;
// Enter Data and the key pages also read and write the raw data file and the
// key files.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "grid/data_grid.h"
#include "sheets/property_sheet.h"
#include "sheets/raw_lines.h"

class QButtonGroup;
class QHBoxLayout;
class QVBoxLayout;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CLineColEdit;
class CUpDown;

// A page of the data sheets: its controls carry their ids as object names.
class CDataPage : public CPropertyPage {
  Q_OBJECT

 public:
  using CPropertyPage::CPropertyPage;

  template <class T>
  T* Ctl(int id) const {
    return findChild<T*>(QString::number(id));
  }
  model::CKVQDef* Model() const { return model_; }

  // The "Courier New" 10-point font of the data columns.
  static QFont DataFont();
  // Makes a cell current and selects it, as a click on it does.
  static void MakeCurrent(grid::CDataGrid* grid, int row, int column);
  // Whether the grid lets the cell be edited: an editable column whose page
  // does not refuse the edit.
  static bool CanEdit(grid::CDataGrid* grid, int row, int column);

 protected:
  // Binds the model of the command document the sheet works for.
  void BindModel();
  QLabel* make_label(int id, const QString& text);
  QLineEdit* make_edit(int id);
  QPushButton* make_button(int id, const QString& text);
  // "Please enter an integer." for a text that is no integer in range; the
  // edit gets the focus.
  bool ReadInt(QLineEdit* edit, int low, int high, int& value);

  // A grid of the data pages: selections are single cells (a block of more
  // than one cell is refused), clicks select the cell clicked.
  grid::CDataGrid* MakeGrid(int id);
  // The rows the two file editors (Enter Data, the key pages) share: the
  // possible codes, the file name with Open and Save (1213, 1060), the
  // records per case shown only (1230, 1228, 1229), and below the grid the
  // field's length and the caret column (1216, 1217, 1203, 1206), which
  // follow the grid; length(row, column) gives the field's width shown.
  void AddCodesRow(QVBoxLayout* layout, int label_id, const QString& label, int edit_id);
  void AddFileRow(QVBoxLayout* layout, int label_id, const QString& label, int edit_id,
                  const QString& open_text);
  void AddRecordsRow(QVBoxLayout* layout, const QString& label);
  QHBoxLayout* AddIndicators(QVBoxLayout* layout, grid::CDataGrid* grid,
                             std::function<QString(int, int)> length);
  // The grid stops reaching the page: its rows and events are cut off before
  // the records the page owns go (the grid, a child, outlives the page's
  // members).
  void DetachGrid(grid::CDataGrid* grid);
  // The response codes, then the not-presented and the omit code.
  QString PossibleCodes() const;

  model::CKVQDef* model_ = nullptr;
};

// ---------------------------------------------------------------------------
// General page (examinee and group wording)

class CppEDGeneral : public CDataPage {
  Q_OBJECT

 public:
  enum : int {
    IDD = 150,
    IDC_ID_LABEL = 1261,
    IDC_ID_CHARS = 1136,
    IDC_SPIN_ID = 1137,
    IDC_SAMPLES_BOX = 1163,
    IDC_USE_ALL = 1257,
    IDC_SAMPLE_CHOICE = 1138,
    IDC_TAKE_CHOICE = 1139,
    IDC_SAMPLE_LABEL = 1164,
    IDC_SAMPLE = 1140,
    IDC_SPIN_SAMPLE = 1142,
    IDC_TAKE_LABEL = 1165,
    IDC_TAKE = 1141,
    IDC_SPIN_TAKE = 1143,
    IDC_WEIGHTS = 1160,
    IDC_PERSONAL = 1162,
    IDC_EXTERNAL = 1161,
  };

  CppEDGeneral();

  int wording = 2;  // 0 examinee, 1 group; set by the sheet

  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;

  // The handlers (the controls call them; tests may too).
  void OnUseChoice();
  void OnSampleKillFocus();
  void OnTakeKillFocus();

  int UseChoice() const { return use_; }
  int SampleValue() const { return sample_; }
  int TakeValue() const { return take_; }

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void SetupSpins();
  void SetWording();
  bool TransferData(bool save);
  void EnableSampleTake();
  void EnableSample(bool enable, bool blank);
  void EnableTake(bool enable, bool blank);

  int id_chars_ = 0;
  int use_ = -1;
  int sample_ = 0, take_ = 0;
  bool weights_ = false, external_ = false, personal_ = false;
  QButtonGroup* use_group_ = nullptr;
};

// ---------------------------------------------------------------------------
// Examinee Data File page

class CppEDDataFile : public CDataPage {
  Q_OBJECT

 public:
  enum : int {
    IDD = 151,
    IDC_NAME_LABEL = 1193,
    IDC_FILE_NAME = 1166,
    IDC_BROWSE = 1061,
    IDC_SHOW_DATA = 1208,
    IDC_PREVIEW = 1168,
    IDC_LINE_LABEL = 1204,
    IDC_LINE_VALUE = 1205,
    IDC_COL_LABEL = 1203,
    IDC_COL_VALUE = 1206,
    IDC_FREE_COLUMN = 1169,
    IDC_FIXED_COLUMN = 1170,
    IDC_RECORDS_LABEL = 1230,
    IDC_RECORDS = 1228,
    IDC_SPIN_RECORDS = 1229,
    IDC_FIELD_GRID = 1227,
    IDC_SET_FIELDS = 1224,
    IDC_SET_FORMAT = 1225,
    IDC_FORMAT_LABEL = 1231,
    IDC_FORMAT = 1192,
  };
  // Grid columns.
  enum : int { kLeftName = 0, kLeftFirst, kLeftLast, kSpacer, kRightName, kRightFirst,
               kRightLast, kPrecision, kColumns };
  static constexpr int kPreviewLimit = 100;

  CppEDDataFile();
  ~CppEDDataFile() override;

  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;

  void OnBrowse();
  void OnShowData();
  void OnSetFields();
  void OnSetFormat();
  void OnFormatRadio();
  void OnChangeFileName();
  void OnChangeRecordsPerCase();

  bool ValidateFields();
  bool IsFieldCellEnabled(int row, int column) const;
  grid::CDataGrid* Grid() const { return grid_; }
  // The grid's cell as text and as the integer read from it (0 when empty).
  QString Cell(int row, int column) const;
  int CellInt(int row, int column) const;
  void SetCell(int row, int column, const QString& text);
  int GridRows() const;

  // The piece of the format statement for one field: kind 'A', 'I' or 'F'.
  static std::string AppendFieldFormat(char kind, int first, int last, int precision, int& p);

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  // The steps of ValidateFields.
  bool ValidateLeftFields();
  bool ValidateWeightField();
  bool ValidateAbilityFields();
  bool ValidateResponseFields();
  bool TransferData(bool save);
  void SetupFieldGrid();
  void LoadFieldGrid();
  void SaveFieldGrid();
  void EnableFixedFormatControls();
  void ShowInCommandData();
  bool ConfirmOverwrite();
  bool ValidateColumnOrder(int first, int last, const QString& field);
  bool Fail(const QString& title, const QString& text, int row, int column);
  // Missing-column checks of one field; true when it passes.
  bool CheckPair(int row, int first_col, const QString& field, bool question_none,
                 const QString& none_title, const QString& none_text, bool* answered_no);
  bool ReadPage();
  bool HasRawData() const;

  QString file_name_;
  int column_choice_ = -1;
  int records_ = 1;
  QString format_;
  bool name_changed_ = false;
  bool grid_ready_ = false;
  int group_rows_ = 0;
  grid::CDataGrid* grid_ = nullptr;
  CLineColEdit* preview_ = nullptr;
  QButtonGroup* column_group_ = nullptr;
};

// ---------------------------------------------------------------------------
// Group-level Data File page

class CppGDDataFile : public CDataPage {
  Q_OBJECT

 public:
  enum : int {
    IDD = 162,
    IDC_NAME_LABEL = 1193,
    IDC_FILE_NAME = 1166,
    IDC_BROWSE = 1061,
    IDC_SHOW_DATA = 1208,
    IDC_PREVIEW = 1168,
    IDC_LINE_LABEL = 1204,
    IDC_LINE_VALUE = 1205,
    IDC_COL_LABEL = 1203,
    IDC_COL_VALUE = 1206,
    IDC_FORMAT_LABEL = 1231,
    IDC_FORMAT = 1192,
  };

  CppGDDataFile();

  bool OnSetActive() override;
  bool OnKillActive() override;

  void OnBrowse();
  void OnShowData();
  void OnChangeFileName();

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  bool TransferData(bool save);
  bool name_changed_ = false;
  CLineColEdit* preview_ = nullptr;
};

// ---------------------------------------------------------------------------
// Enter Data page: the raw data editor

class CppEDEnterData : public CDataPage {
  Q_OBJECT

 public:
  enum : int {
    IDD = 153,
    IDC_CODES_LABEL = 1044,
    IDC_CODES = 1036,
    IDC_NAME_LABEL = 1215,
    IDC_FILE_NAME = 1211,
    IDC_OPEN = 1213,
    IDC_SAVE = 1060,
    IDC_RECORDS_LABEL = 1230,
    IDC_RECORDS = 1228,
    IDC_SPIN_RECORDS = 1229,
    IDC_GRID = 1209,
    IDC_LENGTH_LABEL = 1216,
    IDC_LENGTH_VALUE = 1217,
    IDC_COL_LABEL = 1203,
    IDC_COL_VALUE = 1206,
    IDC_APPEND = 1221,
    IDC_INSERT = 1219,
    IDC_DELETE = 1220,
  };

  CppEDEnterData();
  ~CppEDEnterData() override;

  bool OnSetActive() override;
  bool OnKillActive() override;
  bool OnApply() override;

  void OnOpen();
  bool OnSave();
  void OnAppend();
  void OnInsert();
  void OnDelete();
  void OnChangeFileName();

  // Unsaved edits of a raw data file are asked about (the document closes,
  // the page is left); false when the user keeps them unsaved after a failed
  // save.
  bool PromptSaveChanges();
  bool IsDataModified() const { return modified_; }
  const RawLines& Lines() const { return lines_; }
  int KeyLines() const { return key_lines_; }
  grid::CDataGrid* Grid() const { return grid_; }
  // The grid column of each field (-1 without one).
  int CaseIdColumn() const { return col_case_id_; }
  int ResponseColumn() const { return col_response_; }

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  struct Field {
    int first = 0, last = 0;
  };
  void SetupGrid();
  // The grid's virtual rows: one per record line below the key lines.
  void ShowRows();
  void FillRow(int row, QVariantList& values) const;
  void OnBeforeBeginEdit(int row, int column, bool& cancel);
  void OnChange(int row, int column);
  bool TransferData(bool save);
  bool LoadRawData();
  void EnableEditing();
  bool HasRawData() const;
  // The field under a grid column for a row's record; first 0 when none.
  Field FieldOf(int row, int column) const;
  int FieldWidthOf(int row, int column) const;
  int Rows() const { return std::max(lines_.size() - key_lines_, 0); }
  int SelectedRow() const;

  RawLines lines_;
  int key_lines_ = 0;
  int records_ = 1;
  bool modified_ = false;
  QString codes_;
  // Grid columns of the fields.
  int col_case_id_ = -1, col_form_ = -1, col_weight_ = -1, col_ext_ = -1, col_se_ = -1,
      col_response_ = -1, col_group_ = -1;
  std::vector<int> col_groups_;  // per subtest, with group-specific subtests
  std::vector<int> column_kind_;  // what each grid column shows
  grid::CDataGrid* grid_ = nullptr;
};

// ---------------------------------------------------------------------------
// Item Keys page

class CppIKItemKeys : public CDataPage {
  Q_OBJECT

 public:
  enum : int {
    IDD = 156,
    IDC_GRID = 1235,
    IDC_CODES_LABEL = 1044,
    IDC_CODES = 1239,
    IDC_NAME_LABEL = 1237,
    IDC_FILE_NAME = 1238,
    IDC_OPEN = 1213,
    IDC_SAVE = 1060,
    IDC_RECORDS_LABEL = 1230,
    IDC_RECORDS = 1228,
    IDC_SPIN_RECORDS = 1229,
    IDC_LENGTH_LABEL = 1216,
    IDC_LENGTH_VALUE = 1217,
    IDC_COL_LABEL = 1203,
    IDC_COL_VALUE = 1206,
  };

  CppIKItemKeys(int kind, const QString& title);
  ~CppIKItemKeys() override;

  int Kind() const { return kind_; }
  bool OnSetActive() override;
  bool OnKillActive() override;

  void OnOpen();
  bool OnSave();
  void OnChangeFileName();
  // Asks about unsaved key edits; Yes saves. False when the edits stay
  // unsaved after a failed save (they are kept).
  bool PromptSaveChanges();
  bool IsKeyModified() const { return modified_; }
  const std::vector<std::string>& Lines() const { return lines_; }
  grid::CDataGrid* Grid() const { return grid_; }

  std::string GetKeyFileName() const;
  void SetKeyFileName(const std::string& name);
  // The key's name in messages ("Answer Key").
  QString KeyName() const;

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void SetupGrid();
  bool TransferData(bool save);
  void LoadGrid();
  // The cells of the grid from the lines.
  void ShowLines();
  // The key characters of a line: its record's Response String columns.
  QString FieldText(int row) const;
  void OnBeforeBeginEdit(int row, int column, bool& cancel);
  void OnChange(int row, int column);
  void ReadKeyFile(int skip, int n);
  bool CheckFileConflict();
  int RecordOf(int row) const { return records_ > 0 ? row % records_ : 0; }
  int WidthOf(int record) const;

  int kind_;
  int records_ = 1;
  bool modified_ = false;
  QString codes_;
  std::vector<std::string> lines_;
  // What was known of the key file when its lines were read (its save
  // writes over it only as read whole).
  common::FileStamp key_stamp_;
  std::vector<int> widths_;
  grid::CDataGrid* grid_ = nullptr;
};

// ---------------------------------------------------------------------------
// The sheets

class CpsDataED : public CPropertySheet {
  Q_OBJECT

 public:
  explicit CpsDataED(const QString& caption = QStringLiteral("Examinee Data"),
                     QWidget* parent = nullptr);
  ~CpsDataED() override;
  CppEDGeneral& General() { return general_; }
  CppEDDataFile& DataFile() { return data_file_; }
  CppEDEnterData& EnterData() { return enter_data_; }
  void AddPages() override;

 private:
  CppEDGeneral general_;
  CppEDDataFile data_file_;
  CppEDEnterData enter_data_;
};

class CpsDataGD : public CPropertySheet {
  Q_OBJECT

 public:
  explicit CpsDataGD(const QString& caption = QStringLiteral("Group-Level Data"),
                     QWidget* parent = nullptr);
  ~CpsDataGD() override;
  CppEDGeneral& General() { return general_; }
  CppGDDataFile& DataFile() { return data_file_; }
  void AddPages() override;

 private:
  CppEDGeneral general_;
  CppGDDataFile data_file_;
};

class CpsDataIK : public CPropertySheet {
  Q_OBJECT

 public:
  explicit CpsDataIK(const QString& caption = QStringLiteral("Item Keys"),
                     QWidget* parent = nullptr);
  ~CpsDataIK() override;
  CppIKItemKeys& Page(int kind) { return *pages_[static_cast<std::size_t>(kind)]; }
  void AddPages() override;

 private:
  std::array<std::unique_ptr<CppIKItemKeys>, 3> pages_;
};

// Puts a cell's text into the field in columns first to last of a record
// line: the text is cut or filled with blanks to the field's width, so the
// later fields of the line never move. True when the line changed.
bool PutField(std::string& line, int first, int last, const QString& text);

// Registers the three Data menu commands with the command document's menu.
void RegisterDataSheets();

}  // namespace kvq::sheets
