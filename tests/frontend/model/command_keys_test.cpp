// Every command's keyword table walked through both readers: the front end's
// record accepts each keyword the phase reads, and the phase's scanner reads
// what the record writes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/text/command_keys.h"
#include "common/text/scanner.h"
#include "model/cmd_calib.h"
#include "model/cmd_priors.h"
#include "model/cmd_score.h"
#include "model/cmd_setup.h"
#include "model/cmd_test.h"
#include "model/keyword_syntax.h"
#include "model/kvq_def.h"
#include "model/ui_services.h"

namespace kvq::model {
namespace {

using common::KeyKind;
using common::KeySpec;
namespace keys = common::keys;

// The scanners' listing lines are not looked at here; the count of lines
// tells whether the scan complained.
class QuietReport : public common::Report {
 public:
  int lines = 0;
  void write(common::Route, const common::Layout&, std::span<const common::Arg>, bool) override {
    ++lines;
  }
  void write_free(common::Route, std::span<const common::Arg>) override { ++lines; }
};

// Serves as the continuation records of a scan. It owns its copy of them and hands them out in
// order; once they run out, next_record returns false and leaves the caller's string as it was.
class Lines : public common::RecordSource {
 public:
  explicit Lines(std::vector<std::string> r) : records_(std::move(r)) {}
  bool next_record(std::string& rec) override {
    if (next_ >= records_.size()) return false;
    rec = records_[next_++];
    return true;
  }

 private:
  std::vector<std::string> records_;
  std::size_t next_ = 0;
};

// The records of a written statement, one a line ("\r\n" ends a line).
std::vector<std::string> records_of(const std::string& text) {
  // Cuts at each "\r\n" and keeps blank lines as empty records. A final "\r\n" adds no extra
  // record: for "A;\r\n" the cut is at 2, `at` becomes 4, the size of the text, and the loop ends
  // with one record.
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
    // Text after the last "\r\n" still counts as a record; `at` then lands two past the end, which
    // stops the loop.
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// A keyword written as the table says it is given.
std::string sample(const KeySpec& k) {
  const std::string name(k.name);
  switch (k.kind) {
    case KeyKind::Switch: return name;
    case KeyKind::Name: return name + " = 'x.dat'";
    case KeyKind::Text: return name + " = 'X'";
    case KeyKind::Integer:
    case KeyKind::Real: {
      double v = k.deflt;
      // A NaN default has no integer value, and casting it to long would be undefined, so the
      // lower bound stands in, or 1 where that bound is not finite.
      if (std::isnan(v)) v = std::isfinite(k.lo) ? k.lo : 1.0;
      // The cast drops any fraction, so a default of 0.5 is written as 0. That does no harm, since
      // the test that uses the statement only asks whether the keyword is known, not whether its
      // value is accepted.
      const std::string num = std::to_string(static_cast<long>(v));
      // Only a keyword with exactly one slot gets a bare number. One with several slots, or with
      // slots per group, item and so on, gets a list in parentheses, such as "(1)".
      return name + " = " + (k.per == common::SlotsPer::One && k.n == 1 ? num : "(" + num + ")");
    }
  }
  return name;
}

// One command seen from both sides: the phase's keyword table, and two functions that run the
// front end's record. Each call of these functions makes a new record, so nothing read or set for
// one keyword reaches the next.
struct Command {
  const char* name;
  std::span<const KeySpec> table;
  // Decides which scanner scan_records uses: SCAN for Phase1, SCANA for the others.
  common::ScanBuild build;
  // Parses a statement with the front end's record; writes the record with
  // its defaults shown.
  std::function<void(const std::string&)> parse;
  std::function<std::string()> write;
  // The sizes key_slots needs to work out how many slots each keyword has. They go with the sizes
  // used in `write`: ITEMS, for example, builds its record for 2 items and is scanned with items =
  // 2.
  common::SlotCounts counts = {};
};

// The record's own keywords (three letters and a blank each) and the older
// spellings it still reads but never writes.
struct OwnKeys {
  const char* name;
  // Keys laid end to end, one every four characters; the loop in the test below depends on that
  // spacing.
  const char* table;
  // Keys in this string are left out of the comparison with the phase's table.
  const char* read_only;
  std::span<const KeySpec> phase;
};

// The list both table-driven tests walk. A new command needs a row here to be covered by them.
// FORM has two rows because the first and the third phase each have their own table for it,
// matched by different record classes.
std::vector<Command> commands() {
  using B = common::ScanBuild;
  // The spans only point at the keyword tables, which therefore have to outlive the returned
  // vector.
  return {
      {"GLOBAL", keys::kGlobal, B::Phase1,
       [](const std::string& s) { CCmdGlobal c; c.strStatement = s; c.Parse(); },
       [] { CCmdGlobal c; std::string o; c.Build(o, true); return o; }},
      {"SAVE", keys::kSave, B::Phase1,
       [](const std::string& s) { CCmdSave c; c.strStatement = s; c.Parse(); },
       [] { CCmdSave c; c.arrSaved[CCmdSave::MASTER] = true; c.arrName[CCmdSave::MASTER] = "m.dat"; std::string o; c.Build(o); return o; }},
      {"LENGTH", keys::kLength, B::Phase1,
       [](const std::string& s) { CCmdLength c; c.strStatement = s; c.Parse(1, 0); },
       [] { CCmdLength c; c.Init(1); std::string o; c.Build(o, true); return o; }, {.subtests = 1}},
      {"INPUT", keys::kInput, B::Phase1,
       [](const std::string& s) { CCmdInput c; c.strStatement = s; c.Parse(2); },
       [] { CCmdInput c; std::string o; c.Build(o, 2, true); return o; }},
      {"ITEMS", keys::kItems, B::Phase1,
       [](const std::string& s) { CCmdItems c; c.strStatement = s; c.Parse(1); },
       [] { CCmdItems c; c.Init(2); std::string o; c.Build(o, true); return o; }, {.items = 2}},
      {"TEST", keys::kTest, B::Phase1,
       [](const std::string& s) { CCmdTest c; c.strStatement = s; c.Parse(); },
       [] { CCmdTest c; c.Init(1, 2, 5, false); std::string o; c.Build(o, 5, 0, false, true); return o; }, {.items = 40}},
      {"FORM", keys::kForm, B::Phase1,
       [](const std::string& s) { CCmdForm c; c.strStatement = s; c.Parse(); },
       [] { CCmdForm c; c.Init(1, 2); std::string o; c.Build(o, 0); return o; }, {.items = 40}},
      {"GROUP", keys::kGroup, B::Phase1,
       [](const std::string& s) { CCmdGroup c; c.strStatement = s; c.Parse(); },
       [] { CCmdGroup c; c.Init(1, 2); std::string o; c.Build(o, 0, true); return o; }, {.items = 40}},
      {"DRIFT", keys::kDrift, B::Phase1,
       [](const std::string& s) { CCmdDrift c; c.strStatement = s; c.Parse(); },
       [] { CCmdDrift c; std::string o; c.Build(o); return o; }, {.groups = 2}},
      {"CALIB", keys::kCalib, B::Phase2,
       [](const std::string& s) { CCmdCalib c; c.strStatement = s; c.Parse(1, 2, 2); },
       [] { CCmdCalib c; c.NewJob(2, 1, 2); std::string o; c.Build(o, 2, 2, true); return o; },
       {.groups = 2, .subtests = 1}},
      {"PRIORS", keys::kPriors, B::Phase2,
       [](const std::string& s) { CCmdPriors c; c.strStatement = s; c.Parse(1, 0, 5); },
       [] { CCmdPriors c; c.Init(2, 0, 5); std::string o; c.Build(o, 0, 5, true); return o; },
       {.items = 40, .prior_cells = 40}},
      {"QUAD", keys::kQuad, B::Phase2,
       [](const std::string& s) { CCmdQuad c; c.strStatement = s; c.Parse(1); },
       [] { CCmdQuad c; c.SetNQPt(2); std::string o; c.Build(o); return o; }},
      {"SCORE", keys::kScore, B::Phase3,
       [](const std::string& s) { CCmdScore c; c.strStatement = s; c.Parse(1, 1); },
       [] { CCmdScore c; std::string o; c.Build(o, true); return o; }},
      {"FORM (scoring)", keys::kScoreForm, B::Phase3,
       [](const std::string& s) { CCmdForms c; c.strStatement = s; c.Parse(); },
       [] { CCmdForms c; std::string o; c.Build(o, 0); return o; }, {.items = 40}},
  };
}

// Checks the direction from record to phase: a key that the front end's record knows but the
// phase's table lacks fails here, unless it is listed as read only.
TEST(CommandKeys, EveryKeywordOfARecordIsOneThePhasesRead) {
  const OwnKeys records[] = {
      {"GLOBAL", CCmdGlobal::kTable, "PAR ", keys::kGlobal},
      {"SAVE", CCmdSave::kTable, "PPD ", keys::kSave},
      {"LENGTH", CCmdLength::kTable, "", keys::kLength},
      {"INPUT", CCmdInput::kTable, "", keys::kInput},
      {"ITEMS", CCmdItems::kTable, "", keys::kItems},
      {"TEST", CCmdTest::kTable, "", keys::kTest},
      {"FORM", CCmdForm::kTable, "", keys::kForm},
      {"GROUP", CCmdGroup::kTable, "", keys::kGroup},
      {"DRIFT", CCmdDrift::kTable, "", keys::kDrift},
      {"CALIB", CCmdCalib::kTable, "", keys::kCalib},
      {"PRIORS", CCmdPriors::kTable, "", keys::kPriors},
      {"QUAD", CCmdQuad::kTable, "", keys::kQuad},
      {"SCORE", CCmdScore::kTable, "", keys::kScore},
      {"FORM (scoring)", CCmdForms::kTable, "", keys::kScoreForm},
  };
  for (const OwnKeys& r : records) {
    const std::string table = r.table, read_only = r.read_only;
    // The bound is at + 3, not at + 4, so a last key without its trailing blank is still checked:
    // in "PAR PPD", of size 7, the loop takes the keys at 0 and 4.
    for (std::size_t at = 0; at + 3 <= table.size(); at += 4) {
      const std::string key = table.substr(at, 3);
      if (read_only.find(key) != std::string::npos) continue;
      // key_index counts from 1, which leaves 0 to mean that the table has no such keyword.
      EXPECT_NE(common::key_index(r.phase, key), 0) << r.name << ": " << key;
    }
  }
}

// Picks out one kind of message by its caption. Other boxes, such as a complaint about a sample's
// value, are passed over on purpose, because the samples are not chosen to make complete
// statements.
std::vector<std::string> unknown_keyword_texts(const ScopedMessageRecorder& rec) {
  std::vector<std::string> out;
  for (const auto& b : rec.boxes) {
    if (b.caption == "Unknown Keyword") out.push_back(b.text);
  }
  return out;
}

TEST(CommandKeys, TheFrontEndTakesEveryKeywordThePhasesRead) {
  for (const Command& c : commands()) {
    for (const KeySpec& k : c.table) {
      // A new recorder for each keyword keeps the boxes of one statement from being counted
      // against the next.
      ScopedMessageRecorder rec;
      const std::string statement = sample(k) + ";";
      c.parse(statement);
      // Comparing with an empty list, rather than testing for emptiness, makes a failure print the
      // texts of the offending messages.
      EXPECT_EQ(unknown_keyword_texts(rec), std::vector<std::string>{})
          << c.name << ": " << statement;
    }
  }
}

// What a phase's scanner reads from a command: its first record and the
// records after it (continuations), with the table's slots for `counts`.
struct Scanned {
  // Stays -1 when there was no record to scan, so a command that was not found cannot pass for a
  // good scan, which ends with 0.
  int status = -1;
  // The number of slots of each keyword, in table order; slots_text needs it to find where a
  // keyword's slots begin.
  std::vector<int> nsub;
  common::ScanSlots slots;
};
// Sets up a scan from the keyword table alone: the names to look for, the slots of each and the
// total storage. The first record goes in as the card, and the rest are served on request through
// Lines.
Scanned scan_records(const std::vector<std::string>& records, std::span<const KeySpec> table,
                     common::ScanBuild build, const common::SlotCounts& counts) {
  Scanned r;
  if (records.empty()) return r;
  std::string card = records.front();
  // Pads the first record with blanks to 80 characters, and also cuts one that is longer. The
  // records after it are passed on as they are.
  card.resize(80, ' ');
  Lines rest(std::vector<std::string>(records.begin() + 1, records.end()));
  std::vector<std::string_view> names;
  for (const KeySpec& k : table) names.push_back(k.name);
  r.nsub = common::key_slots(table, counts);
  // The first slot of an imagined keyword after the last one, less 1, is the total. With slot
  // counts 1, 3 and 2 that keyword would begin at slot 7, so 6 slots are made.
  r.slots = common::ScanSlots(common::first_slot(r.nsub, static_cast<int>(r.nsub.size()) + 1) - 1);
  common::ScanWork work;
  // Phase 3's build of the text scanner reports an unknown keyword instead
  // of stopping.
  work.build = build == common::ScanBuild::Phase1 ? common::ScanBuild::Phase3 : build;
  QuietReport out;
  // Cleared only now that there is something to scan; the scanner reports trouble through this
  // value.
  r.status = 0;
  // Tests the `build` argument and not work.build, which no longer says Phase1 after the
  // replacement above.
  if (build == common::ScanBuild::Phase1) {
    common::SCAN(work, card, 3, names, r.nsub, r.slots, r.status, rest, out);
  } else {
    common::SCANA(work, card, 3, names, r.nsub, r.slots, r.status, rest, out);
  }
  return r;
}

// Checks the direction from record to phase with whole statements: each command is built from a
// fresh record, split into records and scanned with the phase's own table, which must end without
// an error status.
TEST(CommandKeys, ThePhasesReadWhatTheFrontEndWrites) {
  for (const Command& c : commands()) {
    ScopedMessageRecorder rec;
    const Scanned r = scan_records(records_of(c.write()), c.table, c.build, c.counts);
    EXPECT_EQ(r.status, 0) << c.name << ":\n" << c.write();
  }
}

// ---------------------------------------------------------------------------
// A job read and built again: what the phases read from each command keeps
// every value the user gave.

// The records from the `nth` (from 1) command record whose name begins with
// `name` (three letters) to the end of the text.
std::vector<std::string> command_records(const std::string& text, const std::string& name, int nth) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    // Splitting at '\n' and dropping a '\r' before it lets the search take text with either line
    // ending.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Compares ">" and three letters in upper case, so ">Calib" is found as "CAL"; `name` itself
    // must be given in capitals. The cast to unsigned char is needed because toupper is undefined
    // for negative values.
    std::string head = lines[i].substr(0, 4);
    for (char& ch : head) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // `nth` is only counted down on a match, since && skips the decrement otherwise. Everything
    // after the command record is returned too, so that its continuation lines are there for the
    // scanner.
    if (head == ">" + name && --nth == 0) return {lines.begin() + static_cast<long>(i), lines.end()};
  }
  // An empty result makes scan_records keep its status of -1.
  return {};
}

// A keyword's slots as read: absent, or its numbers (as the single-precision
// values the phases keep) and names.
std::string slots_text(const Scanned& r, std::span<const KeySpec> table, std::string_view key) {
  // The key must be in the table: an index of 0 would turn k - 1 below into a huge subscript. The
  // scan must also have had a record, or nsub is empty.
  const int k = common::key_index(table, key);
  const int first = common::first_slot(r.nsub, k);
  // The first slot alone decides whether the keyword counts as absent.
  if (r.slots.kind(first) == common::kKindAbsent) return "absent";
  std::string out;
  // A keyword with a count of 0 is still looked at as one slot.
  const int count = std::max(r.nsub[static_cast<std::size_t>(k - 1)], 1);
  for (int s = first; s < first + count; ++s) {
    const int kind = r.slots.kind(s);
    // Gaps leave no trace in the text, so two lists with the same values in different slots would
    // compare equal.
    if (kind == common::kKindAbsent) continue;
    if (kind == common::kKindInteger || kind == common::kKindReal) {
      // Integers and reals print alike, with six decimals: both 3 and 3.0 give "3.000000 ". This
      // is why the expected defaults in the cases are spelled "1.000000 ", with the blank at the
      // end.
      out += std::to_string(static_cast<float>(r.slots.value(s))) + " ";
    } else if (kind == common::kKindSwitch) {
      out += "switch ";
    } else {
      // A negative kind gives the number of slots that one text spans. With -3 at slot 5 the text
      // is taken from slots 5 to 7, `s` moves to 7, and the loop goes on at 8.
      const int cells = kind < 0 ? -kind : 1;
      out += "'" + std::string(r.slots.text(s, cells)) + "' ";
      s += cells - 1;
    }
  }
  return out;
}

std::string job_text(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Three items, `groups` groups, raw data in the command file; `test`,
// `calib` and `score` stand in their places, `after` at the end.
std::string small_job(int groups, const std::string& test, const std::string& calib,
                      const std::string& score, const std::vector<std::string>& after = {},
                      const std::string& global = ">GLOBAL NPArm = 2;",
                      const std::string& input = ">INPUT NTOtal = 3, NIDchar = 2, ",
                      const std::string& items = ">ITEMS ;") {
  // The order of the lines is the order of the job. `input` must end in ", " because NGRoup is
  // appended to it.
  std::vector<std::string> lines{"Title one", "Title two", global, ">LENGTH NITems = (3);",
                                 input + "NGRoup = " + std::to_string(groups) + ";", items, test};
  for (int g = 1; g <= groups; ++g)
    if (groups > 1)
      lines.push_back(">GROUP" + std::to_string(g) + " GNAme = 'G" + std::to_string(g) +
                      "', LENgth = 3, INUmbers = (1(1)3);");
  // With several groups the format has an extra I1 for the group: "011 101" is ID 01, group 1,
  // responses 101, and "022 111" puts case 02 in group 2. With one group that column is gone, as
  // in "01 101".
  lines.insert(lines.end(), {groups > 1 ? "(2A1,I1,1X,3A1)" : "(2A1,1X,3A1)",
                             groups > 1 ? "011 101" : "01 101", groups > 1 ? "022 111" : "02 111", "",
                             calib, score});
  lines.insert(lines.end(), after.begin(), after.end());
  return job_text(lines);
}

// Scans one command twice, once from the job as given and once from the job the model builds after
// parsing it, and compares the slots of a single keyword.
TEST(BuildSyntax, KeepsEveryValueThePhasesRead) {
  using B = common::ScanBuild;
  const std::string test = ">TEST1 TNAme = 'T', INUmber = (1(1)3);";
  struct Case {
    const char* what;
    std::string job;
    const char* command;  // three letters
    int nth;
    std::span<const KeySpec> table;
    B build;
    common::SlotCounts counts;
    const char* key;
    // What the phases take when the keyword is not given; empty: "absent".
    std::string deflt = {};
  };
  // These counts have to match small_job: three items, one subtest, and the number of groups
  // passed to it.
  const common::SlotCounts two_groups{.groups = 2, .subtests = 1, .items = 3};
  const common::SlotCounts one_group{.groups = 1, .subtests = 1, .items = 3};
  // In the run of points, -19.4872 + 3 x 2.0513 is exactly -13.3333 on paper, but the rounded sum
  // passes the end. The run then stops at three points, which is what NQPt = (3) and the three
  // weights expect.
  const std::vector<Case> cases = {
      {"scores rescaled against all groups", small_job(2, test, ">CALIB ;", ">SCORE RSCtype = 3, REFerence = 0;"),
       "SCO", 1, keys::kScore, B::Phase3, two_groups, "REF"},
      {"prior means given with two groups", small_job(2, test, ">CALIB ;", ">SCORE PMN = (0, 0), PSD = (1, 1);"),
       "SCO", 1, keys::kScore, B::Phase3, two_groups, "PMN"},
      {"prior S.D.s given with two groups", small_job(2, test, ">CALIB ;", ">SCORE PMN = (0, 0), PSD = (1, 1);"),
       "SCO", 1, keys::kScore, B::Phase3, two_groups, "PSD"},
      {"forms of the information analysis given as none",
       small_job(2, test, ">CALIB ;", ">SCORE NFOrms = 0;"), "SCO", 1, keys::kScore, B::Phase3,
       two_groups, "NFO"},
      {"calibration reference 0 with one group", small_job(1, test, ">CALIB REFerence = 0;", ">SCORE ;"),
       "CAL", 1, keys::kCalib, B::Phase2, one_group, "REF", "1.000000 "},
      {"a run of points whose sum passes its end",
       small_job(2, test, ">CALIB ;", ">SCORE METhod = 2, IDIst = 2, NQPt = (3);",
                 {">QUAD POInts = (-19.4872(2.0513)-13.3333), WEIghts = (0.2, 0.3, 0.5);"}),
       "QUA", 1, keys::kQuad, B::Phase3, two_groups, "POI"},
      {"a test name with an apostrophe", small_job(1, ">TEST1 TNAme =Z'SAT12', INUmber = (1(1)3);", ">CALIB ;", ">SCORE ;"),
       "TES", 1, keys::kTest, B::Phase1, one_group, "TNA"},
      {"an item list after a name with an apostrophe",
       small_job(1, ">TEST1 TNAme = 'Z'SAT12', INUmber = (3, 1, 2);", ">CALIB ;", ">SCORE ;"),
       "TES", 1, keys::kTest, B::Phase1, one_group, "INU"},
      {"a run of names up to a two-digit number",
       small_job(1, ">TEST1 TNAme = 'T', INAmes = (Q08(1)Q10);", ">CALIB ;", ">SCORE ;", {},
                 ">GLOBAL NPArm = 2;", ">INPUT NTOtal = 3, NIDchar = 2, ", ">ITEMS INAmes = (Q8(1)Q10);"),
       "ITE", 1, keys::kItems, B::Phase1, one_group, "INA"},
      {"the identification width of >GLOBAL",
       small_job(1, test, ">CALIB ;", ">SCORE ;", {}, ">GLOBAL NPArm = 2, NIDchar = 2;",
                 ">INPUT NTOtal = 3, "),
       "INP", 1, keys::kInput, B::Phase1, one_group, "NID", "2.000000 "},
      {"no identification width given", small_job(1, test, ">CALIB ;", ">SCORE ;", {}, ">GLOBAL NPArm = 2;",
                 ">INPUT NTOtal = 3, "),
       "INP", 1, keys::kInput, B::Phase1, one_group, "NID", "30.000000 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedMessageRecorder rec;
    CKVQDef def;
    def.Parse(c.job);
    ASSERT_TRUE(def.BuildSyntax("job"));
    const Scanned before = scan_records(command_records(c.job, c.command, c.nth), c.table, c.build, c.counts);
    const Scanned after =
        scan_records(command_records(def.strSyntax, c.command, c.nth), c.table, c.build, c.counts);
    // Both statuses are asserted before slots_text is called, since that needs a scan that took
    // place.
    ASSERT_EQ(before.status, 0) << c.job;
    ASSERT_EQ(after.status, 0) << def.strSyntax;
    std::string read = slots_text(before, c.table, c.key);
    // The default is filled in on both sides, so leaving a keyword out equals writing its default.
    // A lost value still shows: if REFerence = 0 were dropped from >CALIB, "1.000000 " would stand
    // against the "0.000000 " that was read.
    if (read == "absent" && !c.deflt.empty()) read = c.deflt;
    std::string written = slots_text(after, c.table, c.key);
    if (written == "absent" && !c.deflt.empty()) written = c.deflt;
    EXPECT_EQ(written, read) << "read:\n" << c.job << "built:\n" << def.strSyntax;
  }
}

// The calibration counts the phase refuses, the front end refuses as well.
TEST(CommandKeys, CalibrationCountsKeepToThePhaseRange) {
  struct Case {
    const char* statement;
    bool ok;
  };
  // The values sit on either side of each limit: 9999 is the last count taken and 10000 the first
  // refused, and for NSD 1 is taken and 0 is not.
  for (const Case& t : {Case{"CYCLES = 9999;", true}, Case{"CYCLES = 10000;", false},
                        Case{"NEWTON = 10000;", false}, Case{"NSD = 0;", false},
                        Case{"NSD = 1;", true}}) {
    ScopedMessageRecorder rec;
    CCmdCalib c;
    c.strStatement = t.statement;
    EXPECT_EQ(c.Parse(1, 1, 2), t.ok) << t.statement;
    // Ties the message to the result: a refusal without a box fails, and so does a box for a value
    // that was accepted.
    EXPECT_EQ(rec.boxes.empty(), t.ok) << t.statement;
  }
}

// The model's list readers give the values the phases' scanners give for
// the same list: runs of reals summed as the phases sum them, runs of names
// with the digits of their last number.
TEST(BuildSyntax, ListsReadAsThePhasesExpandThem) {
  using B = common::ScanBuild;
  // Most of these steps have no exact binary form, so the way of summing decides whether the end
  // is reached: in double precision 0.1 + 0.1 + 0.1 is slightly more than 0.3. The step 0.25 is
  // exact and gives 1, 1.25, 1.5, 1.75, 2. A zero and a negative step are covered as well.
  const std::vector<std::string> reals = {"(-19.4872(2.0513)-13.3333)", "(0.1(0.1)0.3)",
                                          "(0(0.1)1)", "(-4(0.4)4)", "(2.5(0)3, 1(0.25)2)",
                                          "(0.3(-0.1)0.1)"};
  for (const std::string& list : reals) {
    SCOPED_TRACE(list);
    ScopedMessageRecorder rec;
    std::vector<float> model;
    EXPECT_TRUE(ReadRealVector("QUAD", "POInts", list, model));
    const Scanned r = scan_records({">QUAD POI=" + list + ";"}, keys::kQuad, B::Phase2, {});
    ASSERT_EQ(r.status, 0);
    std::string held;
    // Must keep the same number format and trailing blank as slots_text, as the two strings are
    // compared whole.
    for (float v : model) held += std::to_string(v) + " ";
    EXPECT_EQ(held, slots_text(r, keys::kQuad, "POI"));
  }
  // The end of a run sets the width of its numbers, so Q8(1)Q10 stands for Q08, Q09, Q10. The last
  // list has apostrophes inside names, which must not be taken for quotes.
  const std::vector<std::string> names = {"(Q8(1)Q10)", "(ITEM1(1)ITEM12)", "(ITEM001(1)ITEM003)",
                                          "(A1(3)A10, B7)", "(Z'A, B'1, C)"};
  for (const std::string& list : names) {
    SCOPED_TRACE(list);
    ScopedMessageRecorder rec;
    std::vector<std::string> model;
    EXPECT_TRUE(ReadNameVector("ITEMS", "INAmes", list, model));
    // Room for 20 names is enough for the longest list, ITEM1 to ITEM12.
    const Scanned r = scan_records({">ITEMS INA=" + list + ";"}, keys::kItems, B::Phase1, {.items = 20});
    ASSERT_EQ(r.status, 0);
    std::string held;
    for (std::string n : model) {
      // The scanner's text slots hold names filled with blanks, so the model's are brought to 8
      // characters before comparing: "Q08" gets five blanks.
      n.resize(8, ' ');
      held += "'" + n + "' ";
    }
    EXPECT_EQ(held, slots_text(r, keys::kItems, "INA"));
  }
}

// A run that never reaches its end is refused by the phases and by the
// model, which names the run and says why.
TEST(BuildSyntax, ARunThatNeverReachesItsEndIsRefused) {
  using B = common::ScanBuild;
  struct Case {
    std::string list, term, why;
  };
  // Each run steps away from its end: 99 going up can never come to 24, nor 2 going down to 5. In
  // the second list only the run is to be named, not the plain 1 before it.
  const std::vector<Case> cases = {
      {"(99(1)24)", "99(1)24", "A positive increment"},
      {"(1, 2(-1)5)", "2(-1)5", "A negative increment"},
      {"(ITEM9(1)ITEM1)", "ITEM9(1)ITEM1", "A positive increment"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ScopedMessageRecorder rec;
    std::vector<std::string> model;
    EXPECT_FALSE(ReadNameVector("TEST", "INUmber", c.list, model));
    // Asserted, not just expected, because boxes[0] is read next.
    ASSERT_EQ(rec.boxes.size(), 1u);
    // For the second case the message has to contain "2(-1)5" in double quotes, then a colon and
    // "A negative increment".
    EXPECT_NE(rec.boxes[0].text.find("\"" + c.term + "\": " + c.why), std::string::npos)
        << rec.boxes[0].text;
    const Scanned r = scan_records({">TEST INU=" + c.list + ";"}, keys::kTest, B::Phase1, {.items = 3});
    // A record was given, so a status other than 0 comes from the scanner itself and not from the
    // initial -1.
    EXPECT_NE(r.status, 0);
  }
}

// NFOrm = 1 stops phase 1; the model refuses it too, instead of writing the
// job back without it (a job that ran then).
TEST(BuildSyntax, OneFormGivenIsRefusedAsPhaseOneRefusesIt) {
  for (const char* statement : {"NTOtal = 3, NFOrm = 1;", "NTOtal = 3, NFOrm = 2;"}) {
    SCOPED_TRACE(statement);
    // Only the first statement contains "= 1;"; NTOtal = 3 is followed by a comma and cannot
    // match.
    const bool one = std::string(statement).find("= 1;") != std::string::npos;
    ScopedMessageRecorder rec;
    CCmdInput c;
    c.strStatement = statement;
    EXPECT_EQ(c.Parse(2), !one);
    EXPECT_EQ(rec.boxes.size(), one ? 1u : 0u);
    const Scanned r = scan_records({">INPUT " + std::string(statement)}, keys::kInput,
                                   common::ScanBuild::Phase1, {});
    // The scanner delivers the number in both cases, 1 as well as 2, so the value does reach the
    // phase as the user gave it.
    EXPECT_EQ(slots_text(r, keys::kInput, "NFO"), one ? "1.000000 " : "2.000000 ");
  }
}

}  // namespace
}  // namespace kvq::model
