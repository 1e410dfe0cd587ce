// What every scoring routine of phase 3 shares: views of the calibrated item
// parameters and of the item-in-group table, and the values that mark a test
// an examinee could not be scored on.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kvq::p3 {

// A score and standard error of 999.0 mark a test that could not be scored for
// an examinee: the listing shows it with kScoreMark, it is not rescaled and it
// is left out of the statistics.
inline constexpr float kUnscored = 999.0f;

// The widest standard error that the listing's F9.4 and the score file's
// F12.6 hold: a wider one is written as kUnscored with kScoreMark.
inline constexpr float kWidestSe = 9999.9f;

// The scores that the listing's F9.4 holds (the score file's F12.6 holds
// more): a score beyond them is written as kUnscored, with its standard
// error, and kScoreMark.
inline constexpr float kLowestScore = -999.9f, kHighestScore = 9999.9f;

// The one-character marks of the score listing: kScoreMark after a score that
// the scoring routine flagged, kNotCalibratedMark before the name of a test
// without a calibrated item.  A blank means no mark.
inline constexpr char kScoreMark = '*';
inline constexpr char kNotCalibratedMark = '*';
inline constexpr char kNoMark = ' ';

// The scoring method of the >SCORE command.
enum class Method { ML = 1, EAP = 2, MAP = 3 };

// The calibrated items of one test (or of all tests, test after test): the
// response function is P = g + (1 - g) / (1 + exp(-D (a theta + c))) with
// slope a, intercept c and lower asymptote g; the asymptote enters only for
// tests under the three-parameter model.  8-byte reals.
struct ItemParams {
  std::span<const double> intercept;
  std::span<const double> slope;
  std::span<const double> asymptote;

  std::size_t size() const { return slope.size(); }

  // The n items from the 0-based position `first` on.
  ItemParams subrange(std::size_t first, std::size_t n) const {
    assert(first + n <= size());
    return {intercept.subspan(first, n), slope.subspan(first, n), asymptote.subspan(first, n)};
  }
};

// Which items were presented to which groups: one flag (0 or 1) per group and
// item, the groups of an item together.  An empty table presents every item
// to every group.
struct ItemInGroup {
  std::span<const std::uint8_t> flags;
  int ngroup = 1;

  // Item `item` and group `g`, both 1-based.
  bool presented(std::size_t item, int g) const {
    if (flags.empty()) return true;
    const std::size_t at = (item - 1) * static_cast<std::size_t>(ngroup) + (g - 1);
    assert(at < flags.size());
    return flags[at] != 0;
  }

  // The rows of the n items from the 0-based position `first` on.
  ItemInGroup subrange(std::size_t first, std::size_t n) const {
    if (flags.empty()) return *this;
    const auto ng = static_cast<std::size_t>(ngroup);
    return {flags.subspan(first * ng, n * ng), ngroup};
  }
};

}  // namespace kvq::p3
