// The compiled form of a layout, shared by the writer and the reader.
//
// A layout compiles to one flat vector of small items.  Groups become an Open
// item (with its repeat count and the index of its Close) and a Close item
// (with the index of its Open); the list ends with an End item.  A walk keeps
// its own group counters, so the compiled layout is never modified after it
// is built and one copy serves every write, read and thread.
#pragma once

#include <string>
#include <vector>

#include "common/text/layout_items.h"

namespace kvq::common {

struct CompiledLayout {
  std::string text;
  std::string pool;              // the literal texts, back to back
  std::vector<Item> items;       // ends with an End item
  int revert = 0;                // where reversion resumes: the last top-level Open, or 0
  bool has_data = false;         // the layout holds at least one data edit
  bool revert_has_data = false;  // ... and so does the part reversion repeats
};

// Columns a record may reach; a layout that moves or writes past this is
// refused rather than allowed to exhaust memory.
inline constexpr int kMaxColumn = 1000000;

// Control edits a walk may run between two values before it gives up: a
// layout such as "(999999(999999(TL1)))" would otherwise run for ever.
inline constexpr long kMaxIdleSteps = 1L << 22;

// Walks a compiled layout for one write or read.  The handler supplies:
//   bool more()              values (or targets) remain
//   int data(const Item&, int n)  up to n repetitions of a data edit (at
//                            least one); returns how many it did, 0 stops
//   bool control(const Item&) a control edit; false stops
//   bool next_record()       reversion: end this record; false stops
//   void stuck(const char* why)  values remain but the layout cannot take
//                            them: no data edit where it reverts, or edits
//                            that run without end
// The walk stops at the first data edit (or ':') met with no value left, and
// at the end of the layout when no value is left; otherwise it reverts to the
// last top-level group (or the start), on a new record.
template <class Handler>
void walk(const CompiledLayout& c, Handler& h) {
  const Item* items = c.items.data();
  int counts[kMaxDepth];
  int sp = 0;
  int i = 0;
  long idle = 0;
  for (;;) {
    const Item& it = items[i];
    if (++idle > kMaxIdleSteps) {
      h.stuck("the layout runs without end between two values");
      return;
    }
    switch (it.op) {
      case Op::Open:
        counts[sp++] = it.repeat;
        ++i;
        break;
      case Op::Close:
        if (--counts[sp - 1] > 0) {
          i = it.jump + 1;
        } else {
          --sp;
          ++i;
        }
        break;
      case Op::End:
        if (!h.more()) return;
        if (!c.revert_has_data) {
          h.stuck("no data edit is left for the remaining values");
          return;
        }
        if (!h.next_record()) return;
        i = c.revert;
        break;
      case Op::Colon:
        if (!h.more()) return;
        ++i;
        break;
      default:
        if (is_data(it.op)) {
          for (int r = 0; r < it.repeat;) {
            if (!h.more()) return;
            const int done = h.data(it, it.repeat - r);
            if (done <= 0) return;
            r += done;
            idle = 0;
          }
        } else if (!h.control(it)) {
          return;
        }
        ++i;
        break;
    }
  }
}

}  // namespace kvq::common
