// The keyword tables of the commands: one table per command, in the order in
// which the phase that reads the command lays out its value slots.  The phase
// readers take their keyword names and slot counts from here, and the front
// end's command records accept exactly these keywords, so that what the front
// end writes is what the phases read.
//
// An entry gives the keyword's first three letters (all the scanners
// compare), the kind of value it takes, how many value slots it owns, its
// default and the range the reader accepts.  A default or a bound that the
// run decides (the number of groups, the model) is kByRun: the reader sets it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "common/kernels/quadrature.h"

namespace kvq::common {

enum class KeyKind : std::uint8_t {
  Switch,   // given alone: on
  Integer,  // a number taken as an integer
  Real,     // a number
  Name,     // a file name in 16 cells of 8 characters
  Text,     // a label in its cells
};

// What a keyword's slot count follows.
enum class SlotsPer : std::uint8_t {
  One,        // one slot (or `n` slots when n > 1)
  Group,      // one per group
  Subtest,    // one per main subtest
  Cell,       // one per main subtest and group
  Item,       // one per item of the command's item list
  PriorCell,  // one per item and prior category (the >PRIORS blocks)
  QuadPoint,  // one per quadrature point a >QUAD command holds
};

inline constexpr double kByRun = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kNoBound = std::numeric_limits<double>::infinity();

struct KeySpec {
  std::string_view name;
  KeyKind kind = KeyKind::Integer;
  SlotsPer per = SlotsPer::One;
  int n = 1;  // slots when `per` is One
  double deflt = kByRun;
  double lo = -kNoBound, hi = kNoBound;
};

// The counts of a run that slot counts follow.
struct SlotCounts {
  int groups = 1, subtests = 1, items = 1, prior_cells = 1;
};

inline constexpr int kFileNameCells = 16;

constexpr int slot_count(const KeySpec& k, const SlotCounts& c) {
  switch (k.per) {
    case SlotsPer::One: return k.n;
    case SlotsPer::Group: return c.groups;
    case SlotsPer::Subtest: return c.subtests;
    case SlotsPer::Cell: return c.subtests * c.groups;
    case SlotsPer::Item: return c.items;
    case SlotsPer::PriorCell: return c.prior_cells;
    case SlotsPer::QuadPoint: return kMaxQuadPoints;
  }
  return 1;
}

// The names of a table, as the scanners take them.
template <std::size_t N>
constexpr std::array<std::string_view, N> key_names(const KeySpec (&t)[N]) {
  std::array<std::string_view, N> a{};
  for (std::size_t i = 0; i < N; ++i) a[i] = t[i].name;
  return a;
}

// The slot counts of a table whose keywords own fixed counts; a count that
// follows the run does not compile here.
template <std::size_t N>
constexpr std::array<int, N> fixed_slots(const KeySpec (&t)[N]) {
  std::array<int, N> a{};
  for (std::size_t i = 0; i < N; ++i) {
    if (t[i].per != SlotsPer::One) throw "the slot count follows the run";
    a[i] = t[i].n;
  }
  return a;
}

// The slot counts of a table for a run (the scanners' NSUB).
std::vector<int> key_slots(std::span<const KeySpec> t, const SlotCounts& c = {});

// The position (from 1) of keyword `name` in a table; 0 when absent.
constexpr int key_index(std::span<const KeySpec> t, std::string_view name) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i].name == name) return static_cast<int>(i) + 1;
  }
  return 0;
}

// A value inside the entry's range (a bound the run decides counts as open);
// a value that is no number is outside every range.
constexpr bool in_range(const KeySpec& k, double v) {
  return v == v && !(v < k.lo) && !(v > k.hi);
}

namespace keys {

using K = KeyKind;
using P = SlotsPer;
inline constexpr int kMaxCount = 2147483647;

// >GLOBAL (phase 1; the file names are passed on to the later phases).
inline constexpr KeySpec kGlobal[] = {
    {"DFN", K::Name, P::One, 16}, {"MFN", K::Name, P::One, 16}, {"CFN", K::Name, P::One, 16},
    {"IFN", K::Name, P::One, 16}, {"SFN", K::Name, P::One, 16}, {"PRN", K::Name, P::One, 16},
    {"DFI", K::Integer},          {"MFI", K::Integer},          {"CFI", K::Integer},
    {"IFI", K::Integer},          {"SFI", K::Integer},          {"PFI", K::Integer},
    {"DFD", K::Integer},          {"MFD", K::Integer},          {"CFD", K::Integer},
    {"IFD", K::Integer},
    {"SFD", K::Integer, P::One, 1, kByRun, 0, 2},
    {"PFD", K::Integer},
    {"NID", K::Integer},
    {"NPA", K::Integer, P::One, 1, 2, 1, 3},
    {"NSU", K::Integer},
    {"NWG", K::Integer},
    {"NOR", K::Switch},
    {"LOG", K::Switch},
    {"OMI", K::Switch},
    {"NTE", K::Integer, P::One, 1, 1, 1, kNoBound},
    {"NVT", K::Integer},
    {"SAV", K::Switch}};

// >SAVE (phase 1 reads it for all three phases).
inline constexpr KeySpec kSave[] = {
    {"MAS", K::Name, P::One, 16}, {"CAL", K::Name, P::One, 16}, {"PAR", K::Name, P::One, 16},
    {"SCO", K::Name, P::One, 16}, {"COV", K::Name, P::One, 16}, {"POS", K::Name, P::One, 16},
    {"EXP", K::Name, P::One, 16}, {"IST", K::Name, P::One, 16}, {"TST", K::Name, P::One, 16},
    {"GRA", K::Name, P::One, 16}, {"IFO", K::Integer},          {"SFO", K::Integer},
    {"VFO", K::Integer},          {"PFO", K::Integer},          {"EFO", K::Integer},
    {"ISO", K::Integer},          {"TFO", K::Integer},          {"GFO", K::Integer},
    {"DRO", K::Integer},          {"DIO", K::Integer},          {"PDO", K::Integer},
    {"DRI", K::Name, P::One, 16}, {"DIF", K::Name, P::One, 16}, {"PDI", K::Name, P::One, 16}};

// >INPUT (phase 1).
inline constexpr KeySpec kInput[] = {
    {"NTO", K::Integer},
    {"NFM", K::Integer, P::One, 1, 1, 1, 10},
    {"SAM", K::Integer},
    {"KYF", K::Integer},
    {"OMF", K::Integer},
    {"NPF", K::Integer},
    {"DIA", K::Integer},
    {"NAL", K::Integer},
    {"ISE", K::Integer},
    {"IST", K::Integer},
    {"SST", K::Integer},
    {"REO", K::Switch},
    {"TAK", K::Integer},
    {"NGR", K::Integer},
    {"KFN", K::Name, P::One, 16},
    {"OFN", K::Name, P::One, 16},
    {"NFN", K::Name, P::One, 16},
    {"DRI", K::Switch},
    {"DIF", K::Switch},
    {"ALI", K::Switch},
    {"PER", K::Switch},
    {"NFO", K::Integer},
    {"NID", K::Integer, P::One, 1, kByRun, 1, 30},
    {"TYP", K::Integer},
    {"COD", K::Text, P::One, 5},
    {"EXT", K::Switch}};

// >LENGTH (phase 1).
inline constexpr KeySpec kLength[] = {{"NIT", K::Integer, P::Subtest},
                                      {"NVA", K::Integer, P::Subtest}};

// >ITEMS (phase 1).
inline constexpr KeySpec kItems[] = {{"INU", K::Integer, P::Item}, {"INA", K::Text, P::Item}};

// >TEST (phase 1).
inline constexpr KeySpec kTest[] = {
    {"INU", K::Integer, P::Item}, {"LIN", K::Integer, P::Item}, {"INA", K::Text, P::Item},
    {"INT", K::Real, P::Item},    {"SLO", K::Real, P::Item},    {"THR", K::Real, P::Item},
    {"DIS", K::Real, P::Item},    {"GUE", K::Real, P::Item},
    {"FIX", K::Integer, P::Item},
    {"TNA", K::Text}};

// >FORM (phase 1).
inline constexpr KeySpec kForm[] = {
    {"INU", K::Integer, P::Item}, {"INA", K::Text, P::Item}, {"LEN", K::Integer}};

// >GROUP (phase 1).
inline constexpr KeySpec kGroup[] = {
    {"INU", K::Integer, P::Item}, {"INA", K::Text, P::Item}, {"LEN", K::Integer},
    {"GNA", K::Text}};

// >DRIFT (phase 1).
inline constexpr KeySpec kDrift[] = {{"MAX", K::Integer}, {"MID", K::Real, P::Group}};

// >CALIB (phase 2).
inline constexpr KeySpec kCalib[] = {
    {"MET", K::Integer, P::One, 1, 3},
    {"CRI", K::Real, P::One, 1, 0.01, 0, kNoBound},
    {"CYC", K::Integer, P::One, 1, 20, 0, 9999},
    {"ITE", K::Integer, P::One, 1, 10, 1, kNoBound},
    {"TAI", K::Real, P::One, 1, 0.05},
    {"IDI", K::Integer, P::One, 1, 0},
    {"ITS", K::Integer, P::One, 1, 10},
    {"PLO", K::Real, P::One, 1, 0},
    {"TPR", K::Switch},
    {"SPR", K::Switch},
    {"GPR", K::Switch},
    {"PRI", K::Integer, P::One, 1, 0},
    {"DIA", K::Integer},
    {"CAS", K::Integer, P::One, 1, 3},
    {"REF", K::Integer, P::One, 1, 1, 0, kByRun},
    {"NQP", K::Integer, P::One, 1, kByRun},
    {"FIX", K::Switch},
    {"MID", K::Real, P::Group},
    {"SEL", K::Integer, P::Subtest, 1, 1, 0, 1},
    {"FLO", K::Switch},
    {"EXA", K::Switch},
    {"APP", K::Switch},
    {"EMP", K::Switch},
    {"NOT", K::Switch},
    {"NOS", K::Switch},
    {"NOG", K::Switch},
    {"NEW", K::Integer, P::One, 1, 2, 0, 9999},
    {"REA", K::Switch},
    {"COM", K::Switch},
    {"ADJ", K::Integer, P::One, 1, 1},
    {"NOR", K::Switch},
    {"RID", K::Real, P::One, 3},
    {"ACC", K::Real, P::One, 1, kByRun, 0, 1},
    {"NOF", K::Switch},
    {"NSD", K::Integer, P::One, 1, 8, 1, 50},
    {"NFU", K::Integer, P::One, 1, 20},
    {"NOA", K::Switch},
    {"RAS", K::Switch},
    {"CHI", K::Integer, P::One, 2},
    {"GRO", K::Switch},
    {"LIM", K::Integer, P::One, 1, 1000}};

// >PRIORS (phase 2): SOP and GOP, then the item blocks.
inline constexpr KeySpec kPriors[] = {
    {"SOP", K::Real, P::One, 1, 1}, {"GOP", K::Real, P::One, 1, 0},
    {"SMU", K::Real, P::Item},      {"SSI", K::Real, P::Item},
    {"ALP", K::Real, P::Item},      {"BET", K::Real, P::Item},
    {"TMU", K::Real, P::PriorCell}, {"TSI", K::Real, P::PriorCell}};

// >QUAD (phases 2 and 3).
inline constexpr KeySpec kQuad[] = {{"POI", K::Real, P::QuadPoint},
                                    {"WEI", K::Real, P::QuadPoint}};

// >SCORE (phase 3).
inline constexpr KeySpec kScore[] = {
    {"MET", K::Integer, P::One, 1, 2, 1, 3},
    {"BIW", K::Switch},
    {"STA", K::Switch},
    {"IDI", K::Integer, P::One, 1, 0, 0, 4},
    {"ITE", K::Integer, P::One, 1, 10},
    {"FIT", K::Switch},
    {"NOP", K::Switch},
    {"RSC", K::Integer, P::One, 1, 0, 0, 4},
    {"DIA", K::Integer},
    // Any mean, and S.D.s above 0 (the smallest positive 4-byte real, as the
    // front end stores it); phase 3 also refuses a prior whose score bounds
    // PMN +/- 4 PSD are no 4-byte reals, and writes the scores that do not
    // fit their fields as not available.
    {"PMN", K::Real, P::Cell, 1, 0},
    {"PSD", K::Real, P::Cell, 1, 1, std::numeric_limits<float>::min()},
    {"NQP", K::Integer, P::Subtest, 1, 10},
    {"SCA", K::Real, P::Subtest, 1, 1},
    {"LOC", K::Real, P::Subtest, 1, 0},
    {"CSA", K::Switch},
    {"YCO", K::Switch},
    {"INF", K::Integer, P::One, 1, 0, 0, 2},
    {"POP", K::Switch},
    {"ADQ", K::Switch},
    {"REA", K::Switch},
    {"NFO", K::Integer, P::One, 1, kByRun},
    {"REF", K::Integer, P::One, 1, 1},
    {"DOM", K::Switch},
    {"FIL", K::Name, P::One, 16},
    {"MOM", K::Switch}};

// >FORM (phase 3).
inline constexpr KeySpec kScoreForm[] = {
    {"INU", K::Integer, P::Item}, {"INA", K::Text, P::Item}, {"LEN", K::Integer},
    {"PMN", K::Real, P::One, 1, 0}, {"PSD", K::Real, P::One, 1, 1}};

}  // namespace keys

}  // namespace kvq::common
