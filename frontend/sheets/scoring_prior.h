// The "Scoring Prior Latent Distribution" sheet: the normal prior of the
// scores (PMN, PSD per subtest and group) and the user-supplied quadrature
// points and weights (IDIST 1 or 2, >QUAD after >SCORE).
#pragma once

#include <QString>
#include <vector>

#include "model/cmd_priors.h"
#include "sheets/property_sheet.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QTabBar;

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CSheetGrid;

class CppSPNormal : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 177;
  CppSPNormal();
  bool OnSetActive() override;
  bool OnKillActive() override;

  // The layout kind: 0 one group and one subtest, 1 several subtests, 2
  // several groups, 3 both.
  int Kind() const { return kind_; }
  // The PMN/PSD index of a grid row's value pair (group g of kind 3).
  int ValueIndex(int row, int group) const;

  QLabel* label = nullptr;      // 1288
  CSheetGrid* grid = nullptr;   // 1286
  QGroupBox* type_frame = nullptr;
  QButtonGroup* type = nullptr;  // 1282 (IDIST 2), 1283 (IDIST 1)

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void load();
  void enable_type();
  model::CKVQDef* def_ = nullptr;
  int kind_ = 0;
};

class CppSPUserSupplied : public CPropertyPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 179;
  CppSPUserSupplied();
  bool OnSetActive() override;
  bool OnKillActive() override;

  bool ValidateCurSel(int tab);
  bool SelectTab(int index);
  // A number of points changed: the model takes it and the page reloads.
  void OnPointsCountChange();
  // The points-and-weights check of an edited cell.
  bool PointsShown() const { return points_shown_; }

  CSheetGrid* counts = nullptr;   // 1292
  QLabel* points_label = nullptr; // 1300
  QTabBar* tabs = nullptr;        // 1266
  CSheetGrid* points = nullptr;   // 1278

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;

 private:
  void load();
  void show_points();
  void build_tabs();
  void fill_points();
  void store_points();
  void store_counts();
  int tab_test() const;
  model::CKVQDef* def_ = nullptr;
  std::vector<model::CCmdQuads> quads_;
  bool points_shown_ = false;
  bool filling_ = false;
  int shown_tab_ = -1;
};

class CpsTechnicalSP : public CPropertySheet {
  Q_OBJECT

 public:
  CpsTechnicalSP();
  ~CpsTechnicalSP() override;
  CppSPNormal normal;
  CppSPUserSupplied user;

 protected:
  void AddPages() override;
};

}  // namespace kvq::sheets
