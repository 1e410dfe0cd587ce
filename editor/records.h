// Records that cross the editor library's interface.
#pragma once

#include "editor/editor_api.h"

#include <QString>

#include <cstdint>
#include <vector>

using COLORREF = std::uint32_t;  // 0x00BBGGRR
constexpr COLORREF ZQ_RGB(int r, int g, int b) {
  return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int ZQ_GetRValue(COLORREF c) { return int(c & 0xFF); }
constexpr int ZQ_GetGValue(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int ZQ_GetBValue(COLORREF c) { return int((c >> 16) & 0xFF); }

// A character range: start and end positions (end excluded).
struct CHARRANGE {
  long cpMin = 0;
  long cpMax = 0;
  bool operator==(const CHARRANGE&) const = default;
};

// A multi-line comment marker.
struct ZQ_EDITOR_API ZQMLCOMMENTPOS {
  int start = 0;
  int length = 0;
  int begin = 0;  // 1 opener, 0 closer
  int state = 0;
};

// Flags of one line.
inline constexpr std::uint8_t ZQ_BREAKPOINT = 1;
inline constexpr std::uint8_t ZQ_BOOKMARK = 2;
inline constexpr std::uint8_t ZQ_FINDMARK = 4;

struct ZQ_EDITOR_API ZQLINEFLAGS {
  int line = 0;          // zero-based
  long lineStart = 0;    // position of the line's first character: what the entry follows
  std::uint8_t flags = 0;
  bool operator==(const ZQLINEFLAGS&) const = default;
};

struct ZQ_EDITOR_API ZQTOOLTIPINFO {
  QString object;
  QString name;
  int pos = 0;
  int objectPos = 0;
  int namePos = 0;
};

struct ZQ_EDITOR_API ZQINLINEITEMINFO {
  QString text;
  int flags = 0;  // image index in the low 14 bits, colour group in 0x4000 and 0x8000
};

// The find state that every editor control of the process shares.
class ZQ_EDITOR_API ZQEDITSTATE {
 public:
  ZQEDITSTATE() = default;
  ZQEDITSTATE(const ZQEDITSTATE&) = default;
  ZQEDITSTATE& operator=(const ZQEDITSTATE&) = default;
  virtual ~ZQEDITSTATE() = default;

  QString strFind;
  QString strReplace;
  int bMatchCase = 0;
  int bWholeWord = 0;
  int bSearchDown = 1;
  int bRegExp = 0;
};

using CZQMLCOMMENTPOSArray = std::vector<ZQMLCOMMENTPOS>;
using CZQLINEFLAGSArray = std::vector<ZQLINEFLAGS>;
using CZQINLINEITEMINFOArray = std::vector<ZQINLINEITEMINFO>;
