// Plain-text search over the editor's Latin-1 text, the find state that all
// controls of the process share, and the find and replace histories.
#pragma once

#include "editor/editor_api.h"
#include "editor/records.h"

#include <QStringList>

#include <string>
#include <string_view>

namespace zq {

// First match of what in text[from, to), or -1. Whole word: the match has no
// word character (letter, digit, underscore) directly before or after it. An
// empty what never matches.
ZQ_EDITOR_API long FindInText(std::string_view text, long from, long to, std::string_view what,
                              bool matchCase, bool wholeWord);

// Equal as the search compares (with or without case).
ZQ_EDITOR_API bool SameText(std::string_view a, std::string_view b, bool matchCase);

// Latin-1 bytes of a text (characters outside Latin-1 become '?').
ZQ_EDITOR_API std::string ToLatin1(const QString& text);

}  // namespace zq

class CZQEditCtrl;
class CZQReplaceDlg;
class QDialog;

namespace zq {

// The Find and Replace dialogs of a control (run through its dialog runner):
// Find looks for the next match or marks every line that holds one; Replace
// stays open and sends its buttons to the control.
ZQ_EDITOR_API void RunFindDialog(CZQEditCtrl& ctrl);
ZQ_EDITOR_API void RunReplaceDialog(CZQEditCtrl& ctrl);
// The Replace dialog's find options and replacement into the shared state;
// answers whether it replaces within the selection (false without a dialog).
ZQ_EDITOR_API bool TakeReplaceDialogOptions(const CZQReplaceDlg* dialog, ZQEDITSTATE& state);
// The Replace dialog as a window (to keep it off the match it found).
ZQ_EDITOR_API QDialog* DialogOf(CZQReplaceDlg* dialog);

}  // namespace zq

// The shared find state (created on first use) and the two histories, most
// recent first.
ZQ_EDITOR_API ZQEDITSTATE& ZQGetEditState();
ZQ_EDITOR_API QStringList& ZQFindHistory();
ZQ_EDITOR_API QStringList& ZQReplaceHistory();
// Moves a text to the front of a history (an empty one too; callers decide).
ZQ_EDITOR_API void ZQAddToHistory(QStringList& history, const QString& text);
