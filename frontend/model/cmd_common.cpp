#include "model/cmd_common.h"

#include <cmath>
#include <filesystem>

#include "model/keyword_syntax.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

bool FloatEqual(double a, double b) { return std::fabs(a - b) < kFloatTolerance; }

std::string FormatDefaultItemName(int position) { return Format("ITEM%4.4i", position + 1); }

std::string FormatDefaultTestName(int number, bool variant) {
  return Format(variant ? "VTST%4.4i" : "TEST%4.4i", number);
}

std::string FormatDefaultGroupName(int number) { return Format("GROUP%3.3i", number); }

void KeptKeywords::Add(const std::string& key, const std::string& value) {
  items.push_back(value.empty() ? key : key + " = " + value);
}

void KeptKeywords::AppendTo(std::vector<std::string>& strings, int indent) const {
  for (std::string s : items) {
    WrapStatementLine(s, indent, "");
    strings.push_back(s);
  }
}

namespace {

// The statement up to its first ";" outside quotes and parentheses.
std::string statement_body(const std::string& statement) {
  char quote = 0;
  int depth = 0;
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == ';' && depth <= 0) {
      return statement.substr(0, i + 1);
    }
  }
  return statement;
}

}  // namespace

bool ParseKeywordItems(const std::string& statement, const std::string& table,
                       const std::string& kept_table, KeptKeywords& kept,
                       const char* unknown_text, const KeywordHandler& handler) {
  bool ok = true;
  std::string rest = statement_body(statement);
  for (;;) {
    std::string key, value;
    NextKeywordItem(rest, key, value);
    if (key.empty() && value.empty()) break;
    const int slot = LookupKeyword(key, table);
    if (slot >= 0) {
      if (!handler(slot, key, value)) ok = false;
    } else if (!kept_table.empty() && LookupKeyword(key, kept_table) >= 0) {
      kept.Add(key, value);
    } else {
      ShowMessage("Unknown Keyword", Format(unknown_text, key.c_str()));
      ok = false;
    }
  }
  return ok;
}

bool TakeFlag(const std::string& key, const std::string& value, KeptKeywords& kept) {
  if (value.empty()) return true;
  kept.Add(key, value);
  return false;
}

bool TakeString(const char* command, const std::string& key, const std::string& value,
                std::string& dest, int min_length, int max_length) {
  if (!ReadStringValue(command, key, value, min_length, max_length)) return false;
  dest = value;
  StripQuotes(dest);
  return true;
}

std::string IntKeyword(const char* keyword, int value) {
  return Format("%s = %d", keyword, value);
}

std::string RealKeyword(const char* keyword, float value) {
  return std::string(keyword) + " = " + FormatRealValue(value);
}

std::string StringKeyword(const char* keyword, const std::string& value) {
  return std::string(keyword) + " = '" + value + "'";
}

namespace {

constexpr int kRecordColumns = 80;  // the phases read no further

// `name` relative to `folder`, or `name` itself when it has no such form.
std::string RelativeToFolder(const std::string& name, const std::string& folder) {
  namespace fs = std::filesystem;
  std::string slashed = name;
  for (char& c : slashed)
    if (c == '\\') c = '/';
  std::error_code ec;
  fs::path base = folder.empty() ? fs::current_path(ec) : fs::path(folder);
  if (ec) return name;
  base = fs::absolute(base, ec).lexically_normal();
  if (ec) return name;
  if (!base.has_filename() && base.has_parent_path() && base != base.root_path())
    base = base.parent_path();
  fs::path p(slashed);
  if (p.is_relative()) p = base / p;
  const fs::path rel = p.lexically_normal().lexically_relative(base);
  return rel.empty() ? name : rel.generic_string();
}

}  // namespace

bool FileKeyword(const char* command, const char* keyword, const std::string& name, int indent,
                 std::string& text, const std::string& folder) {
  // The keyword, " = '", the name, "'" and a "," or ";".
  const int room = kRecordColumns - indent - static_cast<int>(std::string(keyword).size()) - 6;
  std::string written = name;
  if (static_cast<int>(written.size()) > room) {
    const std::string rel = RelativeToFolder(name, folder);
    if (rel.size() < written.size()) written = rel;
  }
  if (static_cast<int>(written.size()) <= room) {
    text = StringKeyword(keyword, written);
    return true;
  }
  text.clear();
  ShowMessage("File Name Too Long",
              Format("In command \">%s\", the file name given for %s,\n     \"%s\"\nis "
                     "longer than the %d characters that fit there: the programs read a command "
                     "line up to column %d only.\n\nMove the file into the folder of the command "
                     "file (or nearer to it), or give it a shorter name. The command file is not "
                     "built.",
                     command, keyword, name.c_str(), room, kRecordColumns));
  return false;
}

bool AnyFloatDiffers(const std::vector<float>& v, float value) {
  for (float x : v)
    if (!FloatEqual(x, value)) return true;
  return false;
}

}  // namespace kvq::model
