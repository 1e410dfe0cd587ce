// "Calibration Prior Latent Distribution": the quadrature points and weights
// of the >QUAD records. The plain form shows one list, a column pair per
// test or a column pair per group; the tabbed form (several tests, several
// groups, IDIST 1) one tab per test with a column pair per group. Both work
// on a copy of the records and store it only when every shown pair of
// weights sums to 1.
#pragma once

#include <QDialog>

#include <vector>

#include "grid/data_grid.h"
#include "model/cmd_priors.h"
#include "sheets/doc_commands.h"

class QLabel;
class QTabBar;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CCalibPriorBase : public QDialog {
  Q_OBJECT

 public:
  static constexpr int IDC_GRID = 1278, IDC_TAB = 1266, IDC_TEXT = 1015;

  grid::CDataGrid* Grid() const { return grid_; }
  QString Instruction() const;
  // The working copy of the >QUAD records.
  const std::vector<model::CCmdQuad>& Quads() const { return quads_; }
  bool ShiftFlag() const { return shift_; }

  // The command document the next showing works for.
  void SetCommandFile(const CommandFile& file) { file_ = file; }

  virtual bool OnInitDialog() = 0;
  virtual bool PressOK() = 0;
  int DoModal();

 protected:
  CCalibPriorBase(const CommandFile& file, const QString& instruction_default, bool tabbed,
                  QWidget* parent);

  // Binds to the document's model and copies its records; every record the
  // dialog shows exists in the copy with at least NQPT points and weights.
  bool bind(int records_shown);
  // One row per point: "Points" and "Weights" of record 0.
  void fill_list();
  void read_list();
  // A column pair per entry of `titles` for the records of `records`.
  void setup_pairs(const std::vector<QString>& titles);
  void fill_pairs(const std::vector<int>& records);
  void read_pairs(const std::vector<int>& records);
  // Cells that do not read as numbers are refused first (with the grid's
  // message); then each pair of weights must sum to 1.0. False at the first
  // failure.
  bool check_weights();
  // Ends an edit in progress; false when the cell is still being edited.
  bool end_edit();
  bool finish();  // copies the records into the model and closes

  CommandFile file_;
  model::CKVQDef* def_ = nullptr;
  std::vector<model::CCmdQuad> quads_;
  int nqpt_ = 0;
  QLabel* text_;
  QTabBar* tabs_ = nullptr;
  grid::CDataGrid* grid_;
  bool shift_ = false;
};

class CdlgTechCalibPrior : public CCalibPriorBase {
  Q_OBJECT

 public:
  static constexpr int IDD = 174;
  explicit CdlgTechCalibPrior(const CommandFile& file, QWidget* parent = nullptr);

  // 0: one list; 1: a column pair per test; 2: a column pair per group.
  static int ChooseMode(int ntest, int ngroup, int idist);
  int Mode() const { return mode_; }
  bool OnInitDialog() override;
  bool PressOK() override;

 private:
  std::vector<int> records() const;
  int mode_ = 0;
};

class CdlgTechCalibPriorTab : public CCalibPriorBase {
  Q_OBJECT

 public:
  static constexpr int IDD = 172;
  explicit CdlgTechCalibPriorTab(const CommandFile& file, QWidget* parent = nullptr);

  QTabBar* Tabs() const { return tabs_; }
  bool OnInitDialog() override;
  bool PressOK() override;

 private:
  std::vector<int> records(int tab) const;
  void tab_changed(int index);
  int shown_tab_ = -1;
  bool returning_ = false;
};

// Whether the tabbed form serves the model (several tests and groups, IDIST 1).
bool UseTabbedCalibPrior(const model::CKVQDef& def);

}  // namespace kvq::sheets
