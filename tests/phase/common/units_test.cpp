#include "common/files/units.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "common/text/stop.h"
#include "common/files/unit_report.h"
#include "support/temp_dir.h"

using namespace kvq::common;
using kvq::testing::get_file;
using kvq::testing::put_file;
using kvq::testing::TempDir;

namespace {

std::vector<std::string> all_records(TextUnit& t) {
  std::vector<std::string> out;
  for (std::string rec; t.next_record(rec);) out.push_back(rec);
  return out;
}

// Runs `f`, which must stop the phase; returns the stop text.
template <class F>
std::string stop_text(F&& f) {
  try {
    f();
  } catch (const PhaseStop& s) {
    return s.text;
  }
  ADD_FAILURE() << "no stop";
  return "(none)";
}

struct Fixture {
  TempDir dir;
  std::ostringstream console;
  Units units{console};
};

}  // namespace

TEST(TextUnit, RecordEndsCtrlZAndTabs) {
  struct Case {
    std::string bytes;
    std::vector<std::string> records;
  };
  const Case cases[] = {
      {"A\nB\n", {"A", "B"}},
      {"A\r\nB\r\n", {"A", "B"}},
      {"A\nlast", {"A", "last"}},
      {"A\n\nC", {"A", "", "C"}},
      {"A\nB\x1a\nC\n", {"A", "B"}},
      {"A\n\x1a", {"A"}},
      {"x\ty\t\r\n", {"x y "}},
      {"\xe9t\xe9\n", {"\xe9t\xe9"}},  // Latin-1 bytes pass unchanged
      {"", {}},
  };
  Fixture fx;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    put_file(fx.dir / "in.txt", c.bytes);
    fx.units.open_text(10, fx.dir / "in.txt", How::Existing);
    EXPECT_EQ(all_records(fx.units.text(10)), c.records);
    fx.units.close(10);
  }
}

TEST(TextUnit, RewindAndBackspaceReadAgain) {
  Fixture fx;
  put_file(fx.dir / "in.txt", "one\r\ntwo\nthree");
  fx.units.open_text(5, fx.dir / "in.txt", How::Existing);
  TextUnit& t = fx.units.text(5);
  std::string rec;
  ASSERT_TRUE(t.next_record(rec));
  ASSERT_TRUE(t.next_record(rec));
  fx.units.backspace(5);
  ASSERT_TRUE(t.next_record(rec));
  EXPECT_EQ(rec, "two");
  ASSERT_TRUE(t.next_record(rec));
  EXPECT_FALSE(t.next_record(rec));
  fx.units.backspace(5);  // the last line has no line end
  ASSERT_TRUE(t.next_record(rec));
  EXPECT_EQ(rec, "three");
  fx.units.rewind(5);
  ASSERT_TRUE(t.next_record(rec));
  EXPECT_EQ(rec, "one");
}

TEST(Units, OpenModesKeepReplaceAndCreate) {
  Fixture fx;
  const std::string f = fx.dir / "f.txt";
  put_file(f, "a\nb\nc\n");

  // Open-or-create keeps the contents until the first write, which cuts the
  // file at the position.
  fx.units.open_text(20, f, How::OpenOrCreate);
  std::string rec;
  ASSERT_TRUE(fx.units.text(20).next_record(rec));
  fx.units.text(20).put_line("X");
  fx.units.close(20);
  EXPECT_EQ(get_file(f), "a\nX\n");

  // A last line without its line end is ended before the next record.
  put_file(f, "a\nb");
  fx.units.open_text(20, f, How::OpenOrCreate);
  ASSERT_TRUE(fx.units.text(20).next_record(rec));
  ASSERT_TRUE(fx.units.text(20).next_record(rec));
  fx.units.text(20).put_line("c");
  fx.units.close(20);
  EXPECT_EQ(get_file(f), "a\nb\nc\n");

  fx.units.open_text(20, f, How::Replace);
  fx.units.close(20);
  EXPECT_EQ(get_file(f), "");

  EXPECT_EQ(stop_text([&] { fx.units.open_text(21, f, How::CreateNew); }), "");
  EXPECT_FALSE(fx.units.connected(21));

  fx.units.open_text(22, fx.dir / "new.txt", How::OpenOrCreate);
  EXPECT_TRUE(std::filesystem::exists(fx.dir / "new.txt"));
  fx.units.close(22, true);
  EXPECT_FALSE(std::filesystem::exists(fx.dir / "new.txt"));
  fx.units.delete_file(23, fx.dir / "new.txt");  // missing: nothing happens
  fx.units.delete_file(23, f);
  EXPECT_FALSE(std::filesystem::exists(f));
  EXPECT_FALSE(fx.units.connected(23));
}

TEST(Units, NamesIgnoreCaseAndTakeBothSeparators) {
  Fixture fx;
  std::filesystem::create_directory(fx.dir.path() / "Sub");
  put_file(fx.dir / "Sub/Job.KVQ", "title\n");
  struct Case {
    std::string name;
    bool found;
  };
  const Case cases[] = {
      {fx.dir / "Sub/Job.KVQ", true},
      {fx.dir / "Sub/job.kvq", true},
      {fx.dir / "Sub\\JOB.kvq   ", true},  // trailing blanks of a name field
      {fx.dir / "sub/job.kvq", false},     // only the file's own name ignores case
      {fx.dir / "Sub/job.kv", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.found) {
      fx.units.open_text(5, c.name, How::Existing);
      std::string rec;
      EXPECT_TRUE(fx.units.text(5).next_record(rec));
      EXPECT_EQ(rec, "title");
      fx.units.close(5);
    } else {
      stop_text([&] { fx.units.open_text(5, c.name, How::Existing); });
    }
  }
  // Two files that match ignoring case: neither is taken.
  put_file(fx.dir / "Sub/JOB.kvq", "other\n");
  stop_text([&] { fx.units.open_text(5, fx.dir / "Sub/job.Kvq", How::Existing); });
  // A new file gets the spelling given.
  fx.units.open_text(7, fx.dir / "Sub/mf.dat", How::OpenOrCreate);
  EXPECT_TRUE(std::filesystem::exists(fx.dir.path() / "Sub" / "mf.dat"));
}

TEST(Units, ReconnectAndOneFileOnTwoUnits) {
  Fixture fx;
  fx.units.open_text(30, fx.dir / "a.txt", How::Replace);
  fx.units.text(30).put_line("to a");
  fx.units.open_text(30, fx.dir / "b.txt", How::Replace);  // a is closed and kept
  fx.units.text(30).put_line("to b");
  EXPECT_EQ(fx.units.name(30), fx.dir / "b.txt");
  fx.units.close(30);
  EXPECT_EQ(get_file(fx.dir / "a.txt"), "to a\n");
  EXPECT_EQ(get_file(fx.dir / "b.txt"), "to b\n");

  // The same file on two units is one connection with one position.
  put_file(fx.dir / "c.txt", "1\n2\n3\n");
  fx.units.open_text(31, fx.dir / "c.txt", How::Existing);
  fx.units.open_text(32, fx.dir / "./c.txt", How::Existing);
  std::string r1, r2;
  ASSERT_TRUE(fx.units.text(31).next_record(r1));
  ASSERT_TRUE(fx.units.text(32).next_record(r2));
  EXPECT_EQ(r1 + r2, "12");
  fx.units.close(31);  // the other unit keeps the file open
  ASSERT_TRUE(fx.units.text(32).next_record(r2));
  EXPECT_EQ(r2, "3");
}

TEST(Units, RecordUnitsReadAndWriteThroughTheRegistry) {
  Fixture fx;
  fx.units.open_records(99, fx.dir / "job.T99", How::OpenOrCreate);
  fx.units.write(99, [](RecordOut& r) { r.i4(3).chars("NAME", 8); });
  fx.units.rewind(99);
  std::int32_t n = 0;
  std::string name;
  EXPECT_TRUE(fx.units.read(99, [&](RecordIn& r) { r.i4(n).chars(name, 8); }));
  EXPECT_EQ(n, 3);
  EXPECT_EQ(name, "NAME    ");
  EXPECT_FALSE(fx.units.read(99, [&](RecordIn& r) { r.i4(n); }));

  // A read list longer than the record is a failure that names the file
  // and the record.
  fx.units.rewind(99);
  fx.console.str("");
  stop_text([&] { fx.units.read(99, [&](RecordIn& r) { r.i4(n).chars(name, 8).i4(n); }); });
  EXPECT_EQ(fx.console.str(), " ***** FILE ERROR ON UNIT   99: RECORD SHORTER THAN ITS READ LIST\n"
                              " ***** FILE: " + (fx.dir / "job.T99") + "\n ***** AT RECORD 1\n");
}

// Every failure: the message to the listing (when connected) and the
// console, then a stop without a stop text.
TEST(Units, FailuresGoToListingAndConsole) {
  Fixture fx;
  const std::string missing = fx.dir / "nofile.dat";
  const std::string msg = " ***** FILE ERROR ON UNIT   16: CANNOT OPEN\n"
                          " ***** FILE: " + missing + "\n"
                          " ***** No such file or directory\n";
  EXPECT_EQ(stop_text([&] { fx.units.open_text(16, missing, How::Existing); }), "");
  EXPECT_EQ(fx.console.str(), msg);

  fx.console.str("");
  fx.units.open_text(55, fx.dir / "job.PH1", How::Replace);
  fx.units.set_listing(55);
  fx.units.text(55).put_line("head");
  stop_text([&] { fx.units.open_text(16, missing, How::Existing); });
  stop_text([&] { fx.units.text(17); });
  fx.units.close(55);
  const std::string unit17 = " ***** FILE ERROR ON UNIT   17: UNIT NOT CONNECTED\n ***** FILE: \n";
  EXPECT_EQ(fx.console.str(), msg + unit17);
  EXPECT_EQ(get_file(fx.dir / "job.PH1"), "head\n" + msg + unit17);
}

// A count read from a file that a phase wrote, outside its limits: the file
// is named as damaged, on the listing and the console, then a stop.
TEST(Units, ADamagedFileIsNamedWithTheFieldThatFailed) {
  Fixture fx;
  fx.units.open_text(55, fx.dir / "job.PH3", How::Replace);
  fx.units.set_listing(55);
  fx.units.open_records(3, fx.dir / "job.T03", How::OpenOrCreate);
  EXPECT_EQ(stop_text([&] { fx.units.fail_damaged(3, "ITS FIRST RECORD GIVES 7 GROUPS"); }), "");
  fx.units.close(55);
  const std::string msg = "\n ***** THE FILE " + (fx.dir / "job.T03") +
                          " IS DAMAGED:\n"
                          "       ITS FIRST RECORD GIVES 7 GROUPS; RUN THE PHASES AGAIN *****\n";
  EXPECT_EQ(fx.console.str(), msg);
  EXPECT_EQ(get_file(fx.dir / "job.PH3"), msg);
}

TEST(UnitReport, RoutesAndOpenLines) {
  Fixture fx;
  UnitReport out(fx.units);
  // Before the listing exists its part of a route is passed over.
  out.say(Route::ListingThenConsole, "(' A')");
  fx.units.open_text(55, fx.dir / "job.PH1", How::Replace);
  fx.units.set_listing(55);
  out.say(Route::ListingThenConsole, "(' B',I3)", {7});
  out.say(Route::ListingOnly, "(' C')");
  out.say(Route::ConsoleOnly, "(' D')");
  out.say(Route::ConsoleThenListing, "(' E')");
  // A line left open by one write is continued by the next on the same unit.
  static const Layout label("(' LABEL')");
  out.write(Route::ListingThenConsole, label, {}, false);
  out.say(Route::ListingThenConsole, "(T10,A)", {"PATH"});
  out.free(Route::ListingThenConsole, {"F", 2});
  // A line open on one unit only: each unit goes on from its own; lines of
  // several records, and a line left open, reach both.
  out.write(Route::ListingOnly, label, {}, false);
  out.say(Route::ListingThenConsole, "(T10,A,/,' G')", {"X"});
  out.write(Route::ConsoleThenListing, label, {}, false);
  out.say(Route::ListingThenConsole, "(T10,A)", {"Y"});
  fx.units.close(55);
  EXPECT_EQ(fx.console.str(), " A\n B  7\n D\n E\n LABEL   PATH\n F           2\n         X\n G\n"
                              " LABEL   Y\n");
  EXPECT_EQ(get_file(fx.dir / "job.PH1"),
            " B  7\n C\n E\n LABEL   PATH\n F           2\n LABEL   X\n G\n LABEL   Y\n");
}

// Formatted reads take their records from a text unit.
TEST(TextUnit, FeedsFormattedReads) {
  Fixture fx;
  put_file(fx.dir / "data.txt", "12\t4\r\n7\n");
  fx.units.open_text(8, fx.dir / "data.txt", How::Existing);
  std::int32_t a = 0, b = 0, c = 0;
  const Target first[] = {Target::of(a), Target::of(b)};
  EXPECT_TRUE(read_formatted(Layout::get("(I2,1X,I1)"), first, fx.units.text(8)).ok());
  const Target second[] = {Target::of(c)};
  EXPECT_TRUE(read_formatted(Layout::get("(I3)"), second, fx.units.text(8)).ok());
  EXPECT_EQ(a * 100 + b * 10 + c, 1247);
  EXPECT_EQ(read_formatted(Layout::get("(I3)"), second, fx.units.text(8)).status, ReadStatus::End);
}

namespace {

// A console that counts its flushes.
class CountingBuf : public std::stringbuf {
 public:
  int syncs = 0;

 protected:
  int sync() override {
    ++syncs;
    return std::stringbuf::sync();
  }
};

}  // namespace

// Each console line is flushed as it is printed: a reader at the other end
// of a pipe sees it while the phase works on.
TEST(ConsoleOut, EachLineIsFlushedAsItIsPrinted) {
  CountingBuf buf;
  std::ostream os(&buf);
  ConsoleOut console(os);
  console.put_line(" CYCLE    1");
  EXPECT_EQ(buf.str(), " CYCLE    1\n");
  EXPECT_EQ(buf.syncs, 1);
  console.put_lines(" CYCLE    2\n CYCLE    3\n");
  EXPECT_EQ(buf.syncs, 3);
}

// While a Hold lives (the listing of many examinees' scores) lines are
// written out together, a tenth of a second apart at the most, and every
// one of them, in order, when it ends: also when the phase stops in it,
// before the stop's message.
TEST(ConsoleOut, HeldLinesAreWrittenTogetherAndWholeAtTheEnd) {
  CountingBuf buf;
  std::ostream os(&buf);
  ConsoleOut console(os);
  std::string said;
  {
    const ConsoleOut::Hold hold(console);
    for (int k = 0; k < 2000; ++k) {
      const std::string line = " EXAMINEE " + std::to_string(k);
      console.put_line(line);
      said += line + "\n";
    }
    EXPECT_LT(buf.syncs, 200);  // one a tenth of a second
  }
  EXPECT_EQ(buf.str(), said);
  const int syncs = buf.syncs;
  try {
    const ConsoleOut::Hold hold(console);
    console.put_line(" LAST");
    throw PhaseStop(" RUN ABORTED");
  } catch (const PhaseStop&) {
    EXPECT_EQ(buf.str(), said + " LAST\n");
    EXPECT_EQ(buf.syncs, syncs + 1);
  }
  // No Hold: each line as before.
  console.put_line(" DONE");
  EXPECT_EQ(buf.syncs, syncs + 2);
}
