/*
 * Checks how WRTPTH and WRTPT2 split a long path or text over several lines, at a folder break
 * where one fits and at a fixed width where none does. Each case writes through a fresh Out, which
 * opens unit 55 on a temporary file and sends console output to a string. Its lines() then closes
 * the unit, requires file and console to agree, and returns the text to compare with the expected
 * pieces.
 */
#include "common/files/path_lines.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dir.h"

using namespace kvq::common;

namespace {

// A path of `n` characters with "\" at the given 1-based positions.
std::string path_of(std::size_t n, std::initializer_list<std::size_t> breaks) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  // Positions count from 1, so a break at 48 lands in s[47]; 0 is not a valid position.
  for (std::size_t b : breaks) s[b - 1] = '\\';
  return s;
}

// Puts s at 1-based column c: col(30, s) gives 29 blanks first, col(1, s) none. c must be at least
// 1.
std::string col(int c, std::string_view s) { return std::string(c - 1, ' ') + std::string(s); }

// The order of the members matters: units holds on to console, so console must be built first and
// destroyed last.
struct Out {
  kvq::testing::TempDir dir;
  std::ostringstream console;
  Units units{console};
  Out() { units.open_text(55, dir / "job.PH1", How::Replace); }
  // The lines written, checked to be the same on the unit and the console.
  std::string lines() {
    // The unit is closed before the file is read back, so call this once, after the last write.
    units.close(55);
    std::string listing = kvq::testing::get_file(dir / "job.PH1");
    EXPECT_EQ(listing, console.str());
    return listing;
  }
};

}  // namespace

TEST(PathLines, WrtpthPieces) {
  const std::string label = " ITEM PARAMETERS FILE";
  struct Case {
    std::string path;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // 1-based first, last
  };
  // Up to 49 characters stay whole. From 50 on, the cut falls after the last break within the
  // first 50: with breaks at 3, 20, 48 and 60 that is 48. Without a break the cut is at 50.
  const Case cases[] = {
      {path_of(45, {}), {{1, 45}}},
      {path_of(70, {3, 20, 48, 60}), {{1, 48}, {49, 70}}},
      {path_of(50, {40}), {{1, 40}, {41, 50}}},  // 50 would fit only below 50
      {path_of(120, {}), {{1, 50}, {51, 100}, {101, 120}}},
      {path_of(60, {10, 30}) , {{1, 30}, {31, 60}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Out o;
    WRTPTH(o.units, 55, label, 30, c.path);
    std::string want;
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      auto [a, b] = c.pieces[k];
      std::string piece = col(30, c.path.substr(a - 1, b - a + 1));
      // The label takes the place of leading blanks: 21 characters over the 29 before column 30,
      // leaving 8.
      if (k == 0) piece.replace(0, label.size(), label);
      want += piece + "\n";
    }
    EXPECT_EQ(o.lines(), want);
  }
  // A path written with "/" breaks at its folders as well.
  Out o;
  std::string p = path_of(70, {});
  p[47] = '/';
  WRTPTH(o.units, 55, label, 30, p);
  EXPECT_EQ(o.lines(), label + col(30 - label.size(), p.substr(0, 48)) + "\n" + col(30, p.substr(48)) + "\n");
}

TEST(PathLines, WrtpthBlankPathLeavesTheLabelLineOpen) {
  Out o;
  WRTPTH(o.units, 55, " SUBJECT DATA INPUT FILE", 30, "   ");
  EXPECT_EQ(o.console.str(), "");
  // 24 is the length of the label, which waits in the line buffers of both unit and console.
  EXPECT_EQ(o.units.text(55).line.high, 24);
  EXPECT_EQ(o.units.console().line.high, 24);
  // The next write to the unit continues the label's line.
  const Arg x[] = {"X"};
  write_formatted(Layout::get("(T30,A)"), x, o.units.text(55).line, o.units.text(55));
  o.units.close(55);
  EXPECT_EQ(kvq::testing::get_file(o.dir / "job.PH1"), " SUBJECT DATA INPUT FILE     X\n");
}

TEST(PathLines, Wrtpt2Pieces) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
  };
  // The first line starts in column 1 and may fill all 80; later ones start in column 43. With no
  // break to use, even the first piece is cut at 37, which is 80 - 43.
  const Case cases[] = {
      {path_of(60, {}), {{1, 60}}},
      {path_of(80, {}), {{1, 80}}},  // fills the width exactly
      {path_of(95, {60, 85}), {{1, 60}, {61, 95}}},
      {path_of(95, {}), {{1, 37}, {38, 74}, {75, 95}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Out o;
    std::string text = c.text + std::string(40, ' ');
    WRTPT2(o.units, 55, text, 43, 80);
    std::string want;
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
      auto [a, b] = c.pieces[k];
      want += col(k == 0 ? 1 : 43, c.text.substr(a - 1, b - a + 1)) + "\n";
    }
    EXPECT_EQ(o.lines(), want);
    // The call blanks the caller's text but keeps its length.
    EXPECT_EQ(text, std::string(c.text.size() + 40, ' '));
  }
  Out o;
  std::string blank(30, ' ');
  WRTPT2(o.units, 55, blank, 43, 80);
  EXPECT_EQ(o.lines(), "");
}
