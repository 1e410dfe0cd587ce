// File names in the case the command file wrote them, and the checked
// integer conversion of scanned numbers.
#include "one/commands/command_input.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kvq;

namespace {

using Written = std::vector<std::pair<std::string, std::string>>;

}  // namespace

TEST(CommandInput, WrittenValues) {
  struct Case {
    std::vector<std::string> records;
    Written values;
  };
  const Case cases[] = {
      {{">GLOBAL DFName = 'data/Small.dat', NPArm = 2, SAVe;"},
       {{"DFN", "data/Small.dat"}, {"NPA", "2"}}},
      {{">SAVE PARm='a.par',SCOre =  'B.sco' ;"}, {{"PAR", "a.par"}, {"SCO", "B.sco"}}},
      // A string open at column 80 goes on in column 1 of the next record.
      {{">GLOBAL DFN='" + std::string(67, 'x'), "yz';"}, {{"DFN", std::string(67, 'x') + "yz"}}},
      {{">GLOBAL DFN=data.dat, LOG;"}, {{"DFN", "data.dat"}}},
      {{">INPUT KFN=('Key.Dat'), NTO=5/ MFN='after.end'"}, {{"KFN", "Key.Dat"}, {"NTO", "5"}}},
      {{">GLOBAL DFN='a;b/c.dat';"}, {{"DFN", "a;b/c.dat"}}},  // ; and / inside a string
      {{">GLOBAL DFN='x.dat'junk, MFN = 'M.dat';"}, {{"DFN", "x.dat"}, {"MFN", "M.dat"}}},
      {{">GLOBAL;"}, {}},
      {{">GLOBAL", " DFN='next.dat';"}, {{"DFN", "next.dat"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records.front());
    EXPECT_EQ(p1::written_values(c.records), c.values);
  }
}

TEST(CommandInput, NameAsWritten) {
  const Written w = {{"DFN", "data/Small.dat"}, {"MFN", "master.file"}, {"CFN", "x"}};
  struct Case {
    std::string key, cells, name;
  };
  const Case cases[] = {
      {"DFN", "DATA/SMALL.DAT  ", "data/Small.dat"},
      {"MFN", "MASTER.F", "master.f"},       // a word keeps its first 8 characters
      {"CFN", "OTHER   ", "OTHER"},          // not the same name: the scanner's text stays
      {"IFN", "IF.DAT          ", "IF.DAT"},  // not written: the default
      {"SFN", "                ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(p1::name_as_written(w, c.key, c.cells), c.name);
  }
}

TEST(CommandInput, TruncateInt) {
  EXPECT_EQ(p1::truncate_int(12.9), 12);
  EXPECT_EQ(p1::truncate_int(-3.7), -3);
  EXPECT_EQ(p1::truncate_int(2147483647.5), 2147483647);
  EXPECT_EQ(p1::truncate_int(-2147483648.9), -2147483647 - 1);
  EXPECT_FALSE(p1::truncate_int(2147483648.0));
  EXPECT_FALSE(p1::truncate_int(-2147483649.0));
  EXPECT_FALSE(p1::truncate_int(1e300));
  EXPECT_FALSE(p1::truncate_int(std::nan("")));
}
