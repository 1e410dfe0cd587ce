/*
 * Keeps strings, menus, accelerator tables, toolbars and bitmap drawing functions in one
 * process-wide registry, keyed by number. Each Register function stores through put and each Load
 * function copies out through get, both under the same lock. FillMenu turns loaded menu items into
 * Qt actions and looks up their status texts in the same registry.
 */
#include "platform/resources.h"

#include <QMenu>

#include <map>
#include <mutex>

namespace kvq::platform {
namespace {

// One mutex guards all the maps. It is not recursive, so code that holds it must not call put or
// get.
struct Registry {
  std::mutex lock;
  std::map<unsigned, QString> strings;
  std::map<unsigned, std::vector<MenuItem>> menus;
  std::map<unsigned, std::vector<Accelerator>> accelerators;
  std::map<unsigned, Toolbar> toolbars;
  std::map<unsigned, std::function<QPixmap()>> bitmaps;
};

// Libraries register from their static initialisers, so the registry must
// exist before any of them runs.
Registry& registry() {
  static Registry r;
  return r;
}

// A later registration under the same id replaces the earlier one.
template <class Map, class Value>
void put(Map& map, unsigned id, Value value) {
  std::lock_guard g(registry().lock);
  map[id] = std::move(value);
}

// Returns a copy made under the lock, so a caller never holds a reference into a map that another
// thread may change.
template <class Map>
auto get(Map& map, unsigned id) -> std::optional<typename Map::mapped_type> {
  std::lock_guard g(registry().lock);
  auto it = map.find(id);
  if (it == map.end()) return std::nullopt;
  return it->second;
}

}  // namespace

void RegisterString(unsigned id, QString text) { put(registry().strings, id, std::move(text)); }
std::optional<QString> LoadString(unsigned id) { return get(registry().strings, id); }

QString CommandPrompt(const QString& text) { return text.section(QLatin1Char('\n'), 0, 0); }
// For "Open a file\nOpen" this gives "Open", and CommandPrompt gives "Open a file".
QString CommandTooltip(const QString& text) {
  const int nl = text.indexOf(QLatin1Char('\n'));
  return nl < 0 ? text : text.mid(nl + 1);
}

void RegisterMenu(unsigned id, std::vector<MenuItem> popups) {
  put(registry().menus, id, std::move(popups));
}
std::optional<std::vector<MenuItem>> LoadMenu(unsigned id) { return get(registry().menus, id); }

void RegisterAccelerators(unsigned id, std::vector<Accelerator> table) {
  put(registry().accelerators, id, std::move(table));
}
std::optional<std::vector<Accelerator>> LoadAccelerators(unsigned id) {
  return get(registry().accelerators, id);
}

void RegisterToolbar(unsigned id, Toolbar bar) { put(registry().toolbars, id, std::move(bar)); }
std::optional<Toolbar> LoadToolbar(unsigned id) { return get(registry().toolbars, id); }

void RegisterBitmap(unsigned id, std::function<QPixmap()> draw) {
  put(registry().bitmaps, id, std::move(draw));
}
std::optional<QPixmap> LoadBitmap(unsigned id) {
  // The drawing function is copied out and runs after the lock is released, so it may itself load
  // or register resources without deadlock. An empty function counts as no bitmap.
  auto draw = get(registry().bitmaps, id);
  if (!draw || !*draw) return std::nullopt;
  return (*draw)();
}

void FillMenu(QMenu& menu, const std::vector<MenuItem>& items) {
  for (const MenuItem& item : items) {
    if (item.isSeparator()) {
      menu.addSeparator();
    } else if (item.isPopup()) {
      // Recurses to any depth; the parent menu owns the submenu it creates.
      FillMenu(*menu.addMenu(item.text), item.items);
    } else {
      // A tab separates the text from its key name, as in the resources.
      QAction* a = menu.addAction(item.text.section(QLatin1Char('\t'), 0, 0));
      const QString keys = item.text.section(QLatin1Char('\t'), 1);
      // Key names written with a hyphen become Qt's notation: "Ctrl-S" turns into "Ctrl+S".
      if (!keys.isEmpty()) a->setShortcut(QKeySequence(QString(keys).replace("-", "+")));
      a->setShortcutContext(Qt::WidgetShortcut);  // shown only; keys go through the owner
      a->setData(item.id);
      if (auto s = LoadString(item.id)) a->setStatusTip(CommandPrompt(*s));
    }
  }
}

}  // namespace kvq::platform
