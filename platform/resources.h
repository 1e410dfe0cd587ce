// Resources by number: strings, menus, accelerator tables, toolbars and
// bitmaps that a library brings along and a host finds by id without naming
// the library. Libraries register theirs when they load; a host that registers
// an id itself replaces the library's entry (the host comes first in the
// chain). Lookups of ids nobody registered answer nothing.
#pragma once

#include <QKeySequence>
#include <QPixmap>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMenu;
class QObject;

namespace kvq::platform {

// One entry of a menu: a command (id and text), a pop-up (text and items) or a
// separator (neither id nor text nor items).
struct MenuItem {
  unsigned id = 0;
  QString text;
  std::vector<MenuItem> items;

  static MenuItem Command(unsigned id, QString text) { return {id, std::move(text), {}}; }
  static MenuItem Separator() { return {}; }
  static MenuItem Popup(QString text, std::vector<MenuItem> items) {
    return {0, std::move(text), std::move(items)};
  }
  bool isSeparator() const { return id == 0 && text.isEmpty() && items.empty(); }
  bool isPopup() const { return id == 0 && !items.empty(); }
};

struct Accelerator {
  QKeySequence keys;
  unsigned id = 0;
};

// A toolbar: its button ids in order, 0 for a separator.
struct Toolbar {
  std::vector<unsigned> buttons;
};

void RegisterString(unsigned id, QString text);
std::optional<QString> LoadString(unsigned id);
// The prompt of a command string "prompt\ntooltip" and its tooltip (the whole
// text when it has no line break).
QString CommandPrompt(const QString& text);
QString CommandTooltip(const QString& text);

// A menu resource is a bar of pop-ups; a context menu uses its first pop-up.
void RegisterMenu(unsigned id, std::vector<MenuItem> popups);
std::optional<std::vector<MenuItem>> LoadMenu(unsigned id);

void RegisterAccelerators(unsigned id, std::vector<Accelerator> table);
std::optional<std::vector<Accelerator>> LoadAccelerators(unsigned id);

void RegisterToolbar(unsigned id, Toolbar bar);
std::optional<Toolbar> LoadToolbar(unsigned id);

// Bitmaps are drawn on demand (pixmaps need a running application).
void RegisterBitmap(unsigned id, std::function<QPixmap()> draw);
std::optional<QPixmap> LoadBitmap(unsigned id);

// Fills a QMenu from menu items; every command becomes an action whose data()
// holds its id and whose tooltip is the command string's tooltip, if any.
void FillMenu(QMenu& menu, const std::vector<MenuItem>& items);

}  // namespace kvq::platform
