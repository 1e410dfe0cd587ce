// The editor's options as one value: font, tab size, the three switches and
// the colours of the 11 categories; and how they are kept in the host's
// settings file (section "ScriptEditor" unless another is named).
#pragma once

#include "editor/editor_api.h"
#include "editor/records.h"

#include <QString>

#include <array>
#include <string>

class QWidget;
namespace kvq::platform {
class IniFile;
}

// Colour, bold and italic of one colour category.
struct ZQSYMBOLCLR {
  COLORREF clr = 0;
  int bold = 0;
  int italic = 0;
  bool operator==(const ZQSYMBOLCLR&) const = default;
};

inline constexpr int kZQCategories = 11;
using ZQSymbolColors = std::array<ZQSYMBOLCLR, kZQCategories>;

// The colours a new control takes.
inline constexpr ZQSymbolColors kZQDefaultColors = {{
    {ZQ_RGB(0, 0, 0), 0, 0},     {ZQ_RGB(0, 0, 255), 0, 0},   {ZQ_RGB(0, 128, 0), 0, 0},
    {ZQ_RGB(255, 0, 255), 0, 0}, {ZQ_RGB(255, 0, 255), 0, 0}, {ZQ_RGB(255, 0, 255), 0, 0},
    {ZQ_RGB(0, 0, 0), 1, 0},     {ZQ_RGB(0, 0, 128), 0, 0},   {ZQ_RGB(0, 0, 255), 0, 0},
    {ZQ_RGB(0, 0, 128), 0, 0},   {ZQ_RGB(0, 0, 128), 0, 0},
}};

struct ZQ_EDITOR_API CZQEditorOptions {
  int tabSize = 4;  // 0 to 20
  int autoIndent = 1;
  int keywordCase = 1;
  int syntaxColoring = 1;
  ZQSymbolColors colors = kZQDefaultColors;
  QString fontFace = QStringLiteral("Courier New");
  int fontHeight = -13;  // negative: a character height in pixels
  bool operator==(const CZQEditorOptions&) const = default;

  static bool ValidTabSize(int size) { return size >= 0 && size <= 20; }
};

namespace zq {

// Writes every entry of the options.
ZQ_EDITOR_API void WriteOptions(kvq::platform::IniFile& ini, const char* section,
                                const CZQEditorOptions& options);
// Reads saved options over the ones given: false, changing nothing, unless
// options were saved there. A colour entry without comma, a font entry
// without a face before a comma and a tab size outside 0 to 20 leave what
// was given.
ZQ_EDITOR_API bool ReadOptions(const kvq::platform::IniFile& ini, const char* section,
                               CZQEditorOptions& options);

// Edits options in the options dialog (run through the control's dialog
// runner); false, changing nothing, when it is cancelled.
ZQ_EDITOR_API bool RunOptionsDialog(QWidget* parent, CZQEditorOptions& options);

}  // namespace zq
