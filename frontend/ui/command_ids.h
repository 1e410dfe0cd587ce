// Numeric ids of the front end's commands, menus, toolbars, status panes and
// document templates. Menus, tests and messages refer to them by name. The
// commands and resources the editor library handles are its own numbers.
#pragma once

#include "editor/ids.h"

namespace kvq::ui::id {

// Document templates, their menus and the main window's resources.
inline constexpr int IDR_MAINFRAME = 128;      // main menu, toolbar, accelerators, title
inline constexpr int IDR_KVQWINTYPE = 129;     // plain text documents
inline constexpr int IDR_KVQCMDTYPE = 130;     // command documents
inline constexpr int IDR_KVQPH1TYPE = 131;     // listings of phases 1 to 3
inline constexpr int IDR_KVQPH2TYPE = 132;
inline constexpr int IDR_KVQPH3TYPE = 133;
inline constexpr int IDR_EDITOR_TOOLBAR = zq::IDR_TOOLBAR;
inline constexpr int IDR_EDITOR_CONTEXT = zq::IDR_CTXMENU_EX;

// File, Edit, View, Window and Help.
inline constexpr int ID_FILE_NEW = 57600;
inline constexpr int ID_FILE_OPEN = 57601;
inline constexpr int ID_FILE_CLOSE = 57602;
inline constexpr int ID_FILE_SAVE = 57603;
inline constexpr int ID_FILE_SAVE_AS = 57604;
inline constexpr int ID_FILE_PAGE_SETUP = zq::ID_FILE_PAGE_SETUP;
inline constexpr int ID_FILE_PRINT_SETUP = 57606;
inline constexpr int ID_FILE_PRINT = zq::ID_FILE_PRINT;
inline constexpr int ID_FILE_PRINT_DIRECT = zq::ID_FILE_PRINT_DIRECT;
inline constexpr int ID_FILE_PRINT_PREVIEW = zq::ID_FILE_PRINT_PREVIEW;
inline constexpr int ID_FILE_MRU_FILE1 = 57616;
inline constexpr int ID_APP_ABOUT = 57664;
inline constexpr int ID_APP_EXIT = 57665;
inline constexpr int ID_HELP_FINDER = 57667;
inline constexpr int ID_CONTEXT_HELP = 57669;
inline constexpr int ID_HELP = 57670;
inline constexpr int ID_DEFAULT_HELP = 57671;
inline constexpr int ID_EDIT_COPY = zq::ID_EDIT_COPY;
inline constexpr int ID_EDIT_CUT = zq::ID_EDIT_CUT;
inline constexpr int ID_EDIT_FIND = zq::ID_EDIT_FIND;
inline constexpr int ID_EDIT_PASTE = zq::ID_EDIT_PASTE;
inline constexpr int ID_EDIT_REPEAT = zq::ID_EDIT_REPEAT;   // find next
inline constexpr int ID_EDIT_REPLACE = zq::ID_EDIT_REPLACE;
inline constexpr int ID_EDIT_SELECT_ALL = 57642;
inline constexpr int ID_EDIT_UNDO = zq::ID_EDIT_UNDO;
inline constexpr int ID_EDIT_REDO = zq::ID_EDIT_REDO;
inline constexpr int ID_WINDOW_ARRANGE = 57649;
inline constexpr int ID_WINDOW_CASCADE = 57650;
inline constexpr int ID_WINDOW_TILE_HORZ = 57651;
inline constexpr int ID_VIEW_TOOLBAR = 59392;
inline constexpr int ID_VIEW_STATUS_BAR = 59393;

// The editor library's commands on its toolbar.
inline constexpr int ID_EDITOR_OPTIONS = zq::ID_EDIT_OPTIONS;
inline constexpr int ID_TOGGLE_BREAKPOINT = zq::ID_TOGGLE_BREAKPOINT;
inline constexpr int ID_TOGGLE_BOOKMARK = zq::ID_TOGGLE_BOOKMARK;
inline constexpr int ID_PREV_BOOKMARK = zq::ID_PREV_BOOKMARK;
inline constexpr int ID_NEXT_BOOKMARK = zq::ID_NEXT_BOOKMARK;
inline constexpr int ID_CLEAR_BOOKMARKS = zq::ID_CLEAR_BOOKMARKS;
inline constexpr int ID_INDENT = zq::ID_INDENT;
inline constexpr int ID_OUTDENT = zq::ID_OUTDENT;
inline constexpr int ID_COMMENT = zq::ID_COMMENT;
inline constexpr int ID_UNCOMMENT = zq::ID_UNCOMMENT;

// Status bar and its panes.
inline constexpr int AFX_IDW_STATUS_BAR = 59393;
inline constexpr int ID_SEPARATOR = 0;          // the message pane
inline constexpr int ID_INDICATOR_POS = zq::ID_INDICATOR_POS;  // the editor's caret pane
inline constexpr int ID_INDICATOR_CAPS = 59137;
inline constexpr int ID_INDICATOR_NUM = 59138;
inline constexpr int ID_INDICATOR_SCRL = 59139;

// Options and the command document's own commands.
inline constexpr int ID_OPTIONS_SETTINGS = 32797;
inline constexpr int ID_SETUP_GENERAL = 32771;
inline constexpr int ID_SETUP_ITEMANALYSIS = 32773;
inline constexpr int ID_SETUP_TESTSCORING = 32774;
inline constexpr int ID_RUN_CLASSICALSTATISTICS = 32777;
inline constexpr int ID_RUN_CALIBRATION = 32778;
inline constexpr int ID_RUN_SCORING = 32779;
inline constexpr int ID_RUN_ALL = 32780;
inline constexpr int ID_RUN_BUILDSYNTAX = 32781;
inline constexpr int ID_DATA_EXAMINEEDATA = 32782;
inline constexpr int ID_DATA_ITEMKEYS = 32783;
inline constexpr int ID_DATA_GROUPLEVELDATA = 32784;
inline constexpr int ID_OUTPUT_PHASE1 = 32785;
inline constexpr int ID_OUTPUT_PHASE2 = 32786;
inline constexpr int ID_OUTPUT_PHASE3 = 32787;
inline constexpr int ID_TECHNICAL_STARTINGVALUES = 32788;
inline constexpr int ID_TECHNICAL_PRIORCONSTRAINTS = 32789;
inline constexpr int ID_TECHNICAL_SCORINGPRIORDIST = 32790;
inline constexpr int ID_TECHNICAL_DATAOPTIONS = 32791;
inline constexpr int ID_TECHNICAL_SAVE = 32793;
inline constexpr int ID_TECHNICAL_FIXEDITEMS = 32794;
inline constexpr int ID_TECHNICAL_CALIBRATIONOPTIONS = 32795;
inline constexpr int ID_TECHNICAL_SCORINGOPTIONS = 32796;
inline constexpr int ID_WORKSPACE = 32798;
inline constexpr int ID_TECHNICAL_CALIBPRIORDIST = 32806;
inline constexpr int ID_RUN_PLOT = 173;
// Stops the phase that runs (the Run menu of the main window; the status bar
// and the run window have their own Stop buttons).
inline constexpr int ID_RUN_STOP = 32807;

}  // namespace kvq::ui::id
