// The column rules of a layout, in one place: where the next field of a
// record begins after a field or a positioning edit.  The compile-time
// column tables of the phases' files (layout_field_columns) and the front
// end's view of a data format statement both walk a layout with it.
#pragma once

namespace kvq::common {

// Columns count from 1.
struct ColumnCursor {
  long long column = 1;

  // A field of n columns, nX or TRn.
  constexpr void advance(long long n) { column += n; }
  // Tc: to column c.
  constexpr void tab(long long c) { column = c; }
  // TLn: n columns back, never left of column 1.
  constexpr void tab_left(long long n) { column = column - n < 1 ? 1 : column - n; }
  // "/": the next record begins at its first column.
  constexpr void new_record() { column = 1; }
};

}  // namespace kvq::common
