// The items a layout compiles to.
//
// A layout compiles to one flat vector of small items.  Groups become an Open
// item (with its repeat count and the index of its Close) and a Close item
// (with the index of its Open); the list ends with an End item.
#pragma once

#include <cstdint>

namespace kvq::common {

enum class Op : std::uint8_t {
  // control edits
  Lit,     // literal text: pool[off, off + w)
  X,       // move right w columns (nX, TRn)
  T,       // go to column w (1-based)
  TL,      // move left w columns
  Slash,   // end the record (repeat times)
  Colon,   // stop here when no values remain
  Dollar,  // leave the line open at the end of the write
  Scale,   // kP: scale factor d
  Sign,    // S/SS (d = 0) or SP (d = 1)
  Blank,   // BN (d = 0) or BZ (d = 1)
  Open,    // group start: repeat, jump = index of Close
  Close,   // group end: jump = index of Open
  End,     // the outer closing parenthesis
  // data edits (every op from I on takes a value)
  I,
  F,
  E,
  D,
  G,
  A,
  L,
};

constexpr bool is_data(Op op) { return op >= Op::I; }

struct Item {
  Op op;
  std::int16_t d = -1;      // decimals (F, E, D, G), minimum digits (I); -1 none
  std::int16_t e = -1;      // exponent digits (Ew.dEe); -1 none
  std::int32_t w = 0;       // width (-1: none given, for A), or the count of X/T/TL
  std::int32_t repeat = 1;  // data edits, "/" and groups
  std::int32_t jump = 0;    // Open: index of its Close; Close: index of its Open
  std::uint32_t off = 0;    // Lit: offset in the pool; others: offset in the text
};

// Group nesting that a walk can follow; deeper layouts are refused.
inline constexpr int kMaxDepth = 32;

}  // namespace kvq::common
