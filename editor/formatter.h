// The interface through which the editor control asks a formatter what the
// characters of a script are. A view attaches one formatter to its control;
// without one the control shows plain text in the Default colour.
#pragma once

#include "editor/editor_api.h"
#include "editor/records.h"

#include <QString>

#include <cstdint>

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
}  // namespace zq

class ZQ_EDITOR_API CZQFormater {
 public:
  virtual ~CZQFormater() = default;
  // One attribute word per character of text (the array arrives cleared).
  virtual void GetScriptTextAttributes(const char16_t* text, unsigned long length,
                                       std::uint16_t* attributes) = 0;
  // Appends the multi-line comment markers of the text (positions relative to
  // its start, state 0).
  virtual void GetScriptTextMLComments(const char16_t* text, unsigned long length,
                                       CZQMLCOMMENTPOSArray& markers) = 0;
  // Changes the case of a keyword in place; true when it changed.
  virtual bool ChangeCaseOfSymbol(QString& word, std::uint16_t attribute) = 0;
  // The single-line comment marker.
  virtual QString GetSLComment() = 0;
};
