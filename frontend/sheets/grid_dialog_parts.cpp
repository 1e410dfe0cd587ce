/*
 * Builds controls owned by the dialog passed in and appends them to the given layout, so the order
 * of the calls is the order on screen.
 */
#include "sheets/grid_dialog_parts.h"

#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QTabBar>

#include "grid/data_grid.h"

namespace kvq::sheets {

QTabBar* AddTabBar(QDialog* dialog, QBoxLayout* layout, int id) {
  auto* tabs = new QTabBar(dialog);
  tabs->setObjectName(QString::number(id));
  tabs->setExpanding(false);
  layout->addWidget(tabs);
  return tabs;
}

grid::CDataGrid* AddGrid(QDialog* dialog, QBoxLayout* layout, int id, QSize minimum) {
  auto* g = new grid::CDataGrid(dialog);
  g->setObjectName(QString::number(id));
  g->setMinimumSize(minimum);
  // Stretch 1 gives the spare room to the grid; the tab bar and the buttons are added without a
  // stretch.
  layout->addWidget(g, 1);
  return g;
}

void AddOkCancel(QDialog* dialog, QBoxLayout* layout, std::function<void()> ok) {
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  layout->addWidget(box);
  // The box does not close the dialog by itself, so `ok` has to.
  QObject::connect(box, &QDialogButtonBox::accepted, dialog, std::move(ok));
  QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

}  // namespace kvq::sheets
