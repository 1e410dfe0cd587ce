// The interface through which the editor control asks a formatter what the
// characters of a script are. A view attaches one formatter to its control;
// without one the control shows plain text in the Default colour.
#pragma once

#include "editor/editor_api.h"
#include "editor/records.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

// Attribute word bits, one word per character.
namespace zq {
inline constexpr std::uint16_t ATTR_KEYWORD = 0x0001;
inline constexpr std::uint16_t ATTR_COMMENT = 0x0002;
inline constexpr std::uint16_t ATTR_OPERATOR = 0x0008;
inline constexpr std::uint16_t ATTR_NUMBER = 0x0010;
inline constexpr std::uint16_t ATTR_STRING = 0x0020;
inline constexpr std::uint16_t ATTR_CONSTANT = 0x0100;
inline constexpr std::uint16_t ATTR_FUNCTION = 0x0200;
inline constexpr std::uint16_t ATTR_PREPROCESSOR = 0x0400;
inline constexpr std::uint16_t ATTR_USER1 = 0x0800;
inline constexpr std::uint16_t ATTR_USER2 = 0x1000;
// The words whose case a formatter may change when the caret leaves them.
inline constexpr std::uint16_t ATTR_CASED = 0x1F09;
}  // namespace zq

class ZQ_EDITOR_API CZQFormater {
 public:
  virtual ~CZQFormater() = default;
  virtual bool IsCaseSensitive() = 0;
  // The single-line comment markers and the multi-line comment markers.
  virtual QString GetSLComment() = 0;
  virtual QString GetSLComment2() = 0;
  virtual QString GetMLCommentBegin() = 0;
  virtual QString GetMLCommentEnd() = 0;
  // One attribute word per character of text (the array arrives cleared). A
  // carriage return ends a line.
  virtual void GetScriptTextAttributes(const char16_t* text, unsigned long length,
                                       std::uint16_t* attributes) = 0;
  // Gives keywords to the words whose attribute is still 0.
  virtual void GetScriptTextAttributesEx(const char16_t* text, unsigned long length,
                                         std::uint16_t* attributes) = 0;
  // Appends the multi-line comment markers of the text (positions relative to
  // its start, state 0).
  virtual void GetScriptTextMLComments(const char16_t* text, unsigned long length,
                                       CZQMLCOMMENTPOSArray& markers) = 0;
  // The attribute of a word in the keyword table, 0 when absent.
  virtual std::uint16_t IsKeyword(std::u16string_view word) = 0;
  // Changes the case of a keyword in place; true when it changed.
  virtual bool ChangeCaseOfSymbol(QString& word, std::uint16_t attribute) = 0;
  // Code templates for hosts that write procedures into a script.
  virtual QString GetFunctionDeclaration(const QString& name, const QString& parameters,
                                         std::uint16_t vartype) = 0;
  virtual QString GetFunctionHeader(const QString& object, const QString& name,
                                    const QString& parameters, std::uint16_t vartype) = 0;
  virtual QString GetFunctionFooter(const QString& object, const QString& name,
                                    std::uint16_t vartype) = 0;
  virtual QString TranslateParam(const QString& name, std::uint16_t vartype, bool byValue,
                                 bool optional, bool withType) = 0;
  virtual const char* VARTYPEtoString(std::uint16_t vartype) = 0;
  // Parses the words around an offset of one line (Latin-1; the copy may be
  // cut short); true when a name or an object was found.
  virtual bool ParseTooltipInfo(std::string& line, int offset, ZQTOOLTIPINFO& info) = 0;
  virtual void GetFunctions(QStringList& names) = 0;
  // The signature shown for a built-in function, "" when it has none.
  virtual QString GetFuncTooltip(const QString& name) = 0;
};
