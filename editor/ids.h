// Numbers of the editor library's commands and resources. Hosts and tests
// name them through these constants.
#pragma once

namespace zq {

// Resources.
inline constexpr unsigned IDR_TOOLBAR = 28164;       // toolbar and its bitmap
inline constexpr unsigned IDR_CTXMENU = 28165;       // cut, copy, paste
inline constexpr unsigned IDR_CTXMENU_EX = 28166;    // context menu and accelerators
inline constexpr unsigned IDB_INDICATORS = 28167;    // indicator-bar images
inline constexpr unsigned IDB_INLINELIST = 28168;    // inline-list images
// Bitmaps the library carries for its hosts; its own code does not use them.
inline constexpr unsigned IDB_CARRIED_FIRST = 28172;
inline constexpr unsigned IDB_CARRIED_LAST = 28175;
inline constexpr unsigned IDD_OPTIONS = 28169;
inline constexpr unsigned IDD_FIND = 28170;
inline constexpr unsigned IDD_REPLACE = 28171;

// Dialog controls.
inline constexpr unsigned IDC_TABWIDTH = 28184;
inline constexpr unsigned IDC_TABSPIN = 28185;
inline constexpr unsigned IDC_AUTOINDENT = 28186;
inline constexpr unsigned IDC_KEYWORDCASE = 28187;
inline constexpr unsigned IDC_SYNTAXCOLORING = 28188;
inline constexpr unsigned IDC_FONT = 28190;
inline constexpr unsigned IDC_CATEGORIES = 28191;
inline constexpr unsigned IDC_COLORS = 28192;
inline constexpr unsigned IDC_BOLD = 28193;
inline constexpr unsigned IDC_FINDWHAT = 28194;
inline constexpr unsigned IDC_ITALIC = 28195;
inline constexpr unsigned IDC_WHOLEWORD = 28196;
inline constexpr unsigned IDC_MATCHCASE = 28197;
inline constexpr unsigned IDC_REGEXP = 28198;
inline constexpr unsigned IDC_UP = 28199;
inline constexpr unsigned IDC_DOWN = 28200;
inline constexpr unsigned IDC_REPLACEWITH = 28201;
inline constexpr unsigned IDC_SCOPE_SELECTION = 28202;
inline constexpr unsigned IDC_SCOPE_FILE = 28203;
inline constexpr unsigned IDC_FINDNEXT = 28204;
inline constexpr unsigned IDC_MARKALL = 28205;
inline constexpr unsigned IDC_REPLACE = 28206;
inline constexpr unsigned IDC_REPLACEALL = 28207;
inline constexpr unsigned IDC_FONTSAMPLE = 28208;

// Strings of the colour categories: 28220 to 28230.
inline constexpr unsigned IDS_CATEGORY_FIRST = 28220;

// Dialog results of the class library.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Commands.
inline constexpr unsigned ID_FILE_PAGE_SETUP = 57605;
inline constexpr unsigned ID_FILE_PRINT = 57607;
inline constexpr unsigned ID_FILE_PRINT_DIRECT = 57608;
inline constexpr unsigned ID_FILE_PRINT_PREVIEW = 57609;
inline constexpr unsigned ID_EDIT_COPY = 57634;
inline constexpr unsigned ID_EDIT_CUT = 57635;
inline constexpr unsigned ID_EDIT_FIND = 57636;
inline constexpr unsigned ID_EDIT_PASTE = 57637;
inline constexpr unsigned ID_EDIT_REPEAT = 57640;   // find next
inline constexpr unsigned ID_EDIT_REPLACE = 57641;
inline constexpr unsigned ID_EDIT_UNDO = 57643;
inline constexpr unsigned ID_EDIT_REDO = 57644;
inline constexpr unsigned ID_INDICATOR_POS = 60704;  // status-bar pane of the caret
inline constexpr unsigned ID_EDIT_OPTIONS = 60705;
inline constexpr unsigned ID_TOGGLE_BREAKPOINT = 60706;
inline constexpr unsigned ID_CLEAR_BREAKPOINTS = 60707;
inline constexpr unsigned ID_TOGGLE_BOOKMARK = 60708;
inline constexpr unsigned ID_PREV_BOOKMARK = 60709;
inline constexpr unsigned ID_NEXT_BOOKMARK = 60710;
inline constexpr unsigned ID_CLEAR_BOOKMARKS = 60711;
inline constexpr unsigned ID_INDENT = 60712;
inline constexpr unsigned ID_OUTDENT = 60713;
inline constexpr unsigned ID_COMMENT = 60714;
inline constexpr unsigned ID_UNCOMMENT = 60715;
inline constexpr unsigned ID_QUICK_INFO = 60716;
inline constexpr unsigned ID_LIST_OBJECTS = 60717;
inline constexpr unsigned ID_LIST_MEMBERS = 60718;
inline constexpr unsigned ID_LIST_FUNCTIONS = 60719;

// The name of the find message the Replace dialog sends to its control.
inline constexpr const char* FIND_MESSAGE_NAME = "ZQEDITFINDMESSAGE";

}  // namespace zq
