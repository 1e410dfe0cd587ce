// Printing a matrix of any storage mode of the matrix package as a numbered
// table in blocks of columns, for diagnostic listings.  The number layout is
// chosen at run time from the largest element, the significant digits asked
// for and the line width.  Every line goes to the listing and then, unchanged,
// to the console.
#pragma once

#include <span>
#include <string_view>

namespace kvq::common {

class Report;

// Labels and titles are runs of 4-character words, back to back; a word
// beyond the end of the text prints as blanks.
//   row_labels    nrl words per row: row k's label is words (k-1)nrl+1 .. k nrl
//   col_labels    ncl words per column, alike
//   display       raised by 1 on every call; the new value is printed
//   heading       30 words, printed when option is 1
//   option        0 nothing extra, 1 the page heading, 2 the parameter line
//   width         line width; 0 means 132; limited to 40 .. 132
//   nsig          significant digits; below 0 taken as 1, above 16 as 16
//   nrl, ncl      words per row and column label, limited to 0 .. 6
//   title         15 words on the display line
// r * c of 22501 or more (whatever the mode) stops the phase with a message
// before anything is printed.
void PRNT(Report& out, std::span<const double> a, int r, int c, int mode,
          std::string_view row_labels, std::string_view col_labels, int& display,
          std::string_view heading, int option, int width, int nsig, int nrl, int ncl,
          std::string_view title);

// Prints a work matrix under the title naming it (an 8-character name), in
// 80 columns with 8 significant digits and blank one-word labels.
void DIAGPR(Report& out, std::span<const double> a, int r, int c, int mode,
            std::string_view name);

}  // namespace kvq::common
