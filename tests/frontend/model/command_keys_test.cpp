// Every command's keyword table walked through both readers: the front end's
// record accepts each keyword the phase reads, and the phase's scanner reads
// what the record writes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/command_keys.h"
#include "common/scanner.h"
#include "model/cmd_calib.h"
#include "model/cmd_priors.h"
#include "model/cmd_score.h"
#include "model/cmd_setup.h"
#include "model/cmd_test.h"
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
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find("\r\n", at);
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
      if (std::isnan(v)) v = std::isfinite(k.lo) ? k.lo : 1.0;
      const std::string num = std::to_string(static_cast<long>(v));
      return name + " = " + (k.per == common::SlotsPer::One && k.n == 1 ? num : "(" + num + ")");
    }
  }
  return name;
}

struct Command {
  const char* name;
  std::span<const KeySpec> table;
  common::ScanBuild build;
  // Parses a statement with the front end's record; writes the record with
  // its defaults shown.
  std::function<void(const std::string&)> parse;
  std::function<std::string()> write;
  common::SlotCounts counts = {};
};

// The record's own keywords (three letters and a blank each) and the older
// spellings it still reads but never writes.
struct OwnKeys {
  const char* name;
  const char* table;
  const char* read_only;
  std::span<const KeySpec> phase;
};

std::vector<Command> commands() {
  using B = common::ScanBuild;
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
    for (std::size_t at = 0; at + 3 <= table.size(); at += 4) {
      const std::string key = table.substr(at, 3);
      if (read_only.find(key) != std::string::npos) continue;
      EXPECT_NE(common::key_index(r.phase, key), 0) << r.name << ": " << key;
    }
  }
}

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
      ScopedMessageRecorder rec;
      const std::string statement = sample(k) + ";";
      c.parse(statement);
      EXPECT_EQ(unknown_keyword_texts(rec), std::vector<std::string>{})
          << c.name << ": " << statement;
    }
  }
}

TEST(CommandKeys, ThePhasesReadWhatTheFrontEndWrites) {
  for (const Command& c : commands()) {
    ScopedMessageRecorder rec;
    std::vector<std::string> records = records_of(c.write());
    ASSERT_FALSE(records.empty()) << c.name;
    std::string card = records.front();
    card.resize(80, ' ');
    Lines rest(std::vector<std::string>(records.begin() + 1, records.end()));
    const auto names = [&] {
      std::vector<std::string_view> v;
      for (const KeySpec& k : c.table) v.push_back(k.name);
      return v;
    }();
    const std::vector<int> nsub = common::key_slots(c.table, c.counts);
    common::ScanSlots slots(common::first_slot(nsub, static_cast<int>(nsub.size()) + 1) - 1);
    common::ScanWork work;
    work.build = c.build;
    QuietReport out;
    int status = 0;
    if (c.build == common::ScanBuild::Phase1) {
      common::SCAN(work, card, 3, names, nsub, slots, status, rest, out);
    } else {
      common::SCANA(work, card, 3, names, nsub, slots, status, rest, out);
    }
    EXPECT_EQ(status, 0) << c.name << ":\n" << c.write();
  }
}

// The calibration counts the phase refuses, the front end refuses as well.
TEST(CommandKeys, CalibrationCountsKeepToThePhaseRange) {
  struct Case {
    const char* statement;
    bool ok;
  };
  for (const Case& t : {Case{"CYCLES = 9999;", true}, Case{"CYCLES = 10000;", false},
                        Case{"NEWTON = 10000;", false}, Case{"NSD = 0;", false},
                        Case{"NSD = 1;", true}}) {
    ScopedMessageRecorder rec;
    CCmdCalib c;
    c.strStatement = t.statement;
    EXPECT_EQ(c.Parse(1, 1, 2), t.ok) << t.statement;
    EXPECT_EQ(rec.boxes.empty(), t.ok) << t.statement;
  }
}

}  // namespace
}  // namespace kvq::model
