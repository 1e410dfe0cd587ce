// Controls that the grid dialogs place the same way: a tab bar over a grid,
// and the OK and Cancel buttons.
#pragma once

#include <QSize>

#include <functional>

class QBoxLayout;
class QDialog;
class QTabBar;

namespace kvq::grid {
class CDataGrid;
}

namespace kvq::sheets {

// A tab bar named by its id, added to the layout.
QTabBar* AddTabBar(QDialog* dialog, QBoxLayout* layout, int id);
// A grid named by its id that takes the room the layout has left.
grid::CDataGrid* AddGrid(QDialog* dialog, QBoxLayout* layout, int id, QSize minimum);
// OK runs `ok` (which closes the dialog when its checks pass); Cancel rejects.
void AddOkCancel(QDialog* dialog, QBoxLayout* layout, std::function<void()> ok);

}  // namespace kvq::sheets
