/*
 * Turns an options value into entries of one settings section and back. Writing also leaves a mark
 * in the section, and reading starts only if it finds that mark. Reading works over the caller's
 * value, so an entry that is absent or malformed mostly leaves the setting that was there.
 */
#include "editor/options.h"

#include "platform/ini_file.h"

#include <cstdlib>

namespace {

constexpr const char* kSection = "ScriptEditor";

// Base 0 takes both forms that WriteOptions produces: 0x followed by hexadecimal digits for a
// colour, plain decimal for a flag. Text without a number gives 0.
unsigned long read_number(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 0); }

std::string section_name(const char* section) { return section ? section : kSection; }

}  // namespace

namespace zq {

void WriteOptions(kvq::platform::IniFile& ini, const char* section, const CZQEditorOptions& o) {
  const std::string sec = section_name(section);
  ini.writeString(sec, "", "1");
  ini.writeString(sec, "Font", o.fontFace.toStdString() + "," + std::to_string(o.fontHeight));
  ini.writeInt(sec, "TabSize", o.tabSize);
  ini.writeInt(sec, "Autoindent", o.autoIndent);
  ini.writeInt(sec, "KeywordCase", o.keywordCase);
  ini.writeInt(sec, "SyntaxColoring", o.syntaxColoring);
  for (int i = 0; i < kZQCategories; ++i) {
    const ZQSYMBOLCLR& c = o.colors[std::size_t(i)];
    // A bold black category is written as 0x00000000,1,0.
    ini.writeString(sec, "Color" + std::to_string(i),
                    QString::asprintf("0x%08x,%d,%d", c.clr, c.bold, c.italic).toStdString());
  }
}

bool ReadOptions(const kvq::platform::IniFile& ini, const char* section, CZQEditorOptions& o) {
  const std::string sec = section_name(section);
  if (ini.getString(sec, "") != "1") return false;
  const int tab = ini.getInt(sec, "TabSize", o.tabSize);
  if (CZQEditorOptions::ValidTabSize(tab)) o.tabSize = tab;  // another size leaves the one there
  o.autoIndent = ini.getInt(sec, "Autoindent", o.autoIndent);
  o.keywordCase = ini.getInt(sec, "KeywordCase", o.keywordCase);
  o.syntaxColoring = ini.getInt(sec, "SyntaxColoring", o.syntaxColoring);
  for (int i = 0; i < kZQCategories; ++i) {
    const std::string v = ini.getString(sec, "Color" + std::to_string(i));
    const auto comma = v.find(',');
    if (comma == std::string::npos) continue;  // keeps the category as it is
    const std::string rest = v.substr(comma + 1);
    const auto comma2 = rest.find(',');
    ZQSYMBOLCLR& c = o.colors[std::size_t(i)];
    c.clr = static_cast<COLORREF>(read_number(v.substr(0, comma)));
    // Without a second comma the whole rest is the bold flag: 0x80,1 gives bold 1 and italic 0.
    c.bold = read_number(rest.substr(0, comma2)) != 0;
    c.italic = comma2 == std::string::npos ? 0 : read_number(rest.substr(comma2 + 1)) != 0;
  }
  const std::string font = ini.getString(sec, "Font");
  const auto comma = font.find(',');
  if (comma != std::string::npos && comma >= 1) {
    o.fontFace = QString::fromLatin1(font.substr(0, comma).c_str());
    o.fontHeight = std::atoi(font.c_str() + comma + 1);
    // A missing or unreadable height comes out of atoi as 0 and takes the default.
    if (o.fontHeight == 0) o.fontHeight = -13;
  }
  return true;
}

}  // namespace zq
