// The "Item Parameter Prior Constraints" sheet: per subtest and item, the
// slope, threshold and asymptote priors of the calibration (>PRIORS).
#pragma once

#include <vector>

#include "model/cmd_priors.h"
#include "sheets/property_sheet.h"
#include "sheets/value_grid_page.h"

namespace kvq::model {
class CKVQDef;
}

namespace kvq::sheets {

class CppPCStandard : public CValueGridPage {
  Q_OBJECT

 public:
  static constexpr int IDD = 163;
  static constexpr int IDC_TABS = 1275, IDC_GRID = 1269;
  CppPCStandard();
  bool OnSetActive() override;
  bool OnKillActive() override;

  // The check of one tab; on failure the tab is shown with the cell current.
  bool ValidateCurSel(int tab);
  // The model's own default of a column's prior.
  static float DefaultColumnValue(int column, int nalt);

  const std::vector<model::CCmdPriors>& WorkingCopy() const { return priors_; }

 protected:
  void BuildControls() override;
  bool OnInitDialog() override;
  int LastValueColumn() const override { return 6; }
  QString DefaultText(int column) const override;
  void SetModeBounds(int column, QString& prompt, double& lo, double& hi) const override;
  void StoreTab() override;
  bool CheckTab(int tab) override { return ValidateCurSel(tab); }
  void FillGrid() override;

 private:
  void build_tabs();
  model::CKVQDef* def_ = nullptr;
  std::vector<model::CCmdPriors> priors_;
};

class CpsTechnicalPC : public CPropertySheet {
  Q_OBJECT

 public:
  CpsTechnicalPC();
  ~CpsTechnicalPC() override;
  CppPCStandard standard;

 protected:
  void AddPages() override;
};

}  // namespace kvq::sheets
