#include "model/cmd_common.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>
#include <filesystem>

#include "common/files/file_names.h"
#include "common/files/owned_names.h"
#include "model/keyword_syntax.h"
#include "model/phase_keys.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

bool FloatEqual(double a, double b) { return std::fabs(a - b) < kFloatTolerance; }

// The names phase 1 gives items that no command names: the number of the
// item within its list, of four digits (past 9999 they begin again at
// ITEM0000, as phase 1 writes them into its 8 characters).
std::string FormatDefaultItemName(int position) {
  return Format("ITEM%4.4i", (position + 1) % 10000);
}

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

// The statement up to its first ";" or "/" outside quotes: where the phases'
// scanner ends the command (inside an open parenthesis too, with a warning).
std::string statement_body(const std::string& statement) {
  char quote = 0;
  char prev = 0;  // the last character that is no blank
  for (std::size_t i = 0; i < statement.size(); ++i) {
    const char c = statement[i];
    const char before = prev;
    if (!quote && !IsSpaceChar(c)) prev = c;
    if (quote) {
      if (c == quote) quote = 0;
    } else if (OpensQuote(c, before)) {
      quote = c;
    } else if (c == ';' || c == '/') {
      return statement.substr(0, i + 1);
    }
  }
  return statement;
}

// The command's name in an "Unknown keyword in NAME command" text.
std::string command_of(const char* unknown_text) {
  const std::string text = unknown_text;
  const auto in = text.find(" in ");
  const auto end = text.find(" command", in == std::string::npos ? 0 : in);
  if (in == std::string::npos || end == std::string::npos) return "?";
  return text.substr(in + 4, end - in - 4);
}

// The item as the user wrote it, for a message.
std::string item_text(const std::string& key, const std::string& value) {
  return value.empty() ? key : key + " = " + value;
}

}  // namespace

namespace {

// The values of a list as written, without its parentheses.
std::string list_inside(const std::string& value) {
  const std::string v = StrTrimmed(value);
  if (v.size() >= 2 && v.front() == '(' && v.back() == ')') return StrTrimmed(v.substr(1, v.size() - 2));
  return v;
}

// Whether the phases read keyword `key` of `phase` as a list, so that values
// given again follow the earlier ones: a list per item, group, subtest or
// point, or a keyword of several numbers (CHIsquare, RIDge).
bool read_as_list(std::span<const common::KeySpec> phase, const std::string& key) {
  std::string name = key.substr(0, 3);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const common::KeySpec& k : phase) {
    if (k.name != name) continue;
    if (k.per != common::SlotsPer::One) return true;
    return k.n > 1 && (k.kind == common::KeyKind::Integer || k.kind == common::KeyKind::Real);
  }
  return false;
}

struct KeywordItem {
  std::string key, value;
  int slot = -1, kept_slot = -1;
  bool skip = false;
};

}  // namespace

bool ParseKeywordItems(const std::string& statement, const std::string& table,
                       std::span<const common::KeySpec> phase, KeptKeywords& kept,
                       const char* unknown_text, const KeywordHandler& handler) {
  bool ok = true;
  const std::string kept_table = KeptBeyond(phase, table);
  std::string rest = statement_body(statement);
  std::vector<KeywordItem> items;
  for (;;) {
    KeywordItem item;
    NextKeywordItem(rest, item.key, item.value);
    if (item.key.empty() && item.value.empty()) break;
    item.slot = LookupKeyword(item.key, table);
    item.kept_slot = item.slot < 0 && !kept_table.empty() ? LookupKeyword(item.key, kept_table) : -1;
    items.push_back(std::move(item));
  }
  // The item that first gave each keyword (own slots, then kept slots after
  // them), and what the phases do with a later one.
  std::vector<int> first(table.size() / 4 + kept_table.size() / 4 + 2, -1);
  for (std::size_t i = 0; i < items.size(); ++i) {
    KeywordItem& item = items[i];
    const int seen = item.slot >= 0        ? item.slot
                     : item.kept_slot >= 0 ? static_cast<int>(table.size() / 4) + 1 + item.kept_slot
                                           : -1;
    if (seen < 0 || static_cast<std::size_t>(seen) >= first.size()) continue;
    int& at = first[static_cast<std::size_t>(seen)];
    if (at < 0) {
      at = static_cast<int>(i);
      continue;
    }
    KeywordItem& earlier = items[static_cast<std::size_t>(at)];
    item.skip = true;
    // A switch given again changes nothing; a value after a switch takes
    // its place, as the phases store it in the keyword's first place.
    if (item.value.empty()) continue;
    // So does a value after an empty list, "()", which leaves the keyword's
    // places to the values given next.
    if (earlier.value.empty() || StrTrimmed(earlier.value) == "()") {
      earlier.value = item.value;
      continue;
    }
    const std::string earlier_text = item_text(earlier.key, earlier.value);
    const std::string command = command_of(unknown_text);
    // A string in apostrophes given again to a list that holds one so given
    // is passed over, as the phases pass it over.
    auto quoted = [](const std::string& v) {
      const std::string t = StrTrimmed(v);
      return !t.empty() && (t.front() == '\'' || t.front() == '"');
    };
    if (read_as_list(phase, item.key) && !(quoted(earlier.value) && quoted(item.value))) {
      const std::string before = list_inside(earlier.value);
      const std::string after = list_inside(item.value);
      earlier.value = "(" + before + (before.empty() || after.empty() ? "" : ", ") + after + ")";
      ShowMessage("Keyword Given Twice",
                  Format("In command \">%s\":\nThe keyword \"%s\" is given more than once:\n"
                         "     \"%s\"\n     \"%s\"\n\nThe programs read the later values after the "
                         "earlier ones, as one list, and so does this one:\n     \"%s\"",
                         command.c_str(), item.key.c_str(), earlier_text.c_str(),
                         item_text(item.key, item.value).c_str(),
                         item_text(earlier.key, earlier.value).c_str()));
    } else {
      ShowMessage("Keyword Given Twice",
                  Format("In command \">%s\":\nThe keyword \"%s\" is given more than once:\n"
                         "     \"%s\"\n     \"%s\"\n\nThe programs take the first and pass "
                         "over the others, and so does this one: the later one is left out.",
                         command.c_str(), item.key.c_str(), earlier_text.c_str(),
                         item_text(item.key, item.value).c_str()));
    }
    ok = false;
  }
  for (const KeywordItem& item : items) {
    if (item.skip) continue;
    if (item.slot >= 0) {
      if (!handler(item.slot, item.key, item.value)) ok = false;
    } else if (item.kept_slot >= 0) {
      kept.Add(item.key, item.value);
    } else {
      ShowMessage("Unknown Keyword", Format(unknown_text, item.key.c_str()));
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

namespace {
// The folder of the command file being read (FileNameFolder).
std::string g_name_folder;
}  // namespace

FileNameFolder::FileNameFolder(const std::string& folder) : before_(g_name_folder) {
  g_name_folder = folder;
}
FileNameFolder::~FileNameFolder() { g_name_folder = before_; }

std::string OwnedFileNameText(const std::string& subject, const std::string& name,
                              const std::string& folder) {
  if (name.empty()) return {};
  // A link there is followed from the command file's folder, as the phases
  // follow it.
  const std::string& in = folder.empty() ? g_name_folder : folder;
  const std::string path = name.front() == '/' || in.empty() ? name : in + "/" + name;
  std::string target;
  const common::OwnedRole& owned = common::owned_reach(path, target);
  if (owned.kind == common::OwnedKind::None) return {};
  const std::string link = target.empty() ? "" : "leads to " + target + ", which ";
  return subject + ",\n     " + name + "\n" + link + "is " + std::string(owned.role) +
         ", a name the Kavro-QX programs keep for themselves: a run would write over the file "
         "or delete it.\n\nThe programs stop on it, so the job does not run: give another file "
         "name.";
}

bool TakeFileName(const char* command, const std::string& key, const std::string& value,
                  std::string& dest) {
  if (!ReadStringValue(command, key, value, 0, 0)) return false;
  const std::string v = StrTrimmed(value);
  const bool quoted = (v.front() == '\'' || v.front() == '"') && v.size() >= 2 &&
                      v.find(v.front(), 1) == v.size() - 1;
  if (!quoted) {
    ShowMessage("Invalid File Name",
                Format("In command \">%s\":\nThe value for the keyword \"%s\",\n     %s\nis not "
                       "a file name: the programs read a file name only as a string in "
                       "apostrophes ('name'), and refuse this one.",
                       command, key.c_str(), v.c_str()));
    return false;
  }
  if (v.size() == 2) {
    ShowMessage("Invalid File Name",
                Format("In command \">%s\":\nThe keyword \"%s\" is given with an empty name "
                       "('').\n\nThe programs stop on it (\"NO FILE NAME GIVEN\"), so it is left "
                       "out: give a file name, or leave the keyword out.",
                       command, key.c_str()));
    return false;
  }
  dest = v.substr(1, v.size() - 2);
  // A name the programs keep for themselves: the phases stop on it, naming
  // its role. The name stays as written, so the command text keeps it.
  if (const std::string why = OwnedFileNameText(
          Format("In command \">%s\":\nThe file name for the keyword \"%s\"", command, key.c_str()),
          dest);
      !why.empty()) {
    ShowMessage("Invalid File Name", why);
    return false;
  }
  return true;
}

bool CheckReferenceGroup(const char* command, int& reference, int ngroup) {
  if (reference <= std::max(ngroup, 1)) return true;
  ShowMessage("Invalid Reference Group",
              Format("In command %s:\nREFerence = %d names no group: the job has %d group(s) "
                     "(NGRoup in \">INPUT\").\n\nThe reference group must be 0 or a group "
                     "number; the programs refuse any other. Group 1 is taken.",
                     command, reference, std::max(ngroup, 1)));
  reference = 1;
  return false;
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

std::string NameKeyword(const char* command, const char* keyword, const std::string& name) {
  if (name.find('\'') == std::string::npos) return StringKeyword(keyword, name);
  // A word: it begins with no digit, sign or point (a number would begin so)
  // and holds nothing that ends a word or opens a label range.
  const char c0 = name.front();
  const bool number_like = (c0 >= '0' && c0 <= '9') || c0 == '+' || c0 == '-' || c0 == '.';
  if (!number_like && c0 != '\'' && name.find_first_of(" \t,;/()=\"") == std::string::npos)
    return std::string(keyword) + " = " + name;
  std::string kept = name;
  kept.erase(std::remove(kept.begin(), kept.end(), '\''), kept.end());
  ShowMessage("Name Changed",
              Format("In command \">%s\", the name given for %s,\n     %s\nholds an apostrophe "
                     "and cannot be written as one word, which is the only way the programs read "
                     "such a name. It is written without its apostrophes:\n     %s",
                     command, keyword, name.c_str(), kept.c_str()));
  return StringKeyword(keyword, kept);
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
