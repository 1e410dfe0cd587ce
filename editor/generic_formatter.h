// A table-driven formatter: comment markers, quote characters, operator
// characters and a keyword table say what each character of a script is. The
// two script formatters configure it.
#pragma once

#include "editor/formatter.h"

#include <QHash>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

// Holds the tables and switches that the scans read, and gives plain default answers for what
// depends on the script language. A user of the class sets case handling first, then markers,
// character sets, keywords and templates, and afterwards asks for attributes, comment markers or
// tooltips. Derived classes change the scan through the virtual hooks: a whole token, a number or
// a keyword look-up. Settings are read afresh on each call and nothing is recoloured when they
// change, so text coloured earlier must be scanned again.
class ZQ_EDITOR_API CZQGenericFormater : public CZQFormater {
 public:
  CZQGenericFormater() = default;

  // ---- the formatter interface
  bool IsCaseSensitive() override { return m_bCaseSensitive; }
  QString GetSLComment() override { return m_strSLComment; }
  QString GetSLComment2() override { return m_strSLComment2; }
  QString GetMLCommentBegin() override { return m_strMLCommentBegin; }
  QString GetMLCommentEnd() override { return m_strMLCommentEnd; }
  void GetScriptTextAttributes(const char16_t* text, unsigned long length,
                               std::uint16_t* attributes) override;
  // Meant to run over the array the first scan filled, since it reads the attributes already
  // there.
  void GetScriptTextAttributesEx(const char16_t* text, unsigned long length,
                                 std::uint16_t* attributes) override;
  // Appends to the array and does not clear it first.
  void GetScriptTextMLComments(const char16_t* text, unsigned long length,
                               CZQMLCOMMENTPOSArray& markers) override;
  std::uint16_t IsKeyword(std::u16string_view word) override;
  // False with the symbol untouched: by default no word is respelled.
  bool ChangeCaseOfSymbol(QString&, std::uint16_t) override { return false; }
  QString GetFunctionDeclaration(const QString& name, const QString& parameters,
                                 std::uint16_t vartype) override;
  QString GetFunctionHeader(const QString& object, const QString& name,
                            const QString& parameters, std::uint16_t vartype) override;
  QString GetFunctionFooter(const QString& object, const QString& name,
                            std::uint16_t vartype) override;
  // The default drops the type and the flags and gives the bare name; a language with typed
  // parameters overrides it.
  QString TranslateParam(const QString& name, std::uint16_t, bool, bool, bool) override {
    return name;
  }
  // The empty default leaves the type slot of the Function templates blank until a derived class
  // names the types.
  const char* VARTYPEtoString(std::uint16_t) override { return ""; }
  bool ParseTooltipInfo(std::string& line, int offset, ZQTOOLTIPINFO& info) override;
  // Replaces the caller's list with the names as spelled and in the order added.
  void GetFunctions(QStringList& names) override { names = m_arrFunctions; }
  QString GetFuncTooltip(const QString& name) override;

  // ---- hooks of the tokenizer
  // The keyword look-up with the tokenizer's context word (unused here).
  virtual std::uint16_t IsKeyword(std::u16string_view word, unsigned long context);
  // Offered each token when the pre-parse switch is on (and once before and
  // once after the scan with a null text); true when it took the token.
  virtual bool PreParse(const char16_t* text, unsigned long length, std::uint16_t* attributes,
                        bool lineStart, unsigned& tokenStart, unsigned& position,
                        std::uint16_t& attribute, unsigned long& context);
  // Scans a number starting at position; moves position past it and answers
  // its attribute.
  virtual std::uint16_t IsNumber(const char16_t* text, unsigned long length, unsigned& tokenStart,
                                 unsigned& position);

  // ---- configuration
  void SetPreParse(bool on) { m_bPreParse = on; }
  // Set this before adding tooltips: their keys are folded when stored, so a later switch can
  // leave them out of reach.
  void SetCaseSensitive(bool on) { m_bCaseSensitive = on; }
  void SetSLComment(const QString& s) { m_strSLComment = s; }
  void SetSLComment2(const QString& s) { m_strSLComment2 = s; }
  // With an empty end marker the colouring scan takes the comment to the end of the text, while
  // the marker scan reports nothing.
  void SetMLComment(const QString& begin, const QString& end) {
    m_strMLCommentBegin = begin;
    m_strMLCommentEnd = end;
  }
  // Each character is a quote of its own, and a string closes only with the one that opened it.
  void SetStringQuotes(const QString& s) { m_strQuotes = s; }
  QString GetStringQuotes() const { return m_strQuotes; }
  // Going through unsigned char keeps a value above 127 from being sign-extended into a different
  // UTF-16 unit. Passing 0 turns escapes off.
  void SetStringEscapeChar(char c) { m_chEscape = char16_t(static_cast<unsigned char>(c)); }
  char GetStringEscapeChar() const { return static_cast<char>(m_chEscape); }
  void SetOperators(const QString& s) { m_strOperators = s; }
  QString GetOperators() const { return m_strOperators; }
  // Characters besides letters that may start a word; they do not count as word characters further
  // on.
  void SetKeywordBeginChars(const QString& s) { m_strKeywordBegin = s; }
  QString GetKeywordBeginChars() const { return m_strKeywordBegin; }
  // Characters besides digits that start a number. They are tried before words, so a letter listed
  // here no longer begins a keyword.
  void SetNumberBeginChars(const QString& s) { m_strNumberBegin = s; }
  QString GetNumberBeginChars() const { return m_strNumberBegin; }
  // Adding a word again replaces its attribute. Attribute 0 is the same as an unknown word, as the
  // scans treat 0 as plain.
  void AddKeyword(const QString& word, std::uint16_t attribute);
  void RemoveKeyword(const QString& word);
  void RemoveAllKeywords() { m_keywords.clear(); }
  std::size_t KeywordCount() const { return m_keywords.size(); }
  void AddFuncTooltip(const QString& name, const QString& tooltip);
  void RemoveAllFuncTooltips();
  // Sub templates take their slots in fixed order: name, parameters for a declaration; object,
  // name, parameters for a header; object, name for a footer.
  void SetSubDeclarationFormat(const QString& s) { m_strSubDecl = s; }
  QString GetSubDeclarationFormat() const { return m_strSubDecl; }
  void SetSubHeaderFormat(const QString& s) { m_strSubHeader = s; }
  QString GetSubHeaderFormat() const { return m_strSubHeader; }
  void SetSubFooterFormat(const QString& s) { m_strSubFooter = s; }
  QString GetSubFooterFormat() const { return m_strSubFooter; }
  // A Function declaration or header has the type as one more slot at the end; the footer has
  // none.
  void SetFuncDeclarationFormat(const QString& s) { m_strFuncDecl = s; }
  QString GetFuncDeclarationFormat() const { return m_strFuncDecl; }
  void SetFunctionHeaderFormat(const QString& s) { m_strFuncHeader = s; }
  QString GetFunctionHeaderFormat() const { return m_strFuncHeader; }
  void SetFunctionFooterFormat(const QString& s) { m_strFuncFooter = s; }
  QString GetFunctionFooterFormat() const { return m_strFuncFooter; }

  // Fills each "%s" of a template with the next argument, in order; nothing
  // else in the template is interpreted.
  static QString FillTemplate(const QString& format, const QStringList& args);
  // Word characters: ASCII letters, digits and '_'.
  static bool IsLetter(char16_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }
  static bool IsWordChar(char16_t c) { return IsLetter(c) || IsDigit(c) || c == '_'; }

 protected:
  // The transparent tag, together with the typeless equal_to of the map, lets a string view be
  // looked up without building a string for each word scanned.
  struct Hash {
    using is_transparent = void;
    // Stored strings convert to a view here too, so a key and a view of the same text get the same
    // hash.
    std::size_t operator()(std::u16string_view s) const {
      return std::hash<std::u16string_view>()(s);
    }
  };
  using KeywordMap = std::unordered_map<std::u16string, std::uint16_t, Hash, std::equal_to<>>;

 private:
  bool MatchAt(const char16_t* text, unsigned long length, unsigned long pos,
               const std::u16string& marker, bool ignoreCase) const;
  std::u16string Key(const QString& word) const;

  // Governs only the offer of each token; the calls before and after the scan are made even when
  // it is off.
  bool m_bPreParse = false;
  bool m_bCaseSensitive = false;
  QString m_strSLComment;
  QString m_strSLComment2;
  QString m_strMLCommentBegin;
  QString m_strMLCommentEnd;
  QString m_strQuotes;
  // 0 means that strings have no escape character.
  char16_t m_chEscape = 0;
  QString m_strOperators;
  QString m_strKeywordBegin;
  QString m_strNumberBegin;
  KeywordMap m_keywords;
  QString m_strSubDecl, m_strSubHeader, m_strSubFooter;
  QString m_strFuncDecl, m_strFuncHeader, m_strFuncFooter;
  // Kept apart from the tooltip hash because that has neither the original spelling nor an order.
  QStringList m_arrFunctions;
  QHash<QString, QString> m_tooltips;
};
