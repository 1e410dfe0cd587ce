// The formatters of the two script languages the editor knows: JScript and
// VBScript. Each fills its tables when it is made.
#pragma once

#include "editor/generic_formatter.h"

#include <utility>
#include <vector>

class ZQ_EDITOR_API CZQJScriptFormater : public CZQGenericFormater {
 public:
  CZQJScriptFormater();
  // "0x" and hexadecimal digits are one number; otherwise the generic scan.
  std::uint16_t IsNumber(const char16_t* text, unsigned long length, unsigned& tokenStart,
                         unsigned& position) override;
};

class ZQ_EDITOR_API CZQVBScriptFormater : public CZQGenericFormater {
 public:
  CZQVBScriptFormater();
  // "&H" and hexadecimal digits (and one trailing '&') are one number; a lone
  // '&' is an operator.
  std::uint16_t IsNumber(const char16_t* text, unsigned long length, unsigned& tokenStart,
                         unsigned& position) override;
  // Keywords, operators and constants: first letter upper, the rest lower
  // ("vb" constants keep "vb" and raise the third letter).
  bool ChangeCaseOfSymbol(QString& word, std::uint16_t attribute) override;
  QString TranslateParam(const QString& name, std::uint16_t vartype, bool byValue, bool optional,
                         bool withType) override;
  const char* VARTYPEtoString(std::uint16_t vartype) override;
  void SetByType(bool on);
  bool GetByType() const { return m_bByType; }

  // The built-in functions and their signatures, in table order.
  static const std::vector<std::pair<const char*, const char*>>& FunctionTable();

 private:
  bool m_bByType = false;
};
