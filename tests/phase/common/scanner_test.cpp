/*
 * Checks the command scanners SCAN and SCANA, the locators FIND and FINDA, and the number and
 * character routines, by feeding them records held in memory and comparing statuses, value slots
 * and report lines. run_scan hands over a card, serves the further records as continuations and
 * gathers what came back in an Outcome; run_find does the same for the locators. Expected listings
 * are put together from small builders for the echo, the message frame and the lines before them.
 * Slot numbers in the cases follow from the order and slot counts of the keyword tables, so
 * reordering a table means renumbering its cases.
 */
#include "common/text/scanner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <random>
#include <cmath>
#include <string>
#include <vector>

#include "common/text/stop.h"

using namespace kvq::common;

namespace {

using Lines = std::vector<std::string>;

// Renders every report line through the layout engine, listing and console
// kept apart.
class Recorder : public Report {
 public:
  Lines listing, console;

  void write(Route route, const Layout& layout, std::span<const Arg> args, bool advance) override {
    // A route that is neither ConsoleOnly nor ListingOnly passes both tests, so its line is
    // rendered once for each output.
    if (route != Route::ConsoleOnly) render(listing, listing_line_, layout, args, advance);
    if (route != Route::ListingOnly) render(console, console_line_, layout, args, advance);
  }
  void write_free(Route route, std::span<const Arg> args) override {
    if (route != Route::ConsoleOnly) free_line(listing, listing_line_, args);
    if (route != Route::ListingOnly) free_line(console, console_line_, args);
  }

 private:
  struct Sink : LineSink {
    explicit Sink(Lines& l) : lines(l) {}
    void put_line(std::string_view s) override { lines.emplace_back(s); }
    Lines& lines;
  };
  static void render(Lines& to, RecordLine& line, const Layout& layout, std::span<const Arg> args,
                     bool advance) {
    Sink sink(to);
    write_formatted(layout, args, line, sink, advance);
  }
  static void free_line(Lines& to, RecordLine& line, std::span<const Arg> args) {
    Sink sink(to);
    // The qualification is needed: inside the class the plain name finds the member write_free,
    // which hides the library function of the same name.
    kvq::common::write_free(args, line, sink);
  }
  // Each output has its own line in progress, kept between calls, so what one write leaves in the
  // listing's line can't run into the console's.
  RecordLine listing_line_, console_line_;
};

class CommandLines : public RecordSource {
 public:
  explicit CommandLines(Lines records) : records_(std::move(records)) {}
  // At the end rec is left as it was and next_ doesn't move, so read() counts only the records
  // delivered; a test uses that to show that an error came before a continuation was fetched.
  bool next_record(std::string& rec) override {
    if (next_ >= records_.size()) return false;
    rec = records_[next_++];
    return true;
  }
  std::size_t read() const { return next_; }

 private:
  Lines records_;
  std::size_t next_ = 0;
};

// The echo of a record of 80 columns.
std::string E(const std::string& rec) {
  // A leading blank and 80 record columns make 81 in all: a longer record is cut, a shorter one
  // filled with blanks, and E("") is 81 blanks.
  std::string s = " " + rec.substr(0, 80);
  s.resize(81, ' ');
  return s;
}
// A message in the layout (/,1X,text,/).
Lines M(const std::string& text) { return {"", " " + text, ""}; }
// The left side comes in by value, so adding to a shared constant such as kCount leaves the
// constant as it was.
Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
// The count message of the text scanner and of phase 2's SCANA.
const Lines kCount = {"", " ---> SCAN ERROR: NUMBER OF CONSTANTS EXCEEDS MAX.  PROBABLE CAUSE:",
                      "     USER'S PARAMETER LACKS A NECESSARY KEYWORD"};
const Lines kCountA = {"", " ---> SCAN ERROR: NUMBER OF CONSTANTS EXCEEDS MAX.  PROBABLE CAUSE:",
                       "     UNKNOWN KEYWORD "};
// What SCAN writes before anything else: two empty lines and the echo.
Lines head(const std::string& rec) { return {"", "", E(rec), ""}; }

std::string pad8(std::string s) {
  // resize also cuts, so a text over 8 characters comes back as its first 8, the width of one
  // slot.
  s.resize(8, ' ');
  return s;
}

// A keyword table of our own, as a phase-1 reader lays one out.
struct Table {
  std::vector<std::string_view> keys;
  std::vector<int> nsub;
  int nvals = -1;  // -1: the sum of the slot counts
  // Without nvals the total is the sum of the counts, with a count of 0 taken as one slot: kInput
  // gives 6 + 5 + 3 + 16 + 1 = 31. An explicit nvals may be smaller, to leave keywords without
  // room, or larger, to leave slots for values without a keyword.
  int size() const {
    if (nvals >= 0) return nvals;
    int n = 0;
    for (int c : nsub) n += std::max(c, 1);
    return n;
  }
};

// NTO 1, NID 2, THR 3, SLO 4, ALL 5, DIF 6, NUM 7-11, INA 12-14, DFN 15-30, LOG 31
const Table kInput{{"NTO", "NID", "THR", "SLO", "ALL", "DIF", "NUM", "INA", "DFN", "LOG"},
                   {1, 1, 1, 1, 1, 1, 5, 3, 16, 1}};

struct Outcome {
  // Stays at -99 only until run_scan puts the entry status here; the scanner then changes it in
  // place.
  int istat = -99;
  bool stopped = false;
  std::string stop_text;
  Lines listing, console;
  ScanSlots slots;
  std::string card;
  std::size_t records_read = 0;
};

// In modes other than 3 the first record is the card already read and the source serves the rest,
// so records must not be empty; in mode 3 the card starts empty and the source serves every
// record. istat_in is the status on entry, where 25 asks for strict bounds.
Outcome run_scan(const Lines& records, const Table& t, ScanBuild build = ScanBuild::Phase1,
                 int istat_in = 0, bool chars = false, int mode = 1) {
  Outcome o;
  Recorder out;
  CommandLines in(Lines(records.begin() + (mode == 3 ? 0 : 1), records.end()));
  ScanWork work;
  work.build = build;
  o.slots = ScanSlots(t.size());
  o.card = mode == 3 ? std::string() : records.front();
  o.istat = istat_in;
  // A scan may end by throwing PhaseStop. The slots, card and status passed in are the Outcome's
  // own, so what the scanner set before the stop is kept; the listing is copied after the catch
  // for the same reason.
  try {
    if (chars) {
      // Three characters are compared, so NTO, NTOTAL and NTOTALX all mean the key NTO.
      SCANA(work, o.card, 3, t.keys, t.nsub, o.slots, o.istat, in, out, 80, mode);
    } else {
      SCAN(work, o.card, 3, t.keys, t.nsub, o.slots, o.istat, in, out, 80, mode);
    }
  } catch (const PhaseStop& s) {
    o.stopped = true;
    o.stop_text = s.text;
  }
  o.listing = out.listing;
  o.console = out.console;
  o.records_read = in.read();
  return o;
}

// ---- the text scanner: values ----------------------------------------

struct ValueCase {
  // Kinds seen in these tests: 0 untouched, 1 a name or a blanked slot, 2 a number, 3 a number
  // written with a point or exponent, 4 a keyword given without a value, and -n a quoted string
  // that takes n slots of 8 characters.
  std::string command;
  int slot;
  int kind;
  double value;
};

// A sign with no digits, as in THR=+, reads as the integer 0, and a blank may stand between a sign
// and its digits. 12345678901 is beyond 32 bits yet keeps its value and its kind 2. DIF=; counts
// as the bare keyword DIF.
TEST(Scan, NumbersGetTheirKindAndValue) {
  const std::vector<ValueCase> cases = {
      {">INPUT NTOTAL=40, THR=1.5, SLO=-.5E-1, ALL=1D2;", 1, 2, 40},
      {">INPUT NTOTAL=40, THR=1.5, SLO=-.5E-1, ALL=1D2;", 3, 3, 1.5},
      {">INPUT NTOTAL=40, THR=1.5, SLO=-.5E-1, ALL=1D2;", 4, 3, -0.05},
      {">INPUT NTOTAL=40, THR=1.5, SLO=-.5E-1, ALL=1D2;", 5, 3, 100},
      {">input ntotal=40, nidchar=5;", 1, 2, 40},
      {">input ntotal=40, nidchar=5;", 2, 2, 5},
      {">INPUT NTOTAL=40 NIDCHAR=5;", 2, 2, 5},
      {">INPUT NTOTAL = 40 ,NIDCHAR=5;", 1, 2, 40},
      {">INPUT NTOTAL = 40 ,NIDCHAR=5;", 2, 2, 5},
      {">INPUT NTOTALX=5;", 1, 2, 5},
      {">INPUT THR=-1.5E+2;", 3, 3, -150},
      {">INPUT THR=-1.5d2;", 3, 3, -150},
      {">INPUT THR=.5;", 3, 3, 0.5},
      {">INPUT THR=+;", 3, 2, 0},
      {">INPUT THR=- 5;", 3, 2, -5},
      {">INPUT THR=12345678901;", 3, 2, 12345678901.0},
      {">INPUT DIF;", 6, 4, 0},
      {">INPUT DIF=1;", 6, 2, 1},
      {">INPUT DIF=;", 6, 4, 0},
  };
  for (const auto& c : cases) {
    const Outcome o = run_scan({c.command}, kInput);
    SCOPED_TRACE(c.command);
    EXPECT_EQ(o.istat, 0);
    EXPECT_EQ(o.slots.kind(c.slot), c.kind);
    // The other kinds carry no number, so the 0 in their cases is only a filler and isn't
    // compared.
    if (c.kind == 2 || c.kind == 3) {
      EXPECT_DOUBLE_EQ(o.slots.value(c.slot), c.value);
    }
  }
}

struct SeqCase {
  std::string command;
  std::vector<double> values;  // in NUM's slots 7.., kind 2 each
};

// A run is written first(step)last. 1(2)4 gives 1 and 3, because the next value, 5, would pass 4.
// A step of 0 turns the last number into a count: 0(0)3 is three zeros, and 7(0)0 is no value at
// all, so the 8 after it lands in the first slot. The unclosed 7(2; keeps just the 7.
TEST(Scan, NumberSequencesAndRepetitions) {
  const std::vector<SeqCase> cases = {
      {">INPUT NUM=1(1)5;", {1, 2, 3, 4, 5}},
      {">INPUT NUM=(0(0)3,7);", {0, 0, 0, 7}},
      {">INPUT NUM=3(-1)1;", {3, 2, 1}},
      {">INPUT NUM=1(2)4;", {1, 3}},
      {">INPUT NUM=10(-2.5)0;", {10, 7.5, 5, 2.5, 0}},
      {">INPUT NUM=(0(0)3);", {0, 0, 0}},
      {">INPUT NUM=(7(0)0, 8);", {8}},
      {">INPUT NUM=7(2;", {7}},
  };
  for (const auto& c : cases) {
    const Outcome o = run_scan({c.command}, kInput);
    SCOPED_TRACE(c.command);
    EXPECT_EQ(o.istat, 0);
    for (std::size_t j = 0; j < 5; ++j) {
      const int s = 7 + static_cast<int>(j);
      if (j < c.values.size()) {
        // Values of a run have kind 2 even when the step makes fractions, as in 10(-2.5)0.
        EXPECT_EQ(o.slots.kind(s), 2) << "slot " << s;
        EXPECT_DOUBLE_EQ(o.slots.value(s), c.values[j]) << "slot " << s;
      } else if (!(j == 0 && c.values.empty())) {
        // A kind of 0 after the last value shows that the run stopped there and wrote nothing into
        // NUM's remaining slots.
        EXPECT_EQ(o.slots.kind(s), 0) << "slot " << s;
      }
    }
  }
}

// The runs and repeated values that docs/commands.md shows under "Writing a
// command" ("`1(1)5` = 1 2 3 4 5") give, read by the scanner, the values the
// page states; the page shows a repeated value among them.
TEST(Scan, TheRunsTheCommandPageShowsReadAsItSays) {
  // KVQ_SOURCE_DIR comes from the build. If the page can't be opened the text is empty and the
  // ASSERT_NE on the heading fails, so a missing page isn't taken for a pass.
  std::ifstream page(std::string(KVQ_SOURCE_DIR) + "/docs/commands.md");
  std::stringstream text;
  text << page.rdbuf();
  std::string section = text.str();
  const std::size_t from = section.find("### Writing a command");
  ASSERT_NE(from, std::string::npos);
  // The section runs to the next heading of level two. If there is none, find gives npos, and
  // substr, which cuts an overlong count, takes the rest of the page.
  section = section.substr(from, section.find("\n## ", from) - from);
  // Each stretch of white space becomes one blank, so an example that the page breaks over two
  // lines still matches the pattern, which allows single blanks only.
  section = std::regex_replace(section, std::regex("\\s+"), " ");
  // Matches a text in backquotes, an equals sign and a list of numbers. A full stop that ends the
  // sentence is taken into the last number, where "5." still reads as 5.
  const std::regex example("`([^`]+)` = (-?[0-9.]+(?: -?[0-9.]+)*)");
  int shown = 0, repeated = 0;
  // The iterator points into section, so section must not change while the loop runs.
  for (std::sregex_iterator m(section.begin(), section.end(), example), end; m != end; ++m) {
    const std::string written = (*m)[1];
    SCOPED_TRACE(written);
    std::vector<double> want;
    std::istringstream values((*m)[2].str());
    for (double v; values >> v;) want.push_back(v);
    const Outcome o = run_scan({">INPUT NUM=" + written + ";"}, kInput);
    ASSERT_EQ(o.istat, 0) << ::testing::PrintToString(o.listing);
    // NUM has five slots; a longer example would overflow them, and the loop below couldn't check
    // its later values.
    ASSERT_LE(want.size(), 5u);
    for (std::size_t j = 0; j < 5; ++j) {
      const int slot = 7 + static_cast<int>(j);
      if (j < want.size()) {
        EXPECT_DOUBLE_EQ(o.slots.value(slot), want[j]) << "value " << j + 1;
      } else {
        EXPECT_EQ(o.slots.kind(slot), 0) << "value " << j + 1;
      }
    }
    ++shown;
    if (written.find("(0)") != std::string::npos) ++repeated;
  }
  // Without these lower limits a page reworded past the pattern would give no matches, and the
  // test would pass having checked nothing.
  EXPECT_GE(shown, 3);
  EXPECT_GE(repeated, 1) << "the page shows no repeated value";
}

TEST(Scan, NamesVectorsAndEmptyFields) {
  // The empty place between the two commas keeps its slot, 13, at kind 0, and C goes to 14 rather
  // than moving up.
  Outcome o = run_scan({">INPUT INAMES=(A,,C);"}, kInput);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.slots.name(12), pad8("A"));
  EXPECT_EQ(o.slots.kind(13), 0);
  EXPECT_EQ(o.slots.name(14), pad8("C"));
  EXPECT_EQ(o.slots.kind(14), 1);

  o = run_scan({">INPUT INAMES=ABCDEFGHIJK;"}, kInput);
  EXPECT_EQ(o.slots.name(12), "ABCDEFGH");

  // KEY=() blanks every slot of the keyword and warns once in the call.
  o = run_scan({">INPUT INAMES=(), NUM=();"}, kInput);
  EXPECT_EQ(o.istat, 0);
  // Slots 7 to 11 are NUM's and 12 to 14 are INA's: a numeric list is blanked like a list of
  // names, with kind 1.
  for (int s : {7, 8, 9, 10, 11, 12, 13, 14}) {
    EXPECT_EQ(o.slots.kind(s), 1);
    EXPECT_EQ(o.slots.name(s), pad8(""));
  }
  EXPECT_EQ(o.listing, head(">INPUT INAMES=(), NUM=();") +
                           M("---> SCAN WARNING: KE = () SETS ALL SUBLEVELS BLANK"));
  EXPECT_EQ(o.console, o.listing);
}

struct StringCase {
  std::string command;
  int slot;
  int kind;
  std::string text;  // the cells from slot on
};

// A string ends at the next apostrophe, so two in a row don't stand for one, and 'AB''CD' leaves
// AB in its first slot. The character right after the closing one is passed over: in ('AB'X, Y)
// the X is lost and Y goes to slot 13, while with a blank there X gets 13 and Y 14. An empty
// string still takes one blank slot.
TEST(Scan, StringsInApostrophes) {
  const std::vector<StringCase> cases = {
      {">INPUT DFNAME='c:\\data\\test.dat';", 15, -2, "C:\\DATA\\TEST.DAT"},
      {">INPUT INAMES=('AB''CD');", 12, -1, "AB      "},
      {">INPUT INAMES=('AB'X, Y);", 12, -1, "AB      "},
      {">INPUT INAMES=('AB'X, Y);", 13, 1, "Y       "},
      {">INPUT INAMES=('AB' X, Y);", 13, 1, "X       "},
      {">INPUT INAMES=('AB' X, Y);", 14, 1, "Y       "},
      {">INPUT INAMES=('', Y);", 12, -1, "        "},
  };
  for (const auto& c : cases) {
    const Outcome o = run_scan({c.command}, kInput);
    SCOPED_TRACE(c.command);
    EXPECT_EQ(o.istat, 0);
    EXPECT_EQ(o.slots.kind(c.slot), c.kind);
    // The number of slots to fetch comes from the expected text, so each text has to be a whole
    // multiple of 8 long.
    EXPECT_EQ(o.slots.text(c.slot, static_cast<int>(c.text.size() / 8)), c.text);
  }
}

TEST(Scan, StringFillsItsSlotsAndOneMoreCharacterOverflows) {
  // 68 characters in columns 13 to 80, the rest on the next record.
  const std::string r1 = ">INPUT DFN='" + std::string(68, 'x');
  // DFN has 16 slots of 8, so 68 + 60 = 128 characters fill it exactly.
  Outcome o = run_scan({r1, std::string(60, 'x') + "';"}, kInput);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.slots.kind(15), -16);
  EXPECT_EQ(o.slots.text(15, 16), std::string(128, 'X'));

  // 61 more make 129. The status becomes 100, but the string's first slot still says that all 16
  // slots are in use.
  const std::string r2 = std::string(61, 'x') + "';";
  o = run_scan({r1, r2}, kInput);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.slots.kind(15), -16);
  EXPECT_EQ(o.slots.kind(31), 0);  // LOG's slot is not touched
  EXPECT_EQ(o.listing,
            head(r1) + Lines{E(r2)} +
                M("--->    SCAN ERROR: CHARACTER STRING WITHIN APOSTROPHES OVERFLOWS"));
}

TEST(Scan, OpenStringGoesOnInTheNextRecord) {
  std::string r1 = ">INPUT DFN='abc";
  r1.resize(80, ' ');
  const Outcome o = run_scan({r1, "def';"}, kInput);
  EXPECT_EQ(o.istat, 0);
  // Columns 16 to 80 of the first record, trailing blanks included, then "DEF".
  const std::string text = "ABC" + std::string(65, ' ') + "DEF";
  // 3 + 65 + 3 = 71 characters need nine slots, and the last one is filled up with a blank.
  EXPECT_EQ(o.slots.kind(15), -9);
  EXPECT_EQ(o.slots.text(15, 9), text + std::string(72 - text.size(), ' '));
  // The continuation is echoed without an empty line after it.
  EXPECT_EQ(o.listing, head(r1) + Lines{E("def';")});
}

// A record longer than 80 columns is cut at column 80: a string still open
// there is refused with its own message (the rest of the name was written
// but is lost), by either scanner, on the command record or a continuation;
// a record cut after its string closed reads as before.
TEST(Scan, StringOpenWhereALongerRecordIsCutIsRefused) {
  const Lines cut_message = {
      "", " ---> SCAN ERROR: CHARACTER STRING WITHIN APOSTROPHES NOT CLOSED BY COLUMN  80",
      "     (THE RECORD IS LONGER AND IS CUT THERE)", ""};
  // 84 columns: the name starts in column 13, so 68 of its 70 characters lie before the cut and
  // the closing apostrophe lies beyond it.
  const std::string longer = ">INPUT DFN='" + std::string(70, 'x') + "';";
  const std::string next = " NTO=5;";
  Outcome o = run_scan({longer, next}, kInput);
  EXPECT_EQ(o.istat, 100);
  // The scan ends before the next record is fetched; an open string would otherwise go on into "
  // NTO=5;" and take it as part of the name.
  EXPECT_EQ(o.records_read, 0u);
  EXPECT_EQ(o.listing, head(longer) + cut_message);
  EXPECT_EQ(o.console, o.listing);

  // Here the cut falls in a continuation, so that record's own echo stands before the message.
  const std::string cont = "DFN='" + std::string(80, 'y') + "';";
  o = run_scan({">INPUT NTO=5,", cont}, kInput);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.listing, (head(">INPUT NTO=5,") + Lines{E(cont), ""} + cut_message));

  o = run_scan({longer, next}, kInput, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.listing, (Lines{""} + Lines{E(longer), ""} + cut_message));

  // Closed before the cut: the columns after 80 are passed over as ever.
  std::string closed = ">INPUT DFN='abc', NTO=5;";
  // Blanks up to column 100 put LOG in columns 101 to 103, where it must not set slot 31.
  closed.resize(100, ' ');
  closed += "LOG";
  o = run_scan({closed}, kInput);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.slots.kind(31), 0);
  EXPECT_EQ(o.slots.value(1), 5);
}

// A keyword that runs past column 80 is cut there: what is left of it is no
// keyword, and the count message that follows says that the word was cut,
// by either scanner.  A record of exactly 80 columns gets the message alone.
TEST(Scan, KeywordCutAtColumn80IsNamedAfterTheCountMessage) {
  // The D of DIF falls in column 80 and the rest beyond it. One letter matches no key, so it is
  // read as a value without a keyword, and kInput has no slot for those.
  const std::string upto = ">INPUT NTO=5," + std::string(66, ' ');  // 79 columns
  const std::string cut_line = "     THE WORD D ENDS AT COLUMN  80 (THE RECORD IS LONGER AND IS CUT THERE)";
  struct Case {
    const char* what;
    ScanBuild build;
    bool chars;
    std::string record;
    Lines tail;
  };
  const Case cases[] = {
      {"SCAN", ScanBuild::Phase1, false, upto + "DIF;", kCount + Lines{cut_line, ""}},
      {"SCANA, phase 2", ScanBuild::Phase2, true, upto + "DIF;", kCountA + Lines{cut_line, ""}},
      {"SCANA, phase 3", ScanBuild::Phase3, true, upto + "DIF;", kCount + Lines{cut_line, ""}},
      {"SCAN, 80 columns", ScanBuild::Phase1, false, upto + "D", kCount},
      {"SCANA, 80 columns", ScanBuild::Phase2, true, upto + "D", kCountA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = run_scan({c.record}, kInput, c.build, 0, c.chars);
    EXPECT_EQ(o.istat, 100);
    // Keeps the iterator below from moving before the start of a short listing. Only the end is
    // compared, because the two scanners begin their listings differently.
    ASSERT_GE(o.listing.size(), c.tail.size());
    EXPECT_EQ(Lines(o.listing.end() - static_cast<std::ptrdiff_t>(c.tail.size()), o.listing.end()),
              c.tail);
    EXPECT_EQ(o.console, o.listing);
  }
}

// A record cut at column 80 that loses its closing semicolon: the next
// command then meets the continuation error, and a line says why.
TEST(Scan, ContinuationMissingAfterACutRecordSaysItWasCut) {
  // Six characters and 74 blanks fill the record up to column 80, so NID=2; lies wholly beyond the
  // cut. The scan then still wants a semicolon, fetches >ITEMS; and ends with status 10.
  const std::string cut = "NTO=5," + std::string(74, ' ') + "NID=2;";  // 86 columns, cut after 80
  const Lines said = {"     THE RECORD BEFORE IS LONGER THAN  80 COLUMNS AND IS CUT THERE", ""};
  const Lines plain = M("---> SCAN ERROR: EXPECTED CONTINUATION NOT FOUND");
  struct Case {
    const char* what;
    Lines records;
    bool chars;
    Lines tail;
  };
  const Case cases[] = {
      {"SCAN, continuation cut", {">INPUT NTO=5,", cut, ">ITEMS;"}, false, plain + said},
      {"SCANA, continuation cut", {">INPUT NTO=5,", cut, ">ITEMS;"}, true, plain + said},
      {"SCAN, nothing cut", {">INPUT NTO=5,", ">ITEMS;"}, false, plain},
      {"SCANA, nothing cut", {">INPUT NTO=5,", ">ITEMS;"}, true, plain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = run_scan(c.records, kInput, ScanBuild::Phase2, 0, c.chars);
    EXPECT_EQ(o.istat, 10);
    ASSERT_GE(o.listing.size(), c.tail.size());
    EXPECT_EQ(Lines(o.listing.end() - static_cast<std::ptrdiff_t>(c.tail.size()), o.listing.end()),
              c.tail);
  }
}

// FIND tells the scanners through their work area that the command record
// it read was cut; a record read afterwards clears it.
TEST(Scan, TheLocatorPassesOnThatItsRecordWasCut) {
  for (const bool chars : {false, true}) {
    SCOPED_TRACE(chars ? "FINDA and SCANA" : "FIND and SCAN");
    const std::string longer = ">INPUT DFN='" + std::string(70, 'x') + "';";
    // The title is passed over, the first round reads the 84-column command and the second round
    // the short one.
    CommandLines in({"a title", longer, ">INPUT DFN='abc';"});
    Recorder out;
    // One work area serves both rounds. It carries the mark from the locator to the scanner, so
    // the second scan succeeds only if reading the short command took the mark off again.
    ScanWork work;
    work.build = chars ? ScanBuild::Phase2 : ScanBuild::Phase1;
    const std::string_view cmds[] = {"INP "};
    std::string card;
    // 100 is expected for the cut record, then 0 for the one that fits.
    for (const int want : {100, 0}) {
      int icmd = 0, istat = 0;
      if (chars) {
        FINDA(card, cmds, icmd, 0, istat, in, 80, &work);
      } else {
        FIND(out, card, cmds, icmd, 0, istat, in, 80, &work);
      }
      ASSERT_EQ(istat, 0);
      ScanSlots slots(kInput.size());
      if (chars) {
        SCANA(work, card, 3, kInput.keys, kInput.nsub, slots, istat, in, out, 80, 1);
      } else {
        SCAN(work, card, 3, kInput.keys, kInput.nsub, slots, istat, in, out, 80, 1);
      }
      EXPECT_EQ(istat, want);
    }
  }
}

struct LabelCase {
  std::string command;
  int status;
  std::vector<std::string> labels;  // from INA's first slot on
  Lines messages;
};

// Statuses tell the failures apart: 720 more labels than slots, 752 a character that can't follow
// the sequence, 755 a label without its number, 757 a number that can't be used, such as a step of
// 0. A sequence that runs backwards, ITEM9(1)ITEM1, ends with 720 as well.
TEST(Scan, LabelSequences) {
  const Table t{{"INA", "NUM"}, {40, 1}};
  const Table t39{{"INA", "NUM"}, {39, 1}};
  Lines items40;
  for (int i = 1; i <= 40; ++i) items40.push_back((i < 10 ? "ITEM0" : "ITEM") + std::to_string(i));
  Lines items50;
  for (int i = 1; i <= 50; ++i) items50.push_back((i < 10 ? "ITEM0" : "ITEM") + std::to_string(i));
  // Shorter numbers get zeros in front to match the last label: A1(3)A10 gives A01, A04, A07 and
  // A10, while A1(1)A3 stays at one digit.
  const std::vector<LabelCase> cases = {
      {">ITEMS INAMES=(A1(1)A3,B7);", 0, {"A1", "A2", "A3", "B7"}, {}},
      {">ITEMS INAMES=(ITEM01(1)ITEM40);", 0, items40, {}},
      {">ITEMS INAMES=ITEM1(1)ITEM12;", 0, Lines(items40.begin(), items40.begin() + 12), {}},
      {">ITEMS INAMES=(A1(3)A10);", 0, {"A01", "A04", "A07", "A10"}, {}},
      {">ITEMS INAMES=(ITEM1(0)ITEM9);", 757, {}, {"", " ---> SCAN ERROR: INVALID NUMBER IN LABEL GENERATING REQUEST."}},
      {">ITEMS INAMES=(ITEM(1)ITEM9);", 755, {}, {"", " ---> SCAN ERROR: NUMBER NOT FOUND IN LABEL GENERATING REQUEST."}},
      {">ITEMS INAMES=(ITEM1(1)ITEMX);", 755, {}, {"", " ---> SCAN ERROR: NUMBER NOT FOUND IN LABEL GENERATING REQUEST."}},
      {">ITEMS INAMES=(ITEM1(1)ITEM9(2)ITEM20);", 752, {}, {"", " ---> SCAN ERROR: INVALID CHARACTER (IN COLUMN  29"}},
      {">ITEMS INAMES=(ITEM9(1)ITEM1);", 720, {}, {"", " ---> SCAN ERROR: ATTEMPT TO GENERATE TOO MANY LABELS"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const Outcome o = run_scan({c.command}, t);
    EXPECT_EQ(o.istat, c.status);
    EXPECT_EQ(o.listing, head(c.command) + c.messages);
    const Lines& want = c.labels;
    // Refused cases list no labels, so for them this loop checks nothing and the status and
    // message decide.
    for (std::size_t j = 0; j < want.size(); ++j) {
      EXPECT_EQ(o.slots.name(1 + static_cast<int>(j)), pad8(want[j]));
      EXPECT_EQ(o.slots.kind(1 + static_cast<int>(j)), 1);
    }
  }
  // The digit count follows the last number, not the digits written.
  const Table t50{{"INA"}, {50}};
  // 050 counts as 50, which has two digits, so the labels come out as ITEM01 to ITEM50.
  Outcome o = run_scan({">ITEMS INAMES=(ITEM001(1)ITEM050);"}, t50);
  EXPECT_EQ(o.istat, 0);
  for (int j = 0; j < 50; ++j) EXPECT_EQ(o.slots.name(1 + j), pad8(items50[static_cast<std::size_t>(j)]));
  // 40 labels for 39 slots.
  o = run_scan({">ITEMS INAMES=(ITEM01(1)ITEM40);"}, t39);
  EXPECT_EQ(o.istat, 720);
}

// ---- the text scanner: records, continuation and messages ------------

TEST(Scan, CommandWithoutFieldsIsEchoedAlone) {
  const Outcome o = run_scan({">INPUT;"}, kInput);
  EXPECT_EQ(o.istat, 0);
  for (int s = 1; s <= o.slots.size(); ++s) EXPECT_EQ(o.slots.kind(s), 0);
  EXPECT_EQ(o.listing, Lines({"", "", E(">INPUT;"), ""}));
  EXPECT_EQ(o.console, o.listing);
}

struct MessageCase {
  std::string name;
  Lines records;
  int status;
  Lines listing;  // after the first record's two empty lines and echo
  // Entering with 25 asks for strict bounds: INAMES=(A,B,C,D) then ends with 25 and a second
  // message, where an entry status of 0 gives the warning and goes on.
  int istat_in = 0;
};

TEST(Scan, MessagesAndStatuses) {
  std::string col79 = ">INPUT NTO=";
  // resize fills with blanks, so the value starts in the column after the new length: 78 puts 40
  // in columns 79 and 80.
  col79.resize(78, ' ');
  col79 += "40";  // columns 79 and 80
  std::string col78 = ">INPUT NTO=";
  col78.resize(77, ' ');
  col78 += "40 ";  // columns 78 and 79, then a blank
  std::string word72 = ">INPUT NTO=1,";
  // A word ending in column 72 already brings the comma warning and one ending in column 71
  // doesn't; for numbers, columns 79 and 80 bring it and 78 and 79 don't. The neighbours fix each
  // limit from both sides.
  word72.resize(69, ' ');
  std::string word71 = word72.substr(0, 68) + "LOG";  // columns 69 to 71
  word72 += "LOG";                                    // columns 70 to 72
  // Status 2 is the end of the records, 10 a new command where a continuation was due, 100 a
  // refused command, and 0 a scan that went through, with or without warnings. One blank record
  // between fields is accepted; two are echoed with the record after them and then refused.
  const std::vector<MessageCase> cases = {
      {"three records with a blank one between",
       {">INPUT NTO=40,", "", "NID=5;"}, 0, {E(""), "", E("NID=5;"), ""}},
      {"too many blanks",
       {">INPUT NTO=40,", "", "", "NID=5;"}, 100,
       Lines{E(""), "", E(""), "", E("NID=5;"), ""} + M("---> SCAN ERROR: TOO MANY BLANKS BETWEEN FIELDS")},
      {"next command instead of a continuation",
       {">INPUT NTO=40", ">ITEMS INAMES=(A);"}, 10,
       M("---> SCAN ERROR: EXPECTED CONTINUATION NOT FOUND")},
      {"end of file", {">INPUT NTO=40,"}, 2, {}},
      {"vector overflow at its end",
       {">INPUT INAMES=(A,B,C,D), NTO=3;"}, 0, M("---> SCAN WARNING: SUBLEVELS IN VECTOR EXCEED MAX")},
      {"vector overflow in its middle",
       {">INPUT INAMES=(A,B,C,D,E,F), NTO=3;"}, 100,
       M("---> SCAN WARNING: SUBLEVELS IN VECTOR EXCEED MAX") +
           kCount},
      {"strict bounds",
       {">INPUT INAMES=(A,B,C,D);"}, 25,
       M("---> SCAN WARNING: SUBLEVELS IN VECTOR EXCEED MAX") +
           Lines{" --->ERROR:   SUBLEVELS IN VECTOR EXCEED MAXIMUM"},
       25},
      {"bare word without a keyword",
       {">INPUT XYZ;"}, 100,
       kCount},
      {"number without a keyword",
       {">INPUT NTO=4 5;"}, 100,
       kCount},
      {"no blank after the command name",
       {">" + std::string(60, 'I')}, 100, M("---> SCAN ERROR: FIRST BLANK AFTER LABEL NOT FOUND")},
      {"number in columns 79 and 80", {col79, ";"}, 0,
       M("---> SCAN WARNING: COMMA ASSUMED AFTER COL  80") + Lines{E(";"), ""}},
      {"number in columns 78 and 79", {col78, ";"}, 0, {E(";"), ""}},
      {"word ending in column 72", {word72, ";"}, 0,
       M("---> SCAN WARNING: COMMA ASSUMED AFTER COL  80") + Lines{E(";"), ""}},
      {"word ending in column 71", {word71, ";"}, 0, {E(";"), ""}},
      {"illegal characters in a number", {">INPUT NTO=1-2;"}, 100,
       M("---> SCAN ERROR: ILLEGAL CHARACTER - IN COL  13")},
      {"second point", {">INPUT THR=1.2.3;"}, 100, M("---> SCAN ERROR: ILLEGAL CHARACTER . IN COL  15")},
      {"second exponent", {">INPUT THR=1e2e3;"}, 100, M("---> SCAN ERROR: ILLEGAL CHARACTER e IN COL  15")},
      {"equals sign first", {">INPUT =3;"}, 100, M("---> SCAN ERROR: ILLEGAL CHARACTER = IN COL   8")},
      {"parenthesis without keyword", {">INPUT (1);"}, 100, M("---> SCAN ERROR: ILLEGAL CHARACTER ( IN COL   8")},
      {"semicolon inside a vector", {">INPUT INAMES=(A,B;"}, 0, M("---> SCAN WARNING: ; FOUND BEFORE ) IN VECTOR")},
      {"word of 50 columns", {">INPUT INAMES=" + std::string(50, 'W') + ";"}, 100,
       M("---> SCAN ERROR: ALPHAMERIC FIELD TOO LARGE")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = run_scan(c.records, kInput, ScanBuild::Phase1, c.istat_in);
    EXPECT_EQ(o.istat, c.status);
    EXPECT_EQ(o.listing, head(c.records.front()) + c.listing);
    EXPECT_EQ(o.console, o.listing);
  }
}

TEST(Scan, ContinuationLeavesTheCommandRecordInTheBuffer) {
  const Outcome o = run_scan({">INPUT NTO=40", ">ITEMS INAMES=(A);"}, kInput);
  EXPECT_EQ(o.istat, 10);
  // The card now holds the command that was met too early, so a locator called with flag 10 can
  // start from it instead of reading on. NTO's value, read before the error, stays in its slot.
  EXPECT_EQ(o.card.substr(0, 18), ">ITEMS INAMES=(A);");
  EXPECT_EQ(o.slots.value(1), 40);
}

TEST(Scan, VectorOverflowDropsTheLastValue) {
  const Outcome o = run_scan({">INPUT INAMES=(A,B,C,D), NTO=3;"}, kInput);
  // D had no place: INA's three slots keep A, B and C, and the scan picks up again at NTO.
  EXPECT_EQ(o.slots.name(14), pad8("C"));
  EXPECT_EQ(o.slots.kind(14), 1);
  EXPECT_EQ(o.slots.kind(15), 0);  // the next keyword's slot is not touched
  EXPECT_EQ(o.slots.value(1), 3);
}

// Phase 1 ends the job by throwing PhaseStop after its message, so istat isn't looked at there;
// phase 3 returns 100 to its caller and words the message differently.
TEST(Scan, UnknownKeywordStopsPhaseOneAndFailsPhaseThree) {
  const std::string cmd = ">INPUT FOO=1;";
  Outcome o = run_scan({cmd}, kInput);
  EXPECT_TRUE(o.stopped);
  EXPECT_EQ(o.stop_text, "");
  EXPECT_EQ(o.listing, head(cmd) + M("---> SCAN ERROR: KEYWORD  FOO       NOT ON LIST; JOB ABORTED."));

  o = run_scan({cmd}, kInput, ScanBuild::Phase3);
  EXPECT_FALSE(o.stopped);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.listing, head(cmd) + M("---> SCAN ERROR: KEYWORD  FOO       NOT IN LIST"));

  o = run_scan({">INPUT NUM=();"}, kInput, ScanBuild::Phase3);
  EXPECT_EQ(o.listing, head(">INPUT NUM=();") + M("---> SCAN WARNING: KE=() SETS ALL SUBLEVELS BLANK"));
}

TEST(Scan, ChecksOnEntry) {
  // 101 keys, one over the limit: SCAN writes the count message and still reads the record with
  // status 0.
  std::vector<std::string_view> many(101, "KEY");
  std::vector<int> ones(101, 1);
  struct Case {
    std::string name;
    std::vector<std::string_view> keys;
    int nchar, lrecl, nvals, status;
    Lines before, after;  // messages before and after the echo
  };
  const std::string rec = ">TEST 5;";
  const std::vector<Case> cases = {
      {"more than 100 keywords", many, 3, 80, 102, 0,
       Lines{"", ""} + kCount, {}},
      {"record length out of range", {"NUM"}, 3, 300, 2, 0,
       Lines{"", ""} + M("---> SCAN ERROR: LRECL OUT OF RANGE. 80 ASSUMED"), {}},
      {"compare length out of range", {"NUM"}, 9, 80, 2, 0, {"", ""},
       M("---> SCAN ERROR: NUMBER OF COMPARE CHARACTERS OUTSIDEOF LIMITS. 4 ASSUMED")},
      {"no value slots", {"NUM"}, 3, 80, 0, 100, {"", ""},
       M("---> SCAN ERROR: TOTAL NO. OF VALUES ALLOWED IS NOT POSITIVE")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder out;
    CommandLines in({});
    ScanWork work;
    ScanSlots slots(c.nvals);
    std::string card = rec;
    int istat = 0;
    // SCAN is called directly because run_scan fixes the compare length at 3 and the record length
    // at 80, and both are varied here.
    SCAN(work, card, c.nchar, c.keys, ones, slots, istat, in, out, c.lrecl, 1);
    EXPECT_EQ(istat, c.status);
    const Lines want = c.before + Lines{E(rec), ""} + c.after;
    EXPECT_EQ(out.listing, want);
    // With one key of one slot, the 5 without a keyword goes to slot 2. An out-of-range length is
    // replaced and the scan goes on with status 0; of these cases only the lack of value slots
    // ends it.
    if (c.status == 0) {
      // Without keywords (more than 100 given) every slot is positional.
      EXPECT_EQ(slots.value(c.keys.size() > 100 ? 1 : 2), 5);
    }
  }
}

TEST(Scan, ModeTwoGivesEveryKeywordOneSlot) {
  // In mode 1 A would take slots 1 to 5 and B's value would go to 6, beyond the two slots there
  // are. Mode 2 ignores the counts of 5, and B=7 lands in slot 2.
  const Table t{{"A", "B"}, {5, 5}, 2};
  Recorder out;
  CommandLines in({});
  ScanWork work;
  ScanSlots slots(2);
  std::string card = ">TEST B=7;";
  int istat = 0;
  SCAN(work, card, 1, t.keys, t.nsub, slots, istat, in, out, 80, 2);
  EXPECT_EQ(istat, 0);
  EXPECT_EQ(slots.value(2), 7);
}

TEST(Scan, ModeThreeReadsItsOwnRecord) {
  // There are no keywords and three slots, so the values are placed by position. The record needs
  // no command name and no semicolon.
  const Table none{{}, {}, 3};
  Outcome o = run_scan({"1 2 A"}, none, ScanBuild::Phase1, 0, false, 3);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.slots.value(1), 1);
  EXPECT_EQ(o.slots.value(2), 2);
  EXPECT_EQ(o.slots.name(3), pad8("A"));
  // A record that begins a command isn't taken as data: status 10 comes back and not even the echo
  // is written.
  o = run_scan({">NEXT;"}, none, ScanBuild::Phase1, 0, false, 3);
  EXPECT_EQ(o.istat, 10);
  EXPECT_TRUE(o.listing.empty());
}

// ---- faults mended ---------------------------------------------------

TEST(ScanFaults, NoValueLandsPastTheCallersSlots) {
  // Ten keywords of one slot each, but room for one value only.
  const Table t{{"A", "B", "C"}, {1, 1, 1}, 1};
  // C's own slot would be 3 and only one exists, so the value is refused with 100 instead of being
  // written there.
  Outcome o = run_scan({">TEST C=5;"}, t);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.listing, head(">TEST C=5;") +
                           kCount);
  // B alone would mark slot 2, which is outside as well; A's value is already in place and stays.
  o = run_scan({">TEST A=5, B;"}, t);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.slots.value(1), 5);
}

TEST(ScanFaults, FullKeywordGivenAgainMarksNoOtherSlot) {
  const Outcome o = run_scan({">INPUT NTO=1, NTO=2;"}, kInput);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.slots.value(1), 1);
  EXPECT_EQ(o.slots.kind(2), 0);  // NID's slot keeps kind 0
}

// A keyword given again in one command, read by every build of both
// scanners alike: the listing names the keyword as written and says what
// becomes of its later values (the first value stands where the keyword
// has no place left, a list's later values follow its earlier ones, a
// second string in apostrophes is passed over), and the slots hold that.
TEST(ScanBothBuilds, AKeywordGivenAgainIsNamedWithWhatBecomesOfIt) {
  auto note = [](const std::string& keyword, const std::string& what) {
    return Lines{"", " ---> SCAN WARNING: " + keyword + " IS GIVEN MORE THAN ONCE;", "     " + what, ""};
  };
  // This warning comes first where a keyword has no slot left for the new value. A list with room,
  // or a string given again, brings only the note.
  const Lines sublevels = M("---> SCAN WARNING: SUBLEVELS IN VECTOR EXCEED MAX");
  const Lines first_used = note("NTOTAL", "ITS FIRST VALUE IS USED, THE LATER ONE IS PASSED OVER");
  struct Case {
    std::string fields;                           // after ">INPUT "
    std::vector<std::pair<int, double>> numbers;  // slot, value
    std::vector<std::pair<int, int>> kinds;       // slot, kind
    Lines messages;
  };
  // NTO 1, NID 2, THR 3, SLO 4, ALL 5, DIF 6, NUM 7-11, INA 12-14, DFN 15-30, LOG 31
  const std::vector<Case> cases = {
      {"NTO=21, NID=3, NTOTAL=150;", {{1, 21}, {2, 3}}, {{1, 2}}, sublevels + first_used},
      {"NTO=21, NTOTAL=150, NID=3;", {{1, 21}, {2, 3}}, {{1, 2}, {2, 2}}, sublevels + first_used},
      {"NTO=21, NTOTAL=(150), NID=3;", {{1, 21}, {2, 3}}, {{2, 2}}, sublevels + first_used},
      {"NTO=1, NTOTAL=2, NTOTAL=3;", {{1, 1}}, {{2, 0}}, sublevels + first_used + first_used},
      {"NTO=ABC, NTOTAL=DEF;", {}, {{1, 1}, {2, 0}}, sublevels + first_used},
      {"NUM=(1,2), NUM=(3);", {{7, 1}, {8, 2}, {9, 3}}, {{10, 0}},
       note("NUM", "ITS LATER VALUES FOLLOW THE 2 GIVEN BEFORE, AS ONE LIST")},
      {"NUM=4, NUMBERS=5(1)6;", {{7, 4}, {8, 5}, {9, 6}}, {{10, 0}},
       note("NUMBERS", "ITS LATER VALUES FOLLOW THE 1 GIVEN BEFORE, AS ONE LIST")},
      {"NUM=(1(1)5), NUM=6;", {{7, 1}, {11, 5}}, {{12, 0}},
       sublevels + note("NUM", "THE 5 VALUES GIVEN FIRST FILL IT, THE LATER ONES ARE PASSED OVER")},
      {"DFN='a.dat', NTO=4, DFNAME='b.dat';", {{1, 4}}, {{15, -1}, {16, 0}},
       note("DFNAME", "ITS FIRST VALUE IS USED, THE LATER ONE IS PASSED OVER")},
      {"INA=('A','B'), INA=('C');", {}, {{12, -1}, {13, -1}, {14, -1}},
       note("INA", "ITS LATER VALUES FOLLOW THE 2 GIVEN BEFORE, AS ONE LIST")},
      // A switch given again, or a value's keyword given again alone,
      // changes nothing and is not named.
      {"LOG, LOG;", {}, {{31, 4}}, {}},
      {"NTO=5, NTO;", {{1, 5}}, {{1, 2}, {2, 0}}, {}},
      {"LOG, LOG=1;", {{31, 1}}, {{31, 2}}, {}},
  };
  struct Build {
    ScanBuild build;
    bool chars;
  };
  for (const Build b : {Build{ScanBuild::Phase1, false}, Build{ScanBuild::Phase3, false},
                        Build{ScanBuild::Phase2, true}, Build{ScanBuild::Phase3, true}}) {
    for (const Case& c : cases) {
      const std::string rec = ">INPUT " + c.fields;
      SCOPED_TRACE(rec + (b.chars ? " (SCANA" : " (SCAN") +
                   (b.build == ScanBuild::Phase3 ? ", phase 3)" : ")"));
      const Outcome o = run_scan({rec}, kInput, b.build, 0, b.chars);
      EXPECT_EQ(o.istat, 0);
      for (auto [s, v] : c.numbers) EXPECT_DOUBLE_EQ(o.slots.value(s), v) << "slot " << s;
      // The cases also name slots just past the keyword, such as 12 after NUM's 7 to 11, to show
      // that the value passed over went nowhere else.
      for (auto [s, k] : c.kinds) EXPECT_EQ(o.slots.kind(s), k) << "slot " << s;
      // SCAN writes two empty lines before the echo and SCANA one.
      const Lines head_lines = b.chars ? Lines{"", E(rec), ""} : head(rec);
      EXPECT_EQ(o.listing, head_lines + c.messages);
      EXPECT_EQ(o.console, o.listing);
    }
  }
  // The file name and the name given first stand whole.
  Outcome o = run_scan({">INPUT DFN='a.dat', DFN='b.dat';"}, kInput);
  // a.dat has five characters and takes one slot; the other 15 stay blank, so nothing of the
  // second name was added behind it.
  EXPECT_EQ(o.slots.text(15, 16), pad8("A.DAT") + std::string(120, ' '));
  o = run_scan({">INPUT NTO=ABC, NTO=DEF;"}, kInput);
  EXPECT_EQ(o.slots.name(1), pad8("ABC"));
  // Strict bounds refuse a list's overflow, given again or not; a keyword
  // of one value given again keeps its first there too.
  for (const bool chars : {false, true}) {
    // With entry status 25, NUM's sixth value ends the scan with 25 and the error line, and no
    // note on the repeated keyword follows.
    const Outcome list = run_scan({">INPUT NUM=(1(1)5), NUM=6, NTO=1;"}, kInput, ScanBuild::Phase1, 25, chars);
    EXPECT_EQ(list.istat, 25);
    EXPECT_EQ(list.listing, (chars ? Lines{"", E(">INPUT NUM=(1(1)5), NUM=6, NTO=1;"), ""}
                                   : head(">INPUT NUM=(1(1)5), NUM=6, NTO=1;")) +
                                sublevels + Lines{" --->ERROR:   SUBLEVELS IN VECTOR EXCEED MAXIMUM"});
    const Outcome one = run_scan({">INPUT NTO=1, NTO=2, NID=3;"}, kInput, ScanBuild::Phase1, 25, chars);
    // istat came in as 25 and goes out as 0, so the repeated one-value keyword isn't treated as a
    // list that overflowed.
    EXPECT_EQ(one.istat, 0);
    EXPECT_EQ(one.slots.value(1), 1);
    EXPECT_EQ(one.slots.value(2), 3);
    EXPECT_EQ(one.listing, (chars ? Lines{"", E(">INPUT NTO=1, NTO=2, NID=3;"), ""}
                                  : head(">INPUT NTO=1, NTO=2, NID=3;")) +
                               sublevels + note("NTO", "ITS FIRST VALUE IS USED, THE LATER ONE IS PASSED OVER"));
  }
}

TEST(ScanFaults, EndlessSequencesStopAtTheirSlots) {
  const auto t0 = std::chrono::steady_clock::now();
  // From 1 to 2 in steps of 1E-9 is a billion values, so the run has to end when NUM's five slots
  // are full.
  Outcome o = run_scan({">INPUT NUM=1(1E-9)2;"}, kInput);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.listing, head(">INPUT NUM=1(1E-9)2;") + M("---> SCAN WARNING: SUBLEVELS IN VECTOR EXCEED MAX"));
  // 1 + 1E-300 is still 1 in a double, so adding the step would never reach 2; here too the full
  // slots end the run, and with strict bounds the status is 25.
  o = run_scan({">INPUT NUM=1(1E-300)2, NTO=4;"}, kInput, ScanBuild::Phase1, 25);
  EXPECT_EQ(o.istat, 25);
  // A has slot 1, so values without a keyword have slots 2 to 4. 1(0)1E18 asks for 1E18 copies,
  // fills those three and ends with status 0.
  const Table positional{{"A"}, {1}, 4};
  o = run_scan({">TEST 1(0)1E18;"}, positional);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.slots.kind(4), 2);
  o = run_scan({">TEST 1(1E-300)2;"}, positional);
  EXPECT_EQ(o.istat, 0);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_LT(ms.count(), 5000);  // no billion-step loops
}

// A run whose step leads away from its last value gives no value: both
// scanners refuse it (a mistyped range read as nothing kept the defaults).
TEST(ScanFaults, ARunThatNeverReachesItsEndIsRefused) {
  struct Case {
    std::string command;
    int column;  // where the run begins; 0: read as usual
  };
  // The column is that of the run's first character: in ">INPUT NUM=(99(1)24);" the parenthesis is
  // in column 12 and the run begins in 13. A step of 0 is a count, not a direction, so 7(0)0 is
  // accepted with no values.
  const std::vector<Case> cases = {
      {">INPUT NUM=(99(1)24);", 13},
      {">INPUT NUM=1(-1)5;", 12},
      {">INPUT NUM=(1, -0.5(0.5)-2.5);", 16},
      {">INPUT NUM=(24(-1)22);", 0},
      {">INPUT NUM=(7(0)0, 8);", 0},
  };
  for (const Case& c : cases) {
    for (const bool chars : {false, true}) {
      SCOPED_TRACE(c.command + (chars ? " (SCANA)" : " (SCAN)"));
      const Outcome o = run_scan({c.command}, kInput, chars ? ScanBuild::Phase2 : ScanBuild::Phase1,
                                 0, chars);
      if (c.column == 0) {
        EXPECT_EQ(o.istat, 0);
        continue;
      }
      EXPECT_EQ(o.istat, 100);
      const std::string col = std::to_string(c.column);
      // The column is right-aligned in three places, so 13 gets one more blank before it.
      const std::string message = " ---> SCAN ERROR: THE SEQUENCE IN COL " +
                                  std::string(3 - col.size(), ' ') + col +
                                  " NEVER REACHES ITS LAST VALUE";
      // Only this line is looked for, not the whole listing, as the lines before the echo differ
      // between the scanners.
      EXPECT_NE(std::find(o.listing.begin(), o.listing.end(), message), o.listing.end())
          << ::testing::PrintToString(o.listing);
    }
  }
}

TEST(ScanFaults, LabelSequenceThatNeverEndsIsAnError) {
  const Table t{{"INA", "NUM"}, {40, 1}};
  // Where the last label is due there is a blank and a bare 5, which isn't accepted as one: status
  // 755.
  Outcome o = run_scan({">ITEMS INAMES=(ITEM1(1) 5);"}, t);
  EXPECT_EQ(o.istat, 755);
  o = run_scan({">ITEMS INAMES=A1E99(1)A2;"}, t);
  EXPECT_EQ(o.istat, 757);
  // ABCDEFG has 7 characters and the last number, 12, has two digits: 9 in all, one more than a
  // slot holds.
  o = run_scan({">ITEMS INAMES=ABCDEFG1(1)A12;"}, t);  // labels of 9 characters
  EXPECT_EQ(o.istat, 757);
}

TEST(ScanFaults, HugeNumbersAreRefusedTinyOnesReadAsZero) {
  // THR= ends in column 11, so the refused number begins in column 12, as the message says. A
  // negative number out of range, below, is refused as well.
  Outcome o = run_scan({">INPUT THR=1E99999999999999, SLO=1E-99999999999;"}, kInput);
  EXPECT_NE(o.istat, 0);
  const std::string message = " ---> SCAN ERROR: NUMBER OUT OF RANGE IN COL  12";
  EXPECT_NE(std::find(o.listing.begin(), o.listing.end(), message), o.listing.end());
  // Too small for a double, the number becomes 0 and the command is accepted; only a number too
  // large is an error.
  o = run_scan({">INPUT SLO=1E-99999999999;"}, kInput);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.slots.value(4), 0.0);
  o = run_scan({">INPUT THR=-1E999;"}, kInput);
  EXPECT_NE(o.istat, 0);
}

TEST(ScanFaults, MalformedCommandsEndWithAStatus) {
  // Commands built at random from pieces of our syntax: every scan ends with
  // a status (or phase 1's stop on an unknown keyword), never with a crash,
  // a hang or a write past the slots.
  static const char* pieces[] = {"NUM=", "VEC=(", "NAM=", "STR=", "INA=(", "A", "1(1)5",
                                 "1(1E-9)2", "1(0)1E18", "ITEM1(1)ITEM9", "A1(3)A10", "'abc",
                                 "'", ")", ",", ";", " ", "(", "=", "9999999999", "1E999",
                                 "-.5D-3", "X", "A1E99(1)A2", "5(", "7(2", "FLG", ">Q", "\t"};
  // Table::size would count FLG's 0 as one slot, so the keywords want 1 + 5 + 1 + 3 + 4 + 1 = 15.
  // The random nvals of 0 to 19 set below is often less than that, which pushes values against the
  // end of the slots.
  const Table t{{"NUM", "VEC", "NAM", "STR", "INA", "FLG"}, {1, 5, 1, 3, 4, 0}, 0};
  // The seed is fixed and the generator's sequence is set by the C++ standard, so a failure comes
  // back with the same commands on the next run.
  std::mt19937 gen(12345);
  for (int it = 0; it < 3000; ++it) {
    Lines records;
    for (int r = 0, n = 1 + static_cast<int>(gen() % 3); r < n; ++r) {
      std::string rec = r == 0 ? ">CAL " : "";
      for (int k = 0, m = static_cast<int>(gen() % 30); k < m; ++k) rec += pieces[gen() % std::size(pieces)];
      records.push_back(rec);
    }
    Table sized = t;
    sized.nvals = static_cast<int>(gen() % 20);
    const bool chars = it % 2 == 1;
    // The remainders vary the scanner, the build and the entry status together: it = 0 gives SCAN,
    // phase 3 and 25, and it = 1 gives SCANA, phase 1 and 0.
    const Outcome o = run_scan(records, sized, it % 3 == 0 ? ScanBuild::Phase3 : ScanBuild::Phase1,
                               it % 4 == 0 ? 25 : 0, chars);
    // A PhaseStop counts as an orderly end. An exception of another type would leave run_scan
    // uncaught and fail the test.
    EXPECT_TRUE(o.stopped || o.istat >= 0) << records.front();
    EXPECT_EQ(o.slots.size(), sized.nvals);
  }
}

// ---- the number reader and the character routines ---------------------

struct NumberCase {
  std::string text;
  // Says what ended the number: 0 a comma or blank, 3 a semicolon, 4 a closing and 10 an opening
  // parenthesis; 1 means an illegal character.
  int istat;
  int type;
  double value;
  // Column, counted from 1, of the character that ended the number: 3 for "12,".
  int iend;
};

TEST(ScanNumber, ReadsSignedNumbersWithExponents) {
  const std::vector<NumberCase> cases = {
      {"12,", 0, 2, 12, 3},       {"-1.5E+2;", 3, 3, -150, 8}, {"-1.5d2)", 4, 3, -150, 7},
      {".5(", 10, 3, 0.5, 3},     {"+ ,", 0, 2, 0, 3},         {"12 34", 0, 2, 12, 3},
      {"- 5,", 0, 2, -5, 4},      {"5E,", 0, 3, 5, 3},         {"1-2", 1, 0, 0, 0},
      {"1.2.3", 1, 0, 0, 0},      {"1E2E3", 1, 0, 0, 0},       {"7X", 1, 0, 0, 0},
      {"1234567890123,", 0, 2, 1234567890123.0, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Recorder out;
    double v = -1;
    int type = 0, iend = 0, st = 0;
    SCNUM(out, c.text, 1, v, type, iend, 0, st, static_cast<int>(c.text.size()));
    EXPECT_EQ(st, c.istat);
    // After an illegal character the other results aren't compared; the zeros in those cases are
    // fillers.
    if (st == 1) continue;
    EXPECT_EQ(type, c.type);
    EXPECT_DOUBLE_EQ(v, c.value);
    EXPECT_EQ(iend, c.iend);
  }
}

TEST(ScanNumber, CharacterRoutines) {
  EXPECT_EQ(UPCASE('a'), 'A');
  EXPECT_EQ(UPCASE('z'), 'Z');
  EXPECT_EQ(UPCASE('1'), '1');
  // A byte that is neither a small letter a to z nor ASCII at all comes back unchanged.
  EXPECT_EQ(UPCASE('\xe9'), '\xe9');
  std::string cells(16, ' ');
  // Positions count from 1, so 10 is cells[9], and the character is stored as a capital.
  PUTCH(cells, 'q', 10);
  EXPECT_EQ(cells[9], 'Q');
  std::string prefix;
  int npre = -1, ierr = -1;
  // Splits the letters from the number behind them: ITEM01 gives the prefix ITEM, length 4, filled
  // to 8 columns. Without a number, as in the second call, ierr is 1.
  GETNAM("ITEM01  ", prefix, npre, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(npre, 4);
  EXPECT_EQ(prefix, "ITEM    ");
  GETNAM("ITEM    ", prefix, npre, ierr);
  EXPECT_EQ(ierr, 1);
}

TEST(ScanNumber, TruncationToIntegersIsRangeChecked) {
  struct Case {
    double v;
    bool ok;
    std::int32_t want;
  };
  // The fraction is dropped before the limit counts, so 2147483647.9 still fits and 2147483648.0
  // doesn't. Converting a double outside the range is undefined in C++, so the check has to come
  // before the conversion, and NaN has to fail it. The lowest value is written as a difference
  // because 2147483648 doesn't fit in a 32-bit int.
  const std::vector<Case> cases = {
      {7.9, true, 7},           {-7.9, true, -7},          {2147483647.9, true, 2147483647},
      {-2147483648.9, true, -2147483647 - 1}, {2147483648.0, false, 0},
      {-2147483649.0, false, 0}, {1e300, false, 0},        {std::nan(""), false, 0},
      {HUGE_VAL, false, 0},
  };
  for (const auto& c : cases) {
    // A value that none of the cases gives, to show that a refusal leaves out as it was.
    std::int32_t out = 12345;
    EXPECT_EQ(truncate_to_int32(c.v, out), c.ok) << c.v;
    EXPECT_EQ(out, c.ok ? c.want : 12345) << c.v;
  }
}

// ---- FIND ------------------------------------------------------------

struct FindOutcome {
  // -1 marks results that the locator did not set.
  int icmd = -1, istat = -1;
  std::string card;
  Lines listing;
};

// held is the card on entry; the tests pass it with iflag 10, the status a scan gives when it met
// the next command early. FINDA takes no report, so with chars the listing stays empty.
FindOutcome run_find(const Lines& records, std::vector<std::string_view> cmds, int iflag = 0,
                     std::string held = {}, bool chars = false) {
  FindOutcome f;
  Recorder out;
  CommandLines in(records);
  f.card = held;
  if (chars) {
    FINDA(f.card, cmds, f.icmd, iflag, f.istat, in);
  } else {
    FIND(out, f.card, cmds, f.icmd, iflag, f.istat, in);
  }
  f.listing = out.listing;
  return f;
}

TEST(Find, CountsSkippedRecordsAndStopsAtTheFirstCommand) {
  // icmd counts from 1 in the order of the names given, and case doesn't matter: >global is GLO,
  // the first. The five records before it are counted in one warning.
  FindOutcome f = run_find({"a", "b", "c", "d", "e", ">global nte=1;"}, {"GLO ", "COM "});
  EXPECT_EQ(f.istat, 0);
  EXPECT_EQ(f.icmd, 1);
  EXPECT_EQ(f.card.substr(0, 14), ">global nte=1;");
  EXPECT_EQ(f.listing, M("---> FIND WARNING:    5 RECORDS NOT CONTAINING > IN COLUMN 1 HAVE BEEN SKIPPED"));

  // The first command ends the search even if it isn't on the list: status 3, icmd untouched and
  // the command left in the card.
  f = run_find({">LENGTH NITEMS=(4);", ">INPUT;"}, {"INP "});
  EXPECT_EQ(f.istat, 3);
  EXPECT_EQ(f.icmd, -1);
  EXPECT_EQ(f.card.substr(0, 7), ">LENGTH");
  EXPECT_TRUE(f.listing.empty());

  // The records run out before a command is found, which gives status 2.
  f = run_find({"x"}, {"INP "});
  EXPECT_EQ(f.istat, 2);

  f = run_find({">INPUT;"}, {});
  EXPECT_EQ(f.istat, -1);  // no names: nothing read, nothing set

  // There is nothing to read, so success shows that the held record itself was taken.
  f = run_find({}, {"INP "}, 10, ">INPUT;");
  EXPECT_EQ(f.istat, 0);
}

TEST(Find, HeldRecordThatIsNoCommandIsPassedOver) {
  const FindOutcome f = run_find({">INPUT;"}, {"INP "}, 10, "not a command");
  // The held text counts as the one record skipped, and the search goes on in the source.
  EXPECT_EQ(f.istat, 0);
  EXPECT_EQ(f.icmd, 1);
  EXPECT_EQ(f.listing, M("---> FIND WARNING:    1 RECORDS NOT CONTAINING > IN COLUMN 1 HAVE BEEN SKIPPED"));
}

TEST(FindA, PassesOverOtherCommandsSilently) {
  // FIND would end at >COMMENT with status 3; FINDA passes over it, the plain text and >GLOBAL
  // until CAL turns up.
  FindOutcome f = run_find({">COMMENT", "some text", ">GLOBAL NTE=1;", ">CALIB CYC=10;"}, {"CAL "}, 0, {}, true);
  EXPECT_EQ(f.istat, 0);
  EXPECT_EQ(f.icmd, 1);
  EXPECT_EQ(f.card.substr(0, 6), ">CALIB");
  f = run_find({">CALIB;", "x"}, {"QUA "}, 0, {}, true);
  EXPECT_EQ(f.istat, 2);
  // A held record of another command does not hold the locator in place.
  f = run_find({">QUAD;"}, {"QUA "}, 10, ">CALIB;", true);
  EXPECT_EQ(f.istat, 0);
}

// ---- SCANA -----------------------------------------------------------

// NUM 1, VEC 2-6, NAM 7, STR 8-10, FLG 11, REA 12, positional 13-40.
const Table kCalib{{"NUM", "VEC", "NAM", "STR", "FLG", "REA"}, {1, 5, 1, 3, 1, 1}, 40};

// What SCANA writes first in phase 2: the echo between two empty lines.
Lines head_a(const std::string& rec) { return {"", E(rec), ""}; }

struct CharCase {
  std::string fields;  // after ">CAL "
  int status;
  std::vector<std::pair<int, double>> numbers;  // slot, value
  std::vector<std::pair<int, int>> kinds;       // slot, kind
  Lines messages;
};

TEST(ScanA, FieldsOfTheSingleCharacterScanner) {
  const Lines sublevels = M("---> SCAN WARNING: SUBLEVELS IN VECTOR EXCEED MAX");
  // A word that isn't a key and has no equals sign is a value by position, from slot 13 on, while
  // XYZ=3 is refused as an unknown keyword. NU fails because three letters must match. A keyword's
  // name after an equals sign is just a value, so NAM=FLG leaves slot 11 alone. NUM 3 marks NUM as
  // given, kind 4, and puts the 3 in slot 13.
  const std::vector<CharCase> cases = {
      {"NUM=3, VEC=(1,2,3), NAM=ABC, FLG, REA=2.5E1;", 0,
       {{1, 3}, {2, 1}, {3, 2}, {4, 3}, {12, 25}},
       {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 0}, {7, 1}, {11, 4}, {12, 3}}, {}},
      {"VEC=(1(1)5);", 0, {{2, 1}, {6, 5}}, {{6, 2}}, {}},
      {"VEC=1(1)5;", 0, {{2, 1}, {6, 5}}, {{6, 2}}, {}},
      {"VEC=(1(2)9);", 0, {{2, 1}, {3, 3}, {6, 9}}, {}, {}},
      {"VEC=(5(-1)1);", 0, {{2, 5}, {6, 1}}, {}, {}},
      {"VEC=(2(0)3);", 0, {{2, 2}, {3, 2}, {4, 2}}, {{5, 0}}, {}},
      {"VEC=(1(0.5)3);", 0, {{2, 1}, {3, 1.5}, {6, 3}}, {{3, 2}}, {}},
      {"VEC=(1(2)4);", 0, {{2, 1}, {3, 3}}, {{4, 0}}, {}},
      {"VEC=(1(1)3(1)5);", 100, {}, {}, M("---> SCAN ERROR: ILLEGAL CHARACTER ( IN COL  16")},
      {"NUM=-4.5D2;", 0, {{1, -450}}, {{1, 3}}, {}},
      {"REA=.5;", 0, {{12, 0.5}}, {{12, 3}}, {}},
      {"NUM=1E2;", 0, {{1, 100}}, {{1, 3}}, {}},
      {"NUM=5E;", 0, {{1, 5}}, {{1, 3}}, {}},
      {"NUM=12345678901.5;", 0, {{1, 12345678901.5}}, {}, {}},
      {"NUM=1-2;", 100, {}, {}, M("---> SCAN ERROR: ILLEGAL CHARACTER - IN COL  11")},
      {"NUM=1.2.3;", 100, {}, {}, M("---> SCAN ERROR: ILLEGAL CHARACTER . IN COL  13")},
      {"=3;", 100, {}, {}, M("---> SCAN ERROR: ILLEGAL CHARACTER = IN COL   6")},
      {"NUM==3;", 100, {}, {}, M("---> SCAN ERROR: ILLEGAL CHARACTER = IN COL  10")},
      {"VEC(1,2);", 100, {}, {}, M("---> SCAN ERROR: ILLEGAL CHARACTER ) IN COL  13")},
      {"XYZ=3;", 100, {}, {}, M("---> SCAN ERROR: KEYWORD  XYZ       NOT IN LIST")},
      {"NU=3;", 100, {}, {}, M("---> SCAN ERROR: KEYWORD  NU        NOT IN LIST")},
      {"NUMBER=3;", 0, {{1, 3}}, {}, {}},
      {"num=3;", 0, {{1, 3}}, {}, {}},
      {"NUM=3 ABC;", 0, {}, {{13, 1}}, {}},
      {"NUM=3, ABC;", 0, {}, {{13, 1}}, {}},
      {"NUM 3;", 0, {{13, 3}}, {{1, 4}, {13, 2}}, {}},
      {"FLG ABC;", 0, {}, {{11, 4}, {13, 1}}, {}},
      {"NAM=FLG;", 0, {}, {{7, 1}, {11, 0}}, {}},
      {"NUM=3,,4;", 0, {{13, 4}}, {{13, 2}}, {}},
      {"VEC=(1,2), VEC=(3);", 0, {{2, 1}, {3, 2}, {4, 3}}, {},
       Lines{"", " ---> SCAN WARNING: VEC IS GIVEN MORE THAN ONCE;",
             "     ITS LATER VALUES FOLLOW THE 2 GIVEN BEFORE, AS ONE LIST", ""}},
      {"NUM=1, NUM=2;", 0, {{1, 1}}, {{2, 0}},
       sublevels + Lines{"", " ---> SCAN WARNING: NUM IS GIVEN MORE THAN ONCE;",
                         "     ITS FIRST VALUE IS USED, THE LATER ONE IS PASSED OVER", ""}},
      {"NUM=1, NUM, FLG, FLG;", 0, {{1, 1}}, {{2, 0}, {11, 4}}, {}},
      {"VEC=(1,2), VEC;", 0, {}, {{4, 4}}, {}},
      {"VEC=(1,2,3,4,5,6), NUM=7;", 0, {{6, 5}, {1, 7}}, {{7, 0}}, sublevels},
      {"NUM=(1,2) FLG;", 0, {{1, 1}}, {{11, 4}, {2, 0}}, sublevels},
      {"NUM=(1,2(1)4);", 0, {{1, 1}}, {{2, 0}}, sublevels},
      {"NUM=(1,ABC,3);", 100, {{1, 1}}, {}, sublevels + M("---> SCAN ERROR: ILLEGAL CHARACTER 3 IN COL  17")},
      {"VEC=(1,2,3,4,5,6);", 0, {{6, 5}}, {}, sublevels},
      {"NUM=(1,2,3);", 100, {{1, 1}}, {}, sublevels + M("---> SCAN ERROR: ILLEGAL CHARACTER 3 IN COL  15")},
      {"VEC=();", 0, {}, {{2, 1}, {6, 1}}, M("---> SCAN WARNING: KE=() SETS ALL SUBLEVELS BLANK")},
      {"VEC=(1,2;", 0, {{3, 2}}, {}, M("---> SCAN WARNING: ; FOUND BEFORE ) IN VECTOR")},
      {"STR='Hello there';", 0, {}, {{8, -2}}, {}},
      {"STR='" + std::string(30, 'x') + "';", 100, {}, {{8, -3}},
       M("--->    SCAN ERROR: CHARACTER STRING WITHIN APOSTROPES OVERFLOWS")},
      {"NAM=" + std::string(49, 'N') + ";", 0, {}, {{7, 1}}, {}},
      {"NAM=" + std::string(50, 'N') + ";", 100, {}, {}, M("---> SCAN ERROR: ALPHAMERIC FIELD TOO LARGE")},
      {"VEC=(1(1E-9)2);", 0, {{2, 1}}, {{6, 2}, {7, 0}}, sublevels},
  };
  for (const auto& c : cases) {
    // Columns in the messages count from the >, and ">CAL " takes five: in VEC=(1(1)3(1)5) the
    // second step's parenthesis stands in column 16, where a run's last value can't begin another
    // run.
    const std::string rec = ">CAL " + c.fields;
    SCOPED_TRACE(rec);
    const Outcome o = run_scan({rec}, kCalib, ScanBuild::Phase2, 0, true);
    EXPECT_EQ(o.istat, c.status);
    for (auto [s, v] : c.numbers) EXPECT_DOUBLE_EQ(o.slots.value(s), v) << "slot " << s;
    for (auto [s, k] : c.kinds) EXPECT_EQ(o.slots.kind(s), k) << "slot " << s;
    EXPECT_EQ(o.listing, head_a(rec) + c.messages);
    EXPECT_EQ(o.console, o.listing);
  }
}

TEST(ScanA, TextsAndNames) {
  Outcome o = run_scan({">CAL STR='Hello there', NAM=ABCDEFGHIJK;"}, kCalib, ScanBuild::Phase2, 0, true);
  // 11 characters take two slots, in capitals and filled with blanks to 16.
  EXPECT_EQ(o.slots.text(8, 2), "HELLO THERE     ");
  EXPECT_EQ(o.slots.name(7), "ABCDEFGH");
  // kCalib's keywords take 12 slots, so with 12 in all the 4 has no place and the command is
  // refused. With 14, further down, 4 and 5 take slots 13 and 14, and the status is 0 although a 6
  // follows.
  o = run_scan({">CAL NUM=3 4;"}, Table{kCalib.keys, kCalib.nsub, 12}, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.listing, head_a(">CAL NUM=3 4;") +
                           kCountA);
  o = run_scan({">CAL NUM=3 4 5 6;"}, Table{kCalib.keys, kCalib.nsub, 14}, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.slots.value(13), 4);
  EXPECT_EQ(o.slots.value(14), 5);
}

TEST(ScanA, ContinuationRecords) {
  // The three records are read as one command, and each is echoed between its own two empty lines.
  Outcome o = run_scan({">CAL NUM=3,", "VEC=(1,2),", "FLG;"}, kCalib, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.slots.kind(11), 4);
  EXPECT_EQ(o.listing, head_a(">CAL NUM=3,") + head_a("VEC=(1,2),") + head_a("FLG;"));
  o = run_scan({">CAL NUM=3,", "", "", ""}, kCalib, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.listing, head_a(">CAL NUM=3,") + head_a("") + head_a("") + head_a("") +
                           M("---> SCAN ERROR: TOO MANY BLANKS BETWEEN FIELDS"));
  // The early command isn't echoed: the listing has only the record before it and the message.
  o = run_scan({">CAL NUM=3,", ">QUAD;"}, kCalib, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.istat, 10);
  EXPECT_EQ(o.listing, head_a(">CAL NUM=3,") + M("---> SCAN ERROR: EXPECTED CONTINUATION NOT FOUND"));
  o = run_scan({">CAL NUM=3,"}, kCalib, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.istat, 2);
  o = run_scan({">CALIB;"}, kCalib, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.istat, 0);
  EXPECT_EQ(o.listing, head_a(">CALIB;"));
  o = run_scan({">" + std::string(49, 'C')}, kCalib, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.listing, head_a(">" + std::string(49, 'C')) + M("---> SCAN ERROR: FIRST BLANK AFTER LABEL NOT FOUND"));
}

TEST(ScanA, StrictBoundsAndPhaseThreeTexts) {
  // The sixth value goes past VEC's five slots, and entry status 25 turns that into an error after
  // the usual warning.
  Outcome o = run_scan({">CAL VEC=(1,2,3,4,5,6);"}, kCalib, ScanBuild::Phase2, 25, true);
  EXPECT_EQ(o.istat, 25);
  EXPECT_EQ(o.listing, head_a(">CAL VEC=(1,2,3,4,5,6);") + M("---> SCAN WARNING: SUBLEVELS IN VECTOR EXCEED MAX") +
                           Lines{" --->ERROR:   SUBLEVELS IN VECTOR EXCEED MAXIMUM"});
  // STR has three slots, 24 characters, so 30 overflow. The wording differs by build from the
  // phase 2 case above, so the texts have to be matched letter by letter.
  const std::string rec = ">CAL STR='" + std::string(30, 'x') + "';";
  o = run_scan({rec}, kCalib, ScanBuild::Phase3, 0, true);
  EXPECT_EQ(o.istat, 100);
  EXPECT_EQ(o.listing, Lines({"", E(rec), ""}) +
                           M("--->    SCAN ERROR: CHARACTER STRING WITHIN APOSTROPHES OVERFLOWS"));
  // With no value slots both builds refuse before the echo; phase 3 writes one more empty line
  // first and words the message its own way.
  o = run_scan({">CAL NUM=1;"}, Table{kCalib.keys, kCalib.nsub, 0}, ScanBuild::Phase2, 0, true);
  EXPECT_EQ(o.listing, M("---> SCAN ERROR: TOTAL NO. OF VALUES ALLOWED IS NOT PSITIVE"));
  o = run_scan({">CAL NUM=1;"}, Table{kCalib.keys, kCalib.nsub, 0}, ScanBuild::Phase3, 0, true);
  EXPECT_EQ(o.listing, Lines{""} + M("---> SCAN ERROR: TOTAL NO. OF VALUES ALLOWED IS NOT POSITIVE"));
}

}  // namespace
