// What more than one reader needs to know of the plot files' blocks.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace kvq::plotdata {

// A test information header holds "*TOTAL" within its first 50 columns.
bool is_total_header(std::string_view rec);

// The scoring phase marks its test information headers with "-1" in columns
// 37-38 (then a mean and an S.D. follow, and the curves hold 64 values).
// Only a "*TOTAL" header is tested: in an item information header these
// columns belong to the item name, which may hold "-1" itself.
bool is_scoring_total_header(std::string_view rec);

// The group that a block header names, by the writers' layouts (a DIF run's
// information, parameter and test information blocks, and the fit plots of
// each group), without its blanks; empty for a header of a subtest, of all
// groups combined, or of the scoring phase.
std::string header_group(std::string_view rec);

// The number of the group whose fit plot the header heads (the fit plots of
// each group give number and name), or 0 for any other header.
int fit_header_group_number(std::string_view rec);

// The model curve of one item at the 61 abilities -3.0, -2.9, ..., 3.0 (the
// ability runs up in single precision as the writer's grid does):
// c + (1 - c) / (1 + exp(-D a (theta - b))), with D 1.7 for a normal-metric
// item (metric flag not 0) and 1.0 otherwise; c counts only for the
// three-parameter model.  The exponent is not limited.
void model_curve(int metric, int model, float a, float b, float c, std::span<float> p61);

// The 61 abilities of the curve grid, in single precision as above.
float curve_theta(int point);  // point 0..60

}  // namespace kvq::plotdata
