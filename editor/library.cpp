// The library's entry: when it loads, its resources join the registry that
// hosts query by id, and the find message is registered.
#include "editor/edit_ctrl.h"
#include "editor/ids.h"
#include "platform/resources.h"

#include <QPainter>
#include <QPainterPath>

using kvq::platform::Accelerator;
using kvq::platform::MenuItem;

namespace {

// The indicator images: bookmark, breakpoint, find mark (17 by 13 each).
QPixmap draw_indicators() {
  // The strip holds three images side by side, 3 * 17 = 51 pixels wide. The breakpoint is drawn
  // from x = 17 and the find mark from x = 34, so image i is found at 17 * i.
  QPixmap pm(51, 13);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(0, 0, 128));
  p.setBrush(QColor(0, 160, 255));
  p.drawRoundedRect(QRectF(3.5, 1.5, 11, 10), 3, 3);
  p.setPen(QColor(128, 0, 0));
  p.setBrush(QColor(220, 0, 0));
  p.drawEllipse(QRectF(17 + 3.5, 1.5, 10, 10));
  QPainterPath arrow;
  arrow.moveTo(34 + 3, 3);
  arrow.lineTo(34 + 14, 6.5);
  arrow.lineTo(34 + 3, 10);
  arrow.closeSubpath();
  p.setPen(QColor(128, 128, 0));
  p.setBrush(QColor(255, 230, 0));
  p.drawPath(arrow);
  return pm;
}

// Toolbar images, 16 by 15, in the order of the toolbar's buttons.
QPixmap draw_toolbar() {
  // Glyph i belongs to the i-th non-zero entry of the toolbar list registered below: 15 glyphs for
  // 15 commands. The tenth, F, goes with 57636 (find) and is drawn at x = 144. A button added to
  // that list needs its glyph at the same place here, or the images after it move to the wrong
  // buttons.
  static const char* glyphs[] = {"\u25cf", "\u2192", "\u2190", "//", "\u2215\u2215", "\u2691",
                                 "\u2205", "\u21e3", "\u21e1", "F",  "R",  "F3", "\u2699",
                                 "\u21b6", "\u21b7"};
  const int n = int(std::size(glyphs));
  QPixmap pm(16 * n, 15);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  QFont f = p.font();
  f.setPixelSize(11);
  p.setFont(f);
  for (int i = 0; i < n; ++i) {
    p.drawText(QRect(16 * i, 0, 16, 15), Qt::AlignCenter, QString::fromUtf8(glyphs[i]));
  }
  return pm;
}

// The bitmaps carried for hosts: one 16 by 15 image each, a page with a
// numbered corner so that each can be told apart.
QPixmap draw_carried(int index) {
  QPixmap pm(16, 15);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QColor(0, 0, 128));
  p.setBrush(QColor(255, 255, 224));
  p.drawRect(2, 1, 11, 12);
  QFont f = p.font();
  f.setPixelSize(8);
  p.setFont(f);
  // The label is one more than the index, so ids 28172 to 28175 show 1 to 4.
  p.drawText(QRect(2, 1, 12, 13), Qt::AlignCenter, QString::number(index + 1));
  return pm;
}

// All the work is in the constructor: initialising the one static object at the end of the file
// fills the registry, without a call from the host.
struct Registration {
  Registration() {
    using namespace kvq::platform;
    const char* categories[] = {"Default",   "Keywords",  "Comments",     "Strings",
                                "Numbers",   "Operators", "Constants",    "Functions",
                                "Preprocessor", "User Defined 1", "User Defined 2"};
    // The limit 11 is the length of the array and equals kZQCategories, so the last name gets
    // 28220 + 10 = 28230. The names stand in the same order as the categories' colours.
    for (unsigned i = 0; i < 11; ++i) RegisterString(zq::IDS_CATEGORY_FIRST + i, categories[i]);
    // Except for the blank text of 60704, each entry holds a longer description and a short title,
    // split by a line break. The numbers are those of ids.h, as 57643 for ID_EDIT_UNDO; 60720 to
    // 60723 have no constant there. The texts are read as Latin-1, so they must stay within that
    // character set.
    const std::pair<unsigned, const char*> strings[] = {
        {57643, "Undo changes\nUndo"},
        {57644, "Redo changes\nRedo"},
        {60704, "                       "},
        {60705, "Set editor options\nOptions"},
        {60706, "Toggle breakpoint\nToggle Breakpoint"},
        {60707, "Clear breakpoints\nClear Breakpoints"},
        {60708, "Toggle bookmark\nToggle Bookmark"},
        {60709, "Go to previous bookmark\nPrevious Bookmark"},
        {60710, "Go to next bookmark\nNext Bookmark"},
        {60711, "Clear all bookmarks\nClear All Bookmarks"},
        {60712, "Indent selected lines of text\nIndent"},
        {60713, "Outdent selected lines of text\nOutdent"},
        {60714, "Comment selected lines of text\nComment"},
        {60715, "Uncomment selected lines of text\nUncomment"},
        {60716, "Show tooltip information\nTooltip Info"},
        {60717, "Show list of objects\nObjects"},
        {60718, "Show list of member properties and methods\nMembers"},
        {60719, "Show list of functions\nFunctions"},
        {60720, "Bookmark operations\nBookmark"},
        {60721, "Indent or Outdent selected text\nIndentation"},
        {60722, "Comment or uncomment selected text\nComment"},
        {60723, "Find and replace\nFind"},
    };
    for (const auto& [id, text] : strings) RegisterString(id, QString::fromLatin1(text));

    // The closing separator is part of both menus; in the extended one it divides the clipboard
    // commands from the list commands.
    std::vector<MenuItem> clipboard = {
        MenuItem::Command(zq::ID_EDIT_CUT, "Cu&t\tCtrl-X"),
        MenuItem::Command(zq::ID_EDIT_COPY, "&Copy\tCtrl-C"),
        MenuItem::Command(zq::ID_EDIT_PASTE, "&Paste\tCtrl-V"),
        MenuItem::Separator(),
    };
    RegisterMenu(zq::IDR_CTXMENU, {MenuItem::Popup("Edit", clipboard)});
    // The additions go to a copy, so the short menu keeps its four entries.
    std::vector<MenuItem> extended = clipboard;
    extended.push_back(MenuItem::Command(zq::ID_LIST_OBJECTS, "List &Objects"));
    extended.push_back(MenuItem::Command(zq::ID_LIST_MEMBERS, "List Properties/Met&hods"));
    extended.push_back(MenuItem::Command(zq::ID_LIST_FUNCTIONS, "List &Functions"));
    extended.push_back(MenuItem::Command(zq::ID_QUICK_INFO, "Quick &Info"));
    extended.push_back(MenuItem::Separator());
    extended.push_back(MenuItem::Command(zq::ID_TOGGLE_BREAKPOINT, "Toggle Brea&kpoint\tF9"));
    extended.push_back(MenuItem::Command(zq::ID_TOGGLE_BOOKMARK, "Toggle &Bookmark\tF2"));
    RegisterMenu(zq::IDR_CTXMENU_EX, {MenuItem::Popup("Edit", extended)});

    // The table shares its id with the extended menu. Undo and redo have two key combinations
    // each, for instance Alt+Backspace and Ctrl+Z for undo. The clipboard keys named in the menu
    // labels have no entry here.
    RegisterAccelerators(zq::IDR_CTXMENU_EX, {
        {QKeySequence(Qt::CTRL | Qt::Key_F), zq::ID_EDIT_FIND},
        {QKeySequence(Qt::ALT | Qt::Key_Backspace), zq::ID_EDIT_UNDO},
        {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Backspace), zq::ID_EDIT_REDO},
        {QKeySequence(Qt::Key_F2), zq::ID_NEXT_BOOKMARK},
        {QKeySequence(Qt::CTRL | Qt::Key_F2), zq::ID_TOGGLE_BOOKMARK},
        {QKeySequence(Qt::SHIFT | Qt::Key_F2), zq::ID_PREV_BOOKMARK},
        {QKeySequence(Qt::Key_F3), zq::ID_EDIT_REPEAT},
        {QKeySequence(Qt::Key_F9), zq::ID_TOGGLE_BREAKPOINT},
        {QKeySequence(Qt::CTRL | Qt::Key_Space), zq::ID_LIST_OBJECTS},
        {QKeySequence(Qt::CTRL | Qt::Key_Y), zq::ID_EDIT_REDO},
        {QKeySequence(Qt::CTRL | Qt::Key_Z), zq::ID_EDIT_UNDO},
    });

    // A zero parts two groups of buttons and has no glyph in draw_toolbar.
    RegisterToolbar(zq::IDR_TOOLBAR,
                    {{60706, 0, 60712, 60713, 0, 60714, 60715, 0, 60708, 60711, 60710, 60709, 0,
                      57636, 57641, 57640, 0, 60705, 0, 57643, 57644}});
    // The drawing functions are handed over, not called: a QPixmap needs a QGuiApplication, and
    // none may exist yet while static objects are being initialised.
    RegisterBitmap(zq::IDR_TOOLBAR, draw_toolbar);
    RegisterBitmap(zq::IDB_INDICATORS, draw_indicators);
    for (unsigned id = zq::IDB_CARRIED_FIRST; id <= zq::IDB_CARRIED_LAST; ++id) {
      // The id is captured by value, because the function may run after the loop variable is gone.
      // The indexes passed on are 0 to 3.
      RegisterBitmap(id, [id] { return draw_carried(int(id - zq::IDB_CARRIED_FIRST)); });
    }
    ZQFindMessage();
  }
};

const Registration registration;

}  // namespace
