// The command-file reader: cuts the statements of every command out of the
// lines of a command text, hands them to their records, takes the data format
// statement and keeps the lines that are left as raw data.
#include <algorithm>
#include <filesystem>

#include "common/text/command_keys.h"
#include "common/kernels/first_repeat.h"
#include "model/cmd_common.h"
#include "model/keyword_syntax.h"
#include "model/kvq_def.h"
#include "model/phase_scan.h"
#include "model/str_helpers.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace {

bool begins_with(const std::string& line, const std::string& prefix) {
  return line.size() >= prefix.size() && StrEqualNoCase(line.substr(0, prefix.size()), prefix);
}

// Counts the message boxes shown while it lives.
class MessageCounter : public MessageSink {
 public:
  MessageCounter() : next_(SetMessageSink(this)) {}
  ~MessageCounter() override { SetMessageSink(next_); }
  MessageCounter(const MessageCounter&) = delete;
  MessageCounter& operator=(const MessageCounter&) = delete;
  void show(const MessageBoxCall& box) override {
    ++count;
    // Pass the box on to the sink that was installed before.
    MessageSink* self = SetMessageSink(next_);
    ShowMessage(box.caption, box.text, box.icon, box.owner);
    SetMessageSink(self);
  }
  int count = 0;

 private:
  MessageSink* next_;
};

using common::ScanBuild;
using common::SlotCounts;

// Reads a command's records as the phase that reads the command, with its
// scanner, then the record itself (`parse`, which says what it finds wrong
// and returns false then). A command the phase does not read is refused with
// the scanner's words; a warning of the scanner is shown where the record
// found nothing to say. Too many values for a list are the record's to say
// (it names the list and the count).
template <class Parse>
bool read_scanned(const StringList& records, const char* command,
                  std::span<const common::KeySpec> table, const SlotCounts& counts,
                  ScanBuild build, bool chars, bool strict, Parse parse) {
  const PhaseScan scan = records.empty() ? PhaseScan{}
                                         : ScanAsPhase(records, table, counts, build, chars, strict);
  MessageCounter own;
  const bool ok = parse();
  if (scan.overflow || scan.messages.empty() || (scan.read && own.count > 0))
    return ok && own.count == 0;
  std::string said;
  for (const std::string& m : scan.messages) said += "\n" + StrTrimmed(m);
  std::string text;
  for (const std::string& r : records) text += (text.empty() ? "" : "\n     ") + StrTrimmed(r);
  const int phase = build == ScanBuild::Phase1 ? 1 : build == ScanBuild::Phase2 ? 2 : 3;
  if (!scan.read) {
    ShowMessage("Command Not Read",
                Format("In command \">%s\":\nPhase %d does not read\n     \"%s\"\nIt stops "
                       "with:\n%s\n\nNeither does this one: correct the command.",
                       command, phase, text.c_str(), said.c_str()));
  } else {
    ShowMessage("Command Read With a Warning",
                Format("In command \">%s\":\nPhase %d reads\n     \"%s\"\nwith the warning:\n%s",
                       command, phase, text.c_str(), said.c_str()));
  }
  return false;
}

// An item that a list names twice stops phase 1 (an item is calibrated once
// in a subtest, and a form or a group holds it once); the model says so with
// the words of phase 1's reader. `numbers` beyond `length` are not read.
bool listed_once(const std::vector<int>& numbers, std::size_t length, const CCmdItems& items,
                 const std::string& command) {
  const std::span<const int> read(numbers.data(), std::min(numbers.size(), length));
  // 0: a name not found, said elsewhere.
  const std::ptrdiff_t at = common::first_repeat(read, 0);
  if (at < 0) return true;
  const int number = read[static_cast<std::size_t>(at)];
  std::string name = std::to_string(number);
  for (std::size_t k = 0; k < items.arrINumbers.size() && k < items.arrINames.size(); ++k)
    if (items.arrINumbers[k] == number) {
      name = items.arrINames[k];
      break;
    }
  ShowMessage("Item Listed Twice",
              Format("In command \"%s\":\nThe list names item %s (number %d) more than "
                     "once. Phase 1 stops on it:\n\n ***** ITEM %s (NUMBER %d) IS LISTED MORE "
                     "THAN ONCE *****",
                     command.c_str(), name.c_str(), number, name.c_str(), number));
  return false;
}

constexpr std::size_t kRecordColumns = 80;  // the phases read no further

// A command or format line as the phases read it: its first 80 columns. Text
// past them is left out, and the box says so.
std::string phase_record(const std::string& line) {
  if (line.size() <= kRecordColumns || StrIsBlank(line.substr(kRecordColumns))) {
    return line.size() <= kRecordColumns ? line : line.substr(0, kRecordColumns);
  }
  // A quoted name still open at column 80 (a file name written by hand with
  // its whole path) stops the programs there; it is read whole, so that Build
  // Syntax can write it where it fits (relative to the command file's folder).
  char quote = 0;
  for (std::size_t i = 0; i < kRecordColumns; ++i) {
    if (quote) {
      if (line[i] == quote) quote = 0;
    } else if (line[i] == '\'' || line[i] == '"') {
      quote = line[i];
    }
  }
  if (quote) {
    ShowMessage("Line Past Column 80",
                Format("The line\n     \"%s\"\ngoes on past column 80 inside a quoted name. "
                       "The programs read a command line only up to column 80 and stop "
                       "there.\n\nBuild Syntax writes the name so that it ends by column 80 "
                       "(relative to the command file's folder) where it can.",
                       line.c_str()));
    return line;
  }
  ShowMessage("Line Past Column 80",
              Format("The line\n     \"%s\"\ngoes on past column 80. The programs read a "
                     "command file's command and format lines only up to column 80, and so does "
                     "this one; it leaves out\n     \"%s\"\n\nBreak the line before column 80 "
                     "and go on in the next line.",
                     line.c_str(), line.substr(kRecordColumns).c_str()));
  return line.substr(0, kRecordColumns);
}

}  // namespace

bool CKVQDef::Parse(const std::string& text) {
  MessageCounter shown;
  const FileNameFolder names_in(folder_);  // a link among the names leads from there
  Reset();
  statement_records_.clear();
  strSyntax = text;  // the text the model holds until it is built anew
  SplitLines(listLines, text);
  const StringList all = listLines;
  origin_.resize(listLines.size());
  for (std::size_t i = 0; i < origin_.size(); ++i) origin_[i] = i;
  statement_unended_ = stray_commands_ = false;
  ExtractTitles();
  ExtractComment();
  FindFirstCommand(">GLO");

  ExtractCommand(">GLO", cmdGlobal.strStatement);
  ExtractCommand(">SAV", cmdSave.strStatement);
  ExtractCommand(">LEN", cmdLength.strStatement);
  ExtractCommand(">INP", cmdInput.strStatement);
  ExtractCommand(">ITE", cmdItems.strStatement);
  ExtractCommands(">TES", listTest);
  ExtractCommands(">FOR", listForm, ">CAL");
  ExtractCommands(">GRO", listGroup);
  ExtractCommand(">DRI", cmdDrift.strStatement);
  ExtractCommand(">CAL", cmdCalib.strStatement);
  ExtractCommands(">QUA", listQuad, ">SCO");
  ExtractCommands(">PRI", listPriors);
  const bool has_score = ExtractCommand(">SCO", cmdScore.strStatement);
  ExtractCommands(">FOR", listForms);
  ExtractCommands(">QUA", listQuads);

  namespace keys = common::keys;
  // Each command is read with the phases' scanner as well (see
  // read_scanned).
  auto scanned = [&](const std::string& where, const char* command,
                     std::span<const common::KeySpec> table, const SlotCounts& counts,
                     ScanBuild build, bool chars, auto parse, bool strict = false) {
    return read_scanned(RecordsOf(where), command, table, counts, build, chars, strict, parse);
  };
  scanned(cmdGlobal.strStatement, "GLOBAL", keys::kGlobal, {}, ScanBuild::Phase1, false,
          [&] { return cmdGlobal.Parse(); });
  CheckCommandOrder(all);
  scanned(cmdSave.strStatement, "SAVE", keys::kSave, {}, ScanBuild::Phase1, false,
          [&] { return cmdSave.Parse(); });
  const int ntest = cmdGlobal.iNTest;
  const int nmain = std::max(ntest, 1);
  scanned(cmdLength.strStatement, "LENGTH", keys::kLength, {.subtests = nmain},
          ScanBuild::Phase1, false, [&] { return cmdLength.Parse(ntest, cmdGlobal.iNVTest); });
  if (scanned(cmdInput.strStatement, "INPUT", keys::kInput, {}, ScanBuild::Phase1, false,
              [&] { return ParseInput(); }))
    CheckUnaskedCommands(all);
  const int nitems = std::max(cmdInput.iNTotal, 1);
  const int ngroup = std::max(cmdInput.iNGroup, 1);
  scanned(cmdItems.strStatement, "ITEMS", keys::kItems, {.items = nitems}, ScanBuild::Phase1,
          false, [&] { return cmdItems.Parse(cmdInput.iNTotal); }, true);
  ParseTests(ntest, cmdInput.iNAlt);
  arrForm.clear();
  for (const std::string& text : listForm)
    scanned(text, "FORM", keys::kForm, {.items = nitems}, ScanBuild::Phase1, false, [&] {
      CCmdForm form;
      form.strStatement = text;
      bool ok = form.Parse();
      // The list given names every place of the form (phase 1 counts the
      // values the list gives).
      const std::size_t given =
          form.bINumbersGiven ? form.arrINumbers.size() : form.bINamesGiven ? form.arrINames.size() : 0;
      if (ok && (form.bINumbersGiven || form.bINamesGiven) &&
          given < static_cast<std::size_t>(std::max(form.iLength, 0))) {
        ShowMessage("Too Few Items",
                    Format("In command \">FORM%d\":\nThe item list gives %zu items, but the form "
                           "has %d (LENgth). Phase 1 stops with:\n\n*****%5zu ITEM %s GIVEN FOR A "
                           "FORM OF%5d ITEMS ON THE >FORMS COMMAND *****",
                           static_cast<int>(arrForm.size()) + 1, given, form.iLength, given,
                           form.bINumbersGiven ? "NUMBERS" : "NAMES", form.iLength));
        ok = false;
      }
      if (ok && form.bINumbersGiven &&
          !listed_once(form.arrINumbers, static_cast<std::size_t>(std::max(form.iLength, 0)),
                       cmdItems, Format(">FORM%d", static_cast<int>(arrForm.size()) + 1)))
        ok = false;
      arrForm.push_back(form);
      return ok;
    });
  ParseGroups(cmdInput.iNTotal);
  scanned(cmdDrift.strStatement, "DRIFT", keys::kDrift, {.groups = ngroup}, ScanBuild::Phase1,
          false, [&] { return cmdDrift.Parse(); });
  scanned(cmdCalib.strStatement, "CALIB", keys::kCalib, {.groups = ngroup, .subtests = nmain},
          ScanBuild::Phase2, true, [&] {
            return cmdCalib.Parse(ntest, cmdInput.iNGroup, cmdGlobal.iNParm, IsDifOrDrift());
          });
  arrQuad.clear();
  for (const std::string& text : listQuad)
    scanned(text, "QUAD", keys::kQuad, {}, ScanBuild::Phase2, true, [&] {
      CCmdQuad quad;
      quad.strStatement = text;
      const bool ok = quad.Parse(cmdCalib.iNQPt);
      arrQuad.push_back(quad);
      return ok;
    });
  ParsePriors();
  scanned(cmdScore.strStatement, "SCORE", keys::kScore, {.groups = ngroup, .subtests = nmain},
          ScanBuild::Phase3, true, [&] { return cmdScore.Parse(ntest, cmdInput.iNGroup); });
  // A command file without >SCORE gets none written back; a bare
  // ">SCORE ;" is kept.
  if (!has_score) cmdScore.bWriteAlways = false;
  arrForms.clear();
  for (const std::string& text : listForms)
    scanned(text, "FORM", keys::kScoreForm, {.items = nitems}, ScanBuild::Phase3, false, [&] {
      CCmdForms forms;
      forms.strStatement = text;
      const bool ok = forms.Parse();
      arrForms.push_back(forms);
      return ok;
    });
  arrQuads.clear();
  for (const std::string& text : listQuads)
    scanned(text, "QUAD", keys::kQuad, {}, ScanBuild::Phase3, true, [&] {
      CCmdQuads quads;
      quads.strStatement = text;
      const bool ok = quads.Parse();
      arrQuads.push_back(quads);
      return ok;
    });
  int data_faults = 0;
  {
    // The faults that leave it open which lines are raw data: the format
    // statement's, and those of the lines after it.
    MessageCounter data_shown;
    if (ExtractFormatStatement()) ExtractKeyLines();
    CheckFormatStatement(ntest);
    ExtractRawData();
    CheckRawDataLines(all);
    data_faults = data_shown.count;
  }
  CheckConsistency();
  // Lines after the format statement are raw data, which Build Syntax may
  // move to a data file, only when they and the format were read without a
  // fault: a statement that runs into the next command, a wrong NFMt or a
  // faulty format, a command among them, data that phase 1 reads otherwise,
  // or stray lines in a command file that names its data file. Faults
  // elsewhere (a count of >QUAD commands, a value out of range) leave them
  // data.
  bRawDataRead = data_faults == 0 && !statement_unended_ &&
                 (listRawData.empty() || cmdGlobal.strDFName.empty());
  statement_records_.clear();
  // Every problem was shown where it was found; the result tells whether any
  // was.
  return shown.count == 0;
}

void CKVQDef::SplitLines(StringList& lines, const std::string& text) {
  // Lines end in LF or CR LF; Ctrl-Z characters are removed.
  for (auto& line : StrSplitLines(text)) lines.push_back(std::move(line));
}

void CKVQDef::ExtractTitles() {
  arrTitle.assign(2, std::string());
  for (int i = 0; i < 2 && !listLines.empty(); ++i) {
    arrTitle[static_cast<std::size_t>(i)] = listLines.front();
    EraseLines(0, 1);
  }
}

void CKVQDef::ExtractComment() {
  strComment.clear();
  if (listLines.empty() || !begins_with(listLines.front(), ">COM")) return;
  std::string first = listLines.front();
  StrRemoveWord(first, 0);
  StringList lines;
  if (!StrIsBlank(first)) lines.push_back(first);
  // The comment's lines leave the list at once, not one by one (that made a
  // long comment quadratic).
  std::size_t end = 1;
  while (end < listLines.size() && !begins_with(listLines[end], ">GLO"))
    lines.push_back(std::move(listLines[end++]));
  EraseLines(0, end);
  // The writer ends the comment with one empty line; blank lines at the end
  // are not kept, so the comment does not grow with every save.
  while (!lines.empty() && StrIsBlank(lines.back())) lines.pop_back();
  for (const auto& line : lines) strComment.append(line).append("\r\n");
}

void CKVQDef::FindFirstCommand(const std::string& prefix) {
  const auto it = std::find_if(listLines.begin(), listLines.end(),
                               [&](const std::string& l) { return begins_with(l, prefix); });
  if (it == listLines.end()) {
    ShowMessage("First Required Command Not Found",
                Format("Required command \n     \"%s\" \nnot present.  \n\nDefault values will be "
                       "used in parsing the rest\nof the commands.\n\nMake sure the command \"%s\" "
                       "does not appear\nin the first %d lines, which are used as the\ntitle "
                       "lines\n",
                       prefix.c_str(), prefix.c_str(), 2),
                MessageIcon::Warning, MessageOwner::ActiveView);
    return;
  }
  if (it == listLines.begin()) return;
  std::string text = Format("Line(s) before \n     \"%s\" \nare ignored:\n\n", prefix.c_str());
  for (auto l = listLines.begin(); l != it; ++l) {
    if (l != listLines.begin()) text += "\n";
    text += "     \"" + *l + "\"";
  }
  EraseLines(0, static_cast<std::size_t>(it - listLines.begin()));
  ShowMessage("Command Parsing Warning", text, MessageIcon::Warning, MessageOwner::ActiveView);
}

namespace {

// A record as the phases' command file unit gives it: a TAB reads as a blank.
std::string as_read(std::string record) {
  std::replace(record.begin(), record.end(), '\t', ' ');
  return record;
}

// Whether a statement's text ends in the line: a ";" or a "/" outside a
// quoted string ends a command for the phases.
bool ends_statement(const std::string& line, std::size_t from = 0) {
  char quote = 0, prev = 0;
  for (std::size_t i = from; i < line.size(); ++i) {
    const char c = line[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (OpensQuote(c, prev)) quote = c;
    else if (c == ';' || c == '/') return true;
    if (!IsSpaceChar(c)) prev = c;
  }
  return false;
}

}  // namespace

std::size_t CKVQDef::ReadStatement(std::size_t at, std::string& statement,
                                   StringList* records) const {
  const std::string line = phase_record(listLines[at]);
  if (records) records->assign(1, as_read(line));
  const auto end = line.find_first_of(" ;", std::min<std::size_t>(4, line.size()));
  if (end != std::string::npos) {
    statement = StrTrimmed(line.substr(end));
  } else {
    std::string rest = line;
    StrRemoveWord(rest, 0);
    statement = StrTrimmed(rest);
  }
  // Continuation lines up to the one that holds ";". A line that begins a
  // command ends the statement: phase 1 would not read on there either, and
  // the writer ends the statement properly.
  // Only the line just taken is searched for the ";" (searching the whole
  // statement each time made a long statement quadratic).
  std::size_t next = at + 1;
  bool ended = ends_statement(statement);
  while (!ended && next < listLines.size()) {
    const std::string& more = listLines[next];
    if (!more.empty() && more[0] == '>') {
      statement_unended_ = true;
      ShowMessage("Command Parsing Warning",
                  Format("The command \n     \"%s\" \ndoes not end with \";\" before the next "
                         "command:\n     \"%s\"",
                         line.c_str(), more.c_str()));
      break;
    }
    const std::string record = phase_record(more);
    if (records) records->push_back(as_read(record));
    const std::string trimmed = StrTrimmed(record);
    statement.append(" ").append(trimmed);
    ended = ends_statement(trimmed);
    ++next;
  }
  return next;
}

bool CKVQDef::CheckCommandOrder(const StringList& all) {
  // Phase 1's commands in the order it reads them, with the message its
  // reader stops with when another command stands where it looks for its own.
  struct Step {
    const char* prefix;
    const char* stop;  // %d: the number of the command of its kind
  };
  static constexpr Step kSteps[] = {
      {">GLO", "***** GLOBAL PARAMETERS COMMAND LINE NOT FOUND *****"},
      {">SAV", "***** SAVE COMMAND EXPECTED BUT NOT FOUND *****"},
      {">LEN", "*****    >LENGTH COMMAND LINE NOT FOUND     *****"},
      {">INP", "***** >INPUT COMMAND LINE NOT FOUND *****"},
      {">ITE", "***** >ITEMS COMMAND LINE EXPECTED BUT NOT FOUND *****"},
      {">TES", "***** >TEST COMMAND LINE EXPECTED BUT NOT FOUND:  SUBTEST #%4d *****"},
      {">FOR", "**** >FORM COMMAND LINE EXPECTED BUT NOT FOUND; FORM #%5d"},
      {">GRO", "**** >GROUP COMMAND LINE EXPECTED BUT NOT FOUND; GROUP #%5d ****"},
      {">DRI", "***** >DRIFT COMMAND LINE EXPECTED BUT NOT FOUND;\n      THE DRIFT MODEL NEEDS "
               "IT AFTER THE >GROUP COMMANDS *****"},
  };
  static constexpr const char* kNames[] = {">GLOBAL", ">SAVE",  ">LENGTH", ">INPUT", ">ITEMS",
                                           ">TEST",   ">FORM",  ">GROUP",  ">DRIFT"};
  constexpr int kSave = 1, kLength = 2;  // >TEST, >FORM and >GROUP come more than once
  auto rank_of = [&](const std::string& line) {
    for (int r = 0; r < static_cast<int>(std::size(kSteps)); ++r)
      if (begins_with(line, kSteps[r].prefix)) return r;
    return -1;
  };
  auto refuse = [&](int r, int number, const std::string& line, const char* why) {
    ShowMessage("Command Out of Order",
                Format("The line\n     \"%s\"\n%s Phase 1 stops there with:\n\n%s",
                       line.c_str(), why, Format(kSteps[r].stop, number).c_str()));
    return false;
  };
  // The commands from >GLOBAL up to the data format statement (the first
  // line after a statement's end that is no command).
  std::size_t i = 2;
  while (i < all.size() && !begins_with(all[i], ">GLO")) ++i;
  int last = -1;
  bool saw_save = false;
  std::vector<int> seen(std::size(kSteps), 0);
  while (i < all.size()) {
    const std::string& line = all[i];
    if (StrIsBlank(line)) {
      ++i;
      continue;
    }
    if (line[0] != '>') break;
    const int r = rank_of(line);
    // A second statement of a single command is reported with the lines
    // left over (CheckRawDataLines).
    const bool single = r >= 0 && r != 5 && r != 6 && r != 7;
    if (r >= 0 && !(single && seen[static_cast<std::size_t>(r)] > 0)) {
      ++seen[static_cast<std::size_t>(r)];
      if (r == kSave) {
        saw_save = true;
        if (!cmdGlobal.bSave)
          return refuse(kLength, 1, line,
                        "is a >SAVE command, but >GLOBAL does not give SAVe: phase 1 does "
                        "not read it and looks for >LENGTH.");
      }
      if (r < last)
        return refuse(r, seen[static_cast<std::size_t>(r)], line,
                      Format("comes after \"%s\": phase 1 reads the commands in the order "
                             ">GLOBAL, >SAVE, >LENGTH, >INPUT, >ITEMS, >TEST, >FORM, >GROUP, "
                             ">DRIFT.",
                             kNames[last])
                          .c_str());
      if (r > kSave && cmdGlobal.bSave && !saw_save)
        return refuse(kSave, 1, line,
                      "follows >GLOBAL, which gives SAVe, without a >SAVE command before "
                      "it.");
      last = std::max(last, r);
    }
    // Past the statement's continuation lines.
    while (i < all.size() && all[i].find(';') == std::string::npos &&
           (i + 1 >= all.size() || all[i + 1].empty() || all[i + 1][0] != '>'))
      ++i;
    ++i;
  }
  return true;
}

bool CKVQDef::CheckUnaskedCommands(const StringList& all) {
  struct Unasked {
    const char* prefix;
    const char* command;
    const char* lack;  // what the job has instead, as phase 1 says it
    bool asked;
  };
  const Unasked kinds[] = {
      {">FOR", ">FORM", "ONE FORM: >INPUT GIVES NO NFORM", cmdInput.iNForm > 1},
      {">GRO", ">GROUP", "ONE GROUP: >INPUT GIVES NO NGROUP",
       cmdInput.iNGroup > 1 || cmdInput.bDif || cmdInput.bDrift},
      {">DRI", ">DRIFT", "NO DRIFT MODEL: >INPUT GIVES NO DRIFT", cmdInput.bDrift},
  };
  // Raw data are read through the data format statement, which follows
  // phase 1's commands: a command of phase 2 or 3 where it is looked for
  // stops phase 1.
  if (cmdInput.iType != 0) {
    std::size_t i = 2;
    while (i < all.size() && !begins_with(all[i], ">GLO")) ++i;
    for (; i < all.size(); ++i) {
      if (StrIsBlank(all[i])) continue;
      if (all[i][0] != '>') break;  // the statement
      if (!begins_with(all[i], ">CAL") && !begins_with(all[i], ">SCO") &&
          !begins_with(all[i], ">QUA") && !begins_with(all[i], ">PRI")) {
        // Past the statement's continuation lines.
        while (i + 1 < all.size() && all[i].find(';') == std::string::npos) ++i;
        continue;
      }
      ShowMessage("Command Before the Data Format",
                  Format("The line\n     \"%s\"\nstands before the data format statement, "
                         "where phase 1 reads the statement. Phase 1 stops there with:\n\n"
                         "***** DATA FORMAT NOT FOUND; JOB ABORTED *****",
                         all[i].c_str()));
      return false;
    }
  }
  // Phase 1's commands stand before >CALIB (the >FORM commands after it
  // are phase 3's).
  for (std::size_t i = 2; i < all.size() && !begins_with(all[i], ">CAL"); ++i) {
    for (const Unasked& u : kinds) {
      if (u.asked || !begins_with(all[i], u.prefix)) continue;
      ShowMessage("Command Not Asked For",
                  Format("The line\n     \"%s\"\nis a %s command, but >INPUT does not ask for "
                         "one. Phase 1 stops there with:\n\n***** A %s COMMAND IS GIVEN, BUT THE "
                         "JOB HAS %s;\n       GIVE IT, OR LEAVE THE %s COMMANDS OUT *****",
                         all[i].c_str(), u.command, u.command, u.lack, u.command));
      return false;
    }
  }
  return true;
}

bool CKVQDef::ExtractCommand(const std::string& prefix, std::string& statement,
                             const std::string& stop_prefix) {
  StringList one;
  std::vector<StringList> records;
  if (!ExtractCommands(prefix, one, stop_prefix, 1, &records)) {
    statement.clear();
    return false;
  }
  statement = std::move(one.front());
  statement_records_[&statement] = std::move(records.front());
  return true;
}

const StringList& CKVQDef::RecordsOf(const std::string& where) const {
  static const StringList none;
  const auto it = statement_records_.find(&where);
  return it == statement_records_.end() ? none : it->second;
}

// One pass over the lines: every command with the prefix before the first
// line with the stop prefix, its continuation lines with it, leaves the list
// at the end (taking them out one by one made a long file quadratic).
bool CKVQDef::ExtractCommands(const std::string& prefix, StringList& list,
                              const std::string& stop_prefix, std::size_t most,
                              std::vector<StringList>* records) {
  std::vector<std::pair<std::size_t, std::size_t>> taken;
  std::string statement;
  std::vector<StringList> own;
  if (!records) records = &own;
  const std::size_t first = list.size();
  for (std::size_t i = 0; i < listLines.size() && taken.size() < most;) {
    if (begins_with(listLines[i], prefix)) {
      StringList lines;
      const std::size_t next = ReadStatement(i, statement, &lines);
      list.push_back(statement);
      records->push_back(std::move(lines));
      taken.emplace_back(i, next);
      i = next;
      continue;
    }
    if (!stop_prefix.empty() && begins_with(listLines[i], stop_prefix)) break;
    ++i;
  }
  if (taken.empty()) return false;
  // The list stays as it is from here on: its statements are known by place.
  if (records == &own)
    for (std::size_t k = 0; k < own.size(); ++k)
      statement_records_[&list[first + k]] = std::move(own[k]);
  SyncOrigins();
  std::size_t out = taken.front().first;
  for (std::size_t k = 0; k < taken.size(); ++k) {
    const std::size_t keep_end = k + 1 < taken.size() ? taken[k + 1].first : listLines.size();
    for (std::size_t j = taken[k].second; j < keep_end; ++j) {
      origin_[out] = origin_[j];
      listLines[out++] = std::move(listLines[j]);
    }
  }
  listLines.resize(out);
  origin_.resize(out);
  return true;
}

std::string CKVQDef::BuildCodeText() const {
  std::string text = strResponseCodes;
  if (chNotPresented || chOmit) text += chNotPresented ? chNotPresented : ' ';
  if (chOmit) text += chOmit;
  return text;
}

bool CKVQDef::ParseInput() {
  // >GLOBAL's NIDchar (kept as written there) is phase 1's default for
  // >INPUT's.
  int nid = CCmdInput::kPhaseDefaultNIDChar;
  for (const std::string& item : cmdGlobal.kept.items) {
    const auto eq = item.find('=');
    if (item.size() < 3 || !StrEqualNoCase(item.substr(0, 3), "NID") || eq == std::string::npos)
      continue;
    int v = 0;
    if (StrMidToIntChecked(StrTrimmed(item.substr(eq + 1)), 0, v) && v >= 1 && v <= 30) nid = v;
    break;
  }
  if (!cmdInput.Parse(cmdGlobal.iNParm, nid)) return false;
  const std::string& cod = cmdInput.strCOD;
  if (!cod.empty()) {
    const std::size_t n = std::min<std::size_t>(cod.size(), std::max(cmdInput.iNAlt, 0));
    strResponseCodes = cod.substr(0, n);
    if (n < cod.size()) chNotPresented = cod[n];
    if (n + 1 < cod.size()) chOmit = cod[n + 1];
  } else if (cmdInput.iNAlt > 0 &&
             strResponseCodes.size() > static_cast<std::size_t>(cmdInput.iNAlt)) {
    // Without a code string the default codes hold one per alternative.
    strResponseCodes.resize(static_cast<std::size_t>(cmdInput.iNAlt));
  }
  strCodesRead = BuildCodeText();
  return true;
}

// A >TEST list longer than the test's items (>LENGTH) is refused, and the
// test cut to them.
bool CKVQDef::TestListsFit(CCmdTest& test, int index, int length, int nalt) {
  const std::size_t longest = std::max(test.arrINumber.size(), test.arrINames.size());
  if (length < 0 || longest <= static_cast<std::size_t>(length)) return true;
  ShowMessage("Too Many Items",
              Format("In command \">TEST%d\":\nThe item list gives %zu items, but the test has "
                     "%d (>LENGTH).",
                     index + 1, longest, length));
  test.SetLength(length, nalt);
  if (test.arrINames.size() > static_cast<std::size_t>(length)) {
    test.arrINames.resize(static_cast<std::size_t>(length));
  }
  return false;
}

bool CKVQDef::ParseTests(int ntest, int nalt) {
  bool ok = true;
  const auto size = static_cast<std::size_t>(std::max(ntest, 0));
  arrTest.resize(size);
  arrVariantTest.resize(size);
  std::size_t next = 0;
  int handled = 0;
  int first = 1;  // the first item position of the next part
  if (!listTest.empty() && ntest > 0) {
    for (int t = 0; t < ntest; ++t) {
      int n = std::min(GetChecked(cmdLength.arrNItems, t), kMaxItems);
      const int v = std::min(GetChecked(cmdLength.arrNVariant, t), kMaxItems);
      if (n < v) {
        ShowMessage("Invalid Number of Items Specification",
                    Format("In >LENGTH command, number of items (NITEMS) in subtest %d\nalso "
                           "includes the number of variant test (NVARIANT)\n\n     NITEMS   = "
                           "(..., %d, ...),\n     NVARIANT = (..., %d, ...);",
                           t + 1, n, v),
                    MessageIcon::Error);
        SetChecked(cmdLength.arrNItems, t, n + v);
        n += v;
      }
      CCmdTest& main = arrTest[static_cast<std::size_t>(t)];
      CCmdTest& variant = arrVariantTest[static_cast<std::size_t>(t)];
      main.Init(t + 1, n - v, nalt, false);
      variant.Init(t + 1, v, nalt, true);
      // An item a part's list leaves out is, to phase 1, the item at the
      // part's own place in the run (the parts in order: main, variant).
      for (CCmdTest* part : {&main, &variant}) {
        for (int& number : part->arrINumber) number += first - 1;
        first += part->GetLength();
      }
      // Each part is read with the phases' scanner as well, with the part's
      // items as its slots (as phase 1 reads it).
      auto read_part = [&](CCmdTest& part, int length) {
        const std::string& where = listTest[next++];
        part.strStatement = where;
        if (!read_scanned(RecordsOf(where), "TEST", common::keys::kTest,
                          {.items = std::max(length, 1)}, ScanBuild::Phase1, false, true,
                          [&] { return part.Parse() && TestListsFit(part, t, length, nalt); }))
          ok = false;
      };
      const bool main_read = n > 0 && next < listTest.size();
      if (main_read) read_part(main, n - v);
      CheckTestItemKeys(main, nalt, false);
      const bool variant_read = v > 0 && next < listTest.size();
      if (variant_read) read_part(variant, v);
      CheckTestItemKeys(variant, nalt, true);
      if (main_read && !listed_once(main.arrINumber, main.arrINumber.size(), cmdItems,
                                    Format(">TEST%d", t + 1)))
        ok = false;
      if (variant_read && !listed_once(variant.arrINumber, variant.arrINumber.size(), cmdItems,
                                       Format(">TEST%dV", t + 1)))
        ok = false;
      handled = t + 1;
      if (t + 1 == ntest) {
        if (next < listTest.size()) {
          ShowMessage("Mismatch >TEST Command",
                      Format("There are more >TEST command than the number of test\nspecified in "
                             "the NTEST (= %d) and NVTEST (= %d) \nkeyword of the >GLOBAL "
                             "command.\n\nThe additional >TEST command will be ignore.",
                             ntest, cmdGlobal.iNVTest));
          ok = false;
        }
        break;
      }
      if (next >= listTest.size()) break;
    }
  } else if (ntest == 0 && !listTest.empty()) {
    ShowMessage("Mismatch >TEST Command",
                Format("There are more >TEST command than the number of test\nspecified in the "
                       "NTEST (= %d) and NVTEST (= %d) \nkeyword of the >GLOBAL command.\n\nThe "
                       "additional >TEST command will be ignore.",
                       ntest, cmdGlobal.iNVTest));
    ok = false;
  }
  if (handled < ntest) {
    ShowMessage("Insufficient >TEST Command",
                Format("The number of >TEST command is less than the number of \ntest specified "
                       "in the NTEST (= %d) and NVTEST (= %d) keyword of the >GLOBAL command.",
                       ntest, cmdGlobal.iNVTest));
    ok = false;
  }
  return ok;
}

void CKVQDef::CheckTestItemKeys(CCmdTest& part, int nalt, bool) {
  if (!part.bINamesGiven) return;
  if (part.bINumberGiven) {
    ShowMessage("Keyword Syntax Error",
                "In the >TEST command, items can not be identified\nby both INAME and INUMBER "
                "keywords");
    return;
  }
  const int names = static_cast<int>(part.arrINames.size());
  if (part.GetLength() < names) part.SetLength(names, nalt);
  bool unresolved = false;
  for (int i = 0; i < names; ++i) {
    const int item = cmdItems.FindItemName(part.arrINames[static_cast<std::size_t>(i)]);
    if (item == 0) unresolved = true;
    part.arrINumber[static_cast<std::size_t>(i)] = item;
  }
  // Names that >ITEMS does not hold are written back as names, so that
  // phase 1 reports them as it would have.
  part.bWriteNames = unresolved;
}

bool CKVQDef::ParseGroups(int ntotal) {
  bool ok = true;
  int k = 0;
  for (const auto& text : listGroup) {
    CCmdGroup group;
    group.Init(++k, ntotal);
    group.strStatement = text;
    if (!read_scanned(RecordsOf(text), "GROUP", common::keys::kGroup,
                      {.items = std::max(ntotal, 1)}, ScanBuild::Phase1, false, false,
                      [&] { return group.Parse(); }))
      ok = false;
    else if (group.bINumbersGiven &&
             !listed_once(group.arrINumbers, static_cast<std::size_t>(std::max(group.iLength, 0)),
                          cmdItems, Format(">GROUP%d", k)))
      ok = false;
    arrGroup.push_back(group);
  }
  if (listGroup.empty()) {
    CCmdGroup group;
    group.Init(1, ntotal);
    arrGroup.push_back(group);
  }
  return ok;
}

bool CKVQDef::ParsePriors() {
  bool ok = true;
  const int ntest = cmdGlobal.iNTest;
  arrPriors.resize(static_cast<std::size_t>(std::max(ntest, 0)));
  for (int t = 0; t < ntest; ++t) {
    CCmdPriors& p = arrPriors[static_cast<std::size_t>(t)];
    p.Reset();
    p.strStatement = GetChecked(listPriors, t);
    // The vectors follow the main part's length and the variant part's
    // length, as everywhere else in the model.
    const int v = std::min(GetChecked(cmdLength.arrNVariant, t), kMaxItems);
    const int n = std::min(GetChecked(cmdLength.arrNItems, t), kMaxItems);
    // The DRIFT model's cells: a block per power of the polynomial (at most
    // one per group).
    const StringList none;
    const StringList& records =
        t < static_cast<int>(listPriors.size()) ? RecordsOf(listPriors[static_cast<std::size_t>(t)]) : none;
    const int cells = std::max(n, 1) * std::max(cmdInput.iNGroup, 1);
    if (!read_scanned(records, "PRIORS", common::keys::kPriors,
                      {.items = std::max(n, 1), .prior_cells = cells}, ScanBuild::Phase2, true,
                      false, [&] { return p.Parse(n - v, v, cmdInput.iNAlt); }))
      ok = false;
  }
  return ok;
}

bool CKVQDef::ExtractFormatStatement() {
  strVarFormat.clear();
  int depth = 0, counted = 0;
  bool begun = false;
  std::size_t last = 0;  // index after the statement's last line
  for (std::size_t i = 0; i < listLines.size(); ++i) {
    // Blank lines, and command lines that no step took (a second statement
    // of a single command, an unknown command), are passed over; the latter
    // stay and become raw data.
    if (StrIsBlank(listLines[i]) || (!begun && listLines[i][0] == '>')) continue;
    const std::string line = StrTrimmed(phase_record(listLines[i]));
    ++counted;
    for (char c : line) {
      if (c == '(') {
        ++depth;
        begun = true;
      } else if (c == ')') {
        --depth;
      }
    }
    if (depth < 0 || (depth == 0 && !begun)) {
      strVarFormat.clear();
      // Not a statement that phase 1 can read: say so (the lines stay and
      // become raw data).
      ShowMessage("Error In Format String",
                  "Error encountered while parsing the format string:\n   \"" + line + "\"");
      return false;
    }
    strVarFormat += line;
    last = i + 1;
    if (depth == 0) break;
  }
  if (counted == cmdInput.iNFmt) {
    if (counted == 0) {
      ShowMessage("No Variable Format Statement",
                  "The required variable format statement is not found in the command file");
      return false;
    }
    // The statement's lines leave the list; skipped command lines stay.
    SyncOrigins();
    StringList rest;
    std::vector<std::size_t> origins;
    for (std::size_t i = 0; i < listLines.size(); ++i)
      if (i >= last || (!listLines[i].empty() && listLines[i][0] == '>')) {
        rest.push_back(listLines[i]);
        origins.push_back(origin_[i]);
      }
    listLines = std::move(rest);
    origin_ = std::move(origins);
    return true;
  }
  ShowMessage("Error in Format Line",
              Format("Number of format statements (%d) is inconsistent with the value specified "
                     "in the >INPUT NFMT keyword (%d)",
                     counted, cmdInput.iNFmt));
  return false;
}

void CKVQDef::ExtractKeyLines() {
  listKeyLines.clear();
  if (file_name_.empty()) return;
  std::error_code ec;
  const std::filesystem::path self(ResolveFileName(file_name_, folder_));
  int keys = 0;
  for (const std::string* name : {&cmdInput.strKFName, &cmdInput.strNFName, &cmdInput.strOFName})
    if (!name->empty() &&
        std::filesystem::equivalent(ResolveFileName(*name, folder_), self, ec))
      ++keys;
  // Phase 1 reads one key record of each such key per form, each of the
  // format's records per case, from the line after the format statement on.
  std::size_t wanted = static_cast<std::size_t>(keys) *
                       static_cast<std::size_t>(std::max(cmdInput.iNForm, 1)) *
                       static_cast<std::size_t>(std::max(varFormat.iNRecords, 1));
  if (wanted == 0) return;
  // Command lines passed over before the statement stay in front.
  auto first = std::find_if(listLines.begin(), listLines.end(), [](const std::string& l) {
    return l.empty() || l[0] != '>';
  });
  const auto last = first + static_cast<std::ptrdiff_t>(
                                std::min<std::size_t>(wanted, static_cast<std::size_t>(listLines.end() - first)));
  listKeyLines.assign(first, last);
  EraseLines(static_cast<std::size_t>(first - listLines.begin()),
             static_cast<std::size_t>(last - listLines.begin()));
}

bool CKVQDef::ExtractRawData() {
  SyncOrigins();
  listRawData.clear();
  raw_origin_.clear();
  for (std::size_t i = 0; i < listLines.size(); ++i)
    if (!StrIsBlank(listLines[i])) {
      listRawData.push_back(listLines[i]);
      raw_origin_.push_back(origin_[i]);
    }
  listLines.clear();
  origin_.clear();
  return true;
}

void CKVQDef::SyncOrigins() {
  // Lines set without Parse have no known place in a text.
  if (origin_.size() != listLines.size()) origin_.assign(listLines.size(), std::string::npos);
}

void CKVQDef::EraseLines(std::size_t from, std::size_t to) {
  SyncOrigins();
  to = std::min(to, listLines.size());
  if (from >= to) return;
  listLines.erase(listLines.begin() + static_cast<std::ptrdiff_t>(from),
                  listLines.begin() + static_cast<std::ptrdiff_t>(to));
  origin_.erase(origin_.begin() + static_cast<std::ptrdiff_t>(from),
                origin_.begin() + static_cast<std::ptrdiff_t>(to));
}

namespace {

// The commands the reader takes once: a later statement of one is left over.
bool single_command(const std::string& line) {
  for (const char* prefix : {">GLO", ">SAV", ">LEN", ">INP", ">ITE", ">DRI", ">CAL", ">SCO"})
    if (begins_with(line, prefix)) return true;
  return false;
}

}  // namespace

bool CKVQDef::CheckRawDataLines(const StringList& all) {
  bool ok = true;
  // Command lines that no step took are no raw data: a command given a second
  // time (the programs read its first statement) or one they do not know.
  StringList data;
  std::vector<std::size_t> origins;
  for (std::size_t i = 0; i < listRawData.size(); ++i) {
    const std::string& line = listRawData[i];
    if (line.empty() || line[0] != '>') {
      data.push_back(line);
      origins.push_back(GetChecked(raw_origin_, static_cast<int>(i), std::string::npos));
      continue;
    }
    ok = false;
    stray_commands_ = true;
    ShowMessage("Command Parsing Warning",
                Format(single_command(line)
                           ? "The command\n     \"%s\"\nis given a second time. The programs "
                             "read its first statement only; among the raw data phase 1 would "
                             "read this line as an examinee's record.\n\nThe line is left out: "
                             "it is neither a command nor raw data here."
                           : "The line\n     \"%s\"\nis no command the programs read here; "
                             "among the raw data phase 1 would read it as an examinee's "
                             "record.\n\nThe line is left out: it is neither a command nor raw "
                             "data here.",
                       line.c_str()));
  }
  listRawData = std::move(data);
  raw_origin_ = std::move(origins);
  // Raw data kept in the command file: phase 1 reads them from the line after
  // the format statement (and the keys) up to the first empty line or the end
  // of the file.
  if (!cmdGlobal.strDFName.empty() || listRawData.empty() || raw_origin_.empty() ||
      raw_origin_.front() == std::string::npos)
    return ok;
  std::vector<bool> is_data(all.size(), false);
  for (std::size_t o : raw_origin_)
    if (o < all.size()) is_data[o] = true;
  std::size_t k = raw_origin_.front();
  while (k < all.size() && !StrIsBlank(all[k])) {
    if (!is_data[k]) {
      // A line a step took as a command, right after the data: phase 1 goes
      // on reading it as an examinee's record.
      ShowMessage("Raw Data Not Ended",
                  Format("The raw data in the command file are not ended by an empty line "
                         "before\n     \"%s\"\nPhase 1 reads every line up to the first empty "
                         "line as an examinee's record, this command and those after it "
                         "included.\n\nEnd the raw data with an empty line (Build Syntax writes "
                         "one).",
                         all[k].c_str()));
      return false;
    }
    ++k;
  }
  for (std::size_t i = 0; i < raw_origin_.size(); ++i)
    if (raw_origin_[i] != std::string::npos && raw_origin_[i] > k) {
      ShowMessage("Raw Data Not Read",
                  Format("Phase 1 reads the raw data in the command file up to the first empty "
                         "line. The lines after it, from\n     \"%s\"\non, are not read as "
                         "raw data.\n\nRemove the empty line to read them (Build Syntax writes "
                         "the raw data without it), or remove the lines.",
                         listRawData[i].c_str()));
      return false;
    }
  return ok;
}

}  // namespace kvq::model
