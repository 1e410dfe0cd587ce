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

// The shared find state (created on first use) and the two histories, most
// recent first.
ZQ_EDITOR_API ZQEDITSTATE& ZQGetEditState();
ZQ_EDITOR_API QStringList& ZQFindHistory();
ZQ_EDITOR_API QStringList& ZQReplaceHistory();
// Moves a text to the front of a history (an empty one too; callers decide).
ZQ_EDITOR_API void ZQAddToHistory(QStringList& history, const QString& text);
